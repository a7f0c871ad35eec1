#include "platform/common/process/command_line.h"
#include "platform/linux/clients.h"
#include "platform/linux/linux_testing.h"
#include "platform/linux/local/logind.h"
#include "platform/linux/local/proc.h"
#include "platform/linux/local/terminals.h"
#include "platform/linux/local/utmp.h"
#include "platform/linux/servers/names.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"
#include "platform/platform.h"
#include "tests/support/debug_lines.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/login_record.h"
#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

extern char** environ;

namespace {

TEST(LinuxNames, ComputerNameAndDomainFromHostAndResolver) {
    const struct {
        const char* host;
        const char* resolver;
        const char* computer;
        std::optional<std::string> domain;
    } cases[] = {
        {"ts01.corp.example.org", "search other.example\n", "ts01", "corp.example.org"},
        {"ts01", "search a.example b.example\n", "ts01", "a.example"},
        {"ts01", "domain one.example\nsearch two.example\n", "ts01", "two.example"},
        {"ts01", "search two.example\ndomain one.example\n", "ts01", "one.example"},
        {"ts01", "nameserver 10.0.0.1\n", "ts01", std::nullopt},
        {"ts01", "", "ts01", std::nullopt},
        {"ts01", "# search commented.example\n;domain also.example\n", "ts01", std::nullopt},
        {"ts01", "search\tcorp.example.  # trailing\n", "ts01", "corp.example"},
        {"ts01", "search .\n", "ts01", std::nullopt},
        {"ts01", "searching x.example\ndomainx y\n", "ts01", std::nullopt},
        {"ts01", "search corp.example\r\n", "ts01", "corp.example"},
        {"ts01.", "search r.example", "ts01", "r.example"},  // nothing after the dot
        {"", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputerNameFromHostName(c.host), c.computer) << c.host;
        EXPECT_EQ(DomainFromNames(c.host, c.resolver), c.domain) << c.host << " / " << c.resolver;
    }
}

TEST(LinuxNames, WorkgroupWhenThereIsNoDomain) {
    const std::string samba =
        "# workgroup = COMMENTED\n"
        "[global]\n"
        "   Workgroup = SALES   \n"
        "[homes]\n"
        "   workgroup = NOT-GLOBAL\n";
    const struct {
        const char* host;
        std::optional<std::string> resolver;  // none: there but unreadable
        std::optional<std::string> samba;
        std::optional<std::string> domain;    // none: the domain error
    } cases[] = {
        {"ts01", "", "", "WORKGROUP"},
        {"ts01", "nameserver 10.0.0.1\n", samba, "SALES"},
        {"ts01", "", "[homes]\nworkgroup = NOT-GLOBAL\n", "WORKGROUP"},
        {"ts01", "", "; workgroup = COMMENTED\n#workgroup=ALSO\n", "WORKGROUP"},
        {"ts01", "", "workgroup = BEFORE-ANY-SECTION\n", "BEFORE-ANY-SECTION"},
        {"ts01", "", "[GLOBAL]\nworkgroup=A\nworkgroup = B\n", "B"},
        {"ts01", "", "[global]\nworkgroup =\n", "WORKGROUP"},
        {"ts01", "", "[global]\r\nworkgroup = CRLF\r\n", "CRLF"},
        {"ts01", "search corp.example\n", samba, "corp.example"},  // a DNS domain first
        {"ts01.corp.example", std::nullopt, std::nullopt, "corp.example"},
        {"ts01", std::nullopt, samba, std::nullopt},
        {"ts01", "", std::nullopt, std::nullopt},
        {"ts01", "domain corp.example\n", std::nullopt, "corp.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkstationDomain(c.host, c.resolver, c.samba), c.domain)
            << c.host << " / " << c.resolver.value_or("(unreadable)") << " / "
            << c.samba.value_or("(unreadable)");
    }
}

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

TEST(LinuxLogins, ConsoleRuleForLocalLogins) {
    const struct {
        const char* line;
        const char* host;
        const char* station;
    } cases[] = {
        {"tty1", "", "Console"},       {"tty12", ":0", "Console"},
        {"console", "", "Console"},    {":0", ":0", "Console"},
        {":1", ":1.0", "Console"},     {"pts/0", "", "pts/0"},
        {"tty1", "10.0.0.5", "tty1"},  {"ttyS0", "", "ttyS0"},
        {"tty", "", "tty"},            {":0", "host:0", ":0"},
        {"pts/3", ":pts/1:S.0", "pts/3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinStationNameOf(c.line, c.host), c.station) << c.line << " " << c.host;
    }
}

TEST(LinuxLogins, ClientNameDropsTheDisplayPart) {
    const struct {
        const char* host;
        const char* client;
    } cases[] = {
        {"pc42.corp.example", "pc42.corp.example"},
        {"10.1.2.3", "10.1.2.3"},
        {"10.1.2.3:0", "10.1.2.3"},
        {"pc42:10.0", "pc42"},
        {":0", ""},
        {":pts/1:S.0", ":pts/1"},  // a session inside a terminal multiplexer
        {"tmux(1234).%0", "tmux(1234).%0"},
        {"::1", "::1"},            // an IPv6 literal keeps its last group
        {"fe80::1:2", "fe80::1:2"},
        {"host:abc", "host:abc"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientNameOf(c.host), c.client) << c.host;
    }
}

std::string Dotted(const WTS_CLIENT_ADDRESS& address) {
    if (address.AddressFamily != AF_INET) {
        return "family " + std::to_string(address.AddressFamily);
    }
    return std::to_string(address.Address[2]) + "." + std::to_string(address.Address[3]) + "." +
           std::to_string(address.Address[4]) + "." + std::to_string(address.Address[5]);
}

TEST(LinuxLogins, ClientAddressFromTheRecordOrItsHost) {
    const auto words = [](const char* text, int family) {
        std::array<std::int32_t, 4> address{};
        EXPECT_EQ(inet_pton(family, text, address.data()), 1) << text;
        return address;
    };
    const struct {
        std::array<std::int32_t, 4> address;
        const char* host;
        std::string shown;
    } cases[] = {
        {words("127.0.0.1", AF_INET), "", "127.0.0.1"},
        {words("10.200.3.4", AF_INET), "elsewhere", "10.200.3.4"},  // the record wins
        {words("::ffff:192.168.1.9", AF_INET6), "", "192.168.1.9"},
        {words("2001:db8::7", AF_INET6), "", "family 23"},
        {{0, 0, 0, 0}, "172.16.0.1", "172.16.0.1"},
        {{0, 0, 0, 0}, "172.16.0.1:0", "172.16.0.1"},
        {{0, 0, 0, 0}, "pc42", "family 0"},
        // No address recorded, and a host that writes one out, as logind's
        // remote host does.
        {{0, 0, 0, 0}, "2001:db8::9", "family 23"},
        {{0, 0, 0, 0}, "::ffff:10.9.8.7", "10.9.8.7"},
        {{0, 0, 0, 0}, "::", "family 0"},
        {{0, 0, 0, 0}, "1.2.3", "family 0"},
        {{0, 0, 0, 0}, "", "family 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dotted(ClientAddressOf(c.address.data(), c.host)), c.shown) << c.host;
    }
    // The sixteen bytes in network order from Address[2] on, from the
    // record's address and from a host's literal alike.
    for (const WTS_CLIENT_ADDRESS& v6 :
         {ClientAddressOf(words("2001:db8::7", AF_INET6).data(), ""),
          ClientAddressOf(std::array<std::int32_t, 4>{}.data(), "2001:db8::7")}) {
        EXPECT_EQ(v6.AddressFamily, ClientFamilyInet6);
        EXPECT_EQ(std::memcmp(&v6.Address[2], "\x20\x01\x0d\xb8", 4), 0);
        EXPECT_EQ(v6.Address[17], 0x07);
    }
}

TEST(LinuxLogins, ProcessStatFields) {
    const struct {
        std::string text;
        bool parsed;
        pid_t pid;
        pid_t session;
        std::uint64_t terminal;
        long threads;
        std::optional<std::uint64_t> startTicks;
    } cases[] = {
        {"1234 (bash) S 1200 1234 1234 34816 1234 4194560 ...", true, 1234, 1234, 34816, 0, {}},
        {"77 (a) b (c)) R 1 77 70 0 -1", true, 77, 70, 0, 0, {}},  // a name with blanks and parens
        {"9 (x) S 1 9 9 -1", true, 9, 9, 0xFFFFFFFFu, 0, {}},
        {"812 (sshd) S 800 812 812 0 -1 4194560 1262 0 0 0 3 1 0 0 20 0 1 0 9841 17747968",
         true, 812, 812, 0, 1, 9841},
        {"90 (java) S 1 90 90 34817 90 4194560 0 0 0 0 0 0 0 0 20 0 23 0 1", true, 90, 90, 34817,
         23, 1},
        {"91 (x) S 1 91 91 0 91 0 0 0 0 0 0 0 0 0 20 0 1 0 -4", true, 91, 91, 0, 1, {}},
        {"garbage", false, 0, 0, 0, 0, {}},
        {"12 (x) S 1", false, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        ProcessStat stat;
        EXPECT_EQ(ParseProcessStat(c.text, &stat), c.parsed) << c.text;
        if (c.parsed) {
            EXPECT_EQ(stat.pid, c.pid) << c.text;
            EXPECT_EQ(stat.session, c.session) << c.text;
            EXPECT_EQ(stat.terminal, c.terminal) << c.text;
            EXPECT_EQ(stat.threads, c.threads) << c.text;
            EXPECT_EQ(stat.startTicks, c.startTicks) << c.text;
        }
    }
    EXPECT_EQ(TerminalDeviceOf(""), 0u);
    EXPECT_EQ(TerminalDeviceOf("pts/98765"), 0u);
    EXPECT_EQ(TerminalDeviceOf("../etc/passwd"), 0u);  // no character device
    EXPECT_NE(TerminalDeviceOf("null"), 0u);
}

TEST(LinuxTerminals, KernelNumbersOfTerminalLines) {
    const struct {
        const char* line;
        std::uint64_t number;
    } cases[] = {
        {"pts/3", makedev(136, 3)},
        {"pts/255", makedev(136, 255)},
        {"pts/256", makedev(136, 256)},
        {"pts/299", 1083435},  // as /proc/PID/stat writes it
        {"pts/4095", makedev(136, 4095)},
        {"pts/1048575", makedev(136, 1048575)},
        {"/dev/pts/3", makedev(136, 3)},  // as some login daemons record it
        {"tty1", makedev(4, 1)},
        {"ttyS0", makedev(4, 64)},
        {"/dev/tty1", makedev(4, 1)},
        {"pts/1048576", 0},
        {"pts/", 0},
        {"pts/-1", 0},
        {"tty64", 0},
        {"ttyS192", 0},
        {"dev/pts/3", 0},
        {"console", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalNumberOfLine(c.line), c.number) << c.line;
    }
    EXPECT_EQ(TerminalDeviceOf("/dev/null"), TerminalDeviceOf("null"));
    EXPECT_TRUE(IsVirtualTerminal("/dev/tty2"));
    EXPECT_EQ(WinStationNameOf("/dev/tty2", ""), "Console");
}

// A pseudo-terminal, closed on every path.
struct PseudoTerminal {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    PseudoTerminal() = default;
    PseudoTerminal(PseudoTerminal&& other) noexcept : fd(other.fd) { other.fd = -1; }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

TEST(LinuxTerminals, AKernelTerminalAbove255AsProcShowsIt) {
    // Opens pseudo-terminals until one is numbered 256 or more, then makes it
    // the controlling terminal of a new session and reads /proc of it.
    std::vector<PseudoTerminal> opened;
    std::string line;
    for (int i = 0; i < 600 && line.empty(); ++i) {
        PseudoTerminal terminal;
        if (terminal.fd < 0 || grantpt(terminal.fd) != 0 || unlockpt(terminal.fd) != 0) {
            break;
        }
        const std::string name = ptsname(terminal.fd);
        const auto number = DecimalNumber(name.substr(std::strlen("/dev/pts/")), 0xFFFFFFFF);
        if (number && *number >= 256) {
            line = name.substr(std::strlen("/dev/"));
        }
        opened.push_back(std::move(terminal));
    }
    if (line.empty()) {
        GTEST_SKIP() << "no pseudo-terminal above 255 could be opened";
    }
    EXPECT_EQ(TerminalDeviceOf(line), TerminalNumberOfLine(line)) << line;
    int pipe_[2];
    ASSERT_EQ(pipe(pipe_), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_[0]);
        setsid();
        const std::string path = "/dev/" + line;
        const int slave = open(path.c_str(), O_RDWR);  // a session leader's first terminal
        std::string stat;
        if (slave >= 0 && ReadFilePrefix("/proc/self/stat", 1024, &stat) == FileRead::Read) {
            // A short write ends the child at once; the parent then reads too little.
            if (write(pipe_[1], stat.data(), stat.size()) != static_cast<ssize_t>(stat.size())) {
                _exit(1);
            }
        }
        _exit(0);
    }
    close(pipe_[1]);
    std::string stat;
    char buffer[1024];
    for (ssize_t got; (got = read(pipe_[0], buffer, sizeof buffer)) > 0;) {
        stat.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_[0]);
    waitpid(child, nullptr, 0);
    ProcessStat parsed;
    ASSERT_TRUE(ParseProcessStat(stat, &parsed)) << stat;
    EXPECT_EQ(parsed.pid, parsed.session);
    EXPECT_EQ(parsed.terminal, TerminalNumberOfLine(line)) << line;
}

// A process of a /proc tree that a test writes.
struct FakeProcess {
    pid_t pid;
    pid_t session;
    std::uint64_t terminal;
    // The children of each of its threads, the main thread's first.
    std::vector<std::vector<pid_t>> childrenByThread = {{}};
};

// A /proc of the test's own making, open as a directory, removed at the end.
class FakeProc {
public:
    explicit FakeProc(const std::vector<FakeProcess>& processes) {
        static int made = 0;
        root_ = std::string(::testing::TempDir()) + "quarrow-proc-" + std::to_string(getpid()) +
                "-" + std::to_string(++made);
        std::filesystem::create_directories(root_ + "/sys");  // not a process
        for (const FakeProcess& process : processes) {
            const std::string dir = root_ + "/" + std::to_string(process.pid);
            const std::size_t threads = process.childrenByThread.size();
            Write(dir + "/stat", std::to_string(process.pid) + " (p " + std::to_string(process.pid) +
                                     ") S 1 " + std::to_string(process.session) + " " +
                                     std::to_string(process.session) + " " +
                                     std::to_string(process.terminal) +
                                     " -1 4194560 0 0 0 0 0 0 0 0 20 0 " +
                                     std::to_string(threads) + " 0 100\n");
            for (std::size_t t = 0; t < threads; ++t) {
                const pid_t task = t == 0 ? process.pid
                                          : static_cast<pid_t>(90000000 + process.pid * 10 + t);
                std::string children;
                for (const pid_t child : process.childrenByThread[t]) {
                    children += std::to_string(child) + " ";
                }
                Write(dir + "/task/" + std::to_string(task) + "/children", children);
            }
        }
        fd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << root_;
    }
    ~FakeProc() {
        close(fd_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;
    int fd() const { return fd_; }

private:
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    std::string root_;
    int fd_ = -1;
};

// The leader that the pass over all of /proc gives terminal `terminal`, or 0.
pid_t LeaderByThePass(int proc, std::uint64_t terminal) {
    const auto leaders = TerminalSessionLeaders(proc);
    const auto found = leaders.find(terminal);
    return found != leaders.end() ? found->second : 0;
}

TEST(LinuxProc, TerminalLeaderNearTheRecordedProcessElseByThePass) {
    const std::uint64_t T = makedev(136, 3);
    const std::uint64_t U = makedev(136, 4);
    std::vector<pid_t> many;
    std::vector<FakeProcess> busy;
    // More children than the run may read near its recorded processes.
    for (pid_t child = 1001; child <= static_cast<pid_t>(1000 + NearbyBudget); ++child) {
        many.push_back(child);
        busy.push_back({child, 1000, 0});
    }
    busy.back().session = busy.back().pid;
    busy.back().terminal = T;
    busy.push_back({1000, 1000, 0, {many}});
    const struct {
        const char* what;
        std::vector<FakeProcess> processes;
        pid_t recorded;
        pid_t leader;
        bool nearby;           // found without the pass over /proc
        bool sameAsThePass;    // the pass alone gives the same leader
    } cases[] = {
        {"the shell, the recorded process's child",
         {{800, 800, 0, {{812}}}, {812, 800, 0, {{813}}}, {813, 813, T}}, 812, 813, true, true},
        {"the shell, the recorded process's grandchild",
         {{800, 800, 0, {{812}}}, {812, 800, 0, {{813}}}, {813, 813, T}}, 800, 813, true, true},
        {"the recorded process leads the session itself", {{500, 500, T}}, 500, 500, true, true},
        {"deeper than grandchildren: found by the pass",
         {{700, 700, 0, {{701}}}, {701, 700, 0, {{702}}}, {702, 700, 0, {{703}}}, {703, 703, T}},
         700, 703, false, true},
        {"no descendant of the recorded process: found by the pass",
         {{400, 400, T}, {600, 600, 0, {{601}}}, {601, 600, 0}}, 600, 400, false, true},
        {"a child leading on another terminal is not taken",
         {{600, 600, 0, {{601}}}, {601, 601, U}, {900, 900, T}}, 600, 900, false, true},
        {"a child on another terminal and no leader on this one",
         {{600, 600, 0, {{601}}}, {601, 601, U}}, 600, 0, false, true},
        {"a child on the terminal that leads no session is not taken",
         {{300, 300, T}, {600, 600, 0, {{601}}}, {601, 300, T}}, 600, 300, false, true},
        {"a child of another thread of the recorded process",
         {{600, 600, 0, {{}, {601}}}, {601, 601, T}}, 600, 601, true, true},
        {"the recorded process is gone", {{300, 300, T}}, 555, 300, false, true},
        {"two children on the same number: the lower",
         {{600, 600, 0, {{620, 610}}}, {620, 620, T}, {610, 610, T}}, 600, 610, true, true},
        // Terminals of two devpts instances (a container's) share numbers;
        // the one under the recorded process is its login's.
        {"a lower-numbered leader elsewhere on the same number: the nearby one",
         {{200, 200, T}, {600, 600, 0, {{601}}}, {601, 601, T}}, 600, 601, true, false},
        {"a process of many children is left to the pass", busy, 1000,
         static_cast<pid_t>(1000 + NearbyBudget), false, true},
    };
    for (const auto& c : cases) {
        const FakeProc proc(c.processes);
        std::vector<LeaderSearch> searches{{c.recorded, T, 0}, {c.recorded, 0, 0}};
        const LeaderSearchCounts counts = FindTerminalLeaders(proc.fd(), &searches);
        EXPECT_EQ(searches[0].leader, c.leader) << c.what;
        EXPECT_EQ(searches[1].leader, 0) << c.what;  // no terminal, no leader
        EXPECT_EQ(counts.nearby, c.nearby ? 1u : 0u) << c.what;
        // The pass, when made, reads every process the tree lists.
        EXPECT_EQ(counts.scanned, c.nearby ? 0u : c.processes.size()) << c.what;
        if (c.sameAsThePass) {
            EXPECT_EQ(LeaderByThePass(proc.fd(), T), c.leader) << c.what;
        } else {
            EXPECT_NE(LeaderByThePass(proc.fd(), T), c.leader) << c.what;
        }
    }

    // One pass answers every search left, whatever their number.
    const FakeProc proc({{600, 600, 0, {{601}}}, {601, 601, T}, {700, 700, U}, {800, 800, 0}});
    std::vector<LeaderSearch> searches{{600, T, 0}, {800, U, 0}, {800, makedev(136, 5), 0}};
    const LeaderSearchCounts counts = FindTerminalLeaders(proc.fd(), &searches);
    EXPECT_EQ(searches[0].leader, 601);
    EXPECT_EQ(searches[1].leader, 700);
    EXPECT_EQ(searches[2].leader, 0);
    EXPECT_EQ(counts.nearby, 1u);
    EXPECT_EQ(counts.scanned, 4u);
}

TEST(LinuxProc, OneBudgetForTheRunAndEachProcessReadOnce) {
    // Many records naming one process (a daemon, a multiplexer): one walk
    // down from it answers them all, and the pass over /proc, made for the
    // terminals that no process near it leads, reads nothing twice.
    const std::uint64_t T = makedev(136, 3);
    const FakeProc daemon({{500, 500, 0, {{501}}}, {501, 501, T}, {600, 600, makedev(136, 9)},
                           {700, 1, 0}});
    std::vector<LeaderSearch> named{{500, T, 0}};
    for (unsigned minor = 100; minor < 400; ++minor) {
        named.push_back({500, makedev(136, minor), 0});
    }
    named.push_back({500, makedev(136, 9), 0});
    LeaderSearchCounts counts = FindTerminalLeaders(daemon.fd(), &named);
    EXPECT_EQ(named.front().leader, 501);
    EXPECT_EQ(named.back().leader, 600);  // by the pass
    EXPECT_EQ(named[1].leader, 0);
    EXPECT_EQ(counts.nearby, 1u);
    EXPECT_EQ(counts.scanned, 4u);
    EXPECT_EQ(counts.statsRead, 4u);

    // Logins each of their own process, whose child leads: the walks stop
    // once the run's budget is spent, and the pass answers the rest, without
    // reading again what the walks read.
    std::vector<FakeProcess> processes;
    std::vector<LeaderSearch> own;
    const auto recorded = [](unsigned i) { return static_cast<pid_t>(2000 + 2 * i); };
    for (unsigned i = 0; i < NearbyBudget; ++i) {
        processes.push_back({recorded(i), 1, 0, {{recorded(i) + 1}}});
        processes.push_back({recorded(i) + 1, recorded(i) + 1, makedev(136, i)});
        own.push_back({recorded(i), makedev(136, i), 0});
    }
    const FakeProc server(processes);
    counts = FindTerminalLeaders(server.fd(), &own);
    for (unsigned i = 0; i < NearbyBudget; ++i) {
        EXPECT_EQ(own[i].leader, recorded(i) + 1) << i;
    }
    EXPECT_EQ(counts.nearby, NearbyBudget / 2);  // two processes read for each
    EXPECT_EQ(counts.scanned, processes.size());
    EXPECT_EQ(counts.statsRead, processes.size());

    // More processes named than the budget: no walk could answer them all,
    // and the pass alone answers them.
    own.push_back({9999, makedev(136, 999), 0});
    counts = FindTerminalLeaders(server.fd(), &own);
    EXPECT_EQ(own[7].leader, recorded(7) + 1);
    EXPECT_EQ(own.back().leader, 0);
    EXPECT_EQ(counts.nearby, 0u);
    EXPECT_EQ(counts.statsRead, processes.size());
}

TEST(LinuxLogins, CommandLineArgumentsJoinedByOneBlank) {
    EXPECT_EQ(JoinCommandLine(std::string("bash\0-c\0sleep 5\0", 17)), "bash -c sleep 5");
    EXPECT_EQ(JoinCommandLine(std::string("-bash\0", 6)), "-bash");
    EXPECT_EQ(JoinCommandLine(""), "");
    EXPECT_EQ(CommandLineOf(0, 100), "");
    EXPECT_EQ(CommandLineOf(-5, 100), "");
    EXPECT_EQ(CommandLineOf(getpid(), 3).size(), 3u);  // the bound holds
}

// A login-record file that the test writes and the layer reads.
class LoginDatabase {
public:
    LoginDatabase() : path_(std::string(::testing::TempDir()) + "quarrow-utmp-" +
                            std::to_string(getpid())) {}
    ~LoginDatabase() {
        std::remove(path_.c_str());
        LinuxUseLoginDatabase(_PATH_UTMPX);
    }
    void Write(const std::vector<utmpx>& records, std::size_t trailingBytes = 0) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const utmpx& record : records) {
            ASSERT_EQ(std::fwrite(&record, sizeof record, 1, file), 1u);
        }
        const std::string partial(trailingBytes, 'x');
        std::fwrite(partial.data(), 1, partial.size(), file);
        std::fclose(file);
        LinuxUseLoginDatabase(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The sessions of the records file, which the read must have come to `read`.
std::vector<ShownSession> RecordsFileSessions(SessionsRead read = SessionsRead::Listed) {
    LinuxSessions sessions;
    EXPECT_EQ(ReadRecordsFileSessions(&sessions), read);
    return Shown(sessions);
}

pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

TEST(LinuxLogins, OnlyLiveUserProcessesAreSessions) {
    const pid_t live = getpid();
    LoginDatabase database;
    database.Write({
        LoginRecord(BOOT_TIME, 0, "reboot", "~"),
        LoginRecord(LOGIN_PROCESS, live, "LOGIN", "tty2"),
        // A terminal that no session here has, so the recorded process is
        // the one shown, whatever terminals this computer has open.
        LoginRecord(USER_PROCESS, live, "alice", "pts/1048575", "10.0.0.5", "10.0.0.5"),
        LoginRecord(DEAD_PROCESS, live, "gone", "pts/1"),
        LoginRecord(USER_PROCESS, DeadPid(), "stale", "pts/2"),
        LoginRecord(USER_PROCESS, live, "", "pts/3"),
        LoginRecord(USER_PROCESS, 0, "pidzero", "pts/4"),
        LoginRecord(USER_PROCESS, -1, "pidminus", "pts/5"),
        LoginRecord(777, live, "garbage", "pts/6"),
        LoginRecord(USER_PROCESS, live, std::string(32, 'u'), std::string(32, 'l'),
               std::string(256, 'h')),
    });
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, 2u);  // the record's position in the file
    EXPECT_EQ(sessions[0].user, "alice");
    EXPECT_EQ(sessions[0].winStationName, "pts/1048575");
    EXPECT_EQ(sessions[0].clientName, "10.0.0.5");
    EXPECT_EQ(sessions[0].programPid, live);
    EXPECT_EQ(sessions[1].id, 9u);
    // Full-width fields have no zero byte: each is read to its size, no further.
    EXPECT_EQ(sessions[1].user, std::string(32, 'u'));
    EXPECT_EQ(sessions[1].winStationName, std::string(32, 'l'));
    EXPECT_EQ(sessions[1].clientName, std::string(256, 'h'));
}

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

TEST(LinuxLogins, AReusedPidsRecordIsNotShown) {
    // A session killed without its record cleared, its pid taken over later
    // by a process of another: the record names a live process that began
    // after the record was written. The record of the same process written
    // after it began, and one without a time, stay.
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    const std::int64_t now = time(nullptr);
    utmpx killed = LoginRecord(USER_PROCESS, child, "killed", "pts/1048571", "pc1");
    killed.ut_tv.tv_sec = static_cast<std::int32_t>(now - 180);
    utmpx own = LoginRecord(USER_PROCESS, child, "own", "pts/1048572", "pc2");
    own.ut_tv.tv_sec = static_cast<std::int32_t>(now);
    const utmpx untimed = LoginRecord(USER_PROCESS, child, "untimed", "pts/1048573", "pc3");
    LoginDatabase database;
    database.Write({killed, own, untimed});
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].user, "own");
    EXPECT_EQ(sessions[0].id, 1u);
    EXPECT_EQ(sessions[1].user, "untimed");
}

TEST(LinuxLogins, EachRecordedProcessIsAskedAboutOnceInARead) {
    // The records of a daemon or a multiplexer all name its process: it is
    // asked about once, and that answer stands for every record of the read,
    // though the process ends in between. A new read asks again.
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    const pid_t dead = DeadPid();
    const std::int64_t forked = time(nullptr);
    LivenessCheck check;
    const RecordedProcess answer = RecordedProcessOf(check, child);
    EXPECT_TRUE(answer.alive);
    // Its start, from its stat and the boot time, is when it was forked
    // (whole seconds of two clocks, and a slack that only a hang exceeds).
    ASSERT_TRUE(answer.started);
    EXPECT_LE(*answer.started, forked + 1);
    EXPECT_GE(*answer.started, forked - 5);
    EXPECT_TRUE(RecordedProcessOf(check, getpid()).alive);
    EXPECT_FALSE(RecordedProcessOf(check, dead).alive);
    EXPECT_FALSE(RecordedProcessOf(check, 0).alive);
    EXPECT_FALSE(RecordedProcessOf(check, -1).alive);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(RecordedProcessOf(check, child).alive);
    EXPECT_EQ(RecordedProcessOf(check, child).started, answer.started);
    EXPECT_EQ(check.answers.size(), 3u);
    LivenessCheck next;
    EXPECT_FALSE(RecordedProcessOf(next, child).alive);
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

TEST(LinuxLogins, DamagedOrMissingDatabases) {
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, getpid(), "bob", "pts/0")}, 100);
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    ASSERT_EQ(sessions.size(), 1u);  // the cut-off record at the end is no record
    EXPECT_EQ(sessions[0].user, "bob");

    // A file that is not there has no sessions; one that is there but cannot
    // be read (a directory in its place) is a failure, not an empty list.
    LinuxUseLoginDatabase((database.path() + "-missing").c_str());
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::None).empty());
    LinuxUseLoginDatabase(::testing::TempDir().c_str());
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::Failed).empty());

    // Garbage throughout: no type of a user process, so no session.
    utmpx garbage;
    std::memset(&garbage, 0xFF, sizeof garbage);
    database.Write({garbage, garbage, garbage}, sizeof garbage - 1);
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::None).empty());

    // Every byte filled, but for a live user process: each field is read to
    // its end and no further, and the program prints it whole.
    utmpx full;
    std::memset(&full, 'A', sizeof full);
    full.ut_type = USER_PROCESS;
    full.ut_pid = getpid();
    // A time of this process's life, so that the record is its own.
    full.ut_tv.tv_sec = static_cast<std::int32_t>(time(nullptr));
    database.Write({full});
    const std::vector<ShownSession> filled = RecordsFileSessions();
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].user, std::string(sizeof full.ut_user, 'A'));
    EXPECT_EQ(filled[0].clientName, std::string(sizeof full.ut_host, 'A'));
    EXPECT_EQ(filled[0].clientAddress.AddressFamily, 23u);
}

