// The platform seam answered by Windows' own Terminal Services, NETAPI and
// kernel calls. Every list and answer is copied into memory of this layer's
// own, in the seam's records, and released with free().
#include "platform/computer_name.h"
#include "platform/hand_out.h"
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct ServerRecord {
    void* system = nullptr;
};

namespace {

constexpr std::uint32_t ErrorInvalidLevel = 124;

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
    std::vector<std::u16string> names;
    if (!SystemEnumerateServers(domain, &names)) {
        return 0;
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
    void* system = SystemOpenServer(name);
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
    if (!SystemEnumerateSessions(server->system, &ids)) {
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
