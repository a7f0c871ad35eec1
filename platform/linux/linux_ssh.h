// The ssh command line that reaches another Linux server, and the names that
// may be put on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True for a name that may be given to ssh as a host: letters, digits, "-",
// "." and "_", not beginning with "-", at most 253 of them; or an IPv4 or
// IPv6 literal. No other name reaches ssh, so that none can be read as an
// option or a user and host of its own.
bool IsUsableServerName(std::string_view name);

// The ssh command line that opens `target` (port 0: ssh's own choice):
// `sshCommand` split on blanks (null or empty: "ssh"), never given to a
// shell; the fixed options (no terminal, no forwarding of any kind, never a
// prompt, a dead connection noticed within seconds); the port; "--"; the
// target; and `remoteCommand`.
std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port,
                                      const std::vector<std::string>& remoteCommand);
