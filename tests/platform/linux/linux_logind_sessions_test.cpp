// logind's sessions: their numbers, window stations, states, leaders and
// starts, as loginctl and the session files tell them.
#include "platform/linux/logind_sessions.h"
#include "tests/support/linux_sessions.h"

#include <gtest/gtest.h>

namespace {

TEST(LogindSessions, NumbersAreStableAndUnique) {
    const struct {
        std::vector<std::string> ids;
        std::vector<std::uint32_t> numbers;
    } cases[] = {
        {{"7", "12", "65534"}, {7, 12, 65534}},
        // From 65535 up "*" would hide the number: such ids follow one
        // another from 32768 on, as other ids do, taken numbers passed over.
        {{"65535", "70000", "65536"}, {32768, 32768 + 4465, 32769}},
        {{"c0", "65535", "98302"}, {32770, 32768, 32769}},
        {{"32768", "65535"}, {32768, 32769}},
        {{"c2", "c1", "c32766"}, {32770, 32769, 65534}},
        // A digits-alone id keeps its number; the container id moves on.
        {{"c2", "32770"}, {32771, 32770}},
        // Taken in sorted order, whatever order logind lists them in.
        {{"32770", "c2", "c02"}, {32770, 32772, 32771}},
        {{"32770", "c02", "c2"}, {32770, 32771, 32772}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LogindSessionNumbers(cases[i].ids), cases[i].numbers) << "case " << i;
    }
    // Other ids (too big for a number, or not "c" and digits) land by their
    // hash in the range that "*" shows, each its own, whatever else is listed.
    const std::vector<std::uint32_t> hashed =
        LogindSessionNumbers({"4294967296", "x1", "c", "c99999", "session-a", "session-b"});
    for (std::uint32_t number : hashed) {
        EXPECT_GE(number, 32768u);
        EXPECT_LE(number, 65534u);
    }
    EXPECT_EQ(std::set<std::uint32_t>(hashed.begin(), hashed.end()).size(), hashed.size());
    EXPECT_EQ(LogindSessionNumbers({"session-b", "x1"})[1], LogindSessionNumbers({"x1"})[0]);
}

TEST(LogindSessions, WindowStationAndConsole) {
    const struct {
        const char* tty;
        const char* display;
        const char* seat;
        const char* service;
        bool remote;
        const char* station;
    } cases[] = {
        {"tty1", "", "seat0", "login", false, "Console"},
        {"tty3", "", "", "login", false, "Console"},
        {"", ":0", "seat0", "gdm-password", false, "Console"},
        {"", "", "seat0", "gdm-password", false, "Console"},
        {"pts/4", "", "", "sshd", true, "pts/4"},
        {"tty1", "", "seat0", "login", true, "tty1"},
        {"", ":10", "", "xrdp-sesman", true, ":10"},
        {"", "", "seat1", "", true, "seat1"},
        {"", "", "", "sshd", true, "sshd"},
        {"pts/0", "", "", "su-l", false, "pts/0"},
        {"", "", "", "", false, ""},
    };
    for (const auto& c : cases) {
        LogindProperties session;
        session.tty = c.tty;
        session.display = c.display;
        session.seat = c.seat;
        session.service = c.service;
        session.remote = c.remote;
        EXPECT_EQ(LogindWinStationName(session), c.station)
            << c.tty << "|" << c.display << "|" << c.seat << "|" << c.service;
    }
}

LogindProperties Listed(const char* id, const char* sessionClass, const char* tty,
                     const char* remoteHost) {
    LogindProperties session;
    session.id = id;
    session.sessionClass = sessionClass;
    session.tty = tty;
    session.remoteHost = remoteHost;
    session.remote = remoteHost[0] != 0;
    return session;
}

// A computer whose terminals "pts/1" and "pts/2" were last used at 1000 and
// 2000, its clock at 5000; it has no other terminal and no session leader.
LoginComputer FixedComputer() {
    LoginComputer computer;
    computer.deviceOfOtherLine = [](std::string_view) -> std::uint64_t { return 0; };
    computer.lastAccess = [](std::string_view line) -> std::optional<std::int64_t> {
        if (line == "pts/1") {
            return 1000;
        }
        return line == "pts/2" ? std::optional<std::int64_t>(2000) : std::nullopt;
    };
    computer.findLeaders = [](std::vector<LeaderSearch>*) {};
    computer.now = 5000;
    return computer;
}

TEST(LogindSessions, OnlyUserSessionsSortedByNumber) {
    std::vector<LogindProperties> listed = {
        Listed("c2", "user", "pts/2", "2001:db8::5"), Listed("9", "greeter", "", ""),
        Listed("3", "user", "pts/1", "10.1.2.3"),      Listed("4", "background", "", ""),
        Listed("1", "user", "tty1", ""),
    };
    listed[2].user = "ann";
    listed[2].leader = 77;
    const std::vector<ShownSession> sessions = Shown(SessionsFromLogind(listed, FixedComputer()));
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].id, 1u);
    EXPECT_EQ(sessions[0].winStationName, "Console");
    EXPECT_EQ(sessions[1].id, 3u);
    EXPECT_EQ(sessions[1].user, "ann");
    EXPECT_EQ(sessions[1].programPid, 77);
    EXPECT_EQ(sessions[1].winStationName, "pts/1");
    EXPECT_EQ(sessions[1].clientName, "10.1.2.3");
    EXPECT_EQ(sessions[1].clientAddress.AddressFamily, 2u);
    EXPECT_EQ(sessions[2].id, 32770u);
    EXPECT_EQ(sessions[2].clientAddress.AddressFamily, 23u);
}

