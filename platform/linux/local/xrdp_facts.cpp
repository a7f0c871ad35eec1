#include "platform/linux/local/xrdp_facts.h"

#include "platform/linux/local/logind.h"
#include "platform/linux/local/proc.h"
#include "platform/linux/local/utmp.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LogFolder = "/var/log";
// Empty: the system's, /run/xrdp or else /var/run/xrdp.
std::string RunFolder;

// The most of a log that is read: its end, where the latest sessions are.
constexpr std::size_t LogLimit = 16u * 1024 * 1024;
constexpr std::size_t TableLimit = 64u * 1024 * 1024;

// The last `limit` bytes of the file at `path`, from a line's start; none
// where it cannot be read.
std::optional<std::string> FileTail(const std::string& path, std::size_t limit) {
    Descriptor file(-1);
    struct stat status {};
    if (OpenRegularFile(path.c_str(), &file) != FileRead::Read || fstat(file.fd, &status) != 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0);
    const std::size_t from = size > limit ? size - limit : 0;
    if (lseek(file.fd, static_cast<off_t>(from), SEEK_SET) < 0) {
        return std::nullopt;
    }
    std::string text;
    if (!ReadDescriptor(file.fd, limit, &text)) {
        return std::nullopt;
    }
    if (from > 0) {
        const std::size_t line = text.find('\n');
        text.erase(0, line == std::string::npos ? text.size() : line + 1);
    }
    return text;
}

std::string TextOfFile(const char* path) {
    std::string text;
    return ReadFilePrefix(path, TableLimit, &text) == FileRead::Read ? text : std::string();
}

// A process's stat as the rules read it; false where it is gone.
bool ReadProcess(int proc, pid_t pid, std::optional<std::int64_t> boot, XrdpProcess* process) {
    std::string text;
    ProcessStat stat;
    if (!ReadProcessStatText(proc, pid, &text) || !ParseProcessStat(text, &stat) ||
        stat.pid != pid) {
        return false;
    }
    process->pid = pid;
    process->parent = stat.parent;
    process->name = std::string(ProcessNameOfStat(text));
    if (boot && stat.startTicks) {
        process->started = ProcessStartSeconds(*boot, *stat.startTicks, TicksPerSecond());
    }
    return true;
}

// The socket inodes that process `pid` holds, where its descriptors can be
// read.
std::optional<std::vector<std::uint64_t>> SocketsOf(int proc, pid_t pid) {
    const std::string folder = std::to_string(pid) + "/fd";
    if (faccessat(proc, folder.c_str(), R_OK | X_OK, 0) != 0) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> inodes;
    ForEachNumberedEntry(proc, folder.c_str(), [&](pid_t descriptor) {
        char link[64];
        const std::string path = folder + "/" + std::to_string(descriptor);
        const ssize_t size = readlinkat(proc, path.c_str(), link, sizeof link);
        constexpr std::string_view Socket = "socket:[";
        const std::string_view target(link, size > 0 ? static_cast<std::size_t>(size) : 0);
        if (target.substr(0, Socket.size()) == Socket && target.back() == ']') {
            const auto inode = DecimalNumber(
                target.substr(Socket.size(), target.size() - Socket.size() - 1),
                0xFFFFFFFFFFFFFFFF);
            if (inode) {
                inodes.push_back(*inode);
            }
        }
    });
    return inodes;
}

// Reads what the rules ask of the holders and their children, and no more:
// the holders' owners; the arguments of each child but xrdp-chansrv and the
// holder's own copies, and the owner of each that is an X server.
void ReadHoldersChildren(int proc, XrdpFacts* facts) {
    std::unordered_map<pid_t, const XrdpProcess*> holders;
    for (const XrdpProcess& process : facts->processes) {
        if (IsXrdpHolderName(process.name)) {
            holders[process.pid] = &process;
        }
    }
    const auto ownerOf = [proc](pid_t pid) -> std::optional<uid_t> {
        struct stat status {};
        if (fstatat(proc, std::to_string(pid).c_str(), &status, 0) != 0) {
            return std::nullopt;
        }
        return status.st_uid;
    };
    for (XrdpProcess& process : facts->processes) {
        if (holders.count(process.pid) != 0) {
            process.owner = ownerOf(process.pid);
        }
        const auto holder = holders.find(process.parent);
        if (holder == holders.end() || process.name == "xrdp-chansrv" ||
            process.name == holder->second->name) {
            continue;
        }
        process.arguments = CommandLineArguments(RawCommandLineOf(process.pid, CommandLineLimit));
        if (process.arguments.size() > 1 && process.arguments[1].substr(0, 1) == ":") {
            process.owner = ownerOf(process.pid);
        }
    }
}

}  // namespace

void LinuxUseXrdpFolders(const char* runFolder, const char* logFolder) {
    RunFolder = runFolder;
    LogFolder = logFolder;
}

XrdpFacts ThisComputersXrdpFacts() {
    XrdpFacts facts;
    // xrdp makes its folder of sockets and pid files at its start; a
    // computer without it runs no xrdp, and no process is read for it.
    struct stat folder {};
    if (!RunFolder.empty() ? stat(RunFolder.c_str(), &folder) != 0
                           : stat("/run/xrdp", &folder) != 0 && stat("/var/run/xrdp", &folder) != 0) {
        return facts;
    }
    const Descriptor proc = OpenProcDirectory();
    if (proc.fd < 0) {
        return facts;
    }
    const std::optional<std::int64_t> boot = ReadBootTime();
    ForEachNumberedEntry(proc.fd, ".", [&](pid_t pid) {
        XrdpProcess process;
        if (pid > 0 && ReadProcess(proc.fd, pid, boot, &process)) {
            facts.processes.push_back(std::move(process));
        }
    });
    ReadHoldersChildren(proc.fd, &facts);
    const bool big = BuildRecordLayout().bigEndian;
    facts.tcp = ParseTcpTable(TextOfFile("/proc/net/tcp"), big);
    for (TcpSocket& socket : ParseTcpTable(TextOfFile("/proc/net/tcp6"), big)) {
        facts.tcp.push_back(socket);
    }
    facts.xorgConnected = ConnectedXorgDisplays(TextOfFile("/proc/net/unix"));
    for (const XrdpProcess& process : facts.processes) {
        if (process.name == "xrdp") {
            if (auto sockets = SocketsOf(proc.fd, process.pid)) {
                facts.socketsOf.emplace(process.pid, std::move(*sockets));
            }
        }
    }
    facts.sesmanLog = FileTail(LogFolder + "/xrdp-sesman.log", LogLimit);
    facts.xrdpLog = FileTail(LogFolder + "/xrdp.log", LogLimit);
    facts.userName = UserNameOfId;
    return facts;
}
