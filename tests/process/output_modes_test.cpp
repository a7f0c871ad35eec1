// The whole program run as a process on simulated domains in both of its
// output modes, at one server at a time and at 32 at once: the text report
// compared byte for byte, each JSON line parsed and compared as a value with
// its keys in order, and the exit status of each.
#include "tests/support/process_run.h"
#include "tests/support/trace_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Ordered, so that two objects are equal only with their keys in one order.
using Json = nlohmann::ordered_json;

// Sessions of every kind: the console, one of each connect state, texts of
// Latin-1, CJK and beyond U+FFFF, control characters in every text, refused
// queries; a server whose sessions cannot be listed, one that does not open
// (with control characters in its name) and one with no sessions at all.
const char Domain[] = R"({
  "computer_name": "HERE",
  "domain": "CORP",
  "servers": ["TS01", "TS02", "TSDOWN", "FILES", "EMPTY", "BAD\u001b[2J"],
  "hosts": {
    "HERE": {"sessions": [
      {"id": 2, "WTSUserName": "jsmith", "WTSWinStationName": "RDP-Tcp#1",
       "WTSClientName": "PC7", "WTSClientAddress": "192.168.1.7",
       "state": "disconnected", "logon_time": "2026-12-20T23:59:59Z"},
      {"id": 8, "WTSUserName": "quiet", "WTSWinStationName": "RDP-Tcp#2",
       "refuse": ["WTSSessionInfo"]}
    ]},
    "TS01": {"sessions": [
      {"id": 1, "WTSUserName": "Administrator", "WTSWinStationName": "Console",
       "logon_time": "2026-12-21T07:58:12Z", "idle_seconds": 3600},
      {"id": 2, "WTSUserName": "jsmith", "WTSWinStationName": "RDP-Tcp#0",
       "WTSClientName": "PC42", "WTSClientAddress": "10.1.2.3",
       "WTSApplicationName": "Ledger", "WTSInitialProgram": "C:\\Apps\\ledger.exe",
       "state": "idle", "logon_time": "2026-12-22T08:14:03Z", "idle_seconds": 75},
      {"id": 3, "WTSUserName": "J\u00f6rg \u65e5\u672c \ud83d\ude00",
       "WTSWinStationName": "ICA#\u00e9", "WTSClientName": "\u0141\u00f3d\u017a",
       "WTSClientAddress": {"AddressFamily": 23, "Address": [0, 0, 254, 128]},
       "state": "connected", "idle_seconds": 0},
      {"id": 5, "WTSUserName": "a\u001b[2Jb", "WTSWinStationName": "s\u0001t\n",
       "WTSClientName": "c\rTS Client IP: 6.6.6.6", "WTSClientAddress": "1.2.3.4",
       "WTSApplicationName": "x\u009b2J\u007f",
       "WTSInitialProgram": "\u001b]0;owned\u0007\u001b[2J-bash", "state": "shadow"},
      {"id": 6, "WTSUserName": "jsmith", "WTSWinStationName": "RDP-Tcp#3",
       "refuse": ["WTSClientName", "WTSSessionInfo"]}
    ]},
    "TS02": {"sessions": [
      {"id": 7, "WTSWinStationName": "RDP-Tcp#4", "refuse": ["WTSUserName"], "state": "listen"}
    ]},
    "FILES": {"sessions": null},
    "EMPTY": {"sessions": []}
  }
})";

// No domain name and no server list: the start-up notice, and a list that
// fails.
const char Undomained[] = R"({
  "computer_name": "HERE",
  "hosts": {"HERE": {"sessions": [
    {"id": 4, "WTSUserName": "jsmith", "WTSWinStationName": "Console", "state": "init"}
  ]}}
})";

const char Failed[] = "*** TS Query Session Information failed. ***";
const char QueryError[] = "Error Querying Session details on current Server.";

