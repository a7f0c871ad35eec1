/*
 * Checks the text conversion, the domain parser and the simulated WTS calls. Parser cases hand
 * JSON to ParseSimDomain and look at the filled SimDomain or at the problem text. Platform cases
 * pass a lambda to RunOnDomain instead, and the calls it makes are answered from the JSON that
 * goes with it. Misuse is judged by the whole list of reports, so a surplus report fails a case
 * just as a missing one does.
 */
#include "platform/platform.h"
#include "platform/sim/sim_domain.h"
#include "text/utf_text.h"
#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

namespace {

// Every byte that fits no valid sequence becomes a U+FFFD of its own, not one for the whole bad
// run: the cut-short E2 82 gives two, F4 90 80 80 gives four. Good bytes around it stay, as the a
// and z do.
TEST(Utf8ToUtf16, InvalidBytesBecomeReplacementCharacters) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"abc", u"abc"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xc5\x81", u"\u0141"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xff", u"\uFFFD"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xe2\x82", u"\uFFFD\uFFFD"},          // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units);
    }
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600\u00e9"), "\xf0\x9f\x98\x80\xc3\xa9");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// The problem text holds the path to the bad value, index included. Host names compare without
// regard to case: opens_after "a" on host A names A itself, and is refused although a B exists.
TEST(ParseSimDomain, NamesTheValueOfTheWrongType) {
    const struct {
        const char* json;
        const char* problem;
    } cases[] = {
        {"[]", "the domain must be a JSON object"},
        {R"({"servers": "TS01"})", "servers must be an array of strings"},
        {R"({"servers": [1]})", "servers[] must be a string"},
        {R"({"domain": 5})", "domain must be a string"},
        {R"({"hosts": {"A": {"sessions": 3}}})", "hosts.A.sessions must be an array or null"},
        {R"({"hosts": {"A": {"sessions": [{}]}}})",
         "hosts.A.sessions[0].id must be a number from 0 to 4294967295"},
        {R"({"hosts": {"A": {"sessions": [{"id": 4294967296}]}}})",
         "hosts.A.sessions[0].id must be a number from 0 to 4294967295"},
        {R"({"hosts": {"A": {"sessions": [{"id": -1}]}}})",
         "hosts.A.sessions[0].id must be a number from 0 to 4294967295"},
        {R"({"hosts": {"A": {"sessions": [{"id": 1, "WTSUserName": 2}]}}})",
         "hosts.A.sessions[0].WTSUserName must be a string"},
        {R"({"hosts": {"A": {"sessions": [{"id": 1, "WTSClientAddress": "1.2.3.256"}]}}})",
         "hosts.A.sessions[0].WTSClientAddress must be \"a.b.c.d\" with numbers from 0 to 255"},
        {R"({"hosts": {"A": {"sessions": [{"id": 1, "WTSClientAddress": {"Address": [256]}}]}}})",
         "hosts.A.sessions[0].WTSClientAddress.Address must hold numbers from 0 to 255"},
        {R"({"hosts": {"A": {"sessions": [{"id": 1, "refuse": ["WTSNope"]}]}}})",
         "hosts.A.sessions[0].refuse names an unknown info class \"WTSNope\""},
        {R"({"hosts": {"A": {"opens_after": 1}}})", "hosts.A.opens_after must be a string"},
        {R"({"hosts": {"A": {"opens_after": "B"}}})", "hosts.A.opens_after must name another host"},
        {R"({"hosts": {"A": {"opens_after": "a"}, "B": {}}})",
         "hosts.A.opens_after must name another host"},
    };
    for (const auto& c : cases) {
        SimDomain domain;
        std::string problem;
        EXPECT_FALSE(ParseSimDomain(c.json, &domain, &problem)) << c.json;
        EXPECT_EQ(problem, c.problem);
    }
    SimDomain domain;
    std::string problem;
    EXPECT_FALSE(ParseSimDomain("{", &domain, &problem));
    // rfind from position 0 can match only at the very start, so 0 means that the text begins with
    // the prefix; the rest is left open.
    EXPECT_EQ(problem.rfind("invalid JSON: ", 0), 0u);
}

