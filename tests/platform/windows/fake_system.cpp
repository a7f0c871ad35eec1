/*
 * Answers the layer's system calls from the global `Answers`, so that a test scripts the system's
 * behaviour beforehand and reads the counts and recorded calls afterwards. An open hands out an
 * address as its handle, and the later calls tell from that address whether to answer for a
 * `FakeHost` of its own, the shared server, an invalid handle or a stalled open. Queries pass
 * through `QueryInFlight`, which can hold them in flight together or refuse them as busy.
 * `FakeLock` guards the answers that the layer's threads touch and `StallLock` the stalled opens;
 * no function here holds both at once. Threads are real ones, wrapped so that their end can be
 * polled.
 */
#include "tests/platform/windows/fake_system.h"

#include "platform/platform.h"
#include "platform/windows/session_names.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

System Answers;
std::mutex FakeLock;

namespace {

// Only the addresses of these three serve, as handles that can be told apart; their values are
// never read.
int OpenHandle = 42;
int InvalidHandle = 0;
int StalledHandle = 0;

// The stalled opens: they wait for the test, however long the deadline, so
// that the deadline or the probe always ends the wait first.
std::mutex StallLock;
std::condition_variable StallChanged;
std::set<std::u16string> Stalling;
bool StallReleased = false;
// Closes of stalled handles since the last StallOpensOf; they are kept out of `Answers.closes`.
int StallCloses = 0;

// The host of a handle, or null for the shared one.
FakeHost* HostOf(void* server) {
    // A host's handle is the address of its map entry, which stays put while other entries are
    // added. Callers hold FakeLock, since this walks `Answers.hosts`.
    for (auto& [name, host] : Answers.hosts) {
        if (server == &host) {
            return &host;
        }
    }
    return nullptr;
}

// One query of a host, counted in flight while it lasts. Made with
// FakeLock not held; it takes the lock itself.
class QueryInFlight {
public:
    explicit QueryInFlight(void* server) {
        std::unique_lock<std::mutex> guard(FakeLock);
        host_ = HostOf(server);
        // Queries of the shared server are neither counted in flight, delayed nor refused here.
        if (host_ == nullptr) {
            return;
        }
        if (host_->busyError != 0 && host_->inFlight > 0) {
            ++host_->busyRefusals;
            refusal_ = host_->busyError;
            // Forgetting the host keeps the destructor from lowering `inFlight`, which this
            // refused query never raised.
            host_ = nullptr;
            return;
        }
        ++host_->inFlight;
        host_->mostInFlight = std::max(host_->mostInFlight, host_->inFlight);
        // Both settings are copied while the lock is held, as the waits below run without it.
        const int awaited = host_->awaitInFlight;
        const int ms = host_->queryMs;
        // Other queries need the lock to come in flight, so holding it through the wait would keep
        // the awaited number from ever being reached.
        guard.unlock();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (awaited > 0 && std::chrono::steady_clock::now() < end) {
            {
                const std::lock_guard<std::mutex> look(FakeLock);
                // The test is on the highest number so far, not the present one. With
                // `awaitInFlight` 4, the first three queries wait, the fourth raises
                // `mostInFlight` to 4 and frees them all, and later queries do not wait. A refused
                // query never raises that number, so a refusal has to end the wait by itself.
                if (host_->mostInFlight >= awaited || host_->busyRefusals > 0) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    ~QueryInFlight() {
        if (host_ != nullptr) {
            const std::lock_guard<std::mutex> guard(FakeLock);
            --host_->inFlight;
        }
    }
    QueryInFlight(const QueryInFlight&) = delete;
    QueryInFlight& operator=(const QueryInFlight&) = delete;

    // The error of a query refused for being busy, else 0.
    std::uint32_t refusal() const { return refusal_; }

private:
    FakeHost* host_ = nullptr;
    std::uint32_t refusal_ = 0;
};

// A level-1 list as the system hands it out: the records, and the texts
// they point to, in one buffer of the stand-in's own.
struct HandedOutList {
    // The records point into `texts`, so the two must live and be freed together.
    std::vector<WtsSessionInfoLevel1> records;
    std::vector<std::u16string> texts;
};
// Lists not yet released, keyed by the address of their first record, which is what the caller
// gets and later gives back.
std::map<void*, std::unique_ptr<HandedOutList>> HandedOut;

void* HandOutLevelOne(const std::vector<LevelOneSession>& sessions) {
    auto list = std::make_unique<HandedOutList>();
    // Each session adds at most two texts, so three sessions need at most six places. Without this
    // room a growing vector would move its strings, and the pointers already put in records could
    // dangle, above all for short texts kept inside the string object.
    list->texts.reserve(sessions.size() * 2);
    for (const LevelOneSession& session : sessions) {
        WtsSessionInfoLevel1 record{};
        record.SessionId = session.id;
        record.State = 0;
        if (session.station) {
            list->texts.push_back(*session.station);
            record.pSessionName = list->texts.back().data();
        }
        if (session.user) {
            list->texts.push_back(*session.user);
            record.pUserName = list->texts.back().data();
        }
        list->records.push_back(record);
    }
    // At least one record, so that an empty list has an address of its own.
    list->records.reserve(1);
    void* memory = list->records.data();
    // Moving the owning pointer leaves the list itself where it is, so `memory` and the names in
    // the records stay valid.
    HandedOut[memory] = std::move(list);
    return memory;
}

}  // namespace

void ResetAnswers() {
    // Done before FakeLock is taken, as a released open goes on to return its handle and may be
    // closed at once. The names stay in `Stalling`, so until the next StallOpensOf an open of one
    // gives the stalled handle without waiting.
    LetStalledOpensGo();
    const std::lock_guard<std::mutex> guard(FakeLock);
    // This destroys the entries of `Answers.hosts`, so handles to them from before must no longer
    // be in use.
    Answers = System{};
}

void StallOpensOf(const std::set<std::u16string>& names) {
    const std::lock_guard<std::mutex> guard(StallLock);
    Stalling = names;
    StallReleased = false;
    StallCloses = 0;
}

void LetStalledOpensGo() {
    const std::lock_guard<std::mutex> guard(StallLock);
    StallReleased = true;
    StallChanged.notify_all();
}

bool AwaitStalledCloses(int count) {
    std::unique_lock<std::mutex> guard(StallLock);
    // Closes made before this call count too, as the condition is checked before any waiting. At
    // the time limit the result is whatever the condition then gives.
    return StallChanged.wait_for(guard, std::chrono::seconds(60),
                                 [count] { return StallCloses >= count; });
}

std::vector<std::u16string> ErrorLines() {
    const std::lock_guard<std::mutex> guard(FakeLock);
    return Answers.errorLines;
}

bool SystemComputerName(std::u16string* name) {
    *name = Answers.computerName;
    return Answers.computerNameWorks;
}
std::vector<std::u16string> SystemComputerNames() {
    const std::lock_guard<std::mutex> guard(FakeLock);
    return Answers.computerNames;
}
std::uint32_t SystemWorkstationLangroup(std::u16string* langroup) {
    *langroup = Answers.langroup;
    return Answers.langroupStatus;
}
bool SystemEnvironment(const char16_t* name, std::u16string* value) {
    const auto found = Answers.environment.find(name);
    if (found == Answers.environment.end()) {
        return false;
    }
    *value = found->second;
    return true;
}
FileRead SystemReadFile(const std::u16string& path, std::size_t limit, std::string* text,
                        std::uint32_t* error) {
    // Cleared first, so that every outcome but a successful read leaves the text empty.
    text->clear();
    // A path listed in several places gives its scripted error first, then counts as a device, and
    // only then as a file.
    if (const auto failed = Answers.fileErrors.find(path); failed != Answers.fileErrors.end()) {
        *error = failed->second;
        return FileRead::Failed;
    }
    if (Answers.devices.count(path) != 0) {
        return FileRead::NotAFile;
    }
    const auto found = Answers.files.find(path);
    if (found == Answers.files.end()) {
        *error = 2;
        return FileRead::Missing;
    }
    *text = found->second.substr(0, limit);
    return FileRead::Read;
}
std::u16string SystemErrorText(std::uint32_t code) {
    return code == 5 ? u"Access is denied." : std::u16string();
}
void SystemWriteStandardError(const std::u16string& line) {
    const std::lock_guard<std::mutex> guard(FakeLock);
    Answers.errorLines.push_back(line);
}
bool SystemEnumerateServers(const char16_t*, std::vector<std::u16string>* names,
                            std::uint32_t* error) {
    *names = Answers.servers;
    *error = Answers.serversError;
    return Answers.serversWork;
}
void* SystemOpenServer(const char16_t* name, std::uint32_t* error) {
    {
        std::unique_lock<std::mutex> guard(StallLock);
        // A stalled open returns before it reaches `Answers.opened`, so it is not recorded there.
        // Once released, further opens of the name pass straight through.
        if (Stalling.count(name) != 0) {
            StallChanged.wait(guard, [] { return StallReleased; });
            return &StalledHandle;
        }
    }
    const std::lock_guard<std::mutex> guard(FakeLock);
    Answers.opened.push_back(name);
    if (Answers.listingErrors.count(name) != 0) {
        // The open itself seems to succeed; the error shows only when the sessions are listed.
        return &InvalidHandle;
    }
    if (!Answers.opens) {
        *error = Answers.openError;
        return nullptr;
    }
    if (const auto host = Answers.hosts.find(name); host != Answers.hosts.end()) {
        return &host->second;
    }
    return &OpenHandle;
}
void SystemCloseServer(void* server) {
    if (server == &StalledHandle) {
        const std::lock_guard<std::mutex> guard(StallLock);
        ++StallCloses;
        StallChanged.notify_all();
        return;
    }
    const std::lock_guard<std::mutex> guard(FakeLock);
    ++Answers.closes;
}
bool SystemEnumerateSessions(void* server, std::vector<std::uint32_t>* sessions,
                             std::uint32_t* error) {
    const std::lock_guard<std::mutex> guard(FakeLock);
    if (server == &StalledHandle) {
        // Let go, a stalled open answers as the shared server does.
        *sessions = Answers.sessions;
        return true;
    }
    if (server == &InvalidHandle) {
        // The invalid handle carries no name, so the error is that of the name opened last. A test
        // must list such a server before another open is recorded; a last name without an entry
        // gives 6.
        const auto found = Answers.listingErrors.find(Answers.opened.back());
        *error = found != Answers.listingErrors.end() ? found->second : 6;
        return false;
    }
    // Lists asked of a stalled or invalid handle have returned by now and are not counted.
    ++Answers.sessionLists;
    if (FakeHost* host = HostOf(server)) {
        *sessions = host->sessions;
        return true;
    }
    *sessions = Answers.sessions;
    *error = 5;
    return Answers.sessionsWork;
}
ExportedCall SystemEnumerateSessionsEx(void* server, std::uint32_t* level, void** list,
                                       std::uint32_t* count, std::uint32_t* error) {
    const std::lock_guard<std::mutex> guard(FakeLock);
    FakeHost* host = HostOf(server);
    const LevelOneList& answer = host != nullptr ? host->levelOne : Answers.levelOne;
    if (answer.call == ExportedCall::Missing) {
        return ExportedCall::Missing;
    }
    // A missing export cannot be called and so is not counted, while a call that fails below is.
    ++(host != nullptr ? host->levelOneLists : Answers.levelOneLists);
    if (*level != 1 || answer.call == ExportedCall::Failed) {
        *error = *level != 1 ? 87 : answer.error;
        return ExportedCall::Failed;
    }
    *list = HandOutLevelOne(answer.sessions);
    *count = static_cast<std::uint32_t>(answer.sessions.size());
    return ExportedCall::Answered;
}
bool SystemFreeMemoryEx(std::uint32_t typeClass, void* memory, std::uint32_t count) {
    const std::lock_guard<std::mutex> guard(FakeLock);
    // Recorded before the checks, so that a refused release shows in the test as well.
    Answers.releases.push_back(Release{typeClass, memory, count});
    // The names are read from the list before it is released: once it is,
    // its texts are gone.
    const auto found = HandedOut.find(memory);
    // A release must match what was handed out in address, type and number: a list of two records
    // is freed only with a count of 2.
    if (found == HandedOut.end() || typeClass != SessionInfoLevel1Type ||
        count != found->second->records.size()) {
        return false;
    }
    for (std::u16string& text : found->second->texts) {
        std::fill(text.begin(), text.end(), u'#');
    }
    HandedOut.erase(found);
    return true;
}
bool SystemQuerySessionTimes(void* server, std::uint32_t, SessionTimes* times,
                             std::uint32_t* error) {
    // Made before the guard below, because its constructor takes FakeLock itself and the mutex
    // cannot be locked twice by one thread. Destruction runs in reverse, so the guard has let go
    // when the destructor locks again.
    const QueryInFlight call(server);
    // A refused query returns here, so it appears in `busyRefusals` but not in `queries`.
    if ((*error = call.refusal()) != 0) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(FakeLock);
    if (FakeHost* host = HostOf(server)) {
        ++host->queries;
    }
    *times = Answers.times;
    *error = Answers.timesWork ? 0 : 5;
    return Answers.timesWork;
}
DomainMembership SystemDomainController(std::u16string* controller, std::uint32_t* error) {
    *controller = Answers.controller;
    *error = Answers.membershipError;
    return Answers.membership;
}
bool SystemSearchDirectory(const DirectoryRequest& request,
                           std::vector<DirectoryComputer>* computers, std::uint32_t* pages,
                           DirectoryFailure* failure) {
    Answers.directoryRequests.push_back(request);
    *computers = Answers.directory;
    *pages = Answers.pages;
    *failure = Answers.directoryFailure;
    return Answers.directoryWorks;
}
bool SystemQueryText(void* server, std::uint32_t session, std::uint32_t infoClass,
                     std::u16string* text, std::uint32_t* error) {
    const QueryInFlight call(server);
    if ((*error = call.refusal()) != 0) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(FakeLock);
    if (FakeHost* host = HostOf(server)) {
        ++host->queries;
        if (infoClass == WTSUserName || infoClass == WTSWinStationName) {
            ++host->nameQueries;
        }
        // A text that the test did not set is an empty answer, not a failure.
        const auto found = host->texts.find({session, infoClass});
        *text = found != host->texts.end() ? found->second : std::u16string();
        return true;
    }
    // Counts the shared server's text queries only; a host keeps its own numbers.
    ++Answers.textQueries;
    *text = Answers.text;
    return true;
}
bool SystemQueryAddress(void* server, std::uint32_t, std::uint32_t* family,
                        std::uint8_t address[20], std::uint32_t* error) {
    const QueryInFlight call(server);
    if ((*error = call.refusal()) != 0) {
        return false;
    }
    const std::lock_guard<std::mutex> guard(FakeLock);
    if (FakeHost* host = HostOf(server)) {
        ++host->queries;
    }
    *family = Answers.family;
    std::memcpy(address, Answers.address, 20);
    return true;
}
PortProbe SystemProbePort(const std::u16string& name, std::uint16_t port,
                          std::uint32_t milliseconds, std::uint32_t* error) {
    ProbeScript script;
    {
        const std::lock_guard<std::mutex> guard(FakeLock);
        Answers.probeCalls.push_back(ProbeCall{name, port, milliseconds});
        if (const auto found = Answers.probes.find(name); found != Answers.probes.end()) {
            // Copied so that the wait below needs no lock. A name without a script keeps the
            // default: no answer, after the whole time given, so 5000 ms when the caller allows
            // 5000.
            script = found->second;
        }
    }
    // Nothing shared is touched after the wait: the test may have gone on.
    std::this_thread::sleep_for(std::chrono::milliseconds(
        script.afterMilliseconds < 0 ? static_cast<int>(milliseconds) : script.afterMilliseconds));
    *error = script.outcome == PortProbe::NotMade ? 10050 : 0;
    return script.outcome;
}

// The stand-in's threads, with their end to be waited for.
struct FakeThread {
    std::shared_future<void> ended;
    std::thread thread;
};
void* SystemStartThread(void (*work)(void* context), void* context) {
    // Shared with the thread's own function, so that the promise outlives this call, and also the
    // FakeThread when the thread is detached before its work ends.
    auto done = std::make_shared<std::promise<void>>();
    auto* started = new FakeThread{done->get_future().share(), {}};
    started->thread = std::thread([work, context, done] {
        work(context);
        // Set only after the work has returned, so a ready future means that the context is no
        // longer used by it.
        done->set_value();
    });
    return started;
}
void SystemJoinThread(void* thread) {
    auto* started = static_cast<FakeThread*>(thread);
    started->thread.join();
    delete started;
}
std::uint32_t SystemAwaitThreads(void* const* threads, std::uint32_t count,
                                 std::uint32_t milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Gives the index of the first thread found ended, the lowest when several have, or
        // `count` when time runs out: of two threads, 1 means the second ended and 2 that neither
        // did. The threads are looked at before the clock, so even a wait of 0 ms notices one that
        // has ended.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (static_cast<FakeThread*>(threads[i])->ended.wait_for(std::chrono::seconds(0)) ==
                std::future_status::ready) {
                return i;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return count;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
void SystemDetachThread(void* thread) {
    auto* started = static_cast<FakeThread*>(thread);
    started->thread.detach();
    // Frees the handle only; the thread runs on. A handle is given up once, either here or by
    // SystemJoinThread, and must not be awaited afterwards.
    delete started;
}