// True when another process may take the records file's write lock now, as
// a login daemon takes it to write a record.
bool AWriterMayLock(const std::string& path) {
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinuxLogins, OneReadOfTheRecordsKeepsItsLockWhileAnotherEnds) {
    // Two walk threads reading this computer's records at once: the one
    // that ends first must not take away the lock of the other.
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, getpid(), "bob", "pts/0")});
    const int held = open(database.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(LockRecordsForReading(held));
    EXPECT_FALSE(AWriterMayLock(database.path()));
    EXPECT_EQ(RecordsFileSessions().size(), 1u);
    EXPECT_FALSE(AWriterMayLock(database.path()));
    close(held);
    EXPECT_TRUE(AWriterMayLock(database.path()));
}

// A process that the test ends: killed and reaped.
struct ChildProcess {
    pid_t pid = -1;
    ~ChildProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The terminal that /proc gives process `pid`, once it is the leader of a
// session on one; 0 when it does not come to that within a few seconds.
std::uint64_t TerminalOnceLeading(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        ProcessStat stat;
        if (ReadFilePrefix(path.c_str(), 1024, &text) == FileRead::Read &&
            ParseProcessStat(text, &stat) && stat.pid == stat.session && stat.terminal != 0) {
            return stat.terminal;
        }
        usleep(1000);
    }
    return 0;
}

