#include "platform/linux/local/proc.h"

#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <algorithm>

namespace {

// Reads the ProcessStat of process `pid` from the /proc open at `proc`.
bool ReadProcessStat(int proc, pid_t pid, ProcessStat* stat) {
    std::string text;
    return ReadProcessStatText(proc, pid, &text) && ParseProcessStat(text, stat) &&
           stat->pid == pid;
}

// Appends the numbers in the text of a children file ("12 345 ", each ended
// by a blank); a number cut off at the end of the text is left out.
void AppendChildNumbers(std::string_view text, std::vector<pid_t>* children) {
    std::size_t start = 0;
    for (std::size_t end = text.find(' '); end != std::string_view::npos;
         start = end + 1, end = text.find(' ', start)) {
        if (const auto child = DecimalNumber(text.substr(start, end - start), 0x7FFFFFFF);
            child && *child > 0) {
            children->push_back(static_cast<pid_t>(*child));
        }
    }
}

// Appends the children of process `pid`, whose stat counted `threads`
// threads: each thread's children are its own, so all of them are read
// unless there is one alone.
void AppendChildren(int proc, pid_t pid, long threads, std::vector<pid_t>* children) {
    constexpr std::size_t ChildrenLimit = 64 * 1024;
    std::vector<pid_t> tasks{pid};
    if (threads != 1) {
        tasks.clear();
        const std::string path = std::to_string(pid) + "/task";
        ForEachNumberedEntry(proc, path.c_str(), [&](pid_t task) { tasks.push_back(task); });
    }
    for (const pid_t task : tasks) {
        const std::string path =
            std::to_string(pid) + "/task/" + std::to_string(task) + "/children";
        const Descriptor file(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        std::string text;
        if (file.fd >= 0 && ReadDescriptor(file.fd, ChildrenLimit, &text)) {
            AppendChildNumbers(text, children);
        }
    }
}

// What the leader search of one run has read of each process: records that
// name the same process (a daemon, a multiplexer) read it once, and the pass
// over /proc reads none of them again.
struct ProcessReads {
    int proc = -1;
    std::size_t statsRead = 0;
    std::unordered_map<pid_t, std::optional<ProcessStat>> stats;
    std::unordered_map<pid_t, std::vector<pid_t>> children;

    bool Known(pid_t pid) const { return stats.count(pid) != 0; }
    const std::optional<ProcessStat>& StatOf(pid_t pid) {
        auto [found, added] = stats.try_emplace(pid);
        if (added) {
            ++statsRead;
            ProcessStat stat;
            if (ReadProcessStat(proc, pid, &stat)) {
                found->second = stat;
            }
        }
        return found->second;
    }
    const std::vector<pid_t>& ChildrenOf(const ProcessStat& stat) {
        auto [found, added] = children.try_emplace(stat.pid);
        if (added) {
            AppendChildren(proc, stat.pid, stat.threads, &found->second);
        }
        return found->second;
    }
};

// True when the /proc open at `proc` is of this process's own PID
// namespace, so that its numbers can be asked of the kernel directly.
bool ProcIsOurs(int proc) {
    char link[32];
    const ssize_t size = readlinkat(proc, "self", link, sizeof link);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof link) {
        return false;
    }
    const std::optional<std::uint64_t> self =
        DecimalNumber(std::string_view(link, static_cast<std::size_t>(size)), 0x7FFFFFFF);
    return self && static_cast<pid_t>(*self) == getpid();
}

// The leader of each terminal that is a session's controlling terminal,
// from every process that /proc lists (the lowest-numbered where several
// lead on one), by what `reads` has read or reads now. In a /proc of our
// own namespace, getsid says which processes lead a session at all, for a
// small part of the cost of reading their stat, and only those are read.
// `covered` counts the processes whose answer the pass has.
std::unordered_map<std::uint64_t, pid_t> LeadersOfEveryProcess(ProcessReads& reads,
                                                               std::size_t* covered) {
    std::unordered_map<std::uint64_t, pid_t> leaders;
    const bool ours = ProcIsOurs(reads.proc);
    ForEachNumberedEntry(reads.proc, ".", [&](pid_t listed) {
        if (ours && !reads.Known(listed) && getsid(listed) != listed) {
            ++*covered;
            return;
        }
        const std::optional<ProcessStat>& stat = reads.StatOf(listed);
        if (!stat) {
            return;
        }
        ++*covered;
        if (stat->pid == stat->session && stat->terminal != 0) {
            // The kernel writes the terminal's device number as the C library
            // encodes st_rdev, so the two compare directly.
            const auto [found, added] = leaders.emplace(stat->terminal, stat->pid);
            if (!added && stat->pid < found->second) {
                found->second = stat->pid;
            }
        }
    });
    return leaders;
}

// Answers the searches at `group` (indices into `searches`), which all name
// recorded process `recorded`, from the recorded process, then its
// children, then theirs: for each terminal, the lowest-numbered leader at
// the nearest depth. The levels are read one by one until every search of
// the group has its answer; a process read costs one of `budget`, and where
// the budget runs out within a level, that level and those below it give no
// answer. A search left without one is for the pass over /proc.
void LeadersNearby(pid_t recorded, const std::vector<std::uint32_t>& group,
                   std::vector<LeaderSearch>& searches, ProcessReads& reads,
                   std::size_t& budget) {
    std::unordered_map<std::uint64_t, pid_t> found;  // by terminal, from whole levels
    const auto answered = [&] {
        for (const std::uint32_t i : group) {
            if (found.count(searches[i].terminal) == 0) {
                return false;
            }
        }
        return true;
    };
    std::vector<pid_t> level{recorded};
    bool spent = false;
    for (int depth = 0; depth < 3 && !level.empty() && !spent; ++depth) {
        std::unordered_map<std::uint64_t, pid_t> atLevel;
        std::vector<ProcessStat> stats;
        for (const pid_t pid : level) {
            if (!reads.Known(pid)) {
                spent = budget == 0;
                if (spent) {
                    break;
                }
                --budget;
            }
            const std::optional<ProcessStat>& stat = reads.StatOf(pid);
            if (!stat) {
                continue;
            }
            if (stat->pid == stat->session && stat->terminal != 0) {
                const auto [at, added] = atLevel.emplace(stat->terminal, stat->pid);
                if (!added && stat->pid < at->second) {
                    at->second = stat->pid;
                }
            }
            stats.push_back(*stat);
        }
        if (spent) {
            break;  // the budget ran out within this level
        }
        // A nearer level's leader stands.
        found.insert(atLevel.begin(), atLevel.end());
        if (answered()) {
            break;
        }
        std::vector<pid_t> next;
        if (depth < 2) {
            for (const ProcessStat& stat : stats) {
                const std::vector<pid_t>& children = reads.ChildrenOf(stat);
                next.insert(next.end(), children.begin(), children.end());
            }
        }
        level = std::move(next);
    }
    for (const std::uint32_t i : group) {
        const auto leader = found.find(searches[i].terminal);
        searches[i].leader = leader != found.end() ? leader->second : 0;
    }
}

}  // namespace

