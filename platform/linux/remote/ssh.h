// The ssh command line that reaches another Linux server, and the names that
// may be put on it.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// True for a name that may be given to ssh as a host: letters, digits, "-",
// "." and "_", not beginning with "-", at most 253 of them; or an IPv4 or
// IPv6 literal. No other name reaches ssh, so that none can be read as an
// option or a user and host of its own.
bool IsUsableServerName(std::string_view name);

// Why `name` is not a usable server name, in words for a debug line, with
// where the part that does not belong goes instead (a user or a port: the
// user's ssh_config, "Host NAME" with "User" or "Port"; a comment: a line of
// its own); empty for a usable name.
std::string WhyNotAServerName(std::string_view name);

// The ssh command line that opens `target` (port 0: ssh's own choice):
// `sshCommand` split on blanks (null or empty: "ssh"), never given to a
// shell; the fixed options (no terminal, no forwarding of any kind, never a
// prompt, a connection given up after `connectTimeout` seconds, a dead one
// noticed within seconds); `options`; the port; "--"; the target; and
// `remoteCommand`.
std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port, unsigned connectTimeout,
                                      const std::vector<std::string>& options,
                                      const std::vector<std::string>& remoteCommand);

// Connection sharing (QUARROW_SSH_PERSIST): ssh keeps one connection to
// each server open for `seconds` after its last use, its socket in
// `folder`, so that later walks pay one round trip for a session in place
// of a connection's five to eight. Off where seconds is 0.
struct SshSharing {
    unsigned seconds = 0;
    std::string folder;
};

// The most seconds that a shared connection may be kept: a day.
inline constexpr unsigned MostPersistSeconds = 86400;

// The seconds that the setting's text asks for: a decimal number from 1 to
// MostPersistSeconds. 0 (off) for null (not set) or "0", in silence; 0 for
// any other text too, with *why saying what is wrong with it.
unsigned PersistSecondsFromSetting(const char* text, std::string* why);

// The folder of the shared connections' sockets: `runtimeDir`/quarrow where
// the runtime folder is set (XDG_RUNTIME_DIR, the user's own), else
// `tmpDir`/quarrow-UID (TMPDIR, else /tmp).
std::string SharingFolderName(const char* runtimeDir, const char* tmpDir, uid_t uid);

// Makes `folder` (mode 0700) where it is not there, and checks that it can
// hold the sockets of one user alone: a real folder, not a link to one,
// owned by `uid` and open to no other user, whose sockets' paths fit a
// socket's address (ssh's socket, FOLDER/%C, is made under a name of 17
// more characters first); and that no other user can change the path to it:
// with the links of the folders above resolved, each of them from "/" down
// is owned by root or `uid`, and none can be written by others but a sticky
// one whose next folder is `uid`'s own. *resolved is that path, for ssh.
// False, with *why, where it cannot.
bool PrepareSharingFolder(const std::string& folder, uid_t uid, std::string* resolved,
                          std::string* why);

// This run's sharing, read once from QUARROW_SSH_PERSIST, XDG_RUNTIME_DIR
// and TMPDIR: off where it is not asked for, or where the folder cannot be
// used, which QUARROW_DEBUG=1 then says.
const SshSharing& ThisRunsSharing();

// The options that share connections: -oControlMaster=auto,
// -oControlPersist=N and -oControlPath=FOLDER/%C; none where sharing is off.
std::vector<std::string> SharingOptions(const SshSharing& sharing);

// Removes from `folder` each socket that ssh left under the name that it
// binds first (FOLDER/%C.XXXXXXXXXXXXXXXX) and that no process listens on:
// an ssh of the run's own ended between its bind and its rename. A master's
// socket, and one still being made, stay.
void RemoveHalfMadeSockets(const std::string& folder);
