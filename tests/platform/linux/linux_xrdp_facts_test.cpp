// This computer's facts for the xrdp rules, read from folders of the test's
// own in place of /run/xrdp and /var/log.
#include "platform/linux/local/xrdp_facts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line of sesman's log as 0.9.21 writes it.
const std::string SesmanLog =
    "[20270103-10:00:00] [INFO ] Starting session: session_pid 200, display :10.0, width 1024, "
    "height 768, bpp 24, client ip ::ffff:10.0.0.7:45000 - socket: 12, user name user1001\n";

// The logs that this computer's facts take in: a log read as it is, and a
// FIFO or a folder in a log's place left unread (a FIFO hung the open).
// A hang ends the test at the alarm.
TEST(XrdpFactsOfThisComputer, LogsReadOnlyWhereTheyAreFiles) {
    const std::string folder = ::testing::TempDir() + "quarrow-xrdp-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string sesman = folder + "/xrdp-sesman.log";
    const std::string xrdp = folder + "/xrdp.log";
    std::FILE* file = std::fopen(sesman.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(SesmanLog.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(mkfifo(xrdp.c_str(), 0600), 0);
    LinuxUseXrdpFolders(folder.c_str(), folder.c_str());
    alarm(20);
    XrdpFacts facts = ThisComputersXrdpFacts();
    EXPECT_EQ(facts.sesmanLog, std::optional<std::string>(SesmanLog));
    EXPECT_FALSE(facts.xrdpLog);
    std::remove(xrdp.c_str());
    ASSERT_EQ(mkdir(xrdp.c_str(), 0700), 0);
    facts = ThisComputersXrdpFacts();
    EXPECT_FALSE(facts.xrdpLog);
    alarm(0);
    LinuxUseXrdpFolders("/nonexistent/xrdp", "/nonexistent/log");
    std::remove(sesman.c_str());
    rmdir(xrdp.c_str());
    rmdir(folder.c_str());
}

}  // namespace
