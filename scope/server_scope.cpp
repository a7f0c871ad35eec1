#include "scope/server_scope.h"

#include "report/formats.h"
#include "report/output.h"
#include "report/report_writer.h"
#include "sessions/ordered_work.h"
#include "text/wide_text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Number of units before the first "*", or the whole length without one.
std::size_t PrefixLength(const char16_t* pattern) {
    std::size_t n = 0;
    while (pattern[n] != 0 && pattern[n] != u'*') {
        ++n;
    }
    return n;
}

// Opens one server, reports its sessions and closes it; a server of a walk is
// announced first.
void VisitServer(const char16_t* name, const char16_t* query, SelectionMode mode,
                 bool announce) {
    ServerHandle server = WTSOpenServerW(name);
    if (server == nullptr) {
        WriteMessage(Message::CannotOpen, name, name);
        return;
    }
    if (announce) {
        WriteMessage(Message::Processing, name, name);
    }
    ProcessSessions(name, query, server, mode);
    WTSCloseServer(server);
}

// The servers of one walk and what each is searched for.
struct Walk {
    std::vector<const char16_t*> names;
    const char16_t* query = nullptr;
    SelectionMode mode = MatchQuery;
};

void VisitServerOfWalk(void* context, std::size_t index) {
    const Walk& walk = *static_cast<const Walk*>(context);
    VisitServer(walk.names[index], walk.query, walk.mode, true);
}

void VisitMatchingServers(const WTS_SERVER_INFOW* servers, std::uint32_t count,
                          const char16_t* prefix, std::size_t prefixLength,
                          const char16_t* query, SelectionMode mode) {
    Walk walk;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (TextStartsWithIgnoringCase(servers[i].pServerName, prefix, prefixLength)) {
            walk.names.push_back(servers[i].pServerName);
        }
    }
    if (walk.names.empty() && PlatformSaysWhy && DebugWanted()) {
        // The layer's debug line before this one named the list.
        const std::u16string shown(prefix, prefixLength);
        std::u16string line;
        AppendReportText(line, u"quarrow: server list: none of its %d servers begins with '%s'",
                         {NumberArg(static_cast<std::int32_t>(count)), TextArg(shown.c_str())});
        WriteErrorLine(line);
    }
    const std::uint32_t fanOut = ServerFanOut();
    if (fanOut == 1) {
        // One server at a time, written as it is worked on.
        for (const char16_t* name : walk.names) {
            VisitServer(name, query, mode, true);
            if (!FlushStandardOutput()) {
                return;
            }
        }
        return;
    }
    walk.query = query;
    walk.mode = mode;
    OrderedWork work;
    work.count = walk.names.size();
    work.work = VisitServerOfWalk;
    work.context = &walk;
    work.flushAsWritten = true;
    WorkInOrder(work, fanOut);
}

}  // namespace

void ProcessOneServer(const char16_t* name, const char16_t* query, SelectionMode mode) {
    VisitServer(name, query, mode, false);
}

void ProcessServerScope(const char16_t* domainName, const char16_t* userQuery,
                        const char16_t* serverPattern, SelectionMode mode) {
    const char16_t* query = mode == MatchQuery ? userQuery : nullptr;
    const std::size_t prefixLength = PrefixLength(serverPattern);
    const bool prefix = serverPattern[prefixLength] == u'*';
    WTS_SERVER_INFOW* servers = nullptr;
    std::uint32_t count = 0;
    const bool listed = WTSEnumerateServersW(domainName, 0, 1, &servers, &count) != 0;
    if (!prefix) {
        // One server is opened by the name given. The list is asked for all
        // the same, since its entry may tell the layer how to reach that
        // server; without it the name alone does, so its failure is no
        // failure of the search (the layer says why on its debug channel).
        ProcessOneServer(serverPattern, query, mode);
        if (listed) {
            WTSFreeMemory(servers);
        }
        return;
    }
    if (!listed) {
        WriteMessage(Message::NoServerList);
        return;
    }
    // The prefix is read in place, bounded by its length, so a prefix of any
    // length is compared whole and nothing is copied.
    VisitMatchingServers(servers, count, serverPattern, prefixLength, query, mode);
    WTSFreeMemory(servers);
}
