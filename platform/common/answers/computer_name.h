// For the layers: answering GetComputerNameW the way its declaration promises.
#pragma once

#include "platform/platform.h"
#include "text/wide_text.h"

#include <string>

// Writes `name` and its zero into buffer, whose capacity *size counts in
// units, as GetComputerNameW does: nonzero and *size = the name's length on
// success; zero, nothing written and *size = the capacity needed when the
// name does not fit.
inline int AnswerComputerName(const std::u16string& name, WCHAR* buffer, std::uint32_t* size) {
    if (name.size() + 1 > *size) {
        *size = static_cast<std::uint32_t>(name.size() + 1);
        return 0;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *size = static_cast<std::uint32_t>(name.size());
    return 1;
}

// True for the names that are this computer on every system, whatever its
// own names: "localhost" (A to Z folded) and the loopback addresses
// 127.0.0.1 and ::1.
inline bool IsLoopbackName(const WCHAR* name) {
    return TextsEqualIgnoringCase(name, u"localhost") || TextsEqualIgnoringCase(name, u"127.0.0.1") ||
           TextsEqualIgnoringCase(name, u"::1");
}
