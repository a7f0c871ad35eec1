// The platform seam answered on Linux.
//
// How it is called. The program asks, through the seam, for this
// computer's name and domain, for the domain's server list, and then opens
// servers one by one (a walk opens up to QUARROW_FAN_OUT of them at once,
// each on a thread of its own), lists each one's sessions, asks for their
// attributes and closes it. Every answer that a server gives comes from what
// its open fetched, so a server costs one read of its sessions here, or one
// round trip over ssh, however many questions follow.
//
// Its rooms. local/ holds this computer's readers: its login records
// (utmp.cpp), logind through sd-login (logind.cpp), /proc (proc.cpp), its
// terminal devices (terminals.cpp), the facts the rules ask of it
// (facts.cpp) and the facts of its xrdp sessions (xrdp_facts.cpp).
// remote/ holds the way to another server: the script that it
// runs (snapshot.sh, script.cpp), the transport seam that runs it there
// (transport.h) with ssh as its one transport (ssh_transport.cpp, ssh.cpp),
// the decoder of the script's answer and base64. A new transport is a file
// of its own in remote/ that answers transport.h; the decoder and the rules
// do not change (transport.h says what it must keep).
// servers/ holds the server list (server_list.cpp: the servers file and
// DNS-SD) and the rule for this computer's name and domain (names.cpp).
// What the local and remote paths share stays here, the rules that both
// apply to a computer's bytes wherever they were read: the login rules
// (logins.cpp), every machine's layout of a login record
// (record_layouts.cpp), terminal lines and the kernel's numbers of them
// (terminal_lines.cpp), processes and command lines as the rules know them
// (processes.cpp), logind's sessions (logind_sessions.cpp), xrdp's
// sessions (xrdp_sessions.cpp), where a login came from (clients.cpp), the
// compact sessions (session.h) and the text of the system's bytes
// (text.h). A reader in local/ includes the rules it reads by; no file
// here, in remote/ or in servers/ includes local/ but this main file,
// which chooses between this computer and another server (the include
// rule's test, tests/include_rule.cmake, holds to it).
//
// Naming. A file is named for what it holds, without the layer's name,
// inside its layer's folder and room: local/utmp.cpp, not linux_utmp.cpp.
// The layer's own files alone carry its name, so that the build's choice of
// layer reads by name: its main file (linux_platform.cpp), its entry point
// (linux_main.cpp) and the hooks for the tests (linux_testing.h), as
// windows_platform.cpp, windows_main.cpp and windows_testing.h are.
//
// Where a session of a server comes from. WTSOpenServerW decides which
// computer a name is:
//   1. This computer, when the name is its host name, its full host name,
//      "localhost" (A to Z folded), 127.0.0.1 or ::1. Its sessions come from the one source
//      that ChooseSessionSource (logins.h) names: the login-records
//      file (local/utmp.cpp) wherever it exists, even unreadable, for it is
//      what `who` reads and is written for every login; else, where systemd
//      is the init system, logind through sd-login (local/logind.cpp); else
//      none. Never both: a computer that keeps the records keeps them all.
//   2. Any other name, another Linux server (remote/server.cpp): a name that
//      the server list gave a target and port (DNS-SD) is reached there,
//      any other at itself, through the transport (remote/transport.h):
//      ssh, if the name rule of remote/ssh.h lets it be given to ssh at
//      all. The server runs remote/snapshot.sh,
//      which makes the same choice of source on the server and sends what
//      the rules need; remote/decoder.cpp decodes it.
// On this computer the RDP sessions of xrdp are sessions too, whatever the
// source (xrdp_sessions.h, its facts read by local/xrdp_facts.cpp): found
// by xrdp's processes, where /run/xrdp shows that xrdp runs, each taking
// the place of the records and the logind session of its display, so that
// it is shown once.
// Either way the login rules of logins.h and logind_sessions.h turn the
// facts into the same sessions: numbers, window stations, clients, the
// initial program from the leader of the session on the login's terminal,
// state, logon and idle time. A source that is there but cannot be read
// opens, and its listing fails. The sessions stay compact records
// (session.h) until they are asked about; the idle time alone is
// worked out at the question (WTSSessionInfo, which only a JSON listing
// asks), so that a text listing of 100,000 logins looks at no terminal,
// and the initial program is read from /proc when it is first asked for.
//
// The server list (WTSEnumerateServersW) is the chain of sources that
// ListServers (servers/server_list.cpp) states, and no other place: a
// servers file (QUARROW_SERVERS, else the user's, else
// /etc/quarrow/servers); else, in a
// DNS domain, the domain's DNS-SD records for ssh; else this computer alone.
// Each source fills the listed-server record that both layers share
// (platform/common/answers/listed_servers.h), which keeps a DNS-SD target
// and port for the open. The domain (NetWkstaGetInfo, servers/names.cpp): the
// host name's, the resolver file's, else a Samba workgroup.
//
// Threading. Opens, lists and queries of different servers run on several
// threads at once; each handle is used by one thread (SessionsAtOnce is 1:
// its answers are in memory, so nothing would gain). What they share is
// read-only after start but for the listed servers' targets (guarded in
// listed_servers.cpp) and the records file, read under a lock of each
// open's own (LockRecordsForReading).
//
// What it owns and frees. A handle owns its server's sessions and the
// command lines read for them, freed by WTSCloseServer. Every list and
// answer handed out is one zeroed malloc'd block, freed by WTSFreeMemory; the
// workstation record is the layer's own and never freed. ssh runs as a
// child in a session of its own, stopped and reaped before its open
// returns (remote/ssh_transport.cpp, posix/child.cpp).
//
// Bytes from the system become code units of the same value, so the
// console gives back the very bytes that came in.
//
// Where a change goes. A new source of the server list is one function in
// servers/server_list.cpp that fills ListedServer records and says what it came
// to (ServerSource: Listed, Nothing, or Failed, which fails the list), put
// in its place in ListServers; a setting that it reads gets its --help line
// in posix/help_text.cpp (the lines that every layer shares are in
// platform/common/settings/settings_help.h) and its place in doc/quarrow.1.
// Neither WTSEnumerateServersW nor anything above the seam changes. A new
// session field (report/session_fields.h works one through) is answered
// here twice: for this computer by its fact in LinuxSession (session.h),
// filled by the rules of logins.cpp and logind_sessions.cpp, and its case
// in AttributeText below; for another server by remote/snapshot.sh, which
// sends what the rules need, and a part of remote/decoder.cpp's grammar
// that decodes it, with the script's and the decoder's tests. A new transport to another server is a new
// implementation of the transport seam in platform/linux/remote/. A new
// POSIX system gets a layer of its own beside this one, chosen by name in
// CMakeLists.txt, and shares platform/posix/ with it.
#include "platform/common/answers/computer_name.h"
#include "platform/common/answers/error_codes.h"
#include "platform/common/answers/hand_out.h"
#include "platform/common/answers/listed_servers.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_testing.h"
#include "platform/linux/local/logind.h"
#include "platform/linux/local/proc.h"
#include "platform/linux/local/utmp.h"
#include "platform/linux/local/xrdp_facts.h"
#include "platform/linux/remote/server.h"
#include "platform/linux/servers/names.h"
#include "platform/linux/servers/server_list.h"
#include "platform/linux/text.h"
#include "platform/linux/xrdp_sessions.h"
#include "platform/posix/child.h"
#include "platform/platform.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// The system's bytes, as text.h hands them out.
const PlatformTextForm PlatformTexts = TextsAreSystemBytes;

