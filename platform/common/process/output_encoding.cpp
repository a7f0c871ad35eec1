#include "platform/common/process/output_encoding.h"

#include "text/utf_text.h"

namespace {

// Whether every unit is below `bound`, in one pass without a branch per unit.
bool AllUnitsBelow(std::u16string_view units, char16_t bound) {
    char16_t all = 0;
    for (const char16_t unit : units) {
        all = static_cast<char16_t>(all | unit);
    }
    return all < bound;
}

// Appends each unit as the byte of its low eight bits, and tells whether
// every unit was below `bound`, in one pass without a branch per unit.
bool AppendNarrowed(std::string& out, std::u16string_view units, char16_t bound) {
    const std::size_t at = out.size();
    out.resize(at + units.size());
    char* bytes = out.data() + at;
    char16_t all = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        all = static_cast<char16_t>(all | units[i]);
        bytes[i] = static_cast<char>(units[i]);
    }
    return all < bound;
}

}  // namespace

void AppendOutputBytes(std::string& out, std::u16string_view output, OutputForm form) {
    // Nearly every part is ASCII, which is the same bytes as UTF-8 and as
    // text, or else text of units below 256 alone: narrowed whole, and made
    // again unit by unit only where it is not.
    const std::size_t at = out.size();
    if (AppendNarrowed(out, output, form == OutputIsJson ? 0x80 : 0x100)) {
        return;
    }
    out.resize(at);
    if (form == OutputIsJson) {
        out += Utf16ToUtf8(output);
        return;
    }
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] < 256) {
            out += static_cast<char>(static_cast<unsigned char>(output[i]));
        } else {
            std::size_t length = 0;
            ReadUtf16Character(output, i, &length);
            out += '?';
            i += length - 1;
        }
    }
}

std::string OutputBytes(std::u16string_view output, OutputForm form) {
    std::string bytes;
    AppendOutputBytes(bytes, output, form);
    return bytes;
}

void AppendOutputUnits(std::u16string& out, std::u16string_view output, OutputForm form,
                       PlatformTextForm texts) {
    if (form == OutputIsJson || texts == TextsAreUtf16 || AllUnitsBelow(output, 0x80)) {
        out.append(output);
        return;
    }
    out += Utf8ToUtf16(OutputBytes(output, OutputIsText));
}

std::u16string OutputUnits(std::u16string_view output, OutputForm form, PlatformTextForm texts) {
    std::u16string units;
    AppendOutputUnits(units, output, form, texts);
    return units;
}
