// Where a login came from, as the Linux layer names it: the window station,
// the client's name and its address, from a login's line, host and address.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string_view>

// The 4 bytes, in network order, of an IPv4 literal ("10.0.0.7"); false, with
// `bytes` untouched, for any other text.
bool ParseIpv4(std::string_view text, std::uint8_t bytes[4]);

// The 16 bytes of an IPv6 literal ("fe80::1"); false, with `bytes` untouched,
// for any other text.
bool ParseIpv6(std::string_view text, std::uint8_t bytes[16]);

// The window-station name: `line` itself, or "Console" for a local console
// login (line "console", "ttyN" or ":N", with no host or a bare display
// ":N[.S]").
std::string_view WinStationNameOf(std::string_view line, std::string_view host);

// The client name, a prefix of `host`: the host without a trailing display
// part (":N", ":N.S", or a terminal multiplexer's ":S.N"); an IPv6 literal
// is kept whole.
std::string_view ClientNameOf(std::string_view host);

// The client address, from the record's (network order) or, where it holds
// none, from the client name where that is an IPv4 or IPv6 literal (as
// logind's remote host is): AF_INET with the four bytes in Address[2..5] for
// an IPv4 address (in the first word alone, or v4-mapped); family 23 with the
// sixteen bytes in Address[2..17] for an IPv6 address; family 0 otherwise.
WTS_CLIENT_ADDRESS ClientAddressOf(const std::int32_t address[4], std::string_view host);
