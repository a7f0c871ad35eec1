// The computer's name and domain as the Linux layer derives them, without any
// network lookup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host name up to its first ".".
std::string ComputerNameFromHostName(std::string_view hostName);

// The DNS domain: the part of the host name after its first "."; else the
// first name of the last "domain" or "search" line of the resolver file's
// text; else none. A trailing "." is dropped, and a name that is then empty
// is none.
std::optional<std::string> DomainFromNames(std::string_view hostName,
                                           std::string_view resolverText);
