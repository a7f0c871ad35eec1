// Conversions between the simulator's UTF-8 (files, command line, trace) and
// the program's UTF-16.
#pragma once

#include <string>
#include <string_view>

// Decodes UTF-8; every byte that does not begin a valid sequence (overlong
// forms, encoded surrogates and values above U+10FFFF included) becomes one
// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
