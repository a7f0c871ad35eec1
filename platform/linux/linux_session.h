// One session of a Linux computer as every source of sessions hands it on:
// finished, so that the seam answers from it without knowing the source.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct LinuxSession {
    std::uint32_t id = 0;
    std::string user;
    std::string winStationName;
    std::string clientName;
    WTS_CLIENT_ADDRESS clientAddress{};
    // The initial program's command line where the source gave it whole;
    // else it is read from process programPid (none below 1).
    std::optional<std::string> initialProgram;
    pid_t programPid = 0;
    WTS_SESSION_STATE_INFO state{WTSActive, WTSTimeUnknown, WTSTimeUnknown};
};

// What asking a source for its sessions came to: a source with no sessions
// is not one that failed.
enum class SessionsRead {
    Listed,  // *sessions holds one session or more
    None,    // the source has no sessions
    Failed,  // the source is there but could not be read
};

// Listed or None by whether `sessions` holds any.
inline SessionsRead ListedOrNone(const std::vector<LinuxSession>& sessions) {
    return sessions.empty() ? SessionsRead::None : SessionsRead::Listed;
}
