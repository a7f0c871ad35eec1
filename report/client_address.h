// A client's address as text.
#pragma once

#include "report/session_record.h"

#include <cstdint>
#include <string>

// The dotted form of an IPv4 address, its four numbers first number first,
// each in decimal without leading zeros: "10.1.2.3".
std::u16string DottedIpv4Text(const std::uint8_t numbers[4]);

// The text form of an IPv6 address (sixteen bytes in network order) that
// RFC 5952 recommends: groups of small hexadecimal digits without leading
// zeros, the longest run of two or more zero groups (the first of the
// longest) as "::", and an IPv4-mapped address as "::ffff:a.b.c.d".
std::u16string Ipv6Text(const std::uint8_t bytes[16]);