bool IsProcessAlive(pid_t pid) {
    // kill(0) and kill(-1) would ask about whole groups of processes.
    if (pid < 1) {
        return false;
    }
    return kill(pid, 0) == 0 || errno != ESRCH;
}

std::int64_t TicksPerSecond() {
    static const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : ProcessTicksPerSecond;
}

std::optional<std::int64_t> ReadBootTime() {
    // The line comes after one of every processor and the interrupt counts,
    // which can be long on a large machine.
    constexpr std::size_t StatLimit = 4u * 1024 * 1024;
    std::string text;
    if (ReadFilePrefix("/proc/stat", StatLimit, &text) != FileRead::Read) {
        return std::nullopt;
    }
    return BootTimeOfStat(text);
}

namespace {

// The process as its stat tells it, or, where that cannot be read, as
// kill(pid, 0) does.
RecordedProcess AskAboutProcess(LivenessCheck& check, pid_t pid) {
    if (!check.proc) {
        check.proc =
            std::make_shared<Descriptor>(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ProcessStat stat;
    if (check.proc->fd < 0 || !ReadProcessStat(check.proc->fd, pid, &stat)) {
        // A /proc that hides other users' processes shows neither their
        // folders nor their stat; the kernel still tells whether they live.
        return RecordedProcess{IsProcessAlive(pid), std::nullopt};
    }
    check.stats->emplace(pid, stat);
    RecordedProcess process{true, std::nullopt};
    if (!check.bootTime) {
        check.bootTime = ReadBootTime();
    }
    if (*check.bootTime && stat.startTicks) {
        process.started = ProcessStartSeconds(**check.bootTime, *stat.startTicks, TicksPerSecond());
    }
    return process;
}

}  // namespace

RecordedProcess RecordedProcessOf(LivenessCheck& check, pid_t pid) {
    if (pid < 1) {
        return RecordedProcess{};
    }
    const auto [found, added] = check.answers.try_emplace(pid);
    if (added) {
        found->second = AskAboutProcess(check, pid);
    }
    return found->second;
}

std::optional<std::int64_t> BootTimeOfStat(std::string_view text) {
    std::optional<std::int64_t> boot;
    ForEachLine(text, [&](std::string_view line) {
        constexpr std::string_view Key = "btime ";
        if (!boot && line.substr(0, Key.size()) == Key) {
            const std::optional<std::uint64_t> seconds =
                DecimalNumber(line.substr(Key.size()), 0xFFFFFFFFFF);
            if (seconds) {
                boot = static_cast<std::int64_t>(*seconds);
            }
        }
    });
    return boot;
}

namespace {

// A decimal of the kernel's, with its sign; none for another text.
std::optional<std::int64_t> SignedDecimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::optional<std::uint64_t> magnitude =
        DecimalNumber(negative ? text.substr(1) : text, 0x7FFFFFFFFFFFFFFF);
    if (!magnitude) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(*magnitude);
    return negative ? -value : value;
}

}  // namespace

bool ParseProcessStat(std::string_view text, ProcessStat* stat) {
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    const std::optional<std::int64_t> number = SignedDecimal(text.substr(0, open));
    if (!number) {
        return false;
    }
    // After the name, each field ended by a blank: state, parent, process
    // group, session, terminal, then 12 fields more before the count of
    // threads.
    constexpr std::size_t Terminal = 4;
    constexpr std::size_t Threads = 17;
    constexpr std::size_t StartTime = 19;
    std::string_view fields[StartTime + 1];
    std::size_t count = 0;
    std::string_view rest = text.substr(close + 1);
    while (count <= StartTime) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (count <= Terminal) {
        return false;
    }
    std::optional<std::int64_t> values[Terminal + 1];
    for (std::size_t i = 1; i <= Terminal; ++i) {
        values[i] = SignedDecimal(fields[i]);
        if (!values[i]) {
            return false;
        }
    }
    const std::optional<std::int64_t> threads =
        count > Threads ? SignedDecimal(fields[Threads]) : std::nullopt;
    stat->pid = static_cast<pid_t>(*number);
    stat->parent = static_cast<pid_t>(*values[1]);
    stat->session = static_cast<pid_t>(*values[3]);
    // The kernel writes the terminal's device number as an int.
    stat->terminal = static_cast<std::uint64_t>(static_cast<std::uint32_t>(*values[Terminal]));
    stat->threads = threads && *threads > 0 ? static_cast<long>(*threads) : 0;
    stat->startTicks =
        count > StartTime ? DecimalNumber(fields[StartTime], 0xFFFFFFFFFFFFFFFF) : std::nullopt;
    return true;
}

std::string_view ProcessNameOfStat(std::string_view text) {
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
        return std::string_view();
    }
    return text.substr(open + 2, close - open - 2);
}

