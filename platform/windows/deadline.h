// Calls that may stall, given a deadline: the caller waits for one so long at
// most, and a call left behind runs on, abandoned, and releases what it holds
// itself when it ends.
#pragma once

#include "platform/windows/system_api.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace deadline_detail {

// What a call's thread and its caller share: the caller may have gone on
// by the time the thread ends.
struct Call {
    std::function<void()> work;
    std::function<void()> leftBehind;
    std::mutex lock;  // guards finished and abandoned
    bool finished = false;
    bool abandoned = false;
};

inline void RunCall(void* context) {
    const std::shared_ptr<Call> own = *static_cast<std::shared_ptr<Call>*>(context);
    delete static_cast<std::shared_ptr<Call>*>(context);
    own->work();
    std::unique_lock<std::mutex> guard(own->lock);
    if (own->abandoned) {
        guard.unlock();
        own->leftBehind();
        return;
    }
    own->finished = true;
}

}  // namespace deadline_detail

// A call running on a thread of its own.
struct PendingCall {
    void* thread = nullptr;  // null: none could be started, and nothing ran
    std::shared_ptr<deadline_detail::Call> call;
};

// Starts work() on a thread of its own. When work() returns after the
// caller has stopped waiting (EndWait with `ended` false), leftBehind() runs
// on that thread instead, to release what work() got. Both own everything
// they use, since the caller has gone on.
inline PendingCall StartCall(std::function<void()> work, std::function<void()> leftBehind) {
    PendingCall pending;
    pending.call = std::make_shared<deadline_detail::Call>();
    pending.call->work = std::move(work);
    pending.call->leftBehind = std::move(leftBehind);
    auto* forThread = new std::shared_ptr<deadline_detail::Call>(pending.call);
    pending.thread = SystemStartThread(deadline_detail::RunCall, forThread);
    if (pending.thread == nullptr) {
        delete forThread;
    }
    return pending;
}

// The system's wait of at most `limit`, in its milliseconds.
inline std::uint32_t WaitMilliseconds(std::chrono::milliseconds limit) {
    const auto milliseconds = std::max<std::chrono::milliseconds::rep>(limit.count(), 0);
    return static_cast<std::uint32_t>(std::min<std::chrono::milliseconds::rep>(
        milliseconds, std::numeric_limits<std::uint32_t>::max()));
}

// Ends the caller's wait for a started call, whose thread has `ended` or
// not, and releases the thread's handle. True when work() has returned, so
// that what it got may be read; otherwise the call is abandoned, and false.
inline bool EndWait(PendingCall* pending, bool ended) {
    SystemDetachThread(pending->thread);
    pending->thread = nullptr;
    const std::lock_guard<std::mutex> guard(pending->call->lock);
    // A call that ended its work as the wait ran out has its answer all the same.
    if (ended || pending->call->finished) {
        return true;
    }
    pending->call->abandoned = true;
    return false;
}

// Runs work() on a thread of its own and waits at most `limit` for it. True
// when it returned in time. Otherwise false, and the call is abandoned, as
// StartCall says. Where no thread can be started, work() runs on the calling
// thread, without a deadline.
inline bool RunWithDeadline(std::chrono::milliseconds limit, std::function<void()> work,
                            std::function<void()> leftBehind) {
    PendingCall pending = StartCall(work, std::move(leftBehind));
    if (pending.thread == nullptr) {
        work();
        return true;
    }
    // The wait is on the thread's own handle, with no condition variable of
    // the C++ runtime: one of those, waited on by threads it did not start,
    // now and then left a run under Wine hung as it ended.
    const bool ended = SystemAwaitThreads(&pending.thread, 1, WaitMilliseconds(limit)) == 0;
    return EndWait(&pending, ended);
}
