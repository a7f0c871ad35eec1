// Running quarrow-sim as a process on a POSIX system.
#include "tests/support/process_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

extern char** environ;

namespace {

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

}  // namespace

int ClosedReaderStatus() { return 128 + SIGPIPE; }

bool CommandLineFits(const std::vector<std::string>& /*arguments*/) { return true; }

std::string ProcessNumber() { return std::to_string(getpid()); }

ProcessResult RunSim(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, OutputTo output) {
    const std::string outPath = TempPath("out");
    const std::string errPath = TempPath("err");
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (output) {
    case OutputTo::File:
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
    case OutputTo::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case OutputTo::Full:
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case OutputTo::EarlyClosingPipe:
        EXPECT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);

    std::vector<std::string> argvTexts{QUARROW_SIM_PATH};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = Pointers(argvTexts);
    std::vector<std::string> envTexts = ChildEnvironment(environment);
    std::vector<char*> envp = Pointers(envTexts);

    ProcessResult result;
    pid_t pid = 0;
    // The child must not start with SIGPIPE ignored, whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned =
        posix_spawn(&pid, QUARROW_SIM_PATH, &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (output == OutputTo::EarlyClosingPipe) {
        close(pipeFds[1]);
        result.out = ReadOneLineAndClose(pipeFds[0]);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (output == OutputTo::File) {
        result.out = ReadFile(outPath);
    }
    result.err = ReadFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