TEST(ParseSimDomain, ReadsEveryKey) {
    SimDomain domain;
    std::string problem;
    ASSERT_TRUE(ParseSimDomain(R"({"computer_name": "\u0141X", "domain": "CORP",
        "servers": ["B", "A"],
        "hosts": {"Z": {"sessions": null, "opens_after": "a"},
                  "A": {"sessions": [{"id": 4294967295, "WTSClientAddress": "1.2.3.4",
                                      "refuse": ["*"]},
                                     {"id": 0, "WTSClientAddress":
                                         {"AddressFamily": 23, "Address": [1, 2]}}]}}})",
                               &domain, &problem))
        << problem;
    EXPECT_EQ(domain.computerName, u"\u0141X");
    EXPECT_EQ(domain.domain, u"CORP");
    EXPECT_EQ(domain.servers, (std::vector<std::u16string>{u"B", u"A"}));
    ASSERT_EQ(domain.hosts.size(), 2u);
    EXPECT_EQ(domain.hosts[0].name, u"Z");  // file order is kept
    EXPECT_FALSE(domain.hosts[0].sessions.has_value());
    // Z may name a host that comes later in the file, and the spelling a is kept although the host
    // is A.
    EXPECT_EQ(domain.hosts[0].opensAfter, u"a");
    EXPECT_FALSE(domain.hosts[1].opensAfter.has_value());
    const std::vector<SimSession>& sessions = *domain.hosts[1].sessions;
    EXPECT_EQ(sessions[0].id, 4294967295u);
    EXPECT_TRUE(sessions[0].refuseAll);
    EXPECT_EQ(sessions[0].clientAddress.AddressFamily, 2u);
    EXPECT_EQ(sessions[0].clientAddress.Address[2], 1);
    EXPECT_EQ(sessions[0].clientAddress.Address[5], 4);
    // The object form is taken as it stands, so its numbers start at offset 0.
    EXPECT_EQ(sessions[1].clientAddress.AddressFamily, 23u);
    EXPECT_EQ(sessions[1].clientAddress.Address[1], 2);
}

// B is not among the servers but can still be opened, since it is among the hosts.
const std::string TwoHosts = R"({"servers": ["A"], "hosts": {"A": {"sessions": [{"id": 1}]},
                                                           "B": {"sessions": []}}})";

std::vector<std::string> MisuseOf(const std::function<void()>& body) {
    return RunOnDomain(TwoHosts, body, /*misuseExpected=*/true).misuse;
}

