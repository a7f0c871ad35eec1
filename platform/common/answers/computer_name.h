// For the layers: answering GetComputerNameW the way its declaration promises.
#pragma once

#include "platform/platform.h"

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
