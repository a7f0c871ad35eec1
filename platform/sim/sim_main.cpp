// Process start of the simulated program on a POSIX system.
#include "platform/posix/process_start.h"
#include "platform/posix/standard_output.h"
#include "platform/sim/sim_program.h"
#include "text/utf_text.h"

int main(int argc, char** argv) {
    // Before any file is opened, so that none can take standard output's place.
    OpenStandardDescriptors();
    // A Windows command line arrives as UTF-16; ours arrives as UTF-8.
    return RunSimulatedProgram([&] { return RunQuarrow(argc, argv, Utf8ToUtf16); });
}
