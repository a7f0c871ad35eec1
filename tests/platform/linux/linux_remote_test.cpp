// Other Linux servers over ssh: a failing ssh told by its own last line,
// the half-made sockets of shared connections swept, the largest answer
// fetched within the run's bound, and the snapshot script run here under
// each awk and login shell.
#include "platform/linux/local/proc.h"
#include "platform/linux/remote/script.h"
#include "platform/linux/remote/server.h"
#include "platform/linux/remote/ssh.h"
#include "platform/posix/child.h"
#include "platform/posix/standard_error.h"
#include "tests/support/debug_lines.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/snapshot_answer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace {

TEST(RemoteServers, ASshThatFailsIsToldByItsOwnLastLine) {
    // An ssh of the test's own, which says what a real one says when a
    // server refuses the connection: its lines end with CR LF, and a
    // control character reaches neither its lines as shown nor the debug
    // line.
    const std::string script = ::testing::TempDir() + "quarrow-fake-ssh-" + std::to_string(getpid());
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nprintf 'Warning: a first line\\r\\n' >&2\n"
               "printf 'ssh: connect to host srv-h port 22: Connection refused\\033[2J\\r\\n' >&2\n"
               "exit 255\n",
               file);
    std::fclose(file);
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    setenv("QUARROW_SSH_COMMAND", script.c_str(), 1);
    RemoteSnapshot snapshot;
    bool fetched = true;
    const std::string lines = DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); });
    EXPECT_FALSE(fetched);
    EXPECT_EQ(lines, "Warning: a first line\n"
                     "ssh: connect to host srv-h port 22: Connection refused?[2J\n"
                     "quarrow: srv-h: ssh: connect to host srv-h port 22: Connection "
                     "refused\\x1b[2J\n");
    // A server that floods standard error with a terminal's controls: its
    // first ChildErrorsShown bytes are shown, safe, and the cut is told.
    file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nprintf '\\033]0;owned\\007\\n' >&2\n"
               "yes 0123456789abcde | head -c 1000000 >&2\nexit 255\n",
               file);
    std::fclose(file);
    std::string flood = "?]0;owned?\n";
    const std::string floodLine = "0123456789abcde\n";
    while (flood.size() + floodLine.size() <= ChildErrorsShown) {
        flood += floodLine;
    }
    flood += floodLine.substr(0, ChildErrorsShown - flood.size()) + "\n";
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); }),
              flood + "quarrow: srv-h: " + std::to_string(11 + 1000000 - ChildErrorsShown) +
                  " more bytes of its standard error are not shown\n"
                  "quarrow: srv-h: 0123456789abcde\n");
    // Without a word of its own, its status; a refused name never reaches it.
    file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nexit 255\n", file);
    std::fclose(file);
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); }),
              "quarrow: srv-h: ssh ended with status 255\n");
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("jsmith@srv-h", 0, &snapshot); }),
              "quarrow: the server \"jsmith@srv-h\" is no host name: a user or a port goes in the "
              "user's ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), as "
              "\"Host srv-h\" with \"User jsmith\"; it is not given to ssh\n");
    unsetenv("QUARROW_SSH_COMMAND");
    std::remove(script.c_str());
}

// A socket bound at `path`, listening; closed by the caller, which leaves
// its file behind.
int BoundSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