bool ReadProcessStatText(int proc, pid_t pid, std::string* text) {
    text->clear();
    const std::string path = std::to_string(pid) + "/stat";
    const Descriptor file(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) {
        return false;
    }
    // The file is made whole at the first read, and the fields needed come
    // well within its first kilobyte: one read is enough.
    char bytes[1024];
    ssize_t got = 0;
    do {
        got = read(file.fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    text->assign(bytes, static_cast<std::size_t>(got));
    return true;
}

Descriptor OpenProcDirectory() {
    return Descriptor(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders(int proc,
                                                                std::size_t* processesRead) {
    ProcessReads reads;
    reads.proc = proc;
    std::size_t covered = 0;
    std::unordered_map<std::uint64_t, pid_t> leaders = LeadersOfEveryProcess(reads, &covered);
    if (processesRead != nullptr) {
        *processesRead = covered;
    }
    return leaders;
}

LeaderSearchCounts FindTerminalLeaders(int proc, std::vector<LeaderSearch>* searches,
                                       const std::unordered_map<pid_t, ProcessStat>* known) {
    LeaderSearchCounts counts;
    ProcessReads reads;
    reads.proc = proc;
    if (known != nullptr) {
        reads.stats.insert(known->begin(), known->end());
    }
    // The searches of each recorded process together, so that its
    // descendants are gone through once for all of them.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < searches->size(); ++i) {
        LeaderSearch& search = (*searches)[i];
        search.leader = 0;
        if (search.terminal != 0 && search.recorded > 0) {
            order.push_back(i);
        }
    }
    const auto byRecorded = [&](std::uint32_t a, std::uint32_t b) {
        return (*searches)[a].recorded < (*searches)[b].recorded;
    };
    // Records that name their processes in order already (all the same one,
    // as a daemon's or a multiplexer's do) need no sort.
    if (!std::is_sorted(order.begin(), order.end(), byRecorded)) {
        std::sort(order.begin(), order.end(), byRecorded);
    }
    // Each walk reads its recorded process at least: where the searches
    // name more processes than the budget, no walks could answer them all,
    // and the pass answers them all at once.
    std::size_t named = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        named += i == 0 || (*searches)[order[i]].recorded != (*searches)[order[i - 1]].recorded;
    }
    std::size_t budget = NearbyBudget;
    std::vector<std::uint32_t> group;
    for (std::size_t start = 0; start < order.size() && named <= NearbyBudget;) {
        const pid_t recorded = (*searches)[order[start]].recorded;
        group.clear();
        for (; start < order.size() && (*searches)[order[start]].recorded == recorded; ++start) {
            group.push_back(order[start]);
        }
        LeadersNearby(recorded, group, *searches, reads, budget);
    }
    bool anyLeft = false;
    for (const LeaderSearch& search : *searches) {
        if (search.leader != 0) {
            ++counts.nearby;
        }
        anyLeft = anyLeft || (search.terminal != 0 && search.leader == 0);
    }
    if (anyLeft) {
        const std::unordered_map<std::uint64_t, pid_t> leaders =
            LeadersOfEveryProcess(reads, &counts.scanned);
        for (LeaderSearch& search : *searches) {
            if (search.terminal != 0 && search.leader == 0) {
                const auto found = leaders.find(search.terminal);
                search.leader = found != leaders.end() ? found->second : 0;
            }
        }
    }
    counts.statsRead = reads.statsRead;
    return counts;
}

std::string RawCommandLineOf(pid_t pid, std::size_t limit) {
    if (pid < 1) {
        return std::string();
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    std::string raw;
    if (ReadFilePrefix(path.c_str(), limit, &raw) != FileRead::Read) {
        return std::string();
    }
    return raw;
}

std::string CommandLineOf(pid_t pid, std::size_t limit) {
    return JoinCommandLine(RawCommandLineOf(pid, limit));
}
