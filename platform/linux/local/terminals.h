// Terminal lines as login records and logind name them ("pts/3", "tty1"),
// and the device numbers that the kernel gives them.
#pragma once

#include <cstdint>
#include <string_view>
#include <sys/stat.h>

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

// The status of terminal line `line`'s device (as "pts/3" names /dev/pts/3);
// false when it is no character device.
bool StatTerminal(std::string_view line, struct stat* status);

// The device of terminal line `line`, or 0 when it is no terminal device.
std::uint64_t TerminalDeviceOf(std::string_view line);
