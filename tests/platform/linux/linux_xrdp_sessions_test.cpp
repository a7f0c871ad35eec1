// The rules of xrdp's sessions, over facts made as /proc, the kernel's tables
// and xrdp's logs show them, and their merge with the logins of a display.
#include "platform/linux/local/utmp.h"
#include "platform/linux/logind_sessions.h"
#include "platform/linux/logins.h"
#include "platform/linux/xrdp_sessions.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/login_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <utmpx.h>

namespace {

XrdpProcess Process(pid_t pid, pid_t parent, const std::string& name,
                    std::vector<std::string> arguments = {}, std::optional<uid_t> owner = {},
                    std::optional<std::int64_t> started = {}) {
    return XrdpProcess{pid, parent, name, owner, std::move(arguments), started};
}

SocketEnd End(const char* address, std::uint16_t port) {
    SocketEnd end;
    std::uint8_t v6[16];
    if (inet_pton(AF_INET, address, end.bytes.data()) != 1 && inet_pton(AF_INET6, address, v6) == 1) {
        end.v4 = false;
        std::copy(v6, v6 + 16, end.bytes.begin());
    }
    end.port = port;
    return end;
}

// A server with xrdp 0.9's layout: sesman (100) and its session holders,
// children of its own (200, 300); xrdp's listener (50) and the process that
// serves display 10's connection (60), holding the client's socket (1000)
// and the one to display 10's Xvnc (1001).
XrdpFacts Xrdp09() {
    XrdpFacts facts;
    facts.processes = {
        Process(1, 0, "systemd"),
        Process(100, 1, "xrdp-sesman", {"/usr/sbin/xrdp-sesman"}),
        Process(200, 100, "xrdp-sesman", {"/usr/sbin/xrdp-sesman"}, 0, 1766390000),
        Process(201, 200, "Xvnc", {"Xvnc", ":10", "-auth", ".Xauthority", "-geometry", "1024x768"},
                1001),
        Process(202, 200, "xrdp-chansrv", {"/usr/sbin/xrdp-chansrv"}, 1001),
        Process(203, 200, "startwm.sh", {"/bin/sh", "/etc/xrdp/startwm.sh"}, 1001),
        Process(300, 100, "xrdp-sesman", {"/usr/sbin/xrdp-sesman"}, 0, 1766390100),
        Process(301, 300, "xrdp-chansrv", {"/usr/sbin/xrdp-chansrv"}, 1002),
        Process(302, 300, "Xvnc", {"Xvnc", ":11", "-auth", ".Xauthority"}, 1002),
        // The alternate shell with a blank, as sesman runs it.
        Process(303, 300, "sh", {"sh", "-c", "xterm -e top"}, 1002),
        Process(50, 1, "xrdp", {"/usr/sbin/xrdp"}),
        Process(60, 50, "xrdp", {"/usr/sbin/xrdp"}),
        // No holder: a child of sesman with no X server, and an X server of
        // another parent.
        Process(400, 100, "xrdp-sesman"),
        Process(401, 1, "Xvfb", {"Xvfb", ":99"}, 0),
        // A user's process named as a holder, with an X server of its own.
        Process(500, 1, "xrdp-sesman", {"xrdp-sesman"}, 1005),
        Process(501, 500, "Xvnc", {"Xvnc", ":20"}, 1005),
    };
    facts.tcp = {
        TcpSocket{End("0.0.0.0", 3389), End("0.0.0.0", 0), 10, 900},
        TcpSocket{End("127.0.0.1", 3389), End("10.0.0.7", 45678), 1, 1000},
        TcpSocket{End("127.0.0.1", 50000), End("127.0.0.1", 5910), 1, 1001},
        TcpSocket{End("127.0.0.1", 5910), End("127.0.0.1", 50000), 1, 1002},
    };
    facts.socketsOf = {{60, {1000, 1001, 7}}};
    facts.userName = [](uid_t uid) { return "user" + std::to_string(uid); };
    return facts;
}

TEST(XrdpSessions, SessionsOfXrdp09sProcesses) {
    std::vector<std::string> why;
    const std::vector<XrdpSession> sessions = XrdpSessionsOf(Xrdp09(), &why);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].display, 10u);
    EXPECT_EQ(sessions[0].holder, 200);
    EXPECT_EQ(sessions[0].user, "user1001");
    EXPECT_EQ(sessions[0].program, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(sessions[0].state, WTSActive);
    EXPECT_EQ(sessions[0].logonTime, 1766390000);
    EXPECT_EQ(sessions[0].clientAddress, "10.0.0.7");  // the live peer
    EXPECT_EQ(sessions[0].clientName, "");             // no log to name it
    EXPECT_EQ(sessions[1].display, 11u);
    EXPECT_EQ(sessions[1].user, "user1002");
    EXPECT_EQ(sessions[1].program, "xterm -e top");  // never the X server
    EXPECT_EQ(sessions[1].state, WTSDisconnected);   // no connection serves it
    EXPECT_EQ(sessions[1].clientAddress, "");
    EXPECT_NE(std::find(why.begin(), why.end(),
                        "xrdp session :10: the client address from the live connection's peer"),
              why.end());
    EXPECT_NE(std::find(why.begin(), why.end(),
                        "xrdp session :11: the sesman log cannot be read, so the client is not known"),
              why.end());

    // Without root, no process's sockets: the state from the table still,
    // no address.
    XrdpFacts user = Xrdp09();
    user.socketsOf.clear();
    const std::vector<XrdpSession> asUser = XrdpSessionsOf(user, &why);
    ASSERT_EQ(asUser.size(), 2u);
    EXPECT_EQ(asUser[0].state, WTSActive);
    EXPECT_EQ(asUser[0].clientAddress, "");
}

