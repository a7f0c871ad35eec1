// Choosing the sessions of one open server and having each one reported.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// Which sessions ProcessSessions picks.
enum SelectionMode {
    AllSessions,  // every session numbered below 0xFFFF
    MatchQuery,   // the sessions whose number or user name is the query
};

// True when every unit of text is one of the ASCII digits 0 to 9; true for the
// empty text.
bool IsAllDigits(const char16_t* text);

// The session number that an all-digit query stands for: its digits read left
// to right in 32-bit unsigned arithmetic that wraps around, so leading zeros
// count for nothing and the empty query is 0.
std::uint32_t QueryNumber(const char16_t* digits);

// Lists the sessions of `server` and reports each selected one in list order.
// Up to SessionsAtOnce(server) of the sessions that may be selected are
// worked on at once, each on one thread with its output held apart and its
// queries made in the order of one session alone (under MatchQuery by name,
// its user name first, and the rest only when it matches); each session's
// part is written once every earlier one is written, so the output is that
// of the sessions worked on one after another.
// Under MatchQuery an all-digit query is compared with each session number and
// any other query, ignoring the case of A to Z, with each session's user name;
// when nothing matched, the not-found message names the query. userQuery is
// read only under MatchQuery, and serverName is the caller's name for the
// server: it selects nothing, and names the server in JSON objects. A failed
// listing prints its message (a failure of the run) and ends the call. The
// server stays open: the caller closes it.
void ProcessSessions(const char16_t* serverName, const char16_t* userQuery,
                     ServerHandle server, SelectionMode mode);
