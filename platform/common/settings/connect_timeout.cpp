#include "platform/common/settings/connect_timeout.h"

#include "platform/common/settings/system_calls.h"
#include "text/digits.h"

#include <cstdlib>
#include <optional>

std::uint32_t ConnectTimeoutFromSetting(const char* text, std::string* complaint) {
    complaint->clear();
    if (text == nullptr) {
        return DefaultConnectTimeoutSeconds;
    }
    const std::optional<std::uint64_t> seconds = DecimalNumber(text, MostConnectTimeoutSeconds);
    if (seconds && *seconds != 0) {
        return static_cast<std::uint32_t>(*seconds);
    }
    // The value is shown as it was set, but for bytes that a terminal would
    // take as its own controls, or that are not ASCII.
    std::string shown;
    for (const char* p = text; *p != 0; ++p) {
        shown += *p >= 0x20 && *p < 0x7F ? *p : '?';
    }
    *complaint = "QUARROW_CONNECT_TIMEOUT=" + shown +
                 " is not a whole number of seconds from 1 to " +
                 std::to_string(MostConnectTimeoutSeconds) + "; using " +
                 std::to_string(DefaultConnectTimeoutSeconds);
    return DefaultConnectTimeoutSeconds;
}

std::uint32_t ConnectTimeoutSeconds() {
    static const std::uint32_t seconds = [] {
        std::string complaint;
        const std::uint32_t value =
            ConnectTimeoutFromSetting(std::getenv("QUARROW_CONNECT_TIMEOUT"), &complaint);
        if (!complaint.empty()) {
            // The complaint is ASCII: a byte is a unit.
            SystemWriteStandardError(u"quarrow: " +
                                     std::u16string(complaint.begin(), complaint.end()));
        }
        return value;
    }();
    return seconds;
}
