#include "platform/linux/linux_proc.h"

#include "platform/linux/linux_text.h"
#include "platform/posix/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>

namespace {

// An open directory, closed on every path.
struct Directory {
    DIR* dir;
    explicit Directory(const char* path) : dir(opendir(path)) {}
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() {
        if (dir != nullptr) {
            static_cast<void>(closedir(dir));
        }
    }
};

// Calls visit(pid) for every process that /proc lists; for none when it
// cannot be read.
template <typename Visit>
void ForEachListedProcess(Visit visit) {
    const Directory proc("/proc");
    if (proc.dir == nullptr) {
        return;
    }
    for (const dirent* entry = readdir(proc.dir); entry != nullptr; entry = readdir(proc.dir)) {
        if (const auto pid = DecimalNumber(entry->d_name, 0x7FFFFFFF); pid && *pid > 0) {
            visit(static_cast<pid_t>(*pid));
        }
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

bool IsRecordedProcessAlive(LivenessCheck& check, pid_t pid) {
    if (!check.listed) {
        check.listed.emplace();
        ForEachListedProcess([&](pid_t listed) { check.listed->insert(listed); });
    }
    return (pid > 0 && check.listed->count(pid) != 0) || IsProcessAlive(pid);
}

bool ParseProcessStat(std::string_view text, pid_t* pid, pid_t* session, std::uint64_t* terminal) {
    const std::size_t open = text.find(" (");
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    long long number = 0;
    if (std::sscanf(std::string(text.substr(0, open)).c_str(), "%lld", &number) != 1) {
        return false;
    }
    // After the name: state, parent, process group, session, terminal.
    char state = 0;
    long long parent = 0, group = 0, sessionId = 0, tty = 0;
    const std::string rest(text.substr(close + 1));
    if (std::sscanf(rest.c_str(), " %c %lld %lld %lld %lld", &state, &parent, &group, &sessionId,
                    &tty) != 5) {
        return false;
    }
    *pid = static_cast<pid_t>(number);
    *session = static_cast<pid_t>(sessionId);
    *terminal = static_cast<std::uint64_t>(static_cast<std::uint32_t>(tty));
    return true;
}

std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders() {
    std::unordered_map<std::uint64_t, pid_t> leaders;
    ForEachListedProcess([&](pid_t listed) {
        const std::string path = "/proc/" + std::to_string(listed) + "/stat";
        std::string stat;
        // The fields needed come well within the first kilobyte.
        if (ReadFilePrefix(path.c_str(), 1024, &stat) != FileRead::Read) {
            return;
        }
        pid_t pid = 0;
        pid_t session = 0;
        std::uint64_t terminal = 0;
        if (ParseProcessStat(stat, &pid, &session, &terminal) &&
            pid == session && terminal != 0) {
            // The kernel writes the terminal's device number as the C library
            // encodes st_rdev, so the two compare directly.
            leaders.emplace(terminal, pid);
        }
    });
    return leaders;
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
