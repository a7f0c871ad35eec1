// The computer's name and domain as the Linux layer derives them, without any
// network lookup, and the files that it derives them from.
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

// The workgroup that the "workgroup" setting of a Samba configuration's text
// names in its global section ("[global]", or the lines before any section),
// the last setting winning, or none. Section and key names are compared
// without regard to letter case; lines starting with "#" or ";" are comments.
std::optional<std::string> WorkgroupFromSambaConfig(std::string_view text);

// The name that stands for a computer that is in no domain and names no
// workgroup of its own.
inline constexpr char DefaultWorkgroup[] = "WORKGROUP";

// The workstation's domain or workgroup: the DNS domain of DomainFromNames;
// else the workgroup of the Samba configuration; else DefaultWorkgroup. A
// file's text is absent (nullopt) when the file exists but cannot be read; a
// missing file has the empty text. None when the answer cannot be learned:
// when a file that would be consulted could not be read.
std::optional<std::string> WorkstationDomain(std::string_view hostName,
                                             const std::optional<std::string>& resolverText,
                                             const std::optional<std::string>& sambaText);

// This computer's host name, as gethostname gives it; empty when it cannot be
// had.
std::string HostName();

// The texts of the resolver file and of the Samba configuration, as
// WorkstationDomain takes them: empty for a missing file, none for one that is
// there but cannot be read. LinuxUseNameFiles (linux_testing.h) points the
// tests' elsewhere.
std::optional<std::string> ResolverText();
std::optional<std::string> SambaConfigText();
