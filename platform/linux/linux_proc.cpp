#include "platform/linux/linux_proc.h"

#include "platform/linux/linux_text.h"
#include "platform/posix/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// An open directory stream, closed on every path.
struct Directory {
    DIR* dir;
    explicit Directory(DIR* stream) : dir(stream) {}
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() {
        if (dir != nullptr) {
            static_cast<void>(closedir(dir));
        }
    }
};

// Calls visit(number) for every entry named by a positive number in the
// directory at `path`, relative to the directory open at `at`; for none when
// it cannot be read.
template <typename Visit>
void ForEachNumberedEntry(int at, const char* path, Visit visit) {
    const int own = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return;
    }
    const Directory listing(fdopendir(own));
    if (listing.dir == nullptr) {
        static_cast<void>(close(own));
        return;
    }
    for (const dirent* entry = readdir(listing.dir); entry != nullptr;
         entry = readdir(listing.dir)) {
        if (const auto number = DecimalNumber(entry->d_name, 0x7FFFFFFF); number && *number > 0) {
            visit(static_cast<pid_t>(*number));
        }
    }
}

// Reads the ProcessStat of process `pid` from the /proc open at `proc`.
bool ReadProcessStat(int proc, pid_t pid, ProcessStat* stat) {
    const std::string path = std::to_string(pid) + "/stat";
    const Descriptor file(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) {
        return false;
    }
    // The file is made whole at the first read, and the fields needed come
    // well within its first kilobyte: one read is enough.
    char text[1024];
    ssize_t got = 0;
    do {
        got = read(file.fd, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    return got > 0 &&
           ParseProcessStat(std::string_view(text, static_cast<std::size_t>(got)), stat) &&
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

// The most processes asked about near one recorded process: one that has
// many descendants (a records line naming a busy daemon) is left to the
// pass over all of /proc.
constexpr std::size_t NearbyLimit = 64;

// What the nearby searches of one call have read of each process, so that
// records that name the same process (a daemon, a multiplexer) read it once.
struct NearbyReads {
    std::unordered_map<pid_t, std::optional<ProcessStat>> stats;
    std::unordered_map<pid_t, std::vector<pid_t>> children;

    const std::optional<ProcessStat>& StatOf(int proc, pid_t pid) {
        auto [found, added] = stats.try_emplace(pid);
        if (added) {
            ProcessStat stat;
            if (ReadProcessStat(proc, pid, &stat)) {
                found->second = stat;
            }
        }
        return found->second;
    }
    const std::vector<pid_t>& ChildrenOf(int proc, const ProcessStat& stat) {
        auto [found, added] = children.try_emplace(stat.pid);
        if (added) {
            AppendChildren(proc, stat.pid, stat.threads, &found->second);
        }
        return found->second;
    }
};

// The leader of the session on search.terminal among the recorded process,
// its children and theirs, the lowest-numbered at the nearest depth; 0 when
// none of them is.
pid_t LeaderNearby(int proc, const LeaderSearch& search, NearbyReads& reads) {
    std::vector<pid_t> level{search.recorded};
    std::size_t asked = 0;
    for (int depth = 0; depth < 3 && !level.empty() && search.recorded > 0; ++depth) {
        std::vector<ProcessStat> stats;
        pid_t leader = 0;
        for (const pid_t pid : level) {
            if (++asked > NearbyLimit) {
                return 0;
            }
            const std::optional<ProcessStat>& stat = reads.StatOf(proc, pid);
            if (!stat) {
                continue;
            }
            if (stat->pid == stat->session && stat->terminal == search.terminal &&
                (leader == 0 || stat->pid < leader)) {
                leader = stat->pid;
            }
            stats.push_back(*stat);
        }
        if (leader != 0) {
            return leader;
        }
        std::vector<pid_t> next;
        for (const ProcessStat& stat : stats) {
            if (depth < 2) {
                const std::vector<pid_t>& children = reads.ChildrenOf(proc, stat);
                next.insert(next.end(), children.begin(), children.end());
            }
        }
        level = std::move(next);
    }
    return 0;
}

}  // namespace

bool IsProcessAlive(pid_t pid) {
    // kill(0) and kill(-1) would ask about whole groups of processes.
    if (pid < 1) {
        return false;
    }
    return kill(pid, 0) == 0 || errno != ESRCH;
}

bool IsRecordedProcessAlive(LivenessCheck& check, pid_t pid) {
    // Listing /proc costs as much as some hundred direct questions on a
    // busy computer, and either answers alike.
    constexpr std::size_t DirectQuestions = 64;
    if (!check.listed && check.asked < DirectQuestions) {
        ++check.asked;
        return IsProcessAlive(pid);
    }
    if (!check.listed) {
        check.listed.emplace();
        ForEachNumberedEntry(AT_FDCWD, "/proc",
                             [&](pid_t listed) { check.listed->insert(listed); });
    }
    return (pid > 0 && check.listed->count(pid) != 0) || IsProcessAlive(pid);
}

bool ParseProcessStat(std::string_view text, ProcessStat* stat) {
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    long long number = 0;
    if (std::sscanf(std::string(text.substr(0, open)).c_str(), "%lld", &number) != 1) {
        return false;
    }
    // After the name: state, parent, process group, session, terminal, then
    // 12 fields more before the count of threads.
    char state = 0;
    long long parent = 0, group = 0, sessionId = 0, tty = 0, threads = 0;
    const std::string rest(text.substr(close + 1));
    const int fields =
        std::sscanf(rest.c_str(), " %c %lld %lld %lld %lld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lld",
                    &state, &parent, &group, &sessionId, &tty, &threads);
    if (fields < 5) {
        return false;
    }
    stat->pid = static_cast<pid_t>(number);
    stat->session = static_cast<pid_t>(sessionId);
    stat->terminal = static_cast<std::uint64_t>(static_cast<std::uint32_t>(tty));
    stat->threads = fields == 6 && threads > 0 ? static_cast<long>(threads) : 0;
    return true;
}

Descriptor OpenProcDirectory() {
    return Descriptor(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders(int proc,
                                                                std::size_t* processesRead) {
    std::unordered_map<std::uint64_t, pid_t> leaders;
    std::size_t read = 0;
    ForEachNumberedEntry(proc, ".", [&](pid_t listed) {
        ProcessStat stat;
        if (!ReadProcessStat(proc, listed, &stat)) {
            return;
        }
        ++read;
        if (stat.pid == stat.session && stat.terminal != 0) {
            // The kernel writes the terminal's device number as the C library
            // encodes st_rdev, so the two compare directly.
            const auto [found, added] = leaders.emplace(stat.terminal, stat.pid);
            if (!added && stat.pid < found->second) {
                found->second = stat.pid;
            }
        }
    });
    if (processesRead != nullptr) {
        *processesRead = read;
    }
    return leaders;
}

LeaderSearchCounts FindTerminalLeaders(int proc, std::vector<LeaderSearch>* searches) {
    LeaderSearchCounts counts;
    bool anyLeft = false;
    NearbyReads reads;
    for (LeaderSearch& search : *searches) {
        search.leader = search.terminal != 0 ? LeaderNearby(proc, search, reads) : 0;
        if (search.leader != 0) {
            ++counts.nearby;
        }
        anyLeft = anyLeft || (search.terminal != 0 && search.leader == 0);
    }
    if (!anyLeft) {
        return counts;
    }
    const std::unordered_map<std::uint64_t, pid_t> leaders =
        TerminalSessionLeaders(proc, &counts.scanned);
    for (LeaderSearch& search : *searches) {
        if (search.terminal != 0 && search.leader == 0) {
            const auto found = leaders.find(search.terminal);
            search.leader = found != leaders.end() ? found->second : 0;
        }
    }
    return counts;
}

std::string JoinCommandLine(std::string_view raw) {
    while (!raw.empty() && raw.back() == 0) {
        raw.remove_suffix(1);
    }
    std::string joined(raw);
    for (char& c : joined) {
        if (c == 0) {
            c = ' ';
        }
    }
    return joined;
}

std::string CommandLineOf(pid_t pid, std::size_t limit) {
    if (pid < 1) {
        return std::string();
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    std::string raw;
    if (ReadFilePrefix(path.c_str(), limit, &raw) != FileRead::Read) {
        return std::string();
    }
    return JoinCommandLine(raw);
}
