// The whole program run as a process on simulated domains, its output compared
// byte for byte.
#include "tests/support/process_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// TS01 is both the current computer and a listed server, so its sessions are reached with and
// without a server option. TSDOWN is listed but has no host entry, so it cannot be opened; FILES
// opens, but its null session list cannot be enumerated. Session 65535 is part of the listing, yet
// the expected report for "*" leaves it out.
const char Domain[] = R"({
  "computer_name": "TS01",
  "domain": "CORP",
  "servers": ["TS01", "TS02", "TSDOWN", "FILES"],
  "hosts": {
    "TS01": {"sessions": [
      {"id": 1, "WTSUserName": "Administrator", "WTSWinStationName": "Console"},
      {"id": 2, "WTSUserName": "jsmith", "WTSWinStationName": "RDP-Tcp#0",
       "WTSClientName": "PC42", "WTSClientAddress": "10.1.2.3",
       "WTSInitialProgram": "explorer.exe"},
      {"id": 65535, "WTSUserName": "hidden"}
    ]},
    "TS02": {"sessions": [
      {"id": 2, "WTSUserName": "\u0141ukasz", "WTSWinStationName": "ICA#1",
       "WTSClientName": "%s%n%d", "WTSClientAddress": {"AddressFamily": 23},
       "WTSApplicationName": "Ledger", "refuse": ["WTSInitialProgram"]}
    ]},
    "FILES": {"sessions": null}
  }
})";

// The session gives no application name, which the report shows as NONE, while the program it does
// give is printed as it stands.
const char JsmithOnTs01[] =
    "TS Session ID: 2\n"
    "TS Client Username Name: jsmith\n"
    "TS WinStation Name: RDP-Tcp#0\n"
    "TS Client Name: PC42\n"
    "TS Client IP: 10.1.2.3\n"
    "TS Application Name: NONE\n"
    "TS Initial Program: explorer.exe\n"
    "\n";
// A session on the station named Console ends with the warning: none of the client, address,
// application or program lines follow.
const char AdminOnTs01[] =
    "TS Session ID: 1\n"
    "TS Client Username Name: Administrator\n"
    "TS WinStation Name: Console\n"
    "Warning: The User is on the console of the selected server. There is no more information.\n"
    "\n";
// U+0141 lies beyond Latin-1 and becomes one "?". The percent signs in the client name must come
// out untouched, which shows that session data is never used as a format string. The address has a
// family but no bytes, hence "(null)". The failure message has no line end of its own, so the
// label of the refused field follows it on the same line.
const char LukaszOnTs02[] =
    "TS Session ID: 2\n"
    "TS Client Username Name: ?ukasz\n"
    "TS WinStation Name: ICA#1\n"
    "TS Client Name: %s%n%d\n"
    "TS Client IP: (null)\n"
    "TS Application Name: Ledger\n"
    "*** TS Query Session Information failed. ***TS Initial Program: Error Querying Session "
    "details on current Server.\n"
    "\n";

struct ProcessCase {
    std::vector<std::string> arguments;
    std::string out;
    // 0 when something was found, 1 when the query matched nothing, 2 for wrong parameters, 3 when
    // a server or a query failed. A failure outweighs the rest: jsmith on TS* is found on TS01 and
    // missing on TS02, but TSDOWN makes it 3.
    int status;
};

TEST(QuarrowSim, PrintsExactlyWhatEachCommandLineCallsFor) {
    const std::string domainPath = WriteTemp("domain.json", Domain);
    // The help text is taken from the program itself, so the cases below check that a parameters
    // error repeats its closing part, not what that part says.
    const std::string help = RunSim({"/?"}, {"QUARROW_SIM=" + domainPath}).out;
    const std::string body = help.substr(help.find("\nQuarrow is freeware"));
    const ProcessCase cases[] = {
        {{"*"}, std::string("\nProcess ALL Sessions on current server... \n\n") + AdminOnTs01 +
                    JsmithOnTs01, 0},
        {{"2"}, JsmithOnTs01, 0},
        {{"JSMITH"}, JsmithOnTs01, 0},
        {{"jsmith", "/SERVER:TS*"},
         std::string("\nProcessing TS01 server... \n\n") + JsmithOnTs01 +
             "\nProcessing TS02 server... \n\n*** Session ID jsmith not found. ***\n"
             "\n\n*** ERROR: cannot open server TSDOWN. ***\n\n",
         3},
        {{"/server:*", "*"},
         std::string("\nProcess ALL Sessions on * server... \n\n\nProcessing TS01 server... \n\n") +
             AdminOnTs01 + JsmithOnTs01 + "\nProcessing TS02 server... \n\n" + LukaszOnTs02 +
             "\n\n*** ERROR: cannot open server TSDOWN. ***\n\n"
             "\nProcessing FILES server... \n\n*** Could not Enumerate Sessions ***\n",
         3},
        {{"\xc5\x81ukasz", "/SERVER:ts02"}, LukaszOnTs02, 3},
        {{"\xff"}, "*** Session ID ? not found. ***\n", 1},
        {{"%s%n", "/SERVER:FILES"}, "*** Could not Enumerate Sessions ***\n", 3},
        {{"9", "/SERVER:%n%s"}, "\n\n*** ERROR: cannot open server %n%s. ***\n\n", 3},
        {{"/SERVER:TS01"}, "*** ERROR: parameters are incorrect. ***\n" + body, 2},
        {{"a", "b", "c"}, "*** ERROR: parameters are incorrect. ***\n" + body, 2},
    };
    // The first argument labels a failure, so each case needs at least one; the empty command line
    // is checked on its own after the loop.
    for (const ProcessCase& c : cases) {
        const ProcessResult result = RunSimAtBothFanOuts(c.arguments, {"QUARROW_SIM=" + domainPath});
        EXPECT_EQ(result.out, c.out) << c.arguments[0];
        EXPECT_EQ(result.err, "") << c.arguments[0];
        EXPECT_EQ(result.status, c.status) << c.arguments[0];
    }
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(help.rfind("Quarrow is a command-line tool to provide information on Citrix or\n", 0),
              0u);
    EXPECT_EQ(RunSim({}, {"QUARROW_SIM=" + domainPath}).out, help);
    std::remove(domainPath.c_str());
}

