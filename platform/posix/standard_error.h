// Standard error on a POSIX system, beyond what the settings rules ask of it.
#pragma once

#include <string_view>

// Writes `bytes` to standard error as they are, through short and
// interrupted writes; a failure is let go, as nothing depends on it. A
// child's own lines are passed on so, and every line of diagnostics.
void WriteStandardErrorBytes(std::string_view bytes);
