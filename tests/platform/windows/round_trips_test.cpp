// The Windows layer at the network's floor: the names of every session from
// one level-1 list, asked at a listing's first name query, where the system
// has it, the calls of today where it has not, and the probe of the SMB port
// beside the open, over the stand-in for the system's calls.
#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/windows/session_names.h"
#include "platform/windows/windows_testing.h"
#include "tests/platform/windows/fake_system.h"
#include "tests/support/output_capture.h"
#include "text/wide_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Shown(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The answer of one text query, or "(failed)".
std::u16string Query(ServerHandle server, SessionId session, WTS_INFO_CLASS infoClass) {
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    if (WTSQuerySessionInformationW(server, session, infoClass, &answer, &bytes) == 0) {
        return u"(failed)";
    }
    std::u16string text(static_cast<const char16_t*>(answer));
    WTSFreeMemory(answer);
    return text;
}

// Opens TS01 and takes its session list, as a walk does.
ServerHandle OpenAndList() {
    ServerHandle server = WTSOpenServerW(u"TS01");
    if (server != nullptr) {
        WTS_SESSION_INFOW* list = nullptr;
        std::uint32_t count = 0;
        if (WTSEnumerateSessionsW(server, 0, 1, &list, &count) != 0) {
            WTSFreeMemory(list);
        }
    }
    return server;
}

TEST(LevelOneList, TheFirstNameQueryOfAListingAsksForItAndItAnswersTheNamesItHolds) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
    Answers.sessions = {1, 2, 3};
    // Session 3 is one the caller may not query, which the level-1 list
    // leaves out; session 2 has no user.
    Answers.levelOne = {ExportedCall::Answered,
                        0,
                        {{1, u"RDP-Tcp#0", u"jsmith"}, {2, u"console", std::nullopt}}};
    Answers.text = u"asked";
    ServerHandle server = OpenAndList();
    ASSERT_NE(server, nullptr);
    // Neither the open, nor its listing, nor a query of another attribute
    // asks for it.
    EXPECT_EQ(Query(server, 1, WTSClientName), u"asked");
    EXPECT_EQ(Answers.levelOneLists, 0);
    EXPECT_EQ(Answers.textQueries, 1);
    // The first name query does, once for the listing.
    EXPECT_EQ(Query(server, 1, WTSWinStationName), u"RDP-Tcp#0");
    EXPECT_EQ(Answers.levelOneLists, 1);
    // Read from the copies: the system's list is released, its texts gone.
    ASSERT_EQ(Answers.releases.size(), 1u);
    EXPECT_EQ(Answers.releases[0].typeClass, 2u);
    EXPECT_EQ(Answers.releases[0].count, 2u);
    EXPECT_EQ(Query(server, 1, WTSUserName), u"jsmith");
    EXPECT_EQ(Query(server, 2, WTSUserName), u"");
    EXPECT_EQ(Query(server, 2, WTSWinStationName), u"console");
    EXPECT_EQ(Answers.textQueries, 1);
    // The session it leaves out is asked for as before, and the list is not
    // asked again for it.
    EXPECT_EQ(Query(server, 3, WTSUserName), u"asked");
    EXPECT_EQ(Query(server, 3, WTSWinStationName), u"asked");
    EXPECT_EQ(Answers.textQueries, 3);
    // The other attributes are the system's own answers still.
    for (const WTS_INFO_CLASS infoClass : {WTSApplicationName, WTSInitialProgram}) {
        EXPECT_EQ(Query(server, 1, infoClass), u"asked");
    }
    EXPECT_EQ(Answers.textQueries, 5);
    EXPECT_EQ(Answers.levelOneLists, 1);
    // A later listing drops the copies, and its first name query asks for
    // the list again: the new answer, not the old one.
    Answers.levelOne.sessions[0].user = u"adoe";
    WTS_SESSION_INFOW* list = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(WTSEnumerateSessionsW(server, 0, 1, &list, &count), 1);
    WTSFreeMemory(list);
    EXPECT_EQ(Answers.levelOneLists, 1);
    EXPECT_EQ(Query(server, 1, WTSUserName), u"adoe");
    EXPECT_EQ(Query(server, 2, WTSWinStationName), u"console");
    EXPECT_EQ(Answers.levelOneLists, 2);
    EXPECT_EQ(Answers.releases.size(), 2u);
    EXPECT_EQ(Answers.textQueries, 5);
    WTSCloseServer(server);
    EXPECT_TRUE(ErrorLines().empty());
}

