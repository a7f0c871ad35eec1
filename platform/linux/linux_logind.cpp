#include "platform/linux/linux_logind.h"

#include "platform/linux/linux_clients.h"
#include "platform/linux/linux_terminals.h"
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
// Numbers from here up are not shown by "*", so no session keeps one.
constexpr std::uint64_t FirstHiddenNumber = 0xFFFF;

// The number that an id of digits alone stands for, if it has one.
std::optional<std::uint64_t> DigitsNumber(std::string_view text) {
    return DecimalNumber(text, 9999999999u);
}

// The arithmetic wraps at 32 bits, as FNV-1a requires. Unlike std::hash, whose result is left to
// the library, it gives an id the same number in every build.
std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

// Where in the range of other numbers an id that is not digits alone starts.
std::uint32_t OtherNumberOffset(std::string_view id) {
    if (const auto n = DigitsNumber(id)) {
        // LogindSessionNumbers sends digit ids here only from 65535 up, so the subtraction cannot
        // wrap: 65535 gives offset 0 (number 32768) and 65540 gives 5 (32773).
        return static_cast<std::uint32_t>((*n - FirstHiddenNumber) % OtherNumbers);
    }
    if (id.size() > 1 && id[0] == 'c') {
        // "c7" gets offset 7, so number 32775. One too large for the range, such as "c40000", is
        // hashed instead.
        if (const auto n = DigitsNumber(id.substr(1)); n && *n < OtherNumbers) {
            return static_cast<std::uint32_t>(*n);
        }
    }
    return Fnv1a(id) % OtherNumbers;
}

}  // namespace

std::vector<std::uint32_t> LogindSessionNumbers(const std::vector<std::string>& ids) {
    std::vector<std::uint32_t> numbers(ids.size());
    std::unordered_set<std::uint32_t> taken;
    std::vector<std::size_t> others;
    // Ids that are usable numbers are settled first, because they keep their value whatever else
    // is listed. One such as "40000" lies inside the range of the other numbers, so it must be in
    // `taken` before those are given out.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (const auto n = DigitsNumber(ids[i]); n && *n < FirstHiddenNumber) {
            numbers[i] = static_cast<std::uint32_t>(*n);
            taken.insert(numbers[i]);
        } else {
            others.push_back(i);
        }
    }
    // Sorting makes the outcome of a clash independent of the order in which logind lists the ids.
    // "65540" and "c5" both start at offset 5: "65540" sorts first and gets 32773, "c5" moves on
    // to 32774.
    std::sort(others.begin(), others.end(),
              [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
    for (std::size_t i : others) {
        std::uint32_t offset = OtherNumberOffset(ids[i]);
        // Every number of the range taken leaves the last one tried.
        for (std::uint32_t tries = 1;
             taken.count(FirstOtherNumber + offset) != 0 && tries < OtherNumbers; ++tries) {
            // After the last offset, 32766, the search goes on at 0, so it stays within 32768 to
            // 65534.
            offset = (offset + 1) % OtherNumbers;
        }
        numbers[i] = FirstOtherNumber + offset;
        taken.insert(numbers[i]);
    }
    return numbers;
}

// A local session on a seat or a virtual terminal is the console. Otherwise the first name present
// is used, from the most exact to the most general: a remote login on "pts/2" is "pts/2", and a
// session with nothing but a service goes by the service's name.
std::string LogindWinStationName(const LogindProperties& session) {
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

std::vector<LinuxSession> SessionsFromLogind(const std::vector<LogindProperties>& sessions) {
    // users[i], ids[i] and later numbers[i] belong to the same session. The pointers lead into
    // `sessions`, which must not change while they are in use.
    std::vector<const LogindProperties*> users;
    std::vector<std::string> ids;
    for (const LogindProperties& session : sessions) {
        if (session.sessionClass == "user") {
            users.push_back(&session);
            ids.push_back(session.id);
        }
    }
    const std::vector<std::uint32_t> numbers = LogindSessionNumbers(ids);
    std::vector<LinuxSession> result;
    for (std::size_t i = 0; i < users.size(); ++i) {
        const LogindProperties& from = *users[i];
        LinuxSession session;
        session.id = numbers[i];
        session.user = from.user;
        session.winStationName = LogindWinStationName(from);
        session.clientName = ClientNameOf(from.remoteHost);
        // An IPv6 literal is kept as the address bytes, which make family 23.
        std::int32_t address[4] = {0, 0, 0, 0};
        std::uint8_t v6[16];
        if (ParseIpv6(from.remoteHost, v6)) {
            std::memcpy(address, v6, sizeof address);
        }
        // An IPv4 host leaves `address` all zero, and ClientAddressOf then reads the literal out
        // of the host itself.
        session.clientAddress = ClientAddressOf(address, from.remoteHost);
        session.programPid = from.leader;
        result.push_back(std::move(session));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const LinuxSession& a, const LinuxSession& b) { return a.id < b.id; });
    return result;
}

pid_t LeaderFromSessionFile(std::string_view text) {
    // The optional tells "no LEADER line yet" from a line whose number could not be read: the
    // first line decides, even if it gives 0.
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
    // Two copies would free the same text twice.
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
        // The list ends with a null pointer; each id is an allocation of its own, as is the array.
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
        // pw_name points into `buffer`, so it has to be copied into the returned string before
        // this function ends.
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

// sd_booted returns a negative number on an error, which counts as not running.
bool LogindRuns() { return sd_booted() > 0; }

SessionsRead ReadLogindSessions(std::vector<LinuxSession>* result) {
    result->clear();
    SdSessionList list;
    // With no sessions the list may stay null, which the loop below allows for.
    if (sd_get_sessions(&list.ids) < 0) {
        return SessionsRead::Failed;
    }
    std::vector<LogindProperties> sessions;
    for (char** id = list.ids; id != nullptr && *id != nullptr; ++id) {
        LogindProperties session;
        session.id = *id;
        session.sessionClass = SessionText(sd_session_get_class, *id);
        // Also drops a session that ended after the list was made: its class can no longer be read
        // and comes back empty.
        if (session.sessionClass != "user") {
            continue;
        }
        uid_t uid = 0;
        // A session whose user cannot be read is still listed, with an empty user name.
        if (sd_session_get_uid(*id, &uid) >= 0) {
            session.user = UserNameOf(uid);
        }
        session.tty = SessionText(sd_session_get_tty, *id);
        session.display = SessionText(sd_session_get_display, *id);
        session.seat = SessionText(sd_session_get_seat, *id);
        session.service = SessionText(sd_session_get_service, *id);
        session.remoteHost = SessionText(sd_session_get_remote_host, *id);
        // A negative result, an error, counts as a local session.
        session.remote = sd_session_is_remote(*id) > 0;
        session.leader = LeaderOf(*id);
        sessions.push_back(std::move(session));
    }
    *result = SessionsFromLogind(sessions);
    return ListedOrNone(*result);
}

#else

bool LogindRuns() { return false; }

SessionsRead ReadLogindSessions(std::vector<LinuxSession>* sessions) {
    // Emptied as in the full build, so the caller finds no sessions left from an earlier call.
    sessions->clear();
    return SessionsRead::None;
}

#endif
