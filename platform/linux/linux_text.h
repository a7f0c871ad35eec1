// How the Linux layer turns the system's bytes into the program's text.
#pragma once

#include <string>
#include <string_view>

// Each byte becomes the code unit of the same value, so that the console,
// which writes each unit below 256 as that byte, gives back the very bytes
// that came in, in whatever encoding they were.
inline std::u16string UnitsFromBytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (char c : bytes) {
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return units;
}
