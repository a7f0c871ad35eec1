#include "platform/posix/child.h"

#include "platform/posix/files.h"
#include "platform/posix/run_stop.h"
#include "platform/posix/standard_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A started child, stopped and reaped on every path out.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid <= 0) {
            return;
        }
        // The child leads a process group of its own (its session's), and
        // what it started there, such as ssh's ProxyCommand, goes with it.
        // Asked first, then told: a second is long enough to end cleanly.
        static_cast<void>(kill(-pid, SIGTERM));
        for (int i = 0; i < 100 && !HasEnded(); ++i) {
            usleep(10000);
        }
        // Until it is reaped its number stays its group's, so this reaches
        // no other group, and whatever of the group outlived it goes too.
        static_cast<void>(kill(-pid, SIGKILL));
        // SIGKILL ends a process at once unless the kernel holds it in a wait
        // that no signal breaks (a hung network file system, a frozen
        // cgroup). Such a child is left unreaped rather than holding up the
        // run; it goes with this process.
        for (int i = 0; i < 100 && !Reaped(); ++i) {
            usleep(10000);
        }
    }
    // True once the child has ended, leaving it to be reaped.
    bool HasEnded() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }
    // Reaps the child if it has ended; true once it is no longer ours to reap.
    bool Reaped() const { return ReapKnownChild(pid, nullptr); }
};

// posix_spawn's attributes and file actions, each destroyed on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool ready = false;
    SpawnSetup() {
        if (posix_spawnattr_init(&attributes) != 0) {
            return;
        }
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attributes);
            return;
        }
        ready = true;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (ready) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    }
};

// The bytes of ChildOutputsTotal that shares hold.
std::atomic<std::size_t> SharesHeld{0};

// Makes room in *output for `more` bytes beyond its size, taken from
// ChildOutputsTotal into *share before the memory is had: at least double
// its room, at most `limit`. False where the total has no room.
bool MakeRoom(std::string* output, std::size_t more, std::size_t limit, OutputShare* share) {
    const std::size_t needed = output->size() + more;
    if (needed <= output->capacity()) {
        return true;
    }
    constexpr std::size_t FirstRoom = 64 * 1024;
    const std::size_t room = std::min(limit, std::max({needed, output->capacity() * 2, FirstRoom}));
    const std::size_t before = share->bytes;
    // Both blocks are had at once while the bytes move to the larger.
    if (!share->Take(room)) {
        return false;
    }
    output->reserve(room);
    share->Give(before);
    return true;
}

// What posix_spawnp is given, for StartKnownChild.
struct SpawnCall {
    const SpawnSetup* setup;
    char* const* arguments;
    bool called = false;
};

pid_t Spawn(void* context) {
    auto* call = static_cast<SpawnCall*>(context);
    call->called = true;
    pid_t pid = -1;
    if (posix_spawnp(&pid, call->arguments[0], &call->setup->actions, &call->setup->attributes,
                     call->arguments, environ) != 0) {
        return -1;
    }
    return pid;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The child's standard error as it comes: shown where asked, as a terminal
// may show it, its end kept where asked.
struct ErrorStream {
    bool showErrors;
    std::string* kept;
    ShownErrors shown;
    ErrorStream(bool show, std::string* keep, std::string_view label)
        : showErrors(show), kept(keep), shown(label) {}
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;
    ~ErrorStream() {
        if (showErrors) {
            shown.End();
        }
    }
    void Take(const char* bytes, std::size_t count) {
        if (showErrors) {
            shown.Pass(std::string_view(bytes, count));
        }
        if (kept != nullptr) {
            kept->append(bytes, count);
            if (kept->size() > ChildErrorsKept) {
                kept->erase(0, kept->size() - ChildErrorsKept);
            }
        }
    }
};

// Reads what the non-blocking descriptor `fd` holds now into `errors`; false
// once it has ended (or failed), so that it is asked no more.
bool DrainErrors(int fd, ErrorStream& errors) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            errors.Take(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && errno == EAGAIN;
    }
}

}  // namespace

OutputShare& OutputShare::operator=(OutputShare&& other) noexcept {
    if (this != &other) {
        Give(bytes);
        bytes = other.bytes;
        other.bytes = 0;
    }
    return *this;
}

