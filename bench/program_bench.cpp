// What a run of the program costs as its work grows, on simulated domains
// built in-process. Each benchmark reports its time per unit of work (per
// session, per server or per block): a flat figure across sizes is linear
// growth.
#include "platform/common/process/output_encoding.h"
#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/sim/sim_domain.h"
#include "report/text_writer.h"
#include "sessions/session_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::size_t BytesWritten = 0;

// The bytes not yet counted, emptied as a layer's buffer is written.
std::string Encoded;

}  // namespace

// Output goes nowhere; its size is kept so that no write can be optimised out.
const char PlatformLineEnd[] = "\n";
// Encoded as a file's would be, into a buffer emptied once it holds 64 KiB as
// the POSIX layer's is written, so that the output path costs what it costs.
void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form) {
    AppendOutputBytes(Encoded, std::u16string_view(units, count), form);
    if (Encoded.size() >= 64 * 1024) {
        BytesWritten += Encoded.size();
        Encoded.clear();
    }
}
void WriteStandardError(const char16_t* /*units*/, std::size_t /*count*/) {}
bool FlushStandardOutput() { return true; }

namespace {

SimSession Session(std::uint32_t id, std::u16string user) {
    SimSession session;
    session.id = id;
    session.userName = std::move(user);
    session.winStationName = u"RDP-Tcp#" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10));
    session.clientName = u"PC-CLIENT";
    session.clientAddress.AddressFamily = AF_INET;
    session.clientAddress.Address[2] = 10;
    session.clientAddress.Address[5] = static_cast<std::uint8_t>(id);
    session.initialProgram = u"C:\\Windows\\explorer.exe";
    return session;
}

std::u16string Name(const char16_t* prefix, std::size_t number) {
    std::u16string name = prefix;
    for (char c : std::to_string(number)) {
        name += static_cast<char16_t>(c);
    }
    return name;
}

// `servers` servers named TS0, TS1, ... each with `sessions` sessions whose
// users are u0, u1, ...; session numbers stay below 0xFFFF so that listing all
// sessions reports every one.
SimDomain Domain(std::size_t servers, std::size_t sessions) {
    SimDomain domain;
    domain.computerName = u"TS0";
    domain.domain = u"CORP";
    domain.servers.emplace();
    for (std::size_t s = 0; s < servers; ++s) {
        SimHost host;
        host.name = Name(u"TS", s);
        domain.servers->push_back(host.name);
        host.sessions.emplace();
        host.sessions->reserve(sessions);
        for (std::size_t i = 0; i < sessions; ++i) {
            host.sessions->push_back(
                Session(static_cast<std::uint32_t>(i % 0xFFFF), Name(u"u", i)));
        }
        domain.hosts.push_back(std::move(host));
    }
    return domain;
}

void RunProgram(benchmark::State& state, const std::vector<std::u16string>& arguments) {
    std::vector<std::u16string> commandLine{u"quarrow"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    for (auto _ : state) {
        RunQuarrowMain(commandLine);
        // Releases what the run was handed; a misuse would void the figure.
        if (!SimFinish().empty()) {
            state.SkipWithError("the program misused the platform");
            break;
        }
    }
    benchmark::DoNotOptimize(BytesWritten);
}

void PerUnit(benchmark::State& state, const char* name, std::size_t units) {
    state.counters[name] = benchmark::Counter(
        static_cast<double>(units),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AllSessionsOfOneServer(benchmark::State& state) {
    const auto sessions = static_cast<std::size_t>(state.range(0));
    SimStart(Domain(1, sessions));
    RunProgram(state, {u"*"});
    PerUnit(state, "s_per_session", sessions);
}
BENCHMARK(BM_AllSessionsOfOneServer)->RangeMultiplier(10)->Range(10, 100000)
    ->Unit(benchmark::kMillisecond);

// A search across every server of the domain, 100 sessions each: by user
// name (every user name is read) or by session number (none is).
void BM_SearchAcrossServers(benchmark::State& state, const char16_t* query,
                            const char16_t* serverOption) {
    const auto servers = static_cast<std::size_t>(state.range(0));
    SimStart(Domain(servers, 100));
    RunProgram(state, {query, serverOption});
    PerUnit(state, "s_per_server", servers);
}
BENCHMARK_CAPTURE(BM_SearchAcrossServers, user, u"U42", u"/SERVER:*")
    ->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchAcrossServers, number, u"42", u"/SERVER:TS*")
    ->RangeMultiplier(10)->Range(1, 10000)->Unit(benchmark::kMillisecond);

// The formatting and writing of blocks alone, without any platform call.
void BM_OutputPath(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    const std::u16string user = u"jsmith";
    const std::u16string station = u"RDP-Tcp#0";
    const std::u16string client = u"PC42";
    const std::u16string address = u"10.1.2.3";
    const std::u16string program = u"C:\\Windows\\explorer.exe";
    for (auto _ : state) {
        for (std::size_t i = 0; i < blocks; ++i) {
            PrintReportText(u"TS Session ID: %d\n", {NumberArg(static_cast<std::int32_t>(i))});
            PrintReportText(u"TS Client Username Name: %s\n", {TextArg(user.c_str())});
            PrintReportText(u"TS WinStation Name: %s\n", {TextArg(station.c_str())});
            PrintReportText(u"TS Client Name: %s\n", {TextArg(client.c_str())});
            PrintReportText(u"TS Client IP: %s\n", {TextArg(address.c_str())});
            PrintReportText(u"TS Application Name: %s\n", {TextArg(u"NONE")});
            PrintReportText(u"TS Initial Program: %s\n", {TextArg(program.c_str())});
            PrintReportText(u"\n");
        }
    }
    benchmark::DoNotOptimize(BytesWritten);
    PerUnit(state, "s_per_block", blocks);
}
BENCHMARK(BM_OutputPath)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
