// QUARROW_DIRECTORY's URL, read into where the directory is asked.
#include "platform/windows/directory_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string Shown(const std::u16string& text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return bytes;
}

TEST(DirectoryUrl, HostPortAndBase) {
    const struct {
        const char16_t* url;
        const char16_t* host;
        std::uint32_t port;
        const char16_t* base;
    } cases[] = {
        {u"ldap://dc1", u"dc1", 389, u""},
        {u"ldap://dc1/", u"dc1", 389, u""},
        {u"LDAP://10.0.0.5:3268/DC=corp,DC=example", u"10.0.0.5", 3268, u"DC=corp,DC=example"},
        {u"LdAp://dc1.corp.example:1/dc=x/y", u"dc1.corp.example", 1, u"dc=x/y"},
        {u"ldap://dc1:65535", u"dc1", 65535, u""},
        {u"ldap://dc1:00389", u"dc1", 389, u""},
        {u"ldap://[::1]", u"::1", 389, u""},
        // Escapes are UTF-8 bytes, hex digits in either case.
        {u"ldap://dc1/ou=Session%20Hosts,dc=x%c3%A9", u"dc1", 389, u"ou=Session Hosts,dc=x\u00e9"},
        {u"ldap://dc1/cn=%E6%97%A5%E6%9C%AC", u"dc1", 389, u"cn=\u65e5\u672c"},
        // Bytes that are no UTF-8 each stand for the replacement character.
        {u"ldap://dc1/cn=%ff%41", u"dc1", 389, u"cn=\ufffdA"},
        {u"ldap://dc1/cn=\u0142", u"dc1", 389, u"cn=\u0142"},
    };
    for (const auto& c : cases) {
        const std::optional<DirectoryUrl> parsed = ParseDirectoryUrl(c.url);
        ASSERT_TRUE(parsed.has_value()) << Shown(c.url);
        EXPECT_EQ(parsed->host, c.host) << Shown(c.url);
        EXPECT_EQ(parsed->port, c.port) << Shown(c.url);
        EXPECT_EQ(parsed->base, c.base) << Shown(c.url);
    }
}

TEST(DirectoryUrl, WhatIsNotSuchAUrl) {
    for (const char16_t* url : {
             u"", u"ldap:/", u"ldap://", u"ldaps://dc1", u"ldapi://dc1", u"dc1", u" ldap://dc1",
             u"ldap:///dc=x",         // no host
             u"ldap://:389/dc=x",     // no host before the port
             u"ldap://dc1:/dc=x",     // an empty port
             u"ldap://dc1:0",         // port 0
             u"ldap://dc1:65536",     // past the last port
             u"ldap://dc1:99999999999999999999999", u"ldap://dc1:38a", u"ldap://dc1:-1",
             u"ldap://dc1: 389",
             u"ldap://[::1",          // an IPv6 address not closed
             u"ldap://[]:389",        // nor empty
             u"ldap://[::1]:",        // an empty port after one
             u"ldap://[::1]389",      // something else than a port after one
             u"ldap://dc1/dc=x?cn?sub",  // attributes, scope or filter
             u"ldap://dc1?cn", u"ldap://dc1/dc=x%4", u"ldap://dc1/dc=x%", u"ldap://dc1/dc=%g1",
         }) {
        EXPECT_FALSE(ParseDirectoryUrl(url).has_value()) << Shown(url);
    }
}

}  // namespace
