// The transport over OpenSSH: ssh runs the script's command (script.h) on
// the server, within the server's deadline, its connection shared where
// QUARROW_SSH_PERSIST asks (ssh.h).
#include "platform/linux/remote/transport.h"

#include "platform/common/settings/connect_timeout.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/linux/remote/script.h"
#include "platform/linux/remote/ssh.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"
#include "platform/posix/run_stop.h"
#include "platform/posix/standard_error.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t AnswerLimit = 128u * 1024 * 1024;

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

void RemoveThisRunsHalfMadeSockets() { RemoveHalfMadeSockets(ThisRunsSharing().folder); }

// Why a run of ssh that did not end well gave no snapshot, for a debug line.
std::string WhyNotRun(ChildRun run) {
    switch (run) {
    case ChildRun::TooLong: return "ssh did not end within its time";
    case ChildRun::TooMuch: return "its answer is past its bound";
    case ChildRun::Refused: return "ssh is not run, as standard output is lost";
    case ChildRun::NoRoom: return NoRoomForAnswer();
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

}  // namespace

bool RunSnapshotScript(const std::string& target, unsigned port, std::string* answer,
                       std::string* why, OutputShare* share) {
    if (const std::string refused = WhyNotAServerName(target); !refused.empty()) {
        *why = "the server " + refused + "; it is not given to ssh";
        return false;
    }
    const bool showErrors = DebugWanted();
    std::string errors;
    int status = 0;
    const ChildRun run = RunSsh(target, port, showErrors, answer, &status, &errors, share);
    if (run == ChildRun::Exited && status == 0) {
        return true;
    }
    if (run != ChildRun::Exited) {
        *why = WhyNotRun(run);
    } else {
        // ssh's own word for it (refused, timed out, a host key that does
        // not match), where it gave one.
        const std::string line = LastErrorLine(errors);
        *why = !line.empty() ? line : "ssh ended with status " + std::to_string(status);
    }
    *why = PrintableBytes(target) + ": " + *why;
    return false;
}
