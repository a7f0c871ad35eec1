// The directory that QUARROW_DIRECTORY names: ldap://HOST[:PORT][/BASE].
// Pure text rules, without a call into the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where a directory is asked, as its URL gives it.
struct DirectoryUrl {
    std::u16string host;       // a name or an address, IPv6 without its [ ]
    std::uint32_t port = 389;  // 1 to 65535
    std::u16string base;       // empty: none given
};

// The parts of `url`: the scheme ldap:// in any letter case, a host (a
// name, an address, or an IPv6 address in [ ]), a port of 1 to 65535 after
// a colon (389 unless given), and a base after a slash, its %XX escapes
// undone as UTF-8 bytes. None when the text is not such a URL, or asks for
// more than that (attributes, scope or filter after a "?").
std::optional<DirectoryUrl> ParseDirectoryUrl(std::u16string_view url);