TEST(LogindSessions, LeaderAndStartOfTheSessionFile) {
    const struct {
        const char* text;
        pid_t leader;
        std::int64_t logonTime;
    } cases[] = {
        {"# This is private data. Do not parse.\nUID=0\nUSER=root\nLEADER=4242\nTYPE=tty\n"
         "REALTIME=1700000000123456\nMONOTONIC=5000000\n",
         4242, 1700000000},
        {"LEADER=17", 17, WTSTimeUnknown},
        {"XLEADER=5\nLEADER=\nREALTIME=\n", 0, WTSTimeUnknown},
        {"LEADER=12x\nREALTIME=12x456789\n", 0, WTSTimeUnknown},
        {"LEADER=99999999999\nREALTIME=999999\n", 0, WTSTimeUnknown},  // under a second
        {"REALTIME=1000000\nREALTIME=2000000\n", 0, 1},  // the first line counts
        {"REALTIME=-1700000000123456\n", 0, WTSTimeUnknown},
        {"USER=root\n", 0, WTSTimeUnknown},
        {"", 0, WTSTimeUnknown},
    };
    for (const auto& c : cases) {
        const LogindSessionFile facts = ParseSessionFile(c.text);
        EXPECT_EQ(facts.leader, c.leader) << c.text;
        EXPECT_EQ(facts.logonTime, c.logonTime) << c.text;
    }
}

TEST(LogindSessions, ConnectStateOfLogindsState) {
    const struct {
        const char* state;
        std::uint32_t connect;
    } cases[] = {
        {"active", WTSActive},       {"online", WTSDisconnected}, {"closing", WTSDisconnected},
        {"opening", WTSInit},        {"", WTSActive},             {"Active", WTSActive},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectStateOfLogind(c.state), c.connect) << c.state;
    }
    // The idle time is the TTY's, by the rule of a login record's; unknown
    // for a session without a terminal, or whose terminal is not known.
    std::vector<LogindProperties> listed = {Listed("4", "user", "pts/1", "10.1.2.3"),
                                            Listed("5", "user", "", "10.1.2.3"),
                                            Listed("6", "user", "pts/7", "10.1.2.3")};
    listed[0].state = "online";
    listed[0].logonTime = 1700000000;
    const std::vector<ShownSession> sessions = Shown(SessionsFromLogind(listed, FixedComputer()));
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].state.State, WTSDisconnected);
    EXPECT_EQ(sessions[0].state.LogonTime, 1700000000);
    EXPECT_EQ(sessions[0].state.IdleSeconds, 4000);
    EXPECT_EQ(sessions[1].state.State, WTSActive);
    EXPECT_EQ(sessions[1].state.LogonTime, WTSTimeUnknown);
    EXPECT_EQ(sessions[1].state.IdleSeconds, WTSTimeUnknown);
    EXPECT_EQ(sessions[2].state.IdleSeconds, WTSTimeUnknown);
}

TEST(LogindSessions, AServersSessionReadAsThisComputersIs) {
    // loginctl's properties and the session file's lines, in one text; the
    // leader is logind's own where loginctl tells one, else the file's.
    const LogindProperties told = LogindPropertiesOfText(
        "Id=c2\nName=ann\nClass=user\nTTY=pts/9\nDisplay=\nSeat=\nService=sshd\n"
        "Remote=yes\nRemoteHost=2001:db8::5\nLeader=900\nState=online\nLEADER=901\n"
        "REALTIME=1766391243123456\njunk\n");
    EXPECT_EQ(told.id, "c2");
    EXPECT_EQ(told.user, "ann");
    EXPECT_EQ(told.sessionClass, "user");
    EXPECT_EQ(told.tty, "pts/9");
    EXPECT_EQ(told.service, "sshd");
    EXPECT_TRUE(told.remote);
    EXPECT_EQ(told.remoteHost, "2001:db8::5");
    EXPECT_EQ(told.leader, 900);
    EXPECT_EQ(told.state, "online");
    EXPECT_EQ(told.logonTime, 1766391243);
    EXPECT_EQ(LogindPropertiesOfText("Id=3\nLEADER=901\n").leader, 901);
    EXPECT_EQ(LogindPropertiesOfText("Id=3\nLeader=12x\nLEADER=901\n").leader, 0);
    EXPECT_FALSE(LogindPropertiesOfText("Remote=no\n").remote);
}

}  // namespace
