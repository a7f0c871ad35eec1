#include "platform/windows/server_open.h"

#include "platform/common/answers/computer_name.h"
#include "platform/common/settings/connect_timeout.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/windows/deadline.h"
#include "platform/windows/error_text.h"
#include "platform/windows/system_api.h"
#include "platform/windows/windows_testing.h"
#include "text/wide_text.h"

#include <chrono>
#include <memory>

namespace {

// How long an open waits for the server's answer; the tests make it short.
// Zero: the rule of the connect timeout's setting.
std::chrono::milliseconds OpenDeadline{0};

// A session-list error that means the server cannot be reached at all, and
// what usually causes it; null for any other error.
const char16_t* UnreachableCause(std::uint32_t error) {
    switch (error) {
    case 6: return u"the system's open gave a handle that is not valid";
    case 53:
    case 67: return u"the name is not found on the network";
    case 121:
    case 1460: return u"the server did not answer in time";
    case 1225:
    case 1231:
    case 1232: return u"no way to the server, or a firewall drops the call";
    case 1717:
    case 1753: return u"the server runs no Remote Desktop Services";
    case 1722: return u"the server is down, or remote RPC is not allowed";
    case 1726:
    case 1727: return u"the call was lost on the way to the server";
    default: return nullptr;
    }
}

// The usual cause of a session-list error of a server that was reached.
std::u16string RefusalCause(std::uint32_t error) {
    return error == 5 ? u" (access denied: the account needs the Query Information permission)"
                      : u"";
}

// What one open came to, owned by the call and by its caller alike, since
// a call left behind by the deadline runs on after the caller has gone.
struct OpenAttempt {
    std::u16string shown;
    std::u16string target;
    OpenedServer opened;
};

// What the probe came to, owned by its thread and the caller alike.
struct ProbeAttempt {
    std::u16string target;
    std::uint32_t milliseconds = 0;
    PortProbe outcome = PortProbe::NotMade;
    std::uint32_t error = 0;
};

// True when `name` is this computer, which the system opens without the
// network, whatever its SMB port does.
bool NamesThisComputer(const std::u16string& name) {
    if (IsLoopbackName(name.c_str())) {
        return true;
    }
    for (const std::u16string& own : SystemComputerNames()) {
        if (TextsEqualIgnoringCase(name.c_str(), own.c_str())) {
            return true;
        }
    }
    return false;
}

// Why `name` cannot be a server's, for a debug line, or empty: one that
// holds a port after its colon, which the system's calls cannot use (they go
// to the server's SMB port), said as Linux's ssh layer says it. An IPv6
// address holds two colons at least, or is bracketed before its port.
std::u16string WhyNotAServerName(const std::u16string& name) {
    const std::size_t close =
        !name.empty() && name.front() == u'[' ? name.find(u']') : std::u16string::npos;
    const std::size_t colon =
        close != std::u16string::npos ? (name.size() > close + 1 && name[close + 1] == u':'
                                             ? close + 1
                                             : std::u16string::npos)
                                      : name.find(u':');
    if (colon == std::u16string::npos ||
        (close == std::u16string::npos && name.find(u':', colon + 1) != std::u16string::npos)) {
        return std::u16string();
    }
    const std::u16string host =
        close != std::u16string::npos ? name.substr(1, close - 1) : name.substr(0, colon);
    return u"\"" + name + u"\" is no server name: a port has no place in it, as the calls go to " +
           u"the server's SMB port (TCP " + DecimalText(ProbedPort) + u"); name it alone, as \"" +
           host + u"\"";
}

// The debug line of a probe's outcome; true when it ends the open's wait.
bool ProbeEndsTheWait(const std::u16string& shown, const ProbeAttempt& probe) {
    const std::u16string where =
        u"server " + shown + u": TCP " + DecimalText(ProbedPort) + u" of " + probe.target;
    switch (probe.outcome) {
    case PortProbe::Accepted: SayForDebug(where + u" accepts; the open goes on"); return false;
    case PortProbe::Refused: SayForDebug(where + u" refused; it cannot be opened"); return true;
    case PortProbe::NoAnswer:
        SayForDebug(where + u": no answer within " + DecimalText(probe.milliseconds / 1000) +
                    u" s; it cannot be opened");
        return true;
    case PortProbe::NotKnown:
        SayForDebug(u"server " + shown + u": " + probe.target +
                    u" is not known to the resolver, left to the open");
        return false;
    case PortProbe::NotMade:
        SayForDebug(where + u" not probed: " + ErrorCodeText(probe.error) +
                    u"; left to the open");
        return false;
    }
    return false;
}

// The open's own work: the system's open and the session list.
void OpenAndList(OpenAttempt* attempt) {
    OpenedServer& server = attempt->opened;
    server.system = SystemOpenServer(attempt->target.c_str(), &server.error);
    if (server.system == nullptr) {
        return;
    }
    server.listed = SystemEnumerateSessions(server.system, &server.sessions, &server.error);
}

// Waits for the open, and for the probe beside it when there is one, until
// the open answers, the probe ends the wait, or the deadline passes. True
// when the open answered.
bool AwaitOpen(const std::u16string& shown, PendingCall* open, PendingCall* probe,
               const std::shared_ptr<ProbeAttempt>& probed) {
    const std::chrono::milliseconds wait =
        OpenDeadline.count() != 0 ? OpenDeadline
                                  : std::chrono::seconds(ServerDeadlineSeconds(ConnectTimeoutSeconds()));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        void* const threads[2] = {open->thread, probe->thread};
        const std::uint32_t count = probe->thread != nullptr ? 2 : 1;
        const std::uint32_t ended = SystemAwaitThreads(threads, count, WaitMilliseconds(left));
        if (ended == 0 || ended == count) {
            // A probe still running is given up; it ends by itself within
            // its connect timeout.
            if (probe->thread != nullptr) {
                EndWait(probe, false);
            }
            if (EndWait(open, ended == 0)) {
                return true;
            }
            SayForDebug(u"server " + shown +
                        u": no answer before the open's deadline; the call is left behind");
            return false;
        }
        EndWait(probe, true);
        if (ProbeEndsTheWait(shown, *probed)) {
            // An open that answered as the probe ended has its answer all
            // the same.
            return EndWait(open, false);
        }
    }
}

}  // namespace

