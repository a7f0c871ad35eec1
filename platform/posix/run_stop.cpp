// The end of a run before its time. A signal's handler only writes its
// number into a pipe; a thread of the watch's own reads it, and watches
// standard output for a reader that has gone (a pipe's POLLERR, a
// terminal's or a socket's POLLHUP), so that a walk waiting on a slow server
// learns of it at once rather than at its next write. That thread ends the
// run in order: every known child's group is sent SIGTERM, then SIGKILL,
// which reaches what the child started in its group too; the run's files
// are removed and its clean-ups run; then the process dies by the signal
// (so that its shell sees 128 + its number) or exits with ExitOutputFailed.
#include "platform/posix/run_stop.h"

#include "platform/common/process/command_line.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The signals that end a run, each as its shell would see it.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The status of a run that no memory could be had for: a failure of the
// run, as a printed failure is.
constexpr int NoMemoryStatus = 3;

// What a byte in the pipe says, beside a signal's number.
constexpr unsigned char OutputLostByte = 0;

// How long the children have to end on SIGTERM, and then on SIGKILL, before
// the run ends without them.
constexpr int TermGraceMs = 300;
constexpr int KillGraceMs = 1000;

struct Watch {
    std::mutex lock;  // guards every member below
    bool ending = false;
    bool refusing = false;
    std::vector<pid_t> children;
    std::vector<std::string> files;
    std::vector<void (*)()> cleanUps;
};

Watch& TheWatch() {
    // Never destroyed: the watch's thread may use it while the process exits.
    static Watch* watch = new Watch;
    return *watch;
}

// The pipe that the handler and a lost output write into; -1 without a watch.
int WakeRead = -1;
int WakeWrite = -1;

// Writes one byte into the watch's pipe. A full pipe already holds a word
// that ends the run, so a byte that does not fit is not missed.
void Wake(unsigned char byte) {
    if (WakeWrite >= 0 && write(WakeWrite, &byte, 1) != 1) {
        return;
    }
}

void OnEndingSignal(int signal) {
    const int saved = errno;
    Wake(static_cast<unsigned char>(signal));
    errno = saved;
}

// True once every child in `pids` has ended (reaped or not).
bool AllEnded(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == 0) {
            return false;
        }
    }
    return true;
}

void SignalEach(const std::vector<pid_t>& pids, int signal) {
    for (const pid_t pid : pids) {
        static_cast<void>(kill(-pid, signal));
    }
}

void WaitForEnd(const std::vector<pid_t>& pids, int ms) {
    for (int waited = 0; waited < ms && !AllEnded(pids); waited += 10) {
        usleep(10000);
    }
}

// Ends every known child's group and removes what the run made. No child is
// reaped from here on, so that each number stays its group's.
void EndTheRun() {
    Watch& watch = TheWatch();
    std::vector<pid_t> pids;
    {
        const std::lock_guard<std::mutex> guard(watch.lock);
        watch.ending = true;
        watch.refusing = true;
        pids = watch.children;
    }
    SignalEach(pids, SIGTERM);
    WaitForEnd(pids, TermGraceMs);
    // Sent whether the child ended or not: what it started in its group may
    // outlive it.
    SignalEach(pids, SIGKILL);
    WaitForEnd(pids, KillGraceMs);
    std::vector<std::string> files;
    std::vector<void (*)()> cleanUps;
    {
        const std::lock_guard<std::mutex> guard(watch.lock);
        files = watch.files;
        cleanUps = watch.cleanUps;
    }
    for (const std::string& path : files) {
        static_cast<void>(unlink(path.c_str()));
    }
    for (void (*clean)() : cleanUps) {
        clean();
    }
}

void DieBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    static_cast<void>(sigaction(signal, &action, nullptr));
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    static_cast<void>(pthread_sigmask(SIG_UNBLOCK, &only, nullptr));
    static_cast<void>(raise(signal));
    _exit(128 + signal);
}

