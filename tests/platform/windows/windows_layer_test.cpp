// The Windows layer's conversions from what the system calls give into the
// seam's records, over a stand-in for those calls.
#include "platform/common/settings/servers_file.h"
#include "platform/platform.h"
#include "platform/windows/system_api.h"
#include "platform/windows/windows_testing.h"
#include "tests/platform/windows/fake_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the layer's server list, or "(failed)".
std::vector<std::u16string> ListedNames() {
    // Lists through the layer's own call and folds its result into one value that a test table can
    // hold. A call that returns 0 becomes the single name "(failed)", while a call that succeeds
    // with no servers becomes an empty vector, so the two outcomes stay apart.
    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    if (WTSEnumerateServersW(u"CORP", 0, 1, &servers, &count) == 0) {
        return {u"(failed)"};
    }
    std::vector<std::u16string> names;
    // The names are copied into strings of their own before the list is released below; nothing
    // returned from here points into the layer's memory.
    for (std::uint32_t i = 0; i < count; ++i) {
        names.emplace_back(servers[i].pServerName);
    }
    WTSFreeMemory(servers);
    return names;
}

// The order under test is the file that QUARROW_SERVERS names, the file under APPDATA, the file
// under ProgramData, the browse list, and at last this computer's own name. A default file that is
// absent passes the search on. A named file that is absent, or a default file that gives a read
// error, ends it with a failure, so that a wrong setting is not hidden by some other list.
TEST(WindowsLayer, TheServerListsFirstSourceThatGivesOne) {
    const std::u16string roaming = u"C:\\Users\\op\\AppData\\Roaming";
    const std::u16string common = u"C:\\ProgramData";
    const std::u16string userFile = roaming + u"\\quarrow\\servers";
    const std::u16string commonFile = common + u"\\quarrow\\servers";
    const std::u16string namedFile = u"D:\\lists\\ts.txt";
    // QUARROW_SERVERS is left out here, so the cases that use these places search the default
    // files.
    const std::map<std::u16string, std::u16string> places = {
        {u"APPDATA", roaming}, {u"ProgramData", common}};
    const struct {
        const char* name;
        std::map<std::u16string, std::u16string> environment;
        // The contents also exercise the parsing. "TS-N1\r\n# old\r\n TS-N2 \r\n" gives two names:
        // the line with # is skipped and the blanks and carriage returns are trimmed. In the
        // ProgramData file the three leading bytes are a UTF-8 byte order mark, which must not
        // become part of the name, and C5 82 decodes to U+0142.
        std::map<std::u16string, std::string> files;
        // Errors that reading a path gives, apart from the path being absent. The user's file with
        // error 5 fails the whole list, although the file under ProgramData could be read.
        std::map<std::u16string, std::uint32_t> fileErrors;
        // Whether the browse call succeeds. True with no servers is a success without names, and
        // it must fall through to WS01 just as a failed call does.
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
        // Answers is shared by every case and test, so each case starts from a reset; otherwise
        // the files or settings of the case before would decide this one.
        ResetAnswers();
        Answers.environment = c.environment;
        Answers.files = c.files;
        Answers.fileErrors = c.fileErrors;
        Answers.serversWork = c.serversWork;
        Answers.servers = c.servers;
        EXPECT_EQ(ListedNames(), c.listed) << c.name;
        // None of these cases sets QUARROW_DEBUG, so even the ones that fail must write nothing.
        EXPECT_TRUE(Answers.errorLines.empty()) << c.name;
    }
}

