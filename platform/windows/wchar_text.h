// Texts between the Windows headers' wchar_t and the layer's char16_t, for
// the files that include those headers.
#pragma once

#include <cstddef>
#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows texts are 16-bit units");

inline const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// A text of at most `units` units, ended by its zero if it has one sooner.
inline std::u16string BoundedText(const wchar_t* text, std::size_t units) {
    std::size_t length = 0;
    while (length < units && text[length] != 0) {
        ++length;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}
