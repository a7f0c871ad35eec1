#include "platform/linux/local/logind.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/local/facts.h"
#include "platform/linux/logind_sessions.h"
#include "platform/linux/text.h"
#include "platform/posix/files.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>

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
