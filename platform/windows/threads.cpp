// Worker threads on Windows: the system's own threads (SystemStartThread),
// by RunOnThreads' one logic.
#include "platform/common/answers/run_on_threads.h"
#include "platform/platform.h"
#include "platform/windows/system_api.h"

void RunOnThreads(std::uint32_t count, void (*work)(void* context), void* context) {
    RunOnThreadsStartedBy<void*>(
        count, work, context,
        [&](void** thread) { return (*thread = SystemStartThread(work, context)) != nullptr; },
        [](void* thread) { SystemJoinThread(thread); });
}