// Forks a process that leads a new session on the terminal at `slave` and
// waits there.
pid_t ForkLeader(const std::string& slave) {
    const pid_t leader = fork();
    if (leader == 0) {
        // A session leader's first terminal opened becomes its controlling one.
        if (setsid() < 0 || open(slave.c_str(), O_RDWR) < 0) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    return leader;
}

TEST(LinuxProc, LeadersOfThisComputersTerminals) {
    // As an ssh login leaves it: the recorded process's child leads a session
    // on the recorded terminal. Another terminal's leader is no descendant of
    // it, and the test's process is the grandparent of the first leader.
    PseudoTerminal first;
    PseudoTerminal second;
    for (const PseudoTerminal* terminal : {&first, &second}) {
        ASSERT_GE(terminal->fd, 0);
        ASSERT_EQ(grantpt(terminal->fd), 0);
        ASSERT_EQ(unlockpt(terminal->fd), 0);
    }
    const std::string firstLine = std::string(ptsname(first.fd)).substr(5);
    const std::string secondLine = std::string(ptsname(second.fd)).substr(5);
    int pipe_[2];
    ASSERT_EQ(pipe(pipe_), 0);
    ChildProcess recorded;
    recorded.pid = fork();
    if (recorded.pid == 0) {
        close(pipe_[0]);
        const pid_t leader = ForkLeader("/dev/" + firstLine);
        if (write(pipe_[1], &leader, sizeof leader) != static_cast<ssize_t>(sizeof leader)) {
            _exit(1);  // the parent's read then comes up short
        }
        for (;;) {
            pause();
        }
    }
    close(pipe_[1]);
    ChildProcess shell;
    ASSERT_EQ(read(pipe_[0], &shell.pid, sizeof shell.pid), static_cast<ssize_t>(sizeof shell.pid));
    close(pipe_[0]);
    ChildProcess other;
    other.pid = ForkLeader("/dev/" + secondLine);
    const std::uint64_t firstDevice = TerminalDeviceOf(firstLine);
    const std::uint64_t secondDevice = TerminalDeviceOf(secondLine);
    ASSERT_EQ(TerminalOnceLeading(shell.pid), firstDevice);
    ASSERT_EQ(TerminalOnceLeading(other.pid), secondDevice);

    const Descriptor proc = OpenProcDirectory();
    ASSERT_GE(proc.fd, 0);
    std::vector<LeaderSearch> searches{
        {recorded.pid, firstDevice, 0}, {getpid(), firstDevice, 0}, {recorded.pid, secondDevice, 0}};
    const LeaderSearchCounts counts = FindTerminalLeaders(proc.fd, &searches);
    EXPECT_EQ(searches[0].leader, shell.pid);
    EXPECT_EQ(searches[1].leader, shell.pid);
    EXPECT_EQ(searches[2].leader, other.pid);
    EXPECT_EQ(counts.nearby, 2u);
    EXPECT_GT(counts.scanned, 0u);
    EXPECT_EQ(LeaderByThePass(proc.fd, firstDevice), shell.pid);
    EXPECT_EQ(LeaderByThePass(proc.fd, secondDevice), other.pid);

    // The records file's sessions take their programs from those leaders.
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, recorded.pid, "ann", firstLine, "pc42"),
                    LoginRecord(USER_PROCESS, recorded.pid, "bob", "/dev/" + secondLine, "pc43"),
                    LoginRecord(USER_PROCESS, recorded.pid, "cy", "pts/98765", "pc44")});
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].programPid, shell.pid);
    EXPECT_EQ(sessions[1].programPid, other.pid);
    EXPECT_EQ(sessions[2].programPid, recorded.pid);  // no terminal: the recorded process
}

