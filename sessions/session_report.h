// Printing what is known about one session.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <string>

// The text of a refused query, whatever was asked for.
inline constexpr char16_t QueryErrorText[] =
    u"Error Querying Session details on current Server.";

// Asks the platform for one attribute of a session and sets *text to the
// answer as the platform gives it: the text for a text class, the dotted
// IPv4 form for a client address of that family, and no text for any other
// address or any other class. Returns false, leaving *text unset, when the
// query is refused. Every answer is released before returning.
bool QueryAttribute(ServerHandle server, SessionId session, WTS_INFO_CLASS infoClass,
                    std::optional<std::u16string>* text);

// Asks for one attribute as the text report shows it. A refused query prints
// the query failure as an error message of serverName (in the text report
// "*** TS Query Session Information failed. ***", with no line end) and gives
// QueryErrorText. An empty initial program, application or window-station
// name gives "NONE"; any other answer is QueryAttribute's.
std::optional<std::u16string> QuerySessionText(const char16_t* serverName, ServerHandle server,
                                               SessionId session, WTS_INFO_CLASS infoClass);

// Reports one session of serverName (the name it was found under) and notes
// it reported.
// The text report prints its block: its number, user and window station,
// then either the console warning or its client name, client address,
// application and initial program followed by an empty line; each attribute
// is queried just before its line is printed.
// JSON writes its session object: the same attributes asked in the same
// order, then its WTSSessionInfo; a refused query gives null for its fields
// and names them in "failed" (and is a failure of the run).
void ReportSession(const char16_t* serverName, ServerHandle server, SessionId session);