bool OutputShare::Take(std::size_t more) {
    std::size_t held = SharesHeld.load();
    do {
        if (more > ChildOutputsTotal - held) {
            return false;
        }
    } while (!SharesHeld.compare_exchange_weak(held, held + more));
    bytes += more;
    return true;
}

void OutputShare::Give(std::size_t less) {
    less = std::min(less, bytes);
    bytes -= less;
    SharesHeld.fetch_sub(less);
}

namespace {

// Our ends and the child's of its three standard streams, each closed on
// every path out.
struct ChildStreams {
    Descriptor inputOurs{-1};
    Descriptor inputTheirs{-1};
    Descriptor outputOurs{-1};
    Descriptor outputTheirs{-1};
    Descriptor errorOurs{-1};
    Descriptor errorTheirs{-1};
};

// Makes the child's standard streams; false where one cannot be made.
bool MakeStreams(ChildStreams* streams) {
    // Standard input is a socket, so that writing to a child that has gone
    // fails with an error rather than a SIGPIPE. Every descriptor is made
    // close-on-exec, so that a child started by another thread at the same
    // time holds none of them open.
    int inputPair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) {
        return false;
    }
    streams->inputOurs.fd = inputPair[0];
    streams->inputTheirs.fd = inputPair[1];
    int outputPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        return false;
    }
    streams->outputOurs.fd = outputPipe[0];
    streams->outputTheirs.fd = outputPipe[1];
    // Standard error comes to us too, whether it is shown or not: no file of
    // the system's (/dev/null) has to open for it to stay off the user's
    // terminal. Our end alone does not block, so that what is left in it
    // once the child has ended is read without waiting.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        return false;
    }
    streams->errorOurs.fd = errorPipe[0];
    streams->errorTheirs.fd = errorPipe[1];
    const int flags = fcntl(streams->errorOurs.fd, F_GETFL);
    return flags >= 0 && fcntl(streams->errorOurs.fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Sets up the spawn of the child: its ends of the streams as its standard
// ones, a session of its own, and the signals it starts with. False where
// it cannot be.
bool SetUpSpawn(const ChildStreams& streams, SpawnSetup* setup) {
    if (!setup->ready ||
        posix_spawn_file_actions_adddup2(&setup->actions, streams.inputTheirs.fd, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&setup->actions, streams.outputTheirs.fd, 1) != 0 ||
        posix_spawn_file_actions_adddup2(&setup->actions, streams.errorTheirs.fd, 2) != 0) {
        return false;
    }
    // A program that finds SIGPIPE ignored writes on into a closed pipe
    // instead of ending, and one that finds SIGCHLD ignored cannot wait for
    // its own children (ssh waits for its ProxyCommand); both may be so here
    // from whoever started us, and the child starts with them as they were.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    return posix_spawnattr_setflags(&setup->attributes, POSIX_SPAWN_SETSID |
                                                            POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETSIGMASK) == 0 &&
           posix_spawnattr_setsigdefault(&setup->attributes, &defaults) == 0 &&
           posix_spawnattr_setsigmask(&setup->attributes, &none) == 0;
}

// Sends what the child takes now of the rest of its input; false once it is
// all sent or the child takes no more, its input then shut.
bool SendInput(int fd, const std::string& input, std::size_t* written) {
    const ssize_t sent = send(fd, input.data() + *written, input.size() - *written,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        *written += static_cast<std::size_t>(sent);
    }
    // A child that reads no more of its input is not a failure here;
    // whether it did its work is what it prints and how it exits.
    if (*written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR)) {
        static_cast<void>(shutdown(fd, SHUT_WR));
        return false;
    }
    return true;
}

