// Hostile and extreme input given to the whole program: each case with the
// exact output it must give.
#include "tests/support/process_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The start that output must have when the arguments are refused with status 2. ExpectCases
// compares only this prefix, so whatever follows the line is not checked here.
const char ParametersError[] = "*** ERROR: parameters are incorrect. ***\n";

// A domain whose current computer TS01 holds one session of user "x".
const char SmallDomain[] = R"({"computer_name": "TS01", "domain": "D", "servers": ["TS01"],
  "hosts": {"TS01": {"sessions": [{"id": 1, "WTSUserName": "x", "WTSWinStationName": "Console"}]}}})";

// For a session whose station is "Console" the report ends in the warning, where Block has the
// client and program lines. It is a std::string so that the tests can append it to other text with
// +.
const std::string ConsoleOfX =
    "TS Session ID: 1\nTS Client Username Name: x\nTS WinStation Name: Console\n"
    "Warning: The User is on the console of the selected server. There is no more information.\n\n";

// Builds the report of a session that is not on the console. Only the id, user and initial program
// vary. The rest is what the program prints for attributes the domain leaves out: "NONE" for the
// station and application, empty for the client name and "(null)" for the address. A test that
// sets one of those must spell its block out, as the formats test does.
std::string Block(std::uint32_t id, const std::string& user, const std::string& program = "NONE") {
    return "TS Session ID: " + std::to_string(id) + "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: NONE\nTS Client Name: \nTS Client IP: (null)\n"
           "TS Application Name: NONE\nTS Initial Program: " + program + "\n\n";
}

// Appends `item` to a JSON list's inside, with a comma after the first.
void AppendItem(std::string& list, const std::string& item) {
    // An empty list marks the first item, so callers start from an empty string: adding A, then B,
    // gives "A" and then "A,B". An empty first item would leave the second without its comma.
    if (!list.empty()) {
        list += ',';
    }
    list += item;
}

struct HostileCase {
    std::vector<std::string> arguments;
    std::string out;  // the whole output, or its start when it is the parameters error
    // In these tables 0 is success, 1 is no session found, 2 is refused arguments and 3 is a
    // server that could not be opened. The value also picks how `out` is compared: 2 means by
    // prefix, anything else means exactly.
    int status;
};

// Writes the domain to one temporary file and runs every case against it through QUARROW_SIM. The
// checks are EXPECT, not ASSERT, so a failing case neither hides later ones nor skips the removal
// of the file at the end. Failures and skips name the case by its index in the list, counted from
// 0.
void ExpectCases(const std::string& domain, const std::vector<HostileCase>& cases) {
    const std::string path = WriteTemp("hostile.json", domain);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const HostileCase& c = cases[i];
        // The 100000-character arguments may be more than a platform lets a process be started
        // with. Such a case is reported and skipped, not failed, while the rest of the table still
        // runs.
        if (!CommandLineFits(c.arguments)) {
            std::printf("case %zu: a command line this long cannot be given here\n", i);
            continue;
        }
        // A command that walks servers goes through the helper for both fan-outs, so its one
        // expected text must hold however many servers are worked on at a time.
        const ProcessResult result = WalksServers(c.arguments)
                                         ? RunSimAtBothFanOuts(c.arguments, {"QUARROW_SIM=" + path})
                                         : RunSim(c.arguments, {"QUARROW_SIM=" + path});
        if (c.status == 2) {
            // rfind with position 0 can match only at the start, so it gives 0 for a prefix and
            // npos otherwise, without searching the rest of a long output.
            EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << "case " << i;
        } else {
            EXPECT_EQ(result.out, c.out) << "case " << i;
        }
        EXPECT_EQ(result.status, c.status) << "case " << i;
        EXPECT_EQ(result.err, "") << "case " << i;
    }
    std::remove(path.c_str());
}