TEST(LevelOneList, WhereItIsMissingOrFailsEachSessionIsAskedAsBefore) {
    const struct {
        const char* name;
        ExportedCall call;
        std::uint32_t error;
        const char16_t* why;  // what the debug line says of the list
    } cases[] = {
        {"failing without a code (Wine's stub)", ExportedCall::Failed, 0,
         u"the level-1 session list failed: no error code given"},
        {"error 1745", ExportedCall::Failed, 1745, u"the level-1 session list failed: error 1745"},
        {"error 1717", ExportedCall::Failed, 1717, u"the level-1 session list failed: error 1717"},
        {"error 120", ExportedCall::Failed, 120, u"the level-1 session list failed: error 120"},
        {"error 5", ExportedCall::Failed, 5,
         u"the level-1 session list failed: error 5: Access is denied."},
        {"an older system without the export", ExportedCall::Missing, 0,
         u"this system has no WTSEnumerateSessionsExW"},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
        Answers.sessions = {1, 2};
        Answers.levelOne = {c.call, c.error, {{1, u"RDP-Tcp#0", u"jsmith"}}};
        Answers.text = u"asked";
        ServerHandle server = OpenAndList();
        ASSERT_NE(server, nullptr) << c.name;
        // Nothing is said, or asked, before the first name query.
        EXPECT_TRUE(ErrorLines().empty()) << c.name;
        EXPECT_EQ(Answers.levelOneLists, 0) << c.name;
        for (const SessionId session : {1u, 2u}) {
            EXPECT_EQ(Query(server, session, WTSUserName), u"asked") << c.name;
            EXPECT_EQ(Query(server, session, WTSWinStationName), u"asked") << c.name;
        }
        EXPECT_EQ(Answers.textQueries, 4) << c.name;
        // A failing list is asked once (a missing one cannot be), and not
        // again for a later listing of the server.
        WTS_SESSION_INFOW* list = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(WTSEnumerateSessionsW(server, 0, 1, &list, &count), 1) << c.name;
        WTSFreeMemory(list);
        EXPECT_EQ(Query(server, 1, WTSUserName), u"asked") << c.name;
        EXPECT_EQ(Answers.textQueries, 5) << c.name;
        EXPECT_EQ(Answers.levelOneLists, c.call == ExportedCall::Failed ? 1 : 0) << c.name;
        EXPECT_TRUE(Answers.releases.empty()) << c.name;
        WTSCloseServer(server);
        // Said once for the server.
        EXPECT_EQ(ErrorLines(), std::vector<std::u16string>{u"quarrow: server TS01: " +
                                                            std::u16string(c.why) +
                                                            u"; each session's names are asked for"})
            << c.name;
    }
}

// Runs the program as a process start would, its output captured.
int RunProgram(const std::vector<std::u16string>& arguments, std::string* output) {
    TakeCapturedOutput();
    const int status = RunQuarrowMain(arguments);
    *output = TakeCapturedOutput();
    return status;
}

const char16_t* const WalkedServers[] = {u"TS01", u"TS02", u"TS03"};

// Three servers of three sessions, session 1 each one's console, jsmith on
// TS02 alone, session 9 on TS02 alone; their answers the same through the
// level-1 list as through each query.
void SetUpTheWalk(ExportedCall levelOne) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_SERVERS", u"C:\\servers"}, {u"QUARROW_DEBUG", u"1"}};
    Answers.files = {{u"C:\\servers", "TS01\r\nTS02\r\nTS03\r\n"}};
    for (const char16_t* name : WalkedServers) {
        const bool second = std::u16string(name) == u"TS02";
        FakeHost host;
        host.sessions = {1, 2, second ? 9u : 3u};
        host.levelOne.call = levelOne;
        host.levelOne.error = 1745;
        for (const std::uint32_t id : host.sessions) {
            const std::u16string number(1, static_cast<char16_t>(u'0' + id));
            const std::u16string user = second && id == 2 ? u"jsmith" : u"user" + number;
            const std::u16string station = id == 1 ? u"console" : u"RDP-Tcp#" + number;
            host.levelOne.sessions.push_back({id, station, user});
            host.texts[{id, WTSUserName}] = user;
            host.texts[{id, WTSWinStationName}] = station;
            host.texts[{id, WTSClientName}] = u"PC" + number;
            host.texts[{id, WTSApplicationName}] = u"";
            host.texts[{id, WTSInitialProgram}] = u"explorer.exe";
        }
        Answers.hosts[name] = host;
    }
    Answers.family = 2;
    const std::uint8_t address[20] = {0, 0, 10, 1, 2, 3};
    std::copy(std::begin(address), std::end(address), Answers.address);
}

