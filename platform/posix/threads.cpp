// Worker threads for the layers hosted on a POSIX system.
#include "platform/platform.h"

#include <pthread.h>
#include <vector>

namespace {

struct Work {
    void (*run)(void* context);
    void* context;
};

void* RunWork(void* work) {
    const Work* w = static_cast<const Work*>(work);
    w->run(w->context);
    return nullptr;
}

// The threads started for one RunOnThreads; each is joined on every path out.
struct StartedThreads {
    std::vector<pthread_t> threads;
    StartedThreads() = default;
    StartedThreads(const StartedThreads&) = delete;
    StartedThreads& operator=(const StartedThreads&) = delete;
    ~StartedThreads() {
        for (pthread_t thread : threads) {
            static_cast<void>(pthread_join(thread, nullptr));
        }
    }
};

}  // namespace

void RunOnThreads(std::uint32_t count, void (*work)(void* context), void* context) {
    Work w{work, context};
    StartedThreads started;
    for (std::uint32_t i = 1; i < count; ++i) {
        pthread_t thread;
        // A thread that cannot be started leaves the work to those that were.
        if (pthread_create(&thread, nullptr, RunWork, &w) != 0) {
            break;
        }
        started.threads.push_back(thread);
    }
    work(context);
}
