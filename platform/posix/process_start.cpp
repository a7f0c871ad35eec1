#include "platform/posix/process_start.h"

#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/posix/run_stop.h"
#include "platform/posix/standard_output.h"

#include <csignal>
#include <vector>

namespace {

// A SIGCHLD that was ignored when we were started (some service managers and
// script languages start programs so) makes the kernel reap our children at
// once, and waiting for ssh then fails as if it could not be run.
void WaitForChildrenAgain() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    static_cast<void>(sigaction(SIGCHLD, &action, nullptr));
}

}  // namespace

int RunQuarrow(int argc, char** argv, std::u16string (*decode)(std::string_view)) {
    OpenStandardDescriptors();
    WaitForChildrenAgain();
    WatchForStop();
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(decode(argv[i]));
    }
    const int status = RunQuarrowMain(arguments);
    return ProcessExitStatus(status, FlushStandardOutput());
}