TEST(SshSharing, OnlyHalfMadeSocketsThatNoOneListensOnAreRemoved) {
    const std::string folder = ::testing::TempDir() + "quarrow-sockets-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string hex(40, 'a');
    const std::string stale = folder + "/" + hex + ".Ab3dEf7hIj1lMn0p";
    const std::string live = folder + "/" + hex + ".zz3dEf7hIj1lMn0p";
    const std::string master = folder + "/" + hex;
    const std::string file = folder + "/" + hex + ".Qb3dEf7hIj1lMn0p";
    const std::string shortName = folder + "/" + hex + ".Ab3dEf7h";
    close(BoundSocket(stale));
    close(BoundSocket(master));
    close(BoundSocket(shortName));
    const int listening = BoundSocket(live);
    std::FILE* plain = std::fopen(file.c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    RemoveHalfMadeSockets(folder);
    // Ended between its bind and its rename: gone. A socket that is still
    // being made, a master's (stale or not, ssh's own to clear), another
    // name and a file that is no socket: kept.
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    for (const std::string& kept : {live, master, file, shortName}) {
        EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
    }
    close(listening);
    for (const std::string& path : {live, master, file, shortName}) {
        std::remove(path.c_str());
    }
    rmdir(folder.c_str());
}

// The POSIX awks that a server may have and that are installed here, each
// as the words that run it: the script must read alike under every one.
std::vector<std::vector<std::string>> InstalledAwks() {
    std::vector<std::vector<std::string>> awks;
    for (std::vector<std::string> awk : std::vector<std::vector<std::string>>{
             {"mawk"}, {"gawk"}, {"original-awk"}, {"busybox", "awk"}}) {
        std::string output;
        int status = -1;
        awk.push_back("BEGIN { print 1 }");
        if (RunChild(awk, "", 10000, 1024, false, &output, &status) == ChildRun::Exited &&
            status == 0 && output == "1\n") {
            awk.pop_back();
            awks.push_back(awk);
        }
    }
    EXPECT_FALSE(awks.empty());
    return awks;
}

// The script's awk run alone by `awk`, with `size` for the records' size, on
// `input` as the script's other programs give it. What it prints, and in
// *files what it gives back for grep.
std::string ScriptsAwk(const std::vector<std::string>& awk, const std::string& size,
                       const std::string& input, std::string* files,
                       const std::string& xrdp = "") {
    const std::string& script = SnapshotScript();
    const std::string start = "awk -v size=\"$size\" -v xrdp=\"$xrdp\" '\n";
    const std::size_t begins = script.find(start);
    const std::size_t ends = script.find("' 2>&1 >&3)");
    EXPECT_NE(begins, std::string::npos);
    EXPECT_NE(ends, std::string::npos);
    std::vector<std::string> argv = awk;
    argv.insert(argv.end(), {"-v", "size=" + size, "-v", "xrdp=" + xrdp,
                             script.substr(begins + start.size(), ends - begins - start.size())});
    std::string output;
    int status = -1;
    files->clear();
    EXPECT_EQ(RunChild(argv, input, 10000, 1u << 20, false, &output, &status, files),
              ChildRun::Exited);
    EXPECT_EQ(status, 0) << awk[0] << ": " << *files;
    return output;
}

// /proc/PID/stat of a process named `name` in session `session` on terminal
// `terminal`, begun `start` ticks after the boot, a child of `parent`, with
// the fifty-odd fields that the kernel gives.
std::string ProcessStatLine(pid_t pid, const std::string& name, pid_t session,
                            std::uint64_t terminal, std::uint64_t start = 0, pid_t parent = 1) {
    std::string line = std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) +
                       " " + std::to_string(session) +
                       " " + std::to_string(session) + " " + std::to_string(terminal) +
                       " -1 4194560";
    for (int field = 10; field <= 52; ++field) {
        line += ' ';
        line += field == 22 ? std::to_string(start) : std::string("0");
    }
    return line + "\n";
}

// The lines of `text` after the line `part`, up to the next that is not a
// number's.
std::set<std::string> LinesOfPart(const std::string& text, const std::string& part) {
    std::set<std::string> lines;
    bool in = false;
    ForEachLine(text, [&](std::string_view line) {
        if (in && !line.empty() && IsAsciiDigit(line.front())) {
            lines.emplace(line);
        } else {
            in = line == part;
        }
    });
    return lines;
}

