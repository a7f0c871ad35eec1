// The one seam between the program and the system it runs on.
//
// Every platform layer (one folder each beneath platform/) implements exactly
// these declarations and turns what its system gives into these records and
// texts. Nothing above platform/ knows which layer it is linked with.
//
// Where a change goes (each layer's main file says the same of its own part):
// - A new session field: its class in WTS_INFO_CLASS here, its row in
//   report/session_fields.h (whose design block works one through), each
//   layer's answer to the class, and its line in the manual. Nothing else
//   above the seam.
// - A new source of a server list: one function beside its layer's
//   ListServers, put in its place in that chain
//   (linux/servers/server_list.cpp, windows/server_list.cpp);
//   WTSEnumerateServersW and everything above the seam stay as they are.
// - A new platform: a folder of its own under platform/ that answers these
//   declarations, with its main and its --help lines, chosen by the
//   system's name in CMakeLists.txt (which refuses a system that it does
//   not know), and its tests under tests/platform/. A POSIX system takes
//   platform/posix/, and every layer platform/common/, as they are.
// - A new transport to another Linux server (ssh is the one today): a new
//   implementation of the transport seam in platform/linux/remote/.
#pragma once

#include <cstddef>
#include <cstdint>

// Wide text: 16-bit code units, ended by a zero unit.
using WCHAR = char16_t;

// A session's number on its server.
using SessionId = std::uint32_t;

// An open terminal server; a null handle means the open failed. Each layer
// defines the record behind it.
struct ServerRecord;
using ServerHandle = ServerRecord*;

// One entry of a domain's server list; pServerName is never null.
struct WTS_SERVER_INFOW {
    const WCHAR* pServerName;
};

// One entry of a server's session list.
struct WTS_SESSION_INFOW {
    std::uint32_t SessionId;
};

// The workstation record; wki100_langroup is never null.
struct WKSTA_INFO_100 {
    const WCHAR* wki100_langroup;
};

// The address family of an IPv4 client (the system's own value where its
// headers already define it is the same 2 on every system we build for).
#ifndef AF_INET
#define AF_INET 2
#endif

// The address family of an IPv6 client, by the Terminal Services platform's
// number for it (a POSIX system's own AF_INET6 is another number).
constexpr std::uint32_t ClientFamilyInet6 = 23;

// The answer to a WTSClientAddress query. For AF_INET the four numbers of the
// IPv4 address are Address[2] to Address[5], first number first; for
// ClientFamilyInet6 the sixteen bytes of the IPv6 address, in network order,
// are Address[2] to Address[17]. Each layer puts its system's address there.
struct WTS_CLIENT_ADDRESS {
    std::uint32_t AddressFamily;
    std::uint8_t Address[20];
};

// Session attributes that can be asked for.
enum WTS_INFO_CLASS : std::uint32_t {
    WTSInitialProgram = 0,
    WTSApplicationName = 1,
    WTSUserName = 5,
    WTSWinStationName = 6,
    WTSClientName = 10,
    WTSClientAddress = 14,
    WTSSessionInfo = 24,
};

// A session's connect state, numbered as the Terminal Services platform
// numbers it.
enum WTS_CONNECTSTATE_CLASS : std::uint32_t {
    WTSActive = 0,
    WTSConnected = 1,
    WTSConnectQuery = 2,
    WTSShadow = 3,
    WTSDisconnected = 4,
    WTSIdle = 5,
    WTSListen = 6,
    WTSReset = 7,
    WTSDown = 8,
    WTSInit = 9,
};

// A time or a duration that the system does not know.
constexpr std::int64_t WTSTimeUnknown = INT64_MIN;

// The answer to a WTSSessionInfo query. LogonTime counts whole seconds since
// 1970-01-01 00:00:00 UTC; IdleSeconds, the whole seconds since the session's
// last input (0 or more). Either is WTSTimeUnknown where the system does not
// know it.
struct WTS_SESSION_STATE_INFO {
    std::uint32_t State;  // a WTS_CONNECTSTATE_CLASS
    std::int64_t LogonTime;
    std::int64_t IdleSeconds;
};

// Writes the local computer's name and its zero into buffer, whose capacity
// *size counts in units. On success returns nonzero and sets *size to the
// name's length; when the name does not fit returns zero, writes nothing and
// sets *size to the capacity needed.
int GetComputerNameW(WCHAR* buffer, std::uint32_t* size);

// Asks for the record of workstation `server` (null: this one) at `level`.
// Returns 0 and sets *info on success (the record stays the layer's own and is
// never released); any other value is a failure and leaves *info unset.
std::uint32_t NetWkstaGetInfo(const WCHAR* server, std::uint32_t level,
                              WKSTA_INFO_100** info);

// Lists the terminal servers of `domain`. Nonzero means success: *list holds
// *count records, to be released with WTSFreeMemory. Zero means failure and
// hands out nothing.
int WTSEnumerateServersW(const WCHAR* domain, std::uint32_t reserved,
                         std::uint32_t version, WTS_SERVER_INFOW** list,
                         std::uint32_t* count);

