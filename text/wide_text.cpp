#include "text/wide_text.h"

#include "text/digits.h"

#include <cstddef>

char16_t FoldAsciiLetter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a')
                                          : unit;
}

std::u16string FoldedText(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& unit : folded) {
        unit = FoldAsciiLetter(unit);
    }
    return folded;
}

std::string FoldedBytes(std::string_view bytes) {
    std::string folded(bytes);
    for (char& c : folded) {
        c = static_cast<char>(FoldAsciiLetter(static_cast<unsigned char>(c)));
    }
    return folded;
}

std::size_t TextLength(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

bool TextsEqualIgnoringCase(const char16_t* left, const char16_t* right) {
    std::size_t i = 0;
    for (; left[i] != 0 && right[i] != 0; ++i) {
        if (FoldAsciiLetter(left[i]) != FoldAsciiLetter(right[i])) {
            return false;
        }
    }
    return left[i] == 0 && right[i] == 0;
}

bool TextStartsWithIgnoringCase(const char16_t* text, const char16_t* prefix,
                                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // A zero in text before n units means it is shorter than the prefix.
        if (text[i] == 0 || FoldAsciiLetter(text[i]) != FoldAsciiLetter(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool CopyTextBounded(char16_t* field, std::size_t capacity,
                     const char16_t* source) {
    if (capacity == 0) {
        return source[0] == 0;
    }
    std::size_t i = 0;
    for (; i + 1 < capacity && source[i] != 0; ++i) {
        field[i] = source[i];
    }
    field[i] = 0;
    return source[i] == 0;
}

void AppendDecimal(std::u16string& out, std::uint64_t value, int width) {
    // The value's own digits, written from the end of a field that holds the
    // most a 64-bit value has, so that they stand in order as they are made;
    // the zeros that a width asks for are appended apart, so that no width
    // can outgrow the field.
    char16_t digits[20];
    char16_t* const end = digits + 20;
    char16_t* first = end;
    do {
        *--first = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    const auto count = static_cast<std::size_t>(end - first);
    if (width > 0 && count < static_cast<std::size_t>(width)) {
        out.append(static_cast<std::size_t>(width) - count, u'0');
    }
    out.append(first, count);
}

std::u16string DecimalText(std::uint64_t value) {
    std::u16string text;
    AppendDecimal(text, value);
    return text;
}

void AppendSignedDecimal(std::u16string& out, std::int64_t number) {
    if (number < 0) {
        out += u'-';
    }
    // The magnitude taken unsigned, so that the most negative value is safe.
    AppendDecimal(out, number < 0 ? 0 - static_cast<std::uint64_t>(number)
                                  : static_cast<std::uint64_t>(number));
}

void AppendHexDigits(std::u16string& out, std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        // Digits above the value's sixteen are zeros.
        out += static_cast<char16_t>(
            shift < 64 ? LowerHexDigit(static_cast<unsigned>(value >> shift)) : '0');
    }
}
