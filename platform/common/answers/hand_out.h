// For the layers: memory handed out through the seam, made with malloc so
// that their WTSFreeMemory releases every list and answer with free(). A
// layer that keeps account of its buffers (the simulator) gives each call
// its own allocate(bytes) instead, which returns zeroed memory or null.
#pragma once

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Zeroed memory of `bytes` (at least one byte, so that every buffer has an
// address of its own), or null. Zeroed here rather than got from calloc: the
// C library's calloc never takes a block from the per-thread cache that
// free() fills, so with it each answer's free found that cache full and went
// the slow way, and a big listing's answers cost twice what they do now.
inline void* AllocateOrNull(std::size_t bytes) {
    const std::size_t size = bytes == 0 ? 1 : bytes;
    void* memory = std::malloc(size);
    if (memory != nullptr) {
        std::memset(memory, 0, size);
    }
    return memory;
}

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

// A session list of `count` records, the i-th numbered idOf(i). Null when it
// cannot be had.
template <typename IdOf, typename Allocate = void* (*)(std::size_t)>
WTS_SESSION_INFOW* HandOutSessionList(std::size_t count, IdOf idOf,
                                      Allocate allocate = AllocateOrNull) {
    auto* infos = static_cast<WTS_SESSION_INFOW*>(allocate(count * sizeof(WTS_SESSION_INFOW)));
    if (infos != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            infos[i].SessionId = idOf(i);
        }
    }
    return infos;
}

// A text of `length` units, written by fill(units), and its zero; its size
// in bytes, the zero included, goes to *bytes. Null when it cannot be had.
template <typename Fill, typename Allocate = void* (*)(std::size_t)>
WCHAR* HandOutText(std::size_t length, std::uint32_t* bytes, Fill fill,
                   Allocate allocate = AllocateOrNull) {
    const std::size_t size = (length + 1) * sizeof(WCHAR);
    auto* text = static_cast<WCHAR*>(allocate(size));
    if (text != nullptr) {
        fill(text);
        *bytes = static_cast<std::uint32_t>(size);
    }
    return text;
}

// A copy of the fixed-size answer `record` (a WTS_CLIENT_ADDRESS or a
// WTS_SESSION_STATE_INFO), its size in bytes in *bytes. Null when it cannot
// be had.
template <typename Record, typename Allocate = void* (*)(std::size_t)>
Record* HandOutRecord(const Record& record, std::uint32_t* bytes,
                      Allocate allocate = AllocateOrNull) {
    auto* copy = static_cast<Record*>(allocate(sizeof record));
    if (copy != nullptr) {
        *copy = record;
        *bytes = sizeof record;
    }
    return copy;
}

// A copy of `address`, by the rule of HandOutRecord.
inline WTS_CLIENT_ADDRESS* HandOutAddress(const WTS_CLIENT_ADDRESS& address, std::uint32_t* bytes) {
    return HandOutRecord(address, bytes);
}
