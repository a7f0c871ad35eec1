// A login's console rule, its client's name and its client's address, from
// the record's line and host.
#include "platform/linux/clients.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace {

TEST(LinuxLogins, ConsoleRuleForLocalLogins) {
    const struct {
        const char* line;
        const char* host;
        const char* station;
    } cases[] = {
        {"tty1", "", "Console"},       {"tty12", ":0", "Console"},
        {"console", "", "Console"},    {":0", ":0", "Console"},
        {":1", ":1.0", "Console"},     {"pts/0", "", "pts/0"},
        {"tty1", "10.0.0.5", "tty1"},  {"ttyS0", "", "ttyS0"},
        {"tty", "", "tty"},            {":0", "host:0", ":0"},
        {"pts/3", ":pts/1:S.0", "pts/3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinStationNameOf(c.line, c.host), c.station) << c.line << " " << c.host;
    }
}

TEST(LinuxLogins, ClientNameDropsTheDisplayPart) {
    const struct {
        const char* host;
        const char* client;
    } cases[] = {
        {"pc42.corp.example", "pc42.corp.example"},
        {"10.1.2.3", "10.1.2.3"},
        {"10.1.2.3:0", "10.1.2.3"},
        {"pc42:10.0", "pc42"},
        {":0", ""},
        {":pts/1:S.0", ":pts/1"},  // a session inside a terminal multiplexer
        {"tmux(1234).%0", "tmux(1234).%0"},
        {"::1", "::1"},            // an IPv6 literal keeps its last group
        {"fe80::1:2", "fe80::1:2"},
        {"host:abc", "host:abc"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientNameOf(c.host), c.client) << c.host;
    }
}

std::string Dotted(const WTS_CLIENT_ADDRESS& address) {
    if (address.AddressFamily != AF_INET) {
        return "family " + std::to_string(address.AddressFamily);
    }
    return std::to_string(address.Address[2]) + "." + std::to_string(address.Address[3]) + "." +
           std::to_string(address.Address[4]) + "." + std::to_string(address.Address[5]);
}

TEST(LinuxLogins, ClientAddressFromTheRecordOrItsHost) {
    const auto words = [](const char* text, int family) {
        std::array<std::int32_t, 4> address{};
        EXPECT_EQ(inet_pton(family, text, address.data()), 1) << text;
        return address;
    };
    const struct {
        std::array<std::int32_t, 4> address;
        const char* host;
        std::string shown;
    } cases[] = {
        {words("127.0.0.1", AF_INET), "", "127.0.0.1"},
        {words("10.200.3.4", AF_INET), "elsewhere", "10.200.3.4"},  // the record wins
        {words("::ffff:192.168.1.9", AF_INET6), "", "192.168.1.9"},
        {words("2001:db8::7", AF_INET6), "", "family 23"},
        {{0, 0, 0, 0}, "172.16.0.1", "172.16.0.1"},
        {{0, 0, 0, 0}, "172.16.0.1:0", "172.16.0.1"},
        {{0, 0, 0, 0}, "pc42", "family 0"},
        // No address recorded, and a host that writes one out, as logind's
        // remote host does.
        {{0, 0, 0, 0}, "2001:db8::9", "family 23"},
        {{0, 0, 0, 0}, "::ffff:10.9.8.7", "10.9.8.7"},
        {{0, 0, 0, 0}, "::", "family 0"},
        {{0, 0, 0, 0}, "1.2.3", "family 0"},
        {{0, 0, 0, 0}, "", "family 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dotted(ClientAddressOf(c.address.data(), c.host)), c.shown) << c.host;
    }
    // The sixteen bytes in network order from Address[2] on, from the
    // record's address and from a host's literal alike.
    for (const WTS_CLIENT_ADDRESS& v6 :
         {ClientAddressOf(words("2001:db8::7", AF_INET6).data(), ""),
          ClientAddressOf(std::array<std::int32_t, 4>{}.data(), "2001:db8::7")}) {
        EXPECT_EQ(v6.AddressFamily, ClientFamilyInet6);
        EXPECT_EQ(std::memcmp(&v6.Address[2], "\x20\x01\x0d\xb8", 4), 0);
        EXPECT_EQ(v6.Address[17], 0x07);
    }
}

}  // namespace