std::string Block(int id, const std::string& user, const std::string& station,
                  const std::string& client, const std::string& address,
                  const std::string& application, const std::string& program) {
    return "TS Session ID: " + std::to_string(id) + "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: " + station + "\nTS Client Name: " + client +
           "\nTS Client IP: " + address + "\nTS Application Name: " + application +
           "\nTS Initial Program: " + program + "\n\n";
}

std::string ConsoleBlock(int id, const std::string& user) {
    return "TS Session ID: " + std::to_string(id) + "\nTS Client Username Name: " + user +
           "\nTS WinStation Name: Console\nWarning: The User is on the console of the selected "
           "server. There is no more information.\n\n";
}

std::string Processing(const std::string& server) {
    return "\nProcessing " + server + " server... \n\n";
}

std::string CannotOpen(const std::string& server) {
    return "\n\n*** ERROR: cannot open server " + server + ". ***\n\n";
}

std::string NotFound(const std::string& query) {
    return "*** Session ID " + query + " not found. ***\n";
}

// The text report of each session of TS01, in its order.
const std::string AdminText = ConsoleBlock(1, "Administrator");
const std::string JsmithText =
    Block(2, "jsmith", "RDP-Tcp#0", "PC42", "10.1.2.3", "Ledger", "C:\\Apps\\ledger.exe");
// Latin-1 as its bytes; every character beyond as one "?". Its IPv6 client
// is "(null)" here and its address in JSON.
const std::string WideText = Block(3, "J\xf6rg ?? ?", "ICA#\xe9", "?\xf3" "d?", "(null)", "NONE",
                                   "NONE");
const std::string ControlText = Block(5, "a?[2Jb", "s?t?", "c?TS Client IP: 6.6.6.6", "1.2.3.4",
                                      "x?2J?", "?]0;owned??[2J-bash");
const std::string RefusedText =
    "TS Session ID: 6\nTS Client Username Name: jsmith\nTS WinStation Name: RDP-Tcp#3\n" +
    std::string(Failed) + "TS Client Name: " + QueryError +
    "\nTS Client IP: (null)\nTS Application Name: NONE\nTS Initial Program: NONE\n\n";
const std::string NamelessText = "TS Session ID: 7\n" + std::string(Failed) +
                                 "TS Client Username Name: " + QueryError +
                                 "\nTS WinStation Name: RDP-Tcp#4\nTS Client Name: \n"
                                 "TS Client IP: (null)\nTS Application Name: NONE\n"
                                 "TS Initial Program: NONE\n\n";

// The same sessions as JSON Lines.
const char AdminJson[] =
    R"({"type":"session","server":"TS01","id":1,"user":"Administrator","station":"Console",)"
    R"("console":true,"client_name":null,"client_address":null,"application":null,)"
    R"("initial_program":null,"state":"active","logon_time":"2026-12-21T07:58:12Z",)"
    R"("idle_seconds":3600,"failed":[]})";
const char JsmithJson[] =
    R"({"type":"session","server":"TS01","id":2,"user":"jsmith","station":"RDP-Tcp#0",)"
    R"("console":false,"client_name":"PC42","client_address":"10.1.2.3","application":"Ledger",)"
    R"("initial_program":"C:\\Apps\\ledger.exe","state":"idle",)"
    R"("logon_time":"2026-12-22T08:14:03Z","idle_seconds":75,"failed":[]})";
const char WideJson[] =
    R"({"type":"session","server":"TS01","id":3,"user":"J\u00f6rg \u65e5\u672c \ud83d\ude00",)"
    R"("station":"ICA#\u00e9","console":false,"client_name":"\u0141\u00f3d\u017a",)"
    R"("client_address":"fe80::","application":"","initial_program":"","state":"connected",)"
    R"("logon_time":null,"idle_seconds":0,"failed":[]})";
