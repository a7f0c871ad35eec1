// Running quarrow-sim as a process on a POSIX system.
#include "tests/support/process_run.h"
#include "tests/support/terminal_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>

extern char** environ;

namespace {

// Inherited QUARROW_ settings are dropped so that the shell that started the tests cannot change a
// run. Only the start of an entry counts: "QUARROW_FAN_OUT=4" goes, "MY_QUARROW_X=1" stays.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QUARROW_", 0) != 0) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// The pointers lead into `texts` itself, so it must outlive them and stay unchanged until the
// spawn; the null at the end is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Reads up to and with the first line end, then closes the pipe.
std::string ReadOneLineAndClose(int fd) {
    // Reading byte by byte takes nothing past the line end. If the writer closes first, what came
    // so far is returned without a "\n".
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    close(fd);
    return line;
}

// The exit status, or 128 + the signal that ended the process.
int WaitForExit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // A process ended by SIGPIPE, signal 13, gives 141.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts quarrow-sim with `arguments`, an environment of its own, no standard
// input, standard output as `actions` (which this destroys) set it, and
// standard error to errPath.
pid_t StartSim(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, posix_spawn_file_actions_t* actions,
               const std::string& errPath) {
    // The child carries out file actions in the order they were added, so the caller's setting of
    // descriptor 1 comes before these two.
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argvTexts{QUARROW_SIM_PATH};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<std::string> envTexts = ChildEnvironment(environment);
    std::vector<char*> envp = Pointers(envTexts);

    pid_t pid = 0;
    // The child must not start with SIGPIPE ignored, whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The set of signals above has no effect without this flag, and an ignored signal stays
    // ignored across an exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        posix_spawn(&pid, QUARROW_SIM_PATH, actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(actions);
    // posix_spawn returns its error number instead of setting errno, so 0 is the one result that
    // means success.
    EXPECT_EQ(spawned, 0);
    return pid;
}

}  // namespace

bool CommandLineFits(const std::vector<std::string>& /*arguments*/) { return true; }

std::string ProcessNumber() { return std::to_string(getpid()); }

// The output choice becomes file actions for descriptor 1, and StartSim adds those for 0 and 2.
// Both paths are the same for each call in this process, so two calls must not overlap.
ProcessResult RunSim(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, OutputTo output) {
    const std::string outPath = TempPath("out");
    const std::string errPath = TempPath("err");
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (output) {
    case OutputTo::File:
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case OutputTo::Closed:
        // Descriptors 0 and 2 are opened at exactly those numbers later, so neither fills the gap
        // left at 1.
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case OutputTo::Full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case OutputTo::EarlyClosingPipe:
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // Were the child to keep this read end, its writes would not fail once the test closes its
        // own.
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        break;
    }
    const pid_t pid = StartSim(arguments, environment, &actions, errPath);

    ProcessResult result;
    if (output == OutputTo::EarlyClosingPipe) {
        // With a write end still open here, the read below would never see the end of the pipe if
        // the child exits without a line end.
        close(pipeFds[1]);
        result.out = ReadOneLineAndClose(pipeFds[0]);
    }
    // The reader is already closed by now, so a child with more to write gets an error instead of
    // blocking on a full pipe.
    result.status = WaitForExit(pid);
    if (output == OutputTo::File) {
        result.out = ReadFile(outPath);
    }
    // The file is read after the exit, when the child can add nothing more to it.
    result.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

TerminalRun RunSimOnTerminal(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::string& awaited) {
    TerminalRun run;
    // O_NOCTTY keeps the terminal from becoming this test process's controlling one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    // The terminal side can be opened only after grantpt and unlockpt have prepared it.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal, 0);
    // Raw, so that the terminal hands on the bytes as they were written.
    termios mode{};
    EXPECT_EQ(tcgetattr(terminal, &mode), 0);
    cfmakeraw(&mode);
    // The mode is set before the child starts, so its first bytes are already unaltered; otherwise
    // "\n" could arrive as "\r\n".
    EXPECT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);

    const std::string errPath = TempPath("terminal-err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, terminal, 1);
    posix_spawn_file_actions_addclose(&actions, terminal);
    posix_spawn_file_actions_addclose(&actions, master);
    const pid_t pid = StartSim(arguments, environment, &actions, errPath);
    // This process must let go of its own copy, or the loop below would wait forever after the
    // child has exited.
    close(terminal);

    // Read as the bytes come, until the terminal's last holder is gone (EIO).
    for (;;) {
        char bytes[4096];
        // Reading goes on while the child runs, as a terminal holds little and a child that fills
        // it would block.
        const ssize_t got = read(master, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        run.result.out.append(bytes, static_cast<std::size_t>(got));
        // The search covers all output so far, so text split between reads is found: with "bc"
        // awaited, "ab" and then "c" match at the second read. The first match that is kept is not
        // replaced later.
        if (run.outAtAwaited.empty() && run.result.out.find(awaited) != std::string::npos) {
            run.outAtAwaited = run.result.out;
        }
    }
    close(master);
    run.result.status = WaitForExit(pid);
    run.result.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return run;
}
