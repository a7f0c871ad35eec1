// Running parts of the program in-process on a simulated domain.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <string>
#include <vector>

// What one run printed and did.
struct SimRun {
    std::string output;
    std::vector<std::string> trace;
    std::vector<std::string> misuse;
    int status = 0;
};

// Loads `domainJson` (failing the test when it is no valid domain), runs
// `body` on it and returns the output, trace and misuse report of the run.
// Unless `misuseExpected`, any misuse of the platform fails the test.
SimRun RunOnDomain(const std::string& domainJson, const std::function<void()>& body,
                   bool misuseExpected = false);

// Runs the whole program with `arguments` (the program's name is added).
SimRun RunProgram(const std::string& domainJson, const std::vector<std::u16string>& arguments);

// Opens `serverName`, runs `body` with its handle and closes it again; the
// open and close are left out of the trace.
SimRun RunOnServer(const std::string& domainJson, const std::u16string& serverName,
                   const std::function<void(ServerHandle)>& body);

// The trace lines that begin with `prefix`.
std::vector<std::string> TraceLinesStartingWith(const SimRun& run, const std::string& prefix);