const char ControlJson[] =
    R"({"type":"session","server":"TS01","id":5,"user":"a\u001b[2Jb","station":"s\u0001t\n",)"
    R"("console":false,"client_name":"c\rTS Client IP: 6.6.6.6","client_address":"1.2.3.4",)"
    R"("application":"x\u009b2J\u007f","initial_program":"\u001b]0;owned\u0007\u001b[2J-bash",)"
    R"("state":"shadow","logon_time":null,"idle_seconds":null,"failed":[]})";
const char RefusedJson[] =
    R"({"type":"session","server":"TS01","id":6,"user":"jsmith","station":"RDP-Tcp#3",)"
    R"("console":false,"client_name":null,"client_address":null,"application":"",)"
    R"("initial_program":"","state":null,"logon_time":null,"idle_seconds":null,)"
    R"("failed":["client_name","state","logon_time","idle_seconds"]})";
const char NamelessJson[] =
    R"({"type":"session","server":"TS02","id":7,"user":null,"station":"RDP-Tcp#4",)"
    R"("console":false,"client_name":"","client_address":null,"application":"",)"
    R"("initial_program":"","state":"listen","logon_time":null,"idle_seconds":null,)"
    R"("failed":["user"]})";
const char HereJsmithJson[] =
    R"({"type":"session","server":"HERE","id":2,"user":"jsmith","station":"RDP-Tcp#1",)"
    R"("console":false,"client_name":"PC7","client_address":"192.168.1.7","application":"",)"
    R"("initial_program":"","state":"disconnected","logon_time":"2026-12-20T23:59:59Z",)"
    R"("idle_seconds":null,"failed":[]})";
const char QuietJson[] =
    R"({"type":"session","server":"HERE","id":8,"user":"quiet","station":"RDP-Tcp#2",)"
    R"("console":false,"client_name":"","client_address":null,"application":"",)"
    R"("initial_program":"","state":null,"logon_time":null,"idle_seconds":null,)"
    R"("failed":["state","logon_time","idle_seconds"]})";
const char CannotOpenDownJson[] =
    R"({"type":"error","server":"TSDOWN","message":"ERROR: cannot open server TSDOWN."})";
const char CannotOpenBadJson[] =
    R"({"type":"error","server":"BAD\u001b[2J","message":"ERROR: cannot open server BAD\u001b[2J."})";
const char CannotListJson[] =
    R"({"type":"error","server":"FILES","message":"Could not Enumerate Sessions"})";
const char NamelessErrorJson[] =
    R"({"type":"error","server":"TS02","message":"TS Query Session Information failed."})";
const char ParametersJson[] =
    R"({"type":"error","server":null,"message":"ERROR: parameters are incorrect."})";
const char NoDomainNameJson[] =
    R"({"type":"notice","server":null,"message":"Error getting domain name; using DOMAIN as default."})";
const char NoListJson[] =
    R"({"type":"error","server":null,"message":"Could not locate Domain as specified. Search failed."})";

std::string NotFoundJson(const std::string& server, const std::string& query) {
    return R"({"type":"not_found","server":)" + Json(server).dump() + R"(,"query":)" +
           Json(query).dump() + "}";
}

// A session object as it is found under another name of its server.
std::string UnderName(const char* object, const std::string& server) {
    Json value = Json::parse(object);
    value["server"] = server;
    return value.dump();
}

struct ModesCase {
    const char* domain;
    std::vector<std::string> arguments;
    std::size_t jsonAt;  // where "--json" is put among the arguments
    std::string text;
    int textStatus;
    std::vector<std::string> json;
    int jsonStatus;
};

// The lines of JSON output, each parsed: a line that is not one JSON value
// fails the test, and so do output that does not end with a line end and a
// carriage return anywhere.
std::vector<Json> JsonLines(const std::string& out, const std::string& label) {
    std::vector<Json> lines;
    EXPECT_EQ(out.find('\r'), std::string::npos) << label;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << label;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string line = out.substr(start, end - start);
        Json value = Json::parse(line, nullptr, /*allow_exceptions=*/false);
        EXPECT_FALSE(value.is_discarded()) << label << ": " << line;
        lines.push_back(std::move(value));
        start = end + 1;
    }
    return lines;
}

std::string Label(const std::vector<std::string>& arguments) {
    std::string label;
    for (const std::string& argument : arguments) {
        label += (label.empty() ? "" : " ") + argument;
    }
    return label;
}

void ExpectModes(const std::vector<ModesCase>& cases) {
    for (const ModesCase& c : cases) {
        const std::string path = WriteTemp("modes-domain.json", c.domain);
        const std::vector<std::string> environment{"QUARROW_SIM=" + path};
        const ProcessResult text = RunSimAtBothFanOuts(c.arguments, environment);
        const std::string label = Label(c.arguments);
        EXPECT_EQ(text.out, c.text) << label;
        EXPECT_EQ(text.err, "") << label;
        EXPECT_EQ(text.status, c.textStatus) << label;

        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(c.jsonAt), "--json");
        const ProcessResult json = RunSimAtBothFanOuts(arguments, environment);
        const std::string jsonLabel = Label(arguments);
        std::vector<Json> expected;
        for (const std::string& line : c.json) {
            expected.push_back(Json::parse(line));
        }
        EXPECT_EQ(JsonLines(json.out, jsonLabel), expected) << jsonLabel << "\n" << json.out;
        EXPECT_EQ(json.err, "") << jsonLabel;
        EXPECT_EQ(json.status, c.jsonStatus) << jsonLabel;
        std::remove(path.c_str());
    }
}

TEST(OutputModes, EachMessageKindAndSessionInBothModes) {
    ExpectModes({
        // Every session of a walk, the walk's failures among them; "*" found
        // what there is, but failures were printed.
        {Domain, {"*", "/SERVER:*"}, 0,
         "\nProcess ALL Sessions on * server... \n\n" + Processing("TS01") + AdminText +
             JsmithText + WideText + ControlText + RefusedText + Processing("TS02") +
             NamelessText + CannotOpen("TSDOWN") + Processing("FILES") +
             "*** Could not Enumerate Sessions ***\n" + Processing("EMPTY") +
             CannotOpen("BAD?[2J"),
         3,
         {AdminJson, JsmithJson, WideJson, ControlJson, RefusedJson, NamelessJson,
          CannotOpenDownJson, CannotListJson, CannotOpenBadJson},
         3},
        // A user looked for on every server: found twice on TS01; a user name
        // that cannot be read while they are compared is an error of TS02.
        {Domain, {"jsmith", "/SERVER:TS*"}, 2,
         Processing("TS01") + JsmithText + RefusedText + Processing("TS02") + Failed +
             NotFound("jsmith") + CannotOpen("TSDOWN"),
         3,
         {JsmithJson, RefusedJson, NamelessErrorJson, NotFoundJson("TS02", "jsmith"),
          CannotOpenDownJson},
         3},
        // Found on one server of the walk, and no failure: 0. The query's
        // characters as the command line gives them, by the user's name
        // compared with A to Z folded.
        {Domain, {"/SERVER:TS01", "J\xc3\xb6rg \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"}, 1,
         WideText, 0, {WideJson}, 0},
        // A server named is named as the option gives it.
        {Domain, {"ADMINISTRATOR", "/server:ts01"}, 2, AdminText, 0,
         {UnderName(AdminJson, "ts01")}, 0},
        {Domain, {"5", "/SERVER:TS01"}, 0, ControlText, 0, {ControlJson}, 0},
        // The current computer.
        {Domain, {"2"}, 1, Block(2, "jsmith", "RDP-Tcp#1", "PC7", "192.168.1.7", "NONE", "NONE"),
         0, {HereJsmithJson}, 0},
        // The state query is made only for JSON, so only JSON can fail it.
        {Domain, {"quiet"}, 0, Block(8, "quiet", "RDP-Tcp#2", "", "(null)", "NONE", "NONE"), 0,
         {QuietJson}, 3},
        // Asked for and found nowhere: 1. Control characters of the command
        // line are shown as "?" in the text and as they are in JSON.
        {Domain, {"x\x1b]0;t\x07"}, 0, NotFound("x?]0;t?"), 1,
         {NotFoundJson("HERE", "x\x1b]0;t\x07")}, 1},
        {Domain, {"9", "/SERVER:EMPTY"}, 2, NotFound("9"), 1, {NotFoundJson("EMPTY", "9")}, 1},
        // A listing that comes back empty is an answer: 0.
        {Domain, {"*", "/SERVER:EMPTY"}, 1, "\nProcess ALL Sessions on EMPTY server... \n\n", 0,
         {}, 0},
        // A server named but not there, and a server pattern with controls.
        {Domain, {"*", "/SERVER:TSDOWN"}, 2,
         "\nProcess ALL Sessions on TSDOWN server... \n\n" + CannotOpen("TSDOWN"), 3,
         {CannotOpenDownJson}, 3},
        {Domain, {"*", "/SERVER:BAD*"}, 0,
         "\nProcess ALL Sessions on BAD* server... \n\n" + CannotOpen("BAD?[2J"), 3,
         {CannotOpenBadJson}, 3},
        // The start-up notice is no failure; the list that fails is one.
        {Undomained, {"jsmith"}, 0,
         "\n\n*** Error getting domain name; using DOMAIN as default. ***\n" +
             ConsoleBlock(4, "jsmith"),
         0,
         {NoDomainNameJson,
          R"({"type":"session","server":"HERE","id":4,"user":"jsmith","station":"Console",)"
          R"("console":true,"client_name":null,"client_address":null,"application":null,)"
          R"("initial_program":null,"state":"init","logon_time":null,"idle_seconds":null,)"
          R"("failed":[]})"},
         0},
        {Undomained, {"nobody"}, 1,
         "\n\n*** Error getting domain name; using DOMAIN as default. ***\n" + NotFound("nobody"),
         1, {NoDomainNameJson, NotFoundJson("HERE", "nobody")}, 1},
        {Undomained, {"jsmith", "/SERVER:*"}, 0,
         "\n\n*** Error getting domain name; using DOMAIN as default. ***\n"
         "\n\n*** Could not locate Domain as specified. Search failed. ***\n",
         3, {NoDomainNameJson, NoListJson}, 3},
    });
}

// An IPv6 client's address is "(null)" in the text report, which has no form
// for it, and its RFC 5952 text in JSON; a family of neither kind is null.
TEST(OutputModes, Ipv6ClientsShowInJsonAlone) {
    const char domain[] = R"({"computer_name": "HERE", "domain": "D", "hosts": {"HERE": {"sessions": [
      {"id": 1, "WTSUserName": "six", "WTSWinStationName": "RDP-Tcp#1", "WTSClientAddress":
        {"AddressFamily": 23, "Address": [0, 0, 32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]}},
      {"id": 2, "WTSUserName": "mapped", "WTSWinStationName": "RDP-Tcp#2", "WTSClientAddress":
        {"AddressFamily": 23, "Address": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 192, 0, 2, 1]}},
      {"id": 3, "WTSUserName": "other", "WTSWinStationName": "RDP-Tcp#3", "WTSClientAddress":
        {"AddressFamily": 17, "Address": [0, 0, 1, 2, 3, 4]}}
    ]}}})";
    const auto json = [](int id, const std::string& user, const std::string& address) {
        return R"({"type":"session","server":"HERE","id":)" + std::to_string(id) +
               R"(,"user":")" + user + R"(","station":"RDP-Tcp#)" + std::to_string(id) +
               R"(","console":false,"client_name":"","client_address":)" + address +
               R"(,"application":"","initial_program":"","state":"active","logon_time":null,)"
               R"("idle_seconds":null,"failed":[]})";
    };
    ExpectModes({
        {domain, {"*"}, 0,
         "\nProcess ALL Sessions on current server... \n\n" +
             Block(1, "six", "RDP-Tcp#1", "", "(null)", "NONE", "NONE") +
             Block(2, "mapped", "RDP-Tcp#2", "", "(null)", "NONE", "NONE") +
             Block(3, "other", "RDP-Tcp#3", "", "(null)", "NONE", "NONE"),
         0,
         {json(1, "six", R"("2001:db8::1")"), json(2, "mapped", R"("::ffff:192.0.2.1")"),
          json(3, "other", "null")},
         0},
    });
}

