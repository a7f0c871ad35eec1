// How the Linux layer turns the system's bytes into the program's text.
#pragma once

#include "platform/text_lines.h"
#include "text/wide_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// The number that `text` writes in decimal: digits alone, at most 10 of
// them, and at most `most`; none otherwise.
inline std::optional<std::uint64_t> DecimalNumber(std::string_view text, std::uint64_t most) {
    if (!AllDigits(text) || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= most ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The bytes with A to Z folded to a to z, by the program's one folding rule.
inline std::string FoldedBytes(std::string_view bytes) {
    std::string folded(bytes);
    for (char& c : folded) {
        c = static_cast<char>(FoldAsciiLetter(static_cast<unsigned char>(c)));
    }
    return folded;
}