// Each body makes one mistake and tidies up everything else, because a forgotten close or release
// would add a line of its own to the report.
TEST(SimMisuse, EveryMisuseIsReported) {
    const struct {
        const char* what;
        std::function<void()> body;
        std::vector<std::string> report;
    } cases[] = {
        {"closed twice",
         [] {
             // The report spells the name as it was given to the open, a, not A as the domain has
             // it.
             ServerHandle a = WTSOpenServerW(u"a");
             WTSCloseServer(a);
             WTSCloseServer(a);
         },
         {"quarrow-sim: misuse: server handle a closed twice"}},
        {"never closed", [] { WTSOpenServerW(u"A"); },
         {"quarrow-sim: misuse: server handle A never closed"}},
        {"used after close",
         [] {
             ServerHandle a = WTSOpenServerW(u"A");
             WTSCloseServer(a);
             WTS_SESSION_INFOW* list = nullptr;
             std::uint32_t count = 0;
             EXPECT_EQ(WTSEnumerateSessionsW(a, 0, 1, &list, &count), 0);
         },
         {"quarrow-sim: misuse: WTSEnumerateSessionsW given server handle A after it was closed"}},
        {"two open",
         [] {
             ServerHandle a = WTSOpenServerW(u"A");
             ServerHandle b = WTSOpenServerW(u"B");
             WTSCloseServer(b);
             WTSCloseServer(a);
         },
         {"quarrow-sim: misuse: server B opened while A is still open"}},
        {"released twice",
         [] {
             WTS_SERVER_INFOW* list = nullptr;
             std::uint32_t count = 0;
             ASSERT_NE(WTSEnumerateServersW(u"D", 0, 1, &list, &count), 0);
             WTSFreeMemory(list);
             // The record of a buffer has to outlive its release, since the report still names the
             // call that it came from.
             WTSFreeMemory(list);
         },
         {"quarrow-sim: misuse: a buffer from WTSEnumerateServersW released twice"}},
        {"never released",
         [] {
             ServerHandle a = WTSOpenServerW(u"A");
             void* answer = nullptr;
             std::uint32_t bytes = 0;
             // Session 1 has no user name in TwoHosts, yet the query succeeds and hands out a
             // buffer that must be released.
             ASSERT_NE(WTSQuerySessionInformationW(a, 1, WTSUserName, &answer, &bytes), 0);
             WTSCloseServer(a);
         },
         {"quarrow-sim: misuse: a buffer from WTSQuerySessionInformationW never released"}},
        {"foreign buffer",
         [] {
             int local = 0;
             WTSFreeMemory(&local);
         },
         {"quarrow-sim: misuse: WTSFreeMemory given a buffer that was never handed out"}},
        {"foreign handle",
         [] {
             void* answer = nullptr;
             std::uint32_t bytes = 0;
             int local = 0;
             EXPECT_EQ(WTSQuerySessionInformationW(reinterpret_cast<ServerHandle>(&local), 1,
                                                   WTSUserName, &answer, &bytes),
                       0);
         },
         {"quarrow-sim: misuse: WTSQuerySessionInformationW given a server handle that was "
          "never handed out"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MisuseOf(c.body), c.report) << c.what;
    }
}

TEST(SimMisuse, ProperUseIsSilent) {
    EXPECT_TRUE(MisuseOf([] {
                    ServerHandle a = WTSOpenServerW(u"a");
                    WTS_SESSION_INFOW* list = nullptr;
                    std::uint32_t count = 0;
                    ASSERT_NE(WTSEnumerateSessionsW(a, 0, 1, &list, &count), 0);
                    EXPECT_EQ(count, 1u);
                    WTSFreeMemory(list);
                    WTSCloseServer(a);
                    // B is opened only after A is closed; two servers open at once would be
                    // reported.
                    ServerHandle b = WTSOpenServerW(u"B");
                    WTSCloseServer(b);
                }).empty());
}

TEST(SimPlatform, AnswersAsTheDomainFileSays) {
    RunOnDomain(R"({"computer_name": "HOST", "hosts": {"A": {"sessions": [
                      {"id": 3, "WTSUserName": "first"}, {"id": 3, "WTSUserName": "second"}]}}})",
                [] {
                    WCHAR name[5];
                    // The size counts the closing zero on the way in but not on the way out. HOST
                    // needs 5 units: with 4 the call fails and sets the size to 5, with 5 it
                    // succeeds and sets it to 4.
                    std::uint32_t size = 4;
                    EXPECT_EQ(GetComputerNameW(name, &size), 0);  // no room for the zero
                    EXPECT_EQ(size, 5u);
                    size = 5;
                    EXPECT_NE(GetComputerNameW(name, &size), 0);
                    EXPECT_EQ(std::u16string(name), u"HOST");
                    EXPECT_EQ(size, 4u);

                    WKSTA_INFO_100* info = nullptr;
                    EXPECT_NE(NetWkstaGetInfo(nullptr, 100, &info), 0u);  // no domain key

                    WTS_SERVER_INFOW* servers = nullptr;
                    std::uint32_t count = 0;
                    // Without a servers key the call fails rather than giving an empty list, so
                    // there is nothing to release.
                    EXPECT_EQ(WTSEnumerateServersW(u"D", 0, 1, &servers, &count), 0);

                    EXPECT_EQ(WTSOpenServerW(u"B"), nullptr);
                    ServerHandle a = WTSOpenServerW(u"a");
                    void* answer = nullptr;
                    std::uint32_t bytes = 0;
                    // A repeated id is answered by its first record.
                    ASSERT_NE(WTSQuerySessionInformationW(a, 3, WTSUserName, &answer, &bytes), 0);
                    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(answer)), u"first");
                    // The size is in bytes and counts the closing zero: "first" is 5 units and the
                    // zero, 6 times 2.
                    EXPECT_EQ(bytes, 12u);
                    WTSFreeMemory(answer);
                    // Session 4 does not exist, so no buffer is handed out; releasing answer again
                    // here would be a misuse.
                    EXPECT_EQ(WTSQuerySessionInformationW(a, 4, WTSUserName, &answer, &bytes), 0);
                    WTSCloseServer(a);
                });
}

}  // namespace