// Its debug lines say why a server or the list failed.
const bool PlatformSaysWhy = true;

struct ServerRecord {
    // None when the source failed.
    std::optional<LinuxSessions> sessions;
    // Command lines already read, by process: a run reads each one once.
    std::unordered_map<pid_t, std::string> commandLines;
    // Where the last session asked about was found: the program asks for
    // one session's attributes in a row, and for the sessions in order.
    std::size_t lastFound = 0;
    // Another server's sessions' room in what the run's answers may hold.
    OutputShare share;
};

namespace {

bool NameIsLocal(const WCHAR* name) {
    if (IsLoopbackName(name)) {
        return true;
    }
    const std::string host = HostName();
    for (const std::string& local : {ComputerNameFromHostName(host), host}) {
        if (TextsEqualIgnoringCase(UnitsFromBytes(local).c_str(), name)) {
            return true;
        }
    }
    return false;
}

// Where ssh reaches the server `name`: the target and port that its listing
// gave, else the name itself on ssh's own port (0).
std::string RemoteTarget(const std::string& name, unsigned* port) {
    *port = 0;
    const std::optional<ListedServer> listed = ListedServerNamed(UnitsFromBytes(name));
    if (listed) {
        // Its units came from bytes, so each is one again.
        std::optional<std::string> target = BytesFromUnits(listed->target.c_str());
        if (target) {
            *port = listed->port;
            return std::move(*target);
        }
    }
    return name;
}

std::string_view InitialProgramOf(ServerRecord& server, const LinuxSession& session) {
    if (session.programGiven) {
        return TextOf(*server.sessions, session.initialProgram);
    }
    auto found = server.commandLines.find(session.programPid);
    if (found == server.commandLines.end()) {
        found = server.commandLines
                    .emplace(session.programPid, CommandLineOf(session.programPid, CommandLineLimit))
                    .first;
    }
    return found->second;
}

// The session numbered `id`, or null.
const LinuxSession* SessionNumbered(ServerRecord& server, SessionId id) {
    if (!server.sessions) {
        return nullptr;
    }
    const std::vector<LinuxSession>& sessions = server.sessions->list;
    for (const std::size_t near : {server.lastFound, server.lastFound + 1}) {
        if (near < sessions.size() && sessions[near].id == id) {
            server.lastFound = near;
            return &sessions[near];
        }
    }
    const auto found = std::lower_bound(
        sessions.begin(), sessions.end(), id,
        [](const LinuxSession& session, SessionId number) { return session.id < number; });
    if (found == sessions.end() || found->id != id) {
        return nullptr;
    }
    server.lastFound = static_cast<std::size_t>(found - sessions.begin());
    return &*found;
}

// The sessions of this computer, from the one source that
// ChooseSessionSource names. None when that source failed.
std::optional<LinuxSessions> LocalSessions() {
    LinuxSessions sessions;
    SessionsRead read = SessionsRead::None;
    switch (ChooseSessionSource(RecordsFileExists(), LogindRuns())) {
    case SessionSource::Records: read = ReadRecordsFileSessions(&sessions); break;
    case SessionSource::Logind: read = ReadLogindSessions(&sessions); break;
    case SessionSource::None: break;
    }
    if (read == SessionsRead::Failed) {
        return std::nullopt;
    }
    std::vector<std::string> why;
    MergeXrdpSessions(XrdpSessionsOf(ThisComputersXrdpFacts(), &why), &sessions);
    for (const std::string& line : why) {
        SayForDebug(line);
    }
    return sessions;
}

// The text of every class but the client address and the state.
std::string_view AttributeText(ServerRecord& server, const LinuxSession& session,
                               WTS_INFO_CLASS infoClass) {
    const LinuxSessions& sessions = *server.sessions;
    switch (infoClass) {
    case WTSUserName: return TextOf(sessions, session.user);
    case WTSWinStationName: return TextOf(sessions, session.winStationName);
    case WTSClientName: return TextOf(sessions, session.clientName);
    case WTSApplicationName: return std::string_view();
    case WTSInitialProgram: return InitialProgramOf(server, session);
    case WTSClientAddress:
    case WTSSessionInfo: break;
    }
    return std::string_view();
}

}  // namespace

