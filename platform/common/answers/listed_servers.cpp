#include "platform/common/answers/listed_servers.h"

#include "platform/common/answers/hand_out.h"
#include "text/wide_text.h"

#include <mutex>
#include <unordered_map>

namespace {

std::mutex TargetsLock;
// By the servers' names with A to Z folded.
std::unordered_map<std::u16string, ListedServer> Targets;

// Keeps the targets of a new listing, in place of the last one's. A server
// listed with no target is left out: it is reached at its name.
void RememberListedServers(const std::vector<ListedServer>& servers) {
    const std::lock_guard<std::mutex> guard(TargetsLock);
    Targets.clear();
    for (const ListedServer& server : servers) {
        if (!server.target.empty()) {
            Targets.emplace(FoldedText(server.name), server);
        }
    }
}

}  // namespace

std::optional<ListedServer> ListedServerNamed(std::u16string_view name) {
    const std::lock_guard<std::mutex> guard(TargetsLock);
    const auto found = Targets.find(FoldedText(name));
    if (found == Targets.end()) {
        return std::nullopt;
    }
    return found->second;
}

WTS_SERVER_INFOW* HandOutListedServers(const std::vector<ListedServer>& servers) {
    RememberListedServers(servers);
    std::vector<std::u16string> names;
    names.reserve(servers.size());
    for (const ListedServer& server : servers) {
        names.push_back(server.name);
    }
    return HandOutServerList(names);
}
