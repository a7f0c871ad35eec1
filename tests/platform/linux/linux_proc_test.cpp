// What /proc tells of processes: their stat fields and command lines, and
// the leaders of the terminals' sessions.
#include "platform/linux/local/proc.h"
#include "platform/linux/local/terminals.h"
#include "tests/support/linux_fixtures.h"
#include "tests/support/login_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/sysmacros.h>

namespace {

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

TEST(LinuxProc, CommandLinesOfThisComputersProcessesBounded) {
    EXPECT_EQ(CommandLineOf(0, 100), "");
    EXPECT_EQ(CommandLineOf(-5, 100), "");
    EXPECT_EQ(CommandLineOf(getpid(), 3).size(), 3u);  // the bound holds
}

TEST(LinuxLogins, EachRecordedProcessIsAskedAboutOnceInARead) {
    // The records of a daemon or a multiplexer all name its process: it is
    // asked about once, and that answer stands for every record of the read,
    // though the process ends in between. A new read asks again.
    ChildProcess paused;
    paused.pid = PausedChild();
    const pid_t child = paused.pid;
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
    paused.End();
    EXPECT_TRUE(RecordedProcessOf(check, child).alive);
    EXPECT_EQ(RecordedProcessOf(check, child).started, answer.started);
    EXPECT_EQ(check.answers.size(), 3u);
    LivenessCheck next;
    EXPECT_FALSE(RecordedProcessOf(next, child).alive);
}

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

}  // namespace
