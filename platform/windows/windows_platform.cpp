// The platform seam answered by Windows' own Terminal Services, NETAPI and
// kernel calls. Every list and answer is copied into memory of this layer's
// own, in the seam's records, and released with free(). The domain's server
// list comes from the first source that gives one: a servers file, the
// system's browse list, and else this computer alone.
#include "platform/computer_name.h"
#include "platform/fan_out.h"
#include "platform/hand_out.h"
#include "platform/platform.h"
#include "platform/servers_file.h"
#include "platform/windows/windows_api.h"
#include "text/wide_text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct ServerRecord {
    void* system = nullptr;
};

namespace {

constexpr std::uint32_t ErrorInvalidLevel = 124;

// One listed server: the name shown, and the name it is opened by (the name
// itself when target is empty).
struct ListedServer {
    std::u16string name;
    std::u16string target;
};

std::u16string Decimal(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

bool Debugging() {
    std::u16string value;
    return SystemEnvironment(u"QUARROW_DEBUG", &value) && value == u"1";
}

// With QUARROW_DEBUG=1, one line on standard error.
void Debug(const std::u16string& line) {
    if (Debugging()) {
        SystemWriteStandardError(u"quarrow: " + line);
    }
}

// "error CODE: the system's text".
std::u16string ErrorCodeText(std::uint32_t code) {
    const std::u16string text = SystemErrorText(code);
    return u"error " + Decimal(code) + (text.empty() ? u"" : u": " + text);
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
    case ServersFile::Listed: Debug(u"server list: the servers file " + lastPath); break;
    case ServersFile::Failed:
        Debug(u"server list: the servers file " + lastPath + u" cannot be read: " +
              ErrorCodeText(error));
        break;
    case ServersFile::Absent: {
        std::u16string where;
        for (const std::u16string& place : places) {
            where += (where.empty() ? u" " : u", ") + place;
        }
        Debug(u"server list: no servers file, none at" + (where.empty() ? u" any place" : where));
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
        Debug(u"server list: the browse list of " + shown + u" failed: " + ErrorCodeText(error));
        return false;
    }
    if (names.empty()) {
        Debug(u"server list: the browse list of " + shown + u" is empty");
        return false;
    }
    Debug(u"server list: the browse list of " + shown);
    for (std::u16string& name : names) {
        listed->push_back(ListedServer{std::move(name), std::u16string()});
    }
    return true;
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
    std::u16string computer;
    if (!SystemComputerName(&computer)) {
        Debug(u"server list: the computer's own name cannot be had");
        return false;
    }
    Debug(u"server list: this computer alone");
    listed->push_back(ListedServer{std::move(computer), std::u16string()});
    return true;
}

std::u16string Folded(const std::u16string& name) {
    std::u16string folded = name;
    for (char16_t& unit : folded) {
        unit = FoldAsciiLetter(unit);
    }
    return folded;
}

// Where the servers of the last listing are opened, by their names with A to
// Z folded; the walk opens them from several threads.
std::mutex TargetsLock;
std::unordered_map<std::u16string, std::u16string> Targets;

void RememberTargets(const std::vector<ListedServer>& servers) {
    const std::lock_guard<std::mutex> guard(TargetsLock);
    Targets.clear();
    for (const ListedServer& server : servers) {
        if (!server.target.empty()) {
            Targets.emplace(Folded(server.name), server.target);
        }
    }
}

// The name a server is opened by: its listed target, else the name itself.
std::u16string OpenedName(const char16_t* name) {
    const std::u16string shown = name;
    const std::lock_guard<std::mutex> guard(TargetsLock);
    const auto found = Targets.find(Folded(shown));
    return found != Targets.end() ? found->second : shown;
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
    void* system = SystemOpenServer(OpenedName(name).c_str());
    if (system == nullptr) {
        return nullptr;
    }
    auto* server = new ServerRecord;
    server->system = system;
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
    std::uint32_t error = 0;
    if (!SystemEnumerateSessions(server->system, &ids, &error)) {
        return 0;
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
    if (infoClass == WTSClientAddress) {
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

std::uint32_t ServerFanOut() { return FanOutFromEnvironment(); }