// The debug lines that say a server's names are asked of each session.
int SaidAskedOfEachSession(const std::u16string& server) {
    int said = 0;
    for (const std::u16string& line : ErrorLines()) {
        if (line.find(u"server " + server + u": ") != std::u16string::npos &&
            line.find(u"each session's names are asked for") != std::u16string::npos) {
            ++said;
        }
    }
    return said;
}

TEST(LevelOneList, EachSearchAsksForItOnlyOfAServerThatItAsksANameOfAndPrintsTheSameBytes) {
    // What a server costs beyond its open and session list.
    struct Costs {
        int levelOneLists;   // with the list, or failing
        int queriesWith;     // WTSQuerySessionInformationW, with the list (none of a name)
        int queriesWithout;  // the same where the list fails or is missing
        int namesWithout;    // of them, user and window-station names
    };
    const struct {
        const char* name;
        std::vector<std::u16string> arguments;
        const char* shows;    // a line of the output
        Costs costs[3];       // TS01, TS02, TS03
    } cases[] = {
        // A name for every session searched; jsmith's reported (its
        // client name, address, application and program).
        {"a user search", {u"jsmith", u"/SERVER:TS*"}, "TS Client Username Name: jsmith",
         {{1, 0, 3, 3}, {1, 4, 9, 5}, {1, 0, 3, 3}}},
        // No name asked where session 9 is not; where it is, the list in
        // place of its two names.
        {"a number search", {u"9", u"/SERVER:TS*"}, "TS WinStation Name: RDP-Tcp#9",
         {{0, 0, 0, 0}, {1, 4, 6, 2}, {0, 0, 0, 0}}},
        // Every session: the console's two names, and the others' six
        // queries.
        {"every session", {u"*", u"/SERVER:TS*"}, "TS Client Name: PC9",
         {{1, 8, 14, 6}, {1, 8, 14, 6}, {1, 8, 14, 6}}},
        // JSON asks each session's times as well.
        {"every session in JSON", {u"--json", u"*", u"/SERVER:TS*"}, "\"station\":\"console\"",
         {{1, 11, 17, 6}, {1, 11, 17, 6}, {1, 11, 17, 6}}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> arguments = {u"quarrow"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string expected;
        int expectedStatus = 0;
        for (const ExportedCall levelOne :
             {ExportedCall::Answered, ExportedCall::Failed, ExportedCall::Missing}) {
            const std::string mode = levelOne == ExportedCall::Answered ? "with the list"
                                     : levelOne == ExportedCall::Failed ? "the list failing"
                                                                        : "the list missing";
            SetUpTheWalk(levelOne);
            std::string output;
            const int status = RunProgram(arguments, &output);
            int lists = 0;
            for (int i = 0; i < 3; ++i) {
                const Costs& cost = c.costs[i];
                const FakeHost& host = Answers.hosts[WalkedServers[i]];
                const std::string where = std::string(c.name) + ", " + mode + ", " +
                                          Shown(WalkedServers[i]);
                EXPECT_EQ(host.levelOneLists,
                          levelOne == ExportedCall::Missing ? 0 : cost.levelOneLists)
                    << where;
                const bool listed = levelOne == ExportedCall::Answered;
                EXPECT_EQ(host.queries, listed ? cost.queriesWith : cost.queriesWithout) << where;
                EXPECT_EQ(host.nameQueries, listed ? 0 : cost.namesWithout) << where;
                // Said once for each server whose names were asked for.
                EXPECT_EQ(SaidAskedOfEachSession(WalkedServers[i]), listed ? 0 : cost.levelOneLists)
                    << where;
                lists += cost.levelOneLists;
            }
            EXPECT_EQ(static_cast<int>(Answers.releases.size()),
                      levelOne == ExportedCall::Answered ? lists : 0)
                << c.name << ", " << mode;
            if (levelOne == ExportedCall::Answered) {
                expected = output;
                expectedStatus = status;
                EXPECT_NE(output.find(c.shows), std::string::npos) << c.name << "\n" << output;
            } else {
                // Byte for byte what the list gives.
                EXPECT_EQ(output, expected) << c.name << ", " << mode;
                EXPECT_EQ(status, expectedStatus) << c.name << ", " << mode;
            }
        }
    }
}

// One server, TS01, of eight sessions beside its console, its names in the
// level-1 list, each query of it as `host` says.
void SetUpOneServer(std::uint32_t busyError, int awaitInFlight) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
    FakeHost host;
    host.levelOne.call = ExportedCall::Answered;
    for (std::uint32_t id = 1; id <= 9; ++id) {
        const std::u16string number(1, static_cast<char16_t>(u'0' + id));
        const std::u16string station = id == 1 ? u"console" : u"RDP-Tcp#" + number;
        host.sessions.push_back(id);
        host.levelOne.sessions.push_back({id, station, u"user" + number});
        host.texts[{id, WTSClientName}] = u"PC" + number;
        host.texts[{id, WTSInitialProgram}] = u"app" + number + u".exe";
    }
    host.busyError = busyError;
    host.awaitInFlight = awaitInFlight;
    Answers.hosts[u"TS01"] = host;
}

// Runs the program with QUARROW_SESSION_FAN_OUT set to `fanOut` (empty: the
// default) for its length.
int RunAtSessionFanOut(const char* fanOut, const std::vector<std::u16string>& arguments,
                       std::string* output) {
    static char setting[64];
    std::snprintf(setting, sizeof setting, "QUARROW_SESSION_FAN_OUT=%s", fanOut);
    putenv(setting);
    const int status = RunProgram(arguments, output);
    std::snprintf(setting, sizeof setting, "QUARROW_SESSION_FAN_OUT=");
    putenv(setting);
    return status;
}

// The debug lines that say TS01 takes its queries one at a time.
std::vector<std::u16string> SaidOneAtATime() {
    std::vector<std::u16string> said;
    for (const std::u16string& line : ErrorLines()) {
        if (line.find(u"its sessions are asked about one at a time") != std::u16string::npos) {
            said.push_back(line);
        }
    }
    return said;
}

TEST(SideBySide, QueriesAreInFlightTogetherOnOneHandleAndPrintWhatOneAtATimePrints) {
    for (const bool json : {false, true}) {
        std::vector<std::u16string> arguments = {u"quarrow", u"*", u"/SERVER:TS01"};
        if (json) {
            arguments.push_back(u"--json");
        }
        SetUpOneServer(0, 0);
        std::string alone;
        const int aloneStatus = RunAtSessionFanOut("1", arguments, &alone);
        EXPECT_EQ(Answers.hosts[u"TS01"].mostInFlight, 1);
        // Each query waits until four are in flight at once: one at a time,
        // each would wait its five seconds out.
        SetUpOneServer(0, 4);
        std::string together;
        const int status = RunAtSessionFanOut("", arguments, &together);
        EXPECT_GE(Answers.hosts[u"TS01"].mostInFlight, 4);
        EXPECT_EQ(together, alone) << (json ? "json" : "text");
        EXPECT_EQ(status, aloneStatus);
        EXPECT_NE(together.find("app9.exe"), std::string::npos) << together;
        EXPECT_TRUE(SaidOneAtATime().empty());
    }
}

TEST(SideBySide, AServerBusyWithQueriesBesideOthersIsAskedOneAtATimeAndNothingFails) {
    const std::vector<std::u16string> arguments = {u"quarrow", u"*", u"/SERVER:TS01"};
    SetUpOneServer(0, 0);
    std::string alone;
    const int aloneStatus = RunAtSessionFanOut("1", arguments, &alone);
    ASSERT_EQ(aloneStatus, 0) << alone;
    for (const std::uint32_t code : {1723u, 1727u, 1753u, 14u, 8u}) {
        // The first query stays in flight until a second has been refused.
        SetUpOneServer(code, 2);
        std::string output;
        const int status = RunAtSessionFanOut("", arguments, &output);
        const FakeHost& host = Answers.hosts[u"TS01"];
        EXPECT_GE(host.busyRefusals, 1) << code;
        // Refused only while the queries beside the first were in flight.
        EXPECT_LE(host.busyRefusals, 15) << code;
        EXPECT_EQ(output, alone) << code;
        EXPECT_EQ(status, aloneStatus) << code;
        const std::vector<std::u16string> said = SaidOneAtATime();
        ASSERT_EQ(said.size(), 1u) << code;
        EXPECT_EQ(said[0].rfind(u"quarrow: server TS01: a query made beside others failed: error " +
                                    DecimalText(code),
                                0),
                  0u)
            << code;
    }
    // Any other error is the query's answer, as it would be alone.
    SetUpOneServer(5, 2);
    std::string output;
    EXPECT_EQ(RunAtSessionFanOut("", arguments, &output), 3);
    EXPECT_NE(output.find("*** TS Query Session Information failed. ***"), std::string::npos);
    EXPECT_TRUE(SaidOneAtATime().empty());
}

// The probes of `name` made since the answers were set. A probe of another
// test's server may still come late: each test probes names of its own.
std::vector<ProbeCall> ProbesOf(const std::u16string& name) {
    const std::lock_guard<std::mutex> guard(FakeLock);
    std::vector<ProbeCall> calls;
    for (const ProbeCall& call : Answers.probeCalls) {
        if (call.name == name) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Lets the stalled opens go once a debug line that holds `text` is written.
std::thread LetGoOnceSaid(const std::u16string& text) {
    return std::thread([text] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::u16string& line : ErrorLines()) {
                if (line.find(text) != std::u16string::npos) {
                    LetStalledOpensGo();
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

TEST(Probe, ADownServerIsKnownBeforeTheOpenGivesUpAndNoServerIsLostToIt) {
    constexpr auto Slow = std::chrono::seconds(20);
    const struct {
        const char* name;
        ProbeScript probe;
        bool stalls;      // the open answers only when let go
        int deadlineMs;   // the open's deadline
        const char16_t* letGoAfter;  // the line after which the stalled open is let go
        bool opens;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"every address refuses", {PortProbe::Refused, 0}, true, 30000, nullptr, false,
         {u"quarrow: server TS-P: TCP 445 of TS-P refused; it cannot be opened"}},
        {"no answer within the connect timeout", {PortProbe::NoAnswer, 30}, true, 30000, nullptr,
         false, {u"quarrow: server TS-P: TCP 445 of TS-P: no answer within 5 s; it cannot be opened"}},
        {"accepted, then the server does not answer: the deadline stays",
         {PortProbe::Accepted, 0}, true, 300, nullptr, false,
         {u"quarrow: server TS-P: TCP 445 of TS-P accepts; the open goes on",
          u"quarrow: server TS-P: no answer before the open's deadline; the call is left behind"}},
        {"accepted, and the open answers", {PortProbe::Accepted, 0}, true, 30000, u"accepts",
         true, {u"quarrow: server TS-P: TCP 445 of TS-P accepts; the open goes on"}},
        {"not known to the resolver: the open decides", {PortProbe::NotKnown, 0}, true, 30000,
         u"left to the open", true,
         {u"quarrow: server TS-P: TS-P is not known to the resolver, left to the open"}},
        {"a probe that cannot be made: the open decides", {PortProbe::NotMade, 0}, true, 30000,
         u"left to the open", true,
         {u"quarrow: server TS-P: TCP 445 of TS-P not probed: error 10050; left to the open"}},
        {"the open answers first: the probe is given up", {PortProbe::Refused, 500}, false, 30000,
         nullptr, true, {}},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
        Answers.levelOne.call = ExportedCall::Answered;
        Answers.probes[u"TS-P"] = c.probe;
        StallOpensOf(c.stalls ? std::set<std::u16string>{u"TS-P"} : std::set<std::u16string>{});
        WindowsUseOpenDeadline(std::chrono::milliseconds(c.deadlineMs));
        std::thread letGo;
        if (c.letGoAfter != nullptr) {
            letGo = LetGoOnceSaid(c.letGoAfter);
        }
        const auto start = std::chrono::steady_clock::now();
        ServerHandle server = WTSOpenServerW(u"TS-P");
        const auto took = std::chrono::steady_clock::now() - start;
        WindowsUseOpenDeadline(std::chrono::seconds(30));
        if (letGo.joinable()) {
            letGo.join();
        }
        EXPECT_EQ(server != nullptr, c.opens) << c.name;
        EXPECT_EQ(ErrorLines(), c.lines) << c.name;
        // Decided by the probe or the open, never by a wait of its own.
        EXPECT_LT(took, Slow) << c.name;
        // The probe's thread may not have made its call yet when the open
        // answers first.
        for (int waited = 0; waited < 60000 && ProbesOf(u"TS-P").empty(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const std::vector<ProbeCall> calls = ProbesOf(u"TS-P");
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].port, 445) << c.name;
        EXPECT_EQ(calls[0].milliseconds, 5000u) << c.name;
        if (server != nullptr) {
            WTSCloseServer(server);
        }
        if (c.stalls) {
            // The open left behind, let go, closes what it opened itself.
            LetStalledOpensGo();
            EXPECT_TRUE(AwaitStalledCloses(1)) << c.name;
        }
    }
}

TEST(Probe, ThisComputerIsNeverProbed) {
    for (const char16_t* name : {u"WS01", u"ws01", u"WS01.Corp.Example", u"localhost",
                                 u"LOCALHOST", u"127.0.0.1", u"::1"}) {
        ResetAnswers();
        Answers.probes[name] = {PortProbe::Refused, 0};
        ServerHandle server = WTSOpenServerW(name);
        EXPECT_NE(server, nullptr) << Shown(name);
        WTSCloseServer(server);
        EXPECT_TRUE(ProbesOf(name).empty()) << Shown(name);
    }
}

}  // namespace
