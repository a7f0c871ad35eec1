/*
 * Converts between UTF-8 and UTF-16 one character at a time, with a char32_t as the middle form.
 * Each direction loops over a reader, which tells how far to step, and an appender, which writes
 * the character out. Input that cannot be read becomes U+FFFD and the loop still advances, so bad
 * text never stops a conversion.
 */
#include "text/utf_text.h"

namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t ReadUtf8Sequence(std::u16string_view units, std::size_t i, char32_t* character) {
    const char16_t lead = units[i];
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // 80 to BF can only continue a sequence, C0 and C1 could only begin overlong forms, and F5
        // to FF would pass U+10FFFF.
        return 0;
    }
    if (i + length > units.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const char16_t next = units[i + k];
        if (next > 0xFF || (next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte cannot rule out every bad value: E0 80 80 gives 0, below the minimum of 0x800,
    // and ED A0 80 gives the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *character = value;
    return length;
}

void AppendUtf16(std::u16string& out, char32_t character) {
    if (character < 0x10000) {
        out += static_cast<char16_t>(character);
    } else {
        // The subtraction leaves at most 20 bits, ten for each half: U+1F600 leaves 0xF600, which
        // gives D83D and DE00.
        character -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (character >> 10));
        out += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
    }
}

void AppendUtf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string units(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the unsigned step, a byte from 0x80 up would widen to 0xFF80 or more where char
        // is signed, and no lead byte would match.
        units[i] = static_cast<unsigned char>(bytes[i]);
    }
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < units.size();) {
        char32_t character = 0;
        const std::size_t length = ReadUtf8Sequence(units, i, &character);
        AppendUtf16(out, length == 0 ? ReplacementCharacter : character);
        // A bad byte is passed alone, since the next may begin a character: E2 41 gives U+FFFD and
        // then A.
        i += length == 0 ? 1 : length;
    }
    return out;
}

char32_t ReadUtf16Character(std::u16string_view units, std::size_t i, std::size_t* length) {
    const char16_t unit = units[i];
    *length = 1;
    if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
        *length = 2;
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? ReplacementCharacter : unit;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size();) {
        std::size_t length = 0;
        AppendUtf8(out, ReadUtf16Character(units, i, &length));
        i += length;
    }
    return out;
}
