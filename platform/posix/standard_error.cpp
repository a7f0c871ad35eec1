// The settings rules' calls into a POSIX system: its environment and its
// standard error, in the byte-per-unit form of the seam's
// TextsAreSystemBytes.
#include "platform/common/settings/system_calls.h"
#include "platform/posix/files.h"
#include "platform/posix/standard_error.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

bool SystemEnvironment(const char16_t* name, std::u16string* value) {
    // Every setting's name is ASCII.
    std::string bytes;
    for (const char16_t* unit = name; *unit != 0; ++unit) {
        bytes += static_cast<char>(*unit);
    }
    const char* text = std::getenv(bytes.c_str());
    if (text == nullptr) {
        return false;
    }
    value->clear();
    for (const char* p = text; *p != 0; ++p) {
        *value += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return true;
}

void SystemWriteStandardError(const std::u16string& line) {
    // Each unit is one byte of the system's own; a unit beyond a byte cannot
    // come from this system, and is shown as "?".
    std::string bytes;
    bytes.reserve(line.size() + 1);
    for (const char16_t unit : line) {
        bytes += unit <= 0xFF ? static_cast<char>(unit) : '?';
    }
    bytes += '\n';
    WriteStandardErrorBytes(bytes);
}

void WriteStandardErrorBytes(std::string_view bytes) {
    static_cast<void>(WriteDescriptor(STDERR_FILENO, bytes));
}
