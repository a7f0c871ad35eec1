#include "platform/linux/linux_logind.h"

#include "platform/linux/linux_text.h"
#include "platform/posix/files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unordered_set>

#ifdef QUARROW_HAVE_SD_LOGIN
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#endif

namespace {

constexpr std::uint32_t FirstOtherNumber = 32768;
constexpr std::uint32_t OtherNumbers = 32767;  // 32768 to 65534

// The number that an id of digits alone stands for, if it fits.
std::optional<std::uint32_t> DigitsNumber(std::string_view text) {
    const std::optional<std::uint64_t> value = DecimalNumber(text, 0xFFFFFFFFu);
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Where in the range of other numbers an id that is not digits alone starts.
std::uint32_t OtherNumberOffset(std::string_view id) {
    if (id.size() > 1 && id[0] == 'c') {
        if (const auto n = DigitsNumber(id.substr(1)); n && *n < OtherNumbers) {
            return *n;
        }
    }
    return Fnv1a(id) % OtherNumbers;
}

}  // namespace

std::vector<std::uint32_t> LogindSessionNumbers(const std::vector<std::string>& ids) {
    std::vector<std::uint32_t> numbers(ids.size());
    std::unordered_set<std::uint32_t> taken;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (const auto n = DigitsNumber(ids[i])) {
            numbers[i] = *n;
            taken.insert(*n);
        } else {
            others.push_back(i);
        }
    }
    std::sort(others.begin(), others.end(),
              [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    for (std::size_t i : others) {
        std::uint32_t offset = OtherNumberOffset(ids[i]);
        // Every number of the range taken leaves the last one tried.
        for (std::uint32_t tries = 1;
             taken.count(FirstOtherNumber + offset) != 0 && tries < OtherNumbers; ++tries) {
            offset = (offset + 1) % OtherNumbers;
        }
        numbers[i] = FirstOtherNumber + offset;
        taken.insert(numbers[i]);
    }
    return numbers;
}

std::string LogindWinStationName(const LogindSession& session) {
    if (!session.remote && (!session.seat.empty() || IsVirtualTerminal(session.tty))) {
        return "Console";
    }
    for (const std::string* name :
         {&session.tty, &session.display, &session.seat, &session.service}) {
        if (!name->empty()) {
            return *name;
        }
    }
    return std::string();
}

std::vector<LoginSession> SessionsFromLogind(const std::vector<LogindSession>& sessions) {
    std::vector<const LogindSession*> users;
    std::vector<std::string> ids;
    for (const LogindSession& session : sessions) {
        if (session.sessionClass == "user") {
            users.push_back(&session);
            ids.push_back(session.id);
        }
    }
    const std::vector<std::uint32_t> numbers = LogindSessionNumbers(ids);
    std::vector<LoginSession> result;
    for (std::size_t i = 0; i < users.size(); ++i) {
        const LogindSession& from = *users[i];
        LoginSession session;
        session.id = numbers[i];
        session.user = from.user;
        session.host = from.remoteHost;
        session.line = from.tty;
        session.pid = from.leader;
        session.winStationName = LogindWinStationName(from);
        // An IPv6 literal is kept as the address bytes, which make family 23.
        std::uint8_t v6[16];
        if (ParseIpv6(from.remoteHost, v6)) {
            std::memcpy(session.address, v6, sizeof session.address);
        }
        result.push_back(std::move(session));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const LoginSession& a, const LoginSession& b) { return a.id < b.id; });
    return result;
}

pid_t LeaderFromSessionFile(std::string_view text) {
    std::optional<pid_t> leader;
    ForEachLine(text, [&](std::string_view line) {
        if (!leader && line.substr(0, 7) == "LEADER=") {
            leader = static_cast<pid_t>(DecimalNumber(line.substr(7), 0x7FFFFFFF).value_or(0));
        }
    });
    return leader.value_or(0);
}

#ifdef QUARROW_HAVE_SD_LOGIN

namespace {

// A text that sd-login hands out, freed on every path.
struct SdText {
    char* text = nullptr;
    SdText() = default;
    SdText(const SdText&) = delete;
    SdText& operator=(const SdText&) = delete;
    ~SdText() { std::free(text); }
    std::string Value() const { return text != nullptr ? std::string(text) : std::string(); }
};

// The list of session ids that sd-login hands out, freed on every path.
struct SdSessionList {
    char** ids = nullptr;
    SdSessionList() = default;
    SdSessionList(const SdSessionList&) = delete;
    SdSessionList& operator=(const SdSessionList&) = delete;
    ~SdSessionList() {
        for (char** id = ids; id != nullptr && *id != nullptr; ++id) {
            std::free(*id);
        }
        std::free(ids);
    }
};

// One text attribute of a session; empty when logind has none.
template <typename Get>
std::string SessionText(Get get, const char* id) {
    SdText text;
    return get(id, &text.text) >= 0 ? text.Value() : std::string();
}

std::string UserNameOf(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    // A user without an entry is shown as loginctl shows it: by number.
    return std::to_string(uid);
}

#ifndef QUARROW_HAVE_SD_SESSION_GET_LEADER
// Logind's ids are letters and digits; anything else never names a file.
bool IsPlainId(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), IsAsciiLetterOrDigit);
}
#endif

pid_t LeaderOf(const char* id) {
#ifdef QUARROW_HAVE_SD_SESSION_GET_LEADER
    pid_t leader = 0;
    return sd_session_get_leader(id, &leader) >= 0 ? leader : 0;
#else
    // Older libraries do not offer the leader; it is in the file that they
    // read for everything else.
    if (!IsPlainId(id)) {
        return 0;
    }
    const std::string path = std::string("/run/systemd/sessions/") + id;
    std::string text;
    constexpr std::size_t SessionFileLimit = 64 * 1024;
    return ReadFilePrefix(path.c_str(), SessionFileLimit, &text) == FileRead::Read
               ? LeaderFromSessionFile(text)
               : 0;
#endif
}

}  // namespace

bool LogindRuns() { return sd_booted() > 0; }

std::vector<LoginSession> ReadLogindSessions() {
    SdSessionList list;
    if (sd_get_sessions(&list.ids) < 0 || list.ids == nullptr) {
        return {};
    }
    std::vector<LogindSession> sessions;
    for (char** id = list.ids; *id != nullptr; ++id) {
        LogindSession session;
        session.id = *id;
        session.sessionClass = SessionText(sd_session_get_class, *id);
        if (session.sessionClass != "user") {
            continue;
        }
        uid_t uid = 0;
        if (sd_session_get_uid(*id, &uid) >= 0) {
            session.user = UserNameOf(uid);
        }
        session.tty = SessionText(sd_session_get_tty, *id);
        session.display = SessionText(sd_session_get_display, *id);
        session.seat = SessionText(sd_session_get_seat, *id);
        session.service = SessionText(sd_session_get_service, *id);
        session.remoteHost = SessionText(sd_session_get_remote_host, *id);
        session.remote = sd_session_is_remote(*id) > 0;
        session.leader = LeaderOf(*id);
        sessions.push_back(std::move(session));
    }
    return SessionsFromLogind(sessions);
}

#else

bool LogindRuns() { return false; }

std::vector<LoginSession> ReadLogindSessions() { return {}; }

#endif
