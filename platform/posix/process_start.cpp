#include "platform/posix/process_start.h"

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/posix/standard_output.h"

#include <vector>

int RunQuarrow(int argc, char** argv, std::u16string (*decode)(std::string_view)) {
    OpenStandardDescriptors();
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(decode(argv[i]));
    }
    const int status = RunQuarrowMain(arguments);
    return ProcessExitStatus(status, FlushStandardOutput());
}