TEST(WindowsLayer, DebuggingSaysWhichSourceWasUsedAndWhyOthersGaveNothing) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}, {u"APPDATA", u"C:\\R"}};
    // The number the failing browse call reports; it has to turn up unchanged in the second
    // expected line.
    Answers.serversError = 1722;
    Answers.serversWork = false;
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"WS01"});
    // The whole output is compared, so the order counts too: one line for each source in the order
    // it was tried, the last naming the source that was used.
    EXPECT_EQ(Answers.errorLines,
              (std::vector<std::u16string>{
                  u"quarrow: server list: no servers file, none at C:\\R\\quarrow\\servers",
                  u"quarrow: server list: the browse list of CORP failed: error 1722",
                  u"quarrow: server list: no directory, this computer is in a workgroup",
                  u"quarrow: server list: this computer alone"}));
    // There is no reset here, so the settings stay. Only the lines are cleared, since they would
    // otherwise pile up behind those of the first listing.
    Answers.errorLines.clear();
    // The same path now exists but cannot be read. The search stops there, which is why one line
    // is expected instead of four, and why this computer's name is no longer the result.
    Answers.fileErrors = {{u"C:\\R\\quarrow\\servers", 5}};
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"(failed)"});
    EXPECT_EQ(Answers.errorLines,
              (std::vector<std::u16string>{u"quarrow: server list: the servers file "
                                           u"C:\\R\\quarrow\\servers cannot be read: "
                                           u"error 5: Access is denied."}));
}

// Each name as the file holds it, or none: a line that the system's calls
// would cut at its NUL, or whose bytes would be read as U+FFFD, is no name.
TEST(WindowsLayer, AServersFileIsAFileOfNoMoreThanTheLimitAndNamesOnly) {
    const std::u16string named = u"D:\\ts.txt";
    // One long comment line that leaves eight bytes to the limit. "\nTS19875" is exactly eight, so
    // that file is at the limit and is read whole. "\nTS1987590\n" is eleven, three bytes over. A
    // reader that merely stopped at the limit would list TS19875 there, a plausible but wrong
    // name, so the case must fail instead.
    const std::string filler(ServersFileLimit - 8, '#');
    // Held as an array because the first line contains a NUL: a string made from the pointer alone
    // would end after "TS". The case passes sizeof minus one, which keeps the inner NUL and drops
    // the terminator. Of the five lines, the second and the fifth are names.
    constexpr char controls[] = "TS\0NUL\r\nTS-A\r\nTS\x1b[2J\r\nTS-\xFF\r\nTS-\xC5\x82\r\n";
    const struct {
        const char* name;
        std::map<std::u16string, std::string> files;
        // Paths that the fake reports as devices. The case has no file contents at all, since the
        // refusal has to come before anything is read.
        std::set<std::u16string> devices;
        std::vector<std::u16string> listed;
        // The complete debug output of the listing, in order. Lines left out are reported after
        // the source, counted from 1 with the good lines included, so the bad ones here are 1, 3
        // and 4.
        std::vector<std::u16string> said;
    } cases[] = {
        {"a device", {}, {named}, {u"(failed)"},
         {u"quarrow: server list: the servers file D:\\ts.txt is no file on a disk (a device or "
          u"a pipe)"}},
        {"over the limit", {{named, filler + "\nTS1987590\n"}}, {}, {u"(failed)"},
         {u"quarrow: server list: the servers file D:\\ts.txt is longer than the 16 MiB that a "
          u"servers file may be"}},
        {"at the limit", {{named, filler + "\nTS19875"}}, {}, {u"TS19875"},
         {u"quarrow: server list: the servers file D:\\ts.txt"}},
        {"lines of controls or no UTF-8", {{named, std::string(controls, sizeof controls - 1)}},
         {}, {u"TS-A", u"TS-\u0142"},
         {u"quarrow: server list: the servers file D:\\ts.txt",
          u"quarrow: server list: D:\\ts.txt, line 1 holds a control character; the line is "
          u"left out of the list",
          u"quarrow: server list: D:\\ts.txt, line 3 holds a control character; the line is "
          u"left out of the list",
          u"quarrow: server list: D:\\ts.txt, line 4 is not UTF-8; the line is left out of the "
          u"list"}},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = {{u"QUARROW_SERVERS", named}, {u"QUARROW_DEBUG", u"1"}};
        Answers.files = c.files;
        Answers.devices = c.devices;
        EXPECT_EQ(ListedNames(), c.listed) << c.name;
        EXPECT_EQ(Answers.errorLines, c.said) << c.name;
    }
}