void* WatchTheRun(void*) {
    for (;;) {
        // Standard output is asked for no event of its own: a pipe whose
        // reader has gone reports POLLERR, a terminal or socket that has
        // hung up POLLHUP, and a file nothing.
        pollfd waits[2] = {{WakeRead, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        const int ready = poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return nullptr;
        }
        unsigned char byte = OutputLostByte;
        if ((waits[0].revents & POLLIN) != 0 && read(WakeRead, &byte, 1) != 1) {
            continue;
        }
        if ((waits[0].revents & POLLIN) == 0 && (waits[1].revents & (POLLERR | POLLHUP)) == 0) {
            continue;
        }
        EndTheRun();
        if (byte != OutputLostByte) {
            DieBy(byte);
        }
        _exit(ExitOutputFailed);
    }
}

// How many FailingAlone this thread is within.
thread_local int FailingAloneDepth = 0;

// operator new's handler: called when it finds no memory, it either throws
// for the FailingAlone's owner or ends the run, allocating nothing: the
// watch's lock is only tried, as this thread may hold it.
void OnNoMemory() {
    if (FailingAloneDepth > 0) {
        throw std::bad_alloc();
    }
    static const char Line[] = "quarrow: no memory could be had; the run ends\n";
    static_cast<void>(write(STDERR_FILENO, Line, sizeof Line - 1) == 0);
    Watch& watch = TheWatch();
    if (watch.lock.try_lock()) {
        watch.refusing = true;
        watch.ending = true;
        for (const pid_t pid : watch.children) {
            static_cast<void>(kill(-pid, SIGKILL));
        }
        for (const std::string& path : watch.files) {
            static_cast<void>(unlink(path.c_str()));
        }
        watch.lock.unlock();
    }
    _exit(NoMemoryStatus);
}

bool IgnoredAtStart(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

void WatchForStop() {
    // A write to a pipe whose reader has gone is a failed write, which ends
    // the run with its documented status, not a SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    static_cast<void>(sigaction(SIGPIPE, &ignore, nullptr));
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    WakeRead = wake[0];
    WakeWrite = wake[1];
    // The watch's thread takes no ending signal itself, so that each comes
    // to a thread that it can interrupt harmlessly (every wait retries).
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : EndingSignals) {
        sigaddset(&ending, signal);
    }
    sigset_t before;
    pthread_t thread{};
    if (pthread_sigmask(SIG_BLOCK, &ending, &before) != 0) {
        return;
    }
    const bool started = pthread_create(&thread, nullptr, WatchTheRun, nullptr) == 0;
    static_cast<void>(pthread_sigmask(SIG_SETMASK, &before, nullptr));
    if (!started) {
        return;
    }
    static_cast<void>(pthread_detach(thread));
    // A signal that was ignored when we were started (nohup's SIGHUP) stays
    // so: whoever started us asked for it.
    for (const int signal : EndingSignals) {
        if (IgnoredAtStart(signal)) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        static_cast<void>(sigaction(signal, &action, nullptr));
    }
}

void NoteOutputLost(bool atStart) {
    Watch& watch = TheWatch();
    {
        const std::lock_guard<std::mutex> guard(watch.lock);
        watch.refusing = true;
    }
    if (!atStart) {
        Wake(OutputLostByte);
    }
}

pid_t StartKnownChild(pid_t (*start)(void* context), void* context) {
    Watch& watch = TheWatch();
    const std::lock_guard<std::mutex> guard(watch.lock);
    if (watch.refusing) {
        return -1;
    }
    // Room first, so that no child is left unknown for want of it.
    watch.children.reserve(watch.children.size() + 1);
    const pid_t pid = start(context);
    if (pid > 0) {
        watch.children.push_back(pid);
    }
    return pid;
}

bool ReapKnownChild(pid_t pid, int* status) {
    Watch& watch = TheWatch();
    const std::lock_guard<std::mutex> guard(watch.lock);
    if (watch.ending) {
        return false;
    }
    int waitStatus = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid, &waitStatus, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return false;
    }
    if (got == pid && status != nullptr) {
        *status = waitStatus;
    }
    watch.children.erase(std::remove(watch.children.begin(), watch.children.end(), pid),
                         watch.children.end());
    return true;
}

void NoteRunFile(const std::string& path) {
    Watch& watch = TheWatch();
    const std::lock_guard<std::mutex> guard(watch.lock);
    watch.files.push_back(path);
}

void ForgetRunFile(const std::string& path) {
    Watch& watch = TheWatch();
    const std::lock_guard<std::mutex> guard(watch.lock);
    watch.files.erase(std::remove(watch.files.begin(), watch.files.end(), path),
                      watch.files.end());
}

void AtEarlyEnd(void (*clean)()) {
    Watch& watch = TheWatch();
    const std::lock_guard<std::mutex> guard(watch.lock);
    watch.cleanUps.push_back(clean);
}

void WatchForNoMemory() { static_cast<void>(std::set_new_handler(OnNoMemory)); }

FailingAlone::FailingAlone() { ++FailingAloneDepth; }

FailingAlone::~FailingAlone() { --FailingAloneDepth; }