TEST(RemoteSnapshot, TheScriptFindsTheProcessesThatTheRecordsName) {
    // Records as base64 gives them, in each byte order and size (384, a
    // whole number of base64's groups of 3 bytes, and 400, not), holding
    // newlines and bytes 0xff in their numbers and elsewhere, one with
    // bytes in its type's padding: every live process that a whole record
    // of a user process names comes out once, and no other, though each
    // number that a byte might be misread into lives too; the records are
    // passed on as they came, each named process with its terminal where it
    // leads a session there (31 on pts/14) and its start.
    const std::vector<pid_t> named = {0x0A0A, 0xFF, 0x0AFF0A, 31};
    std::string stats;
    for (const pid_t pid : {0x0A0A, 0xFF, 0x0AFF0A, 31, 4242, 77, 0x0AFF, 0xFF0A, 0xFFFF, 0x0A,
                            0x0AFFFF, 0xFF0AFF, 0x0A0A0A}) {
        stats += ProcessStatLine(pid, "sleep", pid == 31 ? 31 : 1, pid == 31 ? 34830 : 0,
                                 static_cast<std::uint64_t>(pid) + 1000);
    }
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        for (const char* machine : {"x86_64", "aarch64", "s390x", "ppc64"}) {
            const RecordLayout& layout = *RecordLayoutOf(machine, 64);
            std::string padded = LaidOutRecord(layout, USER_PROCESS, 31, "eve", "pts/6");
            padded[layout.type + 2] = '\xab';
            padded[layout.type + 3] = '\n';
            const std::string records =
                LaidOutRecord(layout, USER_PROCESS, 0x0A0A, "ann", "pts/1", "a\n\n\xff") +
                LaidOutRecord(layout, USER_PROCESS, 0xFF, "bob", "pts/2") +
                LaidOutRecord(layout, USER_PROCESS, 0x0AFF0A, "cy", "pts/3", "\xff\xff\n") +
                LaidOutRecord(layout, LOGIN_PROCESS, 4242, "LOGIN", "tty2") + padded +
                LaidOutRecord(layout, USER_PROCESS, 0x0A0A, "ann", "pts/4") +
                LaidOutRecord(layout, USER_PROCESS, 77, "dan", "pts/5").substr(0, 100);
            const std::string passed = "login-records\n" + Base64Lines(records) + "terminal-stat\n";
            std::string files;
            const std::string output = ScriptsAwk(awk, std::to_string(layout.size),
                                                  passed + "process-list\n" + stats, &files);
            const std::string where = awk[0] + " " + machine;
            EXPECT_EQ(output.substr(0, passed.size()), passed) << where;
            std::set<std::string> expected;
            for (const pid_t pid : named) {
                const std::string terminal = pid == 31 ? "34830" : "0";
                expected.insert(std::to_string(pid) + " " + terminal + " " +
                                std::to_string(pid + 1000));
            }
            EXPECT_EQ(LinesOfPart(output, "process-list"), expected) << where << ": " << output;
            std::vector<std::string> given;
            ForEachLine(files, [&](std::string_view line) { given.emplace_back(line); });
            EXPECT_EQ(given.size(), named.size()) << where << ": " << files;
            for (const pid_t pid : named) {
                EXPECT_EQ(std::count(given.begin(), given.end(),
                                     "/proc/" + std::to_string(pid) + "/cmdline"),
                          1)
                    << where << ": " << files;
            }
        }
    }
}

