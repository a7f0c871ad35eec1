// Wide-text helpers shared by every part of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The unit with A to Z folded to a to z; every other unit unchanged.
char16_t FoldAsciiLetter(char16_t unit);

// The text with every unit folded by FoldAsciiLetter: the key under which a
// name is found whatever the letter case of A to Z.
std::u16string FoldedText(std::u16string_view text);

// The bytes with A to Z folded to a to z by the same rule, for a layer whose
// names are bytes.
std::string FoldedBytes(std::string_view bytes);

// Number of units before the terminating zero.
std::size_t TextLength(const char16_t* text);

// True when both texts have the same length and every pair of units is equal
// once A to Z are folded to a to z; no other unit is folded.
bool TextsEqualIgnoringCase(const char16_t* left, const char16_t* right);

// True when the first n units of text, folded as above, equal the n units of
// prefix. n = 0 always matches; a text shorter than n never does. Only n units
// of prefix are read, so it needs no terminating zero.
bool TextStartsWithIgnoringCase(const char16_t* text, const char16_t* prefix,
                                std::size_t n);

// Copies source with its zero into a field of `capacity` units. When source
// does not fit, nothing is copied beyond the field: the field receives its
// first capacity - 1 units and a zero, and false is returned.
bool CopyTextBounded(char16_t* field, std::size_t capacity,
                     const char16_t* source);

// Appends value in decimal, with leading zeros to at least `width` digits
// (any width: one below 1 adds none).
void AppendDecimal(std::u16string& out, std::uint64_t value, int width = 1);

// The value in decimal, by the rule of AppendDecimal.
std::u16string DecimalText(std::uint64_t value);

// Appends number in decimal, with "-" before a negative one.
void AppendSignedDecimal(std::u16string& out, std::int64_t number);

// Appends the `digits` lowest hexadecimal digits of value, in small letters,
// highest first (so 4 digits of 0x1b are "001b").
void AppendHexDigits(std::u16string& out, std::uint64_t value, int digits);
