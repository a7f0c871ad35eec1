// The simulated program's run, shared by each system's process start.
#pragma once

#include <functional>

// Loads the domain named by QUARROW_SIM and opens the trace that
// QUARROW_SIM_TRACE names, runs `program` (the process start of the program
// on this system) on that domain, and reports on standard error whatever the
// program did wrong with the platform. Returns the program's exit status;
// ExitSimulationError when the simulation itself cannot start (a domain file
// that cannot be read or is not a domain, a trace that cannot be opened), the
// program then never run; or ExitSimulationMisuse after a misuse, whatever the
// program returned.
int RunSimulatedProgram(const std::function<int()>& program);

// Kept at 2, the status that the simulator documents for a simulation that
// cannot start; it is told from the program's parameters error (also 2) by
// its one line on standard error, beginning "quarrow-sim: ", and an empty
// standard output.
inline constexpr int ExitSimulationError = 2;
// Apart from every status that the program itself gives (0 to 4).
inline constexpr int ExitSimulationMisuse = 70;
