#include "sessions/session_report.h"

#include "report/report_writer.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

namespace {

// The text is spliced in unescaped, so it must already be valid JSON. The host name has to agree
// with the u"TS" that the tests hand to RunOnServer.
std::string ServerWith(const std::string& session) {
    return R"({"hosts": {"TS": {"sessions": [)" + session + "]}}}";
}

// The default of 7 matches the "id" written in the sessions below; a test that uses another number
// has to change both.
SimRun Report(const std::string& session, SessionId id = 7) {
    return RunOnServer(ServerWith(session), u"TS", [&](ServerHandle server) {
        ReportSession(u"TS", server, id);
    });
}

// The expected print of FullSession, line for line; a change to one needs the same change to the
// other.
const char FullBlock[] =
    "TS Session ID: 7\n"
    "TS Client Username Name: jsmith\n"
    "TS WinStation Name: RDP-Tcp#0\n"
    "TS Client Name: PC42\n"
    "TS Client IP: 10.1.2.3\n"
    "TS Application Name: Ledger\n"
    "TS Initial Program: C:\\ledger.exe\n"
    "\n";

// In this raw string the two backslashes are a JSON escape, so the program path has one backslash,
// as in FullBlock.
const char FullSession[] =
    R"({"id": 7, "WTSUserName": "jsmith", "WTSWinStationName": "RDP-Tcp#0",
        "WTSClientName": "PC42", "WTSClientAddress": "10.1.2.3",
        "WTSApplicationName": "Ledger", "WTSInitialProgram": "C:\\ledger.exe"})";

// Each answer is released before the next query, so no more than one buffer is held at a time. The
// station name is queried once, though it is both printed and used to decide whether the session
// is on the console.
TEST(ReportSession, FullBlockQueriesEachAttributeOnceInLineOrder) {
    const SimRun run = Report(FullSession);
    EXPECT_EQ(run.output, FullBlock);
    EXPECT_EQ(run.trace, (std::vector<std::string>{
                             "WTSQuerySessionInformationW TS 7 WTSUserName",
                             "WTSFreeMemory",
                             "WTSQuerySessionInformationW TS 7 WTSWinStationName",
                             "WTSFreeMemory",
                             "WTSQuerySessionInformationW TS 7 WTSClientName",
                             "WTSFreeMemory",
                             "WTSQuerySessionInformationW TS 7 WTSClientAddress",
                             "WTSFreeMemory",
                             "WTSQuerySessionInformationW TS 7 WTSApplicationName",
                             "WTSFreeMemory",
                             "WTSQuerySessionInformationW TS 7 WTSInitialProgram",
                             "WTSFreeMemory",
                         }));
    EXPECT_TRUE(run.misuse.empty());
}

// The name is matched in any case but printed as the platform gave it. The client name "never"
// would show up in the output if the block went on.
TEST(ReportSession, ConsoleSessionStopsAfterTheWarning) {
    for (const char* name : {"Console", "CONSOLE", "console", "cOnSoLe"}) {
        const SimRun run = Report(std::string(R"({"id": 7, "WTSUserName": "admin",
            "WTSClientName": "never", "WTSWinStationName": ")") + name + "\"}");
        EXPECT_EQ(run.output, std::string("TS Session ID: 7\n"
                                          "TS Client Username Name: admin\n"
                                          "TS WinStation Name: ") +
                                  name +
                                  "\n"
                                  "Warning: The User is on the console of the selected server. "
                                  "There is no more information.\n\n");
        // The two queries are the user name and the station name; nothing after them is asked for.
        EXPECT_EQ(TraceLinesStartingWith(run, "WTSQuery").size(), 2u) << name;
        EXPECT_TRUE(run.misuse.empty());
    }
}

TEST(ReportSession, NearConsoleNamesGetTheFullBlock) {
    // Only A to Z fold, and the text compared is the attribute text itself.
    for (const char* name : {"Console ", "Consol", "C\\u00d3nsole", "Console#1"}) {
        const SimRun run = Report(std::string(R"({"id": 7, "WTSWinStationName": ")") + name +
                                  "\"}");
        // The initial program is the last line of the full block and is absent from the console
        // block, so finding it shows that the report did not stop early.
        EXPECT_NE(run.output.find("TS Initial Program: NONE\n\n"), std::string::npos) << name;
    }
}

