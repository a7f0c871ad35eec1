// The usual flags of a command-line tool, run as a process: --help and -h give
// a help of our own and --version one line, both asking nothing of the system;
// an option that is none of ours is refused.
#include "tests/support/process_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A domain with no workstation record, so that start-up prints its notice:
// "/?" prints it, --help and --version do not start up.
const char Domain[] = R"({
  "computer_name": "TS01",
  "servers": ["TS01"],
  "hosts": {"TS01": {"sessions": [{"id": 1, "WTSUserName": "-h"}]}}
})";

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// --help and -h print a help of the program's own, for the platform it was
// built for, in one screen, and ask the system nothing; "/?" and no argument
// keep the original help text.
TEST(UsualFlags, HelpFlagsPrintAHelpOfOurOwnInOneScreen) {
    const std::string domainPath = WriteTemp("flags-domain.json", Domain);
    const std::string tracePath = TempPath("flags-trace");
    const ProcessResult help = RunSim({"--help"}, {"QUARROW_SIM=" + domainPath});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: quarrow [--json] [--] USER|SESSION|" QUARROW_HELP_ASTERISK, 0),
              0u)
        << help.out;
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = help.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        ++lines;
        EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
    }
    EXPECT_EQ(start, help.out.size()) << "the help ends with a line end";
    EXPECT_LE(lines, 24u);
    for (const char* option : {"--json", "--help", "--version", "-h,", "Exit status:"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    for (const std::string& setting : Words(QUARROW_HELP_SETTINGS)) {
        EXPECT_NE(help.out.find("  " + setting + " "), std::string::npos) << setting;
    }
    for (const std::string& setting : Words(QUARROW_HELP_ABSENT)) {
        EXPECT_EQ(help.out.find(setting), std::string::npos) << setting;
    }
    EXPECT_NE(help.out.find("\nSee " QUARROW_HELP_MANUAL), std::string::npos);

    // The same from -h and --HELP, whatever follows, in either output mode,
    // with no start-up notice and no call of the platform.
    const std::vector<std::vector<std::string>> commandLines = {
        {"-h"}, {"--HELP"}, {"-h", "/SERVER:TS01"}, {"--help", "a", "b"}, {"--json", "--help"}};
    for (const std::vector<std::string>& arguments : commandLines) {
        std::remove(tracePath.c_str());
        const ProcessResult result =
            RunSim(arguments, {"QUARROW_SIM=" + domainPath, "QUARROW_SIM_TRACE=" + tracePath});
        EXPECT_EQ(result.out, help.out) << arguments[0];
        EXPECT_EQ(result.err, "") << arguments[0];
        EXPECT_EQ(result.status, 0) << arguments[0];
        EXPECT_EQ(ReadFile(tracePath), "") << arguments[0];
    }

    // "/?" keeps the original text, after the start-up notice.
    const ProcessResult original = RunSim({"/?"}, {"QUARROW_SIM=" + domainPath});
    EXPECT_EQ(original.out.rfind("\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
                                 "Quarrow is a command-line tool to provide information on Citrix or\n",
                                 0),
              0u);
    EXPECT_EQ(original.status, 0);
    std::remove(tracePath.c_str());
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

// An argument that begins with "--" and is no option of ours is the
// parameters error, named on standard error; in JSON standard output holds
// the error object alone. A single dash begins a query, and after "--" a
// query may begin with "--" too.
TEST(UsualFlags, UnknownOptionsSaySoAndDashedQueriesStay) {
    const std::string domainPath = WriteTemp("flags-domain.json", Domain);
    const std::vector<std::string> environment{"QUARROW_SIM=" + domainPath};
    const std::string notice =
        "\n\n*** Error getting domain name; using DOMAIN as default. ***\n";
    const ProcessResult help = RunSim({"/?"}, environment);
    const std::string body = help.out.substr(help.out.find("\nQuarrow is freeware"));

    const ProcessResult text = RunSim({"--jsn"}, environment);
    EXPECT_EQ(text.out, notice + "*** ERROR: parameters are incorrect. ***\n" + body);
    EXPECT_EQ(text.err, "quarrow: unknown option '--jsn' (see quarrow --help)\n");
    EXPECT_EQ(text.status, 2);

    const ProcessResult json = RunSim({"--json", "--jsn", "x"}, environment);
    EXPECT_EQ(json.out,
              R"({"type":"notice","server":null,"message":"Error getting domain name; using DOMAIN as default."})"
              "\n"
              R"({"type":"error","server":null,"message":"ERROR: parameters are incorrect."})"
              "\n");
    EXPECT_EQ(json.err, "quarrow: unknown option '--jsn' (see quarrow --help)\n");
    EXPECT_EQ(json.status, 2);

    const struct {
        std::vector<std::string> arguments;
        std::string out;
        int status;
    } queries[] = {
        {{"-x"}, notice + "*** Session ID -x not found. ***\n", 1},
        {{"--", "--verbose"}, notice + "*** Session ID --verbose not found. ***\n", 1},
        // The domain's one session is of user "-h".
        {{"--", "-h"}, notice + "TS Session ID: 1\nTS Client Username Name: -h\n"
                                "TS WinStation Name: NONE\nTS Client Name: \nTS Client IP: (null)\n"
                                "TS Application Name: NONE\nTS Initial Program: NONE\n\n",
         0},
    };
    for (const auto& q : queries) {
        const ProcessResult result = RunSim(q.arguments, environment);
        EXPECT_EQ(result.out, q.out) << q.arguments.back();
        EXPECT_EQ(result.err, "") << q.arguments.back();
        EXPECT_EQ(result.status, q.status) << q.arguments.back();
    }
    std::remove(domainPath.c_str());
}

}  // namespace
