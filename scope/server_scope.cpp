#include "scope/server_scope.h"

#include "text/output.h"
#include "text/report_writer.h"
#include "text/wide_text.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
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

// The most units that finished parts may hold while they wait for a server
// before them (32 MiB): past it no further server is started until they are
// written, so that a slow server early in the list holds up the walk's
// memory no more than its other servers' output.
constexpr std::size_t HeldUnitsLimit = 16u * 1024 * 1024;

// The servers of one walk worked on at once, and the parts of its output that
// wait for the servers before them.
struct Walk {
    std::vector<const char16_t*> names;
    const char16_t* query = nullptr;
    SelectionMode mode = MatchQuery;
    std::mutex lock;  // guards every member below
    std::size_t nextToStart = 0;
    std::size_t nextToWrite = 0;
    std::vector<OutputPart> parts;
    std::vector<bool> finished;
    std::size_t heldUnits = 0;  // of the finished parts not yet written
    bool outputFailed = false;
    // Told when parts are written, or output fails, to the workers that wait
    // for held parts to go before they start a server.
    std::condition_variable partsWritten;
};

// Writes, in list order, every finished part that no unfinished one precedes.
// Called with the walk's lock held, so parts are written by one thread at a
// time and never out of order.
void WriteFinishedParts(Walk& walk) {
    const std::size_t first = walk.nextToWrite;
    while (walk.nextToWrite < walk.names.size() && walk.finished[walk.nextToWrite]) {
        OutputPart& part = walk.parts[walk.nextToWrite];
        WriteOutputPart(part);
        walk.heldUnits -= part.units.size();
        std::u16string().swap(part.units);
        ++walk.nextToWrite;
    }
    if (walk.nextToWrite != first) {
        if (!FlushStandardOutput()) {
            walk.outputFailed = true;
        }
        walk.partsWritten.notify_all();
    }
}

// One worker of a walk: takes the next server not yet started until none is
// left or standard output has failed. While the held parts are past their
// limit it waits: the first part not written is then a started server's,
// whose worker does not wait, and which writes the parts after it.
void WorkOnServers(void* context) {
    Walk& walk = *static_cast<Walk*>(context);
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> guard(walk.lock);
            walk.partsWritten.wait(guard, [&walk] {
                return walk.outputFailed || walk.nextToStart == walk.names.size() ||
                       walk.heldUnits <= HeldUnitsLimit;
            });
            if (walk.outputFailed || walk.nextToStart == walk.names.size()) {
                return;
            }
            index = walk.nextToStart++;
        }
        OutputPart part;
        DivertOutput(&part);
        VisitServer(walk.names[index], walk.query, walk.mode, true);
        DivertOutput(nullptr);
        const std::lock_guard<std::mutex> guard(walk.lock);
        walk.heldUnits += part.units.size();
        walk.parts[index] = std::move(part);
        walk.finished[index] = true;
        WriteFinishedParts(walk);
    }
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
    walk.parts.resize(walk.names.size());
    walk.finished.resize(walk.names.size());
    const std::size_t threads = std::min<std::size_t>(fanOut, walk.names.size());
    RunOnThreads(static_cast<std::uint32_t>(threads), WorkOnServers, &walk);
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
