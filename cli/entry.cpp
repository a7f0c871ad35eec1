// The entry point: start-up, the reading of the command line, and the one
// action that it calls for.
#include "cli/run_outcome.h"
#include "cli/usage.h"
#include "platform/platform.h"
#include "scope/server_scope.h"
#include "sessions/session_selection.h"
#include "text/report_writer.h"
#include "text/wide_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t NameCapacity = 256;
constexpr std::size_t ArgumentCapacity = 80;
constexpr char16_t ServerOptionPrefix[] = u"/SERVER:";
constexpr std::size_t ServerOptionPrefixLength = 8;

constexpr int ServerOptionWeight = 1;
constexpr int AsteriskWeight = 4;

constexpr char16_t JsonOption[] = u"--json";

// The run's own data, owned here and handed down read-only.
struct RunState {
    char16_t DomainName[NameCapacity];
    char16_t ComputerName[NameCapacity];
    char16_t UserQuery[ArgumentCapacity];
    char16_t ServerOption[ArgumentCapacity];
    char16_t ServerPattern[ArgumentCapacity];
};

void StartUp(RunState& run) {
    CopyTextBounded(run.DomainName, NameCapacity, u"DOMAIN");
    // A failing computer-name query writes nothing, leaving the empty name.
    run.ComputerName[0] = 0;
    std::uint32_t capacity = NameCapacity;
    GetComputerNameW(run.ComputerName, &capacity);

    WKSTA_INFO_100* workstation = nullptr;
    if (NetWkstaGetInfo(nullptr, 100, &workstation) == 0) {
        CopyTextBounded(run.DomainName, NameCapacity, workstation->wki100_langroup);
    } else {
        WriteMessage(Message::DomainNotice);
    }
    run.UserQuery[0] = 0;
    run.ServerOption[0] = 0;
    run.ServerPattern[0] = 0;
}

int WeightOf(const char16_t* argument) {
    if (TextStartsWithIgnoringCase(argument, ServerOptionPrefix, ServerOptionPrefixLength)) {
        return ServerOptionWeight;
    }
    if (TextsEqualIgnoringCase(argument, u"*")) {
        return AsteriskWeight;
    }
    return 0;
}

// The arguments that ask for the help text: the program's own and the usual
// ones. No user name begins with "-", so neither hides a user.
bool AsksForHelp(const char16_t* argument) {
    return TextsEqualIgnoringCase(argument, u"/?") || TextsEqualIgnoringCase(argument, u"--help") ||
           TextsEqualIgnoringCase(argument, u"-h");
}

int RefuseParameters() {
    WriteParametersError(UsageText(false).c_str());
    return ExitParametersError;
}

// Takes the server option and cuts the pattern from it; false when the option
// does not fit its field, since a cut option would name another server.
bool TakeServerOption(RunState& run, const char16_t* option) {
    if (!CopyTextBounded(run.ServerOption, ArgumentCapacity, option)) {
        return false;
    }
    CopyTextBounded(run.ServerPattern, ArgumentCapacity,
                    run.ServerOption + ServerOptionPrefixLength);
    return true;
}

}  // namespace

int QuarrowMain(int argc, const char16_t* const* argv) {
    ResetRunOutcome();
    // The output option is taken out wherever it stands, so that the rest is
    // read as it would be without it.
    std::vector<const char16_t*> kept;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::u16string_view(argv[i]) == JsonOption) {
            json = true;
        } else {
            kept.push_back(argv[i]);
        }
    }
    const int count = static_cast<int>(kept.size());
    const char16_t* const* arguments = kept.data();
    ChooseReportWriter(json);
    // The version needs nothing of the system, so it is told before start-up.
    if (count >= 1 && TextsEqualIgnoringCase(arguments[0], u"--version")) {
        WriteHelp("quarrow " QUARROW_VERSION "\n");
        return ExitSuccess;
    }

    RunState run;
    StartUp(run);

    if (count == 0 || AsksForHelp(arguments[0])) {
        ShowUsage(true);
        return ExitSuccess;
    }

    const char16_t* first = arguments[0];
    const char16_t* second = count >= 2 ? arguments[1] : u"";
    const int firstWeight = WeightOf(first);
    const int argumentCode = firstWeight + (count >= 2 ? WeightOf(second) : 0);
    if (count > 2) {
        return RefuseParameters();
    }

    // With one server option among the arguments, the other one is the query
    // or the "*".
    const char16_t* option = firstWeight == ServerOptionWeight ? first : second;
    const char16_t* other = firstWeight == ServerOptionWeight ? second : first;

    switch (argumentCode) {
    case 0:
        ProcessOneServer(run.ComputerName, first, MatchQuery);
        return SearchExitStatus(true);
    case ServerOptionWeight:
        if (count != 2 || !TakeServerOption(run, option) ||
            !CopyTextBounded(run.UserQuery, ArgumentCapacity, other)) {
            return RefuseParameters();
        }
        ProcessServerScope(run.DomainName, run.UserQuery, run.ServerPattern, MatchQuery);
        return SearchExitStatus(true);
    case AsteriskWeight:
        WriteMessage(Message::AllOnCurrent);
        ProcessServerScope(run.DomainName, u"*NULL*", run.ComputerName, AllSessions);
        return SearchExitStatus(false);
    case AsteriskWeight + ServerOptionWeight:
        if (!TakeServerOption(run, option)) {
            return RefuseParameters();
        }
        WriteMessage(Message::AllOnServer, nullptr, run.ServerPattern);
        ProcessServerScope(run.DomainName, u"*NULL*", run.ServerPattern, AllSessions);
        return SearchExitStatus(false);
    default:
        return RefuseParameters();
    }
}
