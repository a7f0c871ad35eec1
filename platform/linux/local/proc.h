// This computer's processes as /proc shows them: whether one still lives,
// which process leads the session on each terminal, and command lines, in
// the terms of the rules (processes.h).
#pragma once

#include "platform/linux/processes.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// An open directory stream, closed on every path.
struct Directory {
    DIR* dir;
    explicit Directory(DIR* stream) : dir(stream) {}
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() {
        if (dir != nullptr) {
            static_cast<void>(closedir(dir));
        }
    }
};

// Calls visit(number) for every entry named by a number (a process, a
// thread, a descriptor) in the directory at `path`, relative to the
// directory open at `at`; for none when it cannot be read.
template <typename Visit>
void ForEachNumberedEntry(int at, const char* path, Visit visit) {
    const int own = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return;
    }
    const Directory listing(fdopendir(own));
    if (listing.dir == nullptr) {
        static_cast<void>(close(own));
        return;
    }
    for (const dirent* entry = readdir(listing.dir); entry != nullptr;
         entry = readdir(listing.dir)) {
        if (const auto number = DecimalNumber(entry->d_name, 0x7FFFFFFF)) {
            visit(static_cast<pid_t>(*number));
        }
    }
}

// True unless the process is known to be gone; pids below 1 name no process.
bool IsProcessAlive(pid_t pid);

// The fields of a process's /proc/PID/stat that the layer reads.
struct ProcessStat {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t session = 0;
    std::uint64_t terminal = 0;  // the controlling terminal's device; 0: none
    long threads = 0;            // 0 when the text stops before the count
    // Its start, in clock ticks after the boot; none when the text stops
    // before it.
    std::optional<std::uint64_t> startTicks;
};

// The recorded processes of one read, each asked about once however many
// records name it (a daemon's, a multiplexer's): its stat file read for its
// start, else, where that is hidden, one kill(pid, 0) for whether it lives.
// The boot time is read once, at the first process that needs it.
struct LivenessCheck {
    std::unordered_map<pid_t, RecordedProcess> answers;
    // The stat of each process that could be read, for the leader search
    // of the same read (FindTerminalLeaders), which then reads none again.
    std::shared_ptr<std::unordered_map<pid_t, ProcessStat>> stats =
        std::make_shared<std::unordered_map<pid_t, ProcessStat>>();
    std::shared_ptr<const Descriptor> proc;  // /proc, opened at the first need
    std::optional<std::optional<std::int64_t>> bootTime;  // outer: not read yet
};

// The answer for process `pid`: not alive for pids below 1; alive, with no
// start, where the process is hidden but not known to be gone.
RecordedProcess RecordedProcessOf(LivenessCheck& check, pid_t pid);

// The boot time (seconds since 1970) in the text of /proc/stat, from its
// "btime" line; none where there is no such line of digits.
std::optional<std::int64_t> BootTimeOfStat(std::string_view text);

// This computer's boot time (seconds since 1970) from /proc/stat, and its
// clock ticks of process start times in a second (ProcessTicksPerSecond
// where sysconf cannot tell).
std::optional<std::int64_t> ReadBootTime();
std::int64_t TicksPerSecond();

// Reads a ProcessStat out of the text of /proc/PID/stat, whose command name
// may hold blanks and parentheses. False when the text is not of that form.
bool ParseProcessStat(std::string_view text, ProcessStat* stat);

// The first kilobyte of /proc/PID/stat, from the /proc open at `proc`,
// which holds every field that the layer reads; false where the process is
// gone or hidden.
bool ReadProcessStatText(int proc, pid_t pid, std::string* text);

// The command name in the text of /proc/PID/stat, between its first " ("
// and its last ")"; empty for a text of another form.
std::string_view ProcessNameOfStat(std::string_view text);

// The /proc directory, open for reads relative to it; fd is below 0 when it
// cannot be opened.
Descriptor OpenProcDirectory();

// For each terminal that is the controlling terminal of a session, the
// process that leads that session, by one pass over every process that the
// /proc open at `proc` lists: the lowest-numbered one where several do.
// Where that /proc is of this process's own PID namespace, only the
// processes that getsid() shows to lead a session are read.
// `processesRead`, when given, counts the processes that the pass went
// through.
std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders(int proc,
                                                                std::size_t* processesRead = nullptr);

// How FindTerminalLeaders came to its answers.
struct LeaderSearchCounts {
    std::size_t nearby = 0;     // searches answered near the recorded process
    std::size_t scanned = 0;    // processes the pass over all of /proc went through; 0: none made
    std::size_t statsRead = 0;  // processes whose stat was read, each once at most
};

// The most processes that the searches of one run read near their recorded
// processes, all searches together. Reading a process costs about as much
// as a few dozen of the pass's questions to the kernel, so past this many
// the pass over /proc is the cheaper way to the leaders left.
inline constexpr std::size_t NearbyBudget = 256;

// Answers each search with a terminal by the /proc open at `proc`. A login
// daemon records its own process, and the user's shell, the leader, is
// usually that process or its child or grandchild, so these are asked
// first: the lowest-numbered leader at the nearest depth. The searches of
// one recorded process are answered together, in one walk down from it;
// the walks of a run read at most NearbyBudget processes in all. Only the
// searches left without a leader are answered by the pass over every
// process, in one pass for them all, and what the walks read is not read
// again. The two agree but where terminals of two devpts instances (a
// container's) share a number: then the leader near the recorded process
// is its login's.
// `known`, when given, holds stats of processes read earlier in the same
// run (LivenessCheck::stats), taken as read.
LeaderSearchCounts FindTerminalLeaders(
    int proc, std::vector<LeaderSearch>* searches,
    const std::unordered_map<pid_t, ProcessStat>* known = nullptr);

// /proc's command line of process `pid` as it stands (each argument ended
// by a zero byte), at most `limit` bytes of it, or the empty text when it
// cannot be read.
std::string RawCommandLineOf(pid_t pid, std::size_t limit);

// The same with its arguments joined by one blank (JoinCommandLine).
std::string CommandLineOf(pid_t pid, std::size_t limit);