void WindowsUseOpenDeadline(std::chrono::milliseconds deadline) { OpenDeadline = deadline; }

bool OpenServerInTime(const std::u16string& shown, const std::u16string& target,
                      OpenedServer* opened) {
    if (const std::u16string why = WhyNotAServerName(target); !why.empty()) {
        SayForDebug(u"server " + shown + u": " + why);
        return false;
    }
    const auto attempt = std::make_shared<OpenAttempt>();
    attempt->shown = shown;
    attempt->target = target;
    PendingCall open = StartCall([attempt] { OpenAndList(attempt.get()); },
                                 [attempt] {
                                     if (attempt->opened.system != nullptr) {
                                         SystemCloseServer(attempt->opened.system);
                                     }
                                 });
    if (open.thread == nullptr) {
        // No thread for the open: it is made here, without a deadline or a
        // probe.
        OpenAndList(attempt.get());
    } else {
        PendingCall probe;
        const auto probed = std::make_shared<ProbeAttempt>();
        if (!NamesThisComputer(target) && !NamesThisComputer(shown)) {
            probed->target = target;
            probed->milliseconds = ConnectTimeoutSeconds() * 1000;
            // A probe without a thread of its own is not made: it would
            // hold up the wait for the open.
            probe = StartCall(
                [probed] {
                    probed->outcome = SystemProbePort(probed->target, ProbedPort,
                                                      probed->milliseconds, &probed->error);
                },
                [] {});
        }
        if (!AwaitOpen(shown, &open, &probe, probed)) {
            return false;
        }
    }
    OpenedServer& server = attempt->opened;
    if (server.system == nullptr) {
        SayForDebug(u"server " + shown + u": the system cannot open " + target + u": " +
                    ErrorCodeText(server.error));
        return false;
    }
    if (!server.listed) {
        const char16_t* cause = UnreachableCause(server.error);
        SayForDebug(u"server " + shown + u": " + ErrorCodeText(server.error) +
                    (cause != nullptr ? u" (" + std::u16string(cause) + u")"
                                      : RefusalCause(server.error)));
        if (cause != nullptr) {
            SystemCloseServer(server.system);
            return false;
        }
    }
    *opened = std::move(server);
    return true;
}
