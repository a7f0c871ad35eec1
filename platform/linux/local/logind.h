// This computer's user sessions as systemd-logind keeps them, read through
// sd-login and logind's session files, and turned into sessions by the
// rules of logind_sessions.h.
#pragma once

#include "platform/linux/session.h"

#include <string>
#include <sys/types.h>

// The name of user `uid` in the user database, else its number, as
// loginctl shows a user without an entry.
std::string UserNameOfId(uid_t uid);

// True when systemd is the init system, so that logind keeps the sessions.
bool LogindRuns();

// Reads this computer's logind sessions of class "user" through sd-login
// (libsystemd.so.0, loaded at the first call), the logon time (and, where
// sd-login lacks the call, the leader) from the session file, and turns them
// into sessions by the rules of SessionsFromLogind. Failed when the library
// cannot be loaded or logind's list of sessions cannot be had.
SessionsRead ReadLogindSessions(LinuxSessions* sessions);
