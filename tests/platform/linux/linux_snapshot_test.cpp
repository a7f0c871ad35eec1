// The decoder of a server's snapshot: the sessions, leaders and command
// lines that it holds, read by this computer's rules, and every answer of
// another form refused.
#include "platform/linux/remote/decoder.h"
#include "platform/linux/terminal_lines.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/snapshot_answer.h"

#include <gtest/gtest.h>

namespace {

std::string Snapshot(const std::string& machine, const std::string& records,
                     const std::string& end = End) {
    return Start + "machine " + machine + "\n" + Part("login-records", records) +
           "process-list\n1\n700\n701 0\n900 34819\n" +
           CommandLines({{900, std::string("-bash\0", 6)}, {701, std::string("sshd: ann\0x\0", 12)}}) +
           end;
}

TEST(RemoteSnapshot, DecodesSessionsLeadersAndCommandLines) {
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(Snapshot("x86_64", Records()), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].id, 0u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "jsmith");
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "pc42");
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "-bash");
    EXPECT_EQ(Shown(snapshot.sessions)[1].id, 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].user, "ann");
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "sshd: ann x");
    // pts/3 is device 136:3, as the kernel numbers it.
    EXPECT_EQ(TerminalNumberOfLine("pts/3"), 34819u);
    ASSERT_EQ(snapshot.leaders.count(34819), 1u);
    EXPECT_EQ(snapshot.leaders.at(34819), 900);
    EXPECT_EQ(snapshot.leaders.count(0), 0u);
    EXPECT_EQ(snapshot.commandLines.at(900), "-bash");
    EXPECT_EQ(snapshot.commandLines.at(701), "sshd: ann x");

    // No records file: no sessions, and the open still succeeds.
    const std::string none = Start + "machine aarch64\n" + "no-records\nprocess-list\n1\n" + End;
    ASSERT_TRUE(DecodeSnapshot(none, &snapshot));
    EXPECT_TRUE(snapshot.sessions.list.empty());
}

TEST(RemoteSnapshot, CommandLinesAsThisComputerJoinsThem) {
    // Empty arguments, a last one without its zero byte, trailing zeros, and
    // bytes of every value; one past the bound is cut as this computer cuts
    // its own.
    const std::string odd = std::string("a\0\0b\n\xff\0", 7);
    const std::string answer =
        Start + "machine x86_64\n" + "no-records\nprocess-list\n5 0\n6 0\n7 0\n8 0\n" +
        CommandLines({{5, odd}, {6, std::string("x\0y", 3)}, {7, std::string("z\0\0\0", 4)},
                      {8, std::string(CommandLineLimit + 10, 'q')}, {6, "again"}}) +
        End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    EXPECT_EQ(snapshot.commandLines.at(5), JoinCommandLine(odd));
    EXPECT_EQ(snapshot.commandLines.at(6), "x y");
    EXPECT_EQ(snapshot.commandLines.at(7), "z");
    EXPECT_EQ(snapshot.commandLines.at(8), std::string(CommandLineLimit, 'q'));
}