// With a /SERVER: option present, either argument may have 79 characters but not 80, in either
// order. Without one there is no such limit: 100000 characters are looked up and echoed whole. The
// cases also pin that a second plain argument is ignored unless it is "*", which selects all
// sessions from either position, and that a huge run of digits is simply not found.
TEST(HostileInput, ArgumentLengthsInEachPosition) {
    const std::string q79(79, 'q');
    const std::string q80(80, 'q');
    const std::string huge(100000, 'q');
    // "/SERVER:" is 8 characters, so 71 more make 79, the longest accepted; the limit counts the
    // whole option, not just the server name.
    const std::string option79 = "/SERVER:" + std::string(71, 'a');
    const std::string option80 = option79 + "a";
    const std::string cannotOpen79 = "\n\n*** ERROR: cannot open server " + std::string(71, 'a') +
                                     ". ***\n\n";
    const std::string all = "\nProcess ALL Sessions on current server... \n\n" + ConsoleOfX;
    ExpectCases(SmallDomain, {
        {{q79, "/SERVER:TS01"}, "*** Session ID " + q79 + " not found. ***\n", 1},
        {{"/SERVER:TS01", q79}, "*** Session ID " + q79 + " not found. ***\n", 1},
        {{q80, "/SERVER:TS01"}, ParametersError, 2},
        {{"/SERVER:TS01", q80}, ParametersError, 2},
        {{huge, "/SERVER:TS01"}, ParametersError, 2},
        {{"/SERVER:TS01", huge}, ParametersError, 2},
        {{"x", option79}, cannotOpen79, 3},
        {{option79, "x"}, cannotOpen79, 3},
        {{"x", option80}, ParametersError, 2},
        {{option80, "*"}, ParametersError, 2},
        {{"*", "/SERVER:" + huge}, ParametersError, 2},
        {{huge}, "*** Session ID " + huge + " not found. ***\n", 1},
        {{huge, "x"}, "*** Session ID " + huge + " not found. ***\n", 1},
        {{"x", huge}, ConsoleOfX, 0},
        {{"*", huge}, all, 0},
        {{huge, "*"}, all, 0},
        {{std::string(100000, '7')}, "*** Session ID " + std::string(100000, '7') +
                                         " not found. ***\n", 1},
    });
}

TEST(HostileInput, BytesThatAreNotUtf8) {
    ExpectCases(SmallDomain, {
        {{"\xff\xfe"}, "*** Session ID ?? not found. ***\n", 1},
        {{"a\xc0\xaf" "b"}, "*** Session ID a??b not found. ***\n", 1},
        {{"\xed\xa0\x80"}, "*** Session ID ??? not found. ***\n", 1},
        {{"x\xe2\x82"}, "*** Session ID x?? not found. ***\n", 1},
        {{"\xff", "/SERVER:\xfe*"}, "", 1},
    });
}

// Formats in any text are printed as text, and control characters of any text
// from the platform or the command line as "?", so that no session can send
// a terminal its controls or forge lines of the report.
TEST(HostileInput, FormatsAreTextAndControlCharactersQuestionMarks) {
    const std::string domain = R"({"computer_name": "%s%n", "domain": "%d",
      "servers": ["%n%s\u0007", "%s%n"],
      "hosts": {"%s%n": {"sessions": [
        {"id": 3, "WTSUserName": "%s%n%d\u0001\t", "WTSWinStationName": "%n\r",
         "WTSClientName": "%%s\nTS Client IP: 6.6.6.6", "WTSClientAddress": "1.2.3.4",
         "WTSApplicationName": "%d%d%d\u009b2J",
         "WTSInitialProgram": "a\u001b]0;owned\u0007\u001b[2Jb"}]}}})";
    const std::string block =
        "TS Session ID: 3\nTS Client Username Name: %s%n%d??\nTS WinStation Name: %n?\n"
        "TS Client Name: %%s?TS Client IP: 6.6.6.6\nTS Client IP: 1.2.3.4\n"
        "TS Application Name: %d%d%d?2J\nTS Initial Program: a?]0;owned??[2Jb\n\n";
    // Lookup uses the real text, not the printed one: "%S%N%D" with its two control characters
    // finds the user regardless of case, and the report shows the stored spelling. In the walk,
    // the first server has no host and fails to open, the second is still processed, and the
    // status stays 3.
    ExpectCases(domain, {
        {{"3"}, block, 0},
        {{"%S%N%D\x01\t"}, block, 0},
        {{"%n"}, "*** Session ID %n not found. ***\n", 1},
        {{"a\x1b[2J\nb\xc2\x9b"}, "*** Session ID a?[2J?b? not found. ***\n", 1},
        {{"*", "/SERVER:%*"},
         "\nProcess ALL Sessions on %* server... \n\n"
         "\n\n*** ERROR: cannot open server %n%s?. ***\n\n"
         "\nProcessing %s%n server... \n\n" + block,
         3},
        {{"*", "/SERVER:\x1b[2J*"}, "\nProcess ALL Sessions on ?[2J* server... \n\n", 0},
        {{"%d", "/SERVER:%s%d"}, "\n\n*** ERROR: cannot open server %s%d. ***\n\n", 3},
    });
}

