// What the layers hosted on a POSIX system share at process start.
#pragma once

#include <string>
#include <string_view>

// Makes sure the standard descriptors are open and SIGCHLD is at its
// default (so that children can be waited for), starts the watch that ends
// the run early on a signal or a lost output (run_stop.h), decodes each command-line
// argument with `decode`, runs the program with them and flushes standard
// output. Returns the program's exit status, or ExitOutputFailed.
int RunQuarrow(int argc, char** argv, std::u16string (*decode)(std::string_view));
