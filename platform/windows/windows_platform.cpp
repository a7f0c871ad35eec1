// The platform seam answered by Windows' own Terminal Services, NETAPI and
// kernel calls. Every list and answer is copied into memory of this layer's
// own, in the seam's records, and released with free(). The domain's server
// list comes from the first source that gives one: a servers file, the
// system's browse list, the directory, and else this computer alone. An open
// makes the server's first session-list call, within a deadline, so that an
// unreachable server is one that cannot be opened.
#include "platform/common/answers/computer_name.h"
#include "platform/common/answers/error_codes.h"
#include "platform/common/answers/hand_out.h"
#include "platform/common/answers/server_targets.h"
#include "platform/common/settings/debug_channel.h"
#include "platform/common/settings/servers_file.h"
#include "platform/platform.h"
#include "platform/windows/deadline.h"
#include "platform/windows/windows_api.h"
#include "platform/windows/windows_testing.h"
#include "text/digits.h"
#include "text/wide_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

const PlatformTextForm PlatformTexts = TextsAreUtf16;

struct ServerRecord {
    void* system = nullptr;
    // The answer of the session-list call that the open made, kept for the
    // first WTSEnumerateSessionsW: none once taken, or when it failed.
    std::optional<std::vector<std::uint32_t>> firstSessions;
    bool firstListingFailed = false;
};

