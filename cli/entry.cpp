// The entry point: start-up, the reading of the command line, and the one
// action that it calls for.
#include "cli/usage.h"
#include "platform/platform.h"
#include "report/formats.h"
#include "report/output.h"
#include "report/report_writer.h"
#include "report/run_outcome.h"
#include "scope/server_scope.h"
#include "sessions/session_selection.h"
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
constexpr char16_t OptionsEnd[] = u"--";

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

// The command line read for its options. --json is taken out wherever it
// stands, so that the rest is read as it would be without it; "--" is taken
// out too, and no argument after it is an option, so that a user name that
// begins with "--" can still be asked for.
struct CommandLine {
    std::vector<const char16_t*> arguments;
    std::size_t beforeEnd = 0;  // how many arguments came before "--"
    bool json = false;
};

CommandLine ReadCommandLine(int argc, const char16_t* const* argv) {
    CommandLine line;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::u16string_view argument(argv[i]);
        if (!ended && argument == JsonOption) {
            line.json = true;
        } else if (!ended && argument == OptionsEnd) {
            ended = true;
        } else {
            line.arguments.push_back(argv[i]);
            line.beforeEnd += ended ? 0 : 1;
        }
    }
    return line;
}

bool IsVersionOption(const char16_t* argument) {
    return TextsEqualIgnoringCase(argument, u"--version");
}

// The help of our own. No account's name begins with "-" on Linux, and a
// Windows name that does is asked for after "--".
bool IsHelpOption(const char16_t* argument) {
    return TextsEqualIgnoringCase(argument, u"--help") || TextsEqualIgnoringCase(argument, u"-h");
}

// The first argument that begins with "--" but is no option of ours, or null.
// A single "-" begins a query, as a Windows user name may.
const char16_t* UnknownOption(const CommandLine& line) {
    for (std::size_t i = 0; i < line.beforeEnd; ++i) {
        const char16_t* argument = line.arguments[i];
        if (argument[0] == u'-' && argument[1] == u'-' && !IsVersionOption(argument) &&
            !IsHelpOption(argument)) {
            return argument;
        }
    }
    return nullptr;
}

// One line on standard error, before the parameters error, that names what
// was not understood.
void SayUnknownOption(const char16_t* option) {
    std::u16string line;
    AppendReportText(line, u"quarrow: unknown option '%s' (see quarrow --help)",
                     {TextArg(option)});
    WriteErrorLine(line);
}

// The option that `argument` looks like a mistype of, or null: a single "-"
// before a long option's name or before "SERVER:", or "/SERVER" without its
// colon. Such an argument is still read as it stands (a query, or nothing),
// so that the output is what the command line asks for.
const char16_t* MistypedOption(const char16_t* argument) {
    constexpr std::size_t ServerNameLength = ServerOptionPrefixLength - 1;  // "/SERVER"
    if (argument[0] == u'-' && argument[1] != u'-') {
        const char16_t* name = argument + 1;
        for (const char16_t* option : {u"json", u"help", u"version"}) {
            if (TextsEqualIgnoringCase(name, option)) {
                return option;
            }
        }
        if (TextStartsWithIgnoringCase(name, ServerOptionPrefix + 1, ServerNameLength)) {
            return ServerOptionPrefix;
        }
        return nullptr;
    }
    if (TextStartsWithIgnoringCase(argument, ServerOptionPrefix, ServerNameLength) &&
        argument[ServerNameLength] != u':') {
        return ServerOptionPrefix;
    }
    return nullptr;
}

// One line on standard error for the first argument before "--" that looks
// like a mistyped option, naming the option meant.
void WarnOfMistypedOption(const CommandLine& line) {
    for (std::size_t i = 0; i < line.beforeEnd; ++i) {
        const char16_t* argument = line.arguments[i];
        const char16_t* meant = MistypedOption(argument);
        if (meant == nullptr) {
            continue;
        }
        std::u16string text;
        if (meant == ServerOptionPrefix) {
            AppendReportText(text, u"quarrow: '%s' is no option; the server option is /SERVER:NAME",
                             {TextArg(argument)});
        } else {
            AppendReportText(text, u"quarrow: '%s' is no option; did you mean '--%s'?",
                             {TextArg(argument), TextArg(meant)});
        }
        WriteErrorLine(text);
        return;
    }
}

// After a search that printed a failure in the text report, one line that
// says where its reason is told, where the layer tells one and is not
// telling it already.
int EndSearch(bool query, bool json) {
    const int status = SearchExitStatus(query);
    if (status == ExitFailurePrinted && !json && PlatformSaysWhy && !DebugWanted()) {
        // After the report, where both go to one terminal; a loss is still
        // told by the flush that ends the run.
        static_cast<void>(FlushStandardOutput());
        WriteErrorLine(u"quarrow: QUARROW_DEBUG=1 says on standard error why it failed");
    }
    return status;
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
    const CommandLine line = ReadCommandLine(argc, argv);
    const int count = static_cast<int>(line.arguments.size());
    const char16_t* const* arguments = line.arguments.data();
    ChooseReportWriter(line.json);
    // The version and the help of our own need nothing of the system, so
    // they are told before start-up.
    if (line.beforeEnd >= 1 && IsVersionOption(arguments[0])) {
        WriteHelp("quarrow " QUARROW_VERSION "\n");
        return ExitSuccess;
    }
    if (line.beforeEnd >= 1 && IsHelpOption(arguments[0])) {
        ShowOwnHelp();
        return ExitSuccess;
    }

    RunState run;
    StartUp(run);

    if (count == 0 || TextsEqualIgnoringCase(arguments[0], u"/?")) {
        ShowUsage(true);
        return ExitSuccess;
    }
    if (const char16_t* unknown = UnknownOption(line)) {
        SayUnknownOption(unknown);
        return RefuseParameters();
    }

    WarnOfMistypedOption(line);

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
        return EndSearch(true, line.json);
    case ServerOptionWeight:
        if (count != 2 || !TakeServerOption(run, option) ||
            !CopyTextBounded(run.UserQuery, ArgumentCapacity, other)) {
            return RefuseParameters();
        }
        ProcessServerScope(run.DomainName, run.UserQuery, run.ServerPattern, MatchQuery);
        return EndSearch(true, line.json);
    case AsteriskWeight:
        // This computer needs no server list, so none is asked for.
        WriteMessage(Message::AllOnCurrent);
        ProcessOneServer(run.ComputerName, nullptr, AllSessions);
        return EndSearch(false, line.json);
    case AsteriskWeight + ServerOptionWeight:
        if (!TakeServerOption(run, option)) {
            return RefuseParameters();
        }
        WriteMessage(Message::AllOnServer, nullptr, run.ServerPattern);
        ProcessServerScope(run.DomainName, u"*NULL*", run.ServerPattern, AllSessions);
        return EndSearch(false, line.json);
    default:
        return RefuseParameters();
    }
}
