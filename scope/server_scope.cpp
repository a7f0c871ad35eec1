#include "scope/server_scope.h"

#include "text/console.h"
#include "text/wide_text.h"

#include <cstddef>

namespace {

// Number of units before the first "*", or the whole length without one.
std::size_t PrefixLength(const char16_t* pattern) {
    std::size_t n = 0;
    while (pattern[n] != 0 && pattern[n] != u'*') {
        ++n;
    }
    return n;
}

void PrintCannotOpen(const char16_t* name) {
    ConsolePrint(u"\n\n*** ERROR: cannot open server %s. ***\n\n", {TextArg(name)});
}

void VisitMatchingServers(const WTS_SERVER_INFOW* servers, std::uint32_t count,
                          const char16_t* prefix, std::size_t prefixLength,
                          const char16_t* query, SelectionMode mode) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const char16_t* name = servers[i].pServerName;
        if (!TextStartsWithIgnoringCase(name, prefix, prefixLength)) {
            continue;
        }
        ServerHandle server = WTSOpenServerW(name);
        if (server == nullptr) {
            PrintCannotOpen(name);
            continue;
        }
        ConsolePrint(u"\nProcessing %s server... \n\n", {TextArg(name)});
        ProcessSessions(name, query, server, mode);
        WTSCloseServer(server);
    }
}

void VisitOneServer(const char16_t* name, const char16_t* query, SelectionMode mode) {
    ServerHandle server = WTSOpenServerW(name);
    if (server == nullptr) {
        PrintCannotOpen(name);
        return;
    }
    ProcessSessions(name, query, server, mode);
    WTSCloseServer(server);
}

}  // namespace

void ProcessServerScope(const char16_t* domainName, const char16_t* userQuery,
                        const char16_t* serverPattern, SelectionMode mode) {
    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    if (!WTSEnumerateServersW(domainName, 0, 1, &servers, &count)) {
        ConsolePrint(u"\n\n*** Could not locate Domain as specified. Search failed. ***\n");
        return;
    }

    const char16_t* query = mode == MatchQuery ? userQuery : nullptr;
    const std::size_t prefixLength = PrefixLength(serverPattern);
    if (serverPattern[prefixLength] == u'*') {
        // The prefix is read in place, bounded by its length, so a prefix of
        // any length is compared whole and nothing is copied.
        VisitMatchingServers(servers, count, serverPattern, prefixLength, query, mode);
    } else {
        VisitOneServer(serverPattern, query, mode);
    }
    WTSFreeMemory(servers);
}
