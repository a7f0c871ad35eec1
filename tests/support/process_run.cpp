/*
 * Handles the temporary files of the process tests and compares two runs of the simulator that
 * differ in fan-out alone. Each run goes through RunSim, which the platform's own file supplies,
 * and its trace is read back from a path given by TempPath once the process has ended.
 */
#include "tests/support/process_run.h"

#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

// Binary mode keeps each "\r\n" as it stands, which the Windows RunSim checks for; a file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string TempPath(const std::string& name) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quarrow-process-" + ProcessNumber() + "-" + name);
    return path.string();
}

std::string WriteTemp(const std::string& name, const std::string& content) {
    const std::string path = TempPath(name);
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

ProcessResult RunSimAtBothFanOuts(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment) {
    ProcessResult results[2];
    std::vector<std::string> traces[2];
    // One server and one session at a time, then the default fan-out of
    // sessions beside 32 servers at once.
    const std::vector<std::string> fanOuts[2] = {
        {"QUARROW_FAN_OUT=1", "QUARROW_SESSION_FAN_OUT=1"}, {"QUARROW_FAN_OUT=32"}};
    for (int i = 0; i < 2; ++i) {
        const std::string trace = TempPath("fan-out-trace-" + std::to_string(i));
        // Otherwise a file left under this name could pass for the trace of a run that wrote none.
        std::remove(trace.c_str());
        std::vector<std::string> withFanOut = environment;
        withFanOut.insert(withFanOut.end(), fanOuts[i].begin(), fanOuts[i].end());
        withFanOut.push_back("QUARROW_SIM_TRACE=" + trace);
        results[i] = RunSim(arguments, withFanOut);
        traces[i] = TraceLines(ReadFile(trace));
        std::remove(trace.c_str());
    }
    EXPECT_EQ(results[1].out, results[0].out) << "at 32 servers at once";
    EXPECT_EQ(results[1].err, results[0].err) << "at 32 servers at once";
    EXPECT_EQ(results[1].status, results[0].status) << "at 32 servers at once";
    EXPECT_EQ(TraceBySession(traces[1]), TraceBySession(traces[0])) << "at 32 servers at once";
    return results[0];
}

bool WalksServers(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // A shorter argument is taken whole and does not match; "/server:web*" gives "/SERVER:",
        // and its "*" is found at index 11.
        std::string option = argument.substr(0, 8);
        for (char& c : option) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (option == "/SERVER:" && argument.find('*', 8) != std::string::npos) {
            return true;
        }
    }
    return false;
}
