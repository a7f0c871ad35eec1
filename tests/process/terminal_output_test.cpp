// Standard output that is a terminal, where the system has pseudo-terminals.
#include "tests/support/process_run.h"
#include "tests/support/terminal_run.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Output to a file or a pipe goes out in runs, but on a terminal each line
// goes out as it is printed, as a terminal's stream of the C library sends
// it: a user sees it at once, whatever the run waits for after it.
TEST(TerminalOutput, EachLineReachesTheTerminalAsItIsPrinted) {
    // The heading is printed before the server list is asked for, which
    // takes a second: it has come alone, a second before the rest.
    const std::string path = WriteTemp("terminal.json", R"({"domain": "D", "servers": ["TS01"],
        "list_latency_ms": 1000,
        "hosts": {"TS01": {"sessions": [{"id": 3, "WTSUserName": "amy",
            "WTSWinStationName": "ICA#3", "WTSClientName": "PC7",
            "WTSClientAddress": "192.0.2.7", "WTSApplicationName": "Ledger",
            "WTSInitialProgram": "ledger.exe"}]}}})");
    const TerminalRun run =
        RunSimOnTerminal({"*", "/SERVER:TS*"}, {"QUARROW_SIM=" + path}, "server... \n");
    EXPECT_EQ(run.outAtAwaited, "\nProcess ALL Sessions on TS* server... \n\n");
    EXPECT_EQ(run.result.out,
              "\nProcess ALL Sessions on TS* server... \n\n"
              "\nProcessing TS01 server... \n\n"
              "TS Session ID: 3\n"
              "TS Client Username Name: amy\n"
              "TS WinStation Name: ICA#3\n"
              "TS Client Name: PC7\n"
              "TS Client IP: 192.0.2.7\n"
              "TS Application Name: Ledger\n"
              "TS Initial Program: ledger.exe\n"
              "\n");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    std::remove(path.c_str());
}

}  // namespace