TEST(RemoteSnapshot, RefusesWhatIsNotAWholeSnapshotOfAKnownLayout) {
    const std::string whole = Snapshot("x86_64", Records());
    const std::string machine = Start + "machine x86_64\n";
    const std::string cases[] = {
        "",
        "garbage\n",
        "quarrow-snapshot-2\n" + whole.substr(Start.size()),  // the old form
        whole.substr(0, whole.size() - 1),                   // the last line is not ended
        whole.substr(0, whole.size() / 2),                   // cut off
        Snapshot("x86_64", Records(), ""),                   // no end marker
        Snapshot("x86_64", Records(), std::string(End) + "more\n"),
        Snapshot("pdp11", Records()),                        // a machine not known
        Start + Part("login-records", Records()) + End,      // records of no machine named
        machine + "no-records\nlogin-records\n" + End,       // a source twice
        machine + "no-records\nmachine x86_64\n" + End,      // a part twice
        machine + End,                                       // no source
        machine + "login-records\neDg2X\n" + End,            // base64 of another form
        machine + "login-records\n-eDg2\n" + End,
        machine + "login-records\neD=2\n" + End,
        machine + "no-records\nprocess-list\n-5\n" + End,
        machine + "no-records\nprocess-list\n99999999999\n" + End,
        machine + "no-records\nprocess-list\n0\n" + End,
        machine + "no-records\nprocess-list\n5 -1\n" + End,
        machine + "no-records\nprocess-list\n5 4294967296\n" + End,
        machine + "no-records\nprocess-list\n5 6 7 8\n" + End,
        machine + "no-records\nprocess-list\n5 6 -7\n" + End,
        machine + "no-records\nprocess-list\n5 6 \n" + End,
        machine + "no-records\nprocess-list\n5 6 18446744073709551616\n" + End,
        machine + "boot-time x\nno-records\n" + End,
        machine + "boot-time\nno-records\n" + End,
        Start + "machine " + std::string(65, 'x') + "\nno-records\n" + End,  // past its bound
        Start + "machine\nno-records\n" + End,               // a machine of no name
        Start + "machine x86 64\nno-records\n" + End,        // or of another form
        Start + "machine x86_64\x1b[2J\nno-records\n" + End,
        machine + "long-bits 16\nno-records\n" + End,
        machine + "clock 12x\nno-records\n" + End,
        machine + "clock\nno-records\n" + End,
        machine + "no-records\nhidden-processes 1\n" + End,
        machine + "no-records\ncannot-read\n" + End,          // nothing to read
        machine + "cannot-read\nlogin-records\n" + End,
        machine + "no-records\nlogind-properties\n" + End,    // logind's parts without logind
        machine + "login-records\nlogind-files\n" + End,
        // A terminal's line where no terminal-stat part is, or past its bound.
        machine + "no-records\n1 2190 88 3 /dev/pts/3\n" + End,
        machine + "no-records\nterminal-stat\n" +
            std::string(4u << 20, '1') + "\n" + End,
        machine + "no-records\n" + Part("command-lines", std::string("/proc/5/cmdline:x", 17)) + End,
        machine + "no-records\n" + Part("command-lines", std::string("/proc/x/cmdline:y\0", 18)) + End,
        machine + "no-records\n" + Part("command-lines", std::string("/etc/5/cmdline:y\0", 17)) + End,
        machine + "no-records\nuname-m\n" + End,              // a word of no part
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        EXPECT_FALSE(DecodeSnapshot(cases[i], &snapshot)) << "case " << i;
    }
}

TEST(RemoteSnapshot, OddBytesAndCutRecordsStayWithinTheRules) {
    // A cut-off last record is no record, as in this computer's file; bytes
    // of any value in the fields and the command lines are kept as they are.
    std::string odd = RecordBytes(700, "\xff\x01%s", "pts/3", "\x1b[2J");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(Snapshot("x86_64", odd + odd.substr(0, 100)), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "\xff\x01%s");
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "\x1b[2J");
}

TEST(RemoteSnapshot, LogindSessionsWhereThereAreNoRecords) {
    const std::string properties =
        "Id=c2\nName=ann\nClass=user\nTTY=pts/9\nDisplay=\nSeat=\nService=sshd\n"
        "Remote=yes\nRemoteHost=2001:db8::5\nLeader=900\nState=online\n\n"
        "Id=7\nName=gdm\nClass=greeter\nSeat=seat0\nRemote=no\nLeader=901\n\n"
        // Odd bytes in a value stay in that value; a line without "=" is
        // passed over.
        "Id=3\nName=\xff%s\x01\nClass=user\nTTY=tty1\nSeat=seat0\nRemote=no\njunk\nLeader=12x\n";
    const std::string files =
        "/run/systemd/sessions/c2:LEADER=900\n/run/systemd/sessions/c2:REALTIME=1766391243123456\n"
        "/run/systemd/sessions/3:REALTIME=garbage\nnot a line of grep's\n";
    const std::string answer =
        Start + "machine x86_64\n" + "clock 1766391500\nlogind-sessions\n" +
        Part("logind-properties", properties) + Part("logind-files", files) +
        "terminal-stat\n1766391400 2190 88 9 /dev/pts/9\n" + "process-list\n900 0\n" +
        CommandLines({{900, std::string("sshd: ann\0", 10)}}) + End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].id, 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "\xff%s\x01");
    EXPECT_EQ(Shown(snapshot.sessions)[0].winStationName, "Console");
    EXPECT_EQ(Shown(snapshot.sessions)[0].programPid, 0);
    EXPECT_EQ(Shown(snapshot.sessions)[1].id, 32770u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].winStationName, "pts/9");
    EXPECT_EQ(Shown(snapshot.sessions)[1].programPid, 900);
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "sshd: ann");
    // State, logon and idle time as the server would give them itself: its
    // state, its session file's start, its terminal's last use by its clock.
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.State, WTSDisconnected);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.LogonTime, 1766391243);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.IdleSeconds, 100);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.State, WTSActive);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, WTSTimeUnknown);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, WTSTimeUnknown);

    // No session at all: logind's parts are left out.
    ASSERT_TRUE(DecodeSnapshot(Start + "machine x86_64\n" + "logind-sessions\n" + End,
                               &snapshot));
    EXPECT_EQ(snapshot.read, SessionsRead::None);
}

