#include "platform/common/process/output_encoding.h"

#include "text/utf_text.h"

std::string OutputBytes(std::u16string_view output, OutputForm form) {
    if (form == OutputIsJson) {
        return Utf16ToUtf8(output);
    }
    std::string bytes;
    bytes.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] < 256) {
            bytes += static_cast<char>(static_cast<unsigned char>(output[i]));
        } else {
            std::size_t length = 0;
            ReadUtf16Character(output, i, &length);
            bytes += '?';
            i += length - 1;
        }
    }
    return bytes;
}

std::u16string OutputUnits(std::u16string_view output, OutputForm form, PlatformTextForm texts) {
    if (form == OutputIsJson || texts == TextsAreUtf16) {
        return std::u16string(output);
    }
    return Utf8ToUtf16(OutputBytes(output, OutputIsText));
}
