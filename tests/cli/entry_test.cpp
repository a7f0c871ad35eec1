#include "platform/platform.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

namespace {

const std::string Domain = R"({
  "computer_name": "HERE",
  "domain": "CORP",
  "servers": ["HERE", "Abc", "Abd"],
  "hosts": {
    "HERE": {"sessions": [
      {"id": 5, "WTSUserName": "x", "WTSWinStationName": "Console"},
      {"id": 6, "WTSUserName": "y", "WTSWinStationName": "Console"}]},
    "Abc": {"sessions": [{"id": 5, "WTSUserName": "z", "WTSWinStationName": "Console"}]},
    "Abd": {"sessions": []}
  }
})";

const std::string Warning =
    "Warning: The User is on the console of the selected server. There is no more information.\n\n";
std::string HereBlock(int id, const char* user) {
    return "TS Session ID: " + std::to_string(id) + "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: Console\n" + Warning;
}
const std::string AbcBlock = "TS Session ID: 5\nTS Client Username Name: z\n"
                             "TS WinStation Name: Console\n" + Warning;
const std::string ParametersError = "*** ERROR: parameters are incorrect. ***\n\nQuarrow is freeware";
const std::string HelpWithIntro = "Quarrow is a command-line tool";
const std::string AllHere = "\nProcess ALL Sessions on current server... \n\n" +
                            HereBlock(5, "x") + HereBlock(6, "y");

struct EntryCase {
    std::vector<std::u16string> arguments;
    std::string outputStart;  // the whole output unless `prefixOnly`
    int status;
    bool prefixOnly = false;
};

TEST(QuarrowMain, ClassifiesTheArgumentsAndStartsOneAction) {
    const EntryCase cases[] = {
        {{}, HelpWithIntro, 0, true},
        {{u"/?"}, HelpWithIntro, 0, true},
        {{u"/?", u"x"}, HelpWithIntro, 0, true},
        {{u"/?", u"a", u"b", u"c"}, HelpWithIntro, 0, true},
        {{u"x", u"/?"}, HereBlock(5, "x"), 0},
        {{u"x", u"y", u"z"}, ParametersError, 2, true},
        {{u"/SERVER:Abc"}, ParametersError, 2, true},
        {{u"/SERVER:Abc", u"/server:Abd"}, ParametersError, 2, true},
        {{u"*", u"*"}, ParametersError, 2, true},
        {{u"/server:Abc", u"5"}, AbcBlock, 0},
        {{u"5", u"/SERVER:Abc"}, AbcBlock, 0},
        {{u"z", u"/SeRvEr:Abc"}, AbcBlock, 0},
        {{u"*", u"/SERVER:Abc"}, "\nProcess ALL Sessions on Abc server... \n\n" + AbcBlock, 0},
        {{u"/SERVER:Abc", u"*"}, "\nProcess ALL Sessions on Abc server... \n\n" + AbcBlock, 0},
        {{u"*", u"/SERVER:Ab*"},
         "\nProcess ALL Sessions on Ab* server... \n\n\nProcessing Abc server... \n\n" + AbcBlock +
             "\nProcessing Abd server... \n\n",
         0},
        {{u"*", u"/SERVER:"},
         "\nProcess ALL Sessions on  server... \n\n\n\n*** ERROR: cannot open server . ***\n\n", 3},
        {{u"*"}, AllHere, 0},
        {{u"x", u"*"}, AllHere, 0},
        {{u"*", u"x"}, AllHere, 0},
        {{u"y", u"x"}, HereBlock(6, "y"), 0},
        {{u"6"}, HereBlock(6, "y"), 0},
        {{u"**"}, "*** Session ID ** not found. ***\n", 1},
        {{u"/SERVER"}, "*** Session ID /SERVER not found. ***\n", 1},
        {{u"/SERVERS:x"}, "*** Session ID /SERVERS:x not found. ***\n", 1},
        // The output option is taken out wherever it stands; what is left is
        // read as it would be without it.
        {{u"--json"}, HelpWithIntro, 0, true},
        {{u"--json", u"/?"}, HelpWithIntro, 0, true},
        {{u"--json", u"x", u"y", u"z"},
         "{\"type\":\"error\",\"server\":null,\"message\":\"ERROR: parameters are incorrect.\"}\n", 2},
        {{u"--JSON"}, "*** Session ID --JSON not found. ***\n", 1},
        {{u"--json", u"--json", u"**"},
         "{\"type\":\"not_found\",\"server\":\"HERE\",\"query\":\"**\"}\n", 1},
    };
    for (const EntryCase& c : cases) {
        const SimRun run = RunProgram(Domain, c.arguments);
        std::string label;
        for (const std::u16string& argument : c.arguments) {
            label += std::string(argument.begin(), argument.end()) + " ";
        }
        if (c.prefixOnly) {
            EXPECT_EQ(run.output.rfind(c.outputStart, 0), 0u) << label << "\n" << run.output;
        } else {
            EXPECT_EQ(run.output, c.outputStart) << label;
        }
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_TRUE(run.misuse.empty()) << label;
    }
}

