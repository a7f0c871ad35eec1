// Process start on Windows, shared by the tool and the simulator.
#pragma once

// Runs the program with the UTF-16 command line as it arrives at wmain and
// sends its output on its way. Returns the program's exit status; a write of
// its output that fails ends the process there with ExitOutputFailed
// (standard_output.cpp).
int RunQuarrowWide(int argc, wchar_t** argv);
