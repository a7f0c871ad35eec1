// Terminal lines and their kernel numbers, the way /proc shows them.
#include "platform/linux/clients.h"
#include "platform/linux/local/terminals.h"
#include "tests/support/linux_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/sysmacros.h>

namespace {

TEST(LinuxTerminals, KernelNumbersOfTerminalLines) {
    const struct {
        const char* line;
        std::uint64_t number;
    } cases[] = {
        {"pts/3", makedev(136, 3)},
        {"pts/255", makedev(136, 255)},
        {"pts/256", makedev(136, 256)},
        {"pts/299", 1083435},  // as /proc/PID/stat writes it
        {"pts/4095", makedev(136, 4095)},
        {"pts/1048575", makedev(136, 1048575)},
        {"/dev/pts/3", makedev(136, 3)},  // as some login daemons record it
        {"tty1", makedev(4, 1)},
        {"ttyS0", makedev(4, 64)},
        {"/dev/tty1", makedev(4, 1)},
        {"pts/1048576", 0},
        {"pts/", 0},
        {"pts/-1", 0},
        {"tty64", 0},
        {"ttyS192", 0},
        {"dev/pts/3", 0},
        {"console", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalNumberOfLine(c.line), c.number) << c.line;
    }
    EXPECT_EQ(TerminalDeviceOf("/dev/null"), TerminalDeviceOf("null"));
    EXPECT_TRUE(IsVirtualTerminal("/dev/tty2"));
    EXPECT_EQ(WinStationNameOf("/dev/tty2", ""), "Console");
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