TEST(XrdpSessions, SessionsOfXrdp010sSesexec) {
    // 0.10: sesman starts an xrdp-sesexec for each session, whose children
    // are the session's; xorgxrdp's socket tells the connection. A child
    // that is still the holder's copy has not run its program yet.
    XrdpFacts facts;
    facts.processes = {
        Process(100, 1, "xrdp-sesman"),
        Process(210, 100, "xrdp-sesexec", {"/usr/sbin/xrdp-sesexec", "12"}, 0, 1766390500),
        Process(211, 210, "Xorg", {"/usr/lib/xorg/Xorg", ":12", "-auth", ".Xauthority"}, 1003),
        Process(212, 210, "startwm.sh", {"/bin/sh", "/etc/xrdp/startwm.sh"}, 1003),
        Process(213, 210, "xrdp-chansrv", {"/usr/sbin/xrdp-chansrv"}, 1003),
        // A login that is still being checked: no X server yet.
        Process(220, 100, "xrdp-sesexec", {"/usr/sbin/xrdp-sesexec"}),
        // One whose program is not run yet.
        Process(230, 100, "xrdp-sesexec", {"/usr/sbin/xrdp-sesexec"}, 0, 1766390600),
        Process(231, 230, "Xorg", {"/usr/lib/xorg/Xorg", ":13"}, 1004),
        Process(232, 230, "xrdp-sesexec", {"/usr/sbin/xrdp-sesexec"}, 0),
    };
    facts.xorgConnected = {12};
    facts.userName = [](uid_t) { return std::string("ann"); };
    std::vector<XrdpSession> sessions = XrdpSessionsOf(facts, nullptr);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].display, 13u);
    EXPECT_EQ(sessions[1].program, "");
    EXPECT_EQ(sessions[0].display, 12u);
    EXPECT_EQ(sessions[0].user, "ann");
    EXPECT_EQ(sessions[0].program, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(sessions[0].state, WTSActive);
    EXPECT_EQ(sessions[0].logonTime, 1766390500);
    facts.xorgConnected.clear();
    sessions = XrdpSessionsOf(facts, nullptr);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].state, WTSDisconnected);
}