TEST(HostileInput, UnitsOf256AndAbove) {
    const std::string domain = R"({"computer_name": "TS01", "domain": "D",
      "hosts": {"TS01": {"sessions": [
        {"id": 1, "WTSUserName": "\u0100\u4e2d\ud83d\ude00x", "WTSWinStationName": "\u00ff"}]}}})";
    ExpectCases(domain, {
        {{"1"}, "TS Session ID: 1\nTS Client Username Name: ???x\nTS WinStation Name: \xff\n"
                "TS Client Name: \nTS Client IP: (null)\nTS Application Name: NONE\n"
                "TS Initial Program: NONE\n\n", 0},
        {{"\xc4\x80\xe4\xb8\xad\xf0\x9f\x98\x80X"}, "TS Session ID: 1\nTS Client Username Name: "
                "???x\nTS WinStation Name: \xff\nTS Client Name: \nTS Client IP: (null)\n"
                "TS Application Name: NONE\nTS Initial Program: NONE\n\n", 0},
        {{"\xc4\x81"}, "*** Session ID ? not found. ***\n", 1},
    });
}

TEST(HostileInput, AttributeTextsOfEveryLength) {
    std::string sessions;
    std::vector<HostileCase> cases;
    std::uint32_t id = 1;
    // The lengths sit on both sides of 1000 and far beyond it, so a text cut or dropped at that
    // size would show. Each gets its own session, with ids 1 to 5, and a case that asks for it by
    // id.
    for (std::size_t length : {1, 999, 1000, 1001, 100000}) {
        const std::string program(length, 'p');
        AppendItem(sessions, R"({"id": )" + std::to_string(id) + R"(, "WTSInitialProgram": ")" +
                                 program + "\"}");
        cases.push_back({{std::to_string(id)}, Block(id, "", program), 0});
        ++id;
    }
    ExpectCases(R"({"computer_name": "TS01", "domain": "D", "hosts": {"TS01": {"sessions": [)" +
                    sessions + "]}}}",
                cases);
}

TEST(HostileInput, HundredThousandServers) {
    std::string servers;
    std::string expected = "\nProcess ALL Sessions on S* server... \n\n";
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "S" + std::to_string(i);
        AppendItem(servers, "\"" + name + "\"");
        // Only S99999 has a host entry, so each server before it must report a failed open, in
        // list order. That single success at the end does not clear status 3.
        if (i < 99999) {
            expected += "\n\n*** ERROR: cannot open server " + name + ". ***\n\n";
        }
    }
    expected += "\nProcessing S99999 server... \n\n" + Block(7, "last");
    ExpectCases(R"({"domain": "D", "servers": [)" + servers +
                    R"(], "hosts": {"S99999": {"sessions": [{"id": 7, "WTSUserName": "last"}]}}})",
                {{{"*", "/SERVER:S*"}, expected, 3}});
}

