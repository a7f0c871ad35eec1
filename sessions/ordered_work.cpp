#include "sessions/ordered_work.h"

#include "report/output.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Run {
    const OrderedWork* work = nullptr;
    // Where the calling thread's output goes, and so every part in the end.
    OutputPart* destination = nullptr;
    std::mutex lock;  // guards every member below, and writes to destination
    std::uint32_t workersStarted = 0;
    std::size_t nextToStart = 0;
    std::size_t nextToWrite = 0;
    std::vector<OutputPart> parts;
    std::vector<bool> finished;
    bool outputFailed = false;
};

// Writes, in index order, every finished part that no unfinished one
// precedes. Called with the run's lock held, from a thread whose output goes
// to the destination, so parts are written one at a time and in order.
void WriteFinishedParts(Run& run) {
    const std::size_t first = run.nextToWrite;
    while (run.nextToWrite < run.work->count && run.finished[run.nextToWrite]) {
        OutputPart& part = run.parts[run.nextToWrite];
        WriteOutputPart(part);
        std::u16string().swap(part.units);
        ++run.nextToWrite;
    }
    if (run.work->flushAsWritten && run.nextToWrite != first && !FlushStandardOutput()) {
        run.outputFailed = true;
    }
}

// The next item for worker `worker`, or false when it is to stop.
bool TakeItem(Run& run, std::uint32_t worker, std::size_t* index) {
    const std::lock_guard<std::mutex> guard(run.lock);
    if (run.outputFailed || run.nextToStart == run.work->count) {
        return false;
    }
    if (run.work->atOnce != nullptr && worker >= run.work->atOnce(run.work->context)) {
        return false;
    }
    *index = run.nextToStart++;
    return true;
}

void WorkOnItems(void* context) {
    Run& run = *static_cast<Run*>(context);
    OutputPart* const own = ThisThreadsPart();
    std::uint32_t worker = 0;
    {
        const std::lock_guard<std::mutex> guard(run.lock);
        worker = run.workersStarted++;
    }
    std::size_t index = 0;
    while (TakeItem(run, worker, &index)) {
        OutputPart part;
        DivertOutput(&part);
        run.work->work(run.work->context, index);
        DivertOutput(run.destination);
        const std::lock_guard<std::mutex> guard(run.lock);
        run.parts[index] = std::move(part);
        run.finished[index] = true;
        WriteFinishedParts(run);
    }
    DivertOutput(own);
}

}  // namespace

void WorkInOrder(const OrderedWork& work, std::uint32_t threads) {
    Run run;
    run.work = &work;
    run.destination = ThisThreadsPart();
    run.parts.resize(work.count);
    run.finished.resize(work.count);
    const std::size_t most = std::min<std::size_t>(threads, work.count);
    RunOnThreads(static_cast<std::uint32_t>(std::max<std::size_t>(most, 1)), WorkOnItems, &run);
}