TEST(XrdpSessions, KernelTablesAsTheyArePrinted) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000:0D3D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1170 1 0 100 0 0 10 0\n"
        "   1: 0100007F:C350 0100007F:1716 01 00000000:00000000 00:00000000 00000000  1001        0 547064 1 0 20 4 30 10 -1\n"
        "   2: garbage\n";
    const std::vector<TcpSocket> sockets = ParseTcpTable(tcp, false);
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0].state, 10u);
    EXPECT_EQ(sockets[0].local.port, 3389);
    EXPECT_EQ(sockets[1].state, 1u);
    EXPECT_EQ(sockets[1].local.port, 50000);
    EXPECT_EQ(sockets[1].remote.port, 5910);
    EXPECT_EQ(sockets[1].remote.bytes[0], 127);
    EXPECT_EQ(sockets[1].remote.bytes[3], 1);
    EXPECT_EQ(sockets[1].inode, 547064u);
    // A big-endian machine writes the words as they stand.
    EXPECT_EQ(ParseTcpTable(tcp, true)[1].remote.bytes[0], 1);
    // IPv6, and an IPv4-mapped peer kept as IPv4.
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st\n"
        "   0: 0000000000000000FFFF00000100007F:0D3D 0000000000000000FFFF0000050A000A:B26E 01 "
        "00000000:00000000 00:00000000 00000000     0        0 9001 1 0\n"
        "   1: 00000000000000000000000001000000:0D3D B80D0120000000000000000007000000:B26F 01 "
        "00000000:00000000 00:00000000 00000000     0        0 9002 1 0\n";
    const std::vector<TcpSocket> v6 = ParseTcpTable(tcp6, false);
    ASSERT_EQ(v6.size(), 2u);
    EXPECT_TRUE(v6[0].remote.v4);
    EXPECT_EQ(v6[0].remote.bytes[0], 10);
    EXPECT_EQ(v6[0].remote.bytes[3], 5);
    EXPECT_FALSE(v6[1].remote.v4);
    EXPECT_EQ(v6[1].remote.bytes[0], 0x20);
    EXPECT_EQ(v6[1].remote.bytes[15], 7);

    const std::string unix =
        "Num       RefCount Protocol Flags    Type St Inode Path\n"
        "00000000fd6b951a: 00000002 00000000 00010000 0001 01 556369 /var/run/xrdp/sockdir/xrdp_display_10\n"
        "0000000081b1c5b4: 00000003 00000000 00000000 0001 03 549098 /var/run/xrdp/sockdir/xrdp_display_10\n"
        "0000000081b1c5b5: 00000003 00000000 00000000 0001 03 549099 /var/run/xrdp/11/xrdp_display_11\n"
        "0000000081b1c5b6: 00000003 00000000 00000000 0001 03 549100\n"
        "0000000081b1c5b7: 00000002 00000000 00010000 0001 01 549101 /var/run/xrdp/13/xrdp_display_13\n";
    EXPECT_EQ(ConnectedXorgDisplays(unix), (std::vector<unsigned>{10, 11}));
}

// sesman's and xrdp's logs as 0.9.21 writes them.
const std::string SesmanLog =
    "[20270103-09:00:00] [INFO ] Starting session: session_pid 150, display :10.0, width 1024, "
    "height 768, bpp 24, client ip 10.0.0.9:40000 - socket: 12, user name old\n"
    "[20270103-10:00:00] [INFO ] Starting session: session_pid 200, display :10.0, width 1024, "
    "height 768, bpp 24, client ip ::ffff:10.0.0.7:45000 - socket: 12, user name user1001\n"
    "[20270103-10:01:00] [INFO ] Starting session: session_pid 300, display :11.0, width 800, "
    "height 600, bpp 24, client ip 10.0.0.8:46000 - socket: 12, user name user1002\n"
    "[20270103-10:05:00] [INFO ] ++ reconnected session: username user1001, display :10.0, "
    "session_pid 200, ip ::ffff:10.0.0.7:45678 - socket: 12\n";

const std::string XrdpLog =
    // The first connection to display 10, then its reconnection from
    // another client name.
    "[20270103-10:00:00] [INFO ] Socket 12: AF_INET6 connection received from ::ffff:10.0.0.7 port 45000\n"
    "[20270103-10:00:00] [INFO ] Connected client computer name: HELPDESK-PC7\n"
    "[20270103-10:00:01] [INFO ] xrdp_wm_log_msg: login successful for user user1001 on display 10\n"
    // Display 11's connection, interleaved with another's: two names after
    // it before its login, of which either may be its own.
    "[20270103-10:01:00] [INFO ] Socket 12: AF_INET6 connection received from ::ffff:10.0.0.3 port 47000\n"
    "[20270103-10:01:00] [INFO ] Socket 12: AF_INET6 connection received from ::ffff:10.0.0.8 port 46000\n"
    "[20270103-10:01:00] [INFO ] Connected client computer name: PC-A\n"
    "[20270103-10:01:00] [INFO ] Connected client computer name: PC-B\n"
    "[20270103-10:01:01] [INFO ] xrdp_wm_log_msg: login successful for user user1002 on display 11\n"
    "[20270103-10:05:00] [INFO ] Socket 12: AF_INET6 connection received from ::ffff:10.0.0.7 port 45678\n"
    "[20270103-10:05:00] [INFO ] Connected client computer name: RECEPTION-3\n"
    "[20270103-10:05:01] [INFO ] xrdp_wm_log_msg: login successful for user user1001 on display 10\n";

