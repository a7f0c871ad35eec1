// This computer's processes as /proc shows them: whether one still lives,
// which process leads the session on each terminal, and command lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>

// The most of a process's command line that is read, here and from another
// server's snapshot.
inline constexpr std::size_t CommandLineLimit = 64 * 1024;

// True unless the process is known to be gone; pids below 1 name no process.
bool IsProcessAlive(pid_t pid);

// Whether the processes of login records still live, by the processes that
// /proc lists, gathered at the first need: one pass over a directory in
// place of a system call for every record.
struct LivenessCheck {
    std::optional<std::unordered_set<pid_t>> listed;
};

// True unless the process is known to be gone. A process that /proc does
// not list (it may hide other users' processes) is asked about directly.
bool IsRecordedProcessAlive(LivenessCheck& check, pid_t pid);

// Reads the process and session numbers and the controlling terminal's device
// out of the text of /proc/PID/stat, whose command name may hold blanks and
// parentheses. False when the text is not of that form.
bool ParseProcessStat(std::string_view text, pid_t* pid, pid_t* session, std::uint64_t* terminal);

// For each terminal that is the controlling terminal of a session, the
// process that leads that session: the program that the login started.
std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders();

// A command line as /proc gives it (arguments each ended by a zero byte) with
// its arguments joined by one blank.
std::string JoinCommandLine(std::string_view raw);

// The command line of process `pid`, at most `limit` bytes of it read, or the
// empty text when it cannot be read.
std::string CommandLineOf(pid_t pid, std::size_t limit);