std::string RunProgram(const std::vector<std::u16string>& arguments) {
    std::vector<std::u16string> commandLine{u"quarrow"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    // Missing files: the domain is the host name's or the default workgroup,
    // never the domain error.
    LinuxUseNameFiles("/nonexistent/resolv.conf", "/nonexistent/smb.conf");
    TakeCapturedOutput();
    RunQuarrowMain(commandLine);
    return TakeCapturedOutput();
}

// A child process with a known command line, standing for a session's shell.
struct SessionProcess {
    pid_t pid = 0;
    SessionProcess() {
        const char* argv[] = {"sleep", "30", nullptr};
        EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        // The spawn returns while exec is still setting up the new command
        // line; wait until /proc shows it.
        for (int i = 0; i < 1000 && CommandLineOf(pid, 100) != "sleep 30"; ++i) {
            usleep(1000);
        }
    }
    ~SessionProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(LinuxLayer, WholeProgramOverTheLoginRecords) {
    SessionProcess shell;
    LoginDatabase database;
    const std::string user = "j\xc3\xb6rg";  // UTF-8 bytes come back as they were recorded
    database.Write({
        LoginRecord(LOGIN_PROCESS, shell.pid, "LOGIN", "tty2"),
        // A line with no terminal device: the recorded process is the program.
        LoginRecord(USER_PROCESS, shell.pid, user, "pts/98765", "pc42.corp.example", "10.1.2.3"),
        LoginRecord(USER_PROCESS, shell.pid, "root", "tty1"),
    });
    const std::string block =
        "TS Session ID: 1\n"
        "TS Client Username Name: " + user + "\n"
        "TS WinStation Name: pts/98765\n"
        "TS Client Name: pc42.corp.example\n"
        "TS Client IP: 10.1.2.3\n"
        "TS Application Name: NONE\n"
        "TS Initial Program: sleep 30\n"
        "\n";
    const std::string console =
        "TS Session ID: 2\n"
        "TS Client Username Name: root\n"
        "TS WinStation Name: Console\n"
        "Warning: The User is on the console of the selected server. There is no more "
        "information.\n\n";
    EXPECT_EQ(RunProgram({u"*"}), "\nProcess ALL Sessions on current server... \n\n" + block + console);
    std::u16string typed;  // each byte one unit, as the command line arrives
    for (unsigned char byte : user) {
        typed += static_cast<char16_t>(byte);
    }
    EXPECT_EQ(RunProgram({typed}), block);
    EXPECT_EQ(RunProgram({u"J\u00c3\u00b6RG"}), block);
    EXPECT_EQ(RunProgram({u"1"}), block);
    EXPECT_EQ(RunProgram({u"2", u"/SERVER:localhost"}), console);
    EXPECT_EQ(RunProgram({u"2", u"/SERVER:127.0.0.1"}), console);
    EXPECT_EQ(RunProgram({u"2", u"/SERVER:::1"}), console);
    // A listing that went well has nothing to say on the debug channel: the
    // search's own workings are no concern of the user's.
    EXPECT_EQ(DebugLinesOf([] { RunProgram({u"*"}); }), "");
    EXPECT_EQ(RunProgram({u"0"}), "*** Session ID 0 not found. ***\n");
    EXPECT_EQ(RunProgram({u"1", u"/SERVER:elsewhere"}),
              "\n\n*** ERROR: cannot open server elsewhere. ***\n\n");
}

// The WTSSessionInfo answer for session `id` of this computer, or none.
std::optional<WTS_SESSION_STATE_INFO> SessionStateOf(SessionId id) {
    ServerHandle server = WTSOpenServerW(u"localhost");
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    std::optional<WTS_SESSION_STATE_INFO> state;
    if (server != nullptr && WTSQuerySessionInformationW(server, id, WTSSessionInfo, &answer, &bytes)) {
        EXPECT_EQ(bytes, sizeof(WTS_SESSION_STATE_INFO));
        state = *static_cast<WTS_SESSION_STATE_INFO*>(answer);
        WTSFreeMemory(answer);
    }
    WTSCloseServer(server);
    return state;
}

// The WTSClientAddress answer for session `id` of this computer.
WTS_CLIENT_ADDRESS ClientAddressAnswer(SessionId id) {
    ServerHandle server = WTSOpenServerW(u"localhost");
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    WTS_CLIENT_ADDRESS address{};
    if (server != nullptr &&
        WTSQuerySessionInformationW(server, id, WTSClientAddress, &answer, &bytes)) {
        EXPECT_EQ(bytes, sizeof(WTS_CLIENT_ADDRESS));
        address = *static_cast<WTS_CLIENT_ADDRESS*>(answer);
        WTSFreeMemory(answer);
    }
    WTSCloseServer(server);
    return address;
}

TEST(LinuxLayer, AnIpv6ClientsAddressThroughTheSeam) {
    // As the records hold it, and as a host that writes it out where the
    // record holds none; an IPv4 client beside them.
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, getpid(), "ann", "pts/1048575", "2001:db8::1:2",
                                "2001:db8::1:2"),
                    LoginRecord(USER_PROCESS, getpid(), "bob", "pts/1048574", "fe80::7"),
                    LoginRecord(USER_PROCESS, getpid(), "cy", "pts/1048573", "pc9", "10.1.2.3")});
    const WTS_CLIENT_ADDRESS recorded = ClientAddressAnswer(0);
    EXPECT_EQ(recorded.AddressFamily, ClientFamilyInet6);
    EXPECT_EQ(std::memcmp(&recorded.Address[2],
                          "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\x01\0\x02", 16),
              0);
    const WTS_CLIENT_ADDRESS written = ClientAddressAnswer(1);
    EXPECT_EQ(written.AddressFamily, ClientFamilyInet6);
    EXPECT_EQ(std::memcmp(&written.Address[2], "\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x07", 16),
              0);
    const WTS_CLIENT_ADDRESS v4 = ClientAddressAnswer(2);
    EXPECT_EQ(v4.AddressFamily, static_cast<std::uint32_t>(AF_INET));
    EXPECT_EQ(std::memcmp(&v4.Address[2], "\x0a\x01\x02\x03", 4), 0);
}

