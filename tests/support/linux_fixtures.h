// What the Linux layer's tests share: a pseudo-terminal, a login-record file
// that the test writes, and the sessions that the layer reads from it.
#pragma once

#include "platform/linux/linux_testing.h"
#include "platform/linux/local/utmp.h"
#include "tests/support/linux_sessions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>
#include <vector>

// A pseudo-terminal, closed on every path.
struct PseudoTerminal {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    PseudoTerminal() = default;
    PseudoTerminal(PseudoTerminal&& other) noexcept : fd(other.fd) { other.fd = -1; }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// A login-record file that the test writes and the layer reads.
class LoginDatabase {
public:
    LoginDatabase() : path_(std::string(::testing::TempDir()) + "quarrow-utmp-" +
                            std::to_string(getpid())) {}
    ~LoginDatabase() {
        std::remove(path_.c_str());
        LinuxUseLoginDatabase(_PATH_UTMPX);
    }
    void Write(const std::vector<utmpx>& records, std::size_t trailingBytes = 0) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const utmpx& record : records) {
            ASSERT_EQ(std::fwrite(&record, sizeof record, 1, file), 1u);
        }
        const std::string partial(trailingBytes, 'x');
        std::fwrite(partial.data(), 1, partial.size(), file);
        std::fclose(file);
        LinuxUseLoginDatabase(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The sessions of the records file, which the read must have come to `read`.
inline std::vector<ShownSession> RecordsFileSessions(SessionsRead read = SessionsRead::Listed) {
    LinuxSessions sessions;
    EXPECT_EQ(ReadRecordsFileSessions(&sessions), read);
    return Shown(sessions);
}

// A process that the test ends: killed and reaped by End, or at the end of
// its scope, whatever assertion returns first.
struct ChildProcess {
    pid_t pid = -1;
    void End() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~ChildProcess() { End(); }
};

// A child that waits until it is killed.
inline pid_t PausedChild() {
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    return child;
}

// A process id that was a child's and is no more.
inline pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}
