// Terminal lines and the kernel's fixed numbers of them, the way /proc
// shows them.
#include "platform/linux/clients.h"
#include "platform/linux/terminal_lines.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {

TEST(TerminalLines, KernelNumbersOfTerminalLines) {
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
    EXPECT_TRUE(IsVirtualTerminal("/dev/tty2"));
    EXPECT_EQ(WinStationNameOf("/dev/tty2", ""), "Console");
}

}  // namespace
