// The computer's names: its name and domain from the host name and the
// resolver, and Samba's workgroup where there is no domain.
#include "platform/linux/servers/names.h"

#include <gtest/gtest.h>

namespace {

// The host name is cut at its first dot, and what follows is the domain, ahead of anything the
// resolver says: ts01.corp.example.org gives corp.example.org despite the search line. Otherwise
// the last search or domain line wins, and of a search list only its first name counts.
TEST(LinuxNames, ComputerNameAndDomainFromHostAndResolver) {
    const struct {
        const char* host;
        const char* resolver;
        const char* computer;
        // None when neither source names a domain; a lone root dot counts as no name.
        std::optional<std::string> domain;
    } cases[] = {
        {"ts01.corp.example.org", "search other.example\n", "ts01", "corp.example.org"},
        {"ts01", "search a.example b.example\n", "ts01", "a.example"},
        {"ts01", "domain one.example\nsearch two.example\n", "ts01", "two.example"},
        {"ts01", "search two.example\ndomain one.example\n", "ts01", "one.example"},
        {"ts01", "nameserver 10.0.0.1\n", "ts01", std::nullopt},
        {"ts01", "", "ts01", std::nullopt},
        {"ts01", "# search commented.example\n;domain also.example\n", "ts01", std::nullopt},
        {"ts01", "search\tcorp.example.  # trailing\n", "ts01", "corp.example"},
        {"ts01", "search .\n", "ts01", std::nullopt},
        {"ts01", "searching x.example\ndomainx y\n", "ts01", std::nullopt},
        {"ts01", "search corp.example\r\n", "ts01", "corp.example"},
        {"ts01.", "search r.example", "ts01", "r.example"},  // nothing after the dot
        {"", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputerNameFromHostName(c.host), c.computer) << c.host;
        EXPECT_EQ(DomainFromNames(c.host, c.resolver), c.domain) << c.host << " / " << c.resolver;
    }
}

// The sources are tried in order: the host name's domain, the resolver's, Samba's workgroup, then
// the default WORKGROUP. An unreadable file yields the error only if the answer depends on it, so
// a dotted host name needs neither file.
TEST(LinuxNames, WorkgroupWhenThereIsNoDomain) {
    // A later workgroup line replaces an earlier one, so a reader that ignored sections would
    // answer NOT-GLOBAL here instead of SALES. The capital and the padding check that keys match
    // in either case and values are trimmed.
    const std::string samba =
        "# workgroup = COMMENTED\n"
        "[global]\n"
        "   Workgroup = SALES   \n"
        "[homes]\n"
        "   workgroup = NOT-GLOBAL\n";
    const struct {
        const char* host;
        std::optional<std::string> resolver;  // none: there but unreadable
        std::optional<std::string> samba;
        std::optional<std::string> domain;    // none: the domain error
    } cases[] = {
        {"ts01", "", "", "WORKGROUP"},
        {"ts01", "nameserver 10.0.0.1\n", samba, "SALES"},
        {"ts01", "", "[homes]\nworkgroup = NOT-GLOBAL\n", "WORKGROUP"},
        {"ts01", "", "; workgroup = COMMENTED\n#workgroup=ALSO\n", "WORKGROUP"},
        {"ts01", "", "workgroup = BEFORE-ANY-SECTION\n", "BEFORE-ANY-SECTION"},
        {"ts01", "", "[GLOBAL]\nworkgroup=A\nworkgroup = B\n", "B"},
        {"ts01", "", "[global]\nworkgroup =\n", "WORKGROUP"},
        {"ts01", "", "[global]\r\nworkgroup = CRLF\r\n", "CRLF"},
        {"ts01", "search corp.example\n", samba, "corp.example"},  // a DNS domain first
        {"ts01.corp.example", std::nullopt, std::nullopt, "corp.example"},
        {"ts01", std::nullopt, samba, std::nullopt},
        {"ts01", "", std::nullopt, std::nullopt},
        {"ts01", "domain corp.example\n", std::nullopt, "corp.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkstationDomain(c.host, c.resolver, c.samba), c.domain)
            << c.host << " / " << c.resolver.value_or("(unreadable)") << " / "
            << c.samba.value_or("(unreadable)");
    }
}

}  // namespace