TEST(WindowsLayer, EveryFailureOfTheListSaysWhatFailed) {
    // The program may go on without the list (to open one named server by
    // its name), so the debug line is all that tells why it failed.
    const struct {
        const char* name;
        std::map<std::u16string, std::u16string> environment;
        bool computerNameWorks;
        // The last debug line expected; the lines before it, from sources that were passed over,
        // are not compared.
        const char16_t* line;
    } cases[] = {
        {"QUARROW_SERVERS names no file", {{u"QUARROW_SERVERS", u"D:\\none"}}, true,
         u"quarrow: server list: the servers file D:\\none cannot be read: error 2"},
        {"QUARROW_DIRECTORY is no directory URL", {{u"QUARROW_DIRECTORY", u"ldap:/dc1"}}, true,
         u"quarrow: server list: QUARROW_DIRECTORY ldap:/dc1 is not ldap://HOST[:PORT][/BASE]"},
        {"the directory named cannot be reached", {{u"QUARROW_DIRECTORY", u"ldap://dc1"}}, true,
         u"quarrow: server list: the directory at dc1:389 cannot be reached: LDAP error 81"},
        {"not even this computer's name", {}, false,
         u"quarrow: server list: the computer's own name cannot be had"},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = c.environment;
        // Added after the assignment above, which replaces the whole environment with the case's
        // own.
        Answers.environment[u"QUARROW_DEBUG"] = u"1";
        // The browse list and the directory fail in every case, and the environment alone decides
        // where the search ends. Only the case without settings gets as far as the computer's own
        // name, which is made to fail there as well.
        Answers.serversWork = false;
        Answers.computerNameWorks = c.computerNameWorks;
        Answers.directoryWorks = false;
        Answers.directoryFailure = DirectoryFailure{DirectoryStep::Connect, 81, u""};
        EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"(failed)"}) << c.name;
        // Ends the test when there is no line, because back() on an empty vector is undefined.
        ASSERT_FALSE(Answers.errorLines.empty()) << c.name;
        EXPECT_EQ(Answers.errorLines.back(), c.line) << c.name;
    }
}

// Builds one directory entry. The bits of userAccountControl that matter to the layer are 2 and
// 8192, and the default 4096 has neither, so an entry made without flags counts as a session host.
DirectoryComputer Computer(const char16_t* cn, const char16_t* dns, std::uint32_t flags = 4096) {
    DirectoryComputer computer;
    computer.cn = cn;
    computer.dnsHostName = dns;
    computer.userAccountControl = flags;
    return computer;
}

// Follows a directory's answer from the URL through the request, the filtering and the sorting to
// the name each server is opened at. The layer must apply the filter's rules again to what comes
// back: 4098 is 4096 + 2 and 532480 is 524288 + 8192, so TS-OFF and DC01 are dropped, as is the
// entry without a name. 0xFFFFDFFD has every bit except those two, so TS-A stays.
TEST(WindowsLayer, TheDirectorysSessionHostsByNameOpenedAtTheirDnsNames) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DIRECTORY", u"ldap://dc1.corp.example:3389/dc=corp"},
                           {u"QUARROW_DIRECTORY_BIND", u"anonymous"},
                           {u"QUARROW_DEBUG", u"1"}};
    Answers.serversWork = false;
    // The number of pages the fake claims for its answer; it is seen again only in the debug line.
    Answers.pages = 3;
    // As a directory that cannot evaluate the bitwise rule might answer.
    Answers.directory = {
        Computer(u"ts-b", u"ts-b.corp.example"), Computer(u"TSA", u"tsa.corp.example"),
        Computer(u"TS_Z", u""),                  Computer(u"TS-OFF", u"off.corp", 4098),
        Computer(u"DC01", u"dc01.corp", 532480), Computer(u"", u"nameless.corp"),
        Computer(u"TS-A", u"ts-a.corp.example", 0xFFFFDFFDu)};
    // Sorted with A to Z folded: "_" comes before "a" then, not after "A".
    EXPECT_EQ(ListedNames(), (std::vector<std::u16string>{u"TS-A", u"ts-b", u"TS_Z", u"TSA"}));
    // One listing makes one request. The check also guards the element taken next.
    ASSERT_EQ(Answers.directoryRequests.size(), 1u);
    const DirectoryRequest& asked = Answers.directoryRequests[0];
    // The URL is split into its three parts: the host up to the colon, the port 3389 in place of
    // the default, and the base without its leading slash.
    EXPECT_EQ(asked.host, u"dc1.corp.example");
    EXPECT_EQ(asked.port, 3389u);
    EXPECT_EQ(asked.base, u"dc=corp");
    EXPECT_TRUE(asked.anonymous);
    // The long number is the directory's rule for a bitwise AND, so the two negated clauses leave
    // out entries with bit 2 or bit 8192 set.
    EXPECT_EQ(asked.filter, u"(&(objectCategory=computer)(servicePrincipalName=TERMSRV/*)"
                            u"(!(userAccountControl:1.2.840.113556.1.4.803:=2))"
                            u"(!(userAccountControl:1.2.840.113556.1.4.803:=8192)))");
    // Four is the count after the layer's own filtering, not the seven entries that the directory
    // sent.
    EXPECT_EQ(Answers.errorLines.back(),
              u"quarrow: server list: the directory at dc1.corp.example:3389, 4 session hosts in "
              u"3 pages");
    // Opened at the DNS name, whatever the case of the name asked for; a
    // computer without one by its name.
    for (const auto& [name, opened] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"TS-B", u"ts-b.corp.example"}, {u"ts-a", u"ts-a.corp.example"},
             {u"TS_Z", u"TS_Z"}, {u"OTHER", u"OTHER"}}) {
        ServerHandle server = WTSOpenServerW(name.c_str());
        ASSERT_NE(server, nullptr);
        // The last name that reached the system's open. OTHER is not in the directory's answer and
        // passes through as it was typed.
        EXPECT_EQ(Answers.opened.back(), opened) << std::string(name.begin(), name.end());
        WTSCloseServer(server);
    }
}

