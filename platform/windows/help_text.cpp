// The --help text's platform lines on Windows: the Windows layer's settings,
// and the page for the reader of the zip.
#include "platform/common/settings/settings_help.h"
#include "platform/platform.h"

namespace {

// Beside the settings that every layer reads, the directory's.
constexpr auto SettingsHelp = SettingsHelpWith(
    "  QUARROW_DIRECTORY        the directory to list servers from, ldap://HOST\n"
    "  QUARROW_DIRECTORY_BIND   anonymous: bind to it without the current logon\n");

}  // namespace

const char* const PlatformSettingsHelp = SettingsHelp.data();

const char PlatformManualName[] = "README.txt beside quarrow.exe";

// Neither the command prompt nor PowerShell expands a "*" of a program's
// command line, and the command prompt would pass quotes on as they are.
const char PlatformArgumentQuote[] = "";
