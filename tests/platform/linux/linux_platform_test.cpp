// The Linux layer through the seam and the whole program over login records
// that the tests write.
#include "platform/common/process/command_line.h"
#include "platform/linux/local/proc.h"
#include "tests/support/debug_lines.h"
#include "tests/support/linux_fixtures.h"
#include "tests/support/login_record.h"
#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <spawn.h>

extern char** environ;

namespace {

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
