// Other Linux servers, reached over OpenSSH: one round trip per open fetches
// a snapshot of the server's sessions, which every later call answers from.
#pragma once

#include "platform/linux/linux_snapshot.h"

#include <string>

// The script that the server's /bin/sh runs from its standard input:
// remote/snapshot.sh as the build embeds it, with the arms of its
// record_size written in from the table of record layouts.
const std::string& SnapshotScript();

// Runs ssh to `target` with the script, within the deadline, and decodes the
// answer. False when the name is refused, ssh cannot be run or exits
// non-zero, the deadline passes or the answer does not decode; with
// QUARROW_DEBUG=1, standard error says which (ssh's own messages too).
bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot);
