// The sessions of a Linux computer as every source of sessions hands them on:
// finished, so that the seam answers from them without knowing the source,
// and compact until they are printed. A list of 100,000 logins holds them in
// some 90 bytes a session and one store of their texts, in place of strings
// of their own; the idle time, which only a JSON listing shows, is worked
// out when it is asked for, so that a text listing looks at no terminal.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A text of a session list: its place in the list's store of texts. Texts
// of several sessions may share their bytes.
struct StoredText {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

// No X display: LinuxSession::display of a login on no display.
inline constexpr std::uint32_t NoDisplay = 0xFFFFFFFF;

struct LinuxSession {
    std::uint32_t id = 0;
    StoredText user;
    StoredText winStationName;
    StoredText clientName;
    StoredText line;  // the terminal line, for the idle time
    // The initial program's command line where the source gave it whole
    // (another server's snapshot); else it is read from process programPid
    // (none below 1) when it is asked for.
    StoredText initialProgram;
    bool programGiven = false;
    pid_t programPid = 0;
    WTS_CLIENT_ADDRESS clientAddress{};
    std::uint32_t state = WTSActive;  // a WTS_CONNECTSTATE_CLASS
    std::int64_t logonTime = WTSTimeUnknown;
    // The X display of an xrdp session, or of a login that names one
    // (XrdpDisplayOfLogin), so that an xrdp session is shown once.
    std::uint32_t display = NoDisplay;
};

// The sessions of one computer, sorted by number, each number once.
struct LinuxSessions {
    std::vector<LinuxSession> list;
    std::string texts;
    // What the idle time of a session is worked out from, when it is asked
    // for: the last access of a line's terminal device (seconds since 1970;
    // none where it is not known) and the computer's clock.
    std::function<std::optional<std::int64_t>(std::string_view line)> lastAccess;
    std::optional<std::int64_t> now;
};

// Keeps `text` in the store of `sessions`. The store holds the texts of the
// records read (at most 320 bytes of each) and the command lines that a
// snapshot sent, each kept once, so that it stays far below 4 GiB.
inline StoredText KeepText(LinuxSessions& sessions, std::string_view text) {
    const StoredText kept{static_cast<std::uint32_t>(sessions.texts.size()),
                           static_cast<std::uint32_t>(text.size())};
    sessions.texts.append(text);
    return kept;
}

inline std::string_view TextOf(const LinuxSessions& sessions, StoredText text) {
    return std::string_view(sessions.texts).substr(text.at, text.size);
}

// What asking a source for its sessions came to: a source with no sessions
// is not one that failed.
enum class SessionsRead {
    Listed,  // *sessions holds one session or more
    None,    // the source has no sessions
    Failed,  // the source is there but could not be read
};

// Listed or None by whether `sessions` holds any.
inline SessionsRead ListedOrNone(const LinuxSessions& sessions) {
    return sessions.list.empty() ? SessionsRead::None : SessionsRead::Listed;
}
