// Calling the program's entry point with a command line held as texts.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

// Exit status of a run whose output could not be written, whatever the
// program's own status: what it reported is lost.
inline constexpr int ExitOutputFailed = 4;

// The exit status of a process whose program ended with `status` and whose
// output was `delivered` or not.
inline int ProcessExitStatus(int status, bool delivered) {
    return delivered ? status : ExitOutputFailed;
}

// Runs QuarrowMain with `arguments` (the program's own name first) as its
// argument vector, null-ended as a process start hands it over. Returns the
// program's exit status.
inline int RunQuarrowMain(const std::vector<std::u16string>& arguments) {
    std::vector<const char16_t*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::u16string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return QuarrowMain(static_cast<int>(arguments.size()), argv.data());
}