TEST(OutputModes, ParametersErrorAndHelpText) {
    const std::string path = WriteTemp("modes-domain.json", Domain);
    const std::vector<std::string> environment{"QUARROW_SIM=" + path};
    // The text report's parameters error comes with the help text; JSON's
    // without it.
    const ProcessResult refused = RunSim({"a", "b", "c"}, environment);
    const ProcessResult help = RunSim({"/?"}, environment);
    EXPECT_EQ(refused.out.rfind("*** ERROR: parameters are incorrect. ***\n", 0), 0u);
    EXPECT_NE(refused.out.find(help.out.substr(help.out.find("\nQuarrow is freeware"))),
              std::string::npos);
    // The help text stays text, with or without the option, in any place.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--json"}, {"--json", "/?"}, {"/?", "--json"}}) {
        const ProcessResult run = RunSim(arguments, environment);
        EXPECT_EQ(run.out, help.out) << Label(arguments);
        EXPECT_EQ(run.status, 0) << Label(arguments);
    }
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find('{'), std::string::npos);
    const ProcessResult json = RunSim({"a", "--json", "b", "c"}, environment);
    EXPECT_EQ(JsonLines(json.out, "a --json b c"), std::vector<Json>{Json::parse(ParametersJson)});
    EXPECT_EQ(json.status, 2);
    std::remove(path.c_str());
}

