// For the layers: memory handed out through the seam, made with calloc so
// that their WTSFreeMemory releases every list and answer with free().
#pragma once

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Zeroed memory of `bytes` (at least one byte, so that every buffer has an
// address of its own), or null.
inline void* AllocateOrNull(std::size_t bytes) { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

// A server list of `names` in one allocation: the records first, then the
// zero-ended names they point to. Null when it cannot be had.
inline WTS_SERVER_INFOW* HandOutServerList(const std::vector<std::u16string>& names) {
    std::size_t size = names.size() * sizeof(WTS_SERVER_INFOW);
    for (const std::u16string& name : names) {
        size += (name.size() + 1) * sizeof(WCHAR);
    }
    auto* servers = static_cast<WTS_SERVER_INFOW*>(AllocateOrNull(size));
    if (servers == nullptr) {
        return nullptr;
    }
    auto* text = reinterpret_cast<WCHAR*>(servers + names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::memcpy(text, names[i].data(), names[i].size() * sizeof(WCHAR));
        text[names[i].size()] = 0;
        servers[i].pServerName = text;
        text += names[i].size() + 1;
    }
    return servers;
}
