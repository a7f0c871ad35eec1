#include "platform/linux/local/utmp.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_testing.h"
#include "platform/linux/local/facts.h"
#include "platform/linux/local/proc.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

// Where the login records are read from; the tests point elsewhere.
std::string RecordsPath = _PATH_UTMPX;

// The most of the file that is read: some 700,000 records.
constexpr std::size_t RecordsLimit = 256u * 1024 * 1024;

}  // namespace

bool LockRecordsForReading(int fd) {
    // An open-file-description lock is this open of the file's own: two walk
    // threads that read the file at once (a servers file that lists both
    // localhost and the host name) each hold one, and the close of either
    // leaves the other's. The process's lock of F_SETLK would be dropped
    // whole by the close of any descriptor of the file. Kernels before 3.15
    // know only the latter, and say EINVAL to the former.
    int command = F_OFD_SETLK;
    constexpr int Attempts = 1000;  // ten seconds, in steps of 10 ms
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, command, &lock) == 0) {
            return true;
        }
        if (errno == EINVAL && command == F_OFD_SETLK) {
            command = F_SETLK;
            continue;
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        usleep(10000);
    }
    return false;
}

namespace {

bool BuildIsBigEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// Reads up to buffer.size() bytes at the descriptor's position, fewer only
// at the end of the file; false when a read fails.
bool ReadRun(int fd, std::string& buffer, std::size_t* got) {
    *got = 0;
    while (*got < buffer.size()) {
        const ssize_t read = ::read(fd, buffer.data() + *got, buffer.size() - *got);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;
        }
        *got += static_cast<std::size_t>(read);
    }
    return true;
}

// Reads the sessions of the file open at `fd`, each recorded process asked
// about through `check`; false when a read fails.
bool ReadSessions(int fd, LivenessCheck& check, LinuxSessions* sessions) {
    const RecordLayout& layout = BuildRecordLayout();
    // Read in runs of whole records, so that memory follows the sessions
    // kept rather than the size of the file; a small file is read in one
    // run of its own size.
    std::size_t runBytes = 4096 * layout.size;
    struct stat status {};
    if (fstat(fd, &status) == 0 && status.st_size >= 0) {
        const std::size_t size =
            std::min<std::size_t>(static_cast<std::size_t>(status.st_size), RecordsLimit);
        const std::size_t records = size / layout.size;
        runBytes = std::min(runBytes, (records + 1) * layout.size);
        // Room for a session of every record, and for the texts of most:
        // memory that is set aside but not written costs nothing, and no
        // session is copied as the list grows.
        sessions->list.reserve(records);
        sessions->texts.reserve(records * 48);
    }
    std::string run(runBytes, '\0');
    std::uint32_t position = 0;
    const std::function<RecordedProcess(pid_t)> processOf = [&](pid_t pid) {
        return RecordedProcessOf(check, pid);
    };
    for (std::size_t read = 0; read < RecordsLimit; read += run.size()) {
        std::size_t got = 0;
        if (!ReadRun(fd, run, &got)) {
            return false;
        }
        AppendRecordedSessions(std::string_view(run).substr(0, got), layout, &position, processOf,
                               sessions);
        if (got < run.size()) {
            break;
        }
    }
    return true;
}

}  // namespace

void LinuxUseLoginDatabase(const char* path) { RecordsPath = path; }

const RecordLayout& BuildRecordLayout() {
    static const RecordLayout layout{
        "this build",
        BuildIsBigEndian(),
        sizeof(utmpx),
        offsetof(utmpx, ut_type),
        offsetof(utmpx, ut_pid),
        offsetof(utmpx, ut_line),
        offsetof(utmpx, ut_user),
        offsetof(utmpx, ut_host),
        offsetof(utmpx, ut_tv) + offsetof(decltype(utmpx::ut_tv), tv_sec),
        sizeof(utmpx::ut_tv.tv_sec),
        offsetof(utmpx, ut_addr_v6),
    };
    return layout;
}

bool RecordsFileExists() { return access(RecordsPath.c_str(), F_OK) == 0; }

SessionsRead ReadRecordsFileSessions(LinuxSessions* sessions) {
    *sessions = LinuxSessions{};
    Descriptor file(-1);
    switch (OpenRegularFile(RecordsPath.c_str(), &file)) {
    case FileRead::Read: break;
    case FileRead::Missing: return errno == ENOENT ? SessionsRead::None : SessionsRead::Failed;
    case FileRead::NotAFile:
        // A FIFO would wait for a writer, a device would give made-up records.
        SayForDebug("the login records file " + PrintableBytes(RecordsPath) + " is " +
                    NotAFileText(errno) + "; its sessions cannot be read");
        return SessionsRead::Failed;
    case FileRead::TooLarge:
    case FileRead::Failed: return SessionsRead::Failed;
    }
    // One lock for the whole read, in place of a lock and a read per record;
    // it goes when the descriptor is closed.
    LivenessCheck check;
    if (!LockRecordsForReading(file.fd) || !ReadSessions(file.fd, check, sessions)) {
        *sessions = LinuxSessions{};
        return SessionsRead::Failed;
    }
    FinishRecordedSessions(ThisComputer(check.stats), sessions);
    return ListedOrNone(*sessions);
}
