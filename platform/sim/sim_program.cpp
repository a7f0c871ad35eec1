/*
 * Everything that can fail is done first: the domain file is read and parsed, then the trace
 * opened, and each failure returns before SimStart. After that the path is straight: SimStart
 * takes over the domain, the program runs, and SimFinish yields the misuse lines, which decide
 * whether the program's own status is returned.
 */
#include "platform/sim/sim_program.h"

#include "platform/sim/sim_domain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int SimulationError(const std::string& message) {
    std::fprintf(stderr, "quarrow-sim: %s\n", message.c_str());
    return ExitSimulationError;
}

bool ReadWholeFile(const char* path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream content;
    // An empty file sets the fail bit on content, not on file, so it still counts as read, with
    // empty text.
    content << file.rdbuf();
    *text = content.str();
    return !file.bad();
}

}  // namespace

int RunSimulatedProgram(const std::function<int()>& program) {
    const char* domainPath = std::getenv("QUARROW_SIM");
    if (domainPath == nullptr || domainPath[0] == 0) {
        return SimulationError("QUARROW_SIM is not set: it must name a domain file");
    }
    std::string json;
    if (!ReadWholeFile(domainPath, &json)) {
        return SimulationError(std::string(domainPath) + ": cannot read: " + std::strerror(errno));
    }
    SimDomain domain;
    std::string problem;
    if (!ParseSimDomain(json, &domain, &problem)) {
        return SimulationError(std::string(domainPath) + ": " + problem);
    }

    std::FILE* trace = nullptr;
    if (const char* tracePath = std::getenv("QUARROW_SIM_TRACE");
        tracePath != nullptr && tracePath[0] != 0) {
        // Appending lets several runs share one trace file without wiping earlier lines.
        trace = std::fopen(tracePath, "ab");
        if (trace == nullptr) {
            return SimulationError(std::string(tracePath) + ": cannot open the trace: " +
                                   std::strerror(errno));
        }
    }

    SimStart(std::move(domain));
    SimTraceToFile(trace);
    const int status = program();

    const std::vector<std::string> misuse = SimFinish();
    for (const std::string& line : misuse) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    // The trace stays open until SimFinish has returned, and is null when none was asked for.
    if (trace != nullptr) {
        std::fclose(trace);
    }
    return misuse.empty() ? status : ExitSimulationMisuse;
}
