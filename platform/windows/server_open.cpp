#include "platform/windows/server_open.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/windows/deadline.h"
#include "platform/windows/error_text.h"
#include "platform/windows/windows_api.h"
#include "platform/windows/windows_testing.h"

#include <chrono>
#include <memory>

namespace {

// How long an open waits for the server's answer; the tests make it short.
std::chrono::milliseconds OpenDeadline = std::chrono::seconds(30);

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
    std::u16string target;
    OpenedServer opened;
};

}  // namespace

void WindowsUseOpenDeadline(std::chrono::milliseconds deadline) { OpenDeadline = deadline; }

bool OpenServerInTime(const std::u16string& shown, const std::u16string& target,
                      OpenedServer* opened) {
    const auto attempt = std::make_shared<OpenAttempt>();
    attempt->target = target;
    const bool inTime = RunWithDeadline(
        OpenDeadline,
        [attempt] {
            OpenedServer& server = attempt->opened;
            server.system = SystemOpenServer(attempt->target.c_str(), &server.error);
            if (server.system != nullptr) {
                server.listed = SystemEnumerateSessions(server.system, &server.sessions,
                                                        &server.error);
            }
        },
        [attempt] {
            if (attempt->opened.system != nullptr) {
                SystemCloseServer(attempt->opened.system);
            }
        });
    if (!inTime) {
        SayForDebug(u"server " + shown +
                    u": no answer before the open's deadline; the call is left behind");
        return false;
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
