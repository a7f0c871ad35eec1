// The --help text's platform lines for a program started on a POSIX system:
// the Linux layer's settings and its manual page. The simulator built here
// shows them too, as it is started the same way.
#include "platform/common/settings/settings_help.h"
#include "platform/platform.h"

namespace {

// Beside the settings that every layer reads, ssh's.
constexpr auto SettingsHelp = SettingsHelpWith(
    "  QUARROW_SSH_COMMAND      the command that stands for ssh, split on blanks\n"
    "  QUARROW_SSH_PERSIST      seconds that a shared ssh connection stays (0: off)\n");

}  // namespace

const char* const PlatformSettingsHelp = SettingsHelp.data();

const char PlatformManualName[] = "quarrow(1)";

// A POSIX shell would expand an unquoted "*" to the names of files.
const char PlatformArgumentQuote[] = "'";
