// Other Linux servers, reached over OpenSSH: one round trip per open fetches
// a snapshot of the server's sessions, which every later call answers from.
#pragma once

#include "platform/linux/linux_session.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// What a server sent: whether its source of sessions could be read (Failed:
// its records file or logind's list is there but could not be read, and
// `sessions` is empty); its sessions by the rules for this computer, each
// with its initial program's command line (empty where the server sent
// none), the leaders of its sessions on terminals (by terminal device
// number) and the command lines of the processes that lead a session.
struct RemoteSnapshot {
    SessionsRead read = SessionsRead::None;
    std::vector<LinuxSession> sessions;
    std::unordered_map<std::uint64_t, pid_t> leaders;
    std::unordered_map<pid_t, std::string> commandLines;
};

// The fixed script that the server's /bin/sh runs from its standard input
// (its one part not written out in the source, the record size of each
// machine, comes from the layouts table). It reads nothing else, always
// exits 0, and prints the snapshot, a section line each followed by its
// bytes as `od -An -v -tx1` prints them: "machine" (`uname -m`); the lines
// "long-bits N" (`getconf LONG_BIT`, 32 or 64) and "clock SECONDS" (its
// time), each where it could tell; "records", or "logind" with a "session"
// line for each of logind's sessions, or "no-records", the first two
// followed by the line "unreadable" where the records file or logind's list
// of sessions could not be read; "terminals" (`stat -L
// -c '%X %f %n'` of the terminal devices); the line "hidden-processes" where
// /proc/1 cannot be read, so that other users' processes are hidden; "pids"
// and one decimal line for each process listed; "leader PID TTY_NR" for each
// session leader and "process PID" for each recorded process that leads no
// session, with its command line; and the end marker line last. Without a
// records file, where systemd runs, a session's bytes are what `loginctl
// show-session -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,
// Leader` prints.
const std::string& SnapshotScript();

// True for a name that may be given to ssh as a host: letters, digits, "-",
// "." and "_", not beginning with "-", at most 253 of them; or an IPv4 or
// IPv6 literal.
bool IsUsableServerName(std::string_view name);

// The ssh command line that opens `target` (port 0: ssh's own choice):
// `sshCommand` split on blanks (null or empty: "ssh"), the fixed options, the
// port, "--", the target and the fixed remote command.
std::vector<std::string> SshArguments(const char* sshCommand, const std::string& target,
                                      unsigned port);

// Decodes a server's answer; records by the layout of the server's machine
// in the layouts table, logind's sessions by the rules of SessionsFromLogind.
// False, with the reason in *why (when given), when it is not a whole
// snapshot: no end marker, a line or hex byte of another form, records of a
// machine whose layout is not known, or any part beyond its bound.
bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot, std::string* why = nullptr);

// Runs ssh to `target` with the script, within the deadline, and decodes the
// answer. False when the name is refused, ssh cannot be run or exits
// non-zero, the deadline passes or the answer does not decode; with
// QUARROW_DEBUG=1, standard error says which (ssh's own messages too).
bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot);
