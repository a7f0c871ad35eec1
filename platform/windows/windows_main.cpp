// The tool on Windows: the command line goes to the program as it arrives.
#include "platform/windows/process_start.h"

int wmain(int argc, wchar_t** argv) { return RunQuarrowWide(argc, argv); }
