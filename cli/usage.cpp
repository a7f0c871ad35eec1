#include "cli/usage.h"

#include "platform/platform.h"
#include "report/report_writer.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* IntroPieces[] = {
    "Quarrow is a command-line tool to provide information on Citrix or\n",
    "Terminal Server Sessions from a particular server within a Domain. \n\n",
    "This utility was written to provide an administrator or helpdesk operator\n",
    "session information related to a particular session number or username,\n",
    "located on a given server or servers.\n\n",
};

constexpr const char* BodyPieces[] = {
    "\nQuarrow is freeware, written by J. Doe of\n",
    "Quarrow Software, New Zealand - https://quarrow.example.org/\n\n",
    "Thanks to the platform SDK, available from https://sdk.example.org/download\n\n",
    "Usage:\n",
    "Quarrow [ username | sessionid | * ] [/SERVER:servername]\n\n",
    "     username            The username of the session.\n",
    "     sessionid           The ID of the session.\n",
    "     *                   Show information for ALL sessions.\n",
    "     /SERVER:servername  [Optional] Specifies the Terminal server containing\n",
    "                         the user session to display (default is current).\n",
    "     /SERVER:*           [Optional] Specifies ALL Terminal servers containing\n",
    "                         the user session to display.\n",
    "     /?                  This help information.\n\n",
    "Quarrow with no parameters will display this help information.\n\n",
    "E.G. Quarrow *\n",
    "This command will display information on all users on the current TS or Citrix\n",
    "Server.\n\n",
    "E.G. Quarrow 11\n",
    "This command will display information on SESSION ID 11 on the current TS or\n",
    " Citrix Server.\n",
    "Use QUSER.EXE to locate Session ID.\n\n",
    "E.G. Quarrow * /SERVER:MyServer\n",
    "This command will display information on all users on the MyServer Server.\n\n",
    "E.G. Quarrow 9 /SERVER:MyServer\n",
    "This command will display information on SESSION ID 9 on the MyServer Server.\n\n",
    "E.G. Quarrow * /SERVER:*\n",
    "This command will display information on all users on all Servers in the\n",
    "current domain.\n\n",
    "E.G. Quarrow * /SERVER:My*\n",
    "This command will display information on all users on all Servers with the name\n",
    "beginning with MY in the current domain.\n\n",
    "Quarrow Software offers this free version as is.\n",
    "Every effort has been made to keep Quarrow free of errors,\n",
    "but Quarrow is not to be taken as free of errors.\n",
    "The user takes all responsibility for any damages or lost data\n",
    "that errors in Quarrow may cause.\n\n",
    "QUARROW SOFTWARE IS NOT LIABLE FOR ANY GENERAL, SPECIAL, INDIRECT,\n",
    "CONSEQUENTIAL, INCIDENTAL OR OTHER DAMAGES ARISING OUT OF THE USE\n",
    "OF THIS PRODUCT.\n",
};

// 5 pieces and 39 pieces. A comma lost between two literals would silently join them into one
// piece, and a line dropped or added changes the sum too, so either stops the build; an intended
// change must update the number.
static_assert(std::size(IntroPieces) + std::size(BodyPieces) == 44);

// The help of --help, in the form of the usual tools': at most 24 lines of at
// most 79 columns with this platform's lines (each ' stands for the
// platform's quote around an argument that holds a "*"). A row's term is
// padded to one column, whatever its quotes.
constexpr const char* OwnHelpHead[] = {
    "Usage: quarrow [--json] [--] USER|SESSION|'*' [/SERVER:NAME|'/SERVER:PREFIX*']\n",
    "Print the details of terminal-server sessions (number, user, window station,\n",
    "client, application, initial program) of this computer, of server NAME, or\n",
    "of every server of the domain whose name begins with PREFIX; '/SERVER:*': all.\n",
    "\n",
};

// Both members pass through Quoted, so an apostrophe in either is printed as the platform's quote.
struct HelpRow {
    const char* term;
    const char* text;
};

constexpr HelpRow OwnHelpRows[] = {
    {"USER", "every session of that user (A to Z in either case)"},
    {"SESSION", "the session of that number"},
    {"'*'", "every session"},
    {"--json", "JSON Lines instead of the text report"},
    {"-h, --help", "this help; '/?' prints the original help text"},
    {"--version", "the version"},
    {"--", "the end of the options: a user name may then begin with --"},
};

// Counts the two leading spaces: "  -h, --help" takes 12 columns, which leaves two before its
// text.
constexpr std::size_t HelpTermColumns = 14;

// The numbers 0 to 3 repeat the constants of cli/run_outcome.h by hand, so a change there must be
// made here as well.
constexpr const char OwnHelpExit[] =
    "Exit status: 0 found, 1 not found, 2 arguments refused, 3 a failure printed,\n"
    "4 output lost.\n";

// `text` with each ' made the platform's quote.
std::string Quoted(const char* text) {
    std::string quoted;
    for (const char* p = text; *p != 0; ++p) {
        // Every apostrophe is replaced, not just those around an argument, so the wording given to
        // this function cannot hold one as ordinary punctuation.
        if (*p == '\'') {
            quoted += PlatformArgumentQuote;
        } else {
            quoted += *p;
        }
    }
    return quoted;
}

}  // namespace

// QuarrowMain asks for the introduction when help is wanted and leaves it out when it refuses the
// parameters.
std::string UsageText(bool withIntro) {
    std::string text;
    if (withIntro) {
        for (const char* piece : IntroPieces) {
            text += piece;
        }
    }
    for (const char* piece : BodyPieces) {
        text += piece;
    }
    return text;
}

// The temporary string lives until WriteHelp returns, so the pointer is good for that call only.
void ShowUsage(bool withIntro) { WriteHelp(UsageText(withIntro).c_str()); }

std::string OwnHelpText() {
    std::string text;
    for (const char* line : OwnHelpHead) {
        text += Quoted(line);
    }
    for (const HelpRow& row : OwnHelpRows) {
        std::string term = "  " + Quoted(row.term);
        // The larger of the two sizes means that resize only ever adds spaces and that at least
        // one parts term from text: "  USER" grows from 6 to 14, while a term already 14 long
        // would grow to 15.
        term.resize(std::max(term.size() + 1, HelpTermColumns), ' ');
        text += term + Quoted(row.text) + "\n";
    }
    text += "\nSettings:\n";
    // The platform's texts are added as they stand, without Quoted, so they must already carry the
    // quotes they need.
    text += PlatformSettingsHelp;
    text += "\n";
    text += OwnHelpExit;
    text += "See ";
    text += PlatformManualName;
    text += ".\n";
    return text;
}

// QuarrowMain calls this before StartUp, so this help cannot draw on the computer or domain name.
void ShowOwnHelp() { WriteHelp(OwnHelpText().c_str()); }
