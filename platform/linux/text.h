// How the Linux layer turns the system's bytes into the program's text.
#pragma once

#include "platform/common/settings/config_lines.h"
#include "text/digits.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Each byte becomes the code unit of the same value (the seam's
// TextsAreSystemBytes), so that the console gives back the very bytes that
// came in, in whatever encoding they were. Writes bytes.size() units.
inline void WidenBytes(std::string_view bytes, char16_t* units) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
    }
}

// The units of `bytes`, by the rule of WidenBytes.
inline std::u16string UnitsFromBytes(std::string_view bytes) {
    std::u16string units(bytes.size(), u'\0');
    WidenBytes(bytes, units.data());
    return units;
}

// The bytes of text whose units are all below 256, each unit the byte of the
// same value; none when a unit is 256 or more.
inline std::optional<std::string> BytesFromUnits(const char16_t* units) {
    std::string bytes;
    for (const char16_t* unit = units; *unit != 0; ++unit) {
        if (*unit > 0xFF) {
            return std::nullopt;
        }
        bytes += static_cast<char>(*unit);
    }
    return bytes;
}

// True for A to Z, a to z and 0 to 9.
inline bool IsAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for one digit or more and nothing else.
inline bool AllDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!IsAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

// The words of `text` apart by blanks and tabs.
inline std::vector<std::string_view> BlankSeparatedWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.push_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// `bytes` for a message: printable ASCII as it is, any other byte (and the
// backslash) as \xNN, so that no byte of another computer's reaches a
// terminal as a control.
inline std::string PrintableBytes(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += LowerHexDigit(byte >> 4);
            text += LowerHexDigit(byte);
        }
    }
    return text;
}
