#include "cli/usage.h"
#include "platform/platform.h"
#include "tests/support/output_capture.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

namespace {

// Session number 5 is on both HERE and Abc but with different users, so the user name in the
// output shows which server was asked. Abd has an empty session list, for a server that opens and
// has nothing to report.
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

// Closes each expected session block, as the simulated sessions in these tests all have the
// WinStation name Console.
const std::string Warning =
    "Warning: The User is on the console of the selected server. There is no more information.\n\n";
// Builds the block expected for one session of this computer. The id and user must be a pair from
// the simulated data, such as 5 with "x" or 6 with "y".
std::string HereBlock(int id, const char* user) {
    return "TS Session ID: " + std::to_string(id) + "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: Console\n" + Warning;
}
const std::string AbcBlock = "TS Session ID: 5\nTS Client Username Name: z\n"
                             "TS WinStation Name: Console\n" + Warning;
// The start of the refusal: the error line, an empty line, then the help text without its
// introduction. HelpWithIntro begins differently, so the two forms of help cannot be taken for
// each other.
const std::string ParametersError = "*** ERROR: parameters are incorrect. ***\n\nQuarrow is freeware";
const std::string HelpWithIntro = "Quarrow is a command-line tool";
// Session blocks follow in the order in which the sessions stand in Domain, 5 before 6.
const std::string AllHere = "\nProcess ALL Sessions on current server... \n\n" +
                            HereBlock(5, "x") + HereBlock(6, "y");

// The command line's arguments as one text, for a failing case's label.
std::string LabelOf(const std::vector<std::u16string>& arguments) {
    std::string label;
    for (const std::u16string& argument : arguments) {
        label += std::string(argument.begin(), argument.end()) + " ";
    }
    return label;
}

// A run whose standard error is checked too.
struct ErrorLineCase {
    std::vector<std::u16string> arguments;
    std::string output;  // what the output begins with, or is
    int status;
    std::string err;
};

// One command line and what it must lead to. An empty argument list stands for a run without
// arguments.
struct EntryCase {
    std::vector<std::u16string> arguments;
    std::string outputStart;  // the whole output unless `prefixOnly`
    int status;
    // Set where the output goes on into the long help text, whose wording has tests of its own.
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
        // Only "--json" itself is the option: any other argument that begins
        // with "--" is no option of ours.
        {{u"--JSON"}, ParametersError, 2, true},
        {{u"--json", u"--json", u"**"},
         "{\"type\":\"not_found\",\"server\":\"HERE\",\"query\":\"**\"}\n", 1},
    };
    for (const EntryCase& c : cases) {
        const SimRun run = RunProgram(Domain, c.arguments);
        const std::string label = LabelOf(c.arguments);
        if (c.prefixOnly) {
            EXPECT_EQ(run.output.rfind(c.outputStart, 0), 0u) << label << "\n" << run.output;
        } else {
            EXPECT_EQ(run.output, c.outputStart) << label;
        }
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_TRUE(run.misuse.empty()) << label;
    }
}

