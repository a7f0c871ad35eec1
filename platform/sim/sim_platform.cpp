// The platform seam answered from a simulated domain, with every handle and
// buffer tracked so that the program's misuse of them can be reported.
//
// Threading: the program's calls come from many threads at once, several of
// them on one handle where the host takes time (SessionsAtOnce). The domain
// and its indexes are read-only while a run goes on, so they take no lock;
// what a run changes is guarded in parts, so that calls on different servers
// seldom wait for each other: the handles in shards by their address, each
// with a lock of its own that a call on a handle holds throughout; the opens'
// and closes' own lists under one lock that only they take; the buffers in a
// shard of each thread's own; and the trace and the misuse lines each under
// a lock of their own. A trace line is written whole, under its lock, as its
// call begins, so a thread's calls are traced in the order it makes them and
// each session's queries, made on one thread, in their order.
//
// Where a change goes. A new session field is its member in SimSession
// (sim_domain.h), its row in sim_json.cpp's table of the domain file's keys,
// its cases below (the class's name in the trace, and TextOf), and its key
// in README.md's description of the domain file. The server list is the
// domain file's hosts: a new source of it has no place here, and nor has a
// new platform or transport, for the simulator builds alike wherever the
// program does.
#include "platform/common/answers/computer_name.h"
#include "platform/common/answers/error_codes.h"
#include "platform/common/answers/hand_out.h"
#include "platform/common/settings/fan_out.h"
#include "platform/sim/sim_domain.h"
#include "text/utf_text.h"
#include "text/wide_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// The simulated domain's texts are Windows' own.
const PlatformTextForm PlatformTexts = TextsAreUtf16;

// A simulated failure has no reason to tell: nothing goes to standard error
// but what is wrong with the simulation itself.
const bool PlatformSaysWhy = false;

// A host with its sessions sorted by id, the first record of an id answering
// for it.
struct SimHostIndex {
    const SimHost* host = nullptr;
    std::vector<std::uint32_t> listedIds;  // in list order, kept compact for listing
    std::vector<std::pair<std::uint32_t, const SimSession*>> byId;
    const SimHostIndex* opensAfter = nullptr;  // the host whose closing its opening awaits
};

struct ServerRecord {
    std::u16string openedName;
    const SimHostIndex* index = nullptr;
    std::thread::id opener;  // one thread holds one server open at a time
    bool closed = false;
    std::uint32_t sessionsAtOnce = 1;  // the session fan-out when it was opened
};

namespace {

// Where a buffer came from, for the messages about it.
struct BufferRecord {
    const char* source = "";
    bool released = false;
};

// The live buffers that one thread was handed, and released ones held back
// from reuse for a while so that a second release is seen as such. A thread
// releases what it was handed, as a rule, so its shard's lock is seldom
// waited for and its records stay in its own core's cache.
struct BufferShard {
    std::mutex lock;  // guards the members below
    std::unordered_map<void*, BufferRecord> buffers;
    std::deque<void*> quarantine;
};

// How many released buffers each shard holds back before their memory is
// reused.
constexpr std::size_t QuarantineSize = 1024;

// The handles handed out in one shard, and their records' `closed`.
struct HandleShard {
    std::mutex lock;  // guards `known`, and `closed` of the records in it
    std::unordered_set<const ServerRecord*> known;
};
constexpr std::size_t HandleShards = 64;

struct SimState {
    // Set while no run goes on, and read-only while one does.
    SimDomain domain;
    std::vector<SimHostIndex> hostIndexes;
    // Hosts by their name with A to Z folded: the first of a name answers.
    std::unordered_map<std::u16string, const SimHostIndex*> hostsByName;
    std::FILE* traceFile = nullptr;
    bool keepTrace = false;

    HandleShard handleShards[HandleShards];
    // Taken by opens and closes alone, before a handle's shard; guards the
    // members below.
    std::mutex opensLock;
    // Handles are kept until SimFinish, closed or not, so that a handle is
    // never handed out twice and a use after closing is seen.
    std::vector<std::unique_ptr<ServerRecord>> servers;
    std::vector<const ServerRecord*> openServers;
    // Hosts closed at least once, for the openings that wait for them.
    std::unordered_set<const SimHostIndex*> closedHosts;

    // One shard for each thread that has been handed a buffer, kept for
    // the process, as its thread may hold it for another run.
    std::mutex shardsLock;  // guards bufferShards
    std::vector<std::unique_ptr<BufferShard>> bufferShards;

    std::mutex workstationLock;  // guards the two members below
    std::u16string langroup;
    WKSTA_INFO_100 workstation{};

