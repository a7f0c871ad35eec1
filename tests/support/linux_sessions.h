// A Linux session list as the seam answers from it, for the tests to
// compare: each session's texts taken out of the list's store and its
// state worked out, idle time and all.
#pragma once

#include "platform/linux/logins.h"
#include "platform/linux/session.h"

#include <optional>
#include <string>
#include <vector>

struct ShownSession {
    std::uint32_t id = 0;
    std::string user;
    std::string winStationName;
    std::string clientName;
    std::string line;
    std::optional<std::string> initialProgram;  // where the source gave it
    pid_t programPid = 0;
    WTS_CLIENT_ADDRESS clientAddress{};
    WTS_SESSION_STATE_INFO state{};
};

inline std::vector<ShownSession> Shown(const LinuxSessions& sessions) {
    std::vector<ShownSession> shown;
    for (const LinuxSession& session : sessions.list) {
        ShownSession one;
        one.id = session.id;
        one.user = TextOf(sessions, session.user);
        one.winStationName = TextOf(sessions, session.winStationName);
        one.clientName = TextOf(sessions, session.clientName);
        one.line = TextOf(sessions, session.line);
        if (session.programGiven) {
            one.initialProgram = std::string(TextOf(sessions, session.initialProgram));
        }
        one.programPid = session.programPid;
        one.clientAddress = session.clientAddress;
        one.state = StateOf(sessions, session);
        shown.push_back(one);
    }
    return shown;
}
