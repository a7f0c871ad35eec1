// Worker threads for the layers hosted on a POSIX system: pthreads, by
// RunOnThreads' one logic.
#include "platform/common/answers/run_on_threads.h"
#include "platform/platform.h"

#include <pthread.h>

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

}  // namespace

void RunOnThreads(std::uint32_t count, void (*work)(void* context), void* context) {
    // Read by every started thread; it outlives them, as each is joined
    // before the call returns.
    Work w{work, context};
    RunOnThreadsStartedBy<pthread_t>(
        count, work, context,
        [&w](pthread_t* thread) { return pthread_create(thread, nullptr, RunWork, &w) == 0; },
        [](pthread_t thread) { static_cast<void>(pthread_join(thread, nullptr)); });
}