// The user name of session 1 is asked for twice, once to compare it with the query and once to
// print it. Its station is Console, so no client details are asked for. The search goes on through
// sessions 2 and 65535 after the match. Each answer is freed before the next query, and the last
// WTSFreeMemory, just before the server is closed, releases the session list.
TEST(QuarrowSim, TraceShowsEveryPlatformCallInOrder) {
    const std::string domainPath = WriteTemp("domain.json", Domain);
    const std::string tracePath = TempPath("trace");
    // The program appends to its trace, so a file left by an earlier run would break the exact
    // comparison.
    std::remove(tracePath.c_str());
    const ProcessResult result =
        RunSim({"Administrator"}, {"QUARROW_SIM=" + domainPath, "QUARROW_SIM_TRACE=" + tracePath});
    EXPECT_EQ(result.out, AdminOnTs01);
    EXPECT_EQ(ReadFile(tracePath),
              "GetComputerNameW\n"
              "NetWkstaGetInfo\n"
              "WTSOpenServerW TS01\n"
              "WTSEnumerateSessionsW TS01\n"
              "WTSQuerySessionInformationW TS01 1 WTSUserName\n"
              "WTSFreeMemory\n"
              "WTSQuerySessionInformationW TS01 1 WTSUserName\n"
              "WTSFreeMemory\n"
              "WTSQuerySessionInformationW TS01 1 WTSWinStationName\n"
              "WTSFreeMemory\n"
              "WTSQuerySessionInformationW TS01 2 WTSUserName\n"
              "WTSFreeMemory\n"
              "WTSQuerySessionInformationW TS01 65535 WTSUserName\n"
              "WTSFreeMemory\n"
              "WTSFreeMemory\n"
              "WTSCloseServer TS01\n");
    // The trace is appended to, and an empty name leaves one blank.
    RunSim({"*", "/SERVER:"}, {"QUARROW_SIM=" + domainPath, "QUARROW_SIM_TRACE=" + tracePath});
    const std::string trace = ReadFile(tracePath);
    // The second run's first call directly after the first run's last one proves that the file was
    // extended and not overwritten.
    EXPECT_NE(trace.find("WTSCloseServer TS01\nGetComputerNameW\n"), std::string::npos);
    EXPECT_NE(trace.find("\nWTSOpenServerW \n"), std::string::npos);
    std::remove(tracePath.c_str());
    std::remove(domainPath.c_str());
}

TEST(QuarrowSim, BrokenSimulationIsReportedOnStandardError) {
    const std::string badJson = WriteTemp("bad.json", "{\"servers\": [");
    const std::string badType = WriteTemp("type.json", R"({"hosts": {"A": {"sessions": [{"id": "1"}]}}})");
    const struct {
        std::vector<std::string> environment;
        // Only the start is compared, since the JSON parser's own wording follows the "invalid
        // JSON: " prefix.
        std::string errStart;
    } cases[] = {
        {{}, "quarrow-sim: QUARROW_SIM is not set"},
        {{"QUARROW_SIM=/nonexistent/domain.json"}, "quarrow-sim: /nonexistent/domain.json: cannot read"},
        {{"QUARROW_SIM=" + badJson}, "quarrow-sim: " + badJson + ": invalid JSON: "},
        {{"QUARROW_SIM=" + badType},
         "quarrow-sim: " + badType + ": hosts.A.sessions[0].id must be a number"},
        {{"QUARROW_SIM=" + badType, "QUARROW_SIM_TRACE=/nonexistent/trace"},
         "quarrow-sim: " + badType + ": hosts.A.sessions[0].id"},
    };
    // In the last case both the domain and the trace path are bad, and the message must be the one
    // about the domain.
    for (const auto& c : cases) {
        const ProcessResult result = RunSim({"*"}, c.environment);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << result.err;
        // The first line end must also be the last character. Empty output is ruled out by the
        // check before this one.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
    }
    std::remove(badJson.c_str());
    std::remove(badType.c_str());
}

