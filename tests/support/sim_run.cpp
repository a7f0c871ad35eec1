/*
 * Runs test code in-process on a simulated domain and gathers what it printed, traced and misused.
 * RunOnDomain does the work: it starts the simulator, runs the body, then collects the results
 * before returning. RunProgram and RunOnServer wrap it, one passing the whole program as the body,
 * the other an open server handle.
 */
#include "tests/support/sim_run.h"

#include "platform/common/process/command_line.h"
#include "platform/sim/sim_domain.h"
#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

SimRun RunOnDomain(const std::string& domainJson, const std::function<void()>& body,
                   bool misuseExpected) {
    SimRun run;
    SimDomain domain;
    std::string problem;
    // A failed parse is recorded but does not stop here: the body still runs on whatever `domain`
    // then holds.
    EXPECT_TRUE(ParseSimDomain(domainJson, &domain, &problem)) << problem;
    SimStart(std::move(domain));
    SimKeepTrace(true);
    // Drops output left from before, so that `run.output` holds the body's alone.
    TakeCapturedOutput();
    body();
    run.output = TakeCapturedOutput();
    run.trace = SimTraceLines();
    run.misuse = SimFinish();
    if (!misuseExpected) {
        for (const std::string& line : run.misuse) {
            ADD_FAILURE() << line;
        }
    }
    return run;
}

SimRun RunProgram(const std::string& domainJson, const std::vector<std::u16string>& arguments) {
    std::vector<std::u16string> commandLine{u"quarrow"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    int status = -1;
    SimRun run = RunOnDomain(domainJson, [&] { status = RunQuarrowMain(commandLine); });
    run.status = status;
    return run;
}

SimRun RunOnServer(const std::string& domainJson, const std::u16string& serverName,
                   const std::function<void(ServerHandle)>& body) {
    SimRun run = RunOnDomain(domainJson, [&] {
        ServerHandle server = WTSOpenServerW(serverName.c_str());
        EXPECT_NE(server, nullptr) << "the test's server does not open";
        if (server != nullptr) {
            body(server);
            WTSCloseServer(server);
        }
    });
    // Takes off the first and last lines: open, query, close leaves the query. Shorter traces hold
    // no such pair and stay whole.
    if (run.trace.size() >= 2) {
        run.trace.erase(run.trace.begin());
        run.trace.pop_back();
    }
    return run;
}

std::vector<std::string> TraceLinesStartingWith(const SimRun& run, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : run.trace) {
        // Searching back from position 0 can match only at the start, so a prefix further along is
        // not found.
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}
