#include "sessions/session_selection.h"

#include "report/report_writer.h"
#include "sessions/session_report.h"
#include "text/digits.h"
#include "text/wide_text.h"

#include <optional>
#include <string>

namespace {

constexpr std::uint32_t FirstUnlistedSession = 0xFFFF;

bool UserNameMatches(const char16_t* serverName, ServerHandle server, SessionId session,
                     const char16_t* userQuery) {
    const std::optional<std::u16string> userName =
        QuerySessionText(serverName, server, session, WTSUserName);
    return userName && TextsEqualIgnoringCase(userName->c_str(), userQuery);
}

}  // namespace

bool IsAllDigits(const char16_t* text) {
    for (const char16_t* p = text; *p != 0; ++p) {
        if (!IsAsciiDigit(*p)) {
            return false;
        }
    }
    return true;
}

std::uint32_t QueryNumber(const char16_t* digits) {
    std::uint32_t number = 0;
    for (const char16_t* p = digits; *p != 0; ++p) {
        number = number * 10u + static_cast<std::uint32_t>(*p - u'0');
    }
    return number;
}

void ProcessSessions(const char16_t* serverName, const char16_t* userQuery,
                     ServerHandle server, SelectionMode mode) {
    WTS_SESSION_INFOW* sessions = nullptr;
    std::uint32_t count = 0;
    if (!WTSEnumerateSessionsW(server, 0, 1, &sessions, &count)) {
        WriteMessage(Message::CannotListSessions, serverName);
        return;
    }

    bool found = false;
    const bool byNumber = mode == MatchQuery && IsAllDigits(userQuery);
    const std::uint32_t queryNumber = byNumber ? QueryNumber(userQuery) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const SessionId session = sessions[i].SessionId;
        bool selected = false;
        if (mode == AllSessions) {
            selected = session < FirstUnlistedSession;
        } else if (byNumber) {
            selected = session == queryNumber;
        } else {
            selected = UserNameMatches(serverName, server, session, userQuery);
        }
        if (selected) {
            ReportSession(serverName, server, session);
            found = found || mode == MatchQuery;
        }
    }

    if (mode == MatchQuery && !found) {
        WriteNotFound(serverName, userQuery);
    }
    WTSFreeMemory(sessions);
}