// An answer with the records `records` of `machine`, pids 1 and `live`.
std::string RecordsSnapshot(const std::string& machine, const std::string& records, pid_t live,
                            const std::string& more = "") {
    return Start + "machine " + machine + "\n" + more + Part("login-records", records) +
           "process-list\n1\n" + std::to_string(live) + "\n" + End;
}

TEST(RemoteSnapshot, RecordsOfEveryMachineInTheTable) {
    // Each byte of the pid differs, so a number read in the wrong order or at
    // the wrong place is another pid; so is the time.
    const pid_t pid = 0x00123456;
    const std::int64_t seconds = 0x6543210F;
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const RecordLayout& layout = RecordLayouts[i];
        const std::string records =
            LaidOutRecord(layout, BOOT_TIME, 0, "reboot", "~") +
            LaidOutRecord(layout, USER_PROCESS, pid, "jsmith", "pts/3", "pc42.corp", "10.1.2.3",
                          seconds) +
            LaidOutRecord(layout, DEAD_PROCESS, pid, "gone", "pts/4") +
            LaidOutRecord(layout, USER_PROCESS, pid, std::string(32, 'u'), "pts/5",
                          std::string(256, 'h'), "10.9.8.7", seconds);
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot(layout.machine, records, pid), &snapshot))
            << layout.machine;
        ASSERT_EQ(snapshot.sessions.list.size(), 2u) << layout.machine;
        const ShownSession first = Shown(snapshot.sessions)[0];
        EXPECT_EQ(first.id, 1u) << layout.machine;
        EXPECT_EQ(first.user, "jsmith") << layout.machine;
        EXPECT_EQ(first.winStationName, "pts/3") << layout.machine;
        EXPECT_EQ(first.clientName, "pc42.corp") << layout.machine;
        EXPECT_EQ(first.clientAddress.AddressFamily, AF_INET) << layout.machine;
        EXPECT_EQ(std::memcmp(&first.clientAddress.Address[2], "\x0a\x01\x02\x03", 4), 0)
            << layout.machine;
        EXPECT_EQ(first.programPid, pid) << layout.machine;
        EXPECT_EQ(first.state.State, WTSActive) << layout.machine;
        EXPECT_EQ(first.state.LogonTime, seconds) << layout.machine;
        // Fields that fill their whole width are read to their end, no further.
        const ShownSession full = Shown(snapshot.sessions)[1];
        EXPECT_EQ(full.id, 3u) << layout.machine;
        EXPECT_EQ(full.user, std::string(32, 'u')) << layout.machine;
        EXPECT_EQ(full.clientName, std::string(256, 'h')) << layout.machine;
        EXPECT_EQ(std::memcmp(&full.clientAddress.Address[2], "\x0a\x09\x08\x07", 4), 0)
            << layout.machine;
    }
}

TEST(RemoteSnapshot, AnIpv6ClientOfAServerAsOfThisComputer) {
    const RecordLayout& layout = *RecordLayoutOf("aarch64", 64);
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "ann", "pts/1", "2001:db8::1:2", "2001:db8::1:2") +
        LaidOutRecord(layout, USER_PROCESS, 700, "bob", "pts/2", "fe80::7");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    for (const ShownSession& session : Shown(snapshot.sessions)) {
        EXPECT_EQ(session.clientAddress.AddressFamily, ClientFamilyInet6) << session.user;
    }
    EXPECT_EQ(std::memcmp(&Shown(snapshot.sessions)[0].clientAddress.Address[2],
                          "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\x01\0\x02", 16),
              0);
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientAddress.Address[2], 0xfe);
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientAddress.Address[17], 0x07);
}

TEST(RemoteSnapshot, ThirtyTwoBitProgramsOnASixtyFourBitKernel) {
    // armv7l programs on an aarch64 kernel, which `uname -m` still names.
    const std::string records =
        LaidOutRecord(*RecordLayoutOf("armv7l", 0), USER_PROCESS, 700, "pi", "tty1") +
        LaidOutRecord(*RecordLayoutOf("armv7l", 0), USER_PROCESS, 700, "ann", "pts/0", "10.0.0.9");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700, "long-bits 32\n"),
                               &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].user, "ann");
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientName, "10.0.0.9");
    // Read as aarch64's own, the same bytes are one record and a cut one.
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700, "long-bits 64\n"),
                               &snapshot));
    EXPECT_EQ(snapshot.sessions.list.size(), 1u);
}

