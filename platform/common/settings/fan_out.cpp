/*
 * Turns the text of QUARROW_FAN_OUT into a number from 1 to 256, reading the environment anew at
 * each ServerFanOut call.
 */
#include "platform/common/settings/fan_out.h"

#include "platform/platform.h"
#include "text/digits.h"

#include <cstdlib>
#include <optional>

std::uint32_t FanOutFromSetting(const char* text) {
    constexpr std::uint32_t DefaultFanOut = 32;
    constexpr std::uint32_t MostFanOut = 256;
    if (text == nullptr) {
        return DefaultFanOut;
    }
    const std::optional<std::uint64_t> value = DecimalNumber(text, MostFanOut);
    // A parsed 0 gives 32 as well, so the result is never zero.
    return value && *value != 0 ? static_cast<std::uint32_t>(*value) : DefaultFanOut;
}

std::uint32_t ServerFanOut() { return FanOutFromSetting(std::getenv("QUARROW_FAN_OUT")); }