// What passes between us and the started child until its output ends: its
// input sent as it takes it, its standard error passed on, its output kept
// in *output within `outputLimit` and the share. True once its output has
// ended, *errorsOpen saying whether its standard error has not; false, with
// *run, where the run ends before (the deadline, a bound, no room, a failed
// poll).
bool PassUntilOutputEnds(const ChildStreams& streams, const std::string& input,
                         Clock::time_point deadline, std::size_t outputLimit,
                         std::string* output, OutputShare* share, ErrorStream& errorStream,
                         bool* errorsOpen, ChildRun* run) {
    std::size_t written = 0;
    bool inputOpen = true;
    if (input.empty()) {
        static_cast<void>(shutdown(streams.inputOurs.fd, SHUT_WR));
        inputOpen = false;
    }
    char buffer[65536];
    for (;;) {
        pollfd waits[3] = {{streams.outputOurs.fd, POLLIN, 0}, {streams.errorOurs.fd, POLLIN, 0},
                           {streams.inputOurs.fd, POLLOUT, 0}};
        // A stream that has ended is asked no more: poll skips a negative
        // descriptor.
        waits[1].fd = *errorsOpen ? streams.errorOurs.fd : -1;
        waits[2].fd = inputOpen ? streams.inputOurs.fd : -1;
        const int ready = poll(waits, 3, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            *run = ready < 0 ? ChildRun::Failed : ChildRun::TooLong;
            return false;
        }
        if (inputOpen && (waits[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            inputOpen = SendInput(streams.inputOurs.fd, input, &written);
        }
        if (*errorsOpen && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            *errorsOpen = DrainErrors(streams.errorOurs.fd, errorStream);
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = read(streams.outputOurs.fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                return true;
            }
            if (output->size() + static_cast<std::size_t>(got) > outputLimit) {
                *run = ChildRun::TooMuch;
                return false;
            }
            if (!MakeRoom(output, static_cast<std::size_t>(got), outputLimit, share)) {
                *run = ChildRun::NoRoom;
                return false;
            }
            output->append(buffer, static_cast<std::size_t>(got));
        }
    }
}

// Waits, by the deadline, for the exit of the child whose output has ended.
// Its standard error is read meanwhile, but its end is not waited for: a
// process of its making may hold it after the child has gone.
ChildRun AwaitExit(Child* child, int errorFd, bool errorsOpen, ErrorStream& errorStream,
                   Clock::time_point deadline, int* status) {
    for (;;) {
        int waitStatus = -1;
        if (ReapKnownChild(child->pid, &waitStatus)) {
            child->pid = -1;
            if (errorsOpen) {
                DrainErrors(errorFd, errorStream);
            }
            if (waitStatus == -1 || !WIFEXITED(waitStatus)) {
                return ChildRun::Failed;
            }
            *status = WEXITSTATUS(waitStatus);
            return ChildRun::Exited;
        }
        if (MillisecondsLeft(deadline) == 0) {
            return ChildRun::TooLong;
        }
        pollfd wait{errorsOpen ? errorFd : -1, POLLIN, 0};
        if (poll(&wait, 1, 1) > 0) {
            errorsOpen = DrainErrors(errorFd, errorStream);
        }
    }
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& input,
                  int deadlineMs, std::size_t outputLimit, bool showErrors,
                  std::string* output, int* status, std::string* errors,
                  std::string_view errorsLabel, OutputShare* share) {
    OutputShare ownShare;
    if (share == nullptr) {
        share = &ownShare;
    }
    output->clear();
    if (errors != nullptr) {
        errors->clear();
    }
    if (argv.empty()) {
        return ChildRun::Failed;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    ChildStreams streams;
    if (!MakeStreams(&streams)) {
        return ChildRun::Failed;
    }
    ErrorStream errorStream(showErrors, errors, errorsLabel.empty() ? argv[0] : errorsLabel);
    SpawnSetup setup;
    if (!SetUpSpawn(streams, &setup)) {
        return ChildRun::Failed;
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    Child child;
    SpawnCall call{&setup, arguments.data()};
    child.pid = StartKnownChild(Spawn, &call);
    if (child.pid <= 0) {
        child.pid = -1;
        return call.called ? ChildRun::Failed : ChildRun::Refused;
    }
    // Only the child holds its ends now, so its end of output is seen.
    static_cast<void>(close(streams.outputTheirs.fd));
    streams.outputTheirs.fd = -1;
    static_cast<void>(close(streams.errorTheirs.fd));
    streams.errorTheirs.fd = -1;
    bool errorsOpen = true;
    ChildRun run = ChildRun::Failed;
    if (!PassUntilOutputEnds(streams, input, deadline, outputLimit, output, share, errorStream,
                             &errorsOpen, &run)) {
        return run;
    }
    // Its output has ended; its exit follows at once, or by the deadline.
    return AwaitExit(&child, streams.errorOurs.fd, errorsOpen, errorStream, deadline, status);
}
