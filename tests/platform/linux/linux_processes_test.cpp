// Command lines as /proc gives them, from this computer or a server's
// snapshot alike.
#include "platform/linux/processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Processes, CommandLineArgumentsJoinedByOneBlank) {
    EXPECT_EQ(JoinCommandLine(std::string("bash\0-c\0sleep 5\0", 17)), "bash -c sleep 5");
    EXPECT_EQ(JoinCommandLine(std::string("-bash\0", 6)), "-bash");
    EXPECT_EQ(JoinCommandLine(""), "");
}

TEST(Processes, CommandLineArgumentsEachEndedByAZeroByte) {
    const struct {
        std::string raw;
        std::vector<std::string> arguments;
    } cases[] = {
        {std::string("Xvnc\0:10\0", 9), {"Xvnc", ":10"}},
        {std::string("Xvnc\0:10", 8), {"Xvnc", ":10"}},  // the last one's zero cut off
        {std::string("sh\0\0-c\0", 7), {"sh", "", "-c"}},  // an empty argument kept
        {std::string("\0", 1), {""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommandLineArguments(c.raw), c.arguments) << c.raw;
    }
}

TEST(Processes, StartInSecondsFromTheBootAndTicks) {
    EXPECT_EQ(ProcessStartSeconds(1766380000, 12345, ProcessTicksPerSecond), 1766380123);
    EXPECT_EQ(ProcessStartSeconds(1766380000, 99, ProcessTicksPerSecond), 1766380000);
    EXPECT_EQ(ProcessStartSeconds(1766380000, 2048, 1024), 1766380002);
}

}  // namespace