// There are three forms of nothing: NONE for the station, application and initial program, an
// empty text for the user and client names, and (null) for the address.
TEST(ReportSession, EmptyValuesShowNoneOrNothing) {
    const SimRun run = Report(R"({"id": 7})");
    EXPECT_EQ(run.output,
              "TS Session ID: 7\n"
              "TS Client Username Name: \n"
              "TS WinStation Name: NONE\n"
              "TS Client Name: \n"
              "TS Client IP: (null)\n"
              "TS Application Name: NONE\n"
              "TS Initial Program: NONE\n"
              "\n");
    EXPECT_TRUE(run.misuse.empty());
}

// "*" refuses the query of every class. The failure message has no line end and is printed before
// the label, so both land on one line, and the error text then takes the place of the value.
TEST(ReportSession, RefusedQueriesShareTheLineWithTheirLabel) {
    const SimRun run = Report(R"({"id": 7, "refuse": ["*"]})");
    const std::string failed =
        "*** TS Query Session Information failed. ***";
    const std::string error = "Error Querying Session details on current Server.\n";
    // The last line end is the blank line that closes the block, which is printed even when every
    // query fails.
    EXPECT_EQ(run.output, "TS Session ID: 7\n" +
                              failed + "TS Client Username Name: " + error +
                              failed + "TS WinStation Name: " + error +
                              failed + "TS Client Name: " + error +
                              failed + "TS Client IP: " + error +
                              failed + "TS Application Name: " + error +
                              failed + "TS Initial Program: " + error + "\n");
    // A refused query hands out nothing, so nothing is released.
    EXPECT_TRUE(TraceLinesStartingWith(run, "WTSFreeMemory").empty());
    EXPECT_TRUE(run.misuse.empty());
}

// The session is on the console by its JSON, but that query is refused, so the report compares the
// error text instead.
TEST(ReportSession, OneRefusedClassLeavesTheOthers) {
    const SimRun run = Report(R"({"id": 7, "WTSWinStationName": "Console",
                                  "refuse": ["WTSWinStationName"]})");
    // The error text is no console name, so the whole block follows.
    EXPECT_NE(run.output.find("failed. ***TS WinStation Name: Error Querying Session details"),
              std::string::npos);
    EXPECT_NE(run.output.find("TS Initial Program: NONE\n\n"), std::string::npos);
    EXPECT_TRUE(run.misuse.empty());
}

// The session is looked up by its unsigned number and printed as a signed 32-bit one: 4294967295
// is 2^32 - 1, which shows as -1.
TEST(ReportSession, SessionNumberPrintsSigned) {
    const SimRun run = Report(R"({"id": 4294967295, "WTSWinStationName": "Console"})",
                              4294967295u);
    EXPECT_EQ(run.output.rfind("TS Session ID: -1\n", 0), 0u);
}

// The JSON writer is told of every field asked, in the report's order: a
// console is asked its state but no client part, so none of those is null
// for a refusal, nor named in "failed".
TEST(ReportSession, JsonAsksWhatTheWriterShowsAndNamesEachRefusal) {
    const struct {
        const char* session;
        std::vector<std::string> asked;
        const char* json;
    } cases[] = {
        {R"({"id": 7, "WTSWinStationName": "Console",
             "refuse": ["WTSClientName", "WTSSessionInfo"]})",
         {"WTSUserName", "WTSWinStationName", "WTSSessionInfo"},
         R"("console":true,"client_name":null,"client_address":null,"application":null,)"
         R"("initial_program":null,"state":null,"logon_time":null,"idle_seconds":null,)"
         R"("failed":["state","logon_time","idle_seconds"]})"},
        {R"({"id": 7, "WTSWinStationName": "Console", "refuse": ["WTSWinStationName"]})",
         {"WTSUserName", "WTSWinStationName", "WTSClientName", "WTSClientAddress",
          "WTSApplicationName", "WTSInitialProgram", "WTSSessionInfo"},
         R"("station":null,"console":false,"client_name":"",)"},
        {R"({"id": 7, "refuse": ["*"]})",
         {"WTSUserName", "WTSWinStationName", "WTSClientName", "WTSClientAddress",
          "WTSApplicationName", "WTSInitialProgram", "WTSSessionInfo"},
         R"("failed":["user","station","client_name","client_address","application",)"
         R"("initial_program","state","logon_time","idle_seconds"]})"},
    };
    ChooseReportWriter(true);
    for (const auto& c : cases) {
        const SimRun run = Report(c.session);
        std::vector<std::string> asked;
        for (const std::string& line : TraceLinesStartingWith(run, "WTSQuery")) {
            asked.push_back(line.substr(line.rfind(' ') + 1));
        }
        EXPECT_EQ(asked, c.asked) << c.session;
        EXPECT_NE(run.output.find(c.json), std::string::npos) << run.output;
        EXPECT_TRUE(run.misuse.empty());
    }
    ChooseReportWriter(false);
}

