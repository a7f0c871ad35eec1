/*
 * Works out a login's window station, client name and client address from the line, host and
 * address bytes recorded for it. ClientAddressOf falls back on the host when no address is
 * recorded, and takes it through ClientNameOf first so that a display part does not spoil the
 * literal. The names returned are views into the caller's texts, so those must outlive them.
 */
#include "platform/linux/clients.h"

#include "platform/linux/terminal_lines.h"
#include "platform/linux/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <iterator>

namespace {

// "N" or "N.S".
bool IsDisplayNumber(std::string_view text) {
    // Only the first dot splits: in "1.2.3" the rest, "2.3", is not all digits, so the text is
    // refused.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        return AllDigits(text);
    }
    return AllDigits(text.substr(0, dot)) && AllDigits(text.substr(dot + 1));
}

// inet_pton of `family` into `bytes`, which it leaves alone on failure.
bool ParseAddress(int family, std::string_view text, void* bytes) {
    // inet_pton reads a zero-ended text, and a view need not be one.
    const std::string copy(text);
    return inet_pton(family, copy.c_str(), bytes) == 1;
}

bool IsLocalConsoleLine(std::string_view line) {
    return line == "console" || IsVirtualTerminal(line) ||
           (line.substr(0, 1) == ":" && AllDigits(line.substr(1)));
}

}  // namespace

bool ParseIpv4(std::string_view text, std::uint8_t bytes[4]) {
    return ParseAddress(AF_INET, text, bytes);
}

bool ParseIpv6(std::string_view text, std::uint8_t bytes[16]) {
    return ParseAddress(AF_INET6, text, bytes);
}

std::string_view WinStationNameOf(std::string_view line, std::string_view host) {
    const bool localHost = host.empty() || (host[0] == ':' && IsDisplayNumber(host.substr(1)));
    if (localHost && IsLocalConsoleLine(line)) {
        return "Console";
    }
    return line;
}

std::string_view ClientNameOf(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    std::uint8_t v6[16];
    // Tested before the display part is cut: "fe80::1" ends in ":1", which would pass for display
    // 1 and leave "fe80:".
    if (colon == std::string_view::npos || ParseIpv6(host, v6)) {
        return host;
    }
    const std::string_view display = host.substr(colon + 1);
    const bool multiplexer = display.substr(0, 2) == "S." && AllDigits(display.substr(2));
    if (IsDisplayNumber(display) || multiplexer) {
        return host.substr(0, colon);
    }
    return host;
}

WTS_CLIENT_ADDRESS ClientAddressOf(const std::int32_t address[4], std::string_view host) {
    WTS_CLIENT_ADDRESS result{};
    std::uint8_t bytes[16];
    std::memcpy(bytes, address, sizeof bytes);
    if (std::all_of(std::begin(bytes), std::end(bytes), [](std::uint8_t b) { return b == 0; })) {
        // No address recorded: the one that the host writes out, if it is
        // one (an IPv4 literal fills the first four bytes, as a record does).
        const std::string_view name = ClientNameOf(host);
        // ParseIpv4 writes four bytes only; the other twelve are still the zeros just checked,
        // which is what restZero needs below.
        if (!ParseIpv4(name, bytes) && !ParseIpv6(name, bytes)) {
            return result;
        }
    }
    std::uint32_t words[4];
    std::memcpy(words, bytes, sizeof words);
    const bool restZero = words[1] == 0 && words[2] == 0 && words[3] == 0;
    const bool mapped = words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF);
    if (words[0] != 0 && restZero) {
        result.AddressFamily = AF_INET;
        std::memcpy(&result.Address[2], &bytes[0], 4);
    } else if (mapped) {
        result.AddressFamily = AF_INET;
        std::memcpy(&result.Address[2], &bytes[12], 4);
    } else if (words[0] != 0 || !restZero) {
        // An address such as ::1 comes here: its first word is zero but its last is not.
        result.AddressFamily = ClientFamilyInet6;
        std::memcpy(&result.Address[2], bytes, 16);
    }
    return result;
}
