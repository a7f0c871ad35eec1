// Standard error on a POSIX system, beyond what the settings rules ask of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes `bytes` to standard error as they are, through short and
// interrupted writes; a failure is let go, as nothing depends on it. A
// child's own lines are passed on so, and every line of diagnostics.
void WriteStandardErrorBytes(std::string_view bytes);

// The most of one child's standard error that is shown, in its own bytes.
inline constexpr std::size_t ChildErrorsShown = 4096;

// A child's standard error on its way to ours, for QUARROW_DEBUG=1: as the
// report shows a server's text, each control character as "?" but the line
// end (a CR before it goes), a whole line at a time, and at most
// ChildErrorsShown bytes of it; End() writes what is left of the last line
// and, after a cut, one line of ours that names `label` and says how many
// bytes were not shown.
struct ShownErrors {
    explicit ShownErrors(std::string_view who) : label(who) {}
    std::string label;
    std::string line;  // the start of a line not yet ended
    std::size_t taken = 0;
    std::size_t cut = 0;
    void Pass(std::string_view bytes);
    void End();
};