TEST(XrdpSessions, TheLogsOfSesmanAndXrdp) {
    const std::vector<SesmanLogEntry> entries = ParseSesmanLog(SesmanLog);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].holder, 200);
    EXPECT_EQ(entries[1].display, 10u);
    EXPECT_EQ(entries[1].address, "10.0.0.7");  // IPv4-mapped, as IPv4
    EXPECT_EQ(entries[1].port, 45000);
    EXPECT_EQ(entries[3].holder, 200);
    EXPECT_EQ(entries[3].port, 45678);
    // 0.10 logs the reconnection's address alone.
    const std::vector<SesmanLogEntry> bare = ParseSesmanLog(
        "++ reconnected session: username ann, display :12.0, session_pid 210, ip 10.1.1.1\n");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].address, "10.1.1.1");
    EXPECT_FALSE(bare[0].port);

    const std::vector<XrdpLogName> names = ParseXrdpLog(XrdpLog);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].display, 10u);
    EXPECT_EQ(names[0].port, 45000);
    EXPECT_EQ(names[0].name, "HELPDESK-PC7");
    EXPECT_EQ(names[1].port, 45678);
    EXPECT_EQ(names[1].name, "RECEPTION-3");
}

TEST(XrdpSessions, TheClientFromTheLogsMatchedForSure) {
    XrdpFacts facts = Xrdp09();
    facts.socketsOf.clear();  // as a member of adm, not root
    facts.sesmanLog = SesmanLog;
    facts.xrdpLog = XrdpLog;
    std::vector<std::string> why;
    std::vector<XrdpSession> sessions = XrdpSessionsOf(facts, &why);
    ASSERT_EQ(sessions.size(), 2u);
    // The reconnection's client, by its source port.
    EXPECT_EQ(sessions[0].clientAddress, "10.0.0.7");
    EXPECT_EQ(sessions[0].clientName, "RECEPTION-3");
    // The address that sesman logged; the name cannot be tied for sure.
    EXPECT_EQ(sessions[1].clientAddress, "10.0.0.8");
    EXPECT_EQ(sessions[1].clientName, "");
    EXPECT_NE(std::find(why.begin(), why.end(),
                        "xrdp session :11: the xrdp log ties no client name to this connection "
                        "for sure"),
              why.end());
    // As root the live peer wins over the log's address.
    facts.socketsOf = Xrdp09().socketsOf;
    facts.tcp[1].remote = End("10.0.0.70", 45678);
    sessions = XrdpSessionsOf(facts, nullptr);
    EXPECT_EQ(sessions[0].clientAddress, "10.0.0.70");
    // Another holder on display 10 logged before: none of its lines count.
    facts.sesmanLog = SesmanLog.substr(0, SesmanLog.find('\n') + 1);
    facts.socketsOf.clear();
    sessions = XrdpSessionsOf(facts, nullptr);
    EXPECT_EQ(sessions[0].clientAddress, "");
    EXPECT_EQ(sessions[0].clientName, "");
    // A log that cannot be read leaves the name empty.
    facts.sesmanLog = SesmanLog;
    facts.xrdpLog.reset();
    sessions = XrdpSessionsOf(facts, nullptr);
    EXPECT_EQ(sessions[0].clientAddress, "10.0.0.7");
    EXPECT_EQ(sessions[0].clientName, "");
}

