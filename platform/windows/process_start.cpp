/*
 * Copies the wide command line into UTF-16 strings, runs the program on them and settles its exit
 * status.
 */
#include "platform/windows/process_start.h"

#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/windows/system_api.h"

#include <string>
#include <vector>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows texts are 16-bit units");

int RunQuarrowWide(int argc, wchar_t** argv) {
    SystemEndOnConsoleBreak();
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    }
    // Kept apart from the flush: as arguments of one call, the two would run in unspecified order.
    const int status = RunQuarrowMain(arguments);
    return ProcessExitStatus(status, FlushStandardOutput());
}
