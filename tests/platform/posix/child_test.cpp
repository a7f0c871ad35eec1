// Child processes as the remote path runs ssh: deadline, bounds, exit status,
// standard error, and what is left of a child that the kernel will not end.
#include "platform/posix/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ChildProcesses, DeadlineOutputLimitAndExitStatus) {
    std::string output;
    int status = -1;
    EXPECT_EQ(RunChild({"sh", "-c", "cat; exit 3"}, "hello", 5000, 100, false, &output, &status),
              ChildRun::Exited);
    EXPECT_EQ(output, "hello");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(RunChild({"sleep", "10"}, "", 200, 100, false, &output, &status),
              ChildRun::TooLong);
    EXPECT_EQ(RunChild({"yes"}, "", 5000, 1000, false, &output, &status), ChildRun::TooMuch);
    EXPECT_EQ(RunChild({"/nonexistent/ssh"}, "", 5000, 100, false, &output, &status),
              ChildRun::Failed);
    // A child that reads none of its input still ends as it would.
    EXPECT_EQ(RunChild({"true"}, std::string(1 << 20, 'x'), 5000, 100, false, &output, &status),
              ChildRun::Exited);
    // No terminal to prompt on: the child leads a session of its own.
    const char* sessionOfItself = "read -r s </proc/$$/stat; r=${s##*) }; set -- $r; echo $4 $$";
    EXPECT_EQ(RunChild({"sh", "-c", sessionOfItself}, "", 5000, 100, false, &output, &status),
              ChildRun::Exited);
    const std::size_t blank = output.find(' ');
    ASSERT_NE(blank, std::string::npos) << output;
    EXPECT_EQ(output.substr(0, blank) + "\n", output.substr(blank + 1));
}

// True while process `pid` exists and has not ended.
bool IsRunning(pid_t pid) {
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) {
        return false;
    }
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const char* close = std::strrchr(text, ')');
    return got > 0 && close != nullptr && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

TEST(ChildProcesses, ADeadlineStopsWhatTheChildStartedToo) {
    // As ssh starts a ProxyCommand: a process of the child's own group that
    // would outlive it.
    std::string output;
    int status = -1;
    ASSERT_EQ(RunChild({"sh", "-c", "sleep 300 & echo $!; wait"}, "", 500, 100, false, &output,
                       &status),
              ChildRun::TooLong);
    const pid_t started = static_cast<pid_t>(std::atoi(output.c_str()));
    ASSERT_GT(started, 1) << output;
    // It was killed; whoever adopted it reaps it in its own time.
    for (int i = 0; i < 200 && IsRunning(started); ++i) {
        usleep(10000);
    }
    EXPECT_FALSE(IsRunning(started));
}

TEST(ChildProcesses, StandardErrorIsKeptAndShownOnlyWhenAsked) {
    std::string output;
    std::string errors;
    int status = -1;
    // The end of it is kept, at most ChildErrorsKept bytes.
    const std::string script =
        "i=0; while [ $i -lt 300 ]; do echo \"line $i of the errors\" >&2; i=$((i + 1)); done; "
        "echo 'ssh: connect to host srv-a port 22: Connection refused' >&2; echo out";
    ASSERT_EQ(RunChild({"sh", "-c", script}, "", 5000, 100, false, &output, &status, &errors),
              ChildRun::Exited);
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(errors.size(), ChildErrorsKept);
    const std::string last = "ssh: connect to host srv-a port 22: Connection refused\n";
    EXPECT_EQ(errors.substr(errors.size() - last.size()), last);
}

// Runs `test` in a forked process with our standard error a pipe, and gives
// back what reached that standard error and the process's exit status.
template <typename Test>
std::pair<std::string, int> InAProcessOfItsOwn(Test test) {
    int pipe_[2];
    EXPECT_EQ(pipe(pipe_), 0);
    const pid_t tester = fork();
    if (tester == 0) {
        close(pipe_[0]);
        if (dup2(pipe_[1], STDERR_FILENO) < 0) {
            _exit(70);
        }
        close(pipe_[1]);
        _exit(test());
    }
    close(pipe_[1]);
    std::string reached;
    char buffer[1024];
    for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;) {
        reached.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_[0]);
    int status = 0;
    waitpid(tester, &status, 0);
    return {reached, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

TEST(ChildProcesses, WithoutDevNullStandardErrorStaysOffTheTerminal) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, for a mount namespace of its own";
    }
    // A /dev of its own without null: the child's errors, unasked for, must
    // not reach our standard error all the same.
    const auto [reached, status] = InAProcessOfItsOwn([] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
            return 77;
        }
        if (open("/dev/null", O_WRONLY) >= 0) {
            return 78;
        }
        std::string output;
        int exitStatus = -1;
        const ChildRun run = RunChild({"sh", "-c", "echo leaked >&2; echo out"}, "", 5000, 100,
                                      false, &output, &exitStatus);
        return run == ChildRun::Exited && output == "out\n" && exitStatus == 0 ? 0 : 1;
    });
    if (status == 77) {
        GTEST_SKIP() << "no private mount namespace";
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reached, "");

    // Asked for, they come through.
    const auto [shown, shownStatus] = InAProcessOfItsOwn([] {
        std::string output;
        int exitStatus = -1;
        return RunChild({"sh", "-c", "echo shown >&2"}, "", 5000, 100, true, &output,
                        &exitStatus) == ChildRun::Exited
                   ? 0
                   : 1;
    });
    EXPECT_EQ(shownStatus, 0);
    EXPECT_EQ(shown, "shown\n");
}

// A cgroup of the version-1 freezer, removed at the end: a task frozen there
// is held in the kernel, where not even SIGKILL ends it until it is thawed.
struct FreezerGroup {
    std::string path;
    bool made = false;
    FreezerGroup() : path("/sys/fs/cgroup/freezer/quarrow-test-" + std::to_string(getpid())) {
        made = mkdir(path.c_str(), 0755) == 0;
    }
    ~FreezerGroup() {
        if (made) {
            Set("THAWED");
            rmdir(path.c_str());
        }
    }
    void Set(const char* state) const {
        std::FILE* file = std::fopen((path + "/freezer.state").c_str(), "w");
        if (file != nullptr) {
            std::fputs(state, file);
            std::fclose(file);
        }
    }
};

TEST(ChildProcesses, AChildThatEvenSigkillCannotEndDoesNotHoldTheRun) {
    if (geteuid() != 0 || access("/sys/fs/cgroup/freezer", W_OK) != 0) {
        GTEST_SKIP() << "needs root and the cgroup freezer of version 1";
    }
    const FreezerGroup group;
    ASSERT_TRUE(group.made) << group.path;
    // The child tells its number, moves into the group and freezes it, itself
    // with it; then its deadline passes.
    const std::string script = "echo $$; echo $$ >" + group.path + "/tasks && echo FROZEN >" +
                               group.path + "/freezer.state; sleep 30";
    auto run = std::async(std::launch::async, [&] {
        std::string output;
        int status = -1;
        const ChildRun outcome = RunChild({"sh", "-c", script}, "", 300, 100, false, &output,
                                          &status);
        return std::make_pair(outcome, output);
    });
    const bool returned = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Thawed, it dies of the SIGKILL it was sent, and the test reaps it.
    group.Set("THAWED");
    const auto [outcome, output] = run.get();
    EXPECT_TRUE(returned) << "the run waited on a child that could not end";
    EXPECT_EQ(outcome, ChildRun::TooLong);
    const pid_t child = static_cast<pid_t>(std::atoi(output.c_str()));
    ASSERT_GT(child, 1) << output;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace
