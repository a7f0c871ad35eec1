// Process start of the simulated program on Windows: the command line arrives
// as UTF-16, as the program takes it.
#include "platform/sim/sim_program.h"
#include "platform/windows/process_start.h"

int wmain(int argc, wchar_t** argv) {
    return RunSimulatedProgram([&] { return RunQuarrowWide(argc, argv); });
}
