// The user sessions of this computer, from its login records.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// One live user session, its texts copied out of the record's fixed fields.
struct LoginSession {
    std::uint32_t id = 0;  // the record's 0-based position in the database
    std::string user;
    std::string line;
    std::string host;
    std::int32_t address[4] = {0, 0, 0, 0};  // ut_addr_v6, network order
    pid_t pid = 0;
    // Set by a source that names the window station and the session's leader
    // itself (logind): the name is used as it is, and pid is the leader (0
    // when gone), with no terminal to look up.
    std::optional<std::string> winStationName;
};

// Reads the login database once and returns its live user sessions in file
// order: records of type USER_PROCESS with a user name whose process still
// exists. A missing or unreadable database has no sessions.
std::vector<LoginSession> ReadLoginSessions();

// Appends the live user sessions of the whole records in `bytes`, laid out
// as this build's records, by the rules of ReadLoginSessions. Records are
// numbered from *position on, which ends past the last record; isAlive tells
// whether a recorded process still exists.
void AppendRecordSessions(std::string_view bytes, std::uint32_t* position,
                          const std::function<bool(pid_t)>& isAlive,
                          std::vector<LoginSession>* sessions);

// The size of one record in this build's layout.
std::size_t RecordSize();

// The terminal device number, as /proc/PID/stat writes it, of a Linux
// terminal line by the kernel's fixed numbering ("pts/N", "ttyN", "ttySN"),
// or 0 for another line. Used where the device cannot be looked up.
std::uint64_t TerminalNumberOfLine(std::string_view line);

// True when the login database is there at all.
bool LoginDatabaseExists();

// The most of a process's command line that is read, here and from another
// server's snapshot.
inline constexpr std::size_t CommandLineLimit = 64 * 1024;

// The 4 bytes, in network order, of an IPv4 literal ("10.0.0.7"); false, with
// `bytes` untouched, for any other text.
bool ParseIpv4(std::string_view text, std::uint8_t bytes[4]);

// The 16 bytes of an IPv6 literal ("fe80::1"); false, with `bytes` untouched,
// for any other text.
bool ParseIpv6(std::string_view text, std::uint8_t bytes[16]);

// True for a virtual terminal's line, "ttyN".
bool IsVirtualTerminal(std::string_view line);

// True unless the process is known to be gone; pids below 1 name no process.
bool IsProcessAlive(pid_t pid);

// The window-station name: the line, or "Console" for a local console login
// (line "console", "ttyN" or ":N", with no host or a bare display ":N[.S]").
std::string WinStationNameOf(std::string_view line, std::string_view host);

// The client name: the host without a trailing display part (":N", ":N.S", or
// a terminal multiplexer's ":S.N"); an IPv6 literal is kept whole.
std::string ClientNameOf(std::string_view host);

// The client address: AF_INET with the IPv4 address in Address[2..5] when the
// record holds one (in word 0, or v4-mapped) or, when it holds none, when the
// client name is an IPv4 literal; family 23 with the 16 bytes in Address[2..17]
// for an IPv6 address; family 0 otherwise.
WTS_CLIENT_ADDRESS ClientAddressOf(const std::int32_t address[4], std::string_view host);

// Reads the process and session numbers and the controlling terminal's device
// out of the text of /proc/PID/stat, whose command name may hold blanks and
// parentheses. False when the text is not of that form.
bool ParseProcessStat(std::string_view text, pid_t* pid, pid_t* session, std::uint64_t* terminal);

// The device of terminal line `line` (as "pts/3" names /dev/pts/3), or 0 when
// it is no terminal device.
std::uint64_t TerminalDeviceOf(std::string_view line);

// For each terminal that is the controlling terminal of a session, the
// process that leads that session: the program that the login started.
std::unordered_map<std::uint64_t, pid_t> TerminalSessionLeaders();

// A command line as /proc gives it (arguments each ended by a zero byte) with
// its arguments joined by one blank.
std::string JoinCommandLine(std::string_view raw);

// The command line of process `pid`, at most `limit` bytes of it read, or the
// empty text when it cannot be read.
std::string CommandLineOf(pid_t pid, std::size_t limit);