// An argument that begins with "--" and is no option of ours is the
// parameters error, after a line on standard error that names it; "--" ends
// the options, so that a user name may begin with "--"; a single "-" begins a
// query.
TEST(QuarrowMain, UnknownOptionsAreRefusedAndNamed) {
    const std::string refused = "*** ERROR: parameters are incorrect. ***\n";
    const std::string jsonRefused =
        "{\"type\":\"error\",\"server\":null,\"message\":\"ERROR: parameters are incorrect.\"}\n";
    const ErrorLineCase cases[] = {
        {{u"--jsn"}, refused, 2, "quarrow: unknown option '--jsn' (see quarrow --help)\n"},
        {{u"x", u"--verbose"}, refused, 2,
         "quarrow: unknown option '--verbose' (see quarrow --help)\n"},
        {{u"--a", u"--b"}, refused, 2, "quarrow: unknown option '--a' (see quarrow --help)\n"},
        {{u"--jsn", u"a", u"b"}, refused, 2,
         "quarrow: unknown option '--jsn' (see quarrow --help)\n"},
        {{u"--\x1b[2J"}, refused, 2, "quarrow: unknown option '--?[2J' (see quarrow --help)\n"},
        // JSON: standard output holds the error object alone.
        {{u"--json", u"--jsn"}, jsonRefused, 2,
         "quarrow: unknown option '--jsn' (see quarrow --help)\n"},
        // The help and the version come first, as "/?" does.
        {{u"/?", u"--jsn"}, "Quarrow is a command-line tool", 0, ""},
        {{u"--version", u"--jsn"}, "quarrow ", 0, ""},
        // "--" ends the options.
        {{u"--", u"--x"}, "*** Session ID --x not found. ***\n", 1, ""},
        {{u"--", u"--json"}, "*** Session ID --json not found. ***\n", 1, ""},
        {{u"--", u"--help"}, "*** Session ID --help not found. ***\n", 1, ""},
        {{u"--", u"-h"}, "*** Session ID -h not found. ***\n", 1, ""},
        {{u"--json", u"--", u"--x"},
         "{\"type\":\"not_found\",\"server\":\"HERE\",\"query\":\"--x\"}\n", 1, ""},
        {{u"--"}, "Quarrow is a command-line tool", 0, ""},
        {{u"--", u"--", u"x"}, "*** Session ID -- not found. ***\n", 1, ""},
        // One dash is a query.
        {{u"-x"}, "*** Session ID -x not found. ***\n", 1, ""},
        {{u"-"}, "*** Session ID - not found. ***\n", 1, ""},
    };
    for (const auto& c : cases) {
        TakeCapturedError();
        const SimRun run = RunProgram(Domain, c.arguments);
        const std::string label = LabelOf(c.arguments);
        EXPECT_EQ(run.output.rfind(c.output, 0), 0u) << label << "\n" << run.output;
        if (c.status == 2) {
            // The refusal is the message and the help text, or the object alone.
            EXPECT_EQ(run.output, c.output == refused ? refused + UsageText(false) : c.output)
                << label;
        }
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_EQ(TakeCapturedError(), c.err) << label;
    }
}

// An argument that looks like a mistyped option is read as it stands, so
// that standard output is what the command line asks for, with one line on
// standard error for the first such argument before "--".
TEST(QuarrowMain, MistypedOptionsAreReadAsTheyStandWithAWarning) {
    const std::string server = "' is no option; the server option is /SERVER:NAME\n";
    const ErrorLineCase cases[] = {
        {{u"x", u"-SERVER:Abc"}, HereBlock(5, "x"), 0, "quarrow: '-SERVER:Abc" + server},
        {{u"-server:Abc", u"x"}, "*** Session ID -server:Abc not found. ***\n", 1,
         "quarrow: '-server:Abc" + server},
        {{u"-json", u"*"}, AllHere, 0, "quarrow: '-json' is no option; did you mean '--json'?\n"},
        {{u"-JSON"}, "*** Session ID -JSON not found. ***\n", 1,
         "quarrow: '-JSON' is no option; did you mean '--json'?\n"},
        {{u"-help"}, "*** Session ID -help not found. ***\n", 1,
         "quarrow: '-help' is no option; did you mean '--help'?\n"},
        {{u"-version"}, "*** Session ID -version not found. ***\n", 1,
         "quarrow: '-version' is no option; did you mean '--version'?\n"},
        {{u"*", u"/SERVER"}, AllHere, 0, "quarrow: '/SERVER" + server},
        {{u"/servers:Abc"}, "*** Session ID /servers:Abc not found. ***\n", 1,
         "quarrow: '/servers:Abc" + server},
        {{u"x", u"/SERVERAbc"}, HereBlock(5, "x"), 0, "quarrow: '/SERVERAbc" + server},
        // The first one alone is named.
        {{u"-SERVER:Abc", u"-json"}, "*** Session ID -SERVER:Abc not found. ***\n", 1,
         "quarrow: '-SERVER:Abc" + server},
        // Arguments that look like no option of ours, or are one.
        {{u"-x"}, "*** Session ID -x not found. ***\n", 1, ""},
        {{u"-jsonx"}, "*** Session ID -jsonx not found. ***\n", 1, ""},
        {{u"-SERVER"}, "*** Session ID -SERVER not found. ***\n", 1, ""},
        {{u"/SERVE"}, "*** Session ID /SERVE not found. ***\n", 1, ""},
        {{u"x", u"/server:Abc"}, "*** Session ID x not found. ***\n", 1, ""},
        {{u"--json", u"**"}, "{\"type\":\"not_found\",\"server\":\"HERE\",\"query\":\"**\"}\n", 1,
         ""},
        // After "--" nothing is an option, mistyped or not.
        {{u"--", u"-json"}, "*** Session ID -json not found. ***\n", 1, ""},
    };
    for (const auto& c : cases) {
        TakeCapturedError();
        const SimRun run = RunProgram(Domain, c.arguments);
        const std::string label = LabelOf(c.arguments);
        EXPECT_EQ(run.output, c.output) << label;
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_EQ(TakeCapturedError(), c.err) << label;
    }
}

