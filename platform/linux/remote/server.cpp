#include "platform/linux/remote/server.h"

#include "platform/common/settings/config_lines.h"
#include "platform/common/settings/connect_timeout.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/linux/local/record_layouts.h"
#include "platform/linux/remote/base64.h"
#include "platform/linux/remote/snapshot_script.h"
#include "platform/linux/remote/ssh.h"
#include "platform/linux/text.h"
#include "platform/posix/child.h"
#include "platform/posix/files.h"
#include "platform/posix/run_stop.h"
#include "platform/posix/standard_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <utility>
#include <unistd.h>
#include <vector>
#include <string_view>

namespace {

// The line of the script that the record sizes take the place of.
constexpr std::string_view RecordSizesLine = "    # quarrow: record sizes\n";
constexpr std::size_t AnswerLimit = 128u * 1024 * 1024;

// The arms of the script's case of machines, which set its size, the
// machines of one size together; where a 32-bit C library lays records out
// otherwise, it asks getconf for the width of a long (bits) and says it.
std::string RecordSizeArms() {
    std::vector<std::pair<std::string, std::string>> arms;  // the machines, then what they set
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const char* machine = RecordLayouts[i].machine;
        const std::size_t wide = RecordLayoutOf(machine, 64)->size;
        const std::size_t narrow = RecordLayoutOf(machine, 32)->size;
        const std::string answer =
            wide == narrow ? "size=" + std::to_string(wide)
                           : "bits=$(getconf LONG_BIT); if [ \"$bits\" = 32 ]; then size=" +
                                 std::to_string(narrow) + "; else size=" + std::to_string(wide) +
                                 "; fi";
        const auto same = std::find_if(arms.begin(), arms.end(),
                                       [&](const auto& arm) { return arm.second == answer; });
        if (same != arms.end()) {
            same->first += std::string("|") + machine;
        } else {
            arms.emplace_back(machine, answer);
        }
    }
    std::string text;
    for (const auto& [machines, answer] : arms) {
        text += "    " + machines + ") " + answer + " ;;\n";
    }
    return text;
}

}  // namespace

const std::string& SnapshotScript() {
    static const std::string script = [] {
        std::string text(reinterpret_cast<const char*>(SnapshotScriptFile), SnapshotScriptFileSize);
        const std::size_t at = text.find(RecordSizesLine);
        if (at != std::string::npos) {
            text.replace(at, RecordSizesLine.size(), RecordSizeArms());
        }
        // Without its comments, blank lines and indents, which the server's
        // sh has no use for, so that the command stays short.
        std::string sent;
        ForEachLine(text, [&](std::string_view line) {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                line.remove_prefix(1);
            }
            if (!line.empty() && line.front() != '#') {
                sent.append(line);
                sent += '\n';
            }
        });
        return sent;
    }();
    return script;
}

const std::string& RemoteCommand() {
    static const std::string command =
        "echo " + EncodeBase64(SnapshotScript()) + " | base64 -d | /bin/sh";
    return command;
}

namespace {

// The log of one ssh run that shares its connection: ssh is given -E, so
// that a master it leaves running holds no stream of ours, debug or not;
// what it logged is read and the file removed when it ends.
struct SshLog {
    std::string path;
    explicit SshLog(const SshSharing& sharing) {
        static std::atomic<unsigned> runs{0};
        if (sharing.seconds != 0) {
            path = sharing.folder + "/log-" + std::to_string(getpid()) + "-" +
                   std::to_string(runs.fetch_add(1));
            // A run that ends early removes it too.
            NoteRunFile(path);
        }
    }
    SshLog(const SshLog&) = delete;
    SshLog& operator=(const SshLog&) = delete;
    ~SshLog() {
        if (!path.empty()) {
            static_cast<void>(unlink(path.c_str()));
            ForgetRunFile(path);
        }
    }
    // What ssh logged, at most its last ChildErrorsKept bytes.
    std::string Text() const {
        std::string text;
        if (!path.empty() && ReadFilePrefix(path.c_str(), 1u << 20, &text) == FileRead::Read &&
            text.size() > ChildErrorsKept) {
            text.erase(0, text.size() - ChildErrorsKept);
        }
        return text;
    }
};

// The last line of ssh's own errors, without its line end and with no
// control character left in it; empty where it wrote none.
std::string LastErrorLine(std::string_view errors) {
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) {
        errors.remove_suffix(1);
    }
    const std::size_t start = errors.find_last_of("\r\n");
    return PrintableBytes(errors.substr(start == std::string_view::npos ? 0 : start + 1));
}

// True for the name under which ssh binds a shared connection's socket
// before it renames it into place: "%C" (hex digits), ".", and 16 letters
// and digits.
bool IsHalfMadeSocketName(std::string_view name) {
    constexpr std::size_t Random = 16;
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || name.size() != dot + 1 + Random) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (i < dot ? !hex : i > dot && !IsAsciiLetterOrDigit(c)) {
            return false;
        }
    }
    return true;
}

// True for a socket at `path` that no process listens on.
bool NoOneListensAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const Descriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (probe.fd < 0) {
        return false;
    }
    return connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
           errno == ECONNREFUSED;
}

