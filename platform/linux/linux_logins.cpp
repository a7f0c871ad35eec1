#include "platform/linux/linux_logins.h"

#include "platform/linux/linux_testing.h"
#include "platform/linux/linux_text.h"
#include "platform/posix/files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <optional>
#include <utmpx.h>

namespace {

constexpr std::uint32_t WindowsInet6Family = 23;

// A fixed field need not end with a zero byte: read at most its size.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}


// "N" or "N.S".
bool IsDisplayNumber(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        return AllDigits(text);
    }
    return AllDigits(text.substr(0, dot)) && AllDigits(text.substr(dot + 1));
}

// inet_pton of `family` into `bytes`, which it leaves alone on failure.
bool ParseAddress(int family, std::string_view text, void* bytes) {
    // inet_pton reads a zero-ended text, and a view need not be one.
    const std::string copy(text);
    return inet_pton(family, copy.c_str(), bytes) == 1;
}

bool IsLocalConsoleLine(std::string_view line) {
    return line == "console" || IsVirtualTerminal(line) ||
           (line.substr(0, 1) == ":" && AllDigits(line.substr(1)));
}

}  // namespace

bool ParseIpv4(std::string_view text, std::uint8_t bytes[4]) {
    return ParseAddress(AF_INET, text, bytes);
}

bool ParseIpv6(std::string_view text, std::uint8_t bytes[16]) {
    return ParseAddress(AF_INET6, text, bytes);
}

bool IsVirtualTerminal(std::string_view line) {
    return line.substr(0, 3) == "tty" && AllDigits(line.substr(3));
}

bool IsProcessAlive(pid_t pid) {
    // kill(0) and kill(-1) would ask about whole groups of processes.
    if (pid < 1) {
        return false;
    }
    return kill(pid, 0) == 0 || errno != ESRCH;
}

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

// Every process that /proc lists; empty when it cannot be read.
std::unordered_set<pid_t> ProcessesInProc() {
    std::unordered_set<pid_t> pids;
    ForEachListedProcess([&](pid_t pid) { pids.insert(pid); });
    return pids;
}

// Where the login records are read from; the tests point elsewhere.
std::string DatabasePath = _PATH_UTMPX;

// The most of the database that is read: some 700,000 records.
constexpr std::size_t DatabaseLimit = 256u * 1024 * 1024;

// Takes the shared lock that writers of the database respect, as the C
// library does, waiting at most as long as it would. False when it cannot.
bool LockForReading(int fd) {
    constexpr int Attempts = 1000;  // ten seconds, in steps of 10 ms
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) == 0) {
            return true;
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        usleep(10000);
    }
    return false;
}

// The processes that /proc lists, gathered at the first need: one pass over
// a directory in place of a system call for every record.
struct ListedProcesses {
    std::optional<std::unordered_set<pid_t>> pids;
};

// True unless the process is known to be gone. A process that /proc does
// not list (it may hide other users' processes) is asked about directly.
bool IsRecordProcessAlive(ListedProcesses& listed, pid_t pid) {
    if (!listed.pids) {
        listed.pids = ProcessesInProc();
    }
    return (pid > 0 && listed.pids->count(pid) != 0) || IsProcessAlive(pid);
}

// The live user session of one record, if it is one.
bool SessionOfRecord(const utmpx& record, std::uint32_t position,
                     const std::function<bool(pid_t)>& isAlive, LoginSession* session) {
    if (record.ut_type != USER_PROCESS || record.ut_user[0] == 0 || !isAlive(record.ut_pid)) {
        return false;
    }
    session->id = position;
    session->user = FieldText(record.ut_user);
    session->line = FieldText(record.ut_line);
    session->host = FieldText(record.ut_host);
    std::memcpy(session->address, record.ut_addr_v6, sizeof session->address);
    session->pid = record.ut_pid;
    return true;
}

}  // namespace

void LinuxUseLoginDatabase(const char* path) { DatabasePath = path; }

void AppendRecordSessions(std::string_view bytes, std::uint32_t* position,
                          const std::function<bool(pid_t)>& isAlive,
                          std::vector<LoginSession>* sessions) {
    // A cut-off last record is no record.
    const std::size_t count = bytes.size() / sizeof(utmpx);
    for (std::size_t i = 0; i < count; ++i, ++*position) {
        utmpx record;
        std::memcpy(&record, bytes.data() + i * sizeof(utmpx), sizeof record);
        LoginSession session;
        if (SessionOfRecord(record, *position, isAlive, &session)) {
            sessions->push_back(std::move(session));
        }
    }
}

