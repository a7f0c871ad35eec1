// Other Linux servers, reached over OpenSSH: one round trip per open fetches
// a snapshot of the server's sessions, which every later call answers from.
#pragma once

#include "platform/linux/linux_session.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// What a server sent: its sessions by the rules for this computer, each with
// its initial program's command line (empty where the server sent none), the
// leaders of its sessions on terminals (by terminal device number) and the
// command lines of the processes that lead a session.
struct RemoteSnapshot {
    std::vector<LinuxSession> sessions;
    std::unordered_map<std::uint64_t, pid_t> leaders;
    std::unordered_map<pid_t, std::string> commandLines;
};

// The fixed script that the server's /bin/sh runs from its standard input.
// It reads nothing else, always exits 0, and prints the snapshot: section
// lines ("machine"; "records", or "logind" with a "session" line for each
// of logind's sessions, or "no-records"; "pids"; "leader PID TTY_NR"), each
// followed by its bytes as `od -An -v -tx1` prints them (the pids as one
// decimal per line), and the end marker line last. Without a records file,
// where systemd runs, a session's bytes are what `loginctl show-session -p
// Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,Leader` prints.
extern const char SnapshotScript[];

// True for a name that may be given to ssh as a host: letters, digits, "-",
// "." and "_", not beginning with "-", at most 253 of them; or an IPv4 or
// IPv6 literal.
bool IsUsableServerName(std::string_view name);

// The ssh command line that opens `target` (port 0: ssh's own choice):
// `sshCommand` split on blanks (null or empty: "ssh"), the fixed options, the
// port, "--", the target and the fixed remote command.
std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port);

// Decodes a server's answer; logind's sessions follow the rules of
// SessionsFromLogind. False when it is not a whole snapshot: no end
// marker, a line or hex byte of another form, records laid out for another
// byte order or size than this build's, or any part beyond its bound.
bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot);

// Runs ssh to `target` with the script, within the deadline, and decodes the
// answer. False when the name is refused, ssh cannot be run or exits
// non-zero, the deadline passes or the answer does not decode.
bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot);