void RemoveThisRunsHalfMadeSockets() { RemoveHalfMadeSockets(ThisRunsSharing().folder); }

}  // namespace

void RemoveHalfMadeSockets(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (IsHalfMadeSocketName(entry->d_name) && lstat(path.c_str(), &status) == 0 &&
            S_ISSOCK(status.st_mode) && NoOneListensAt(path)) {
            static_cast<void>(unlink(path.c_str()));
        }
    }
    static_cast<void>(closedir(listing));
}

namespace {

// Why a run of ssh that did not end well gave no snapshot, for a debug line.
std::string WhyNotRun(ChildRun run) {
    switch (run) {
    case ChildRun::TooLong: return "ssh did not end within its time";
    case ChildRun::TooMuch: return "its answer is past its bound";
    case ChildRun::Refused: return "ssh is not run, as standard output is lost";
    case ChildRun::NoRoom:
        return "its answer finds no room: the answers that the run holds at once are at their "
               "bound of " + std::to_string(ChildOutputsTotal >> 20) + " MiB";
    default: return "ssh could not be run, or ended by a signal";
    }
}

// Runs ssh to `target` for its answer, taken into *share; its standard
// error shown when asked and its end kept in *errors, its log's too.
ChildRun RunSsh(const std::string& target, unsigned port, bool showErrors, std::string* answer,
                int* status, std::string* errors, OutputShare* share) {
    const SshSharing& sharing = ThisRunsSharing();
    if (sharing.seconds != 0) {
        // An ssh ended between its bind and its rename leaves a socket that
        // no later ssh looks at.
        static const bool noted = (AtEarlyEnd(RemoveThisRunsHalfMadeSockets), true);
        static_cast<void>(noted);
    }
    const SshLog log(sharing);
    std::vector<std::string> options = SharingOptions(sharing);
    if (!log.path.empty()) {
        options.push_back("-E");
        options.push_back(log.path);
    }
    const std::string label = PrintableBytes(target);
    const std::uint32_t timeout = ConnectTimeoutSeconds();
    const int deadlineMs = static_cast<int>(ServerDeadlineSeconds(timeout) * 1000);
    const ChildRun run =
        RunChild(SshArguments(std::getenv("QUARROW_SSH_COMMAND"), target, port, timeout, options,
                              {RemoteCommand()}),
                 std::string(), deadlineMs, AnswerLimit, showErrors, answer, status, errors, label,
                 share);
    if (!log.path.empty()) {
        // ssh's own lines went to its log, after the server's own.
        const std::string logged = log.Text();
        if (showErrors) {
            ShownErrors shown(label);
            shown.Pass(logged);
            shown.End();
        }
        *errors += logged;
    }
    return run;
}

// Decodes the answer with room taken first for what is made of it (no more
// than the answer itself), which *share keeps; the answer's own room is
// given back with it.
bool DecodeInShare(std::string* answer, OutputShare* share, RemoteSnapshot* snapshot,
                   std::string* why) {
    const std::size_t answerShare = share->bytes;
    if (!share->Take(answer->size())) {
        *why = WhyNotRun(ChildRun::NoRoom);
        return false;
    }
    const bool decoded = DecodeSnapshot(*answer, snapshot, why);
    std::string().swap(*answer);
    share->Give(answerShare);
    return decoded;
}

bool FetchInShare(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                  OutputShare* share) {
    const bool showErrors = DebugWanted();
    std::string answer;
    std::string errors;
    int status = 0;
    const ChildRun run = RunSsh(target, port, showErrors, &answer, &status, &errors, share);
    std::string why;
    if (run == ChildRun::Exited && status == 0 && DecodeInShare(&answer, share, snapshot, &why)) {
        if (snapshot->read == SessionsRead::Failed) {
            SayForDebug(PrintableBytes(target) + ": its sessions are kept there but cannot be read");
        }
        return true;
    }
    if (showErrors) {
        if (run != ChildRun::Exited) {
            why = WhyNotRun(run);
        } else if (status != 0) {
            // ssh's own word for it (refused, timed out, a host key that does
            // not match), where it gave one.
            const std::string line = LastErrorLine(errors);
            why = !line.empty() ? line : "ssh ended with status " + std::to_string(status);
        }
        SayForDebug(PrintableBytes(target) + ": " + why);
    }
    return false;
}

}  // namespace

bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                   OutputShare* held) {
    if (const std::string why = WhyNotAServerName(target); !why.empty()) {
        SayForDebug("the server " + why + "; it is not given to ssh");
        return false;
    }
    OutputShare share;
    // The one place that catches: the C++ library tells of memory that
    // cannot be had only by std::bad_alloc, and here it is the failure of
    // this server alone (everything on the way is destroyed in order).
    try {
        const FailingAlone alone;
        if (!FetchInShare(target, port, snapshot, &share)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        *snapshot = RemoteSnapshot{};
        SayForDebug(PrintableBytes(target) + ": no memory could be had for its answer");
        return false;
    }
    if (held != nullptr) {
        *held = std::move(share);
    }
    return true;
}
