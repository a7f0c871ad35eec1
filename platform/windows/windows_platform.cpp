// The platform seam answered by Windows' own Terminal Services, NETAPI and
// kernel calls.
//
// The program calls the seam in the order of a walk: this computer's name
// and its workgroup or domain (GetComputerNameW, NetWkstaGetInfo, once at
// start), the domain's server list (WTSEnumerateServersW), then for each
// server an open, one session list, the queries of each listed session's
// attributes, and the close. Each call is answered so:
//
// - The server list is the chain of sources that ListServers
//   (server_list.cpp) states, and no other place; the first source that
//   gives one is used: a servers file (%QUARROW_SERVERS%, else
//   %APPDATA%\quarrow\servers, else %ProgramData%\quarrow\servers), the
//   system's browse list (WTSEnumerateServersW), the directory over LDAP
//   (QUARROW_DIRECTORY, else a controller of this computer's domain;
//   directory_search.cpp), and else this computer alone. A servers file that
//   cannot be read, or a QUARROW_DIRECTORY that cannot be used, fails the
//   list rather than fall through to the next source. Where a source names
//   a server by one name and reaches it at another (the directory's
//   dNSHostName), the pair is remembered for the open, in the listed-server
//   record that both layers share (platform/common/answers/listed_servers.h).
// - An open (server_open.cpp) is the system's WTSOpenServerW and, at once,
//   the server's session list (WTSEnumerateSessionsW), together on a thread
//   of their own that is waited for QUARROW_CONNECT_TIMEOUT and 25 seconds
//   at most (30 by default): the system's open only makes a handle, and the
//   list is the first call that goes to the server, so a server that cannot be reached is known at the open and
//   prints "cannot open server" as the program expects. A listing refused
//   by a reached server (access denied) opens, and the refusal is the
//   listing's answer. A call left behind by the deadline runs on,
//   abandoned, and closes its handle when it ends.
// - Beside the open, never before it, a probe of the server's TCP port 445
//   (SMB, which the calls go over) on a thread of its own: every address
//   of the name refusing, or none accepting within QUARROW_CONNECT_TIMEOUT
//   (5 s), makes the server one that cannot be opened without waiting for
//   the open, which is abandoned as the deadline does. A name that the
//   resolver does not know is left to the open, which may reach it by other
//   means; so is a server that accepts, for which the deadline stays. This
//   computer is opened without the network and never probed.
// - The session list that follows is the open's answer, kept in the
//   server's record and handed out once; a second listing asks the server
//   again.
// - Each attribute query is one WTSQuerySessionInformationW, but for the
//   user and window-station names. The first of those two asked in a
//   listing asks instead for the server's level-1 list
//   (WTSEnumerateSessionsExW; session_names.cpp), once for that listing,
//   and keeps every session's two names from it for the listing's other
//   name queries. So a search by user costs a server one call for all its
//   names; a search by number costs a server without the session nothing
//   beyond its session list, and one with it the level-1 list in place of
//   two name queries; '*' costs one list in place of two queries a session.
//   Like every attribute query, the level-1 list is asked on the thread
//   that asks, after the server has answered its session list: the open's
//   deadline and probe do not cover it. A later listing drops the kept
//   names, and its first name query asks again. A session that the level-1
//   list leaves out (one the caller may not query) is asked for; so is
//   every session of a server whose system lacks the call or where it
//   failed, which is then not asked of that server again (QUARROW_DEBUG=1
//   says so once). The texts are as the system gives them; so is the
//   client address, whose layout is the seam's (IPv4's and IPv6's bytes
//   from Address[2] on, IPv6 numbered 23); and WTSSessionInfo's WTSINFOW is
//   turned into the seam's state, logon time (seconds since 1970) and idle
//   seconds.
//
// Threading: a walk of a prefix pattern opens and lists several servers at
// once, and the program asks about up to QUARROW_SESSION_FAN_OUT sessions
// of one server at once (SessionsAtOnce), each session's queries in order
// on one thread, so several calls may be in flight on one handle. The open,
// its listing and the close are made by one thread while no query is. The
// kept names are guarded by the record's lock, taken by the first name
// query for the whole of the level-1 list, so that a listing asks for it
// once and its other name queries wait for it rather than ask the server.
// Every query takes the record's gate, shared; a query that fails with an
// error by which a server says it is busy or short of resources (1723,
// 1727, 1753, 14 or 8) makes the server one that takes one call at a time
// for the rest of the walk (QUARROW_DEBUG=1 says so), is made again alone,
// and from then on each query takes the gate alone and the program works
// on that server's sessions one at a time: the server sees the calls of
// one-at-a-time, and the user no failure that one-at-a-time would not have
// given. The remembered targets are guarded, and nothing else here is
// shared between servers.
// Each open adds two threads of its own, the open's and the probe's; the
// caller waits on their handles, and either may be left running, owning
// what it uses. NetWkstaGetInfo's record is filled once, before the walk.
//
// Ownership: every list and answer handed out is a copy in memory of this
// layer's own, made zeroed with malloc and released by WTSFreeMemory with free();
// the system's own buffers are released as soon as they are copied, inside
// system_api.cpp, and the level-1 list in session_names.cpp with
// WTSFreeMemoryExW, which frees its names too. A server's record owns its
// system handle, any kept session list and the level-1 list's names, and
// WTSCloseServer frees them all.
//
// Naming. As in the Linux layer, a file is named for what it holds
// (system_api.cpp, directory_search.cpp, port_probe.cpp), without the
// layer's name, which only the layer's own files carry: this main file, its
// entry point (windows_main.cpp) and the tests' hooks (windows_testing.h).
//
// Where a change goes. A new source of the server list is one function in
// server_list.cpp that fills ListedServer records and says what it came to
// (ServerSource: Listed, Nothing, or Failed, which fails the list), put in
// its place in ListServers. A system call that it needs goes behind
// system_api.h (and into the tests' stand-in of it, fake_system.cpp); a
// setting that it reads gets its --help line in windows/help_text.cpp (the
// lines that every layer shares are in platform/common/settings/
// settings_help.h) and its place in doc/windows/README.txt. Neither
// WTSEnumerateServersW nor anything above the seam changes. A new session
// field touches nothing here: every class goes to the system as it is, and
// only the tests' stand-in (fake_system.cpp) may need its answer. A new
// platform or transport does not touch this layer.
#include "platform/common/answers/computer_name.h"
#include "platform/common/answers/error_codes.h"
#include "platform/common/answers/hand_out.h"
#include "platform/common/answers/listed_servers.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/common/settings/fan_out.h"
#include "platform/platform.h"
#include "platform/windows/error_text.h"
#include "platform/windows/server_list.h"
#include "platform/windows/server_open.h"
#include "platform/windows/session_names.h"
#include "platform/windows/system_api.h"
#include "text/wide_text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

