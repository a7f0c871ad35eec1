// Running a program as a child process and collecting what it prints, on a
// POSIX system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a run of a child came to.
enum class ChildRun {
    Exited,      // it ran to its end; *status holds its exit status
    Failed,      // it could not be started, or ended by a signal
    TooLong,     // its deadline passed; it was stopped
    TooMuch,     // it printed more than the limit; it was stopped
};

// Runs argv[0] (looked up in PATH) with argv as its arguments, never through
// a shell, in a session of its own (so that it has no terminal to prompt
// on), with `input` as the whole of its standard input and its standard
// output collected into *output, at most `outputLimit` bytes. Its standard
// error goes to ours when `showErrors`, else nowhere. A child that is still
// running after `deadlineMs` is sent SIGTERM, then SIGKILL, and every child
// is reaped before this returns. Safe to call from several threads at once.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& input,
                  int deadlineMs, std::size_t outputLimit, bool showErrors,
                  std::string* output, int* status);
