// The user sessions of a computer as systemd-logind keeps them, for
// computers that write no login records: the rules that turn what logind
// tells of a session into a session, whoever read it (this computer through
// sd-login, local/logind.cpp, another server through its loginctl in the
// snapshot, remote/decoder.cpp).
#pragma once

#include "platform/linux/logins.h"
#include "platform/linux/session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// What logind tells of one session, its texts empty where it tells nothing.
struct LogindProperties {
    std::string id;
    std::string sessionClass;
    std::string user;
    std::string tty;
    std::string display;
    std::string seat;
    std::string service;
    std::string remoteHost;
    std::string state;  // "active", "online", "closing", ...
    bool remote = false;
    pid_t leader = 0;  // 0 when logind names none
    std::int64_t logonTime = WTSTimeUnknown;  // seconds since 1970
};

// The number of each id, in the order given. An id of digits alone below
// 65535 is that number, as loginctl shows it. Any other id gets a number from
// 32768 to 65534, so that "*" shows it: digits alone N (65535 or more, up to
// ten digits) is 32768 + (N - 65535) modulo 32767, so that ids that follow
// one another keep apart; "c" and digits N (N below 32767), as containers
// name them, is 32768 + N; another id is 32768 plus its FNV-1a hash modulo
// 32767. Such ids are taken in sorted order, and one whose number
// is already taken moves on to the next free one in the range. The numbers
// depend on the set of ids alone, so a session keeps its number for its life
// unless a clash with another id moves it.
std::vector<std::uint32_t> LogindSessionNumbers(const std::vector<std::string>& ids);

// The window-station name: "Console" for a local session on a seat or on a
// virtual terminal, else the TTY, else the display, else the seat, else the
// service.
std::string LogindWinStationName(const LogindProperties& session);

// The sessions of class "user" on `computer`, numbered, named and sorted by
// number: the state as logind tells it (ConnectStateOfLogind), the logon
// time of the session file, the idle time of the TTY as for a login record
// (IdleSecondsOfLine; unknown without a TTY: logind's own idle hint is to be
// had only over D-Bus), the initial program read from the leader.
LinuxSessions SessionsFromLogind(const std::vector<LogindProperties>& sessions,
                                 const LoginComputer& computer);

// The connect state of a session in logind's state: "active" is WTSActive;
// "online" (logged in, but not in the foreground of its seat, as after a
// switch of user) and "closing" (logged out, its processes lingering) are
// WTSDisconnected, as a session without its user at it; "opening" is
// WTSInit; any other is WTSActive.
std::uint32_t ConnectStateOfLogind(std::string_view state);

// What the file that logind keeps for a session tells beyond sd-login.
struct LogindSessionFile {
    pid_t leader = 0;                         // LEADER=, or 0
    std::int64_t logonTime = WTSTimeUnknown;  // REALTIME= (microseconds) in seconds
};

// The facts of a session file's text (key=value lines, as logind writes
// them), each from its first line; a value not all digits is none.
LogindSessionFile ParseSessionFile(std::string_view text);

// A session as another server tells it: the lines that its `loginctl
// show-session -p Id,Name,Class,TTY,Display,Seat,Service,Remote,RemoteHost,
// Leader,State` prints (Key=Value, values taken as they stand) and the
// LEADER= and REALTIME= lines of its session file, read as this computer's
// sd-login and session file are: logind's Leader first, the file's where
// loginctl names none.
LogindProperties LogindPropertiesOfText(std::string_view text);
