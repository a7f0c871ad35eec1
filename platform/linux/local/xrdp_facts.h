// This computer's facts for the xrdp rules (xrdp_sessions.h), read where
// xrdp runs here.
#pragma once

#include "platform/linux/xrdp_sessions.h"

// This computer's facts: every process's stat, the command lines and
// owners of the holders' children, /proc/net's tables, the xrdp processes'
// sockets where they can be read, and the logs at /var/log.
XrdpFacts ThisComputersXrdpFacts();

// For the tests alone: xrdp taken to run where `runFolder` exists, in place
// of /run/xrdp or /var/run/xrdp, and its logs read from `logFolder` in place
// of /var/log; so that tests of this computer's sessions see no xrdp that
// the machine, or another test, runs.
void LinuxUseXrdpFolders(const char* runFolder, const char* logFolder);
