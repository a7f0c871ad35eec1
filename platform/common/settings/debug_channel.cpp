/*
 * Both overloads ask DebugWanted first and hand one prefixed line to SystemWriteStandardError, so
 * the setting is looked up again for each message.
 */
#include "platform/common/settings/debug_channel.h"

#include "platform/common/settings/system_calls.h"

#include <string>

bool DebugWanted() {
    std::u16string value;
    return SystemEnvironment(u"QUARROW_DEBUG", &value) && value == u"1";
}

void SayForDebug(std::u16string_view line) {
    if (DebugWanted()) {
        SystemWriteStandardError(u"quarrow: " + std::u16string(line));
    }
}

void SayForDebug(std::string_view line) {
    if (!DebugWanted()) {
        return;
    }
    std::u16string units = u"quarrow: ";
    for (const char byte : line) {
        // Going through unsigned char keeps byte 0xC3 at 0x00C3; a signed char would widen to
        // 0xFFC3.
        units += static_cast<char16_t>(static_cast<unsigned char>(byte));
    }
    SystemWriteStandardError(units);
}
