#include "platform/linux/logind_sessions.h"

#include "platform/linux/clients.h"
#include "platform/linux/terminal_lines.h"
#include "platform/linux/text.h"
#include "platform/linux/xrdp_sessions.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace {

constexpr std::uint32_t FirstOtherNumber = 32768;
constexpr std::uint32_t OtherNumbers = 32767;  // 32768 to 65534
// Numbers from here up are not shown by "*", so no session keeps one.
constexpr std::uint64_t FirstHiddenNumber = 0xFFFF;

// The number that an id of digits alone stands for, if it has one.
std::optional<std::uint64_t> DigitsNumber(std::string_view text) {
    return DecimalNumber(text, 9999999999u);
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
    if (const auto n = DigitsNumber(id)) {
        return static_cast<std::uint32_t>((*n - FirstHiddenNumber) % OtherNumbers);
    }
    if (id.size() > 1 && id[0] == 'c') {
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
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (const auto n = DigitsNumber(ids[i]); n && *n < FirstHiddenNumber) {
            numbers[i] = static_cast<std::uint32_t>(*n);
            taken.insert(numbers[i]);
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

LinuxSessions SessionsFromLogind(const std::vector<LogindProperties>& sessions,
                                 const LoginComputer& computer) {
    std::vector<const LogindProperties*> users;
    std::vector<std::string> ids;
    for (const LogindProperties& session : sessions) {
        if (session.sessionClass == "user") {
            users.push_back(&session);
            ids.push_back(session.id);
        }
    }
    const std::vector<std::uint32_t> numbers = LogindSessionNumbers(ids);
    LinuxSessions result;
    KeepIdleTimesOf(computer, &result);
    for (std::size_t i = 0; i < users.size(); ++i) {
        const LogindProperties& from = *users[i];
        LinuxSession session;
        session.id = numbers[i];
        session.user = KeepText(result, from.user);
        session.winStationName = KeepText(result, LogindWinStationName(from));
        session.clientName = KeepText(result, ClientNameOf(from.remoteHost));
        session.line = KeepText(result, from.tty);
        const std::int32_t address[4] = {0, 0, 0, 0};  // logind keeps the host alone
        session.clientAddress = ClientAddressOf(address, from.remoteHost);
        session.programPid = from.leader;
        session.state = ConnectStateOfLogind(from.state);
        session.logonTime = from.logonTime;
        // pam_systemd makes an xrdp login's PAM_TTY ":N" its display.
        session.display = XrdpDisplayOfLogin(from.tty, from.display)
                              .value_or(XrdpDisplayOfLogin("", from.tty).value_or(NoDisplay));
        result.list.push_back(session);
    }
    std::stable_sort(result.list.begin(), result.list.end(),
                     [](const LinuxSession& a, const LinuxSession& b) { return a.id < b.id; });
    return result;
}

std::uint32_t ConnectStateOfLogind(std::string_view state) {
    if (state == "online" || state == "closing") {
        return WTSDisconnected;
    }
    return state == "opening" ? WTSInit : WTSActive;
}

LogindSessionFile ParseSessionFile(std::string_view text) {
    LogindSessionFile facts;
    bool haveLeader = false;
    bool haveTime = false;
    ForEachLine(text, [&](std::string_view line) {
        if (!haveLeader && line.substr(0, 7) == "LEADER=") {
            haveLeader = true;
            facts.leader =
                static_cast<pid_t>(DecimalNumber(line.substr(7), 0x7FFFFFFF).value_or(0));
        } else if (!haveTime && line.substr(0, 9) == "REALTIME=") {
            haveTime = true;
            // Microseconds, at most ten digits of whole seconds.
            const std::string_view digits = line.substr(9);
            const auto micro =
                digits.size() > 6 ? DecimalNumber(digits.substr(0, digits.size() - 6), 9999999999u)
                                  : std::nullopt;
            const bool fraction = digits.size() > 6 && AllDigits(digits.substr(digits.size() - 6));
            if (micro && fraction) {
                facts.logonTime = static_cast<std::int64_t>(*micro);
            }
        }
    });
    return facts;
}

LogindProperties LogindPropertiesOfText(std::string_view text) {
    LogindProperties session;
    std::string remote;
    std::optional<std::string> leader;
    const struct {
        std::string_view key;
        std::string* value;
    } keys[] = {
        {"Id", &session.id},           {"Name", &session.user},
        {"Class", &session.sessionClass}, {"TTY", &session.tty},
        {"Display", &session.display}, {"Seat", &session.seat},
        {"Service", &session.service}, {"RemoteHost", &session.remoteHost},
        {"Remote", &remote},           {"State", &session.state},
    };
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "Leader") {
            leader = std::string(value);
        }
        for (const auto& known : keys) {
            if (key == known.key) {
                *known.value = std::string(value);
            }
        }
    });
    session.remote = remote == "yes";
    const LogindSessionFile file = ParseSessionFile(text);
    session.leader = leader ? static_cast<pid_t>(DecimalNumber(*leader, 0x7FFFFFFF).value_or(0))
                            : file.leader;
    session.logonTime = file.logonTime;
    return session;
}
