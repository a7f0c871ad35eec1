/*
 * Keeps one process-wide table of the last listing's targets, replaced whole by each new listing
 * and searched by folded name, with one lock held throughout either call.
 */
#include "platform/common/answers/server_targets.h"

#include "text/wide_text.h"

#include <mutex>
#include <unordered_map>

namespace {

std::mutex TargetsLock;
// By the servers' names with A to Z folded.
std::unordered_map<std::u16string, ServerTarget> Targets;

}  // namespace

void RememberServerTargets(const std::vector<ServerTarget>& servers) {
    const std::lock_guard<std::mutex> guard(TargetsLock);
    Targets.clear();
    for (const ServerTarget& server : servers) {
        if (!server.target.empty()) {
            // If two names fold alike, the first listed stays, as emplace does not overwrite.
            Targets.emplace(FoldedText(server.name), server);
        }
    }
}

std::optional<ServerTarget> ListedServerTarget(std::u16string_view name) {
    const std::lock_guard<std::mutex> guard(TargetsLock);
    const auto found = Targets.find(FoldedText(name));
    if (found == Targets.end()) {
        return std::nullopt;
    }
    // Returned as a copy, which stays valid when a later listing clears the table.
    return found->second;
}