TEST(LinuxLayer, SessionStateFromTheRecordAndItsTerminal) {
    // A terminal of this test's own, last used five minutes ago.
    PseudoTerminal terminal;
    ASSERT_GE(terminal.fd, 0);
    ASSERT_EQ(grantpt(terminal.fd), 0);
    ASSERT_EQ(unlockpt(terminal.fd), 0);
    const std::string device = ptsname(terminal.fd);
    const std::int64_t now = time(nullptr);
    const timespec times[2] = {{static_cast<time_t>(now - 300), 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, device.c_str(), times, 0), 0);

    // Times after this process began, so that it is the one that logged in.
    LoginDatabase database;
    utmpx onTerminal = LoginRecord(USER_PROCESS, getpid(), "ann", device.substr(5), "pc42");
    onTerminal.ut_tv.tv_sec = static_cast<std::int32_t>(now);
    utmpx noTerminal = LoginRecord(USER_PROCESS, getpid(), "bob", "pts/98765", "pc43");
    noTerminal.ut_tv.tv_sec = static_cast<std::int32_t>(now - 1);
    const utmpx noTime = LoginRecord(USER_PROCESS, getpid(), "cy", "pts/98766", "pc44");
    database.Write({onTerminal, noTerminal, noTime});

    const std::optional<WTS_SESSION_STATE_INFO> ann = SessionStateOf(0);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->State, WTSActive);
    EXPECT_EQ(ann->LogonTime, now);
    EXPECT_GE(ann->IdleSeconds, 300);
    EXPECT_LT(ann->IdleSeconds, 360);
    const std::optional<WTS_SESSION_STATE_INFO> bob = SessionStateOf(1);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->LogonTime, now - 1);
    EXPECT_EQ(bob->IdleSeconds, WTSTimeUnknown);  // no terminal to ask
    const std::optional<WTS_SESSION_STATE_INFO> cy = SessionStateOf(2);
    ASSERT_TRUE(cy);
    EXPECT_EQ(cy->LogonTime, WTSTimeUnknown);  // the record has no time
    EXPECT_FALSE(SessionStateOf(3));

    // A terminal used after the clock's now (set back since) is not idle.
    EXPECT_EQ(IdleSecondsSince(now + 50, now), 0);
    EXPECT_EQ(IdleSecondsSince(now - 7, now), 7);
}

