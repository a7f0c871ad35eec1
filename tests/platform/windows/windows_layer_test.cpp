// The Windows layer's conversions from what the system calls give into the
// seam's records, over a stand-in for those calls.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the stand-in's calls answer.
struct System {
    bool computerNameWorks = true;
    std::u16string computerName = u"WS01";
    std::uint32_t langroupStatus = 0;
    std::u16string langroup = u"CORP";
    bool serversWork = true;
    std::vector<std::u16string> servers;
    bool opens = true;
    int closes = 0;
    bool sessionsWork = true;
    std::vector<std::uint32_t> sessions;
    std::u16string text;
    std::uint32_t family = 2;
    std::uint8_t address[20] = {};
} Answers;

int OpenHandle = 42;

}  // namespace

bool SystemComputerName(std::u16string* name) {
    *name = Answers.computerName;
    return Answers.computerNameWorks;
}
std::uint32_t SystemWorkstationLangroup(std::u16string* langroup) {
    *langroup = Answers.langroup;
    return Answers.langroupStatus;
}
bool SystemEnumerateServers(const char16_t*, std::vector<std::u16string>* names) {
    *names = Answers.servers;
    return Answers.serversWork;
}
void* SystemOpenServer(const char16_t*) { return Answers.opens ? &OpenHandle : nullptr; }
void SystemCloseServer(void* server) {
    EXPECT_EQ(server, &OpenHandle);
    ++Answers.closes;
}
bool SystemEnumerateSessions(void*, std::vector<std::uint32_t>* sessions) {
    *sessions = Answers.sessions;
    return Answers.sessionsWork;
}
bool SystemQueryText(void*, std::uint32_t, std::uint32_t, std::u16string* text) {
    *text = Answers.text;
    return true;
}
bool SystemQueryAddress(void*, std::uint32_t, std::uint32_t* family, std::uint8_t address[20]) {
    *family = Answers.family;
    std::memcpy(address, Answers.address, 20);
    return true;
}

namespace {

TEST(WindowsLayer, SessionListsInTheSeamsRecords) {
    Answers = System{};
    ServerHandle server = WTSOpenServerW(u"TS01");
    ASSERT_NE(server, nullptr);
    const std::vector<std::vector<std::uint32_t>> lists = {{}, {7}, {1, 65536, 4294967295u}};
    for (const auto& ids : lists) {
        Answers.sessions = ids;
        WTS_SESSION_INFOW* list = nullptr;
        std::uint32_t count = 99;
        ASSERT_EQ(WTSEnumerateSessionsW(server, 0, 1, &list, &count), 1);
        ASSERT_EQ(count, ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(list[i].SessionId, ids[i]);
        }
        WTSFreeMemory(list);
    }
    Answers.sessionsWork = false;
    WTS_SESSION_INFOW* list = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(WTSEnumerateSessionsW(server, 0, 1, &list, &count), 0);
    WTSCloseServer(server);
    EXPECT_EQ(Answers.closes, 1);

    Answers.opens = false;
    EXPECT_EQ(WTSOpenServerW(u"TS02"), nullptr);
}

TEST(WindowsLayer, ClientAddressBytes) {
    Answers = System{};
    ServerHandle server = WTSOpenServerW(u"TS01");
    ASSERT_NE(server, nullptr);
    const struct {
        std::uint32_t family;
        std::uint8_t bytes[20];
    } cases[] = {
        {2, {0, 0, 10, 1, 2, 3}},
        {23, {0, 0, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        {0, {}},
        {99, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const auto& c : cases) {
        Answers.family = c.family;
        std::memcpy(Answers.address, c.bytes, 20);
        void* answer = nullptr;
        std::uint32_t bytes = 0;
        ASSERT_EQ(WTSQuerySessionInformationW(server, 1, WTSClientAddress, &answer, &bytes), 1);
        ASSERT_EQ(bytes, sizeof(WTS_CLIENT_ADDRESS));
        const auto* address = static_cast<const WTS_CLIENT_ADDRESS*>(answer);
        EXPECT_EQ(address->AddressFamily, c.family);
        EXPECT_EQ(std::memcmp(address->Address, c.bytes, 20), 0) << c.family;
        WTSFreeMemory(answer);
    }
    WTSCloseServer(server);
}

TEST(WindowsLayer, TextsServersAndTheLangroupAreCopies) {
    Answers = System{};
    ServerHandle server = WTSOpenServerW(u"TS01");
    Answers.text = u"j\u00f6rg\u0141";
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    ASSERT_EQ(WTSQuerySessionInformationW(server, 1, WTSUserName, &answer, &bytes), 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(answer)), Answers.text);
    EXPECT_EQ(bytes, (Answers.text.size() + 1) * 2);
    WTSFreeMemory(answer);
    WTSCloseServer(server);

    Answers.servers = {u"TS01", u"", u"ts-02"};
    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(WTSEnumerateServersW(u"CORP", 0, 1, &servers, &count), 1);
    ASSERT_EQ(count, 3u);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::u16string(servers[i].pServerName), Answers.servers[i]);
    }
    WTSFreeMemory(servers);
    Answers.servers.clear();
    ASSERT_EQ(WTSEnumerateServersW(u"CORP", 0, 1, &servers, &count), 1);
    EXPECT_EQ(count, 0u);
    WTSFreeMemory(servers);
    Answers.serversWork = false;
    EXPECT_EQ(WTSEnumerateServersW(u"CORP", 0, 1, &servers, &count), 0);

    // The record is the layer's own copy: later answers do not change it.
    WKSTA_INFO_100* info = nullptr;
    ASSERT_EQ(NetWkstaGetInfo(nullptr, 100, &info), 0u);
    Answers.langroup = u"OTHER";
    EXPECT_EQ(std::u16string(info->wki100_langroup), u"CORP");
    Answers.langroupStatus = 2138;
    WKSTA_INFO_100* untouched = nullptr;
    EXPECT_EQ(NetWkstaGetInfo(nullptr, 100, &untouched), 2138u);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_NE(NetWkstaGetInfo(nullptr, 101, &untouched), 0u);

    WCHAR name[16];
    std::uint32_t size = 16;
    ASSERT_NE(GetComputerNameW(name, &size), 0);
    EXPECT_EQ(std::u16string(name), u"WS01");
    Answers.computerNameWorks = false;
    size = 16;
    EXPECT_EQ(GetComputerNameW(name, &size), 0);
}

}  // namespace
