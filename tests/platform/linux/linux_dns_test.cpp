// The domain's server list from DNS-SD: which answers of a name server mean
// "no records" and which mean the listing failed, read from the reply itself,
// and the same through the C library's resolver against name servers on
// loopback that answer each way.
#include "platform/common/process/command_line.h"
#include "platform/linux/linux_testing.h"
#include "platform/linux/servers/server_list.h"
#include "platform/platform.h"
#include "tests/support/debug_lines.h"
#include "tests/support/name_server.h"
#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checks how DNS answers turn into a server list, from the bytes of one reply up to whole runs of
// the program. The first test builds reply headers by hand; the later ones start a NameServer on
// loopback, direct the layer's queries to its port with LinuxUseNameServer, and compare the
// outcome, the list, the debug lines or the printed report. The name server, the name files and
// the environment variables are settings of the whole process, so the tests that change them set
// or clear them again at their end.
TEST(DnsSd, OutcomeOfAFailedQueryFromItsReply) {
    const struct {
        bool replied;
        unsigned code;
        int error;
        DnsOutcome outcome;
        const char* reason;
    } cases[] = {
        {true, 3, 0, DnsOutcome::NoRecords, ""},  // NXDOMAIN
        {true, 0, 0, DnsOutcome::NoRecords, ""},  // NODATA: no records of the type
        {true, 2, 0, DnsOutcome::Failed, "SERVFAIL"},
        {true, 5, 0, DnsOutcome::Failed, "REFUSED"},
        {true, 4, 0, DnsOutcome::Failed, "response code 4"},
        {true, 2, ECONNREFUSED, DnsOutcome::Failed, "SERVFAIL"},  // the reply tells
        {false, 0, ECONNREFUSED, DnsOutcome::Failed, "no name server listening"},
        {false, 0, ETIMEDOUT, DnsOutcome::Failed, "no answer in time"},
        {false, 0, 0, DnsOutcome::Failed, "no answer in time"},
    };
    for (const auto& c : cases) {
        // The first two bytes are the message's ID; the rest starts as zero, so the header counts
        // no records.
        unsigned char reply[512] = {0x12, 0x34};
        // 0x81 sets the header's QR bit, which marks a response, and RD. With 0 the buffer holds
        // no response, so the reason has to come from c.error.
        reply[2] = c.replied ? 0x81 : 0;
        // The response code is the low four bits, beside the RA bit: code 3 gives 0x83.
        reply[3] = static_cast<unsigned char>(0x80 | c.code);
        std::string reason;
        EXPECT_EQ(OutcomeOfFailedQuery(reply, sizeof reply, c.error, &reason), c.outcome)
            << c.code << " " << c.error;
        EXPECT_EQ(reason, c.reason) << c.code << " " << c.error;
    }
    std::string reason;
    // A DNS header takes twelve bytes, so these four are no whole reply, although their flags
    // would read as a response with code 2.
    const unsigned char cut[4] = {0, 0, 0x81, 0x82};
    EXPECT_EQ(OutcomeOfFailedQuery(cut, 4, 0, &reason), DnsOutcome::Failed);
}

// A loopback port that nothing listens on, for as long as it is not reused.
unsigned ClosedPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then tells.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // With the socket closed, a query to this port is refused at once, where a server that stays
    // silent would let it run into the timeout.
    close(fd);
    return ntohs(address.sin_port);
}

