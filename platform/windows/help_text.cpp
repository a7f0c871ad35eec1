// The --help text's platform lines on Windows: the Windows layer's settings,
// and the page for the reader of the zip.
#include "platform/platform.h"

const char PlatformSettingsHelp[] =
    "  QUARROW_SERVERS          the servers file: one server name a line\n"
    "  QUARROW_DIRECTORY        the directory to list servers from, ldap://HOST\n"
    "  QUARROW_DIRECTORY_BIND   anonymous: bind to it without the current logon\n"
    "  QUARROW_FAN_OUT          servers searched at once, 1 to 256 (32)\n"
    "  QUARROW_CONNECT_TIMEOUT  seconds to wait for a connection, 1 to 300 (5)\n"
    "  QUARROW_DEBUG=1          say on standard error why a server or list failed\n";

const char PlatformManualName[] = "README.txt beside quarrow.exe";

// Neither the command prompt nor PowerShell expands a "*" of a program's
// command line, and the command prompt would pass quotes on as they are.
const char PlatformArgumentQuote[] = "";
