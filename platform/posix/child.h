// Running a program as a child process and collecting what it prints, on a
// POSIX system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a run of a child came to.
enum class ChildRun {
    Exited,      // it ran to its end; *status holds its exit status
    Failed,      // it could not be started, or ended by a signal
    TooLong,     // its deadline passed; it was stopped
    TooMuch,     // it printed more than the limit; it was stopped
    Refused,     // it was not started: the run's output is lost, or the run ends
    NoRoom,      // its output found no room in ChildOutputsTotal; it was stopped
};

// The most that the outputs of a run's children hold at once, all together,
// with what their owners make of them while they keep their shares: a share
// is taken as an output grows and given back when its owner lets go, so
// that however many children run at once and whatever they send, the run's
// memory stays bounded. One output of the largest size a child may give
// (a server's answer of 128 MiB) fits twice over.
inline constexpr std::size_t ChildOutputsTotal = 320u * 1024 * 1024;

// A part of ChildOutputsTotal, held by one output or what is made of it,
// and given back when the share is destroyed.
struct OutputShare {
    std::size_t bytes = 0;
    OutputShare() = default;
    OutputShare(OutputShare&& other) noexcept : bytes(other.bytes) { other.bytes = 0; }
    OutputShare& operator=(OutputShare&& other) noexcept;
    OutputShare(const OutputShare&) = delete;
    OutputShare& operator=(const OutputShare&) = delete;
    ~OutputShare() { Give(bytes); }
    // Takes `more` bytes of the total; false, taking none, when it has no
    // room for them.
    bool Take(std::size_t more);
    // Gives back `less` of the bytes held.
    void Give(std::size_t less);
};

// The most of a child's standard error that is kept, from its end.
inline constexpr std::size_t ChildErrorsKept = 4096;

// Runs argv[0] (looked up in PATH) with argv as its arguments, never through
// a shell, in a session of its own (so that it has no terminal to prompt
// on), with `input` as the whole of its standard input and its standard
// output collected into *output, at most `outputLimit` bytes. Its standard
// error comes back through a pipe of ours, never straight to our own: when
// `showErrors` it is passed on to our standard error as it comes, as
// ShownErrors shows it (its cut named by `errorsLabel`, else by argv[0]),
// and when `errors` is given the last ChildErrorsKept bytes of it go there.
// The output's memory is taken from ChildOutputsTotal as it grows, into
// *share when given (which the caller then holds), else into a share given
// back on return; a child whose output finds no room there is stopped
// (NoRoom). Neither
// pipe is waited on past the child's own exit, so a process that it leaves
// behind holding them (ssh's shared connection) holds up nothing. A child
// that is still running after `deadlineMs` is sent SIGTERM, then SIGKILL
// with whatever else runs in its group, and every child is reaped before this
// returns, but one that even SIGKILL cannot end within a second (held in the
// kernel), which is left behind. Every child is known to the run's watch
// (run_stop.h) while it runs, which ends its group if the run ends early;
// none is started once the run's output is lost (Refused). Safe to call from
// several threads at once.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& input,
                  int deadlineMs, std::size_t outputLimit, bool showErrors,
                  std::string* output, int* status, std::string* errors = nullptr,
                  std::string_view errorsLabel = {}, OutputShare* share = nullptr);
