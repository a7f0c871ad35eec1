// Other Linux servers, reached over OpenSSH: one round trip per open fetches
// a snapshot of the server's sessions, which every later call answers from.
#pragma once

#include "platform/linux/remote/decoder.h"
#include "platform/posix/child.h"

#include <string>

// The script that the server's /bin/sh runs: remote/snapshot.sh as the
// build embeds it, with the arms of its record_size written in from the
// table of record layouts, without its comments, blank lines and indents.
const std::string& SnapshotScript();

// The remote command that carries the script in ssh's exec request, so that
// no round trip waits for the command to start before the script is sent:
// "echo BASE64 | base64 -d | /bin/sh". The server's sshd gives it to the
// user's login shell, whatever that is, and every character in it means the
// same to each of them (sh, bash, dash, zsh, csh and tcsh, fish): letters,
// digits, "+", "/" and a final "=" in one word, which no shell expands,
// blanks, and two pipes. csh takes a word of 8,000 characters or so at
// most, and the script is kept well below it.
const std::string& RemoteCommand();

// Runs ssh to `target` with the remote command, within the deadline, and
// decodes the answer. False when the name is refused, ssh cannot be run or
// exits non-zero, the deadline passes, the answer does not decode or finds
// no room (in ChildOutputsTotal, or in memory at all); with QUARROW_DEBUG=1,
// standard error says which (ssh's own messages too). The snapshot's room
// goes to *held, when given, to be kept as long as the snapshot is.
bool FetchSnapshot(const std::string& target, unsigned port, RemoteSnapshot* snapshot,
                   OutputShare* held = nullptr);

// Removes from `folder` each socket that ssh left under the name that it
// binds first (FOLDER/%C.XXXXXXXXXXXXXXXX) and that no process listens on:
// an ssh of the run's own ended between its bind and its rename. A master's
// socket, and one still being made, stay.
void RemoveHalfMadeSockets(const std::string& folder);
