// Conversions between UTF-8 and UTF-16, and the reading of one UTF-8
// sequence, for every part of the program that meets both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character that stands for one that cannot be read.
inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Reads the UTF-8 sequence that begins at units[i], each unit taken as one
// byte (units of 256 or more are never part of a sequence). Returns its
// length and sets *character, or returns 0 when no valid sequence begins
// there: overlong forms, encoded surrogates and values above U+10FFFF are
// not valid, nor is a sequence cut short by the end of units.
std::size_t ReadUtf8Sequence(std::u16string_view units, std::size_t i, char32_t* character);

// Appends character as UTF-16: one unit, or a surrogate pair beyond U+FFFF.
void AppendUtf16(std::u16string& out, char32_t character);

// Appends character (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t character);

// Decodes UTF-8; every byte that does not begin a valid sequence becomes one
// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// The character of UTF-16 text at units[i]: a surrogate pair read as one
// character (setting *length to 2), an unpaired surrogate as U+FFFD, any
// other unit as itself (length 1).
char32_t ReadUtf16Character(std::u16string_view units, std::size_t i, std::size_t* length);
