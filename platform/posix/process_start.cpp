#include "platform/posix/process_start.h"

#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/posix/run_stop.h"
#include "platform/posix/standard_output.h"

#include <csignal>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// The C library's allocator keeps a freed block below its mapping threshold
// for reuse, and raises that threshold (up to 32 MiB) each time a mapped
// block is freed: the answers of a walk that grow and are let go would then
// stay in the process, arena by arena, far past what the walk holds at once.
// A fixed threshold of 1 MiB gives every block above it back when it is
// freed.
void GiveLargeBlocksBack() {
#if defined(__GLIBC__)
    constexpr int Threshold = 1024 * 1024;
    // Without it the run is the same, only larger.
    static_cast<void>(mallopt(M_MMAP_THRESHOLD, Threshold) == 1);
#endif
}

}  // namespace

int RunQuarrow(int argc, char** argv, std::u16string (*decode)(std::string_view)) {
    OpenStandardDescriptors();
    WaitForChildrenAgain();
    WatchForStop();
    WatchForNoMemory();
    GiveLargeBlocksBack();
    std::vector<std::u16string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(decode(argv[i]));
    }
    const int status = RunQuarrowMain(arguments);
    return ProcessExitStatus(status, FlushStandardOutput());
}
