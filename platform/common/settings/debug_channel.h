// The debug channel: with QUARROW_DEBUG=1 a layer says on standard error why
// something gave nothing or failed (a server that does not open, a source of
// the server list passed over); otherwise nothing is written there. Every
// line is "quarrow: " and its text. The setting is read at each use, through
// the system's own environment, so that a layer's tests can set it.
#pragma once

#include <string_view>

// True when QUARROW_DEBUG is "1"; the seam declares it too, for the
// program's own line that points to the channel.
bool DebugWanted();

// With DebugWanted, writes "quarrow: " and `line` as one line on standard
// error.
void SayForDebug(std::u16string_view line);

// The same for a line of bytes, each byte one unit of the same value (the
// seam's TextsAreSystemBytes), so that the very bytes reach standard error.
void SayForDebug(std::string_view line);