TEST(RemoteSnapshot, AMachineNotInTheTableIsRefusedAndNamed) {
    RemoteSnapshot snapshot;
    std::string why;
    EXPECT_FALSE(DecodeSnapshot(RecordsSnapshot("mips", Records(), 700), &snapshot, &why));
    EXPECT_EQ(why, "its login records are of machine \"mips\", whose layout of them is not known");
    // One whose name is of no form that uname gives is not named: the script
    // sends no machine, and records cannot be read without one.
    const std::string unnamed = Start + Part("login-records", Records()) +
                                "process-list\n700\n" + End;
    EXPECT_FALSE(DecodeSnapshot(unnamed, &snapshot, &why));
    EXPECT_EQ(why, "its login records are of a machine that it does not name");
    EXPECT_FALSE(DecodeSnapshot(RecordsSnapshot("mips\x1b[2J", Records(), 700), &snapshot, &why));
    EXPECT_EQ(why, "its answer holds a line of another form: \"machine mips\\x1b[2J\"");
    // Without records, the machine does not matter.
    EXPECT_TRUE(DecodeSnapshot(RecordsSnapshot("mips", "", 700), &snapshot, &why));
    EXPECT_TRUE(DecodeSnapshot(Start + "no-records\n" + End, &snapshot, &why));
    EXPECT_FALSE(DecodeSnapshot("garbage\n", &snapshot, &why));
    EXPECT_EQ(why, "its answer is not a snapshot");
}

TEST(RemoteSnapshot, HiddenProcessesCountAsAlive) {
    // 700 is not listed: gone, unless the server hides other users' processes.
    const std::string records = RecordBytes(700, "jsmith", "pts/3", "") +
                                RecordBytes(0, "nopid", "pts/4", "");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("x86_64", records, 900), &snapshot));
    EXPECT_TRUE(snapshot.sessions.list.empty());
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("x86_64", records, 900, "hidden-processes\n"),
                               &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "jsmith");
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "");
}

TEST(RemoteSnapshot, AReusedPidsRecordIsNotShownAsOnThisComputer) {
    // Records of 1766390000 naming processes that the server listed with
    // their starts, from its boot at 1766380000: 700 began before the
    // login, 701 three minutes after it (its pid reused), 702 within the
    // slack of two clocks' rounding. Without the boot time, or a start, no
    // start is known and `who`'s view stands.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::int64_t login = 1766390000;
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "before", "pts/1", "", nullptr, login) +
        LaidOutRecord(layout, USER_PROCESS, 701, "reused", "pts/2", "", nullptr, login) +
        LaidOutRecord(layout, USER_PROCESS, 702, "slack", "pts/3", "", nullptr, login);
    const auto answer = [&](const std::string& boot, const std::string& processes) {
        return Start + "machine x86_64\n" + boot + Part("login-records", records) +
               "process-list\n1\n" + processes + End;
    };
    const std::string listed = "700 0 999000\n701 34818 1018000\n702 0 1000200\n";
    const struct {
        std::string answer;
        std::vector<std::string> users;
    } cases[] = {
        {answer("boot-time 1766380000\n", listed), {"before", "slack"}},
        {answer("", listed), {"before", "reused", "slack"}},
        {answer("boot-time 1766380000\n", "700\n701 34818\n702\n"), {"before", "reused", "slack"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(cases[i].answer, &snapshot)) << "case " << i;
        std::vector<std::string> users;
        for (const ShownSession& session : Shown(snapshot.sessions)) {
            users.push_back(session.user);
        }
        EXPECT_EQ(users, cases[i].users) << "case " << i;
    }
}

