/*
 * Checks the byte format of fuzz inputs in both directions. One test encodes a case full of
 * extreme values, decodes it and compares the parts, then decodes the same bytes with their end
 * cut off; the other decodes a few bytes that no encoder wrote. Together they hold the decoder to
 * accepting short input without failing.
 */
#include "fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FuzzCase, EncodedCaseDecodesToItself) {
    FuzzCase original;
    // The length 3 is given because the string holds a zero byte, which would otherwise end it
    // early.
    original.arguments = {"*", std::string("\xff\0x", 3), ""};
    original.domain.computerName = u"HERE";
    original.domain.domain = u"CORP";
    // A surrogate without its partner is not valid UTF-16, yet it must come back unchanged.
    original.domain.servers = std::vector<std::u16string>{u"A", std::u16string(1, char16_t(0xD800))};
    SimHost host;
    host.name = u"A";
    SimSession session;
    session.id = 4294967295u;
    session.userName = u"u";
    session.initialProgram = std::u16string(70000, u'p');  // cut to 65535 units
    session.clientAddress.AddressFamily = 2;
    session.clientAddress.Address[5] = 9;
    session.refused = {WTSClientAddress, WTSInitialProgram, WTSSessionInfo};
    // Values far outside 32 bits, and the lowest 64-bit one, show that the times keep their full
    // width and sign.
    session.stateInfo = {WTSShadow, -62135596800, INT64_MIN};
    host.sessions = std::vector<SimSession>{session};
    // Host B has no session list at all, which must stay distinct from an empty list.
    original.domain.hosts = {host, SimHost{u"B", std::nullopt}};

    const std::string bytes = EncodeFuzzCase(original);
    const FuzzCase decoded =
        DecodeFuzzCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(decoded.arguments, original.arguments);
    EXPECT_EQ(decoded.domain.computerName, u"HERE");
    EXPECT_EQ(decoded.domain.domain, original.domain.domain);
    EXPECT_EQ(decoded.domain.servers, original.domain.servers);
    // Stops the test here if a host is missing, since the lines below index both.
    ASSERT_EQ(decoded.domain.hosts.size(), 2u);
    EXPECT_FALSE(decoded.domain.hosts[1].sessions.has_value());
    const SimSession& back = decoded.domain.hosts[0].sessions->at(0);
    EXPECT_EQ(back.id, session.id);
    EXPECT_EQ(back.initialProgram.size(), 65535u);
    EXPECT_EQ(back.clientAddress.Address[5], 9);
    EXPECT_EQ(back.refused, session.refused);
    EXPECT_FALSE(back.refuseAll);
    EXPECT_EQ(back.stateInfo.State, WTSShadow);
    EXPECT_EQ(back.stateInfo.LogonTime, -62135596800);
    EXPECT_EQ(back.stateInfo.IdleSeconds, INT64_MIN);

    // Without the state answers at the end, as inputs were written before
    // them, each session keeps the simulator's default.
    const std::string without = bytes.substr(0, bytes.size() - 20);
    // The 20 bytes removed cover the state, logon time and idle seconds of the single session; the
    // program text before them must stay whole.
    const FuzzCase older =
        DecodeFuzzCase(reinterpret_cast<const std::uint8_t*>(without.data()), without.size());
    const SimSession& plain = older.domain.hosts.at(0).sessions->at(0);
    EXPECT_EQ(plain.initialProgram.size(), 65535u);
    EXPECT_EQ(plain.stateInfo.State, WTSActive);
    EXPECT_EQ(plain.stateInfo.LogonTime, WTSTimeUnknown);
    EXPECT_EQ(plain.stateInfo.IdleSeconds, WTSTimeUnknown);
}

// The first byte asks for four arguments but the input ends within the first, which keeps its one
// letter without padding. The zeros read after that give no hosts and no server list.
TEST(FuzzCase, AnyBytesDecode) {
    // A truncated input reads as zeros past its end and yields a small case.
    const std::uint8_t bytes[] = {4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    const FuzzCase decoded = DecodeFuzzCase(bytes, sizeof bytes);
    ASSERT_EQ(decoded.arguments.size(), 4u);
    EXPECT_EQ(decoded.arguments[0], "a");
    EXPECT_TRUE(decoded.domain.hosts.empty());
    EXPECT_FALSE(decoded.domain.servers.has_value());
}

}  // namespace
