// Running quarrow-sim as a process with a terminal for its standard output,
// where the system has pseudo-terminals.
#pragma once

#include "tests/support/process_run.h"

#include <string>
#include <vector>

struct TerminalRun {
    ProcessResult result;  // `out`: every byte that reached the terminal
    // What had reached the terminal by the read that brought `awaited`.
    std::string outAtAwaited;
};

// Runs quarrow-sim as RunSim does, but with its standard output a
// pseudo-terminal in raw mode (so that its bytes reach the reader as they
// were written), read as they come.
TerminalRun RunSimOnTerminal(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::string& awaited);