TEST(RemoteSnapshot, ASourceThatCannotBeReadFailsRatherThanListingNothing) {
    const std::string start = Start + "machine x86_64\n";
    const std::string end = std::string("process-list\n1\n700\n") + End;
    const std::string record = Base64Lines(RecordBytes(700, "jsmith", "pts/3", ""));
    const struct {
        std::string answer;
        bool decodes;
        SessionsRead read;
    } cases[] = {
        {start + "login-records\n" + record + end, true, SessionsRead::Listed},
        {start + "login-records\n" + end, true, SessionsRead::None},
        {start + "no-records\n" + end, true, SessionsRead::None},
        {start + "logind-sessions\n" + end, true, SessionsRead::None},
        // A read that failed midway: what came before it is no listing.
        {start + "login-records\n" + record + "cannot-read\n" + end, true, SessionsRead::Failed},
        {start + "login-records\ncannot-read\n" + end, true, SessionsRead::Failed},
        {start + "logind-sessions\ncannot-read\n" + end, true, SessionsRead::Failed},
        // Nothing to read, or said twice: not the script's answer.
        {start + "no-records\ncannot-read\n" + end, false, SessionsRead::None},
        {start + "cannot-read\nlogin-records\n" + end, false, SessionsRead::None},
        {start + "login-records\ncannot-read\ncannot-read\n" + end, false, SessionsRead::None},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        ASSERT_EQ(DecodeSnapshot(cases[i].answer, &snapshot), cases[i].decodes) << "case " << i;
        if (cases[i].decodes) {
            EXPECT_EQ(snapshot.read, cases[i].read) << "case " << i;
            EXPECT_EQ(snapshot.sessions.list.empty(), cases[i].read != SessionsRead::Listed)
                << "case " << i;
        }
    }
}

TEST(RemoteSnapshot, InitialProgramIdleAndLogonTime) {
    // 700 leads no session and has pts/3; 701 is on pts/9, whose leader is
    // 900; 702 is on pts/299, whose leader is 901.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "jsmith", "pts/3", "", nullptr, 1000) +
        LaidOutRecord(layout, USER_PROCESS, 701, "ann", "/dev/pts/9", "", nullptr, 2000) +
        LaidOutRecord(layout, USER_PROCESS, 702, "bob", "pts/299", "", nullptr, 3000);
    const std::string terminals = "5000 2190 88 3 /dev/pts/3\n4000 2190 88 9 /dev/pts/9\n"
                                  "9999 81a4 0 0 /dev/pts/299\n12 bad line\n"
                                  "1 2190 88 3 /dev/pts/3 with a blank\n";
    const std::string answer =
        Start + "machine x86_64\n" + "clock 6000\n" + Part("login-records", records) +
        "terminal-stat\n" + terminals + "process-list\n700\n701\n702\n" + "900 " +
        std::to_string(TerminalNumberOfLine("pts/9")) + "\n901 " +
        std::to_string(TerminalNumberOfLine("pts/299")) + "\n" +
        CommandLines({{900, std::string("-bash\0", 6)}, {901, std::string("vim\0notes\0", 10)},
                      {700, std::string("sleep\0" "300\0", 10)}}) +
        End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "sleep 300");
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "-bash");
    EXPECT_EQ(Shown(snapshot.sessions)[2].initialProgram, "vim notes");
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, 1000);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, 1000);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.IdleSeconds, 2000);
    // Not a character device: no access time to go by.
    EXPECT_EQ(Shown(snapshot.sessions)[2].state.IdleSeconds, WTSTimeUnknown);

    // Without the server's clock there is no idle time either.
    std::string noClock = answer;
    noClock.erase(noClock.find("clock 6000\n"), 11);
    ASSERT_TRUE(DecodeSnapshot(noClock, &snapshot));
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, WTSTimeUnknown);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, 1000);
}

TEST(RemoteSnapshot, TheLeaderRuleIsThisComputersOne) {
    // Two leaders of pts/3, listed in /proc's order of names (1000 before
    // 999): the lowest-numbered leads, as on this computer. A line of
    // another form ("console") finds its leader by the device that the
    // server's stat gave it; "pts/5" by its number, though the server listed
    // no such device.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::string records = LaidOutRecord(layout, USER_PROCESS, 700, "ann", "pts/3") +
                                LaidOutRecord(layout, USER_PROCESS, 700, "bob", "console") +
                                LaidOutRecord(layout, USER_PROCESS, 700, "cy", "pts/5");
    const std::uint64_t console = KernelDeviceNumber(5, 1);
    const std::string pts3 = std::to_string(TerminalNumberOfLine("pts/3"));
    const std::string answer =
        Start + "machine x86_64\n" + Part("login-records", records) +
        "terminal-stat\n1 2180 5 1 /dev/console\n" + "process-list\n700\n" +
        "1000 " + pts3 + "\n999 " + pts3 + "\n998 " + std::to_string(console) + "\n997 " +
        std::to_string(TerminalNumberOfLine("pts/5")) + "\n" +
        CommandLines({{1000, "high"}, {999, "low"}, {998, "console"}, {997, "five"}}) + End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].programPid, 999);
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "low");
    EXPECT_EQ(Shown(snapshot.sessions)[1].programPid, 998);
    EXPECT_EQ(Shown(snapshot.sessions)[2].programPid, 997);
}