    std::mutex misuseLock;  // guards misuse
    std::vector<std::string> misuse;
    std::mutex traceLock;  // guards trace and the writes to traceFile
    std::vector<std::string> trace;
};

SimState& State() {
    static SimState state;
    return state;
}

using Guard = std::lock_guard<std::mutex>;
// A shard's index for an address; the low bits are alike in every block.
std::size_t ShardIndex(const void* address, std::size_t shards) {
    return (reinterpret_cast<std::uintptr_t>(address) >> 4) % shards;
}

thread_local BufferShard* ThisThreadsShard = nullptr;

BufferShard& OwnShard() {
    if (ThisThreadsShard == nullptr) {
        SimState& state = State();
        const Guard guard(state.shardsLock);
        state.bufferShards.push_back(std::make_unique<BufferShard>());
        ThisThreadsShard = state.bufferShards.back().get();
    }
    return *ThisThreadsShard;
}

// Every other thread's shard, for a buffer that this thread's own does not
// hold.
std::vector<BufferShard*> ShardsToSearch() {
    BufferShard* own = &OwnShard();
    std::vector<BufferShard*> shards;
    SimState& state = State();
    const Guard guard(state.shardsLock);
    for (const auto& shard : state.bufferShards) {
        if (shard.get() != own) {
            shards.push_back(shard.get());
        }
    }
    return shards;
}

HandleShard& ShardOf(ServerHandle server) {
    return State().handleShards[ShardIndex(server, HandleShards)];
}

// The lock of a handle's shard, held for the whole of a call on it.
std::unique_lock<std::mutex> LockHandle(ServerHandle server) {
    return std::unique_lock<std::mutex>(ShardOf(server).lock);
}

bool Known(ServerHandle server) { return ShardOf(server).known.count(server) != 0; }

// How long an opening waits for the host it follows before the wait is
// reported, so that a program that never closes that host fails rather than
// hangs.
constexpr int GateBoundSeconds = 20;

// The time a call takes, as a round trip would. Declared before the call's
// locks, it waits after they are released, so other threads go on.
struct RoundTrip {
    std::uint32_t ms = 0;
    RoundTrip() = default;
    RoundTrip(const RoundTrip&) = delete;
    RoundTrip& operator=(const RoundTrip&) = delete;
    ~RoundTrip() {
        if (ms != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
};

// Writes the trace line that makeLine builds; builds none when nobody traces.
template <typename MakeLine>
void Trace(MakeLine makeLine) {
    SimState& state = State();
    if (state.traceFile == nullptr && !state.keepTrace) {
        return;
    }
    std::string line = makeLine();
    const Guard guard(state.traceLock);
    if (state.traceFile != nullptr) {
        line += '\n';
        std::fputs(line.c_str(), state.traceFile);
        std::fflush(state.traceFile);
        line.pop_back();
    }
    if (state.keepTrace) {
        state.trace.push_back(std::move(line));
    }
}

void Misuse(const std::string& what) {
    SimState& state = State();
    const Guard guard(state.misuseLock);
    state.misuse.push_back("quarrow-sim: misuse: " + what);
}

std::string Utf8(const char16_t* text) {
    return text == nullptr ? std::string("(null)") : Utf16ToUtf8(text);
}

const char* ClassName(WTS_INFO_CLASS infoClass) {
    switch (infoClass) {
    case WTSInitialProgram: return "WTSInitialProgram";
    case WTSApplicationName: return "WTSApplicationName";
    case WTSUserName: return "WTSUserName";
    case WTSWinStationName: return "WTSWinStationName";
    case WTSClientName: return "WTSClientName";
    case WTSClientAddress: return "WTSClientAddress";
    case WTSSessionInfo: return "WTSSessionInfo";
    }
    return nullptr;
}

// Holds back the opening of `name` until the host it follows has been closed.
// The wait releases the opens' lock, so that other threads go on meanwhile. It looks
// again every millisecond rather than waiting on a condition variable: under
// Wine, the Windows build's condition variable now and then left the heap
// corrupt, and the run then hung as it ended.
void AwaitClosing(std::unique_lock<std::mutex>& lock, const SimHostIndex* awaited,
                  const WCHAR* name) {
    SimState& state = State();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(GateBoundSeconds);
    while (state.closedHosts.count(awaited) == 0) {
        if (std::chrono::steady_clock::now() >= bound) {
            Misuse("server " + Utf8(name) + " waited " + std::to_string(GateBoundSeconds) +
                   " s for " + Utf8(awaited->host->name.c_str()) + " to be closed");
            return;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
}

void* HandOut(std::size_t bytes, const char* source) {
    // Zeroed, and never empty, so that every buffer has an address of its own.
    void* memory = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (memory == nullptr) {
        std::abort();
    }
    BufferShard& shard = OwnShard();
    const Guard guard(shard.lock);
    shard.buffers[memory] = BufferRecord{source, false};
    return memory;
}

// The live record behind a handle, or null after reporting why there is none.
// Called with the handle's lock held.
const ServerRecord* UsableServer(ServerHandle server, const char* call) {
    if (!Known(server)) {
        Misuse(std::string(call) + " given a server handle that was never handed out");
        return nullptr;
    }
    if (server->closed) {
        Misuse(std::string(call) + " given server handle " + Utf8(server->openedName.c_str()) +
               " after it was closed");
        return nullptr;
    }
    return server;
}

std::string ServerLabel(ServerHandle server) {
    return Known(server) ? Utf8(server->openedName.c_str()) : std::string("?");
}

bool Refuses(const SimSession& session, WTS_INFO_CLASS infoClass) {
    return session.refuseAll ||
           std::find(session.refused.begin(), session.refused.end(), infoClass) !=
               session.refused.end();
}

const std::u16string* TextOf(const SimSession& session, WTS_INFO_CLASS infoClass) {
    switch (infoClass) {
    case WTSInitialProgram: return &session.initialProgram;
    case WTSApplicationName: return &session.applicationName;
    case WTSUserName: return &session.userName;
    case WTSWinStationName: return &session.winStationName;
    case WTSClientName: return &session.clientName;
    case WTSClientAddress:
    case WTSSessionInfo: return nullptr;
    }
    return nullptr;
}

// A query's answer, kept account of as such.
void* HandOutAnswer(std::size_t bytes) { return HandOut(bytes, "WTSQuerySessionInformationW"); }

}  // namespace

void SimStart(SimDomain domain) {
    static_cast<void>(SimFinish());
    SimState& state = State();
    state.domain = std::move(domain);
    state.hostsByName.clear();
    state.hostIndexes.clear();
    state.hostIndexes.reserve(state.domain.hosts.size());
    for (const SimHost& host : state.domain.hosts) {
        SimHostIndex index;
        index.host = &host;
        if (host.sessions) {
            for (const SimSession& session : *host.sessions) {
                index.listedIds.push_back(session.id);
                index.byId.emplace_back(session.id, &session);
            }
            std::stable_sort(index.byId.begin(), index.byId.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            index.byId.erase(std::unique(index.byId.begin(), index.byId.end(),
                                         [](const auto& a, const auto& b) {
                                             return a.first == b.first;
                                         }),
                             index.byId.end());
        }
        state.hostIndexes.push_back(std::move(index));
    }
    for (const SimHostIndex& index : state.hostIndexes) {
        state.hostsByName.emplace(FoldedText(index.host->name.c_str()), &index);
    }
    for (SimHostIndex& index : state.hostIndexes) {
        if (index.host->opensAfter) {
            const auto awaited =
                state.hostsByName.find(FoldedText(index.host->opensAfter->c_str()));
            if (awaited != state.hostsByName.end()) {
                index.opensAfter = awaited->second;
            }
        }
    }
}

void SimTraceToFile(std::FILE* file) { State().traceFile = file; }

void SimKeepTrace(bool keep) { State().keepTrace = keep; }

const std::vector<std::string>& SimTraceLines() { return State().trace; }

std::vector<std::string> SimFinish() {
    SimState& state = State();
    const Guard opens(state.opensLock);
    std::vector<std::string> report;
    {
        const Guard guard(state.misuseLock);
        report = std::move(state.misuse);
        state.misuse.clear();
    }
    for (const auto& server : state.servers) {
        if (!server->closed) {
            report.push_back("quarrow-sim: misuse: server handle " +
                             Utf8(server->openedName.c_str()) + " never closed");
        }
    }
    {
        const Guard shards(state.shardsLock);
        for (const auto& shard : state.bufferShards) {
            const Guard guard(shard->lock);
            for (auto& [memory, buffer] : shard->buffers) {
                if (!buffer.released) {
                    report.push_back(std::string("quarrow-sim: misuse: a buffer from ") +
                                     buffer.source + " never released");
                }
                std::free(memory);
            }
            shard->buffers.clear();
            shard->quarantine.clear();
        }
    }
    for (HandleShard& shard : state.handleShards) {
        const Guard guard(shard.lock);
        shard.known.clear();
    }
    state.servers.clear();
    state.openServers.clear();
    state.closedHosts.clear();
    const Guard guard(state.traceLock);
    state.trace.clear();
    return report;
}

int GetComputerNameW(WCHAR* buffer, std::uint32_t* size) {
    Trace([] { return std::string("GetComputerNameW"); });
    return AnswerComputerName(State().domain.computerName, buffer, size);
}

std::uint32_t NetWkstaGetInfo(const WCHAR* /*server*/, std::uint32_t level,
                              WKSTA_INFO_100** info) {
    Trace([] { return std::string("NetWkstaGetInfo"); });
    SimState& state = State();
    const Guard guard(state.workstationLock);
    if (level != 100) {
        return ErrorInvalidLevel;
    }
    if (!state.domain.domain) {
        return ErrorNoSuchDomain;
    }
    state.langroup = *state.domain.domain;
    state.workstation.wki100_langroup = state.langroup.c_str();
    *info = &state.workstation;
    return 0;
}

int WTSEnumerateServersW(const WCHAR* domain, std::uint32_t reserved, std::uint32_t version,
                         WTS_SERVER_INFOW** list, std::uint32_t* count) {
    SimState& state = State();
    RoundTrip trip;
    trip.ms = state.domain.listLatencyMs;
    Trace([&] { return "WTSEnumerateServersW " + Utf8(domain); });
    if (reserved != 0 || version != 1) {
        Misuse("WTSEnumerateServersW called with reserved " + std::to_string(reserved) +
               " and version " + std::to_string(version));
        return 0;
    }
    if (!state.domain.servers) {
        return 0;
    }
    const std::vector<std::u16string>& names = *state.domain.servers;
    auto* servers = static_cast<WTS_SERVER_INFOW*>(
        HandOut(names.size() * sizeof(WTS_SERVER_INFOW), "WTSEnumerateServersW"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        servers[i].pServerName = names[i].c_str();
    }
    *list = servers;
    *count = static_cast<std::uint32_t>(names.size());
    return 1;
}

ServerHandle WTSOpenServerW(const WCHAR* name) {
    SimState& state = State();
    RoundTrip trip;
    Trace([&] { return "WTSOpenServerW " + Utf8(name); });
    const std::thread::id self = std::this_thread::get_id();
    // The domain is read-only: the record is made before the opens' lock.
    const auto host = state.hostsByName.find(FoldedText(name));
    std::unique_ptr<ServerRecord> server;
    if (host != state.hostsByName.end()) {
        server = std::make_unique<ServerRecord>();
        server->openedName = name;
        server->index = host->second;
        server->opener = self;
        // A host whose calls take no time waits on nothing: its sessions are
        // asked about one after another, as a layer that answers from memory
        // has them.
        server->sessionsAtOnce = host->second->host->latencyMs > 0 ? SessionFanOut() : 1;
    }
    const bool gated = server != nullptr && host->second->opensAfter != nullptr &&
                       ServerFanOut() > 1;
    std::unique_lock<std::mutex> lock(state.opensLock);
    for (const ServerRecord* open : state.openServers) {
        if (open->opener == self) {
            Misuse("server " + Utf8(name) + " opened while " + Utf8(open->openedName.c_str()) +
                   " is still open");
            break;
        }
    }
    if (server == nullptr) {
        return nullptr;
    }
    // One server at a time, the program works on them in list order: there a
    // host that follows a later one would wait for ever.
    if (gated) {
        AwaitClosing(lock, host->second->opensAfter, name);
    }
    trip.ms = host->second->host->latencyMs;
    ServerHandle handle = server.get();
    {
        const Guard guard(ShardOf(handle).lock);
        ShardOf(handle).known.insert(handle);
    }
    state.openServers.push_back(handle);
    state.servers.push_back(std::move(server));
    return handle;
}

void WTSCloseServer(ServerHandle server) {
    SimState& state = State();
    RoundTrip trip;
    const Guard opens(state.opensLock);
    const std::unique_lock<std::mutex> handle = LockHandle(server);
    Trace([&] { return "WTSCloseServer " + ServerLabel(server); });
    if (!Known(server)) {
        Misuse("WTSCloseServer given a server handle that was never handed out");
        return;
    }
    if (server->closed) {
        Misuse("server handle " + Utf8(server->openedName.c_str()) + " closed twice");
        return;
    }
    server->closed = true;
    state.closedHosts.insert(server->index);
    trip.ms = server->index->host->latencyMs;
    state.openServers.erase(
        std::find(state.openServers.begin(), state.openServers.end(), server));
}

// Not traced: the program asks it of itself, and no round trip answers it.
std::uint32_t SessionsAtOnce(ServerHandle server) {
    const std::unique_lock<std::mutex> handle = LockHandle(server);
    return Known(server) ? server->sessionsAtOnce : 1;
}

int WTSEnumerateSessionsW(ServerHandle server, std::uint32_t reserved, std::uint32_t version,
                          WTS_SESSION_INFOW** list, std::uint32_t* count) {
    RoundTrip trip;
    const std::unique_lock<std::mutex> handle = LockHandle(server);
    Trace([&] { return "WTSEnumerateSessionsW " + ServerLabel(server); });
    const ServerRecord* record = UsableServer(server, "WTSEnumerateSessionsW");
    if (record == nullptr) {
        return 0;
    }
    trip.ms = record->index->host->latencyMs;
    if (reserved != 0 || version != 1) {
        Misuse("WTSEnumerateSessionsW called with reserved " + std::to_string(reserved) +
               " and version " + std::to_string(version));
        return 0;
    }
    if (!record->index->host->sessions) {
        return 0;
    }
    const std::vector<std::uint32_t>& ids = record->index->listedIds;
    *list = HandOutSessionList(
        ids.size(), [&](std::size_t i) { return ids[i]; },
        [](std::size_t bytes) { return HandOut(bytes, "WTSEnumerateSessionsW"); });
    *count = static_cast<std::uint32_t>(ids.size());
    return 1;
}

int WTSQuerySessionInformationW(ServerHandle server, SessionId session,
                                WTS_INFO_CLASS infoClass, void** answer, std::uint32_t* bytes) {
    RoundTrip trip;
    const std::unique_lock<std::mutex> handle = LockHandle(server);
    Trace([&] {
        const char* className = ClassName(infoClass);
        return "WTSQuerySessionInformationW " + ServerLabel(server) + " " +
               std::to_string(session) + " " +
               (className != nullptr ? className : std::to_string(infoClass));
    });
    const ServerRecord* record = UsableServer(server, "WTSQuerySessionInformationW");
    if (record == nullptr) {
        return 0;
    }
    trip.ms = record->index->host->latencyMs;
    const auto& byId = record->index->byId;
    const auto found = std::lower_bound(
        byId.begin(), byId.end(), session,
        [](const auto& entry, std::uint32_t id) { return entry.first < id; });
    if (found == byId.end() || found->first != session || Refuses(*found->second, infoClass)) {
        return 0;
    }
    const SimSession& sessionRecord = *found->second;
    if (infoClass == WTSSessionInfo) {
        *answer = HandOutRecord(sessionRecord.stateInfo, bytes, HandOutAnswer);
        return 1;
    }
    if (infoClass == WTSClientAddress) {
        *answer = HandOutRecord(sessionRecord.clientAddress, bytes, HandOutAnswer);
        return 1;
    }
    const std::u16string none;
    const std::u16string* asked = TextOf(sessionRecord, infoClass);
    const std::u16string& text = asked != nullptr ? *asked : none;
    *answer = HandOutText(
        text.size(), bytes,
        [&](WCHAR* units) { std::memcpy(units, text.data(), text.size() * sizeof(WCHAR)); },
        HandOutAnswer);
    return 1;
}

void WTSFreeMemory(void* memory) {
    Trace([] { return std::string("WTSFreeMemory"); });
    BufferShard* holder = &OwnShard();
    std::unique_lock<std::mutex> guard(holder->lock);
    auto found = holder->buffers.find(memory);
    if (found == holder->buffers.end()) {
        guard.unlock();
        // Handed to another thread.
        holder = nullptr;
        for (BufferShard* shard : ShardsToSearch()) {
            std::unique_lock<std::mutex> other(shard->lock);
            found = shard->buffers.find(memory);
            if (found != shard->buffers.end()) {
                holder = shard;
                guard = std::move(other);
                break;
            }
        }
    }
    if (holder == nullptr) {
        Misuse("WTSFreeMemory given a buffer that was never handed out");
        return;
    }
    BufferShard& shard = *holder;
    if (found->second.released) {
        Misuse(std::string("a buffer from ") + found->second.source + " released twice");
        return;
    }
    found->second.released = true;
    shard.quarantine.push_back(memory);
    if (shard.quarantine.size() > QuarantineSize) {
        void* oldest = shard.quarantine.front();
        shard.quarantine.pop_front();
        shard.buffers.erase(oldest);
        std::free(oldest);
    }
}
