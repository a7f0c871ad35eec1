// The simulated domain: what it holds, and how a run of the program on it is
// started, traced and checked. Only the simulator's own process start and the
// tests use this header.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// One session of a simulated server. Texts absent from the domain file are
// empty; an absent address has family 0 and every byte 0.
struct SimSession {
    std::uint32_t id = 0;
    std::u16string userName;
    std::u16string winStationName;
    std::u16string clientName;
    std::u16string applicationName;
    std::u16string initialProgram;
    WTS_CLIENT_ADDRESS clientAddress{};
    // The WTSSessionInfo answer: active, with times unknown, unless the
    // domain file says otherwise.
    WTS_SESSION_STATE_INFO stateInfo{WTSActive, WTSTimeUnknown, WTSTimeUnknown};
    bool refuseAll = false;
    std::vector<WTS_INFO_CLASS> refused;
};

// A server that WTSOpenServerW can open. Without a session list, listing its
// sessions fails.
struct SimHost {
    std::u16string name;
    std::optional<std::vector<SimSession>> sessions;
    std::uint32_t latencyMs = 0;  // how long each call on this server takes
    // Another host whose closing this host's opening waits for while the
    // program works on more than one server at once; absent: none.
    std::optional<std::u16string> opensAfter = std::nullopt;
};

// A whole domain. An absent domain makes NetWkstaGetInfo fail; an absent
// server list makes WTSEnumerateServersW fail.
struct SimDomain {
    std::u16string computerName;
    std::optional<std::u16string> domain;
    std::optional<std::vector<std::u16string>> servers;
    std::vector<SimHost> hosts;
    std::uint32_t listLatencyMs = 0;  // how long listing the servers takes
};

// Reads a domain file's text into *domain. On failure returns false and sets
// *problem to a one-line description (invalid JSON, or which value has the
// wrong type).
bool ParseSimDomain(const std::string& json, SimDomain* domain, std::string* problem);

// Makes `domain` the one that every platform call answers from, and forgets
// every handle, buffer, trace line and misuse of an earlier run. The platform
// calls may then come from several threads at once; SimStart, SimFinish and
// the trace settings are called while no run is going on.
void SimStart(SimDomain domain);

// Sends one trace line per platform call to `file` (null: none).
void SimTraceToFile(std::FILE* file);

// Also keeps the trace lines in memory, for SimTraceLines.
void SimKeepTrace(bool keep);

// The trace lines kept since SimStart, without line ends.
const std::vector<std::string>& SimTraceLines();

// Ends the run: returns one line for each misuse of the platform seen while
// it ran and for each handle left open or buffer never released, then frees
// everything the simulation handed out. The domain stays, so that another run
// can follow on it.
std::vector<std::string> SimFinish();
