#include "platform/linux/terminal_lines.h"

#include "platform/linux/text.h"

#include <optional>

std::string_view TerminalLineName(std::string_view line) {
    return line.substr(0, 5) == "/dev/" ? line.substr(5) : line;
}

bool IsVirtualTerminal(std::string_view line) {
    line = TerminalLineName(line);
    return line.substr(0, 3) == "tty" && AllDigits(line.substr(3));
}

std::uint64_t TerminalNumberOfLine(std::string_view line) {
    line = TerminalLineName(line);
    // Pseudo-terminal slaves are major 136 with up to 2^20 minors; virtual
    // consoles and serial lines share major 4, serial lines from minor 64.
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    const auto numberAfter = [&](std::size_t prefix, std::uint64_t most) -> bool {
        const std::optional<std::uint64_t> number = DecimalNumber(line.substr(prefix), most);
        minor = number.value_or(0);
        return number.has_value();
    };
    if (line.substr(0, 4) == "pts/" && numberAfter(4, (1u << 20) - 1)) {
        major = 136;
    } else if (line.substr(0, 4) == "ttyS" && numberAfter(4, 191)) {
        major = 4;
        minor += 64;
    } else if (line.substr(0, 3) == "tty" && numberAfter(3, 63)) {
        major = 4;
    } else {
        return 0;
    }
    return KernelDeviceNumber(major, minor);
}

std::uint64_t KernelDeviceNumber(std::uint64_t major, std::uint64_t minor) {
    // The kernel's encoding of a device number for user space (and the C
    // library's makedev): minor's low byte, the major's 12 bits, then the
    // rest of the minor.
    return (minor & 0xFF) | ((major & 0xFFF) << 8) | ((minor & ~std::uint64_t{0xFF}) << 12);
}