int GetComputerNameW(WCHAR* buffer, std::uint32_t* size) {
    return AnswerComputerName(UnitsFromBytes(ComputerNameFromHostName(HostName())), buffer, size);
}

std::uint32_t NetWkstaGetInfo(const WCHAR* server, std::uint32_t level, WKSTA_INFO_100** info) {
    // Only this workstation is known here.
    if (server != nullptr && server[0] != 0) {
        return ErrorNoSuchDomain;
    }
    if (level != 100) {
        return ErrorInvalidLevel;
    }
    const std::optional<std::string> domain =
        WorkstationDomain(HostName(), ResolverText(), SambaConfigText());
    if (!domain) {
        return ErrorNoSuchDomain;
    }
    static std::u16string langroup;
    static WKSTA_INFO_100 record;
    langroup = UnitsFromBytes(*domain);
    record.wki100_langroup = langroup.c_str();
    *info = &record;
    return 0;
}

int WTSEnumerateServersW(const WCHAR* /*domain*/, std::uint32_t reserved, std::uint32_t version,
                         WTS_SERVER_INFOW** list, std::uint32_t* count) {
    if (reserved != 0 || version != 1) {
        return 0;
    }
    std::vector<ListedServer> listed;
    if (!ListServers(&listed)) {
        return 0;
    }
    WTS_SERVER_INFOW* servers = HandOutListedServers(listed);
    if (servers == nullptr) {
        return 0;
    }
    *list = servers;
    *count = static_cast<std::uint32_t>(listed.size());
    return 1;
}

