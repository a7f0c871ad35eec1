// What the login rules know of a computer's processes, wherever they were
// read: this computer's /proc (local/proc.cpp) and another server's
// snapshot (remote/decoder.cpp) answer in these terms, and a command line
// comes in /proc's form from either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The most of a process's command line that is read, here and from another
// server's snapshot.
inline constexpr std::size_t CommandLineLimit = 64 * 1024;

// What a computer tells of a process that a login record names.
struct RecordedProcess {
    bool alive = false;
    // When it began, in seconds since 1970; none where that cannot be told
    // (its stat hidden from this user, or the boot time unknown).
    std::optional<std::int64_t> started;
};

// The clock ticks of /proc's process start times in one second on every
// machine of the record layouts' table (USER_HZ; only Alpha's differs), for
// another server; this computer's is asked of sysconf.
inline constexpr std::int64_t ProcessTicksPerSecond = 100;

// The start of a process, in seconds since 1970, from the boot time and its
// start in ticks after the boot, as /proc/PID/stat gives it.
std::int64_t ProcessStartSeconds(std::int64_t bootTime, std::uint64_t startTicks,
                                 std::int64_t ticksPerSecond);

// One login's question: which process leads the session on its terminal.
struct LeaderSearch {
    pid_t recorded = 0;          // the process the login recorded
    std::uint64_t terminal = 0;  // its terminal's device number; 0: none
    pid_t leader = 0;            // the answer; 0: no process leads a session there
};

// The arguments of a command line as /proc gives it, each ended by a zero
// byte (the last one's may be missing).
std::vector<std::string> CommandLineArguments(std::string_view raw);

// A command line as /proc gives it (arguments each ended by a zero byte) with
// its arguments joined by one blank.
std::string JoinCommandLine(std::string_view raw);
