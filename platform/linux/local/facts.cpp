#include "platform/linux/local/facts.h"

#include "platform/linux/local/proc.h"
#include "platform/linux/local/terminals.h"

#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

LoginComputer ThisComputer(std::shared_ptr<const std::unordered_map<pid_t, ProcessStat>> known) {
    // Lines of the kernel's fixed numbering never come here, so the lines
    // looked up are few ("console", "ttyUSB0"), however many records name
    // them: each is looked up once.
    auto devices = std::make_shared<std::unordered_map<std::string, std::uint64_t>>();
    LoginComputer computer;
    computer.deviceOfOtherLine = [devices](std::string_view line) -> std::uint64_t {
        auto [found, added] = devices->try_emplace(std::string(line));
        if (added) {
            found->second = TerminalDeviceOf(line);
        }
        return found->second;
    };
    // Asked only for a session's idle time, once for each session shown.
    computer.lastAccess = [](std::string_view line) -> std::optional<std::int64_t> {
        struct stat status {};
        return StatTerminal(line, &status) ? std::optional<std::int64_t>(status.st_atime)
                                           : std::nullopt;
    };
    computer.findLeaders = [known](std::vector<LeaderSearch>* searches) {
        const Descriptor proc = OpenProcDirectory();
        if (proc.fd < 0) {
            return;
        }
        // The counts are the search's own business, for its tests: nothing
        // that a user could act on.
        static_cast<void>(FindTerminalLeaders(proc.fd, searches, known.get()));
    };
    computer.now = time(nullptr);
    return computer;
}