ServerHandle WTSOpenServerW(const WCHAR* name) {
    auto server = std::make_unique<ServerRecord>();
    if (NameIsLocal(name)) {
        server->sessions = LocalSessions();
    } else {
        const std::optional<std::string> host = BytesFromUnits(name);
        if (!host) {
            SayForDebug(u"the server \"" + std::u16string(name) +
                        u"\" holds characters that no host name has; it is not given to ssh");
            return nullptr;
        }
        // A server that DNS-SD listed is reached at its target and port.
        unsigned port = 0;
        const std::string target = RemoteTarget(*host, &port);
        RemoteSnapshot snapshot;
        if (!FetchSnapshot(target, port, &snapshot, &server->share)) {
            return nullptr;
        }
        for (const std::string& line : snapshot.why) {
            SayForDebug(*host + ": " + line);
        }
        // A source that is there but cannot be read opens, and its listing
        // fails, as this computer's does.
        if (snapshot.read != SessionsRead::Failed) {
            server->sessions = std::move(snapshot.sessions);
        }
    }
    return server.release();
}

void WTSCloseServer(ServerHandle server) { delete server; }

// Every answer comes from what the open fetched: a call waits on nothing, so
// the sessions are asked about one after another, on the handle's one
// thread.
std::uint32_t SessionsAtOnce(ServerHandle /*server*/) { return 1; }

int WTSEnumerateSessionsW(ServerHandle server, std::uint32_t reserved, std::uint32_t version,
                          WTS_SESSION_INFOW** list, std::uint32_t* count) {
    if (server == nullptr || reserved != 0 || version != 1 || !server->sessions) {
        return 0;
    }
    const std::vector<LinuxSession>& sessions = server->sessions->list;
    WTS_SESSION_INFOW* infos =
        HandOutSessionList(sessions.size(), [&](std::size_t i) { return sessions[i].id; });
    if (infos == nullptr) {
        return 0;
    }
    *list = infos;
    *count = static_cast<std::uint32_t>(sessions.size());
    return 1;
}

int WTSQuerySessionInformationW(ServerHandle server, SessionId session,
                                WTS_INFO_CLASS infoClass, void** answer, std::uint32_t* bytes) {
    const LinuxSession* record = server != nullptr ? SessionNumbered(*server, session) : nullptr;
    if (record == nullptr) {
        return 0;
    }
    void* copy = nullptr;
    if (infoClass == WTSClientAddress) {
        copy = HandOutAddress(record->clientAddress, bytes);
    } else if (infoClass == WTSSessionInfo) {
        // The idle time is worked out only now, since only a listing in
        // JSON asks for it.
        copy = HandOutRecord(StateOf(*server->sessions, *record), bytes);
    } else {
        // Each byte becomes one unit.
        const std::string_view text = AttributeText(*server, *record, infoClass);
        copy = HandOutText(text.size(), bytes, [&](WCHAR* units) { WidenBytes(text, units); });
    }
    if (copy == nullptr) {
        return 0;
    }
    *answer = copy;
    return 1;
}

void WTSFreeMemory(void* memory) { std::free(memory); }