TEST(RemoteSnapshot, TheScriptPassesOnOnlyWhatItsRulesUse) {
    // Lines of stat: the terminals in stat's form, and /proc/self's time as
    // the clock; any other line is left out, one that would be a word of the
    // answer too. Processes: leaders of sessions on a terminal with their
    // terminal, and no other that no record names; a name with a ")" is
    // read to its last ")". A name with a newline cuts its file's first line
    // short; no line of what follows it passes for a process (903's name
    // makes a line of a process 904 that leads on pts/5, 905's a first line
    // where it leads on pts/6), and the file after it is read again.
    const std::string terminals =
        "no-records\nterminal-stat\n1700000000 41ed 0 0 /proc/self\n"
        "1699990000 2190 88 3 /dev/pts/3\n1699990000 2190 88 3 /dev/pts/3 x\n"
        "1699990000 2190 88 3 /dev/pts/\x1b\nquarrow-snapshot-end\n5 2190 88 5 /dev/pts/5\n"
        "1699990000 2190 88 3 /etc/passwd\n1699990000 21g0 88 3 /dev/pts/4\n";
    const std::string stats =
        ProcessStatLine(1, "init", 1, 0) +
        ProcessStatLine(903, "\n904 (x", 904, 34821) +
        ProcessStatLine(901, "a) b", 901, 34820) +   // leads on pts/4
        ProcessStatLine(905, "x) S 1 905 905 34822\n", 5, 0) +
        ProcessStatLine(900, "bash", 900, 34819) +   // leads on pts/3
        ProcessStatLine(902, "sshd", 902, 0) +       // leads, on no terminal
        ProcessStatLine(906, "sleep", 900, 34819) +  // on pts/3, leading nothing
        ProcessStatLine(907, "\nx\n", 907, 34823) +  // leads on pts/7, its name cut
        ProcessStatLine(908, "zsh", 908, 34824);     // leads on pts/8
    // /proc/stat comes before the processes, for its boot time alone.
    const std::string procStat = "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 9 0 0\nctxt 77\n"
                                 "btime 1766380000\nprocesses 5000\nsoftirq 1 2\n";
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        std::string files;
        const std::string output =
            ScriptsAwk(awk, "", terminals + "process-list\n" + procStat + stats, &files);
        EXPECT_EQ(output, "no-records\nterminal-stat\n1699990000 2190 88 3 /dev/pts/3\n"
                          "5 2190 88 5 /dev/pts/5\nprocess-list\n901 34820\n900 34819\n"
                          "908 34824\nclock 1700000000\nboot-time 1766380000\n")
            << awk[0];
        EXPECT_EQ(files, "/proc/901/cmdline\n/proc/900/cmdline\n/proc/908/cmdline\n") << awk[0];
        // Where logind tells of the sessions, every leader's command line,
        // to find its sessions' leaders by. Without process 1 among those
        // that can be read, the server hides others' processes.
        const std::string logind = ScriptsAwk(
            awk, "", "logind-sessions\nprocess-list\n" + stats.substr(stats.find('\n') + 1), &files);
        EXPECT_EQ(files, "/proc/901/cmdline\n/proc/900/cmdline\n/proc/902/cmdline\n"
                         "/proc/908/cmdline\n")
            << awk[0];
        EXPECT_EQ(logind, "logind-sessions\nprocess-list\n901 34820\n900 34819\n908 34824\n"
                          "hidden-processes\n")
            << awk[0];
    }
}

TEST(RemoteSnapshot, TheScriptTellsOfXrdpsProcessesWhereXrdpRuns) {
    // Holders by their names (sesman, sesexec), their children, xrdp's own
    // processes and every xrdp-chansrv; no other process, and none at all
    // where xrdp does not run. xrdp's descriptors are asked for too.
    const std::string stats =
        ProcessStatLine(1, "init", 1, 0) + ProcessStatLine(100, "xrdp-sesman", 100, 0, 50) +
        ProcessStatLine(200, "xrdp-sesman", 200, 0, 60) +
        ProcessStatLine(210, "xrdp-sesexec", 210, 0, 61) +
        ProcessStatLine(50, "xrdp", 50, 0, 40) + ProcessStatLine(77, "bash", 77, 0, 70);
    const std::string children = ProcessStatLine(201, "Xvnc", 201, 0, 62, 200) +
                                 ProcessStatLine(202, "sh) S 1 (x", 202, 0, 63, 200) +
                                 ProcessStatLine(203, "xrdp-chansrv", 203, 0, 64, 200) +
                                 ProcessStatLine(301, "sleep", 301, 0, 65, 77);
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        std::string files;
        const std::string output =
            ScriptsAwk(awk, "", "no-records\nprocess-list\n" + stats + children, &files, "1");
        const std::set<std::string> expected = {"100 1 50 h", "200 1 60 h", "210 1 61 h",
                                                "50 1 40 x",  "201 200 62 o", "202 200 63 o",
                                                "203 200 64 c"};
        EXPECT_EQ(LinesOfPart(output, "xrdp-processes"), expected) << awk[0] << ": " << output;
        for (const char* file : {"/proc/201/cmdline", "/proc/202/cmdline", "/proc/50/fd/*",
                                 "/proc/50/cmdline", "/proc/100/cmdline"}) {
            EXPECT_NE(files.find(std::string(file) + "\n"), std::string::npos) << awk[0] << file;
        }
        EXPECT_EQ(files.find("/proc/301/"), std::string::npos) << awk[0];
        EXPECT_EQ(files.find("/proc/77/"), std::string::npos) << awk[0];
        const std::string without =
            ScriptsAwk(awk, "", "no-records\nprocess-list\n" + stats + children, &files);
        EXPECT_EQ(without.find("xrdp-processes"), std::string::npos) << awk[0];
        EXPECT_EQ(files, "") << awk[0];
    }
}