const PlatformTextForm PlatformTexts = TextsAreUtf16;

// Its debug lines say why a server or the list failed.
const bool PlatformSaysWhy = true;

struct ServerRecord {
    void* system = nullptr;
    std::u16string shown;  // the name it was opened by, for the debug lines
    // The answer of the session-list call that the open made, kept for the
    // first WTSEnumerateSessionsW: none once taken, or when it failed.
    std::optional<std::vector<std::uint32_t>> firstSessions;
    bool firstListingFailed = false;
    std::mutex namesLock;  // guards names and noLevelOne
    // The names of the level-1 list asked at the listing's first name
    // query: none before it, none once the server is listed again.
    std::optional<NamesBySession> names;
    // The server's level-1 list failed, or its system has none: each
    // session's names are asked for from then on.
    bool noLevelOne = false;
    // Shared by the queries in flight, taken alone by each once the server
    // has said it is busy.
    std::shared_mutex gate;
    std::atomic<bool> oneAtATime{false};
    std::uint32_t sessionFanOut = 1;  // QUARROW_SESSION_FAN_OUT as it was opened
};

namespace {

// The system's times count 100 ns from 1601-01-01 00:00 UTC.
constexpr std::int64_t TicksPerSecond = 10000000;
constexpr std::int64_t TicksBefore1970 = 116444736000000000;

// Seconds since 1970 of a system time; WTSTimeUnknown for 0 (none) or a
// count below zero.
std::int64_t SecondsSince1970(std::int64_t ticks) {
    if (ticks <= 0) {
        return WTSTimeUnknown;
    }
    // Floor division, for a time before 1970.
    const std::int64_t since = ticks - TicksBefore1970;
    return since >= 0 ? since / TicksPerSecond : -((-since + TicksPerSecond - 1) / TicksPerSecond);
}

// The seam's record of a session's WTSINFOW times: the logon time in seconds
// since 1970, the idle time in whole seconds from the last input to the
// server's own current time (unknown without either, or when the last input
// is later than the current time).
WTS_SESSION_STATE_INFO SessionStateOf(const SessionTimes& times) {
    WTS_SESSION_STATE_INFO info{};
    info.State = times.state;
    info.LogonTime = SecondsSince1970(times.logonTime);
    info.IdleSeconds = times.lastInputTime > 0 && times.currentTime >= times.lastInputTime
                           ? (times.currentTime - times.lastInputTime) / TicksPerSecond
                           : WTSTimeUnknown;
    return info;
}

// The user or window-station name of `session` from the server's level-1
// list, asked for at the listing's first name query; false when another
// class is asked for, the list is not there, or it does not hold the
// session.
bool LevelOneName(ServerRecord& server, SessionId session, WTS_INFO_CLASS infoClass,
                  std::u16string* text) {
    if (infoClass != WTSUserName && infoClass != WTSWinStationName) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(server.namesLock);
    if (!server.names && !server.noLevelOne) {
        NamesBySession names;
        bool listed = false;
        {
            const std::shared_lock<std::shared_mutex> shared(server.gate);
            listed = ListSessionNames(server.system, server.shown, &names);
        }
        if (listed) {
            server.names = std::move(names);
        } else {
            server.noLevelOne = true;
        }
    }
    if (!server.names) {
        return false;
    }
    const auto found = server.names->find(session);
    if (found == server.names->end()) {
        return false;
    }
    *text = infoClass == WTSUserName ? found->second.user : found->second.station;
    return true;
}

// The errors by which a server refuses a call made beside others for want
// of capacity: RPC_S_SERVER_TOO_BUSY, RPC_S_CALL_FAILED_DNE,
// EPT_S_NOT_REGISTERED, ERROR_OUTOFMEMORY and ERROR_NOT_ENOUGH_MEMORY.
bool IsBusyError(std::uint32_t code) {
    return code == 1723 || code == 1727 || code == 1753 || code == 14 || code == 8;
}

// Makes one query of the server, call(&error), beside the other queries in
// flight on it until the server says it is busy; that query is then made
// again alone, and so is every later one.
template <typename Call>
bool QueryServer(ServerRecord& server, Call call) {
    std::uint32_t error = 0;
    if (!server.oneAtATime.load()) {
        {
            const std::shared_lock<std::shared_mutex> shared(server.gate);
            if (call(&error)) {
                return true;
            }
        }
        if (!IsBusyError(error)) {
            return false;
        }
        if (!server.oneAtATime.exchange(true)) {
            SayForDebug(u"server " + server.shown + u": a query made beside others failed: " +
                        ErrorCodeText(error) + u"; its sessions are asked about one at a time");
        }
    }
    const std::unique_lock<std::shared_mutex> alone(server.gate);
    return call(&error);
}

}  // namespace

