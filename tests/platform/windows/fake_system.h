// A stand-in for the Windows calls beneath the layer (system_api.h), for
// the layer's tests: each call answers from `Answers`, and counts itself.
#pragma once

#include "platform/windows/system_api.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One session of a level-1 list; a null name is left null in the record.
struct LevelOneSession {
    std::uint32_t id;
    std::optional<std::u16string> station;
    std::optional<std::u16string> user;
};

// What a server's level-1 list does.
struct LevelOneList {
    ExportedCall call = ExportedCall::Missing;
    std::uint32_t error = 0;  // when it fails
    std::vector<LevelOneSession> sessions;
};

// A server of its own, for the tests of a walk: its sessions, level-1 list
// and attribute texts, and the calls made of it.
struct FakeHost {
    std::vector<std::uint32_t> sessions;
    LevelOneList levelOne;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::u16string> texts;  // by session, class
    // Every WTSQuerySessionInformationW (texts, the client address, the
    // session's times), and those of them that ask a user or window-station
    // name.
    int queries = 0;
    int nameQueries = 0;
    // Every WTSEnumerateSessionsExW made, the failed ones too.
    int levelOneLists = 0;
    // How long each query is in flight, as a round trip would be.
    int queryMs = 0;
    // Each query stays in flight, a few seconds at most, until this many
    // have been in flight at once, or one has been refused as below.
    int awaitInFlight = 0;
    // The error with which a query fails when another is in flight on the
    // host (0: none).
    std::uint32_t busyError = 0;
    // Queries in flight now, the most there have been at once, and the
    // queries refused for being busy.
    int inFlight = 0;
    int mostInFlight = 0;
    int busyRefusals = 0;
};

// How the probe of a target answers, and after how long.
struct ProbeScript {
    PortProbe outcome = PortProbe::NoAnswer;
    int afterMilliseconds = -1;  // -1: the whole time it is given
};

// A call of SystemProbePort.
struct ProbeCall {
    std::u16string name;
    std::uint16_t port;
    std::uint32_t milliseconds;
};

// A call of SystemFreeMemoryEx.
struct Release {
    std::uint32_t typeClass;
    void* memory;
    std::uint32_t count;
};

// What the stand-in's calls answer.
struct System {
    bool computerNameWorks = true;
    std::u16string computerName = u"WS01";
    std::vector<std::u16string> computerNames = {u"WS01", u"ws01", u"ws01.corp.example"};
    std::uint32_t langroupStatus = 0;
    std::u16string langroup = u"CORP";
    std::map<std::u16string, std::u16string> environment;
    // Files by path: their text, or the error that reading them gives, or
    // that what is there is a device or a pipe.
    std::map<std::u16string, std::string> files;
    std::map<std::u16string, std::uint32_t> fileErrors;
    std::set<std::u16string> devices;
    std::vector<std::u16string> errorLines;
    bool serversWork = true;
    std::uint32_t serversError = 1722;
    std::vector<std::u16string> servers;
    std::vector<std::u16string> opened;
    // This computer's domain, and the directory's answer.
    DomainMembership membership = DomainMembership::Workgroup;
    std::u16string controller;
    std::uint32_t membershipError = 0;
    bool directoryWorks = true;
    DirectoryFailure directoryFailure;
    std::vector<DirectoryComputer> directory;
    std::uint32_t pages = 1;
    std::vector<DirectoryRequest> directoryRequests;
    bool opens = true;
    std::uint32_t openError = 120;  // what the system's open gives when it fails
    // The servers whose open gives a handle that is not valid, with the
    // error that their first session list then gives.
    std::map<std::u16string, std::uint32_t> listingErrors;
    // Servers of their own, by the name they are opened at; any other name
    // opens the one shared server that the fields below describe.
    std::map<std::u16string, FakeHost> hosts;
    int closes = 0;
    bool sessionsWork = true;
    int sessionLists = 0;
    std::vector<std::uint32_t> sessions;
    LevelOneList levelOne;
    int levelOneLists = 0;
    std::vector<Release> releases;
    bool timesWork = true;
    SessionTimes times;
    std::u16string text;
    int textQueries = 0;
    std::uint32_t family = 2;
    std::uint8_t address[20] = {};
    // The probe: by target, what it answers (by default no answer, for the
    // whole time given); every call made.
    std::map<std::u16string, ProbeScript> probes;
    std::vector<ProbeCall> probeCalls;
};

// The stand-in's answers; a test sets them before it calls the layer. The
// layer calls the stand-in from threads of its own, which take FakeLock to
// touch them.
extern System Answers;
extern std::mutex FakeLock;

// Answers set afresh, and every stalled open let go first.
void ResetAnswers();

// The opens of these names stall until LetStalledOpensGo(), and then
// answer as the shared server does; each such open's handle, when closed,
// counts for AwaitStalledCloses.
void StallOpensOf(const std::set<std::u16string>& names);
void LetStalledOpensGo();
// Waits up to a minute for `count` stalled opens to have closed their
// handles; true when they have.
bool AwaitStalledCloses(int count);

// Answers.errorLines, read under the lock.
std::vector<std::u16string> ErrorLines();
