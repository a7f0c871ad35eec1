// This computer's terminal devices, and a pseudo-terminal's number as /proc
// shows it.
#include "platform/linux/local/proc.h"
#include "platform/linux/local/terminals.h"
#include "platform/linux/terminal_lines.h"
#include "tests/support/linux_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LinuxTerminals, ADeviceLookedUpWithOrWithoutDev) {
    EXPECT_NE(TerminalDeviceOf("null"), 0u);
    EXPECT_EQ(TerminalDeviceOf("/dev/null"), TerminalDeviceOf("null"));
    EXPECT_EQ(TerminalDeviceOf(""), 0u);
}

TEST(LinuxTerminals, AKernelTerminalAbove255AsProcShowsIt) {
    // Opens pseudo-terminals until one is numbered 256 or more, then makes it
    // the controlling terminal of a new session and reads /proc of it.
    std::vector<PseudoTerminal> opened;
    std::string line;
    for (int i = 0; i < 600 && line.empty(); ++i) {
        PseudoTerminal terminal;
        if (terminal.fd < 0 || grantpt(terminal.fd) != 0 || unlockpt(terminal.fd) != 0) {
            break;
        }
        const std::string name = ptsname(terminal.fd);
        const auto number = DecimalNumber(name.substr(std::strlen("/dev/pts/")), 0xFFFFFFFF);
        if (number && *number >= 256) {
            line = name.substr(std::strlen("/dev/"));
        }
        opened.push_back(std::move(terminal));
    }
    if (line.empty()) {
        GTEST_SKIP() << "no pseudo-terminal above 255 could be opened";
    }
    EXPECT_EQ(TerminalDeviceOf(line), TerminalNumberOfLine(line)) << line;
    int pipe_[2];
    ASSERT_EQ(pipe(pipe_), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_[0]);
        setsid();
        const std::string path = "/dev/" + line;
        const int slave = open(path.c_str(), O_RDWR);  // a session leader's first terminal
        std::string stat;
        if (slave >= 0 && ReadFilePrefix("/proc/self/stat", 1024, &stat) == FileRead::Read) {
            // A short write ends the child at once; the parent then reads too little.
            if (write(pipe_[1], stat.data(), stat.size()) != static_cast<ssize_t>(stat.size())) {
                _exit(1);
            }
        }
        _exit(0);
    }
    close(pipe_[1]);
    std::string stat;
    char buffer[1024];
    for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;) {
        stat.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_[0]);
    waitpid(child, nullptr, 0);
    ProcessStat parsed;
    ASSERT_TRUE(ParseProcessStat(stat, &parsed)) << stat;
    EXPECT_EQ(parsed.pid, parsed.session);
    EXPECT_EQ(parsed.terminal, TerminalNumberOfLine(line)) << line;
}

}  // namespace
