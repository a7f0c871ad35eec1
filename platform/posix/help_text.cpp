// The --help text's platform lines for a program started on a POSIX system:
// the Linux layer's settings and its manual page. The simulator built here
// shows them too, as it is started the same way.
#include "platform/platform.h"

const char PlatformSettingsHelp[] =
    "  QUARROW_SERVERS          the servers file: one server name a line\n"
    "  QUARROW_SSH_COMMAND      the command that stands for ssh, split on blanks\n"
    "  QUARROW_SSH_PERSIST      seconds that a shared ssh connection stays (0: off)\n"
    "  QUARROW_FAN_OUT          servers searched at once, 1 to 256 (32)\n"
    "  QUARROW_CONNECT_TIMEOUT  seconds to wait for a connection, 1 to 300 (5)\n"
    "  QUARROW_DEBUG=1          say on standard error why a server or list failed\n";

const char PlatformManualName[] = "quarrow(1)";

// A POSIX shell would expand an unquoted "*" to the names of files.
const char PlatformArgumentQuote[] = "'";