namespace {

// One listed server: the name shown, and the name it is opened by (the name
// itself when target is empty).
struct ListedServer {
    std::u16string name;
    std::u16string target;
};

// "error CODE: the system's text".
std::u16string ErrorCodeText(std::uint32_t code) {
    if (code == 0) {
        return u"no error code given";
    }
    const std::u16string text = SystemErrorText(code);
    return u"error " + DecimalText(code) + (text.empty() ? u"" : u": " + text);
}

// The places of a servers file: %QUARROW_SERVERS% when it is set, else
// %APPDATA%\quarrow\servers and %ProgramData%\quarrow\servers.
ServersFile ReadWindowsServersFile(std::vector<std::u16string>* names) {
    std::u16string named;
    const bool isNamed = SystemEnvironment(u"QUARROW_SERVERS", &named);
    std::vector<std::u16string> places;
    for (const char16_t* folder : {u"APPDATA", u"ProgramData"}) {
        std::u16string path;
        if (SystemEnvironment(folder, &path) && !path.empty()) {
            places.push_back(path + u"\\quarrow\\servers");
        }
    }
    std::u16string lastPath;
    std::uint32_t error = 0;
    std::vector<std::string> bytes;
    const ServersFile outcome = ReadServersFileAt(
        isNamed ? &named : nullptr, places,
        [&](const std::u16string& path, std::size_t limit, std::string* text) {
            lastPath = path;
            const FileRead read = SystemReadFile(path, limit, text, &error);
            // Editors on Windows may begin a UTF-8 file with its byte-order mark.
            if (read == FileRead::Read && text->compare(0, 3, "\xEF\xBB\xBF") == 0) {
                text->erase(0, 3);
            }
            return read;
        },
        &bytes);
    names->clear();
    for (const std::string& name : bytes) {
        names->push_back(SystemUnitsOfUtf8(name));
    }
    switch (outcome) {
    case ServersFile::Listed: SayForDebug(u"server list: the servers file " + lastPath); break;
    case ServersFile::Failed:
        SayForDebug(u"server list: the servers file " + lastPath + u" cannot be read: " +
                    ErrorCodeText(error));
        break;
    case ServersFile::Absent: {
        std::u16string where;
        for (const std::u16string& place : places) {
            where += (where.empty() ? u" " : u", ") + place;
        }
        SayForDebug(u"server list: no servers file, none at" +
                    (where.empty() ? u" any place" : where));
        break;
    }
    }
    return outcome;
}

// The browse list of `domain`; false when it fails or is empty.
bool ServersFromBrowseList(const char16_t* domain, std::vector<ListedServer>* listed) {
    std::vector<std::u16string> names;
    std::uint32_t error = 0;
    const std::u16string shown = domain != nullptr ? domain : u"";
    if (!SystemEnumerateServers(domain, &names, &error)) {
        SayForDebug(u"server list: the browse list of " + shown + u" failed: " +
                    ErrorCodeText(error));
        return false;
    }
    if (names.empty()) {
        SayForDebug(u"server list: the browse list of " + shown + u" is empty");
        return false;
    }
    SayForDebug(u"server list: the browse list of " + shown);
    for (std::u16string& name : names) {
        listed->push_back(ListedServer{std::move(name), std::u16string()});
    }
    return true;
}

// What asking one source of the server list came to.
enum class Source {
    Listed,   // it gave a list of one server or more
    Nothing,  // it gave nothing: the next source is asked
    Failed,   // it is configured but cannot be used: the list fails
};

// Computer objects with a Remote Desktop service name that are neither
// disabled (bit 2) nor domain controllers (bit 8192); objectCategory is
// indexed, so the directory finds them without a walk of every object.
constexpr char16_t DirectoryFilter[] =
    u"(&(objectCategory=computer)(servicePrincipalName=TERMSRV/*)"
    u"(!(userAccountControl:1.2.840.113556.1.4.803:=2))"
    u"(!(userAccountControl:1.2.840.113556.1.4.803:=8192)))";
constexpr std::uint32_t AccountDisabled = 2;
constexpr std::uint32_t ServerTrustAccount = 8192;

// An LDAP URL's distinguished name with its %XX escapes undone (the escapes
// are UTF-8 bytes; those above 127 are taken as such bytes); none when an
// escape is not two hex digits.
std::optional<std::u16string> UnescapedBase(std::u16string_view text) {
    std::string bytes;
    std::u16string base;
    const auto flush = [&] {
        base += SystemUnitsOfUtf8(bytes);
        bytes.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            flush();
            base += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    flush();
    return base;
}

// QUARROW_DIRECTORY's ldap://HOST[:PORT][/BASE]: the host, a name or an
// address ([...] for IPv6), the port 389 unless given. False when the text
// is not such a URL, or asks for more (attributes, scope, filter).
bool ParseDirectoryUrl(std::u16string_view url, DirectoryRequest* request) {
    constexpr std::u16string_view scheme = u"ldap://";
    if (url.size() < scheme.size() ||
        !TextStartsWithIgnoringCase(std::u16string(url).c_str(), scheme.data(), scheme.size())) {
        return false;
    }
    url.remove_prefix(scheme.size());
    if (url.find(u'?') != std::u16string_view::npos) {
        return false;
    }
    const std::size_t slash = url.find(u'/');
    const std::u16string_view place = url.substr(0, slash);
    const std::u16string_view base =
        slash == std::u16string_view::npos ? std::u16string_view() : url.substr(slash + 1);
    std::u16string_view host = place;
    std::u16string_view port;
    if (!place.empty() && place.front() == u'[') {
        const std::size_t close = place.find(u']');
        if (close == std::u16string_view::npos) {
            return false;
        }
        host = place.substr(1, close - 1);
        const std::u16string_view rest = place.substr(close + 1);
        if (!rest.empty() && (rest.front() != u':' || (port = rest.substr(1)).empty())) {
            return false;
        }
    } else if (const std::size_t colon = place.find(u':'); colon != std::u16string_view::npos) {
        host = place.substr(0, colon);
        port = place.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
    }
    if (host.empty()) {
        return false;
    }
    std::optional<std::u16string> unescaped = UnescapedBase(base);
    if (!unescaped) {
        return false;
    }
    request->host = std::u16string(host);
    // A port is 1 to 65535.
    request->port =
        port.empty() ? 389 : static_cast<std::uint32_t>(DecimalNumber(port, 65535).value_or(0));
    request->base = std::move(*unescaped);
    return request->port != 0;
}

// True when `left` comes before `right` unit by unit with A to Z folded.
bool FoldedLess(const std::u16string& left, const std::u16string& right) {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [](char16_t a, char16_t b) { return FoldAsciiLetter(a) < FoldAsciiLetter(b); });
}

std::u16string StepText(DirectoryStep step) {
    switch (step) {
    case DirectoryStep::Connect: return u"cannot be reached";
    case DirectoryStep::Bind: return u"does not accept the bind";
    case DirectoryStep::Base: return u"names no base to search";
    case DirectoryStep::Search: return u"cannot be searched";
    }
    return std::u16string();
}

// The session hosts of the directory: QUARROW_DIRECTORY's, else one of the
// domain's controllers; a workgroup has none. Only a directory that
// QUARROW_DIRECTORY names fails the list when it cannot be used.
Source ServersFromDirectory(std::vector<ListedServer>* listed) {
    DirectoryRequest request;
    std::u16string url;
    const bool named = SystemEnvironment(u"QUARROW_DIRECTORY", &url);
    std::u16string bind;
    request.anonymous = SystemEnvironment(u"QUARROW_DIRECTORY_BIND", &bind) && bind == u"anonymous";
    request.filter = DirectoryFilter;
    if (named && !ParseDirectoryUrl(url, &request)) {
        SayForDebug(u"server list: QUARROW_DIRECTORY " + url +
                    u" is not ldap://HOST[:PORT][/BASE]");
        return Source::Failed;
    }
    if (!named) {
        std::uint32_t error = 0;
        switch (SystemDomainController(&request.host, &error)) {
        case DomainMembership::Workgroup:
            SayForDebug(u"server list: no directory, this computer is in a workgroup");
            return Source::Nothing;
        case DomainMembership::Unknown:
            SayForDebug(u"server list: no domain controller found: " + ErrorCodeText(error));
            return Source::Nothing;
        case DomainMembership::Domain: break;
        }
    }
    const std::u16string where =
        u"the directory at " + request.host + u":" + DecimalText(request.port);
    std::vector<DirectoryComputer> computers;
    std::uint32_t pages = 0;
    DirectoryFailure failure;
    if (!SystemSearchDirectory(request, &computers, &pages, &failure)) {
        SayForDebug(u"server list: " + where + u" " + StepText(failure.step) + u": LDAP error " +
                    DecimalText(failure.code) +
                    (failure.text.empty() ? u"" : u": " + failure.text));
        return named ? Source::Failed : Source::Nothing;
    }
    std::vector<ListedServer> found;
    for (DirectoryComputer& computer : computers) {
        // A directory that cannot evaluate the filter's bitwise rule may
        // return them: the flags are checked here as well.
        if ((computer.userAccountControl & (AccountDisabled | ServerTrustAccount)) != 0 ||
            computer.cn.empty()) {
            continue;
        }
        found.push_back(ListedServer{std::move(computer.cn), std::move(computer.dnsHostName)});
    }
    if (found.empty()) {
        SayForDebug(u"server list: " + where + u" lists no session host");
        return Source::Nothing;
    }
    // A directory's order means nothing.
    std::stable_sort(found.begin(), found.end(), [](const ListedServer& a, const ListedServer& b) {
        return FoldedLess(a.name, b.name);
    });
    SayForDebug(u"server list: " + where + u", " + DecimalText(found.size()) +
                u" session hosts in " + DecimalText(pages) + (pages == 1 ? u" page" : u" pages"));
    for (ListedServer& server : found) {
        listed->push_back(std::move(server));
    }
    return Source::Listed;
}

// The servers of the first source that gives a list; false when a source
// that is configured cannot be used.
bool ListServers(const char16_t* domain, std::vector<ListedServer>* listed) {
    listed->clear();
    std::vector<std::u16string> names;
    switch (ReadWindowsServersFile(&names)) {
    case ServersFile::Failed: return false;
    case ServersFile::Listed:
        for (std::u16string& name : names) {
            listed->push_back(ListedServer{std::move(name), std::u16string()});
        }
        return true;
    case ServersFile::Absent: break;
    }
    if (ServersFromBrowseList(domain, listed)) {
        return true;
    }
    switch (ServersFromDirectory(listed)) {
    case Source::Failed: return false;
    case Source::Listed: return true;
    case Source::Nothing: break;
    }
    std::u16string computer;
    if (!SystemComputerName(&computer)) {
        SayForDebug(u"server list: the computer's own name cannot be had");
        return false;
    }
    SayForDebug(u"server list: this computer alone");
    listed->push_back(ListedServer{std::move(computer), std::u16string()});
    return true;
}

// Keeps where the listed servers are opened, for the opens that follow.
void RememberTargets(const std::vector<ListedServer>& servers) {
    std::vector<ServerTarget> targets;
    for (const ListedServer& server : servers) {
        targets.push_back(ServerTarget{server.name, server.target, 0});
    }
    RememberServerTargets(targets);
}

// The name a server is opened by: its listed target, else the name itself.
std::u16string OpenedName(const char16_t* name) {
    const std::optional<ServerTarget> listed = ListedServerTarget(name);
    return listed ? listed->target : std::u16string(name);
}

// How long an open waits for the server's answer; the tests make it short.
std::chrono::milliseconds OpenDeadline = std::chrono::seconds(30);

// A session-list error that means the server cannot be reached at all, and
// what usually causes it; null for any other error.
const char16_t* UnreachableCause(std::uint32_t error) {
    switch (error) {
    case 6: return u"the system's open gave a handle that is not valid";
    case 53:
    case 67: return u"the name is not found on the network";
    case 121:
    case 1460: return u"the server did not answer in time";
    case 1225:
    case 1231:
    case 1232: return u"no way to the server, or a firewall drops the call";
    case 1717:
    case 1753: return u"the server runs no Remote Desktop Services";
    case 1722: return u"the server is down, or remote RPC is not allowed";
    case 1726:
    case 1727: return u"the call was lost on the way to the server";
    default: return nullptr;
    }
}

// The usual cause of a session-list error of a server that was reached.
std::u16string RefusalCause(std::uint32_t error) {
    return error == 5 ? u" (access denied: the account needs the Query Information permission)"
                      : u"";
}

// What one open came to, owned by the call and by its caller alike, since
// a call left behind by the deadline runs on after the caller has gone.
struct OpenAttempt {
    std::u16string name;
    void* system = nullptr;
    bool listed = false;
    std::vector<std::uint32_t> sessions;
    std::uint32_t error = 0;
};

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

}  // namespace