int GetComputerNameW(WCHAR* buffer, std::uint32_t* size) {
    std::u16string name;
    if (!SystemComputerName(&name)) {
        return 0;
    }
    return AnswerComputerName(name, buffer, size);
}

std::uint32_t NetWkstaGetInfo(const WCHAR* server, std::uint32_t level, WKSTA_INFO_100** info) {
    if (level != 100) {
        return ErrorInvalidLevel;
    }
    if (server != nullptr && server[0] != 0) {
        // Only this workstation is asked about.
        return ErrorInvalidLevel;
    }
    // The record is the layer's own, kept for the run, as the seam says.
    static std::u16string langroup;
    static WKSTA_INFO_100 record;
    std::u16string copy;
    const std::uint32_t status = SystemWorkstationLangroup(&copy);
    if (status != 0) {
        return status;
    }
    langroup = std::move(copy);
    record.wki100_langroup = langroup.c_str();
    *info = &record;
    return 0;
}

int WTSEnumerateServersW(const WCHAR* domain, std::uint32_t reserved, std::uint32_t version,
                         WTS_SERVER_INFOW** list, std::uint32_t* count) {
    if (reserved != 0 || version != 1) {
        return 0;
    }
    std::vector<ListedServer> listed;
    if (!ListServers(domain, &listed)) {
        return 0;
    }
    WTS_SERVER_INFOW* servers = HandOutListedServers(listed);
    if (servers == nullptr) {
        SayForDebug(u"server list: no memory for its " + DecimalText(listed.size()) + u" names");
        return 0;
    }
    *list = servers;
    *count = static_cast<std::uint32_t>(listed.size());
    return 1;
}

