// The seam between the remote path's rules and the way to another server:
// run the snapshot script (script.h) on a target, and give back its answer
// or why not. The decoder and the rules (server.cpp, decoder.cpp) know
// nothing of the way; ssh (ssh_transport.cpp) is its one implementation.
//
// Where a new transport goes: a file of its own in remote/ that defines
// RunSnapshotScript, put in the layer's list in CMakeLists.txt in place of
// ssh_transport.cpp (or chosen beside it in server.cpp by the target's
// kind). It sends script.h's script to the server's /bin/sh as it can, takes
// the answer's room from the share, and keeps the deadline of
// ServerDeadlineSeconds; the script, its decoder and the rules stay as they
// are.
#pragma once

#include "platform/posix/child.h"

#include <string>

// Runs the snapshot script on `target` (at `port`; 0: the transport's own
// choice) within the server's deadline, its standard output put in *answer
// and its room taken from *share. False where it gave none: the target's
// name is one that the transport refuses, it cannot be reached or run, it
// ends badly, its answer passes the transport's bound or finds no room;
// *why is then a debug line that says so, and names the target. With
// QUARROW_DEBUG=1 the transport's own messages go to standard error as they
// come.
bool RunSnapshotScript(const std::string& target, unsigned port, std::string* answer,
                       std::string* why, OutputShare* share);

// Why an answer found no room, for a debug line: the answers that the run
// holds at once are at their bound.
inline std::string NoRoomForAnswer() {
    return "its answer finds no room: the answers that the run holds at once are at their "
           "bound of " +
           std::to_string(ChildOutputsTotal >> 20) + " MiB";
}