// A refusal must come before any server list is asked for or any server is opened. The trace is
// compared whole, so one extra call fails the test.
TEST(QuarrowMain, RefusedCombinationsCallNothingBeyondStartUp) {
    for (const std::vector<std::u16string>& arguments :
         {std::vector<std::u16string>{u"/SERVER:Abc"}, {u"*", u"*"}, {u"a", u"b", u"c"},
          {u"--jsn", u"/SERVER:Abc"}}) {
        const SimRun run = RunProgram(Domain, arguments);
        // These two calls come first in a run, which is why the other tests look for the first
        // call of the action itself at trace[2].
        EXPECT_EQ(run.trace, (std::vector<std::string>{"GetComputerNameW", "NetWkstaGetInfo"}));
    }
}

// Abc is in the domain's list, and the list is asked for before the server is opened. The domain
// name passed on is the one from the simulated data.
TEST(QuarrowMain, ServerOptionGoesThroughTheDomainList) {
    const SimRun run = RunProgram(Domain, {u"5", u"/SERVER:Abc"});
    EXPECT_EQ(run.trace[2], "WTSEnumerateServersW CORP");
    EXPECT_EQ(run.trace[3], "WTSOpenServerW Abc");
}

// Pins the full order of calls for a search by number. Session 5 is not queried at all, because
// the numbers are compared without asking for user names; a search by name would add a query for
// each session.
TEST(QuarrowMain, CurrentComputerSearchOpensAndClosesItDirectly) {
    const SimRun run = RunProgram(Domain, {u"6"});
    // Each queried text is freed before the next query. The third WTSFreeMemory in a row of
    // releases is that of the session list, and the server is closed after it.
    EXPECT_EQ(run.trace, (std::vector<std::string>{
                             "GetComputerNameW", "NetWkstaGetInfo", "WTSOpenServerW HERE",
                             "WTSEnumerateSessionsW HERE",
                             "WTSQuerySessionInformationW HERE 6 WTSUserName", "WTSFreeMemory",
                             "WTSQuerySessionInformationW HERE 6 WTSWinStationName",
                             "WTSFreeMemory", "WTSFreeMemory", "WTSCloseServer HERE"}));
}

// The data has no "domain" entry, so the name cannot be had and DOMAIN takes its place. The
// message about it precedes whatever the run prints, the help included.
TEST(QuarrowMain, DomainMessageComesFirstAndDomainDefaults) {
    const std::string noDomain = R"({"computer_name": "HERE", "servers": ["HERE"],
                                     "hosts": {"HERE": {"sessions": []}}})";
    const SimRun help = RunProgram(noDomain, {});
    EXPECT_EQ(help.output.rfind("\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
                                "Quarrow is a command-line tool",
                                0),
              0u);
    const SimRun all = RunProgram(noDomain, {u"*"});
    // An empty session list under "*" adds nothing after the heading, not even a not-found
    // message.
    EXPECT_EQ(all.output, "\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
                          "\nProcess ALL Sessions on current server... \n\n");
    const SimRun named = RunProgram(noDomain, {u"*", u"/SERVER:HERE"});
    // The default is really used: it is the domain whose servers are listed.
    EXPECT_EQ(named.trace[2], "WTSEnumerateServersW DOMAIN");
}

