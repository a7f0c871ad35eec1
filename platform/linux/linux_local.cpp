/*
 * Answers the login rules' questions from the running system, through functions stored in a
 * LoginComputer. The device number and the last access of a line come from one shared table of
 * stat results, while the leaders are searched for in /proc at each call. The clock is read once,
 * so all idle times are measured against the same moment.
 */
#include "platform/linux/linux_local.h"

#include "platform/common/settings/debug_channel.h"
#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_terminals.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

LoginComputer ThisComputer() {
    // Each line's device, once: none where it is no character device.
    auto devices = std::make_shared<std::unordered_map<std::string, std::optional<struct stat>>>();
    // The pointer is captured by value, so the table lives as long as either function below that
    // holds a copy.
    const auto statusOf = [devices](std::string_view line) -> const std::optional<struct stat>& {
        // The entry is added empty before the lookup, so a line that is no device is remembered
        // too and not looked up again.
        auto [found, added] = devices->try_emplace(std::string(line));
        if (added) {
            struct stat status {};
            if (StatTerminal(line, &status)) {
                found->second = status;
            }
        }
        return found->second;
    };
    LoginComputer computer;
    computer.deviceOfOtherLine = [statusOf](std::string_view line) -> std::uint64_t {
        const std::optional<struct stat>& status = statusOf(line);
        return status ? static_cast<std::uint64_t>(status->st_rdev) : 0;
    };
    computer.lastAccess = [statusOf](std::string_view line) -> std::optional<std::int64_t> {
        const std::optional<struct stat>& status = statusOf(line);
        return status ? std::optional<std::int64_t>(status->st_atime) : std::nullopt;
    };
    computer.findLeaders = [](std::vector<LeaderSearch>* searches) {
        const Descriptor proc = OpenProcDirectory();
        // The searches go back as they came; SessionsOfLogins uses the recorded process wherever a
        // leader is 0.
        if (proc.fd < 0) {
            return;
        }
        const LeaderSearchCounts counts = FindTerminalLeaders(proc.fd, searches);
        SayForDebug("terminal leaders: " + std::to_string(counts.nearby) + " of " +
                    std::to_string(searches->size()) +
                    " sessions found near the recorded process; " +
                    std::to_string(counts.scanned) + " processes read in a pass over /proc");
    };
    computer.now = time(nullptr);
    return computer;
}
