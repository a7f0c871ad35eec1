// The snapshot script that another server runs, as every transport sends
// it (transport.h).
#pragma once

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
