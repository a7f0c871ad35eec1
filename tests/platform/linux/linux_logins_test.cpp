// The rules over login records: whether a record's process is the one that
// logged in, and what they ask of the computer.
#include "platform/linux/local/proc.h"
#include "platform/linux/local/utmp.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/login_record.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {

TEST(LinuxLogins, ARecordIsAliveOnlyWhileItsProcessIsTheOneThatLoggedIn) {
    const std::int64_t recorded = 1766390000;
    const struct {
        RecordedProcess process;
        std::int64_t recordSeconds;
        bool alive;
    } cases[] = {
        {{true, recorded - 3600}, recorded, true},            // began before the login
        {{true, recorded}, recorded, true},
        {{true, recorded + StartSlack}, recorded, true},      // the rounding of two clocks
        {{true, recorded + StartSlack + 1}, recorded, false},  // took the pid over
        {{true, recorded + 180}, recorded, false},
        {{true, std::nullopt}, recorded, true},               // hidden: who's view
        {{true, recorded + 180}, 0, true},                    // a record without a time
        {{false, std::nullopt}, recorded, false},
        {{false, recorded - 10}, recorded, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(IsTheProcessThatLoggedIn(cases[i].process, cases[i].recordSeconds),
                  cases[i].alive)
            << "case " << i;
    }
    EXPECT_EQ(BootTimeOfStat("cpu  1 2 3\nintr 5 0 0\nctxt 99\nbtime 1766380000\nprocesses 7\n"),
              1766380000);
    EXPECT_EQ(BootTimeOfStat("btime 12\nbtime 13\n"), 12);
    EXPECT_EQ(BootTimeOfStat("cpu 1\nbtime x\n"), std::nullopt);
    EXPECT_EQ(BootTimeOfStat("cpu 1\nxbtime 5\n"), std::nullopt);
    EXPECT_EQ(ProcessStartSeconds(1766380000, 12345, 100), 1766380123);
}

TEST(LinuxLogins, RecordsAskTheComputerOnlyWhatTheyNeed) {
    // Lines of the kernel's numbering are no question to the computer; a
    // line of another form is. Nothing asks for a terminal's last access
    // until a session's state is asked for, and then only for its line.
    std::vector<std::string> otherLines;
    std::vector<std::string> accessed;
    std::vector<LeaderSearch> asked;
    LoginComputer computer;
    computer.deviceOfOtherLine = [&](std::string_view line) -> std::uint64_t {
        otherLines.emplace_back(line);
        return line == "console" ? makedev(5, 1) : 0;
    };
    computer.lastAccess = [&](std::string_view line) -> std::optional<std::int64_t> {
        accessed.emplace_back(line);
        return 4000;
    };
    computer.findLeaders = [&](std::vector<LeaderSearch>* searches) {
        asked = *searches;
        (*searches)[1].leader = 901;
    };
    computer.now = 5000;
    std::string bytes;
    for (const utmpx& record : {LoginRecord(USER_PROCESS, 700, "ann", "pts/3"),
                                LoginRecord(USER_PROCESS, 701, "bob", "tty2"),
                                LoginRecord(USER_PROCESS, 702, "cy", "/dev/ttyS1"),
                                LoginRecord(USER_PROCESS, 703, "di", "console"),
                                LoginRecord(USER_PROCESS, 704, "ed", ":0")}) {
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    LinuxSessions sessions;
    std::uint32_t position = 0;
    AppendRecordedSessions(bytes, BuildRecordLayout(), &position,
                           [](pid_t) { return RecordedProcess{true, std::nullopt}; }, &sessions);
    FinishRecordedSessions(computer, &sessions);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(otherLines, (std::vector<std::string>{"console", ":0"}));
    EXPECT_TRUE(accessed.empty());
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].terminal, makedev(136, 3));
    EXPECT_EQ(asked[1].terminal, makedev(4, 2));
    EXPECT_EQ(asked[2].terminal, makedev(4, 65));
    EXPECT_EQ(asked[3].terminal, makedev(5, 1));
    EXPECT_EQ(asked[4].terminal, 0u);
    const std::vector<ShownSession> shown = Shown(sessions);
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].programPid, 901);  // the leader
    EXPECT_EQ(shown[1].winStationName, "Console");
    EXPECT_EQ(shown[2].programPid, 702);  // no leader: the recorded process
    EXPECT_EQ(shown[3].winStationName, "Console");
    EXPECT_EQ(shown[1].state.IdleSeconds, 1000);
    EXPECT_EQ(accessed.size(), 5u);  // Shown asked every state
    accessed.clear();
    EXPECT_EQ(StateOf(sessions, sessions.list[2]).IdleSeconds, 1000);
    EXPECT_EQ(accessed, (std::vector<std::string>{"/dev/ttyS1"}));
}

}  // namespace
