// This computer's processes as /proc shows them: whether one still lives,
// which process leads the session on each terminal, and command lines.
#pragma once

#include "platform/posix/files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The most of a process's command line that is read, here and from another
// server's snapshot.
inline constexpr std::size_t CommandLineLimit = 64 * 1024;

// True unless the process is known to be gone; pids below 1 name no process.
bool IsProcessAlive(pid_t pid);

// Whether the processes of login records still live: the first few asked
// about directly, then by the processes that /proc lists, gathered once, in
// place of a system call for every further record.
struct LivenessCheck {
    std::size_t asked = 0;  // processes asked about directly so far
    std::optional<std::unordered_set<pid_t>> listed;
};

// True unless the process is known to be gone. A process that /proc does
// not list (it may hide other users' processes) is asked about directly.
bool IsRecordedProcessAlive(LivenessCheck& check, pid_t pid);

// The fields of a process's /proc/PID/stat that the layer reads.
struct ProcessStat {
    pid_t pid = 0;
    pid_t session = 0;
    std::uint64_t terminal = 0;  // the controlling terminal's device; 0: none
    long threads = 0;            // 0 when the text stops before the count
};

// Reads a ProcessStat out of the text of /proc/PID/stat, whose command name
// may hold blanks and parentheses. False when the text is not of that form.
bool ParseProcessStat(std::string_view text, ProcessStat* stat);

// The /proc directory, open for reads relative to it; fd is below 0 when it
// cannot be opened.
Descriptor OpenProcDirectory();

// For each terminal that is the controlling terminal of a session, the
// process that leads that session, by one pass over every process that the
// /proc open at `proc` lists: the lowest-numbered one where several do.
// `processesRead`, when given, counts the processes whose status was read.
std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders(int proc,
                                                                std::size_t* processesRead = nullptr);

// One login's question: which process leads the session on its terminal.
struct LeaderSearch {
    pid_t recorded = 0;          // the process the login recorded
    std::uint64_t terminal = 0;  // its terminal's device number; 0: none
    pid_t leader = 0;            // the answer; 0: no process leads a session there
};

// How FindTerminalLeaders came to its answers.
struct LeaderSearchCounts {
    std::size_t nearby = 0;      // searches answered near the recorded process
    std::size_t scanned = 0;     // processes read by the pass over all of /proc; 0: none made
};

// Answers each search with a terminal by the /proc open at `proc`. A login
// daemon records its own process, and the user's shell, the leader, is
// usually its child or grandchild, so the recorded process, then its
// children, then theirs are asked first (at most 64 processes; the
// lowest-numbered leader at the nearest depth; a process that several
// searches come near is read once for them all); only the searches left
// without a leader are answered by TerminalSessionLeaders, in one pass for
// them all. The two agree but where terminals of two devpts instances (a
// container's) share a number: then the leader near the recorded process is
// its login's.
LeaderSearchCounts FindTerminalLeaders(int proc, std::vector<LeaderSearch>* searches);

// A command line as /proc gives it (arguments each ended by a zero byte) with
// its arguments joined by one blank.
std::string JoinCommandLine(std::string_view raw);

// The command line of process `pid`, at most `limit` bytes of it read, or the
// empty text when it cannot be read.
std::string CommandLineOf(pid_t pid, std::size_t limit);
