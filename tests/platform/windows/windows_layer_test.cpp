// The Windows layer's conversions from what the system calls give into the
// seam's records, over a stand-in for those calls.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// What the stand-in's calls answer.
struct System {
    bool computerNameWorks = true;
    std::u16string computerName = u"WS01";
    std::uint32_t langroupStatus = 0;
    std::u16string langroup = u"CORP";
    std::map<std::u16string, std::u16string> environment;
    // Files by path: their text, or the error that reading them gives.
    std::map<std::u16string, std::string> files;
    std::map<std::u16string, std::uint32_t> fileErrors;
    std::vector<std::u16string> errorLines;
    bool serversWork = true;
    std::uint32_t serversError = 1722;
    std::vector<std::u16string> servers;
    std::vector<std::u16string> opened;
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
bool SystemEnvironment(const char16_t* name, std::u16string* value) {
    const auto found = Answers.environment.find(name);
    if (found == Answers.environment.end()) {
        return false;
    }
    *value = found->second;
    return true;
}
FileRead SystemReadFile(const std::u16string& path, std::size_t limit, std::string* text,
                        std::uint32_t* error) {
    text->clear();
    if (const auto failed = Answers.fileErrors.find(path); failed != Answers.fileErrors.end()) {
        *error = failed->second;
        return FileRead::Failed;
    }
    const auto found = Answers.files.find(path);
    if (found == Answers.files.end()) {
        *error = 2;
        return FileRead::Missing;
    }
    *text = found->second.substr(0, limit);
    return FileRead::Read;
}
// Enough of UTF-8 for the tests: one and two-byte forms.
std::u16string SystemUnitsOfUtf8(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0xC0 && i + 1 < bytes.size()) {
            units += static_cast<char16_t>(((byte & 0x1F) << 6) |
                                           (static_cast<unsigned char>(bytes[++i]) & 0x3F));
        } else {
            units += static_cast<char16_t>(byte);
        }
    }
    return units;
}
std::u16string SystemErrorText(std::uint32_t code) {
    return code == 5 ? u"Access is denied." : std::u16string();
}
void SystemWriteStandardError(const std::u16string& line) { Answers.errorLines.push_back(line); }
bool SystemEnumerateServers(const char16_t*, std::vector<std::u16string>* names,
                            std::uint32_t* error) {
    *names = Answers.servers;
    *error = Answers.serversError;
    return Answers.serversWork;
}
void* SystemOpenServer(const char16_t* name) {
    Answers.opened.push_back(name);
    return Answers.opens ? &OpenHandle : nullptr;
}
void SystemCloseServer(void* server) {
    EXPECT_EQ(server, &OpenHandle);
    ++Answers.closes;
}
bool SystemEnumerateSessions(void*, std::vector<std::uint32_t>* sessions, std::uint32_t* error) {
    *sessions = Answers.sessions;
    *error = 5;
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

// The names of the layer's server list, or "(failed)".
std::vector<std::u16string> ListedNames() {
    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    if (WTSEnumerateServersW(u"CORP", 0, 1, &servers, &count) == 0) {
        return {u"(failed)"};
    }
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        names.emplace_back(servers[i].pServerName);
    }
    WTSFreeMemory(servers);
    return names;
}

TEST(WindowsLayer, TheServerListsFirstSourceThatGivesOne) {
    const std::u16string roaming = u"C:\\Users\\op\\AppData\\Roaming";
    const std::u16string common = u"C:\\ProgramData";
    const std::u16string userFile = roaming + u"\\quarrow\\servers";
    const std::u16string commonFile = common + u"\\quarrow\\servers";
    const std::u16string namedFile = u"D:\\lists\\ts.txt";
    const std::map<std::u16string, std::u16string> places = {
        {u"APPDATA", roaming}, {u"ProgramData", common}};
    const struct {
        const char* name;
        std::map<std::u16string, std::u16string> environment;
        std::map<std::u16string, std::string> files;
        std::map<std::u16string, std::uint32_t> fileErrors;
        bool serversWork;
        std::vector<std::u16string> servers;
        std::vector<std::u16string> listed;
    } cases[] = {
        {"the named file", {{u"QUARROW_SERVERS", namedFile}, {u"APPDATA", roaming}},
         {{namedFile, "TS-N1\r\n# old\r\n TS-N2 \r\n"}, {userFile, "TS-U\n"}}, {}, true,
         {u"BROWSED"}, {u"TS-N1", u"TS-N2"}},
        {"the named file is missing", {{u"QUARROW_SERVERS", namedFile}, {u"APPDATA", roaming}},
         {{userFile, "TS-U\n"}}, {}, true, {u"BROWSED"}, {u"(failed)"}},
        {"the user's file", places, {{userFile, "TS-U\n"}, {commonFile, "TS-C\n"}}, {}, true,
         {u"BROWSED"}, {u"TS-U"}},
        {"the computer's file", places, {{commonFile, "\xEF\xBB\xBFts-\xC5\x82\n"}}, {}, true,
         {u"BROWSED"}, {u"ts-\u0142"}},
        {"a file that cannot be read", places, {{commonFile, "TS-C\n"}}, {{userFile, 5}}, true,
         {u"BROWSED"}, {u"(failed)"}},
        {"no file: the browse list", places, {}, {}, true, {u"TS01", u"TS02"},
         {u"TS01", u"TS02"}},
        {"the browse list fails", {}, {}, {}, false, {}, {u"WS01"}},
        {"the browse list is empty", {}, {}, {}, true, {}, {u"WS01"}},
    };
    for (const auto& c : cases) {
        Answers = System{};
        Answers.environment = c.environment;
        Answers.files = c.files;
        Answers.fileErrors = c.fileErrors;
        Answers.serversWork = c.serversWork;
        Answers.servers = c.servers;
        EXPECT_EQ(ListedNames(), c.listed) << c.name;
        EXPECT_TRUE(Answers.errorLines.empty()) << c.name;
    }
}

TEST(WindowsLayer, DebuggingSaysWhichSourceWasUsedAndWhyOthersGaveNothing) {
    Answers = System{};
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}, {u"APPDATA", u"C:\\R"}};
    Answers.serversError = 1722;
    Answers.serversWork = false;
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"WS01"});
    EXPECT_EQ(Answers.errorLines,
              (std::vector<std::u16string>{
                  u"quarrow: server list: no servers file, none at C:\\R\\quarrow\\servers",
                  u"quarrow: server list: the browse list of CORP failed: error 1722",
                  u"quarrow: server list: this computer alone"}));
    Answers.errorLines.clear();
    Answers.fileErrors = {{u"C:\\R\\quarrow\\servers", 5}};
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"(failed)"});
    EXPECT_EQ(Answers.errorLines,
              (std::vector<std::u16string>{u"quarrow: server list: the servers file "
                                           u"C:\\R\\quarrow\\servers cannot be read: "
                                           u"error 5: Access is denied."}));
}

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
