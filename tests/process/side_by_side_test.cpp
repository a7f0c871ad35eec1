// The sessions of a server worked on side by side, and the servers of a
// walk: the output, standard error, exit status and each session's calls are
// byte for byte those of one server and one session at a time, whatever the
// sessions' answers and wherever a query is refused or a server fails.
#include "tests/support/process_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One session of the generated domain: session `id` of server `server`,
// whose user is jsmith on every third session, whose station is the console
// on the first, and which refuses on some sessions one class, or all.
std::string SessionJson(int server, int id) {
    const std::string number = std::to_string(id);
    std::string json = R"({"id": )" + number + R"(, "WTSUserName": ")" +
                       (id % 3 == 0 ? std::string("jsmith") : "user" + number) +
                       R"(", "WTSWinStationName": ")" +
                       (id == 1 ? std::string("Console") : "RDP-Tcp#" + number) +
                       R"(", "WTSClientName": "PC)" + std::to_string(server) + "-" + number +
                       R"(", "WTSClientAddress": "10.0.)" + std::to_string(server) + "." + std::to_string(id % 256) +
                       R"(", "WTSInitialProgram": "app)" + number + R"(.exe")";
    if (server % 2 == 0 && id == 4) {
        json += R"(, "refuse": ["WTSClientAddress"])";  // mid-session
    }
    if (server == 3 && id == 6) {
        json += R"(, "refuse": ["WTSUserName"])";  // a name search's first query
    }
    if (server == 5 && id == 8) {
        json += R"(, "refuse": ["WTSSessionInfo"])";  // JSON's last query
    }
    if (server == 1 && id == 10) {
        json += R"(, "refuse": ["*"])";
    }
    return json + "}";
}

// Seven servers of twelve sessions each (one hidden, numbered 65535),
// answering after a millisecond so that the sessions of one are in flight
// together, among a server that cannot be opened and one whose session list
// fails, listed between them.
std::string Domain() {
    std::string servers = R"("TS0", "TS1", "TSDOWN", "TS2", "TS3", "TSFAIL", "TS4", "TS5", "TS6")";
    std::string hosts = R"("TSFAIL": {"sessions": null})";
    for (int server = 0; server < 7; ++server) {
        std::string sessions;
        for (int id = 1; id <= 12; ++id) {
            sessions += (id == 1 ? "" : ", ") + SessionJson(server, id == 12 ? 65535 : id);
        }
        hosts += R"(, "TS)" + std::to_string(server) + R"(": {"latency_ms": 1, "sessions": [)" +
                 sessions + "]}";
    }
    return R"({"computer_name": "TS0", "domain": "CORP", "servers": [)" + servers +
           R"(], "hosts": {)" + hosts + "}}";
}

TEST(SideBySide, EveryCommandPrintsWhatOneSessionAtATimePrints) {
    const std::string path = WriteTemp("side-by-side.json", Domain());
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* shows;  // a line of the output, so the case shows what it covers
    } cases[] = {
        // Every session of a walk, refusals and failed servers among them.
        {{"*", "/SERVER:TS*"}, 3, "TS Client Name: PC6-11\n"},
        {{"--json", "*", "/SERVER:TS*"}, 3, "\"client_name\":\"PC6-11\""},
        // A user search: a name asked of every session, some matching.
        {{"jsmith", "/SERVER:TS*"}, 3, "TS Client IP: 10.0.4.9\n"},
        {{"--json", "JSMITH", "/SERVER:TS*"}, 3, "\"client_name\":\"PC2-6\""},
        // A number: no name asked.
        {{"7", "/SERVER:TS*"}, 3, "TS Client Name: PC5-7\n"},
        {{"--json", "4", "/SERVER:TS*"}, 3, "\"client_name\":\"PC0-4\""},
        // One server: its sessions side by side, and none beside others.
        {{"*", "/SERVER:TS1"}, 3, "TS Client Name: PC1-11\n"},
        {{"*", "/SERVER:TS3"}, 3, "TS Client Name: PC3-9\n"},
        {{"--json", "*", "/SERVER:TS5"}, 3, "\"client_name\":\"PC5-9\""},
        {{"jsmith", "/SERVER:TS6"}, 0, "TS Client Name: PC6-9\n"},
        {{"nobody", "/SERVER:TS6"}, 1, "*** Session ID nobody not found. ***\n"},
        {{"*", "/SERVER:TS6"}, 3, "TS Client Name: PC6-11\n"},
        {{"--json", "*", "/SERVER:TS6"}, 3, "\"client_name\":\"PC6-2\""},
        // A refusal that only JSON's last query meets.
        {{"*", "/SERVER:TS5"}, 0, "TS Client Name: PC5-8\n"},
        // This computer.
        {{"*"}, 3, "TS Client Name: PC0-11\n"},
        {{"jsmith"}, 0, "TS Client Name: PC0-3\n"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& argument : c.arguments) {
            name += argument + " ";
        }
        const ProcessResult result = RunSimAtBothFanOuts(c.arguments, {"QUARROW_SIM=" + path});
        EXPECT_EQ(result.status, c.status) << name;
        EXPECT_NE(result.out.find(c.shows), std::string::npos) << name << "\n" << result.out;
        EXPECT_EQ(result.err, "") << name;
    }
    std::remove(path.c_str());
}

}  // namespace
