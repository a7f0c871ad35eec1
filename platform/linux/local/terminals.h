// This computer's terminal devices, looked up by their lines ("pts/3" is
// /dev/pts/3) where the kernel's fixed numbering (terminal_lines.h) does not
// name them.
#pragma once

#include <cstdint>
#include <string_view>
#include <sys/stat.h>

// The status of terminal line `line`'s device (as "pts/3" names /dev/pts/3);
// false when it is no character device.
bool StatTerminal(std::string_view line, struct stat* status);

// The device of terminal line `line`, or 0 when it is no terminal device.
std::uint64_t TerminalDeviceOf(std::string_view line);
