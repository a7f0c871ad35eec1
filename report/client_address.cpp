#include "report/client_address.h"

#include "text/wide_text.h"

std::u16string DottedIpv4Text(const std::uint8_t numbers[4]) {
    std::u16string dotted;
    dotted.reserve(15);  // the longest, 255.255.255.255
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            dotted += u'.';
        }
        AppendDecimal(dotted, numbers[i]);
    }
    return dotted;
}

std::u16string Ipv6Text(const std::uint8_t bytes[16]) {
    bool mapped = bytes[10] == 0xFF && bytes[11] == 0xFF;
    for (int i = 0; i < 10; ++i) {
        mapped = mapped && bytes[i] == 0;
    }
    // The groups written in hexadecimal: all eight, or the six before the
    // dotted IPv4 address of a mapped one.
    const int groups = mapped ? 6 : 8;
    std::uint16_t group[8];
    for (int i = 0; i < 8; ++i) {
        group[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    int runStart = -1;
    int runLength = 1;  // a single zero group is written as 0
    for (int i = 0; i < groups;) {
        int length = 0;
        while (i + length < groups && group[i + length] == 0) {
            ++length;
        }
        if (length > runLength) {
            runStart = i;
            runLength = length;
        }
        i += length == 0 ? 1 : length;
    }
    std::u16string text;
    for (int i = 0; i < groups; ++i) {
        if (i == runStart) {
            text += u"::";
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != u':') {
            text += u':';
        }
        int digits = 1;
        while (digits < 4 && group[i] >> (4 * digits) != 0) {
            ++digits;
        }
        AppendHexDigits(text, group[i], digits);
    }
    if (mapped) {
        if (text.back() != u':') {
            text += u':';
        }
        text += DottedIpv4Text(bytes + 12);
    }
    return text;
}