// A directory named by QUARROW_DIRECTORY is binding: when it cannot be used, or the URL is not
// understood, the list fails. The domain's own controller is only a guess, so when it fails or is
// not found the list falls back to this computer, WS01.
TEST(WindowsLayer, WhichDirectoryAndWhenItFailsTheList) {
    const struct {
        const char* name;
        // The URLs cover what the parser accepts: the scheme in any letter case, an IPv6 host
        // whose brackets are taken off, and escapes in the base, where %20 becomes a blank and
        // %c3%a9 the single letter U+00E9. ldaps is refused. The bind setting is compared exactly,
        // so "Anonymous" with a capital still means Negotiate.
        std::map<std::u16string, std::u16string> environment;
        DomainMembership membership;
        bool directoryWorks;
        std::vector<std::u16string> listed;
        // The directory asked, if any: host, port, base, anonymous.
        std::vector<std::u16string> asked;
    } cases[] = {
        {"a URL without port or base", {{u"QUARROW_DIRECTORY", u"ldap://dc1"}},
         DomainMembership::Workgroup, true, {u"TS1"}, {u"dc1", u"389", u"", u"negotiate"}},
        {"the scheme in capitals, an address",
         {{u"QUARROW_DIRECTORY", u"LDAP://10.0.0.5:3268/DC=corp,DC=example"},
          {u"QUARROW_DIRECTORY_BIND", u"anonymous"}},
         DomainMembership::Workgroup, true, {u"TS1"},
         {u"10.0.0.5", u"3268", u"DC=corp,DC=example", u"anonymous"}},
        {"an IPv6 address, an escaped base",
         {{u"QUARROW_DIRECTORY", u"ldap://[::1]:1389/ou=Session%20Hosts,dc=x%c3%a9"}},
         DomainMembership::Workgroup, true, {u"TS1"},
         {u"::1", u"1389", u"ou=Session Hosts,dc=x\u00e9", u"negotiate"}},
        {"any other bind setting is Negotiate",
         {{u"QUARROW_DIRECTORY", u"ldap://dc1/"}, {u"QUARROW_DIRECTORY_BIND", u"Anonymous"}},
         DomainMembership::Workgroup, true, {u"TS1"}, {u"dc1", u"389", u"", u"negotiate"}},
        {"the directory named cannot be used", {{u"QUARROW_DIRECTORY", u"ldap://dc1"}},
         DomainMembership::Domain, false, {u"(failed)"}, {u"dc1", u"389", u"", u"negotiate"}},
        {"not a directory URL", {{u"QUARROW_DIRECTORY", u"ldaps://dc1"}},
         DomainMembership::Domain, true, {u"(failed)"}, {}},
        {"the domain's controller", {}, DomainMembership::Domain, true, {u"TS1"},
         {u"dc7.corp.example", u"389", u"", u"negotiate"}},
        {"the domain's controller cannot be used", {}, DomainMembership::Domain, false, {u"WS01"},
         {u"dc7.corp.example", u"389", u"", u"negotiate"}},
        {"no controller found", {}, DomainMembership::Unknown, true, {u"WS01"}, {}},
        {"a workgroup has no directory", {}, DomainMembership::Workgroup, true, {u"WS01"}, {}},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = c.environment;
        Answers.serversWork = false;
        Answers.membership = c.membership;
        // Set for every case, so that the expected request shows whether the controller was used:
        // only members of a domain without a URL of their own may ask it.
        Answers.controller = u"dc7.corp.example";
        Answers.membershipError = 1355;
        Answers.directoryWorks = c.directoryWorks;
        Answers.directory = {Computer(u"TS1", u"")};
        EXPECT_EQ(ListedNames(), c.listed) << c.name;
        // Stays empty when no directory was asked, which is what the cases with an empty
        // expectation check. With several requests the last one would remain.
        std::vector<std::u16string> asked;
        for (const DirectoryRequest& request : Answers.directoryRequests) {
            // The digits are widened to char16_t one by one, which is enough for ASCII.
            const std::string port = std::to_string(request.port);
            asked = {request.host, std::u16string(port.begin(), port.end()), request.base,
                     request.anonymous ? u"anonymous" : u"negotiate"};
        }
        EXPECT_EQ(asked, c.asked) << c.name;
    }

    // A directory that lists no session host gives nothing.
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DIRECTORY", u"ldap://dc1"}};
    Answers.serversWork = false;
    // Bit 2 is set, so the only entry is dropped. An answer without hosts is not a failure: unlike
    // a named directory that cannot be reached, it lets the search go on to this computer.
    Answers.directory = {Computer(u"TS-OFF", u"", 2)};
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"WS01"});
    // And the browse list, when it gives one, is asked before the directory.
    Answers.serversWork = true;
    Answers.servers = {u"BROWSED"};
    // The listing before left its request here; without the clearing, the check for no request
    // would look at the old one.
    Answers.directoryRequests.clear();
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"BROWSED"});
    EXPECT_TRUE(Answers.directoryRequests.empty());
}