TEST(OutputModes, LostOutputOutweighsEveryOtherStatus) {
    const std::string path = WriteTemp("modes-domain.json", Domain);
    const std::vector<std::string> environment{"QUARROW_SIM=" + path};
    // 0, 1, 2 and 3 as they would be, each lost.
    const std::vector<std::vector<std::string>> runs{
        {"2"}, {"nobody"}, {"a", "b", "c"}, {"*", "/SERVER:*"}};
    for (const std::vector<std::string>& arguments : runs) {
        for (const bool json : {false, true}) {
            std::vector<std::string> withMode = arguments;
            if (json) {
                withMode.push_back("--json");
            }
            const ProcessResult run = RunSim(withMode, environment, OutputTo::Full);
            EXPECT_EQ(run.status, 4) << Label(withMode);
            EXPECT_EQ(run.err, "") << Label(withMode);
        }
    }
    std::remove(path.c_str());
}

TEST(OutputModes, StateIsAskedForOnlyInJson) {
    const std::string path = WriteTemp("modes-domain.json", Domain);
    const std::string trace = TempPath("modes-trace");
    for (const bool json : {false, true}) {
        std::remove(trace.c_str());
        std::vector<std::string> arguments{"*", "/SERVER:TS01"};
        if (json) {
            arguments.push_back("--json");
        }
        RunSim(arguments, {"QUARROW_SIM=" + path, "QUARROW_SIM_TRACE=" + trace});
        std::vector<std::string> asked;
        for (const std::string& line : TraceLines(ReadFile(trace))) {
            if (line.size() > 15 && line.compare(line.size() - 15, 15, " WTSSessionInfo") == 0) {
                asked.push_back(line);
            }
        }
        // Each session of TS01, the console's too, in whatever order the
        // sessions worked on at once came to it.
        std::sort(asked.begin(), asked.end());
        const std::vector<std::string> expected =
            json ? std::vector<std::string>{"WTSQuerySessionInformationW TS01 1 WTSSessionInfo",
                                            "WTSQuerySessionInformationW TS01 2 WTSSessionInfo",
                                            "WTSQuerySessionInformationW TS01 3 WTSSessionInfo",
                                            "WTSQuerySessionInformationW TS01 5 WTSSessionInfo",
                                            "WTSQuerySessionInformationW TS01 6 WTSSessionInfo"}
                 : std::vector<std::string>{};
        EXPECT_EQ(asked, expected) << (json ? "json" : "text");
    }
    std::remove(trace.c_str());
    std::remove(path.c_str());
}

}  // namespace
