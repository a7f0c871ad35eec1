// Calls that may stall, given a deadline: the caller waits for one so long at
// most, and a call left behind runs on, abandoned, and releases what it holds
// itself when it ends.
#pragma once

#include "platform/windows/windows_api.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

// Runs work() on a thread of its own and waits at most `limit` for it. True
// when it returned in time. Otherwise false, and the call is abandoned: when
// work() returns at last, leftBehind() runs on its thread instead, to release
// what work() got. Both own everything they use (they are copied), since the
// caller has gone on. Where no thread can be started, work() runs on the
// calling thread, without a deadline.
template <typename Work, typename LeftBehind>
bool RunWithDeadline(std::chrono::milliseconds limit, Work work, LeftBehind leftBehind) {
    struct Call {
        Call(Work w, LeftBehind l) : work(std::move(w)), leftBehind(std::move(l)) {}
        Work work;
        LeftBehind leftBehind;
        std::mutex lock;  // guards finished and abandoned
        bool finished = false;
        bool abandoned = false;
    };
    using Held = std::shared_ptr<Call>;
    const Held call = std::make_shared<Call>(std::move(work), std::move(leftBehind));
    auto* forThread = new Held(call);
    void* thread = SystemStartThread(
        [](void* context) {
            const Held own = *static_cast<Held*>(context);
            delete static_cast<Held*>(context);
            own->work();
            std::unique_lock<std::mutex> guard(own->lock);
            if (own->abandoned) {
                guard.unlock();
                own->leftBehind();
                return;
            }
            own->finished = true;
        },
        forThread);
    if (thread == nullptr) {
        delete forThread;
        call->work();
        return true;
    }
    // The wait is on the thread's own handle, with no condition variable of
    // the C++ runtime: one of those, waited on by threads it did not start,
    // now and then left a run under Wine hung as it ended.
    const auto milliseconds = std::max<std::chrono::milliseconds::rep>(limit.count(), 0);
    const bool ended = SystemAwaitThread(
        thread, static_cast<std::uint32_t>(std::min<std::chrono::milliseconds::rep>(
                    milliseconds, std::numeric_limits<std::uint32_t>::max())));
    SystemDetachThread(thread);
    const std::lock_guard<std::mutex> guard(call->lock);
    // A call that ended its work as the wait ran out has its answer all the same.
    if (ended || call->finished) {
        return true;
    }
    call->abandoned = true;
    return false;
}
