// This computer as the login rules ask of it (linux_logins.h): its terminal
// devices, its processes in /proc and its clock.
#pragma once

#include "platform/linux/linux_logins.h"

// This computer, at the time of the call. A terminal line's device is looked
// up once however often it is asked about; the leaders are found by
// FindTerminalLeaders over /proc, and QUARROW_DEBUG=1 says how they were.
LoginComputer ThisComputer();
