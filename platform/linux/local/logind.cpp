#include "platform/linux/local/logind.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/clients.h"
#include "platform/linux/local/facts.h"
#include "platform/linux/local/xrdp.h"
#include "platform/linux/terminal_lines.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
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

namespace {

// The calls of libsystemd's sd-login that are used, as its header declares
// them. The library is loaded only where logind is the source, so that a run
// over a records file loads neither it nor the libraries it brings.
struct SdLogin {
    int (*getSessions)(char***) = nullptr;
    int (*getClass)(const char*, char**) = nullptr;
    int (*getUid)(const char*, uid_t*) = nullptr;
    int (*getTty)(const char*, char**) = nullptr;
    int (*getDisplay)(const char*, char**) = nullptr;
    int (*getSeat)(const char*, char**) = nullptr;
    int (*getService)(const char*, char**) = nullptr;
    int (*getRemoteHost)(const char*, char**) = nullptr;
    int (*getState)(const char*, char**) = nullptr;
    int (*isRemote)(const char*) = nullptr;
    int (*getLeader)(const char*, pid_t*) = nullptr;  // from systemd 254 on
};

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// sd-login from libsystemd.so.0, loaded at the first need and kept for the
// run; null when it cannot be loaded.
const SdLogin* LoadedSdLogin() {
    static const std::optional<SdLogin> loaded = []() -> std::optional<SdLogin> {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            SayForDebug(std::string("libsystemd.so.0 cannot be loaded: ") +
                        (why != nullptr ? why : "unknown"));
            return std::nullopt;
        }
        SdLogin sd;
        const bool bound =
            Bind(library, "sd_get_sessions", &sd.getSessions) &&
            Bind(library, "sd_session_get_class", &sd.getClass) &&
            Bind(library, "sd_session_get_uid", &sd.getUid) &&
            Bind(library, "sd_session_get_tty", &sd.getTty) &&
            Bind(library, "sd_session_get_display", &sd.getDisplay) &&
            Bind(library, "sd_session_get_seat", &sd.getSeat) &&
            Bind(library, "sd_session_get_service", &sd.getService) &&
            Bind(library, "sd_session_get_remote_host", &sd.getRemoteHost) &&
            Bind(library, "sd_session_get_state", &sd.getState) &&
            Bind(library, "sd_session_is_remote", &sd.isRemote);
        if (!bound) {
            SayForDebug("libsystemd.so.0 lacks a call of sd-login");
            return std::nullopt;
        }
        Bind(library, "sd_session_get_leader", &sd.getLeader);
        return sd;
    }();
    return loaded ? &*loaded : nullptr;
}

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
std::string SessionText(int (*get)(const char*, char**), const char* id) {
    SdText text;
    return get(id, &text.text) >= 0 ? text.Value() : std::string();
}

// The facts of the file that logind keeps for session `id`: the start time,
// which sd-login does not offer, and the leader for libraries that do not
// offer it either. None of them when the file cannot be read.
LogindSessionFile SessionFileOf(const char* id) {
    // Logind's ids are letters and digits; anything else never names a file.
    const std::string_view name(id);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsAsciiLetterOrDigit)) {
        return LogindSessionFile{};
    }
    const std::string path = "/run/systemd/sessions/" + std::string(name);
    std::string text;
    constexpr std::size_t SessionFileLimit = 64 * 1024;
    return ReadFilePrefix(path.c_str(), SessionFileLimit, &text) == FileRead::Read
               ? ParseSessionFile(text)
               : LogindSessionFile{};
}

}  // namespace

std::string UserNameOfId(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    // A user without an entry is shown as loginctl shows it: by number.
    return std::to_string(uid);
}

bool LogindRuns() {
    // As sd_booted tells it, without loading the library to ask.
    struct stat status {};
    return lstat("/run/systemd/system/", &status) == 0 && S_ISDIR(status.st_mode);
}

SessionsRead ReadLogindSessions(LinuxSessions* result) {
    *result = LinuxSessions{};
    const SdLogin* sd = LoadedSdLogin();
    SdSessionList list;
    if (sd == nullptr || sd->getSessions(&list.ids) < 0) {
        return SessionsRead::Failed;
    }
    std::vector<LogindProperties> sessions;
    for (char** id = list.ids; id != nullptr && *id != nullptr; ++id) {
        LogindProperties session;
        session.id = *id;
        session.sessionClass = SessionText(sd->getClass, *id);
        if (session.sessionClass != "user") {
            continue;
        }
        uid_t uid = 0;
        if (sd->getUid(*id, &uid) >= 0) {
            session.user = UserNameOfId(uid);
        }
        session.tty = SessionText(sd->getTty, *id);
        session.display = SessionText(sd->getDisplay, *id);
        session.seat = SessionText(sd->getSeat, *id);
        session.service = SessionText(sd->getService, *id);
        session.remoteHost = SessionText(sd->getRemoteHost, *id);
        session.state = SessionText(sd->getState, *id);
        session.remote = sd->isRemote(*id) > 0;
        const LogindSessionFile file = SessionFileOf(*id);
        pid_t leader = 0;
        session.leader = sd->getLeader != nullptr
                             ? (sd->getLeader(*id, &leader) >= 0 ? leader : 0)
                             : file.leader;
        session.logonTime = file.logonTime;
        sessions.push_back(std::move(session));
    }
    *result = SessionsFromLogind(sessions, ThisComputer());
    return ListedOrNone(*result);
}