// The status is 3 because the sample contains failing servers; what must stay empty is standard
// error, where a domain that could not be loaded would be reported.
TEST(QuarrowSim, SampleDomainRunsClean) {
    const ProcessResult result =
        RunSimAtBothFanOuts({"*", "/SERVER:*"}, {"QUARROW_SIM=" QUARROW_EXAMPLES_DIR "/domain.json"});
    // Its TSWEB cannot list its sessions, and FILES01 does not open.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nProcessing TS02 server... \n\n"), std::string::npos);
}

// A first server held back until the last one has been closed, and one that
// does not open, among servers that answer at once.
const char HeldDomain[] = R"({
  "domain": "CORP",
  "servers": ["HELD", "FAST1", "DOWN", "EMPTY", "FAST2"],
  "hosts": {
    "HELD":  {"opens_after": "FAST2", "sessions": [{"id": 1, "WTSUserName": "jsmith"}]},
    "FAST1": {"sessions": [{"id": 2, "WTSUserName": "jsmith"}]},
    "EMPTY": {"sessions": []},
    "FAST2": {"sessions": [{"id": 3, "WTSUserName": "jsmith"}]}
  }
})";

// The held domain gives its sessions nothing but a user name, so this block also fixes how each
// absent value reads: NONE, an empty client name or "(null)".
std::string JsmithBlock(int id) {
    return "TS Session ID: " + std::to_string(id) +
           "\nTS Client Username Name: jsmith\nTS WinStation Name: NONE\nTS Client Name: \n"
           "TS Client IP: (null)\nTS Application Name: NONE\nTS Initial Program: NONE\n\n";
}

// Where `line` first stands in `trace`, or the trace's length.
std::size_t PositionOf(const std::vector<std::string>& trace, const std::string& line) {
    // An absent line thus counts as later than every line present, which callers must rule out
    // before they compare positions.
    return static_cast<std::size_t>(std::find(trace.begin(), trace.end(), line) - trace.begin());
}

TEST(FanOut, AServerHeldBackHoldsUpNoServerAfterItAndItsPartStillComesFirst) {
    const std::string domainPath = WriteTemp("held.json", HeldDomain);
    const std::string expected =
        "\nProcessing HELD server... \n\n" + JsmithBlock(1) +
        "\nProcessing FAST1 server... \n\n" + JsmithBlock(2) +
        "\n\n*** ERROR: cannot open server DOWN. ***\n\n"
        "\nProcessing EMPTY server... \n\n*** Session ID jsmith not found. ***\n"
        "\nProcessing FAST2 server... \n\n" + JsmithBlock(3);
    // One server at a time the hold is lifted, as the list order alone
    // decides there.
    EXPECT_EQ(RunSimAtBothFanOuts({"jsmith", "/SERVER:*"}, {"QUARROW_SIM=" + domainPath}).out,
              expected);

    // Worked on at once, the last server is done before the first one goes on,
    // whether one other worker takes every later server or each has its own;
    // the first server's part still comes first. 256 is more than there are
    // servers.
    const std::string tracePath = TempPath("held-trace");
    for (const char* fanOut : {"QUARROW_FAN_OUT=2", "QUARROW_FAN_OUT=32", "QUARROW_FAN_OUT=256"}) {
        // Each fan-out needs a fresh trace, or positions found in an earlier run's lines would be
        // compared.
        std::remove(tracePath.c_str());
        const ProcessResult result =
            RunSim({"jsmith", "/SERVER:*"},
                   {"QUARROW_SIM=" + domainPath, "QUARROW_SIM_TRACE=" + tracePath, fanOut});
        EXPECT_EQ(result.out, expected) << fanOut;
        EXPECT_EQ(result.err, "") << fanOut;
        EXPECT_EQ(result.status, 3) << fanOut;  // DOWN does not open
        const std::vector<std::string> trace = TraceLines(ReadFile(tracePath));
        // A server's sessions can be listed only once it has been opened, so this line marks the
        // moment when HELD goes on.
        const std::size_t heldListed = PositionOf(trace, "WTSEnumerateSessionsW HELD");
        // Without this stop, a missing listing would stand at the trace's length and the order
        // check below would pass for nothing. If the closing of FAST2 is missing instead, that
        // check fails by itself.
        ASSERT_LT(heldListed, trace.size()) << fanOut;
        EXPECT_LT(PositionOf(trace, "WTSCloseServer FAST2"), heldListed) << fanOut;
    }
    std::remove(tracePath.c_str());
    std::remove(domainPath.c_str());
}

}  // namespace
