// The simulated program's run, shared by each system's process start.
#pragma once

#include <functional>

// Loads the domain named by QUARROW_SIM and opens the trace that
// QUARROW_SIM_TRACE names, runs `program` (the process start of the program
// on this system) on that domain, and reports on standard error whatever the
// program did wrong with the platform. Returns the program's exit status, 2
// when the simulation itself cannot start, or 3 after a misuse.
int RunSimulatedProgram(const std::function<int()>& program);
