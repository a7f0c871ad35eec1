#include "sessions/session_selection.h"

#include "report/output.h"
#include "report/report_writer.h"
#include "sessions/ordered_work.h"
#include "sessions/session_report.h"
#include "text/digits.h"
#include "text/wide_text.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Bounds AllSessions alone: a numeric query of 65536 can still select a session of that number.
constexpr std::uint32_t FirstUnlistedSession = 0xFFFF;

bool UserNameMatches(const char16_t* serverName, ServerHandle server, SessionId session,
                     const char16_t* userQuery) {
    // A session whose user name cannot be had matches no query.
    const std::optional<std::u16string> userName =
        QuerySessionText(serverName, server, session, WTSUserName);
    return userName && TextsEqualIgnoringCase(userName->c_str(), userQuery);
}

// One listing's sessions that may be reported, and which of them are.
struct Listing {
    const char16_t* serverName = nullptr;
    const char16_t* userQuery = nullptr;
    ServerHandle server = nullptr;
    bool byName = false;  // the sessions are chosen by their user's name
    std::vector<SessionId> candidates;
    // The candidates chosen, by index, once their names have been asked
    // for: every one where no name is asked.
    std::vector<std::size_t> chosen;
    // Where the names were asked for before the reports: what asking each
    // candidate's name wrote (a refusal), held to be written in its place.
    std::vector<OutputPart> heldByName;
};

// Reports candidate `index` of the listing when it is chosen: every
// candidate is, unless the sessions are chosen by name, when its user name
// is asked for first. True when it was reported.
bool VisitSession(const Listing& listing, std::size_t index) {
    const SessionId session = listing.candidates[index];
    if (listing.byName &&
        !UserNameMatches(listing.serverName, listing.server, session, listing.userQuery)) {
        return false;
    }
    ReportSession(listing.serverName, listing.server, session);
    return true;
}

// Asks each candidate's user name, one after another, and keeps those that
// match, and what each asking wrote.
void ChooseByName(Listing& listing) {
    OutputPart* const destination = ThisThreadsPart();
    listing.heldByName.resize(listing.candidates.size());
    for (std::size_t i = 0; i < listing.candidates.size(); ++i) {
        DivertOutput(&listing.heldByName[i]);
        if (UserNameMatches(listing.serverName, listing.server, listing.candidates[i],
                            listing.userQuery)) {
            listing.chosen.push_back(i);
        }
    }
    DivertOutput(destination);
}

// Writes what asking the names of candidates `first` to `last` wrote.
void WriteHeldByName(const Listing& listing, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last && i < listing.heldByName.size(); ++i) {
        WriteOutputPart(listing.heldByName[i]);
    }
}

// Reports chosen session `k`, after what asking the names since the one
// chosen before it wrote.
void ReportChosen(void* context, std::size_t k) {
    const Listing& listing = *static_cast<const Listing*>(context);
    const std::size_t index = listing.chosen[k];
    WriteHeldByName(listing, k == 0 ? 0 : listing.chosen[k - 1] + 1, index + 1);
    ReportSession(listing.serverName, listing.server, listing.candidates[index]);
}

std::uint32_t SessionsAtOnceNow(void* context) {
    return SessionsAtOnce(static_cast<const Listing*>(context)->server);
}

// Reports the listing's sessions side by side, up to `atOnce` at once. A
// search by name first asks the names one after another, so that no
// session's report waits on another and a search that chooses one session
// or none starts no thread; each session's calls are in the order of one
// session alone all the same.
bool ReportSideBySide(Listing& listing, std::uint32_t atOnce) {
    if (listing.byName) {
        ChooseByName(listing);
    } else {
        for (std::size_t i = 0; i < listing.candidates.size(); ++i) {
            listing.chosen.push_back(i);
        }
    }
    // One chosen session, or none, is worked on by this thread alone.
    OrderedWork work;
    work.count = listing.chosen.size();
    work.work = ReportChosen;
    work.context = &listing;
    work.atOnce = SessionsAtOnceNow;
    WorkInOrder(work, atOnce);
    WriteHeldByName(listing, listing.chosen.empty() ? 0 : listing.chosen.back() + 1,
                    listing.candidates.size());
    return !listing.chosen.empty();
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
        // "12" gives 1, then 1 * 10 + 2 = 12; "4294967297" wraps around to 1.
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
    const std::uint32_t queryNumber =
        mode == MatchQuery && !listing.byName ? QueryNumber(userQuery) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const SessionId session = sessions[i].SessionId;
        if (listing.byName || (mode == AllSessions ? session < FirstUnlistedSession
                                                   : session == queryNumber)) {
            listing.candidates.push_back(session);
        }
    }
    bool found = false;
    const std::uint32_t atOnce = SessionsAtOnce(server);
    if (atOnce <= 1 || listing.candidates.size() <= 1) {
        for (std::size_t i = 0; i < listing.candidates.size(); ++i) {
            found = VisitSession(listing, i) || found;
        }
    } else {
        found = ReportSideBySide(listing, atOnce);
    }
    if (mode == MatchQuery && !found) {
        WriteNotFound(serverName, userQuery);
    }
    WTSFreeMemory(sessions);
}