ServerHandle WTSOpenServerW(const WCHAR* name) {
    const std::u16string shown = name;
    const std::optional<ListedServer> listed = ListedServerNamed(shown);
    OpenedServer opened;
    if (!OpenServerInTime(shown, listed ? listed->target : shown, &opened)) {
        return nullptr;
    }
    auto* server = new ServerRecord;
    server->system = opened.system;
    server->shown = shown;
    server->sessionFanOut = SessionFanOut();
    if (opened.listed) {
        server->firstSessions = std::move(opened.sessions);
    } else {
        server->firstListingFailed = true;
    }
    return server;
}

void WTSCloseServer(ServerHandle server) {
    if (server != nullptr) {
        SystemCloseServer(server->system);
        delete server;
    }
}

std::uint32_t SessionsAtOnce(ServerHandle server) {
    return server == nullptr || server->oneAtATime.load() ? 1 : server->sessionFanOut;
}

int WTSEnumerateSessionsW(ServerHandle server, std::uint32_t reserved, std::uint32_t version,
                          WTS_SESSION_INFOW** list, std::uint32_t* count) {
    if (server == nullptr || reserved != 0 || version != 1) {
        return 0;
    }
    std::vector<std::uint32_t> ids;
    if (server->firstListingFailed) {
        // The open's own call failed: this one answers as it did.
        server->firstListingFailed = false;
        return 0;
    }
    if (server->firstSessions) {
        ids = std::move(*server->firstSessions);
        server->firstSessions.reset();
    } else {
        // The kept names answer for the listing they were asked in.
        server->names.reset();
        std::uint32_t error = 0;
        if (!SystemEnumerateSessions(server->system, &ids, &error)) {
            return 0;
        }
    }
    WTS_SESSION_INFOW* infos = HandOutSessionList(ids.size(), [&](std::size_t i) { return ids[i]; });
    if (infos == nullptr) {
        return 0;
    }
    *list = infos;
    *count = static_cast<std::uint32_t>(ids.size());
    return 1;
}

int WTSQuerySessionInformationW(ServerHandle server, SessionId session,
                                WTS_INFO_CLASS infoClass, void** answer, std::uint32_t* bytes) {
    if (server == nullptr) {
        return 0;
    }
    void* copy = nullptr;
    if (infoClass == WTSSessionInfo) {
        SessionTimes times;
        if (!QueryServer(*server, [&](std::uint32_t* error) {
                return SystemQuerySessionTimes(server->system, session, &times, error);
            })) {
            return 0;
        }
        copy = HandOutRecord(SessionStateOf(times), bytes);
    } else if (infoClass == WTSClientAddress) {
        // The system's record is the seam's: the same family numbers, and
        // IPv4's and IPv6's bytes from Address[2] on.
        static_assert(SystemFamilyInet6 == ClientFamilyInet6, "one number for IPv6");
        WTS_CLIENT_ADDRESS address{};
        if (!QueryServer(*server, [&](std::uint32_t* error) {
                return SystemQueryAddress(server->system, session, &address.AddressFamily,
                                          address.Address, error);
            })) {
            return 0;
        }
        copy = HandOutAddress(address, bytes);
    } else {
        std::u16string text;
        if (!LevelOneName(*server, session, infoClass, &text) &&
            !QueryServer(*server, [&](std::uint32_t* error) {
                return SystemQueryText(server->system, session, infoClass, &text, error);
            })) {
            return 0;
        }
        copy = HandOutText(text.size(), bytes, [&](WCHAR* units) {
            std::memcpy(units, text.data(), text.size() * sizeof(WCHAR));
        });
    }
    if (copy == nullptr) {
        return 0;
    }
    *answer = copy;
    return 1;
}

void WTSFreeMemory(void* memory) { std::free(memory); }