// The answer of the script run here by `shell` as sshd runs a command:
// `shell -c COMMAND`, in a mount namespace of its own where `records`, when
// given, is the login-records file, and, when `unnamed`, the kernel does not
// name its machine in /proc (as before Linux 6.1); empty when the shell is
// not installed.
std::string AnswerThroughShell(const std::string& shell, const std::string* records = nullptr,
                               bool unnamed = false) {
    std::string answer;
    int status = -1;
    std::vector<std::string> argv{shell, "-c", RemoteCommand()};
    if (records != nullptr) {
        // A /run of this run's own holds the file where the records are.
        argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                std::string(unnamed ? "{ [ ! -e /proc/sys/kernel/arch ] || "
                                      "mount --bind /dev/null /proc/sys/kernel/arch; } && "
                                    : "") +
                    "mount -t tmpfs tmpfs /run && cp \"$1\" /var/run/utmp && exec \"$2\" -c \"$3\"",
                "records", *records, shell, RemoteCommand()};
    }
    const ChildRun run = RunChild(argv, "", 20000, 256u << 20, false, &answer, &status);
    EXPECT_EQ(run, ChildRun::Exited) << shell;
    EXPECT_EQ(status, 0) << shell;
    return answer;
}

TEST(RemoteSnapshot, TheScriptRunsAlikeUnderEveryLoginShell) {
    // Every machine of the table has its record size in the script, and the
    // command stays well within the word that csh takes.
    const std::string& script = SnapshotScript();
    EXPECT_EQ(script.find("# quarrow: record sizes"), std::string::npos);
    EXPECT_NE(script.find("x86_64|i386|i486|i586|i686|armv6l|armv7l|armv8l|riscv64|ppc64le|ppc64|"
                          "ppc|s390) size=384 ;;\n"),
              std::string::npos);
    EXPECT_NE(script.find("aarch64|aarch64_be|s390x|loongarch64) bits=$(getconf LONG_BIT); if [ "
                          "\"$bits\" = 32 ]; then size=384; else size=400; fi ;;\n"),
              std::string::npos);
    EXPECT_LT(RemoteCommand().size(), 6000u);

    // As root, in a /run of its own, a records file of the test's own: this
    // test's process recorded on lines that no process leads, after a record
    // whose host holds a newline and a byte 0xff.
    const pid_t self = getpid();
    const std::string path = ::testing::TempDir() + "quarrow-script-records-" + std::to_string(self);
    const bool withRecords = geteuid() == 0;
    if (withRecords) {
        const std::string records =
            RecordBytes(LoginRecord(USER_PROCESS, self, "ann", "pts/1048575", "a\nb\xff")) +
            RecordBytes(LoginRecord(USER_PROCESS, self, "bob", "pts/1048574"));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(records.data(), 1, records.size(), file), records.size());
        std::fclose(file);
    }
    // The command as every login shell reads it: a whole answer, with this
    // test's own session leader in it and the recorded sessions read as
    // this computer reads them.
    // The last run asks uname for the machine.
    std::size_t shells = 0;
    for (const char* shell : {"/bin/sh", "bash", "dash", "zsh", "csh", "tcsh", "fish", "sh"}) {
        if (shell[0] != '/' &&
            system((std::string("command -v ") + shell + " >/dev/null").c_str()) != 0) {
            continue;
        }
        ++shells;
        const std::string answer = AnswerThroughShell(shell, withRecords ? &path : nullptr,
                                                      std::string_view(shell) == "sh");
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(answer, &snapshot)) << shell << ": " << answer.substr(0, 500);
        // This test's session leader, where it leads on a terminal, is sent
        // with its terminal and its command line.
        const pid_t leader = getsid(0);
        std::string text;
        ProcessStat stat;
        if (leader > 0 &&
            ReadFilePrefix(("/proc/" + std::to_string(leader) + "/stat").c_str(), 4096, &text) ==
                FileRead::Read &&
            ParseProcessStat(text, &stat) && stat.session == leader && stat.terminal != 0) {
            EXPECT_EQ(snapshot.commandLines.count(leader), 1u) << shell;
            ASSERT_EQ(snapshot.leaders.count(stat.terminal), 1u) << shell;
            EXPECT_LE(snapshot.leaders.at(stat.terminal), leader) << shell;
        }
        if (!withRecords) {
            continue;
        }
        ASSERT_EQ(snapshot.sessions.list.size(), 2u) << shell;
        EXPECT_EQ(Shown(snapshot.sessions)[0].user, "ann") << shell;
        EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "a\nb\xff") << shell;
        for (const ShownSession& session : Shown(snapshot.sessions)) {
            EXPECT_EQ(session.programPid, self) << shell;
            EXPECT_EQ(session.initialProgram, CommandLineOf(self, CommandLineLimit)) << shell;
        }
    }
    std::remove(path.c_str());
    EXPECT_GE(shells, 1u);
}

