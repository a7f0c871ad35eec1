// RunOnThreads' one logic, for every system: `count - 1` threads started by
// the system's own call, the calling thread among the workers, and every
// started thread joined before the call returns. The system's call, not
// std::thread: std::thread tells of a thread that cannot be started by an
// exception, and the program uses none; here such a thread only leaves the
// work to those that were started.
#pragma once

#include <cstdint>
#include <vector>

// Runs work(context) on `count` threads at once, the calling thread among
// them, as the seam's RunOnThreads does. start(&thread) starts one thread
// running work(context) and says whether it could; join(thread) waits for
// one to end and releases it. A thread that cannot be started leaves the
// work to those that were.
template <typename Thread, typename Start, typename Join>
void RunOnThreadsStartedBy(std::uint32_t count, void (*work)(void* context), void* context,
                           Start start, Join join) {
    std::vector<Thread> started;
    for (std::uint32_t i = 1; i < count; ++i) {
        Thread thread{};
        if (!start(&thread)) {
            break;
        }
        started.push_back(thread);
    }
    work(context);
    for (const Thread& thread : started) {
        join(thread);
    }
}
