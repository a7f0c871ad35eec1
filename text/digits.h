// Decimal and hex digits of ASCII, read from bytes or from code units alike,
// for every part of the program that reads a number from a text, and the hex
// digit written for a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// True for 0 to 9.
template <typename Unit>
constexpr bool IsAsciiDigit(Unit unit) {
    return unit >= Unit('0') && unit <= Unit('9');
}

// The value of one hex digit, 0 to 9, a to f or A to F; -1 for any other.
template <typename Unit>
constexpr int HexDigitValue(Unit unit) {
    if (IsAsciiDigit(unit)) {
        return static_cast<int>(unit - Unit('0'));
    }
    if (unit >= Unit('a') && unit <= Unit('f')) {
        return static_cast<int>(unit - Unit('a')) + 10;
    }
    if (unit >= Unit('A') && unit <= Unit('F')) {
        return static_cast<int>(unit - Unit('A')) + 10;
    }
    return -1;
}

// The small hex digit of the lowest four bits of value: 0 to 9, a to f.
constexpr char LowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

namespace digits_detail {

template <typename Unit>
constexpr std::optional<std::uint64_t> BoundedDecimal(std::basic_string_view<Unit> text,
                                                      std::uint64_t most) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const Unit unit : text) {
        if (!IsAsciiDigit(unit)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(unit - Unit('0'));
        // value * 10 + digit <= most, asked without overflowing.
        if (digit > most || value > (most - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace digits_detail

// The number that `text` writes in decimal: one digit or more and nothing
// else, at most `most` (leading zeros count for nothing); none otherwise.
constexpr std::optional<std::uint64_t> DecimalNumber(std::string_view text, std::uint64_t most) {
    return digits_detail::BoundedDecimal(text, most);
}
constexpr std::optional<std::uint64_t> DecimalNumber(std::u16string_view text,
                                                     std::uint64_t most) {
    return digits_detail::BoundedDecimal(text, most);
}

// The number that `text` writes in hex, in one to `digits` digits (at most
// 16) and nothing else; none otherwise.
constexpr std::optional<std::uint64_t> HexNumber(std::string_view text, std::size_t digits) {
    if (text.empty() || text.size() > digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}
