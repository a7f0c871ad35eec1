// For the layers: the one rule for the fan-out setting, QUARROW_FAN_OUT.
#pragma once

#include <cstdint>
#include <cstdlib>

// The fan-out that the text of the setting asks for: a decimal number from 1
// to 256, or else (null, empty or anything other) the default of 32.
inline std::uint32_t FanOutFromSetting(const char* text) {
    constexpr std::uint32_t DefaultFanOut = 32;
    constexpr std::uint32_t MostFanOut = 256;
    if (text == nullptr || *text == 0) {
        return DefaultFanOut;
    }
    std::uint32_t value = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') {
            return DefaultFanOut;
        }
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > MostFanOut) {
            return DefaultFanOut;
        }
    }
    return value == 0 ? DefaultFanOut : value;
}

// The fan-out that this process's environment asks for, by the rule above.
inline std::uint32_t FanOutFromEnvironment() {
    return FanOutFromSetting(std::getenv("QUARROW_FAN_OUT"));
}