TEST(XrdpSessions, DisplaysOfLoginsAndNumbers) {
    const struct {
        const char* line;
        const char* host;
        std::optional<unsigned> display;
    } cases[] = {
        {"xrdp:10", "10.0.0.7", 10}, {"pts/4", ":10.0", 10}, {"pts/4", ":11", 11},
        {"xrdp:x", "", std::nullopt}, {"pts/4", "pc7:10", std::nullopt},
        {"pts/4", ":1x", std::nullopt}, {"pts/4", "", std::nullopt}, {"tty1", ":0.x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XrdpDisplayOfLogin(c.line, c.host), c.display) << c.line << " " << c.host;
    }
    EXPECT_EQ(XrdpSessionNumber(10, {}), 65524u);
    EXPECT_EQ(XrdpSessionNumber(10, {65524, 65523}), 65522u);
    EXPECT_EQ(XrdpSessionNumber(100000, {}), 32767u);
}

TEST(XrdpSessions, ALogindSessionOfTheDisplayIsShownOnceAsIt) {
    // pam_systemd makes the display of xrdp's PAM_TTY ":10" a logind
    // session's; the xrdp session keeps its number.
    LogindProperties rdp;
    rdp.id = "c7";
    rdp.sessionClass = "user";
    rdp.user = "user1001";
    rdp.tty = ":10";
    rdp.service = "xrdp-sesman";
    LogindProperties ssh;
    ssh.id = "4";
    ssh.sessionClass = "user";
    ssh.user = "bob";
    ssh.tty = "pts/1";
    ssh.remote = true;
    LoginComputer computer;
    computer.deviceOfOtherLine = [](std::string_view) -> std::uint64_t { return 0; };
    computer.lastAccess = [](std::string_view) -> std::optional<std::int64_t> { return {}; };
    computer.findLeaders = [](std::vector<LeaderSearch>*) {};
    LinuxSessions sessions = SessionsFromLogind({rdp, ssh}, computer);
    MergeXrdpSessions(XrdpSessionsOf(Xrdp09(), nullptr), &sessions);
    const std::vector<ShownSession> shown = Shown(sessions);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, 4u);
    EXPECT_EQ(shown[1].id, 32768u + 7);  // the logind session's number
    EXPECT_EQ(shown[1].winStationName, "xrdp:10");
    EXPECT_EQ(shown[1].initialProgram, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(shown[2].winStationName, "xrdp:11");
}

TEST(XrdpSessions, ALoginOfTheSessionIsShownOnceAsIt) {
    // The development branch's record of display 10 (line xrdp:10, host the
    // client's address, pid the program's), an xterm's record inside it
    // (host ":10.0"), a record of display 11 that no session has, and an
    // ssh login.
    std::string bytes;
    for (const utmpx& record :
         {LoginRecord(USER_PROCESS, 700, "user1001", "xrdp:10", "10.0.0.7"),
          LoginRecord(USER_PROCESS, 701, "user1001", "pts/4", ":10.0"),
          LoginRecord(USER_PROCESS, 702, "bob", "pts/5", "pc9"),
          LoginRecord(USER_PROCESS, 703, "cy", "xrdp:13", "10.0.0.13")}) {
        bytes += RecordBytes(record);
    }
    LinuxSessions sessions;
    std::uint32_t position = 0;
    AppendRecordedSessions(bytes, BuildRecordLayout(), &position,
                           [](pid_t) { return RecordedProcess{true, std::nullopt}; }, &sessions);
    MergeXrdpSessions(XrdpSessionsOf(Xrdp09(), nullptr), &sessions);
    const std::vector<ShownSession> shown = Shown(sessions);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].id, 0u);  // the first record's slot
    EXPECT_EQ(shown[0].winStationName, "xrdp:10");
    EXPECT_EQ(shown[0].user, "user1001");
    EXPECT_EQ(shown[0].initialProgram, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(shown[0].clientAddress.AddressFamily, AF_INET);
    EXPECT_EQ(shown[0].clientAddress.Address[2], 10);
    EXPECT_EQ(shown[1].id, 2u);
    EXPECT_EQ(shown[1].user, "bob");
    EXPECT_EQ(shown[2].id, 3u);  // no session of display 13: the record as it is
    EXPECT_EQ(shown[2].winStationName, "xrdp:13");
    EXPECT_EQ(shown[3].id, 65523u);
    EXPECT_EQ(shown[3].winStationName, "xrdp:11");
    EXPECT_EQ(shown[3].state.State, WTSDisconnected);
    EXPECT_EQ(shown[3].initialProgram, "xterm -e top");
}

}  // namespace
