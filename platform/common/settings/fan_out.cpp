#include "platform/common/settings/fan_out.h"

#include "platform/platform.h"
#include "text/digits.h"

#include <cstdlib>
#include <optional>

namespace {

std::uint32_t NumberFromSetting(const char* text, std::uint32_t fallback, std::uint32_t most) {
    if (text == nullptr) {
        return fallback;
    }
    const std::optional<std::uint64_t> value = DecimalNumber(text, most);
    return value && *value != 0 ? static_cast<std::uint32_t>(*value) : fallback;
}

}  // namespace

std::uint32_t FanOutFromSetting(const char* text) { return NumberFromSetting(text, 32, 256); }

std::uint32_t SessionFanOutFromSetting(const char* text) {
    return NumberFromSetting(text, 16, 64);
}

std::uint32_t ServerFanOut() { return FanOutFromSetting(std::getenv("QUARROW_FAN_OUT")); }

std::uint32_t SessionFanOut() {
    return SessionFanOutFromSetting(std::getenv("QUARROW_SESSION_FAN_OUT"));
}
