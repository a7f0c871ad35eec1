// The Windows calls behind the seam, in the plain types of this layer: the
// one header of the layer that the seam's files include, since <windows.h>
// and the seam both define names such as WCHAR and WTS_SESSION_INFOW. Texts
// are UTF-16 as char16_t, which is Windows' 16-bit wchar_t reinterpreted.
#pragma once

#include "platform/common/settings/file_read.h"
// SystemEnvironment and SystemWriteStandardError, which system_api.cpp
// supplies for the settings rules as for this layer.
#include "platform/common/settings/system_calls.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The computer's NetBIOS name; false when the call fails.
bool SystemComputerName(std::u16string* name);

// Every name of this computer that the system gives: its NetBIOS name, its
// DNS host name and its full DNS name, each where it has one.
std::vector<std::u16string> SystemComputerNames();

// NetWkstaGetInfo at level 100 for this workstation: 0 with a copy of its
// langroup (the system's buffer is released at once), or the error.
std::uint32_t SystemWorkstationLangroup(std::u16string* langroup);

// Reads at most `limit` bytes from the start of the file at `path` into
// *text, left empty unless the file was read. Missing is a file or folder on
// the way that is not there; NotAFile is a device or a pipe, not read; any
// other failure is Failed, its system error code in *error.
FileRead SystemReadFile(const std::u16string& path, std::size_t limit, std::string* text,
                        std::uint32_t* error);

// The system's own text for a system error code, without its line end; empty
// when it has none.
std::u16string SystemErrorText(std::uint32_t code);

// WTSEnumerateServersW: false on failure, with the system's error code in
// *error (0 when it gives none); a success that hands out no list is an
// empty one.
bool SystemEnumerateServers(const char16_t* domain, std::vector<std::u16string>* names,
                            std::uint32_t* error);

// This computer's membership, from NetGetJoinInformation, and for a domain
// one of its domain controllers, from DsGetDcNameW (a directory server, by
// its DNS name).
enum class DomainMembership {
    Domain,     // *controller holds the controller's name
    Workgroup,  // a workgroup or no domain at all: no directory
    Unknown,    // a call failed; *error holds its code
};
DomainMembership SystemDomainController(std::u16string* controller, std::uint32_t* error);

// Where the directory is searched and how.
struct DirectoryRequest {
    std::u16string host;
    std::uint32_t port = 389;
    std::u16string base;  // empty: the root DSE's defaultNamingContext, else its first namingContexts
    bool anonymous = false;  // an anonymous simple bind; else Negotiate, signed and sealed
    std::u16string filter;
};

// One entry that the search found, as the directory holds it.
struct DirectoryComputer {
    std::u16string cn;
    std::u16string dnsHostName;           // empty when it has none
    std::uint32_t userAccountControl = 0;  // 0 when it has none
    bool controls = false;  // the cn or the dNSHostName holds a control character (a NUL too)
};

// The step at which a directory search stopped.
enum class DirectoryStep { Connect, Bind, Base, Search };

// Why a directory search gave no answer: the step, and the LDAP error code
// with the system's text for it.
struct DirectoryFailure {
    DirectoryStep step = DirectoryStep::Connect;
    std::uint32_t code = 0;
    std::u16string text;
};

// Connects to the directory, binds, finds the base and searches the subtree
// with the filter, 500 entries a page, every page asked for; 10 seconds at
// most for the connection, the bind and each page. On success *computers holds
// every entry found (cn, dNSHostName, userAccountControl) and *pages the
// number of pages; on failure *failure says why.
bool SystemSearchDirectory(const DirectoryRequest& request,
                           std::vector<DirectoryComputer>* computers, std::uint32_t* pages,
                           DirectoryFailure* failure);

// WTSOpenServerW: the server's handle, or null when it cannot be opened,
// with the system's error code in *error (0 when it gives none).
void* SystemOpenServer(const char16_t* name, std::uint32_t* error);

// WTSCloseServer.
void SystemCloseServer(void* server);

// WTSEnumerateSessionsW: the sessions' numbers in the system's order; false on
// failure, with the system's error code in *error (0 when it gives none),
// and a success with no list is an empty one.
bool SystemEnumerateSessions(void* server, std::vector<std::uint32_t>* sessions,
                             std::uint32_t* error);

// What asking for a call that the system may not export came to.
enum class ExportedCall {
    Answered,  // the call succeeded
    Failed,    // the call failed; *error holds its code (0 when it gave none)
    Missing,   // this system does not export the call
};

