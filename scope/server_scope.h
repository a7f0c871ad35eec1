// Choosing the servers that a session search visits.
#pragma once

#include "sessions/session_selection.h"

// Lists the terminal servers of domainName, then visits the servers that
// serverPattern names, one open at a time, handing each to ProcessSessions and
// closing it again. A pattern holding "*" is a prefix pattern: every listed
// server whose name begins with the units before its first "*" (A to Z
// compared without regard to case) is opened in list order and announced with
// its "Processing" line. A pattern without "*" is one server name, opened as it
// stands whether or not the list holds it. userQuery is handed on only under
// MatchQuery. If the list cannot be had, says so and visits nothing.
void ProcessServerScope(const char16_t* domainName, const char16_t* userQuery,
                        const char16_t* serverPattern, SelectionMode mode);