TEST(LinuxLayer, NoDatabaseMeansNoSessions) {
    if (access("/run/systemd/system", F_OK) == 0) {
        GTEST_SKIP() << "systemd runs here, so logind is the source without a database";
    }
    LoginDatabase database;
    LinuxUseLoginDatabase((database.path() + "-missing").c_str());
    EXPECT_EQ(RunProgram({u"*"}), "\nProcess ALL Sessions on current server... \n\n");
    EXPECT_EQ(RunProgram({u"alice"}), "*** Session ID alice not found. ***\n");
}

TEST(LinuxLayer, UnreadableRecordsFileFailsTheListing) {
    LoginDatabase database;
    // A directory in the file's place: there, but no records can be read.
    // A FIFO would wait for a writer for ever, and /dev/zero would give
    // made-up records; neither is read. A hang ends the test at the alarm.
    const std::string fifo = database.path() + "-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = ::testing::TempDir();
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {folder, "a folder, not a file"},
        {fifo, "not a regular file but a FIFO, a device or a socket"},
        {"/dev/zero", "not a regular file but a FIFO, a device or a socket"},
    };
    alarm(20);
    for (const auto& c : cases) {
        LinuxUseLoginDatabase(c.path.c_str());
        std::string output;
        EXPECT_EQ(DebugLinesOf([&] { output = RunProgram({u"*"}); }),
                  "quarrow: the login records file " + c.path + " is " + c.said +
                      "; its sessions cannot be read\n");
        EXPECT_EQ(output, "\nProcess ALL Sessions on current server... \n\n*** Could not "
                          "Enumerate Sessions ***\n")
            << c.path;
        EXPECT_EQ(RunProgram({u"alice"}), "*** Could not Enumerate Sessions ***\n") << c.path;
    }
    alarm(0);
    std::remove(fifo.c_str());
}