// WTSEnumerateSessionsExW with *level (1) and filter 0, looked up in
// wtsapi32.dll with GetProcAddress once per run. Answered: *list is the
// system's own array of *count level-1 records, to be released with
// SystemFreeMemoryEx.
ExportedCall SystemEnumerateSessionsEx(void* server, std::uint32_t* level, void** list,
                                       std::uint32_t* count, std::uint32_t* error);

// WTSFreeMemoryExW(typeClass, memory, count), looked up as above; false when
// it fails or is missing.
bool SystemFreeMemoryEx(std::uint32_t typeClass, void* memory, std::uint32_t count);

// The queries below are WTSQuerySessionInformationW; each gives, when it
// fails, the system's error code in *error (0 when it gives none, or when
// the answer was too short).

// For a text class: the text up to its zero or the answer's end, whichever
// comes first.
bool SystemQueryText(void* server, std::uint32_t session, std::uint32_t infoClass,
                     std::u16string* text, std::uint32_t* error);

// Windows' number of the IPv6 address family (AF_INET6).
inline constexpr std::uint32_t SystemFamilyInet6 = 23;

// WTSQuerySessionInformationW for WTSClientAddress: the family and the 20
// address bytes, as many of them as the answer holds (the rest zero). An
// IPv4 client's four bytes are Address[2] to Address[5], as the system's
// documentation says; an IPv6 client's sixteen are Address[2] to
// Address[17], as Windows Server gives them (its documentation's example
// shows them from Address[0], which answers from servers contradict).
bool SystemQueryAddress(void* server, std::uint32_t session, std::uint32_t* family,
                        std::uint8_t address[20], std::uint32_t* error);

// A session's WTSINFOW record, in part: its State, and its LogonTime,
// LastInputTime and CurrentTime as the system gives them, counts of 100 ns
// since 1601-01-01 00:00 UTC, 0 where it gives none.
struct SessionTimes {
    std::uint32_t state = 0;
    std::int64_t logonTime = 0;
    std::int64_t lastInputTime = 0;
    std::int64_t currentTime = 0;
};

// WTSQuerySessionInformationW for WTSSessionInfo; false on failure, or when
// the answer is too short to hold the record.
bool SystemQuerySessionTimes(void* server, std::uint32_t session, SessionTimes* times,
                             std::uint32_t* error);

// True when standard output is a console (GetConsoleMode answers for it).
bool SystemStandardOutputIsConsole();

// From now on Ctrl-C and Ctrl-Break end the process at once, whatever its
// threads wait for (a server that does not answer), with the status that a
// POSIX shell shows for SIGINT, 130; the console's closing, a logoff and a
// shutdown with those of SIGHUP and SIGTERM, 129 and 143. What was not yet
// written is lost, as it is to a signal.
void SystemEndOnConsoleBreak();

// Ends the process at once with `status`, as a console break does: no wait
// for a call in flight, nor for any library's detach.
[[noreturn]] void SystemEndProcess(unsigned status);

// Writes bytes to standard output: to a console as UTF-16 code units of the
// same values, to anything else unchanged (WriteFile). False when there is
// no standard output or a write fails.
bool SystemWriteStandardOutput(const char* bytes, std::size_t count);

// Writes UTF-16 units to standard output: to a console as they stand
// (WriteConsoleW), to anything else as UTF-8. False when there is no standard
// output or a write fails.
bool SystemWriteConsoleUnits(const char16_t* units, std::size_t count);

// What probing a TCP port of a named server came to.
enum class PortProbe {
    Accepted,  // an address of the name accepted the connection
    Refused,   // every address of the name refused it
    NoAnswer,  // none accepted within the time, and not every one refused
    NotKnown,  // the resolver knows no such name
    NotMade,   // the resolver or a socket call failed otherwise; *error holds its code
};

// Resolves `name` and connects to TCP `port` of each of its addresses at
// once, without blocking, waiting `milliseconds` at most from the first
// connection asked for; the first address that accepts ends the wait, and
// its connection is closed at once.
PortProbe SystemProbePort(const std::u16string& name, std::uint16_t port,
                          std::uint32_t milliseconds, std::uint32_t* error);

// A thread running work(context), or null when none can be started.
void* SystemStartThread(void (*work)(void* context), void* context);

// Waits for a thread from SystemStartThread to end and releases it.
void SystemJoinThread(void* thread);

// Waits at most `milliseconds` for the first of `count` threads from
// SystemStartThread (1 or 2) to end, without releasing them. Returns the
// index of one that has ended, or `count` when none has.
std::uint32_t SystemAwaitThreads(void* const* threads, std::uint32_t count,
                                 std::uint32_t milliseconds);

// Releases a thread from SystemStartThread without waiting for it: it runs on
// and ends by itself.
void SystemDetachThread(void* thread);
