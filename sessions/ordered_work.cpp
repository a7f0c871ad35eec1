#include "sessions/ordered_work.h"

#include "report/output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The most units that finished parts may hold while they wait for an item
// before them (32 MiB): past it no further item is started until they are
// written, so that a slow item early on (a server) holds up the memory of
// the rest no more than their own output.
constexpr std::size_t HeldUnitsLimit = 16u * 1024 * 1024;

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
    std::size_t heldUnits = 0;  // of the finished parts not yet written
    bool outputFailed = false;
    // Told when parts are written, to the workers that wait for held parts
    // to go before they take an item.
    std::condition_variable partsWritten;
};

// Writes, in index order, every finished part that no unfinished one
// precedes. Called with the run's lock held, from a thread whose output goes
// to the destination, so parts are written one at a time and in order.
void WriteFinishedParts(Run& run) {
    const std::size_t first = run.nextToWrite;
    while (run.nextToWrite < run.work->count && run.finished[run.nextToWrite]) {
        OutputPart& part = run.parts[run.nextToWrite];
        WriteOutputPart(part);
        run.heldUnits -= part.units.size();
        std::u16string().swap(part.units);
        ++run.nextToWrite;
    }
    if (run.nextToWrite != first) {
        if (run.work->flushAsWritten && !FlushStandardOutput()) {
            run.outputFailed = true;
        }
        run.partsWritten.notify_all();
    }
}

// The next item for worker `worker`, or false when it is to stop. While the
// held parts are past their limit it waits: the first part not written is
// then a started item's, whose worker does not wait, and which writes the
// parts after it.
bool TakeItem(Run& run, std::uint32_t worker, std::size_t* index) {
    std::unique_lock<std::mutex> guard(run.lock);
    run.partsWritten.wait(guard, [&run] {
        return run.outputFailed || run.nextToStart == run.work->count ||
               run.heldUnits <= HeldUnitsLimit;
    });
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
        run.heldUnits += part.units.size();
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
