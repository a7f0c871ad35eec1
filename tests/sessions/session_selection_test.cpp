/*
 * Checks how a query picks sessions on one server. IsAllDigits decides whether the query is a
 * number or a user name, QueryNumber turns the digits into a session number, and ProcessSessions
 * lists the sessions and reports those selected. The fixtures are console sessions built by
 * Session, with the matching output built by Block, so an expected output is a chain of blocks in
 * list order. Select runs one query against the server TS and returns the output and the call
 * trace.
 */
#include "sessions/session_selection.h"

#include "tests/support/sim_run.h"

#include <gtest/gtest.h>

namespace {

// The empty text counts as all digits, since it has no character that fails the test. That makes
// an empty query a number and not a name. Signs and spaces are not skipped, so "+5" and " 5" are
// names.
TEST(IsAllDigits, OnlyAsciiDigitsCount) {
    const struct {
        std::u16string text;
        bool digits;
    } cases[] = {
        {u"0", true},   {u"007", true}, {u"", true},     {u"4294967297", true},
        {u"+5", false}, {u" 5", false}, {u"5 ", false},  {u"5a", false},
        {u"-1", false}, {u"\u0665", false},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAllDigits(c.text.c_str()), c.digits);
    }
}

// The result is the number modulo 2^32: 4294967297 is 2^32 + 1 and gives 1. Digits beyond the
// range are no error, and the empty text gives 0.
TEST(QueryNumber, WrapsAroundIn32Bits) {
    const struct {
        std::u16string digits;
        std::uint32_t number;
    } cases[] = {
        {u"", 0},
        {u"007", 7},
        {u"65536", 65536},
        {u"4294967295", 4294967295u},
        {u"4294967296", 0},
        {u"4294967297", 1},
        {u"18446744073709551617", 1},         // 2^64 + 1
        {u"000000000000000000000000042", 42},  // 20 digits and more wrap the same way
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryNumber(c.digits.c_str()), c.number);
    }
}

// A console session prints a short block, which keeps the expectations small.
std::string Session(std::uint32_t id, const std::string& user) {
    // The user name goes into the JSON unescaped, so it must hold no quote or backslash.
    return R"({"id": )" + std::to_string(id) + R"(, "WTSUserName": ")" + user +
           R"(", "WTSWinStationName": "Console"})";
}

// The cast follows the report, which prints session numbers signed; the JSON in Session keeps them
// unsigned.
std::string Block(std::uint32_t id, const std::string& user) {
    return "TS Session ID: " + std::to_string(static_cast<std::int32_t>(id)) +
           "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: Console\n"
           "Warning: The User is on the console of the selected server. There is no more "
           "information.\n\n";
}

// The order is deliberately not by number, 7 before 1 and 9 at the end, so that output in list
// order can be told from sorted output. 65534, 65535 and 65536 lie around the 0xFFFF bound,
// "jsmith" comes twice and once more in capitals, and there is no session 8 to find.
const std::string Sessions = R"({"hosts": {"TS": {"sessions": [)" + Session(0, "") + "," +
                             Session(7, "Administrator") + "," + Session(1, "jsmith") + "," +
                             Session(65534, "jsmith") + "," + Session(65535, "svc") + "," +
                             Session(65536, "svc") + "," + Session(9, "JSMITH") + "]}}}";

SimRun Select(const std::string& domain, const std::u16string& query, SelectionMode mode) {
    return RunOnServer(domain, u"TS", [&](ServerHandle server) {
        ProcessSessions(u"TS", query.c_str(), server, mode);
    });
}

// A number selects by value: "007" finds session 7 and "4294967297" wraps to session 1. A name
// selects every session of that user in any case, so "jsmith" prints sessions 1, 65534 and 9. "+7"
// and "7 " are not all digits, so they are compared as names and match no user.
TEST(ProcessSessions, SelectsByNumberOrName) {
    const struct {
        std::u16string query;
        std::string output;
    } cases[] = {
        {u"7", Block(7, "Administrator")},
        {u"007", Block(7, "Administrator")},
        {u"", Block(0, "")},
        {u"4294967297", Block(1, "jsmith")},
        {u"65536", Block(65536, "svc")},  // the 0xFFFF bound is for all sessions only
        {u"ADMINISTRATOR", Block(7, "Administrator")},
        {u"jsmith", Block(1, "jsmith") + Block(65534, "jsmith") + Block(9, "JSMITH")},
        {u"8", "*** Session ID 8 not found. ***\n"},
        {u"+7", "*** Session ID +7 not found. ***\n"},
        {u" 7", "*** Session ID  7 not found. ***\n"},
        {u"7 ", "*** Session ID 7  not found. ***\n"},
        {u"jsmit", "*** Session ID jsmit not found. ***\n"},
        {u"j\u00e9", "*** Session ID j\xe9 not found. ***\n"},
    };
    for (const auto& c : cases) {
        const SimRun run = Select(Sessions, c.query, MatchQuery);
        EXPECT_EQ(run.output, c.output) << std::string(c.query.begin(), c.query.end());
        EXPECT_TRUE(run.misuse.empty());
    }
}

