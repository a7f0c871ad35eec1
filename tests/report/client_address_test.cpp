#include "report/client_address.h"

#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(Ipv6Text, TheFormThatRfc5952Recommends) {
    const struct {
        std::vector<std::uint16_t> groups;
        std::string text;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {{0xfe80, 0, 0, 0, 0x0202, 0xb3ff, 0xfe1e, 0x8329}, "fe80::202:b3ff:fe1e:8329"},
        // Small letters, and no leading zeros.
        {{0x2001, 0x0DB8, 0x00AB, 0x000C, 0xABCD, 0x0EF0, 0x0001, 0x0010},
         "2001:db8:ab:c:abcd:ef0:1:10"},
        // One zero group is written as 0, never as "::".
        {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
        // The longest run of zero groups; the first of two as long.
        {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}, "2001:db8:0:0:1::"},
        {{0x2001, 0, 0, 1, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0, 0, 1, 0, 0, 1, 0, 0}, "::1:0:0:1:0:0"},
        {{0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        // An IPv4-mapped address ends in its dotted form.
        {{0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}, "::ffff:192.0.2.1"},
        {{0, 0, 0, 0, 0, 0xffff, 0, 0}, "::ffff:0.0.0.0"},
        // Not mapped: another group before the ffff, or ffff elsewhere.
        {{0, 0, 0, 0, 1, 0xffff, 0xc000, 0x0201}, "::1:ffff:c000:201"},
        {{0, 0, 0, 0, 0, 0, 0xc000, 0x0201}, "::c000:201"},
    };
    for (const auto& c : cases) {
        std::uint8_t bytes[16];
        for (int i = 0; i < 8; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(c.groups[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(c.groups[i] & 0xFF);
        }
        EXPECT_EQ(Utf16ToUtf8(Ipv6Text(bytes)), c.text);
    }
}

TEST(DottedIpv4Text, DecimalNumbersWithoutLeadingZeros) {
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    const std::uint8_t high[4] = {255, 255, 255, 255};
    const std::uint8_t mixed[4] = {10, 7, 100, 9};
    EXPECT_EQ(DottedIpv4Text(zero), u"0.0.0.0");
    EXPECT_EQ(DottedIpv4Text(high), u"255.255.255.255");
    EXPECT_EQ(DottedIpv4Text(mixed), u"10.7.100.9");
}

}  // namespace
