// The rules that turn a Linux computer's logins into sessions, wherever they
// were read: this computer's own records file and logind (local/utmp.cpp,
// local/logind.cpp) and another server's snapshot (remote/decoder.cpp) give
// the same facts to the same rules, so that a server answers alike read
// here or over ssh.
#pragma once

#include "platform/linux/processes.h"
#include "platform/linux/record_layouts.h"
#include "platform/linux/session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// Where a Linux computer's sessions come from.
enum class SessionSource {
    Records,  // its login-records file
    Logind,   // systemd-logind's list of sessions
    None,     // neither: it has no sessions to be had
};

// The one choice of a computer's source of sessions. Its login-records file
// wherever that file exists, even empty or unreadable: it is what `who`
// and `w` read, and a system that writes it writes it for every login.
// Where there is no such file and systemd is the init system (its
// /run/systemd/system/ is there), logind, which then keeps every session.
// Otherwise none. The snapshot script asks the same two questions in the
// same order on the server (remote/snapshot.sh).
SessionSource ChooseSessionSource(bool recordsFileExists, bool systemdRuns);

// Whether the process that a record of time `recordSeconds` names is the
// one that logged in: alive, and begun no later than the record was
// written (a login daemon starts the process, then writes its record). A
// process begun later took the pid over from one that ended without its
// record being cleared (a session killed, a crash), and the record is dead,
// whatever `who` shows. A process whose start cannot be told, and a record
// without a time, keep `who`'s view: alive is enough. Starts are compared
// in whole seconds, with StartSlack of them for the boot time's rounding
// and a small step of the clock since the login.
bool IsTheProcessThatLoggedIn(const RecordedProcess& process, std::int64_t recordSeconds);
inline constexpr std::int64_t StartSlack = 2;

// Appends the sessions of the whole records in `bytes`, laid out by
// `layout`: those of type USER_PROCESS with a user name whose process
// (as processOf tells it) IsTheProcessThatLoggedIn. Each is numbered by its
// record's place, from *position on, which ends past the last record; its
// window station, client name and address come by the rules of
// clients.h; it is active since the record's time (unknown where it
// holds none); its program is for now the recorded process
// (FinishRecordedSessions finds the leaders). A cut-off last record is no
// record.
void AppendRecordedSessions(std::string_view bytes, const RecordLayout& layout,
                            std::uint32_t* position,
                            const std::function<RecordedProcess(pid_t)>& processOf,
                            LinuxSessions* sessions);

// What the rules ask of the computer whose logins they turn into sessions,
// each answered by its source: this computer's system, or what a server's
// snapshot told.
struct LoginComputer {
    // The device number of a terminal line of a form that the kernel's
    // fixed numbering does not cover ("console", "ttyUSB0"); 0 where it
    // names no terminal device.
    std::function<std::uint64_t(std::string_view line)> deviceOfOtherLine;
    // The last access time of the terminal device of a line, in seconds
    // since 1970; none where it is not known. Asked only for the idle time
    // of a session whose state is asked for.
    std::function<std::optional<std::int64_t>(std::string_view line)> lastAccess;
    // Answers each search with the leader of the session whose controlling
    // terminal is the search's terminal, 0 where none leads one there.
    std::function<void(std::vector<LeaderSearch>* searches)> findLeaders;
    // Its clock, in seconds since 1970; none where it is not known.
    std::optional<std::int64_t> now;
};

// The device number of a login's terminal, the one rule for finding its
// session leader: by the kernel's fixed numbering of the line's name
// ("pts/N", "ttyN", "ttySN", with or without "/dev/"), so that no device is
// looked up for it; only a line of another form is asked of the computer.
// 0 where the line names no terminal.
std::uint64_t TerminalOfLine(std::string_view line, const LoginComputer& computer);

// The seconds that a line's terminal has been idle, as `w` counts them: the
// clock less the device's last access, 0 when that lies ahead; unknown where
// either is not known or there is no line.
std::int64_t IdleSecondsOfLine(std::string_view line, const LinuxSessions& sessions);

// The same from the two times.
std::int64_t IdleSecondsSince(std::int64_t lastAccess, std::int64_t now);

// The state of a session of `sessions`, its idle time worked out now, by
// IdleSecondsOfLine.
WTS_SESSION_STATE_INFO StateOf(const LinuxSessions& sessions, const LinuxSession& session);

// Keeps the computer's answers for the idle time in `sessions`, to be asked
// when a state is.
void KeepIdleTimesOf(const LoginComputer& computer, LinuxSessions* sessions);

// Finishes the sessions that AppendRecordedSessions read from the records of
// `computer`: each session's program becomes the process that leads the
// session on its terminal, where one does (a login daemon records its own
// process, not the user's shell), else stays the recorded process; and the
// idle time is asked of `computer` (KeepIdleTimesOf).
void FinishRecordedSessions(const LoginComputer& computer, LinuxSessions* sessions);

// Gives each session the command line of its program from those that a
// source sent whole (another server's snapshot), each kept once however
// many sessions it leads; the empty text where the source sent none.
void GiveCommandLines(const std::unordered_map<pid_t, std::string>& commandLines,
                      LinuxSessions* sessions);
