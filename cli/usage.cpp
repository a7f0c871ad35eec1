#include "cli/usage.h"

#include "text/report_writer.h"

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

static_assert(std::size(IntroPieces) + std::size(BodyPieces) == 44);

}  // namespace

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

void ShowUsage(bool withIntro) { WriteHelp(UsageText(withIntro).c_str()); }
