// Running quarrow-sim as a process.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended it
};

// Where the process's standard output goes.
enum class OutputTo {
    File,              // a file, read back into `out`
    Closed,            // no descriptor 1 at all
    Full,              // /dev/full, where every write fails
    EarlyClosingPipe,  // a pipe whose reader takes one line into `out` and closes
};

// The whole content of a file, or empty.
std::string ReadFile(const std::string& path);

// A path of its own for this test process under the temporary directory.
std::string TempPath(const std::string& name);

// Writes `content` to TempPath(name) and returns that path.
std::string WriteTemp(const std::string& name, const std::string& content);

// Runs quarrow-sim with `arguments`, an environment without any QUARROW_
// variable but for `environment`'s entries, no standard input, and standard
// error read back into `err`. Where lines end with "\r\n", every line end of
// `out` (but for JSON Lines, whose lines end with "\n" everywhere: the
// output of a run with "--json" that begins with "{") and `err` is expected
// to be one, and each is handed back as "\n".
ProcessResult RunSim(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment,
                     OutputTo output = OutputTo::File);

// Runs quarrow-sim as RunSim does with its output to a file, once working on
// one server and one session at a time and once on 32 servers at once, with
// the default fan-out of sessions (`environment` sets neither fan-out nor
// QUARROW_SIM_TRACE). Expects both runs to give the same output, standard
// error and status, each server the same open, list and close, and each
// session the same queries in the same order; returns the first run's
// result.
ProcessResult RunSimAtBothFanOuts(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment);

// True when the command line walks servers: a /SERVER: argument (in any case)
// with a "*" in its pattern.
bool WalksServers(const std::vector<std::string>& arguments);

// False when this system cannot start a process with so long a command line
// (Windows' limit is 32,767 units).
bool CommandLineFits(const std::vector<std::string>& arguments);

// This test process's number, for names of its own.
std::string ProcessNumber();
