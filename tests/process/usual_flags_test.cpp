// The usual flags of a command-line tool, run as a process: --help and -h give
// the help text as "/?" does, --version one line and nothing of the system.
#include "tests/support/process_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A domain with no workstation record, so that start-up prints its error line:
// the help flags print it as "/?" does, --version does not start up.
const char Domain[] = R"({
  "computer_name": "TS01",
  "servers": ["TS01"],
  "hosts": {"TS01": {"sessions": [{"id": 1, "WTSUserName": "-h"}]}}
})";

TEST(UsualFlags, HelpFlagsPrintTheHelpTextWithItsIntroduction) {
    const std::string domainPath = WriteTemp("flags-domain.json", Domain);
    const std::vector<std::string> environment = {"QUARROW_SIM=" + domainPath};
    const ProcessResult help = RunSim({"/?"}, environment);
    ASSERT_EQ(help.status, 0);
    ASSERT_NE(help.out.find("Quarrow is a command-line tool to provide information on Citrix or\n"),
              std::string::npos);
    const std::vector<std::vector<std::string>> commandLines = {
        {"--help"}, {"-h"}, {"--HELP"}, {"-h", "/SERVER:TS01"}, {"--help", "a", "b"}};
    for (const std::vector<std::string>& arguments : commandLines) {
        const ProcessResult result = RunSim(arguments, environment);
        EXPECT_EQ(result.out, help.out) << arguments[0];
        EXPECT_EQ(result.err, "") << arguments[0];
        EXPECT_EQ(result.status, 0) << arguments[0];
    }
    std::remove(domainPath.c_str());
}

TEST(UsualFlags, VersionPrintsOneLineAndAsksTheSystemNothing) {
    const std::string domainPath = WriteTemp("flags-domain.json", Domain);
    const std::string tracePath = TempPath("flags-trace");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"--version", "*"}}) {
        std::remove(tracePath.c_str());
        const ProcessResult result =
            RunSim(arguments, {"QUARROW_SIM=" + domainPath, "QUARROW_SIM_TRACE=" + tracePath});
        EXPECT_EQ(result.out, "quarrow " QUARROW_VERSION "\n") << arguments.size();
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(ReadFile(tracePath), "");
    }
    std::remove(tracePath.c_str());
    std::remove(domainPath.c_str());
}

TEST(UsualFlags, OtherDashedArgumentsAreStillQueries) {
    const std::string domainPath = WriteTemp("flags-domain.json", Domain);
    const ProcessResult result = RunSim({"--verbose"}, {"QUARROW_SIM=" + domainPath});
    EXPECT_NE(result.out.find("*** Session ID --verbose not found. ***\n"), std::string::npos);
    std::remove(domainPath.c_str());
}

}  // namespace
