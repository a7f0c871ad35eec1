// Reporting one session: the facts of its record asked of the platform one by
// one, and the chosen writer told of each as it is filled.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

// Asks for one attribute of a session as the text report shows it. A refused
// query writes the query failure as a message of serverName (a failure of the
// run; in the text report "*** TS Query Session Information failed. ***",
// with no line end) and gives QueryErrorText. Otherwise the class of a text
// field gives its text, "NONE" for an empty one where its row says so (the
// initial program, application and window-station name); a client address
// its dotted IPv4 form, and no text for any other address; any other class
// no text. Every answer is read no further than the byte count the platform
// gave, and released before returning.
std::optional<std::u16string> QuerySessionText(const char16_t* serverName, ServerHandle server,
                                               SessionId session, WTS_INFO_CLASS infoClass);

// Reports one session of serverName (the name it was found under). Its
// record is filled by going down the field table (report/session_fields.h),
// each field asked just before the writer is told of it, so that the text
// report prints each line as its answer comes: its user and window station;
// then, unless the station is the server's console, its client name, client
// address, application and initial program; then, where the writer shows
// them, its state and times. A refused query is a failure of the run.
void ReportSession(const char16_t* serverName, ServerHandle server, SessionId session);