TEST(LinuxLayer, DomainErrorOnlyWhenTheDomainCannotBeLearned) {
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    if (std::strchr(host, '.') != nullptr) {
        GTEST_SKIP() << "the host name " << host << " gives the domain before any file is read";
    }
    char folder[] = "/tmp/quarrow-names-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string samba = std::string(folder) + "/smb.conf";
    std::FILE* file = std::fopen(samba.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("[global]\n\tworkgroup = SALES\n", file);
    std::fclose(file);

    const std::string missing = std::string(folder) + "/missing";
    // The layer keeps copies of the paths: the texts given are overwritten
    // before it reads the files.
    const auto domainOf = [](std::string resolver, std::string sambaPath) {
        LinuxUseNameFiles(resolver.c_str(), sambaPath.c_str());
        resolver.assign(resolver.size(), 'x');
        sambaPath.assign(sambaPath.size(), 'x');
        WKSTA_INFO_100* info = nullptr;
        if (NetWkstaGetInfo(nullptr, 100, &info) != 0) {
            return std::string("(failed)");
        }
        std::string bytes;
        for (const WCHAR* p = info->wki100_langroup; *p != 0; ++p) {
            bytes += static_cast<char>(*p);
        }
        return bytes;
    };
    EXPECT_EQ(domainOf(missing, missing), "WORKGROUP");
    EXPECT_EQ(domainOf(missing, samba), "SALES");
    // A directory where a file should be: there, but not readable as one.
    EXPECT_EQ(domainOf(folder, samba), "(failed)");
    EXPECT_EQ(domainOf(missing, folder), "(failed)");
    // Nor is a FIFO, which would wait for a writer for ever, or a device:
    // /dev/zero would be read as a file of no domain. A hang ends the test.
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(20);
    EXPECT_EQ(domainOf(fifo, samba), "(failed)");
    EXPECT_EQ(domainOf(missing, fifo), "(failed)");
    EXPECT_EQ(domainOf("/dev/zero", samba), "(failed)");
    alarm(0);
    std::remove(fifo.c_str());
    std::remove(samba.c_str());
    rmdir(folder);
}

// A search whose text report printed a failure ends with one line on
// standard error that points to the debug lines, however many failures it
// printed; none where they are asked for already, in JSON, or without a
// failure.
TEST(LinuxLayer, AFailureInTheTextReportPointsToTheDebugLines) {
    const std::string servers = ::testing::TempDir() + "quarrow-hint-" + std::to_string(getpid());
    std::FILE* file = std::fopen(servers.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("srv-a\nsrv-b\n", file);
    std::fclose(file);
    setenv("QUARROW_SERVERS", servers.c_str(), 1);
    setenv("QUARROW_SSH_COMMAND", "false", 1);  // no server opens
    const std::string hint = "quarrow: QUARROW_DEBUG=1 says on standard error why it failed\n";
    const struct {
        std::vector<std::u16string> arguments;
        bool debugWanted;
        int status;
        std::string err;
    } cases[] = {
        {{u"x", u"/SERVER:srv-a"}, false, 3, hint},
        {{u"*", u"/SERVER:srv*"}, false, 3, hint},  // two servers fail: one line
        {{u"x", u"/SERVER:srv-a"}, true, 3, ""},
        {{u"--json", u"x", u"/SERVER:srv-a"}, false, 3, ""},
        {{u"nobody-at-all"}, false, 1, ""},
        {{u"a", u"b", u"c"}, false, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> line{u"quarrow"};
        line.insert(line.end(), c.arguments.begin(), c.arguments.end());
        TakeCapturedError();
        int status = -1;
        if (c.debugWanted) {
            static_cast<void>(DebugLinesOf([&] { status = RunQuarrowMain(line); }));
        } else {
            status = RunQuarrowMain(line);
        }
        TakeCapturedOutput();
        const std::string label(c.arguments[0].begin(), c.arguments[0].end());
        EXPECT_EQ(status, c.status) << label;
        EXPECT_EQ(TakeCapturedError(), c.err) << label << " " << c.debugWanted;
    }
    unsetenv("QUARROW_SSH_COMMAND");
    unsetenv("QUARROW_SERVERS");
    std::remove(servers.c_str());
}

TEST(LinuxLayer, NamesOfThisComputerOpenWithoutSsh) {
    // An ssh that always fails: only the names of this computer open.
    setenv("QUARROW_SSH_COMMAND", "false", 1);
    unsetenv("QUARROW_SERVERS");
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string full(host);
    const std::string shortName = full.substr(0, full.find('.'));
    std::string upper = shortName;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& name : {full, shortName, upper, std::string("localhost"),
                                    std::string("LocalHost"), std::string("127.0.0.1"),
                                    std::string("::1")}) {
        const std::u16string wide(name.begin(), name.end());
        ServerHandle server = WTSOpenServerW(wide.c_str());
        EXPECT_NE(server, nullptr) << name;
        WTSCloseServer(server);
    }
    for (const char16_t* name : {u"elsewhere", u"", u"localhost.", u"localhos", u"127.0.0.10",
                                 u"::10"}) {
        EXPECT_EQ(WTSOpenServerW(name), nullptr);
    }

    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    ASSERT_NE(WTSEnumerateServersW(u"ANY", 0, 1, &servers, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::u16string(servers[0].pServerName),
              std::u16string(shortName.begin(), shortName.end()));
    WTSFreeMemory(servers);
    unsetenv("QUARROW_SSH_COMMAND");
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
