#include "sessions/session_selection.h"

#include "sessions/session_report.h"
#include "text/digits.h"
#include "text/ordered_parts.h"
#include "text/report_writer.h"
#include "text/wide_text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t FirstUnlistedSession = 0xFFFF;

bool UserNameMatches(const char16_t* serverName, ServerHandle server, SessionId session,
                     const char16_t* userQuery) {
    const std::optional<std::u16string> userName =
        QuerySessionText(serverName, server, session, WTSUserName);
    return userName && TextsEqualIgnoringCase(userName->c_str(), userQuery);
}

// One listing's sessions that may be reported, and which of them were.
struct Listing {
    const char16_t* serverName = nullptr;
    const char16_t* userQuery = nullptr;
    ServerHandle server = nullptr;
    bool byName = false;  // the sessions are chosen by their user's name
    std::vector<SessionId> candidates;
    // One element for each candidate, each set by the one thread that
    // visits it: char, since vector<bool>'s elements share bytes.
    std::vector<char> reported;
};

// Reports candidate `index` of the listing when it is chosen: every
// candidate is, unless the sessions are chosen by name, when its user name
// is asked for first.
void VisitSession(void* context, std::size_t index) {
    Listing& listing = *static_cast<Listing*>(context);
    const SessionId session = listing.candidates[index];
    if (listing.byName &&
        !UserNameMatches(listing.serverName, listing.server, session, listing.userQuery)) {
        return;
    }
    ReportSession(listing.serverName, listing.server, session);
    listing.reported[index] = 1;
}

std::uint32_t SessionsAtOnceNow(void* context) {
    return SessionsAtOnce(static_cast<const Listing*>(context)->server);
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
    Listing listing;
    listing.serverName = serverName;
    listing.userQuery = userQuery;
    listing.server = server;
    listing.byName = mode == MatchQuery && !IsAllDigits(userQuery);
    // Which sessions a number or '*' selects is known from the list alone;
    // a user's need their names asked for.
    const std::uint32_t queryNumber = mode == MatchQuery && !listing.byName ? QueryNumber(userQuery) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const SessionId session = sessions[i].SessionId;
        if (listing.byName || (mode == AllSessions ? session < FirstUnlistedSession
                                                   : session == queryNumber)) {
            listing.candidates.push_back(session);
        }
    }
    listing.reported.assign(listing.candidates.size(), 0);
    const std::uint32_t atOnce = SessionsAtOnce(server);
    if (atOnce <= 1 || listing.candidates.size() <= 1) {
        for (std::size_t i = 0; i < listing.candidates.size(); ++i) {
            VisitSession(&listing, i);
        }
    } else {
        OrderedWork work;
        work.count = listing.candidates.size();
        work.work = VisitSession;
        work.context = &listing;
        work.atOnce = SessionsAtOnceNow;
        WorkInOrder(work, atOnce);
    }

    const bool found = std::find(listing.reported.begin(), listing.reported.end(), 1) !=
                       listing.reported.end();
    if (mode == MatchQuery && !found) {
        WriteNotFound(serverName, userQuery);
    }
    WTSFreeMemory(sessions);
}
