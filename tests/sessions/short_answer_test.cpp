// The report over a platform whose answers are shorter than their records: an
// address of fewer bytes than its family needs, a text without its zero
// within the byte count. Each answer is allocated to its byte count exactly,
// so that a read past its end is one past the allocation (which
// AddressSanitizer reports).
#include "platform/platform.h"
#include "report/report_writer.h"
#include "sessions/session_report.h"
#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

struct ServerRecord {};

namespace {

ServerRecord TheServer;

// The answers of session 1 by info class: their bytes and byte count.
struct Answer {
    WTS_INFO_CLASS infoClass;
    std::vector<unsigned char> bytes;
};
std::vector<Answer> Answers;

std::vector<unsigned char> Units(const std::u16string& units) {
    std::vector<unsigned char> bytes(units.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

std::vector<unsigned char> Address(std::uint32_t family, const std::vector<unsigned char>& address) {
    unsigned char familyBytes[sizeof family];
    std::memcpy(familyBytes, &family, sizeof family);
    std::vector<unsigned char> bytes(std::begin(familyBytes), std::end(familyBytes));
    for (const unsigned char byte : address) {
        bytes.push_back(byte);
    }
    return bytes;
}

}  // namespace

const PlatformTextForm PlatformTexts = TextsAreUtf16;

int GetComputerNameW(WCHAR* buffer, std::uint32_t* size) {
    buffer[0] = 0;
    *size = 0;
    return 1;
}

std::uint32_t NetWkstaGetInfo(const WCHAR*, std::uint32_t, WKSTA_INFO_100**) { return 1; }

int WTSEnumerateServersW(const WCHAR*, std::uint32_t, std::uint32_t, WTS_SERVER_INFOW**,
                         std::uint32_t*) {
    return 0;
}

ServerHandle WTSOpenServerW(const WCHAR*) { return &TheServer; }

void WTSCloseServer(ServerHandle) {}

int WTSEnumerateSessionsW(ServerHandle, std::uint32_t, std::uint32_t, WTS_SESSION_INFOW**,
                          std::uint32_t*) {
    return 0;
}

int WTSQuerySessionInformationW(ServerHandle, SessionId, WTS_INFO_CLASS infoClass, void** answer,
                                std::uint32_t* bytes) {
    for (const Answer& known : Answers) {
        if (known.infoClass == infoClass) {
            void* copy = std::malloc(known.bytes.empty() ? 1 : known.bytes.size());
            if (!known.bytes.empty()) {
                std::memcpy(copy, known.bytes.data(), known.bytes.size());
            }
            *answer = copy;
            *bytes = static_cast<std::uint32_t>(known.bytes.size());
            return 1;
        }
    }
    return 0;
}

void WTSFreeMemory(void* memory) { std::free(memory); }

void RunOnThreads(std::uint32_t, void (*work)(void*), void* context) { work(context); }

std::uint32_t ServerFanOut() { return 1; }
std::uint32_t SessionsAtOnce(ServerHandle) { return 1; }
const bool PlatformSaysWhy = false;
bool DebugWanted() { return false; }

namespace {

std::string Block(const std::string& user, const std::string& address) {
    return "TS Session ID: 1\nTS Client Username Name: " + user +
           "\nTS WinStation Name: RDP\nTS Client Name: PC\nTS Client IP: " + address +
           "\nTS Application Name: NONE\nTS Initial Program: NONE\n\n";
}

std::string Report() {
    TakeCapturedOutput();
    ReportSession(u"TS", &TheServer, 1);
    return TakeCapturedOutput();
}

TEST(ShortAnswers, NothingIsReadPastTheByteCountThatThePlatformGave) {
    const struct {
        std::vector<unsigned char> user;
        std::vector<unsigned char> address;
        std::string shownUser;
        std::string shownAddress;
    } cases[] = {
        // The whole record, and the least that each family needs.
        {Units(std::u16string(u"jsmith\0", 7)), Address(AF_INET, {0, 0, 10, 1, 2, 3}), "jsmith",
         "10.1.2.3"},
        {Units(std::u16string(u"jsmith\0", 7)),
         Address(AF_INET, {0, 0, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "jsmith", "10.1.2.3"},
        // A family without the bytes it needs, or no whole family at all, is
        // no address: the answer came, but holds none that can be read.
        {Units(std::u16string(u"jsmith\0", 7)), Address(AF_INET, {0, 0, 10, 1, 2}), "jsmith",
         "(null)"},
        {Units(std::u16string(u"jsmith\0", 7)), Address(AF_INET, {}), "jsmith", "(null)"},
        {Units(std::u16string(u"jsmith\0", 7)), {2, 0}, "jsmith", "(null)"},
        {Units(std::u16string(u"jsmith\0", 7)), {}, "jsmith", "(null)"},
        // A text whose zero the count leaves out ends at the count; one whose
        // zero comes early ends there; an odd byte is no unit.
        {Units(u"jsmith"), Address(AF_INET, {0, 0, 1, 2, 3, 4}), "jsmith", "1.2.3.4"},
        {Units(std::u16string(u"js\0mith", 7)), Address(AF_INET, {0, 0, 1, 2, 3, 4}), "js",
         "1.2.3.4"},
        {{'j', 0, 's'}, Address(AF_INET, {0, 0, 1, 2, 3, 4}), "j", "1.2.3.4"},
        {{}, Address(AF_INET, {0, 0, 1, 2, 3, 4}), "", "1.2.3.4"},
    };
    for (const auto& c : cases) {
        Answers = {{WTSUserName, c.user},
                   {WTSWinStationName, Units(u"RDP")},
                   {WTSClientName, Units(std::u16string(u"PC\0", 3))},
                   {WTSClientAddress, c.address},
                   {WTSApplicationName, {}},
                   {WTSInitialProgram, Units(std::u16string(u"\0", 1))}};
        EXPECT_EQ(Report(), Block(c.shownUser, c.shownAddress))
            << c.shownUser << " " << c.address.size();
    }
}

// In JSON too an answer too short for its family is no address, IPv6's as
// much as IPv4's: null, and no failure.
TEST(ShortAnswers, JsonReadsNoAddressPastItsAnswer) {
    std::vector<unsigned char> ipv6(16, 0);
    ipv6[2] = 0xfe;
    ipv6[3] = 0x80;
    ipv6.push_back(0);
    const struct {
        std::vector<unsigned char> address;
        std::string json;
    } cases[] = {
        {Address(ClientFamilyInet6, ipv6), "\"client_address\":null"},
        {Address(ClientFamilyInet6, [&] {
             std::vector<unsigned char> whole = ipv6;
             whole.push_back(1);
             return whole;
         }()),
         "\"client_address\":\"fe80::1\""},
        {Address(AF_INET, {0, 0, 10, 1, 2}), "\"client_address\":null"},
    };
    ChooseReportWriter(true);
    for (const auto& c : cases) {
        Answers = {{WTSUserName, Units(u"jsmith")},
                   {WTSWinStationName, Units(u"RDP")},
                   {WTSClientName, {}},
                   {WTSClientAddress, c.address},
                   {WTSApplicationName, {}},
                   {WTSInitialProgram, {}},
                   {WTSSessionInfo, std::vector<unsigned char>(sizeof(WTS_SESSION_STATE_INFO))}};
        const std::string out = Report();
        EXPECT_NE(out.find(c.json), std::string::npos) << out;
        EXPECT_NE(out.find("\"failed\":[]"), std::string::npos) << out;
    }
    ChooseReportWriter(false);
}

}  // namespace
