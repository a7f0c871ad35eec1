// Worker threads on Windows.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <vector>

namespace {

// The threads started for one RunOnThreads; each is joined on every path out.
struct StartedThreads {
    std::vector<void*> threads;
    StartedThreads() = default;
    StartedThreads(const StartedThreads&) = delete;
    StartedThreads& operator=(const StartedThreads&) = delete;
    ~StartedThreads() {
        for (void* thread : threads) {
            SystemJoinThread(thread);
        }
    }
};

}  // namespace

void RunOnThreads(std::uint32_t count, void (*work)(void* context), void* context) {
    StartedThreads started;
    for (std::uint32_t i = 1; i < count; ++i) {
        void* thread = SystemStartThread(work, context);
        // A thread that cannot be started leaves the work to those that were.
        if (thread == nullptr) {
            break;
        }
        started.threads.push_back(thread);
    }
    work(context);
}
