// The servers of a listing, as every layer's chain of server-list sources
// gives them, and where the last listing's servers are reached. A source may
// name a server by one name and reach it at another (DNS-SD's SRV target and
// port, the directory's dNSHostName); the open that follows is given the
// name alone, and finds its target here. The walk opens servers from several
// threads, so the record is guarded.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One listed server: the name shown, and where it is reached. Texts are the
// seam's units (a layer of the system's bytes gives one unit a byte).
struct ListedServer {
    std::u16string name;     // the name shown
    std::u16string target;   // the name it is opened by; empty: the name itself
    std::uint32_t port = 0;  // 0: the usual port
};

// What asking one source of a layer's chain of server-list sources came to.
enum class ServerSource {
    Listed,   // it gave a list of one server or more
    Nothing,  // it gave nothing: the next source is asked
    Failed,   // it is configured but cannot be used: the list fails
};

// The server `name` (A to Z folded) of the last listing, with its target;
// none when it was listed without one, or not listed.
std::optional<ListedServer> ListedServerNamed(std::u16string_view name);

// WTSEnumerateServersW's list of `servers`: their targets kept for the opens
// that follow (ListedServerNamed finds them), and their names handed out in
// one allocation (hand_out.h). Null when it cannot be had.
WTS_SERVER_INFOW* HandOutListedServers(const std::vector<ListedServer>& servers);