TEST(RemoteSnapshot, XrdpSessionsOfAServerAsOfThisComputer) {
    // xrdp 0.9's layout on the server, as its script tells it: the holder
    // 200 of display 10 and its children, the xrdp process 60 that serves
    // it, their owners and sockets, the TCP table and the logs' lines.
    const std::string processes = "xrdp-processes\n100 1 50 h\n200 100 6000 h\n201 200 6001 o\n"
                                  "202 200 6002 c\n203 200 6003 o\n60 50 7000 x\n50 1 40 x\n";
    const std::string stat =
        "0 root '/proc/200/cmdline'\n1001 rdpuser1 '/proc/201/cmdline'\n"
        "1001 rdpuser1 '/proc/203/cmdline'\n"
        "0 root '/proc/60/fd/5' -> 'socket:[1000]'\n0 root '/proc/60/fd/6' -> 'socket:[1001]'\n"
        "0 root '/proc/60/fd/7' -> '/dev/null'\nodd line\n"
        "/var/log/xrdp-sesman.log:[20270103-10:00:00] [INFO ] Starting session: session_pid 200, "
        "display :10.0, width 1024, height 768, bpp 24, client ip 10.0.0.7:45000 - socket: 12, "
        "user name rdpuser1\n"
        "/var/log/xrdp.log:[x] [INFO ] Socket 12: AF_INET connection received from 10.0.0.7 port 45000\n"
        "/var/log/xrdp.log:[x] [INFO ] Connected client computer name: HELPDESK-PC7\n"
        "/var/log/xrdp.log:[x] [INFO ] xrdp_wm_log_msg: login successful for user rdpuser1 on display 10\n"
        "/proc/net/tcp:   0: 00000000:0D3D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 900 1 0\n"
        "/proc/net/tcp:   1: 0100007F:0D3D 0700000A:AFC8 01 00000000:00000000 00:00000000 00000000     0        0 1000 1 0\n"
        "/proc/net/tcp:   2: 0100007F:C350 0100007F:1716 01 00000000:00000000 00:00000000 00000000     0        0 1001 1 0\n";
    const std::string answer =
        Start + "machine x86_64\nboot-time 1766380000\nno-records\nprocess-list\n1\n" + processes +
        "sesman-log\nxrdp-log\n" + Part("xrdp-stat", stat) +
        CommandLines({{201, std::string("Xvnc\0:10\0-auth\0.Xauthority\0", 28)},
                      {203, std::string("/bin/sh\0/etc/xrdp/startwm.sh\0", 29)},
                      {202, std::string("/usr/sbin/xrdp-chansrv\0", 23)}}) +
        End;
    RemoteSnapshot snapshot;
    std::string why;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot, &why)) << why;
    const std::vector<ShownSession> shown = Shown(snapshot.sessions);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 65524u);
    EXPECT_EQ(shown[0].user, "rdpuser1");
    EXPECT_EQ(shown[0].winStationName, "xrdp:10");
    EXPECT_EQ(shown[0].clientName, "HELPDESK-PC7");
    EXPECT_EQ(shown[0].clientAddress.AddressFamily, AF_INET);
    EXPECT_EQ(std::memcmp(&shown[0].clientAddress.Address[2], "\x0a\x00\x00\x07", 4), 0);
    EXPECT_EQ(shown[0].initialProgram, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(shown[0].state.State, WTSActive);
    EXPECT_EQ(shown[0].state.LogonTime, 1766380060);  // boot + 6000 ticks
    // The logs that the ssh user cannot read name no client.
    const std::string unread = std::string(answer).replace(
        answer.find("sesman-log\nxrdp-log\n"), 20, "");
    ASSERT_TRUE(DecodeSnapshot(unread, &snapshot, &why)) << why;
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "");
    // Nor a process line of another form passes, nor a process named twice,
    // which would make one holder two sessions.
    for (const char* line : {"200 100 6000 q\n", "200 100 x h\n", "200 100 h\n", "0 1 2 h\n",
                             "200 1 50 o\n200 100 6000 h\n"}) {
        EXPECT_FALSE(DecodeSnapshot(Start + "no-records\nxrdp-processes\n" + line + End, &snapshot))
            << line;
    }
}

}  // namespace