TEST(WindowsLayer, DebuggingNamesWhyTheDirectoryGaveNothing) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DIRECTORY", u"ldap://127.0.0.1:9"}, {u"QUARROW_DEBUG", u"1"}};
    Answers.serversWork = false;
    Answers.directoryWorks = false;
    // This failure carries a text, which the expected line shows after the number.
    Answers.directoryFailure = DirectoryFailure{DirectoryStep::Connect, 81, u"Server Down"};
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"(failed)"});
    EXPECT_EQ(Answers.errorLines.back(),
              u"quarrow: server list: the directory at 127.0.0.1:9 cannot be reached: LDAP error "
              u"81: Server Down");
    // Without the URL the domain membership decides, and the unknown membership set next leads to
    // the line about the missing controller.
    Answers.environment.erase(u"QUARROW_DIRECTORY");
    Answers.membership = DomainMembership::Unknown;
    Answers.membershipError = 1355;
    EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"WS01"});
    // The last line names the source that was used, this computer, so the reason sits one before
    // it. The index counts from the end because the lines of the first listing are still there.
    EXPECT_EQ(Answers.errorLines[Answers.errorLines.size() - 2],
              u"quarrow: server list: no domain controller found: error 1355");
}

// The open must find out by itself whether the server answers, by asking for its session list.
// Errors that mean no usable connection (1722, 53, 6, 1753) give no handle. Errors from a server
// that did answer (5, 1326) still give one, since other calls on it may succeed.
TEST(WindowsLayer, AnOpenAsksForTheSessionsAndAnUnreachableServerDoesNotOpen) {
    const struct {
        const char* name;
        const char16_t* server;
        std::uint32_t listingError;  // 0: the open's handle is valid
        bool opens;
        const char16_t* debugLine;
    } cases[] = {
        {"reached", u"TS01", 0, true, nullptr},
        {"RPC server unavailable", u"TS-DOWN", 1722, false,
         u"quarrow: server TS-DOWN: error 1722 (the server is down, or remote RPC is not allowed)"},
        {"network path not found", u"TS-GONE", 53, false,
         u"quarrow: server TS-GONE: error 53 (the name is not found on the network)"},
        {"a handle that is not valid", u"TS-BAD", 6, false,
         u"quarrow: server TS-BAD: error 6 (the system's open gave a handle that is not valid)"},
        {"no endpoint", u"TS-NOSVC", 1753, false,
         u"quarrow: server TS-NOSVC: error 1753 (the server runs no Remote Desktop Services)"},
        {"access denied", u"TS-DENY", 5, true,
         u"quarrow: server TS-DENY: error 5: Access is denied. (access denied: the account needs "
         u"the Query Information permission)"},
        {"another refusal", u"TS-ODD", 1326, true, u"quarrow: server TS-ODD: error 1326"},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
        Answers.sessions = {0, 2, 7};
        Answers.levelOne.call = ExportedCall::Answered;
        if (c.listingError != 0) {
            // Keyed by the server's name, so the error meets only the server that this case opens.
            Answers.listingErrors = {{c.server, c.listingError}};
        }
        ServerHandle server = WTSOpenServerW(c.server);
        EXPECT_EQ(server != nullptr, c.opens) << c.name;
        if (c.debugLine != nullptr) {
            EXPECT_EQ(Answers.errorLines, std::vector<std::u16string>{c.debugLine}) << c.name;
        } else {
            EXPECT_TRUE(Answers.errorLines.empty()) << c.name;
        }
        if (server == nullptr) {
            // The handle the system gave is closed all the same.
            EXPECT_EQ(Answers.closes, 1) << c.name;
            // Without a handle there is nothing left to list or to close.
            continue;
        }
        WTS_SESSION_INFOW* list = nullptr;
        std::uint32_t count = 0;
        const int listed = WTSEnumerateSessionsW(server, 0, 1, &list, &count);
        // A handle given despite a refusal does not hide it: the listing on that handle fails as
        // well.
        EXPECT_EQ(listed != 0, c.listingError == 0) << c.name;
        if (listed != 0) {
            // The open's own call answers: one round trip.
            EXPECT_EQ(Answers.sessionLists, 1) << c.name;
            // Stops before the third record is read if the list is shorter.
            ASSERT_EQ(count, 3u);
            EXPECT_EQ(list[2].SessionId, 7u);
            WTSFreeMemory(list);
            // A later listing asks the server again.
            Answers.sessions = {4};
            ASSERT_EQ(WTSEnumerateSessionsW(server, 0, 1, &list, &count), 1);
            // Two calls in all: the one the open made, whose result served the first listing, and
            // this one. Handing out the kept result again would give the three old sessions.
            EXPECT_EQ(Answers.sessionLists, 2);
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(list[0].SessionId, 4u);
            WTSFreeMemory(list);
        }
        WTSCloseServer(server);
        // One close for one open, also where the listing was refused.
        EXPECT_EQ(Answers.closes, 1) << c.name;
    }

    // The system's own open failing (Wine's stub) is not an open either.
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
    Answers.opens = false;
    EXPECT_EQ(WTSOpenServerW(u"TS01"), nullptr);
    // With no handle from the system there is nothing to ask the server with, so no session list
    // may be tried.
    EXPECT_EQ(Answers.sessionLists, 0);
    EXPECT_EQ(Answers.errorLines,
              std::vector<std::u16string>{u"quarrow: server TS01: the system cannot open TS01: "
                                          u"error 120"});
}

