// The settings rules' calls into a POSIX system: its environment and its
// standard error, in the byte-per-unit form of the seam's
// TextsAreSystemBytes.
#include "platform/common/settings/system_calls.h"
#include "platform/posix/files.h"
#include "platform/posix/standard_error.h"
#include "text/terminal_text.h"

#include <algorithm>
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

namespace {

// One line of a child's, without its end, as a terminal may be shown it.
std::string TerminalLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::u16string units;
    units.reserve(line.size());
    for (const char c : line) {
        units += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    std::u16string safe;
    AppendTerminalText(safe, units, TextsAreSystemBytes);
    std::string bytes;
    bytes.reserve(safe.size() + 1);
    for (const char16_t unit : safe) {
        bytes += static_cast<char>(unit);
    }
    bytes += '\n';
    return bytes;
}

}  // namespace

void ShownErrors::Pass(std::string_view bytes) {
    const std::size_t kept = std::min(bytes.size(), ChildErrorsShown - taken);
    cut += bytes.size() - kept;
    taken += kept;
    std::string_view shown = bytes.substr(0, kept);
    for (std::size_t end = shown.find('\n'); end != std::string_view::npos;
         end = shown.find('\n')) {
        line.append(shown.substr(0, end));
        WriteStandardErrorBytes(TerminalLine(line));
        line.clear();
        shown.remove_prefix(end + 1);
    }
    line.append(shown);
}

void ShownErrors::End() {
    if (!line.empty()) {
        WriteStandardErrorBytes(TerminalLine(line));
        line.clear();
    }
    if (cut != 0) {
        WriteStandardErrorBytes("quarrow: " + label + ": " + std::to_string(cut) +
                                " more bytes of its standard error are not shown\n");
        cut = 0;
    }
}
