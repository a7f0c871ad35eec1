// What another Linux server's snapshot script answers (remote/snapshot.sh),
// decoded into that server's sessions by the rules for this computer's.
#pragma once

#include "platform/linux/session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// What a server sent: whether its source of sessions could be read (Failed:
// its records file or logind's list is there but could not be read, and
// `sessions` is empty); its sessions by the rules of logins.h and
// logind_sessions.h, each with its initial program's command line (empty
// where the server sent none), the leaders of its sessions on terminals (by
// terminal device number, the lowest-numbered where several lead on one)
// and the command lines of the processes that lead a session or that the
// records name.
struct RemoteSnapshot {
    SessionsRead read = SessionsRead::None;
    LinuxSessions sessions;
    std::unordered_map<std::uint64_t, pid_t> leaders;
    std::unordered_map<pid_t, std::string> commandLines;
    // Which source told each xrdp session's client, or why none could.
    std::vector<std::string> why;
};

// Decodes a server's answer; records by the layout of the server's machine
// in the layouts table, logind's sessions by the rules of SessionsFromLogind.
// False, with the reason in *why (when given), when it is not a whole
// snapshot: no end marker, a line or hex byte of another form, records of a
// machine whose layout is not known, or any part beyond its bound.
bool DecodeSnapshot(std::string_view answer, RemoteSnapshot* snapshot, std::string* why = nullptr);
