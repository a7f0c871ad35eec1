#include "platform/linux/logins.h"

#include "platform/linux/clients.h"
#include "platform/linux/terminal_lines.h"
#include "platform/linux/xrdp_sessions.h"

#include <cstring>
#include <utmpx.h>

SessionSource ChooseSessionSource(bool recordsFileExists, bool systemdRuns) {
    if (recordsFileExists) {
        return SessionSource::Records;
    }
    return systemdRuns ? SessionSource::Logind : SessionSource::None;
}

bool IsTheProcessThatLoggedIn(const RecordedProcess& process, std::int64_t recordSeconds) {
    if (!process.alive) {
        return false;
    }
    return recordSeconds <= 0 || !process.started || *process.started <= recordSeconds + StartSlack;
}

void AppendRecordedSessions(std::string_view bytes, const RecordLayout& layout,
                            std::uint32_t* position,
                            const std::function<RecordedProcess(pid_t)>& processOf,
                            LinuxSessions* sessions) {
    // "Console" is kept once for all the consoles of these records.
    std::optional<StoredText> console;
    const std::size_t count = bytes.size() / layout.size;
    for (std::size_t i = 0; i < count; ++i, ++*position) {
        RecordFields record;
        if (!DecodeRecord(bytes.substr(i * layout.size), layout, &record) ||
            record.type != USER_PROCESS || record.user.empty() ||
            !IsTheProcessThatLoggedIn(processOf(record.pid), record.seconds)) {
            continue;
        }
        LinuxSession session;
        session.id = *position;
        session.user = KeepText(*sessions, record.user);
        session.line = KeepText(*sessions, record.line);
        const std::string_view station = WinStationNameOf(record.line, record.host);
        if (station == record.line) {
            session.winStationName = session.line;
        } else {
            if (!console) {
                console = KeepText(*sessions, station);
            }
            session.winStationName = *console;
        }
        // Of the host only the client name is shown.
        session.clientName = KeepText(*sessions, ClientNameOf(record.host));
        session.clientAddress = ClientAddressOf(record.address, record.host);
        session.programPid = record.pid;
        // A record written without a time holds 0, which says nothing of the
        // logon.
        session.logonTime = record.seconds > 0 ? record.seconds : WTSTimeUnknown;
        session.display = XrdpDisplayOfLogin(record.line, record.host).value_or(NoDisplay);
        sessions->list.push_back(session);
    }
}

std::uint64_t TerminalOfLine(std::string_view line, const LoginComputer& computer) {
    if (TerminalLineName(line).empty()) {
        return 0;
    }
    const std::uint64_t number = TerminalNumberOfLine(line);
    return number != 0 ? number : computer.deviceOfOtherLine(line);
}

std::int64_t IdleSecondsSince(std::int64_t lastAccess, std::int64_t now) {
    return now > lastAccess ? now - lastAccess : 0;
}

std::int64_t IdleSecondsOfLine(std::string_view line, const LinuxSessions& sessions) {
    if (TerminalLineName(line).empty() || !sessions.now || !sessions.lastAccess) {
        return WTSTimeUnknown;
    }
    const std::optional<std::int64_t> accessed = sessions.lastAccess(line);
    return accessed ? IdleSecondsSince(*accessed, *sessions.now) : WTSTimeUnknown;
}

WTS_SESSION_STATE_INFO StateOf(const LinuxSessions& sessions, const LinuxSession& session) {
    return WTS_SESSION_STATE_INFO{session.state, session.logonTime,
                                  IdleSecondsOfLine(TextOf(sessions, session.line), sessions)};
}

void KeepIdleTimesOf(const LoginComputer& computer, LinuxSessions* sessions) {
    sessions->lastAccess = computer.lastAccess;
    sessions->now = computer.now;
}

void FinishRecordedSessions(const LoginComputer& computer, LinuxSessions* sessions) {
    KeepIdleTimesOf(computer, sessions);
    std::vector<LinuxSession>& list = sessions->list;
    if (list.empty()) {
        return;
    }
    // Every terminal first, so that the computer finds all the leaders at
    // once (this computer's near the recorded processes, else in one pass
    // over /proc).
    std::vector<LeaderSearch> searches(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        searches[i].recorded = list[i].programPid;
        searches[i].terminal = TerminalOfLine(TextOf(*sessions, list[i].line), computer);
    }
    computer.findLeaders(&searches);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (searches[i].leader != 0) {
            list[i].programPid = searches[i].leader;
        }
    }
}

void GiveCommandLines(const std::unordered_map<pid_t, std::string>& commandLines,
                      LinuxSessions* sessions) {
    std::unordered_map<pid_t, StoredText> kept;
    for (LinuxSession& session : sessions->list) {
        auto [found, added] = kept.try_emplace(session.programPid);
        if (added) {
            const auto line = commandLines.find(session.programPid);
            if (line != commandLines.end()) {
                found->second = KeepText(*sessions, line->second);
            }
        }
        session.initialProgram = found->second;
        session.programGiven = true;
    }
}