TEST(QuarrowMain, RefusedCombinationsCallNothingBeyondStartUp) {
    for (const std::vector<std::u16string>& arguments :
         {std::vector<std::u16string>{u"/SERVER:Abc"}, {u"*", u"*"}, {u"a", u"b", u"c"}}) {
        const SimRun run = RunProgram(Domain, arguments);
        EXPECT_EQ(run.trace, (std::vector<std::string>{"GetComputerNameW", "NetWkstaGetInfo"}));
    }
}

TEST(QuarrowMain, ServerOptionGoesThroughTheDomainList) {
    const SimRun run = RunProgram(Domain, {u"5", u"/SERVER:Abc"});
    EXPECT_EQ(run.trace[2], "WTSEnumerateServersW CORP");
    EXPECT_EQ(run.trace[3], "WTSOpenServerW Abc");
}

TEST(QuarrowMain, CurrentComputerSearchOpensAndClosesItDirectly) {
    const SimRun run = RunProgram(Domain, {u"6"});
    EXPECT_EQ(run.trace, (std::vector<std::string>{
                             "GetComputerNameW", "NetWkstaGetInfo", "WTSOpenServerW HERE",
                             "WTSEnumerateSessionsW HERE",
                             "WTSQuerySessionInformationW HERE 6 WTSUserName", "WTSFreeMemory",
                             "WTSQuerySessionInformationW HERE 6 WTSWinStationName",
                             "WTSFreeMemory", "WTSFreeMemory", "WTSCloseServer HERE"}));
}

TEST(QuarrowMain, DomainMessageComesFirstAndDomainDefaults) {
    const std::string noDomain = R"({"computer_name": "HERE", "servers": ["HERE"],
                                     "hosts": {"HERE": {"sessions": []}}})";
    const SimRun help = RunProgram(noDomain, {});
    EXPECT_EQ(help.output.rfind("\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
                                "Quarrow is a command-line tool",
                                0),
              0u);
    const SimRun all = RunProgram(noDomain, {u"*"});
    EXPECT_EQ(all.output, "\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
                          "\nProcess ALL Sessions on current server... \n\n");
    EXPECT_EQ(all.trace[2], "WTSEnumerateServersW DOMAIN");
}

TEST(QuarrowMain, CurrentComputerThatDoesNotOpen) {
    const SimRun run = RunProgram(R"({"computer_name": "LOST", "domain": "D"})", {u"jsmith"});
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server LOST. ***\n\n");
    EXPECT_TRUE(TraceLinesStartingWith(run, "WTSCloseServer").empty());
    EXPECT_TRUE(run.misuse.empty());
}

TEST(QuarrowMain, AllSessionsWhenTheDomainCannotBeListed) {
    const SimRun run = RunProgram(R"({"computer_name": "HERE", "domain": "D",
                                      "hosts": {"HERE": {"sessions": []}}})", {u"*"});
    EXPECT_EQ(run.output, "\nProcess ALL Sessions on current server... \n\n"
                          "\n\n*** Could not locate Domain as specified. Search failed. ***\n");
    EXPECT_TRUE(TraceLinesStartingWith(run, "WTSOpenServerW").empty());
}

TEST(QuarrowMain, ComputerNameTooLongForItsFieldIsEmpty) {
    const std::string domain = R"({"computer_name": ")" + std::string(256, 'c') +
                               R"(", "domain": "D"})";
    const SimRun run = RunProgram(domain, {u"x"});
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server . ***\n\n");
}

TEST(QuarrowMain, CopiedArgumentsMustFitTheirFields) {
    const std::u16string option79 = u"/SERVER:" + std::u16string(71, u'a');
    const std::u16string query79(79, u'q');
    const struct {
        std::vector<std::u16string> arguments;
        int status;  // 2: refused; 3: the server of that name cannot be opened
    } cases[] = {
        {{query79, option79}, 3},
        {{query79 + u"q", option79}, 2},
        {{query79, option79 + u"a"}, 2},
        {{u"*", option79}, 3},
        {{option79 + u"a", u"*"}, 2},
        // Not copied, so no limit: the current-computer path and the ignored argument.
        {{std::u16string(100000, u'q')}, 1},
        {{u"*", std::u16string(100000, u'q')}, 0},
    };
    for (const auto& c : cases) {
        const SimRun run = RunProgram(Domain, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output.rfind("*** ERROR: parameters are incorrect. ***\n", 0) == 0,
                  c.status == 2);
    }
    const SimRun run = RunProgram(Domain, {query79, option79});
    EXPECT_EQ(run.trace[3], "WTSOpenServerW " + std::string(71, 'a'));
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server " + std::string(71, 'a') +
                              ". ***\n\n");
}

}  // namespace
