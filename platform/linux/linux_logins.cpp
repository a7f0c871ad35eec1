/*
 * Turns login records into user sessions. AppendRecordedLogins picks the live users' records out
 * of raw bytes, and SessionsOfLogins completes them with the session leader, the client and the
 * times. Whatever must be asked of a machine goes through isAlive and the LoginComputer, so the
 * rules here make no system calls of their own. A login's position in the records becomes its
 * session id and so must survive the filtering.
 */
#include "platform/linux/linux_logins.h"

#include "platform/linux/linux_clients.h"
#include "platform/linux/linux_terminals.h"

#include <cstring>
#include <utmpx.h>

// The file's presence alone decides: even when it holds no logins, logind is not asked.
SessionSource ChooseSessionSource(bool recordsFileExists, bool systemdRuns) {
    if (recordsFileExists) {
        return SessionSource::Records;
    }
    return systemdRuns ? SessionSource::Logind : SessionSource::None;
}

namespace {

// The login of one record, if it is a live user's.
bool LoginOfRecord(std::string_view bytes, const RecordLayout& layout, std::uint32_t position,
                   const std::function<bool(pid_t)>& isAlive, RecordedLogin* login) {
    RecordFields record;
    // isAlive comes last, so it is asked only about user records that have a name.
    if (!DecodeRecord(bytes, layout, &record) || record.type != USER_PROCESS ||
        record.user.empty() || !isAlive(record.pid)) {
        return false;
    }
    login->position = position;
    login->user = std::move(record.user);
    login->line = std::move(record.line);
    login->host = std::move(record.host);
    std::memcpy(login->address, record.address, sizeof login->address);
    login->pid = record.pid;
    login->loginTime = record.seconds;
    return true;
}

}  // namespace

void AppendRecordedLogins(std::string_view bytes, const RecordLayout& layout,
                          std::uint32_t* position, const std::function<bool(pid_t)>& isAlive,
                          std::vector<RecordedLogin>* logins) {
    // A part of a record at the end is left out: with records of 384 bytes, 1000 bytes hold two. A
    // caller that passes the records in pieces must therefore cut them between records.
    const std::size_t count = bytes.size() / layout.size;
    // The position moves on for skipped records too, so the third record has position 2 even if
    // the first two are not live logins.
    for (std::size_t i = 0; i < count; ++i, ++*position) {
        RecordedLogin login;
        if (LoginOfRecord(bytes.substr(i * layout.size), layout, *position, isAlive, &login)) {
            logins->push_back(std::move(login));
        }
    }
}

std::uint64_t TerminalOfLine(std::string_view line, const LoginComputer& computer) {
    if (TerminalLineName(line).empty()) {
        return 0;
    }
    const std::uint64_t number = TerminalNumberOfLine(line);
    // The device is looked up only for a terminal that the fixed numbering does not cover.
    return number != 0 ? number : computer.deviceOfOtherLine(line);
}

std::int64_t IdleSecondsSince(std::int64_t lastAccess, std::int64_t now) {
    // An access later than `now`, as after the clock was set back, gives 0 and not a negative
    // time: 1000 and 1060 give 60, 1000 and 990 give 0.
    return now > lastAccess ? now - lastAccess : 0;
}

std::int64_t IdleSecondsOfLine(std::string_view line, const LoginComputer& computer) {
    // Without a clock reading the idle time is unknown, which is not the same as 0, just used.
    if (TerminalLineName(line).empty() || !computer.now) {
        return WTSTimeUnknown;
    }
    const std::optional<std::int64_t> accessed = computer.lastAccess(line);
    return accessed ? IdleSecondsSince(*accessed, *computer.now) : WTSTimeUnknown;
}

std::vector<LinuxSession> SessionsOfLogins(const std::vector<RecordedLogin>& logins,
                                           const LoginComputer& computer) {
    // Every terminal first, so that the computer finds all the leaders at
    // once (this computer's in one pass over /proc).
    std::vector<LeaderSearch> searches(logins.size());
    // searches[i] stands for logins[i] until the end, so findLeaders must keep the number and
    // order of the entries.
    for (std::size_t i = 0; i < logins.size(); ++i) {
        searches[i].recorded = logins[i].pid;
        searches[i].terminal = TerminalOfLine(logins[i].line, computer);
    }
    if (!logins.empty()) {
        computer.findLeaders(&searches);
    }
    std::vector<LinuxSession> sessions;
    sessions.reserve(logins.size());
    for (std::size_t i = 0; i < logins.size(); ++i) {
        const RecordedLogin& login = logins[i];
        LinuxSession session;
        session.id = login.position;
        session.user = login.user;
        session.winStationName = WinStationNameOf(login.line, login.host);
        session.clientName = ClientNameOf(login.host);
        session.clientAddress = ClientAddressOf(login.address, login.host);
        // The recorded process stands in where no leader was found.
        session.programPid = searches[i].leader != 0 ? searches[i].leader : login.pid;
        // A record written without a time holds 0, which says nothing of the
        // logon.
        session.state.LogonTime = login.loginTime > 0 ? login.loginTime : WTSTimeUnknown;
        session.state.IdleSeconds = IdleSecondsOfLine(login.line, computer);
        sessions.push_back(std::move(session));
    }
    return sessions;
}