TEST(RemoteSnapshot, TheLargestRealAnswerFitsTheRunsBound) {
    // As many records as a session number may count, each of a process of
    // its own with a long command line: some 116 MB that ssh hands over.
    constexpr pid_t First = 100000;
    constexpr int Count = 65535;
    std::string records;
    std::string processes = "1\n";
    std::vector<std::pair<pid_t, std::string>> commandLines;
    for (int i = 0; i < Count; ++i) {
        const pid_t pid = First + i;
        const std::string line = "pts/" + std::to_string(i);
        records += RecordBytes(pid, "jsmith", line.c_str(), "");
        processes += std::to_string(pid) + "\n";
        commandLines.emplace_back(pid, std::string(900, 'x') + '\0');
    }
    const std::string answer = Start + "machine x86_64\n" + Part("login-records", records) +
                               "process-list\n" + processes + CommandLines(commandLines) + End;
    ASSERT_GT(answer.size(), 100u << 20);
    const std::string base = ::testing::TempDir() + "quarrow-large-" + std::to_string(getpid());
    std::FILE* file = std::fopen((base + ".answer").c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(answer.data(), 1, answer.size(), file), answer.size());
    std::fclose(file);
    file = std::fopen((base + ".ssh").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\nexec cat %s.answer\n", base.c_str());
    std::fclose(file);
    ASSERT_EQ(chmod((base + ".ssh").c_str(), 0755), 0);
    setenv("QUARROW_SSH_COMMAND", (base + ".ssh").c_str(), 1);
    RemoteSnapshot snapshot;
    OutputShare held;
    const bool fetched = FetchSnapshot("srv-big", 0, &snapshot, &held);
    unsetenv("QUARROW_SSH_COMMAND");
    std::remove((base + ".answer").c_str());
    std::remove((base + ".ssh").c_str());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(snapshot.sessions.list.size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(snapshot.commandLines.at(First + Count - 1), std::string(900, 'x'));
    // Its sessions keep their room in the bound until they are let go.
    EXPECT_GE(held.bytes, answer.size());
    EXPECT_LE(held.bytes, ChildOutputsTotal);
}

}  // namespace