TEST(ProcessSessions, EmptyNameNeverMatchesAUserlessSession) {
    // "" is all digits, so it asks for session 0 and is never compared with a
    // user name: a session without a user is reached only by its number.
    const std::string userless =
        R"({"hosts": {"TS": {"sessions": [)" + Session(5, "") + "," + Session(6, "bob") + "]}}}";
    // There is no session 0 here, so the search fails although session 5 has an empty user name.
    // The two spaces in the message surround the empty query.
    const SimRun run = Select(userless, u"", MatchQuery);
    EXPECT_EQ(run.output, "*** Session ID  not found. ***\n");
    EXPECT_TRUE(TraceLinesStartingWith(run, "WTSQuerySessionInformationW").empty());
    EXPECT_EQ(Select(userless, u"5", MatchQuery).output, Block(5, ""));
    EXPECT_EQ(Select(Sessions, u"", MatchQuery).output, Block(0, ""));
}

// The search uses the converted number, but the message repeats the query text: "007" is looked up
// as 7 and still printed with its zeros.
TEST(ProcessSessions, NotFoundNamesTheQueryAsTyped) {
    const std::string noSessionZero =
        R"({"hosts": {"TS": {"sessions": [)" + Session(5, "a") + "]}}}";
    EXPECT_EQ(Select(noSessionZero, u"", MatchQuery).output, "*** Session ID  not found. ***\n");
    EXPECT_EQ(Select(noSessionZero, u"007", MatchQuery).output,
              "*** Session ID 007 not found. ***\n");
}

// The bound is exclusive: 65534 is printed, while 65535, which is 0xFFFF itself, and 65536 are
// left out.
TEST(ProcessSessions, AllSessionsBelow0xFFFFInListOrder) {
    const SimRun run = Select(Sessions, u"*NULL*", AllSessions);
    EXPECT_EQ(run.output, Block(0, "") + Block(7, "Administrator") + Block(1, "jsmith") +
                              Block(65534, "jsmith") + Block(9, "JSMITH"));
    EXPECT_TRUE(run.misuse.empty());
}

TEST(ProcessSessions, NameQueryReadsEachUserNameOnceAndNumberQueryNone) {
    const SimRun byName = Select(Sessions, u"nobody", MatchQuery);
    // One query for each of the seven sessions. The name must match none of them, because a report
    // would add queries of its own to the count.
    EXPECT_EQ(TraceLinesStartingWith(byName, "WTSQuerySessionInformationW").size(), 7u);
    const SimRun byNumber = Select(Sessions, u"8", MatchQuery);
    EXPECT_TRUE(TraceLinesStartingWith(byNumber, "WTSQuerySessionInformationW").empty());
    // The session list is released once, after the walk.
    EXPECT_EQ(byNumber.trace, (std::vector<std::string>{"WTSEnumerateSessionsW TS",
                                                       "WTSFreeMemory"}));
}

// An empty list is a success: all sessions print nothing, while a query still gets its not-found
// line. The list is released even with no entries.
TEST(ProcessSessions, EmptyList) {
    const std::string empty = R"({"hosts": {"TS": {"sessions": []}}})";
    EXPECT_EQ(Select(empty, u"*NULL*", AllSessions).output, "");
    const SimRun run = Select(empty, u"jsmith", MatchQuery);
    EXPECT_EQ(run.output, "*** Session ID jsmith not found. ***\n");
    EXPECT_EQ(TraceLinesStartingWith(run, "WTSFreeMemory").size(), 1u);
    EXPECT_TRUE(run.misuse.empty());
}

// A null session list makes the call itself fail, unlike the empty list above. The message stands
// alone, with no not-found line after it, and the trace shows no release because nothing was
// handed out.
TEST(ProcessSessions, FailedListingPrintsOnlyItsMessage) {
    const std::string failing = R"({"hosts": {"TS": {"sessions": null}}})";
    for (SelectionMode mode : {MatchQuery, AllSessions}) {
        const SimRun run = Select(failing, u"jsmith", mode);
        EXPECT_EQ(run.output, "*** Could not Enumerate Sessions ***\n");
        EXPECT_EQ(run.trace, std::vector<std::string>{"WTSEnumerateSessionsW TS"});
        EXPECT_TRUE(run.misuse.empty());
    }
}

// A refused name does not end the walk: session 4 is still found. The failure message has no line
// end, so the block of session 4 begins on the same line.
TEST(ProcessSessions, RefusedUserNameIsComparedAsTheErrorText) {
    const std::string domain = R"({"hosts": {"TS": {"sessions": [
        {"id": 3, "refuse": ["WTSUserName"]}, )" + Session(4, "bob") + "]}}}";
    EXPECT_EQ(Select(domain, u"bob", MatchQuery).output,
              "*** TS Query Session Information failed. ***" + Block(4, "bob"));
    // The error text matches a query that is that very text, as the platform
    // gives nothing better to compare with.
    const SimRun run = Select(domain, u"error querying session details on current server.",
                              MatchQuery);
    // The query is in lower case and the error text is not, so the match also shows that the error
    // text is compared without regard to case, as a user name is.
    EXPECT_NE(run.output.find("TS Session ID: 3\n"), std::string::npos);
    EXPECT_TRUE(run.misuse.empty());
}

}  // namespace
