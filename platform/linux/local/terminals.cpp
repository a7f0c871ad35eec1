#include "platform/linux/local/terminals.h"

#include "platform/linux/terminal_lines.h"

#include <string>

bool StatTerminal(std::string_view line, struct stat* status) {
    line = TerminalLineName(line);
    if (line.empty()) {
        return false;
    }
    const std::string path = "/dev/" + std::string(line);
    return stat(path.c_str(), status) == 0 && S_ISCHR(status->st_mode);
}

std::uint64_t TerminalDeviceOf(std::string_view line) {
    struct stat status {};
    return StatTerminal(line, &status) ? static_cast<std::uint64_t>(status.st_rdev) : 0;
}