TEST(DnsSd, NameServersThatAnswerEachWay) {
    const std::string failed = "quarrow: the DNS query for _ssh._tcp.corp.test failed: ";
    const struct {
        Answer answer;
        DnsOutcome outcome;
        std::string said;
    } cases[] = {
        {Answer::NoSuchName, DnsOutcome::NoRecords, ""},
        {Answer::NoData, DnsOutcome::NoRecords, ""},
        {Answer::ServerFailure, DnsOutcome::Failed, failed + "SERVFAIL\n"},
        {Answer::Refused, DnsOutcome::Failed, failed + "REFUSED\n"},
        {Answer::Silence, DnsOutcome::Failed, failed + "no answer in time\n"},
    };
    for (const auto& c : cases) {
        const NameServer server(c.answer);
        LinuxUseNameServer("127.0.0.1", server.port());
        // The stale entry shows that a query without usable records empties the list. Answered is
        // a start value that no case expects, so an outcome left unset would fail the test.
        std::vector<ListedServer> servers{ListedServer{u"stale", u"", 0}};
        DnsOutcome outcome = DnsOutcome::Answered;
        EXPECT_EQ(DebugLinesOf([&] { outcome = ServersFromDnsSd("corp.test", &servers); }),
                  c.said);
        EXPECT_EQ(outcome, c.outcome) << static_cast<int>(c.answer);
        EXPECT_TRUE(servers.empty());
    }
    // No reply arrives here, so the reason comes from the socket's error and differs from the
    // silent server's "no answer in time".
    LinuxUseNameServer("127.0.0.1", ClosedPort());
    std::vector<ListedServer> servers;
    DnsOutcome outcome = DnsOutcome::Answered;
    EXPECT_EQ(DebugLinesOf([&] { outcome = ServersFromDnsSd("corp.test", &servers); }),
              failed + "no name server listening\n");
    EXPECT_EQ(outcome, DnsOutcome::Failed);
    LinuxUseNameServer(nullptr, 0);
}

TEST(DnsSd, ATargetIsListedOnlyAsTheAnswerNamedIt) {
    // A label may hold any byte, a "." among them: "srv.evil" is one label,
    // which the resolver shows as srv\.evil; its first label is not "srv\".
    const auto instance = [](const char* name) {
        return WireName({name, "_ssh", "_tcp", "corp", "test"});
    };
    const std::string service = WireName({"_ssh", "_tcp", "corp", "test"});
    // The PTR records lead from the service to its four instances, and each SRV record gives one
    // instance's port and target. Only a's target has a plain first label; b's holds a dot, c's a
    // backslash and d's an escape character.
    const NameServer server(std::vector<ServedRecord>{
        {service, ns_t_ptr, instance("a")},
        {service, ns_t_ptr, instance("b")},
        {service, ns_t_ptr, instance("c")},
        {service, ns_t_ptr, instance("d")},
        {instance("a"), ns_t_srv, SrvData(22, {"srv-a", "corp", "test"})},
        {instance("b"), ns_t_srv, SrvData(22, {"srv.evil", "corp", "test"})},
        {instance("c"), ns_t_srv, SrvData(2222, {"srv\\", "corp", "test"})},
        {instance("d"), ns_t_srv, SrvData(22, {"srv\x1b[2J", "corp", "test"})},
    });
    LinuxUseNameServer("127.0.0.1", server.port());
    std::vector<ListedServer> servers;
    DnsOutcome outcome = DnsOutcome::Failed;
    const std::string said =
        DebugLinesOf([&] { outcome = ServersFromDnsSd("corp.test", &servers); });
    EXPECT_EQ(outcome, DnsOutcome::Answered);
    // This has to stop the test on a mismatch, because servers[0] is read next.
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].name, u"srv-a");
    EXPECT_EQ(servers[0].target, u"srv-a.corp.test");
    EXPECT_EQ(servers[0].port, 22u);
    const std::string left = ", which is no host name; it is left out of the list\n";
    EXPECT_EQ(said, "quarrow: the SRV record of b._ssh._tcp.corp.test names srv\\.evil.corp.test" +
                        left + "quarrow: the SRV record of c._ssh._tcp.corp.test names "
                               "srv\\\\.corp.test" + left +
                        "quarrow: the SRV record of d._ssh._tcp.corp.test names "
                        "srv\\027[2J.corp.test" + left);
    LinuxUseNameServer(nullptr, 0);
}

