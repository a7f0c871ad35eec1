// Printing what is known about one session.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

// The text of a refused query, whatever was asked for.
inline constexpr char16_t QueryErrorText[] =
    u"Error Querying Session details on current Server.";

// Asks the platform for one attribute of a session and returns it as display
// text, or no text. A refused query prints "*** TS Query Session Information
// failed. ***" (no line end) and gives QueryErrorText. An empty initial
// program, application or window-station name gives "NONE"; a user or client
// name is given as it stands; a client address gives the dotted IPv4 form, or
// no text for any other family; any other class gives no text. Every answer is
// released before returning.
std::optional<std::u16string> QuerySessionText(ServerHandle server, SessionId session,
                                               WTS_INFO_CLASS infoClass);

// Prints the block of one session: its number, user and window station, then
// either the console warning or its client name, client address, application
// and initial program followed by an empty line. Each attribute is queried just
// before its line is printed.
void ReportSession(ServerHandle server, SessionId session);