void WindowsUseOpenDeadline(std::chrono::milliseconds deadline) { OpenDeadline = deadline; }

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
    RememberTargets(listed);
    std::vector<std::u16string> names;
    for (const ListedServer& server : listed) {
        names.push_back(server.name);
    }
    WTS_SERVER_INFOW* servers = HandOutServerList(names);
    if (servers == nullptr) {
        return 0;
    }
    *list = servers;
    *count = static_cast<std::uint32_t>(names.size());
    return 1;
}

ServerHandle WTSOpenServerW(const WCHAR* name) {
    const std::u16string shown = name;
    const auto attempt = std::make_shared<OpenAttempt>();
    attempt->name = OpenedName(name);
    const bool inTime = RunWithDeadline(
        OpenDeadline,
        [attempt] {
            attempt->system = SystemOpenServer(attempt->name.c_str(), &attempt->error);
            if (attempt->system != nullptr) {
                attempt->listed =
                    SystemEnumerateSessions(attempt->system, &attempt->sessions, &attempt->error);
            }
        },
        [attempt] {
            if (attempt->system != nullptr) {
                SystemCloseServer(attempt->system);
            }
        });
    if (!inTime) {
        SayForDebug(u"server " + shown +
                    u": no answer before the open's deadline; the call is left behind");
        return nullptr;
    }
    if (attempt->system == nullptr) {
        SayForDebug(u"server " + shown + u": the system cannot open " + attempt->name + u": " +
                    ErrorCodeText(attempt->error));
        return nullptr;
    }
    if (!attempt->listed) {
        const char16_t* cause = UnreachableCause(attempt->error);
        SayForDebug(u"server " + shown + u": " + ErrorCodeText(attempt->error) +
                    (cause != nullptr ? u" (" + std::u16string(cause) + u")"
                                      : RefusalCause(attempt->error)));
        if (cause != nullptr) {
            SystemCloseServer(attempt->system);
            return nullptr;
        }
    }
    auto* server = new ServerRecord;
    server->system = attempt->system;
    if (attempt->listed) {
        server->firstSessions = std::move(attempt->sessions);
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
        if (!SystemQuerySessionTimes(server->system, session, &times)) {
            return 0;
        }
        copy = HandOutRecord(SessionStateOf(times), bytes);
    } else if (infoClass == WTSClientAddress) {
        WTS_CLIENT_ADDRESS address{};
        if (!SystemQueryAddress(server->system, session, &address.AddressFamily,
                                address.Address)) {
            return 0;
        }
        copy = HandOutAddress(address, bytes);
    } else {
        std::u16string text;
        if (!SystemQueryText(server->system, session, infoClass, &text)) {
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
