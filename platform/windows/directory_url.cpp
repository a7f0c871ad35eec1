/*
 * Cuts the URL from left to right into scheme, place and base, then splits the place into host and
 * port. The pieces are views into the caller's text until they are copied into the result. Escapes
 * are undone only in the base and only after the cutting, so an escaped "?" (%3F) there is plain
 * data, while a bare one rejects the URL.
 */
#include "platform/windows/directory_url.h"

#include "text/digits.h"
#include "text/utf_text.h"
#include "text/wide_text.h"

namespace {

// An LDAP URL's distinguished name with its %XX escapes undone (the escapes
// are UTF-8 bytes; those above 127 are taken as such bytes); none when an
// escape is not two hex digits.
std::optional<std::u16string> UnescapedBase(std::u16string_view text) {
    std::string bytes;
    std::u16string base;
    // Escaped bytes are gathered and decoded as a run, since one character may span several
    // escapes: %C3%A9 must reach Utf8ToUtf16 as two bytes together to give U+00E9.
    const auto flush = [&] {
        base += Utf8ToUtf16(bytes);
        bytes.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            flush();
            base += text[i];
            continue;
        }
        // Both digits must lie within the text, so a base ending in "%4" is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigitValue(text[i + 1]);
        const int low = HexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    flush();
    return base;
}

}  // namespace

std::optional<DirectoryUrl> ParseDirectoryUrl(std::u16string_view url) {
    constexpr std::u16string_view scheme = u"ldap://";
    if (url.size() < scheme.size() ||
        !TextStartsWithIgnoringCase(std::u16string(url).c_str(), scheme.data(), scheme.size())) {
        return std::nullopt;
    }
    url.remove_prefix(scheme.size());
    if (url.find(u'?') != std::u16string_view::npos) {
        return std::nullopt;
    }
    // Without a slash this is npos, and the place is then the whole rest.
    const std::size_t slash = url.find(u'/');
    const std::u16string_view place = url.substr(0, slash);
    const std::u16string_view base =
        slash == std::u16string_view::npos ? std::u16string_view() : url.substr(slash + 1);
    std::u16string_view host = place;
    std::u16string_view port;
    // Brackets are handled first because an IPv6 address has colons of its own: [::1]:636 gives
    // host ::1 and port 636.
    if (!place.empty() && place.front() == u'[') {
        const std::size_t close = place.find(u']');
        if (close == std::u16string_view::npos) {
            return std::nullopt;
        }
        host = place.substr(1, close - 1);
        const std::u16string_view rest = place.substr(close + 1);
        // Only nothing or a colon with a port may follow the bracket; the port is assigned inside
        // the condition, and "[::1]:" fails as empty.
        if (!rest.empty() && (rest.front() != u':' || (port = rest.substr(1)).empty())) {
            return std::nullopt;
        }
    } else if (const std::size_t colon = place.find(u':'); colon != std::u16string_view::npos) {
        host = place.substr(0, colon);
        port = place.substr(colon + 1);
        if (port.empty()) {
            return std::nullopt;
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    std::optional<std::u16string> unescaped = UnescapedBase(base);
    if (!unescaped) {
        return std::nullopt;
    }
    DirectoryUrl parsed;
    parsed.host = std::u16string(host);
    // An empty port here means no colon was given, so the default in DirectoryUrl stands.
    if (!port.empty()) {
        const std::optional<std::uint64_t> number = DecimalNumber(port, 65535);
        if (!number || *number == 0) {
            return std::nullopt;
        }
        parsed.port = static_cast<std::uint32_t>(*number);
    }
    parsed.base = std::move(*unescaped);
    return parsed;
}