bool LoginDatabaseExists() { return access(DatabasePath.c_str(), F_OK) == 0; }

std::vector<LoginSession> ReadLoginSessions() {
    std::vector<LoginSession> sessions;
    const Descriptor file(open(DatabasePath.c_str(), O_RDONLY | O_CLOEXEC));
    // One lock for the whole read, in place of a lock and a read per record;
    // it goes when the descriptor is closed.
    if (file.fd < 0 || !LockForReading(file.fd)) {
        return sessions;
    }
    // Read in runs of whole records, so that memory follows the sessions
    // kept rather than the size of the file.
    constexpr std::size_t RunBytes = 4096 * sizeof(utmpx);
    std::string run;
    std::uint32_t position = 0;
    ListedProcesses listed;
    const std::function<bool(pid_t)> isAlive = [&](pid_t pid) {
        return IsRecordProcessAlive(listed, pid);
    };
    for (std::size_t read = 0; read < DatabaseLimit; read += RunBytes) {
        if (!ReadDescriptor(file.fd, RunBytes, &run)) {
            break;
        }
        AppendRecordSessions(run, &position, isAlive, &sessions);
        if (run.size() < RunBytes) {
            break;
        }
    }
    return sessions;
}

std::string WinStationNameOf(std::string_view line, std::string_view host) {
    const bool localHost = host.empty() || (host[0] == ':' && IsDisplayNumber(host.substr(1)));
    if (localHost && IsLocalConsoleLine(line)) {
        return "Console";
    }
    return std::string(line);
}

std::string ClientNameOf(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    std::uint8_t v6[16];
    if (colon == std::string_view::npos || ParseIpv6(host, v6)) {
        return std::string(host);
    }
    const std::string_view display = host.substr(colon + 1);
    const bool multiplexer = display.substr(0, 2) == "S." && AllDigits(display.substr(2));
    if (IsDisplayNumber(display) || multiplexer) {
        return std::string(host.substr(0, colon));
    }
    return std::string(host);
}

WTS_CLIENT_ADDRESS ClientAddressOf(const std::int32_t address[4], std::string_view host) {
    WTS_CLIENT_ADDRESS result{};
    std::uint8_t bytes[16];
    std::memcpy(bytes, address, sizeof bytes);
    const bool restZero = address[1] == 0 && address[2] == 0 && address[3] == 0;
    const bool mapped = address[0] == 0 && address[1] == 0 &&
                        static_cast<std::uint32_t>(address[2]) == htonl(0xFFFF);
    if (address[0] != 0 && restZero) {
        result.AddressFamily = AF_INET;
        std::memcpy(&result.Address[2], &bytes[0], 4);
    } else if (mapped) {
        result.AddressFamily = AF_INET;
        std::memcpy(&result.Address[2], &bytes[12], 4);
    } else if (address[0] != 0 || address[1] != 0 || address[2] != 0 || address[3] != 0) {
        result.AddressFamily = WindowsInet6Family;
        std::memcpy(&result.Address[2], bytes, 16);
    } else if (ParseIpv4(ClientNameOf(host), &result.Address[2])) {
        result.AddressFamily = AF_INET;
    }
    return result;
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

std::uint64_t TerminalDeviceOf(std::string_view line) {
    if (line.empty()) {
        return 0;
    }
    struct stat status {};
    const std::string path = "/dev/" + std::string(line);
    if (stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_rdev);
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

std::size_t RecordSize() { return sizeof(utmpx); }

std::uint64_t TerminalNumberOfLine(std::string_view line) {
    // Pseudo-terminals are majors 136 to 143; virtual consoles and serial
    // lines share major 4, serial lines from minor 64.
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    const auto numberAfter = [&](std::size_t prefix, std::uint64_t most) -> bool {
        const std::string_view digits = line.substr(prefix);
        const std::optional<std::uint64_t> number =
            digits.size() <= 6 ? DecimalNumber(digits, most) : std::nullopt;
        minor = number.value_or(0);
        return number.has_value();
    };
    if (line.substr(0, 4) == "pts/" && numberAfter(4, 2047)) {
        major = 136 + minor / 256;
        minor %= 256;
    } else if (line.substr(0, 4) == "ttyS" && numberAfter(4, 191)) {
        major = 4;
        minor += 64;
    } else if (line.substr(0, 3) == "tty" && numberAfter(3, 63)) {
        major = 4;
    } else {
        return 0;
    }
    // The kernel's encoding: minor's low byte, the major, minor's high bits.
    return (minor & 0xFF) | (major << 8) | ((minor & ~std::uint64_t{0xFF}) << 12);
}
