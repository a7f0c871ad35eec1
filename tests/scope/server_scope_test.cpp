#include "scope/server_scope.h"

#include "tests/support/output_capture.h"
#include "tests/support/sim_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Every host has one console session of user "u", numbered after the host.
const std::string Domain = R"({
  "servers": ["MyOne", "myTwo", "My", "M", "xMy", "Other", "MYDOWN", "\u00e9cole", "Mz"],
  "hosts": {
    "MyOne":  {"sessions": [{"id": 1, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "myTwo":  {"sessions": [{"id": 2, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "My":     {"sessions": [{"id": 3, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "M":      {"sessions": [{"id": 4, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "xMy":    {"sessions": [{"id": 5, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "Other":  {"sessions": [{"id": 6, "WTSUserName": "u", "WTSWinStationName": "Console"}]},
    "\u00e9cole": {"sessions": []},
    "Mz":     {"sessions": [{"id": 8, "WTSUserName": "v", "WTSWinStationName": "Console"}]},
    "Unlisted": {"sessions": [{"id": 9, "WTSUserName": "u", "WTSWinStationName": "Console"}]}
  }
})";

// One walk with QUARROW_FAN_OUT and QUARROW_SESSION_FAN_OUT set to `fanOut`
// and `sessionFanOut` for its length (empty: the default).
SimRun ScopeAt(const char* fanOut, const char* sessionFanOut, const std::string& domain,
               const std::u16string& pattern, SelectionMode mode = AllSessions,
               const std::u16string& query = u"*NULL*") {
    // putenv, for it is on every system the tests build for; each buffer
    // stays the environment's entry, and an empty value is the default.
    static char setting[64];
    static char sessionSetting[64];
    std::snprintf(setting, sizeof setting, "QUARROW_FAN_OUT=%s", fanOut);
    putenv(setting);
    std::snprintf(sessionSetting, sizeof sessionSetting, "QUARROW_SESSION_FAN_OUT=%s",
                  sessionFanOut);
    putenv(sessionSetting);
    SimRun run = RunOnDomain(domain, [&] {
        ProcessServerScope(u"CORP", query.c_str(), pattern.c_str(), mode);
    });
    std::snprintf(setting, sizeof setting, "QUARROW_FAN_OUT=");
    putenv(setting);
    std::snprintf(sessionSetting, sizeof sessionSetting, "QUARROW_SESSION_FAN_OUT=");
    putenv(sessionSetting);
    return run;
}

// The walk one server and one session at a time, checked against the same
// walk with 32 servers at once and the default fan-out of sessions: the
// output must be the same bytes, each server's open, list and close the
// same, and each session's calls the same calls in the same order.
SimRun Scope(const std::string& domain, const std::u16string& pattern,
             SelectionMode mode = AllSessions, const std::u16string& query = u"*NULL*") {
    SimRun one = ScopeAt("1", "1", domain, pattern, mode, query);
    const SimRun many = ScopeAt("32", "", domain, pattern, mode, query);
    EXPECT_EQ(many.output, one.output);
    EXPECT_EQ(TraceBySession(many.trace), TraceBySession(one.trace));
    return one;
}

// Names the servers in the order of the open calls. A failed open counts too: MYDOWN is in the
// list but has no host, and still appears here.
std::vector<std::string> Opened(const SimRun& run) {
    std::vector<std::string> names;
    for (const std::string& line : TraceLinesStartingWith(run, "WTSOpenServerW ")) {
        // "WTSOpenServerW " is 15 characters long. For a server with an empty name, the line ends
        // there and substr(15) gives "", which the empty pattern relies on.
        names.push_back(line.substr(15));
    }
    return names;
}

// What stands before the first asterisk is the prefix, and the rest is ignored: "My*junk*more"
// selects as "My*" does, and "*My" has an empty prefix and takes the whole list. "My*" passes over
// "M", which is too short, and "xMy", where the letters are not at the start.
TEST(ProcessServerScope, PrefixPatternsVisitMatchingServersInListOrder) {
    const struct {
        std::u16string pattern;
        std::vector<std::string> opened;
    } cases[] = {
        {u"*", {"MyOne", "myTwo", "My", "M", "xMy", "Other", "MYDOWN", "\xc3\xa9" "cole", "Mz"}},
        {u"My*", {"MyOne", "myTwo", "My", "MYDOWN"}},
        {u"mY*", {"MyOne", "myTwo", "My", "MYDOWN"}},
        {u"My*junk*more", {"MyOne", "myTwo", "My", "MYDOWN"}},
        {u"*My", {"MyOne", "myTwo", "My", "M", "xMy", "Other", "MYDOWN", "\xc3\xa9" "cole", "Mz"}},
        {u"MyOne*", {"MyOne"}},
        {u"\u00c9*", {}},  // letters outside A to Z are compared unchanged
        {u"\u00e9*", {"\xc3\xa9" "cole"}},
        {u"Q*", {}},
    };
    for (const auto& c : cases) {
        const SimRun run = Scope(Domain, c.pattern);
        EXPECT_EQ(Opened(run), c.opened) << std::string(c.pattern.begin(), c.pattern.end());
        EXPECT_TRUE(run.misuse.empty());
    }
}

// MYDOWN cannot be opened, so its error stands in place of the heading and the walk goes on to Mz.
// Mz opens, but its one user is "v", so the search for "u" ends in the not-found line under Mz's
// own heading.
TEST(ProcessServerScope, EachVisitedServerIsAnnouncedThenSearched) {
    const SimRun run = Scope(Domain, u"M*", MatchQuery, u"u");
    const std::string block = "TS Client Username Name: u\nTS WinStation Name: Console\n"
                              "Warning: The User is on the console of the selected server. "
                              "There is no more information.\n\n";
    EXPECT_EQ(run.output,
              "\nProcessing MyOne server... \n\nTS Session ID: 1\n" + block +
              "\nProcessing myTwo server... \n\nTS Session ID: 2\n" + block +
              "\nProcessing My server... \n\nTS Session ID: 3\n" + block +
              "\nProcessing M server... \n\nTS Session ID: 4\n" + block +
              "\n\n*** ERROR: cannot open server MYDOWN. ***\n\n"
              "\nProcessing Mz server... \n\n*** Session ID u not found. ***\n");
    EXPECT_TRUE(run.misuse.empty());
}

// Each server is closed before the next is opened. The attribute queries and releases are filtered
// out to leave that skeleton, and MYDOWN has no close because its open failed.
TEST(ProcessServerScope, OneServerAtATimeAndTheListReleasedLast) {
    const SimRun run = Scope(Domain, u"My*");
    std::vector<std::string> calls;
    for (const std::string& line : run.trace) {
        if (line.rfind("WTSQuery", 0) != 0 && line != "WTSFreeMemory") {
            calls.push_back(line);
        }
    }
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "WTSEnumerateServersW CORP",
                         "WTSOpenServerW MyOne", "WTSEnumerateSessionsW MyOne", "WTSCloseServer MyOne",
                         "WTSOpenServerW myTwo", "WTSEnumerateSessionsW myTwo", "WTSCloseServer myTwo",
                         "WTSOpenServerW My", "WTSEnumerateSessionsW My", "WTSCloseServer My",
                         "WTSOpenServerW MYDOWN",
                     }));
    // My's session list was released before My was closed, and MYDOWN handed out nothing, so a
    // release at the very end can only be that of the server list.
    EXPECT_EQ(run.trace.back(), "WTSFreeMemory");
    EXPECT_TRUE(run.misuse.empty());
}

TEST(ProcessServerScope, OutputLostStopsTheWalk) {
    // The first server answers at once and the rest are slow, so a walk that
    // went on after the first part was lost would open all twenty.
    std::string servers = R"("S0")";
    std::string hosts = R"("S0": {"sessions": []})";
    for (int i = 1; i < 20; ++i) {
        const std::string name = std::to_string(i);
        servers.append(R"(,"S)").append(name).append("\"");
        hosts.append(R"(,"S)").append(name).append(R"(": {"latency_ms": 10, "sessions": []})");
    }
    const std::string domain = R"({"servers": [)" + servers + R"(], "hosts": {)" + hosts + "}}";
    LoseCapturedOutput(true);
    const SimRun one = ScopeAt("1", "", domain, u"S*");
    const SimRun two = ScopeAt("2", "", domain, u"S*");
    LoseCapturedOutput(false);
    EXPECT_EQ(Opened(one), std::vector<std::string>{"S0"});
    EXPECT_LT(Opened(two).size(), 20u);
    EXPECT_TRUE(one.misuse.empty());
    EXPECT_TRUE(two.misuse.empty());
}

TEST(ProcessServerScope, PartsHeldForASlowServerBoundTheWalk) {
    // S0 is slow (some 2 s); S1 to S6 answer at once, each with a part of
    // 5 Mi units. With two at once, one worker walks S1 onwards while the
    // other waits on S0; once the parts held for S0 pass 16 Mi units it
    // starts no more servers, so S5 opens only after S0 has closed, where a
    // walk without the bound opens every server in S0's time. The output is
    // the same bytes as one server at a time.
    const std::string program(5u << 20, 'p');
    std::string servers = R"("S0")";
    std::string hosts = R"("S0": {"latency_ms": 200, "sessions": [{"id": 1}]})";
    for (int i = 1; i <= 6; ++i) {
        const std::string name = std::to_string(i);
        servers.append(R"(,"S)").append(name).append("\"");
        hosts.append(R"(,"S)").append(name).append(R"(": {"sessions": [{"id": 1, )");
        hosts.append(R"("WTSInitialProgram": ")").append(program).append(R"("}]})");
    }
    const std::string domain = R"({"servers": [)" + servers + R"(], "hosts": {)" + hosts + "}}";
    const SimRun one = ScopeAt("1", "1", domain, u"S*");
    const SimRun two = ScopeAt("2", "", domain, u"S*");
    EXPECT_TRUE(two.output == one.output);
    const auto at = [&two](const std::string& line) {
        return std::find(two.trace.begin(), two.trace.end(), line) - two.trace.begin();
    };
    EXPECT_LT(at("WTSCloseServer S0"), at("WTSOpenServerW S5"));
    EXPECT_TRUE(two.misuse.empty());
}

// A pattern without an asterisk is a server name. It is passed on as typed, "unlisted" in lower
// case, and need not be in the domain's list: the host is found and its session 9 reported.
TEST(ProcessServerScope, SingleServerIsOpenedAsNamedWithoutHeading) {
    const SimRun unlisted = Scope(Domain, u"unlisted");
    EXPECT_EQ(Opened(unlisted), std::vector<std::string>{"unlisted"});
    EXPECT_EQ(unlisted.output.rfind("TS Session ID: 9\n", 0), 0u);
    EXPECT_TRUE(unlisted.misuse.empty());

    const SimRun missing = Scope(Domain, u"Nowhere");
    EXPECT_EQ(missing.output, "\n\n*** ERROR: cannot open server Nowhere. ***\n\n");
    // The server list is asked for even when one server is named, and it is released although the
    // open failed.
    EXPECT_EQ(missing.trace.back(), "WTSFreeMemory");
    EXPECT_TRUE(missing.misuse.empty());

    // An empty pattern is a name too and not a walk: one open is tried, with the empty name.
    const SimRun empty = Scope(Domain, u"");
    EXPECT_EQ(Opened(empty), std::vector<std::string>{""});
    EXPECT_EQ(empty.output, "\n\n*** ERROR: cannot open server . ***\n\n");
}

// The domain has no "servers" entry, which makes the listing fail; this differs from an empty
// list, which succeeds and prints nothing.
TEST(ProcessServerScope, FailedServerListStopsAWalkButNotOneServer) {
    const std::string noList = R"({"hosts": {"TS": {"sessions": []}}})";
    const SimRun walk = Scope(noList, u"*");
    EXPECT_EQ(walk.output, "\n\n*** Could not locate Domain as specified. Search failed. ***\n");
    EXPECT_EQ(walk.trace, std::vector<std::string>{"WTSEnumerateServersW CORP"});
    EXPECT_TRUE(walk.misuse.empty());

    // One server is opened by its name, and nothing is said of the list.
    const SimRun one = Scope(noList, u"TS");
    EXPECT_EQ(one.output, "");
    // The one release here is that of the session list, between its listing and the close. The
    // failed server list handed out nothing to release.
    EXPECT_EQ(one.trace, (std::vector<std::string>{"WTSEnumerateServersW CORP", "WTSOpenServerW TS",
                                                   "WTSEnumerateSessionsW TS", "WTSFreeMemory",
                                                   "WTSCloseServer TS"}));
    EXPECT_TRUE(one.misuse.empty());
}

// Both listings succeed, so the list must be released although no server is opened, and the
// message about the domain must not appear.
TEST(ProcessServerScope, EmptyOrUnmatchedListPrintsNothingAndIsReleased) {
    for (const char* domain : {R"({"servers": []})", R"({"servers": ["a", "b"]})"}) {
        const SimRun run = Scope(domain, u"Z*");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.trace.back(), "WTSFreeMemory");
        EXPECT_TRUE(run.misuse.empty());
    }
}

}  // namespace