TEST(DnsSd, AFailingNameServerFailsTheListingAndNoRecordsFallBack) {
    // The domain comes from the resolver file; no servers file is read.
    const std::string resolver = std::string(::testing::TempDir()) + "quarrow-resolv-" +
                                 std::to_string(getpid());
    std::FILE* file = std::fopen(resolver.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("search corp.test\n", file);
    std::fclose(file);
    // A servers file would be used ahead of DNS, so the variable that names one is cleared, and
    // the user's configuration directory is set to one that does not exist.
    unsetenv("QUARROW_SERVERS");
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    // The system-wide file has a fixed path that the two settings above do not move, so the test
    // cannot run where it exists.
    if (access("/etc/quarrow/servers", F_OK) == 0) {
        GTEST_SKIP() << "/etc/quarrow/servers lists the servers here";
    }
    const auto listing = [&](Answer answer) {
        // The server is local to the call and has to outlive the program's run below, which sends
        // its queries to this port.
        const NameServer server(answer);
        LinuxUseNameServer("127.0.0.1", server.port());
        LinuxUseNameFiles(resolver.c_str(), "/nonexistent/smb.conf");
        // Drops what earlier runs printed, so that the text returned is this run's alone.
        TakeCapturedOutput();
        RunQuarrowMain({u"quarrow", u"nobody-at-all", u"/SERVER:*"});
        return TakeCapturedOutput();
    };
    EXPECT_EQ(listing(Answer::ServerFailure),
              "\n\n*** Could not locate Domain as specified. Search failed. ***\n");
    EXPECT_EQ(listing(Answer::Silence),
              "\n\n*** Could not locate Domain as specified. Search failed. ***\n");
    // No records: this computer alone, as in a domain without DNS-SD.
    EXPECT_EQ(listing(Answer::NoSuchName).find("Could not locate"), std::string::npos);
    std::remove(resolver.c_str());
    unsetenv("XDG_CONFIG_HOME");
    LinuxUseNameServer(nullptr, 0);
    // Names the usual system files again, as the resolver file written above has been removed.
    LinuxUseNameFiles("/etc/resolv.conf", "/etc/samba/smb.conf");
}

// With QUARROW_DEBUG=1 a walk names the source of its server list, and says
// when the pattern's prefix matches none of its servers.
TEST(ServerList, TheDebugLinesNameItsSourceAndAPrefixThatMatchesNone) {
    if (access("/etc/quarrow/servers", F_OK) == 0) {
        GTEST_SKIP() << "/etc/quarrow/servers lists the servers here";
    }
    const std::string stem = std::string(::testing::TempDir()) + "quarrow-list-" +
                             std::to_string(getpid());
    const std::string resolver = stem + "-resolv";
    const std::string servers = stem + "-servers";
    for (const auto& [path, text] : {std::pair(resolver, "search corp.test\n"),
                                     std::pair(servers, "srv-a\nsrv-b\n")}) {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    LinuxUseNameFiles(resolver.c_str(), "/nonexistent/smb.conf");
    // The first walk takes its list from the servers file; this server's "no such name" is for the
    // second walk, which has no such file.
    const NameServer server(Answer::NoSuchName);
    LinuxUseNameServer("127.0.0.1", server.port());
    const auto walk = [](const char16_t* pattern) {
        TakeCapturedOutput();
        TakeCapturedError();
        // The layer's lines reach the file of standard error, the program's
        // own the seam's.
        std::string lines =
            DebugLinesOf([&] { RunQuarrowMain({u"quarrow", u"nobody-at-all", pattern}); });
        // A prefix that matches no server prints nothing in the report itself; the explanation is
        // found in the debug lines alone.
        EXPECT_EQ(TakeCapturedOutput(), "");
        // The two channels are joined in a fixed order, the layer's lines first, so the expected
        // texts do not depend on how the lines were mixed in time.
        return lines + TakeCapturedError();
    };
    setenv("QUARROW_SERVERS", servers.c_str(), 1);
    // The list holds srv-a and srv-b, and neither begins with "zz", hence the count of 2.
    EXPECT_EQ(walk(u"/SERVER:zz*"), "quarrow: server list: the servers file " + servers +
                                        "\nquarrow: server list: none of its 2 servers begins "
                                        "with 'zz'\n");
    // With the variable gone, the same pattern goes on to DNS-SD, finds no records there and ends
    // with a list of one, this computer.
    unsetenv("QUARROW_SERVERS");
    EXPECT_EQ(walk(u"/SERVER:zz*"),
              "quarrow: server list: no DNS-SD records of _ssh._tcp.corp.test\n"
              "quarrow: server list: this computer alone\n"
              "quarrow: server list: none of its 1 servers begins with 'zz'\n");
    std::remove(resolver.c_str());
    std::remove(servers.c_str());
    unsetenv("XDG_CONFIG_HOME");
    LinuxUseNameServer(nullptr, 0);
    LinuxUseNameFiles("/etc/resolv.conf", "/etc/samba/smb.conf");
}

}  // namespace