// A name with a port is opened nowhere, and the debug line says what to
// name instead, as the Linux layer says it; an IPv6 address is no port.
TEST(WindowsLayer, ANameWithAPortOpensNothingAndSaysSo) {
    const std::u16string smb = u" is no server name: a port has no place in it, as the calls go "
                               u"to the server's SMB port (TCP 445); name it alone, as ";
    // A colon with nothing behind it is refused like one with a port. For "[fe80::1]:3389" the
    // suggested name loses its brackets, while the bare fe80::1 opens although it is full of
    // colons.
    const struct {
        const char16_t* name;
        std::u16string debugLine;  // empty: opened
    } cases[] = {
        {u"TS01:3389", u"quarrow: server TS01:3389: \"TS01:3389\"" + smb + u"\"TS01\""},
        {u"ts01.corp.example:22", u"quarrow: server ts01.corp.example:22: "
                                  u"\"ts01.corp.example:22\"" + smb + u"\"ts01.corp.example\""},
        {u"TS01:", u"quarrow: server TS01:: \"TS01:\"" + smb + u"\"TS01\""},
        {u"[fe80::1]:3389", u"quarrow: server [fe80::1]:3389: \"[fe80::1]:3389\"" + smb +
                                u"\"fe80::1\""},
        {u"fe80::1", u""},
        {u"TS01", u""},
    };
    for (const auto& c : cases) {
        ResetAnswers();
        Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
        Answers.levelOne.call = ExportedCall::Answered;
        ServerHandle server = WTSOpenServerW(c.name);
        const std::string label(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        // An empty expected line doubles as the mark for a name that opens.
        EXPECT_EQ(server != nullptr, c.debugLine.empty()) << label;
        if (c.debugLine.empty()) {
            WTSCloseServer(server);
        } else {
            EXPECT_EQ(ErrorLines(), std::vector<std::u16string>{c.debugLine}) << label;
            // Nothing was asked of the system for it.
            EXPECT_TRUE(Answers.opened.empty()) << label;
        }
    }
}

TEST(WindowsLayer, AnOpenThatStallsPastTheDeadlineIsLeftBehind) {
    ResetAnswers();
    Answers.environment = {{u"QUARROW_DEBUG", u"1"}};
    // The stalled call waits for the test, however long the deadline: the
    // deadline always ends first. The probe, given its 5 s, never answers.
    StallOpensOf({u"STALLED"});
    // Short, so that the test does not wait long for an open that will not answer.
    WindowsUseOpenDeadline(std::chrono::milliseconds(20));
    EXPECT_EQ(WTSOpenServerW(u"STALLED"), nullptr);
    // Put back before anything else is opened; the next open would otherwise have only 20 ms to
    // answer.
    WindowsUseOpenDeadline(std::chrono::seconds(30));
    EXPECT_EQ(ErrorLines(),
              std::vector<std::u16string>{u"quarrow: server STALLED: no answer before the "
                                          u"open's deadline; the call is left behind"});
    // The walk goes on while the call is left behind.
    ServerHandle next = WTSOpenServerW(u"TS02");
    EXPECT_NE(next, nullptr);
    WTSCloseServer(next);
    // Let go at last, the call closes what it opened by itself.
    LetStalledOpensGo();
    // The close happens in the call left behind, after its caller has long had a null handle, so
    // the test has to wait for it and cannot simply read a counter.
    EXPECT_TRUE(AwaitStalledCloses(1));
}

TEST(WindowsLayer, SessionTimesInSecondsSince1970AndIdleSeconds) {
    constexpr std::int64_t Unknown = WTSTimeUnknown;
    // 2022-06-18 04:26:40 UTC in the system's 100 ns since 1601.
    constexpr std::int64_t Logon = 133000000000000000;
    // Zero in a time means not known, for the logon as for the last input, and comes out as
    // Unknown. A single tick is already a time: it yields -11644473600, the start of 1601 counted
    // from 1970. The tick count of 1970 itself must yield 0 and not Unknown.
    const struct {
        SessionTimes times;
        std::uint32_t state;
        // Ticks divided by 10000000, less the 11644473600 seconds between 1601 and 1970:
        // 13300000000 - 11644473600 = 1655526400.
        std::int64_t logon;
        // The server's current time less the last input, in whole seconds. In the first case that
        // is 1030.5 - 1000 = 30.5, cut to 30. Equal times give 0, which is a known idle time.
        std::int64_t idle;
    } cases[] = {
        {{WTSActive, Logon, Logon + 1000 * 10000000LL, Logon + 1030 * 10000000LL + 5000000}, 0,
         1655526400, 30},
        {{WTSDisconnected, Logon, 0, Logon}, 4, 1655526400, Unknown},
        {{WTSActive, 0, Logon, Logon}, 0, Unknown, 0},
        // A last input later than the server's own time is not an idle time.
        {{WTSActive, Logon, Logon + 10, Logon}, 0, 1655526400, Unknown},
        {{WTSListen, 1, 0, 0}, 6, -11644473600, Unknown},
        {{WTSActive, 116444736000000000, 0, 0}, 0, 0, Unknown},
    };
    ResetAnswers();
    ServerHandle server = WTSOpenServerW(u"TS01");
    ASSERT_NE(server, nullptr);
    for (const auto& c : cases) {
        // The handle stays open through all cases; each query has to fetch the times anew to see
        // this change.
        Answers.times = c.times;
        void* answer = nullptr;
        std::uint32_t bytes = 0;
        ASSERT_EQ(WTSQuerySessionInformationW(server, 1, WTSSessionInfo, &answer, &bytes), 1);
        ASSERT_EQ(bytes, sizeof(WTS_SESSION_STATE_INFO));
        const auto* info = static_cast<const WTS_SESSION_STATE_INFO*>(answer);
        EXPECT_EQ(info->State, c.state);
        EXPECT_EQ(info->LogonTime, c.logon) << c.times.logonTime;
        EXPECT_EQ(info->IdleSeconds, c.idle) << c.times.lastInputTime;
        WTSFreeMemory(answer);
    }
    // A failed system call must reach the caller as 0 rather than as a record of unknown times.
    Answers.timesWork = false;
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    EXPECT_EQ(WTSQuerySessionInformationW(server, 1, WTSSessionInfo, &answer, &bytes), 0);
    WTSCloseServer(server);
}

TEST(WindowsLayer, SessionListsInTheSeamsRecords) {
    ResetAnswers();
    ServerHandle server = WTSOpenServerW(u"TS01");
    ASSERT_NE(server, nullptr);
    // An empty list is a success with count 0. The last list holds an id just above 16 bits and
    // the greatest 32-bit value, which a narrower or signed field would alter.
    const std::vector<std::vector<std::uint32_t>> lists = {{}, {7}, {1, 65536, 4294967295u}};
    for (const auto& ids : lists) {
        Answers.sessions = ids;
        WTS_SESSION_INFOW* list = nullptr;
        // Not 0 beforehand, so that the empty list shows that the call writes the count itself.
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
    ResetAnswers();
    ServerHandle server = WTSOpenServerW(u"TS01");
    ASSERT_NE(server, nullptr);
    // The address bytes must come through as the system gave them, without interpretation,
    // whatever the family. The cases are an IPv4 address at offset 2, an IPv6 family with its last
    // byte set so that a short copy would show, no address at all, and an unknown family with
    // twenty different bytes.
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
        // All twenty bytes are compared, including those that the family does not use.
        EXPECT_EQ(std::memcmp(address->Address, c.bytes, 20), 0) << c.family;
        WTSFreeMemory(answer);
    }
    WTSCloseServer(server);
}

TEST(WindowsLayer, TextsServersAndTheLangroupAreCopies) {
    ResetAnswers();
    ServerHandle server = WTSOpenServerW(u"TS01");
    // Five units, two of them outside ASCII. The size expected below counts the terminator and two
    // bytes a unit: (5 + 1) * 2 = 12.
    Answers.text = u"j\u00f6rg\u0141";
    void* answer = nullptr;
    std::uint32_t bytes = 0;
    ASSERT_EQ(WTSQuerySessionInformationW(server, 1, WTSUserName, &answer, &bytes), 1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(answer)), Answers.text);
    EXPECT_EQ(bytes, (Answers.text.size() + 1) * 2);
    WTSFreeMemory(answer);
    WTSCloseServer(server);

    // The empty name in the middle must be kept: dropping it would shift the names after it and
    // change the count.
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
    // The status is handed on as the return value, and the caller's pointer is left alone.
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
    // The size is both input and output in this call, so it is set back to the buffer's 16 units
    // before the second use.
    size = 16;
    EXPECT_EQ(GetComputerNameW(name, &size), 0);
}

}  // namespace
