/*
 * Keeps the run's outcome in two process-wide flags, from which the exit status is worked out.
 */
#include "report/run_outcome.h"

#include <atomic>

namespace {

// Between resets flags only turn true, so threads may note outcomes in any order.
std::atomic<bool> SessionReported{false};
std::atomic<bool> FailurePrinted{false};

}  // namespace

void ResetRunOutcome() {
    SessionReported = false;
    FailurePrinted = false;
}

void NoteSessionReported() { SessionReported = true; }

void NoteFailurePrinted() { FailurePrinted = true; }

int SearchExitStatus(bool query) {
    if (FailurePrinted) {
        return ExitFailurePrinted;
    }
    return query && !SessionReported ? ExitNotFound : ExitSuccess;
}
