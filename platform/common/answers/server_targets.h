// Where the servers of the last listing are reached. A source of the server
// list may name a server by one name and reach it at another (DNS-SD's SRV
// target and port, the directory's dNSHostName); the open that follows is
// given the name alone, and finds its target here. The walk opens servers
// from several threads, so the record is guarded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A listed server and where it is reached.
struct ServerTarget {
    std::u16string name;    // the name shown
    std::u16string target;  // the name it is opened by
    std::uint32_t port = 0; // 0: the usual port
};

// Keeps the targets of a new listing, in place of the last one's. A server
// listed with no target is left out: it is reached at its name.
void RememberServerTargets(const std::vector<ServerTarget>& servers);

// The target of the server `name` (A to Z folded) of the last listing; none
// when it was listed without one, or not listed.
std::optional<ServerTarget> ListedServerTarget(std::u16string_view name);
