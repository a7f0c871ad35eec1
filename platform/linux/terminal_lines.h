// Terminal lines as login records and logind name them ("pts/3", "tty1"),
// and the device numbers that the kernel gives them: the same on every
// Linux computer, so that the rules read a server's lines as this
// computer's.
#pragma once

#include <cstdint>
#include <string_view>

// The line without a leading "/dev/", which some login daemons write.
std::string_view TerminalLineName(std::string_view line);

// True for a virtual terminal's line, "ttyN".
bool IsVirtualTerminal(std::string_view line);

// The terminal device number, as /proc/PID/stat writes it, of a Linux
// terminal line by the kernel's fixed numbering ("pts/N", "ttyN", "ttySN"),
// or 0 for a line of another form, whose device has to be looked up.
std::uint64_t TerminalNumberOfLine(std::string_view line);

// The device number of `major` and `minor` as the kernel writes it for user
// space (in /proc/PID/stat and st_rdev alike).
std::uint64_t KernelDeviceNumber(std::uint64_t major, std::uint64_t minor);
