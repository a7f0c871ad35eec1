// Choosing the servers that a session search visits.
#pragma once

#include "sessions/session_selection.h"

#include <cstdint>

// Opens server `name`, reports its sessions through ProcessSessions and closes
// it again; a server that cannot be opened is a failure message of its own.
// Under MatchQuery, query is the user name or session number asked for.
void ProcessOneServer(const char16_t* name, const char16_t* query, SelectionMode mode);

// Asks for the terminal servers of domainName, then visits the servers that
// serverPattern names, handing each open server to ProcessSessions and
// closing it again. A pattern holding "*" is a prefix pattern: every listed
// server whose name begins with the units before its first "*" (A to Z
// compared without regard to case) is opened and, in the text report,
// announced with its "Processing" line. Up to ServerFanOut() of them are
// worked on at once, each on one thread with its output held apart; the
// output is written in list order, each server's part once every earlier one
// is written, so it is the same as a walk of one server at a time; while the
// parts that wait for an earlier server hold more than 16 Mi units, no
// further server is started. Once standard output has failed no further
// server is started. If the list
// cannot be had, it says so and visits nothing.
// A pattern without "*" is one server name, opened as it stands whether or
// not the list holds it, and whether or not the list could be had: the list
// is asked for only because an entry of it may tell the layer how to reach
// that server. userQuery is handed on only under MatchQuery.
void ProcessServerScope(const char16_t* domainName, const char16_t* userQuery,
                        const char16_t* serverPattern, SelectionMode mode);
