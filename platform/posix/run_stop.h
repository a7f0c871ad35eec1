// The end of a run before its time, on a POSIX system: a signal that ends
// it (SIGINT, SIGTERM, SIGHUP), or standard output lost in the middle of it
// (its reader gone, a write that failed). Either way every child's process
// group is ended, the run's own files are removed, and the process then dies
// by that signal, or exits with ExitOutputFailed, at once: no slow server is
// waited for.
#pragma once

#include <string>
#include <sys/types.h>

// Starts the watch: from now on the three signals (those not ignored when
// the process started) and a lost standard output end the run as above, and
// a write to a closed pipe fails rather than raising SIGPIPE. Called once at
// process start, before any thread is started. Without it (as in the tests
// of the parts below) children are still known, and none is started once
// output is lost, but nothing ends the run.
void WatchForStop();

// Notes that standard output is lost: no child is started from now on, and
// a run under the watch ends at once, but for a loss that `atStart` notes
// (standard output closed when the process began), after which the run goes
// on, without children, to its end. Safe from any thread.
void NoteOutputLost(bool atStart);

// Runs start(context), which starts one child leading a process group of its
// own and returns its process number (or -1), unless the run is ending, when
// it returns -1 without calling it. Under the watch's lock, so that an end
// comes either before the child or after the watch knows it.
pid_t StartKnownChild(pid_t (*start)(void* context), void* context);

// Reaps the known child `pid` if it has ended (its wait status in *status
// when not null), and forgets it; true once it is no longer ours to reap.
// While the run ends, the watch holds every child's number, so that the
// group it names is its own to end, and nothing is reaped.
bool ReapKnownChild(pid_t pid, int* status);

// From now on an allocation that fails ends the run, but within a
// FailingAlone on its thread: one line on standard error, every known
// child's group ended, and exit status 3, a failure of the run's as a
// printed failure's is. Within a FailingAlone it is a std::bad_alloc, for
// its owner to catch as the failure of that work alone (one server's).
void WatchForNoMemory();

// Marks the work of its lifetime, on its thread, as one that an allocation
// failure fails alone.
struct FailingAlone {
    FailingAlone();
    ~FailingAlone();
    FailingAlone(const FailingAlone&) = delete;
    FailingAlone& operator=(const FailingAlone&) = delete;
};

// A file of the run's own, removed when the run ends early; forgotten once
// its owner has removed it.
void NoteRunFile(const std::string& path);
void ForgetRunFile(const std::string& path);

// A clean-up for the end of a run before its time, called once its children
// have ended (after the run's files are removed). At most a few are noted.
void AtEarlyEnd(void (*clean)());