// The data names the computer LOST but describes no host of that name, so opening it fails.
TEST(QuarrowMain, CurrentComputerThatDoesNotOpen) {
    const SimRun run = RunProgram(R"({"computer_name": "LOST", "domain": "D"})", {u"jsmith"});
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server LOST. ***\n\n");
    // A server that did not open must not be closed.
    EXPECT_TRUE(TraceLinesStartingWith(run, "WTSCloseServer").empty());
    EXPECT_TRUE(run.misuse.empty());
}

// This computer needs no server list: "*" asks for none, as a number or a
// user name does not, so a list that cannot be had stops none of them. One
// named server still asks for it, but is opened by its name without it.
TEST(QuarrowMain, ThisComputerAsksForNoListAndANamedServerNeedsNone) {
    // Without a "servers" entry the request for the list fails. User x has session 3 on HERE and
    // session 4 on TS, so the number in the output tells which server answered.
    const std::string noList = R"({"computer_name": "HERE", "domain": "D",
      "hosts": {"HERE": {"sessions": [{"id": 3, "WTSUserName": "x", "WTSWinStationName": "Console"}]},
                "TS": {"sessions": [{"id": 4, "WTSUserName": "x", "WTSWinStationName": "Console"}]}}})";
    const std::string here = HereBlock(3, "x");
    const std::string onTs = "TS Session ID: 4\nTS Client Username Name: x\n"
                             "TS WinStation Name: Console\n" + Warning;
    // Here listAsked says whether the run must request the server list, whether or not the request
    // succeeds.
    const struct {
        std::vector<std::u16string> arguments;
        std::string output;
        int status;
        bool listAsked;
    } cases[] = {
        {{u"*"}, "\nProcess ALL Sessions on current server... \n\n" + here, 0, false},
        {{u"x"}, here, 0, false},
        {{u"3"}, here, 0, false},
        {{u"*", u"/SERVER:TS"}, "\nProcess ALL Sessions on TS server... \n\n" + onTs, 0, true},
        {{u"x", u"/SERVER:TS"}, onTs, 0, true},
        {{u"/SERVER:nowhere", u"x"}, "\n\n*** ERROR: cannot open server nowhere. ***\n\n", 3, true},
        // A walk needs the list.
        {{u"x", u"/SERVER:T*"},
         "\n\n*** Could not locate Domain as specified. Search failed. ***\n", 3, true},
    };
    for (const auto& c : cases) {
        const SimRun run = RunProgram(noList, c.arguments);
        const std::string label(c.arguments[0].begin(), c.arguments[0].end());
        EXPECT_EQ(run.output, c.output) << label;
        EXPECT_EQ(run.status, c.status) << label;
        // Exactly one request where the list is wanted: a failed one is not repeated.
        EXPECT_EQ(TraceLinesStartingWith(run, "WTSEnumerateServersW").size(), c.listAsked ? 1u : 0u)
            << label;
    }
}

// A name of 256 characters is not cut to fit but dropped, so the message has nothing between
// "server " and the full stop.
TEST(QuarrowMain, ComputerNameTooLongForItsFieldIsEmpty) {
    const std::string domain = R"({"computer_name": ")" + std::string(256, 'c') +
                               R"(", "domain": "D"})";
    const SimRun run = RunProgram(domain, {u"x"});
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server . ***\n\n");
}

// Finds the limit from both sides: 79 units are accepted and 80 are refused, for the query and for
// the whole server option separately. Accepted arguments still end in status 3, because no host
// has the long name, and that tells them from refused ones.
TEST(QuarrowMain, CopiedArgumentsMustFitTheirFields) {
    // "/SERVER:" is 8 units, and 8 + 71 = 79, so the limit covers the prefix as well as the name.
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
        // The error line must appear exactly when the status is 2, so a run cannot print one
        // outcome and return another.
        EXPECT_EQ(run.output.rfind("*** ERROR: parameters are incorrect. ***\n", 0) == 0,
                  c.status == 2);
    }
    // The longest accepted option must arrive uncut: all 71 letters of the name reach both the
    // open call and the message.
    const SimRun run = RunProgram(Domain, {query79, option79});
    EXPECT_EQ(run.trace[3], "WTSOpenServerW " + std::string(71, 'a'));
    EXPECT_EQ(run.output, "\n\n*** ERROR: cannot open server " + std::string(71, 'a') +
                              ". ***\n\n");
}

}  // namespace