TEST(HostileInput, HundredThousandSessions) {
    std::string sessions;
    std::string all = "\nProcess ALL Sessions on current server... \n\n";
    for (std::uint32_t id = 0; id < 100000; ++id) {
        const std::string user = "u" + std::to_string(id);
        AppendItem(sessions, R"({"id": )" + std::to_string(id) + R"(, "WTSUserName": ")" + user +
                                 "\"}");
        // Listing with "*" stops short of id 65535, so sessions 0 to 65534 are expected and the
        // later ones are not. Asking for 99999 by user name or by id still finds it, as the cases
        // below check.
        if (id < 0xFFFF) {
            all += Block(id, user);
        }
    }
    ExpectCases(R"({"computer_name": "TS01", "domain": "D", "servers": ["TS01"],
                    "hosts": {"TS01": {"sessions": [)" + sessions + "]}}}",
                {
                    {{"*"}, all, 0},
                    {{"U99999"}, Block(99999, "u99999"), 0},
                    {{"99999"}, Block(99999, "u99999"), 0},
                    {{"nobody"}, "*** Session ID nobody not found. ***\n", 1},
                });
}

TEST(BrokenOutput, ClosedFullOrEarlyClosingOutputEndsQuietly) {
    std::string sessions;
    for (int id = 0; id < 20000; ++id) {
        AppendItem(sessions, R"({"id": )" + std::to_string(id) + "}");
    }
    const std::string path = WriteTemp("broken.json", R"({"computer_name": "TS01", "domain": "D",
        "servers": ["TS01"], "hosts": {"TS01": {"sessions": [)" + sessions + "]}}}");
    const std::string trace = TempPath("broken-trace");
    const std::vector<std::string> environment{"QUARROW_SIM=" + path, "QUARROW_SIM_TRACE=" + trace};

    // A closed standard output is opened on /dev/null, so that no file opened
    // later takes its place; the output is lost all the same, so the run
    // does not succeed.
    std::remove(trace.c_str());
    const ProcessResult closed = RunSim({"*"}, environment, OutputTo::Closed);
    EXPECT_EQ(closed.status, 4);
    EXPECT_EQ(closed.err, "");
    EXPECT_EQ(ReadFile(trace).find("TS Session ID"), std::string::npos);

    // A walk whose output is lost starts no server after it knows, which one
    // server at a time is after the first.
    const struct {
        const char* fanOut;
        std::size_t mostOpened;
    } walks[] = {{"QUARROW_FAN_OUT=1", 1}, {"QUARROW_FAN_OUT=32", 3}};
    const std::string walkPath = WriteTemp("walk.json", R"({"domain": "D",
        "servers": ["A", "B", "C"], "hosts": {"A": {"sessions": [{"id": 1}]},
        "B": {"sessions": [{"id": 2}]}, "C": {"sessions": [{"id": 3}]}}})");
    for (const auto& w : walks) {
        std::remove(trace.c_str());
        const std::vector<std::string> walkEnvironment{"QUARROW_SIM=" + walkPath,
                                                       "QUARROW_SIM_TRACE=" + trace, w.fanOut};
        const ProcessResult walk = RunSim({"*", "/SERVER:*"}, walkEnvironment, OutputTo::Closed);
        EXPECT_EQ(walk.status, 4) << w.fanOut;
        EXPECT_EQ(walk.err, "") << w.fanOut;
        std::size_t opened = 0;
        for (const std::string& line : TraceLines(ReadFile(trace))) {
            opened += line.rfind("WTSOpenServerW", 0) == 0 ? 1 : 0;
        }
        EXPECT_GE(opened, 1u) << w.fanOut;
        EXPECT_LE(opened, w.mostOpened) << w.fanOut;
    }
    std::remove(walkPath.c_str());

    // Output that cannot be written is no success, but nothing is said of it;
    // its loss outweighs whatever it said.
    const ProcessResult full = RunSim({"*"}, environment, OutputTo::Full);
    EXPECT_EQ(full.status, 4);
    EXPECT_EQ(full.err, "");
    const ProcessResult fullRefused = RunSim({"a", "b", "c"}, environment, OutputTo::Full);
    EXPECT_EQ(fullRefused.status, 4);
    EXPECT_EQ(fullRefused.err, "");

    // A reader that goes away is lost output too, on every system: no
    // SIGPIPE ends the run instead.
    const ProcessResult pipe = RunSim({"*"}, environment, OutputTo::EarlyClosingPipe);
    EXPECT_EQ(pipe.out, "\n");
    EXPECT_EQ(pipe.status, 4);
    EXPECT_EQ(pipe.err, "");
    std::remove(trace.c_str());
    std::remove(path.c_str());
}

}  // namespace