// Opens server `name`; returns null when it cannot be opened. A handle is
// closed once with WTSCloseServer.
ServerHandle WTSOpenServerW(const WCHAR* name);

// Closes a handle from WTSOpenServerW.
void WTSCloseServer(ServerHandle server);

// Lists the sessions of an open server. Nonzero means success: *list holds
// *count records, to be released with WTSFreeMemory. Zero means failure and
// hands out nothing.
int WTSEnumerateSessionsW(ServerHandle server, std::uint32_t reserved,
                          std::uint32_t version, WTS_SESSION_INFOW** list,
                          std::uint32_t* count);

// Asks for one attribute of one session. Nonzero means success: *answer is a
// buffer to release with WTSFreeMemory, holding a zero-ended wide text for the
// text classes, a WTS_CLIENT_ADDRESS for WTSClientAddress and a
// WTS_SESSION_STATE_INFO for WTSSessionInfo; *bytes is its size. Zero means failure and hands out nothing.
int WTSQuerySessionInformationW(ServerHandle server, SessionId session,
                                WTS_INFO_CLASS infoClass, void** answer,
                                std::uint32_t* bytes);

// Releases a list or answer handed out by the calls above.
void WTSFreeMemory(void* memory);

// The form in which a layer's texts (its answers and the command line) hold
// their characters.
enum PlatformTextForm {
    // UTF-16, as Windows gives it: each unit is a code unit of UTF-16.
    TextsAreUtf16,
    // The system's own bytes, one unit for each byte of the same value, in
    // whatever encoding the system holds them (UTF-8 where it is valid).
    TextsAreSystemBytes,
};

// This layer's text form.
extern const PlatformTextForm PlatformTexts;

// What a part of the program's output is.
enum OutputForm {
    // The text report and the program's other texts: this layer's texts, in
    // its text form, among the program's own words, which are ASCII.
    OutputIsText,
    // JSON Lines, in UTF-16.
    OutputIsJson,
};

// Writes a finished part of the program's output to standard output, its
// line ends already the platform's. The layer encodes it for what its
// standard output is: a console that shows UTF-16 (such as a Windows
// console) gets the characters themselves; a file or a pipe gets JSON as
// UTF-8 and text as one byte for each unit below 256 and "?" for each other
// character (a surrogate pair being one). A failed write is not reported
// here: the layer ends the run with ExitOutputFailed as soon as it can, and
// until then the next FlushStandardOutput tells of it.
void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form);

// Writes one line of the program's own to standard error, with the
// platform's line end after it: units as for OutputIsText, their control
// characters already shown as "?", encoded as the layer writes its own lines
// there. A failed write is let go, as nothing depends on it.
void WriteStandardError(const char16_t* units, std::size_t count);

// True where this layer can say on standard error why a server or a list
// failed (its debug lines); false where it has nothing to say (the
// simulator).
extern const bool PlatformSaysWhy;

// True when the user asked for those debug lines (QUARROW_DEBUG=1).
bool DebugWanted();

// Sends everything written so far on its way. Returns false when some output
// of the run has been lost: a write failed, or there is no standard output.
bool FlushStandardOutput();

// Runs work(context) on `count` threads at once, the calling thread among
// them, and returns when every one of them has returned. When no more threads
// can be started it goes on with those it has: with the calling thread alone
// at least. A count of 0 or 1 runs work once, on the calling thread.
void RunOnThreads(std::uint32_t count, void (*work)(void* context), void* context);

// How many servers a walk of a prefix pattern works on at once, from 1 to
// 256, as the user's settings ask (QUARROW_FAN_OUT), 32 by default.
std::uint32_t ServerFanOut();

// How many sessions of the open server `server` the program may work on at
// once, each session's calls made in order on one thread: 1 where its
// answers come from what its open fetched, so that nothing waits on the
// server, else as the user's settings ask (QUARROW_SESSION_FAN_OUT, from 1
// to 64, 16 by default). A server of a walk is worked on with the walk's
// other servers, so a walk has at most ServerFanOut() times that many calls
// in flight. Asked again before each session is taken, so a layer may lower
// it while the sessions are worked on (to 1: one at a time from then on).
std::uint32_t SessionsAtOnce(ServerHandle server);

// What a line end is written as on this platform.
extern const char PlatformLineEnd[];

// For the --help text of this platform's program: the lines that name the
// settings it reads, each "  NAME  what it does" ended by "\n"; the name of
// its manual, for the "See" line; and what a command line needs around an
// argument that holds a "*" so that the shell hands it over as it stands
// ("'" for a POSIX shell, nothing where no shell expands it). The settings
// lines that every layer shares are written once, in
// platform/common/settings/settings_help.h.
extern const char* const PlatformSettingsHelp;
extern const char PlatformManualName[];
extern const char PlatformArgumentQuote[];

// The program's entry point, called by each layer's process start with the
// command line as wide texts (argv[0] is the program's own name). Returns the
// process's exit status.
int QuarrowMain(int argc, const WCHAR* const* argv);