// The address is a JSON value, either a quoted string or an object with family and bytes, which is
// why the string cases carry their own quotes. An empty optional means that no text is expected.
struct AddressCase {
    const char* address;
    std::optional<std::u16string> text;
};

TEST(QuerySessionText, ClientAddressIsDottedIpv4OrNothing) {
    const AddressCase cases[] = {
        {R"("0.0.0.0")", u"0.0.0.0"},
        {R"("255.255.255.255")", u"255.255.255.255"},
        {R"("10.7.100.99")", u"10.7.100.99"},
        {R"({"AddressFamily": 2, "Address": [9, 9, 1, 2, 3, 4, 9]})", u"1.2.3.4"},
        {R"({"AddressFamily": 0, "Address": [0, 0, 1, 2, 3, 4]})", std::nullopt},
        {R"({"AddressFamily": 23, "Address": [0, 0, 1, 2, 3, 4]})", std::nullopt},
        {R"({"AddressFamily": 4294967295})", std::nullopt},
    };
    for (const AddressCase& c : cases) {
        std::optional<std::u16string> text;
        const SimRun run = RunOnServer(
            ServerWith(std::string(R"({"id": 1, "WTSClientAddress": )") + c.address + "}"), u"TS",
            [&](ServerHandle server) { text = QuerySessionText(u"TS", server, 1, WTSClientAddress); });
        EXPECT_EQ(text, c.text) << c.address;
        EXPECT_TRUE(run.misuse.empty());
    }
}

TEST(QuerySessionText, TextClassesByTheirEmptyRule) {
    const struct {
        WTS_INFO_CLASS infoClass;
        std::optional<std::u16string> empty;
    } cases[] = {
        {WTSInitialProgram, u"NONE"},  {WTSApplicationName, u"NONE"},
        {WTSWinStationName, u"NONE"},  {WTSUserName, u""},
        {WTSClientName, u""},          {static_cast<WTS_INFO_CLASS>(3), std::nullopt},
        {static_cast<WTS_INFO_CLASS>(15), std::nullopt},
        // A field of the report, but no text.
        {WTSSessionInfo, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::u16string> text;
        const SimRun run = RunOnServer(ServerWith(R"({"id": 1})"), u"TS", [&](ServerHandle server) {
            text = QuerySessionText(u"TS", server, 1, c.infoClass);
        });
        EXPECT_EQ(text, c.empty) << c.infoClass;
        // Every successful answer is released, whatever the class.
        EXPECT_EQ(TraceLinesStartingWith(run, "WTSFreeMemory").size(), 1u);
        EXPECT_TRUE(run.misuse.empty());
    }
}

// Guards against a fixed-size buffer on the way: all 100000 characters must come back. The run's
// output and trace are not needed, so its result is dropped.
TEST(QuerySessionText, LongValuesAreKeptWhole) {
    const std::string value(100000, 'v');
    std::optional<std::u16string> text;
    RunOnServer(ServerWith(R"({"id": 1, "WTSInitialProgram": ")" + value + "\"}"), u"TS",
                [&](ServerHandle server) { text = QuerySessionText(u"TS", server, 1, WTSInitialProgram); });
    EXPECT_EQ(text, std::u16string(100000, u'v'));
}

}  // namespace
