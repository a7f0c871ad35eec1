// How the layer's debug lines name a system error code.
#pragma once

#include "platform/windows/system_api.h"
#include "text/wide_text.h"

#include <cstdint>
#include <string>

// "error CODE: the system's text", or "no error code given" for 0, as a
// call that fails without saying why leaves it.
inline std::u16string ErrorCodeText(std::uint32_t code) {
    if (code == 0) {
        return u"no error code given";
    }
    const std::u16string text = SystemErrorText(code);
    return u"error " + DecimalText(code) + (text.empty() ? u"" : u": " + text);
}
