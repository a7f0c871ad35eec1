#include "platform/linux/processes.h"

#include <algorithm>

std::int64_t ProcessStartSeconds(std::int64_t bootTime, std::uint64_t startTicks,
                                 std::int64_t ticksPerSecond) {
    const auto seconds = startTicks / static_cast<std::uint64_t>(ticksPerSecond);
    return bootTime + static_cast<std::int64_t>(seconds);
}

std::vector<std::string> CommandLineArguments(std::string_view raw) {
    std::vector<std::string> arguments;
    while (!raw.empty()) {
        const std::size_t end = std::min(raw.find('\0'), raw.size());
        arguments.emplace_back(raw.substr(0, end));
        raw.remove_prefix(std::min(end + 1, raw.size()));
    }
    return arguments;
}

std::string JoinCommandLine(std::string_view raw) {
    while (!raw.empty() && raw.back() == 0) {
        raw.remove_suffix(1);
    }
    std::string joined(raw);
    for (char& c : joined) {
        if (c == 0) {
            c = ' ';
        }
    }
    return joined;
}
