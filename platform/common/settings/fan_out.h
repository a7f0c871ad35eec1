// The fan-out settings: QUARROW_FAN_OUT, how many servers a walk of a
// prefix pattern works on at once, and QUARROW_SESSION_FAN_OUT, how many
// sessions of one server. ServerFanOut, the seam's call, is answered here
// for every layer, and SessionFanOut for the layers whose SessionsAtOnce
// follows the setting.
#pragma once

#include <cstdint>

// The fan-out that the text of the setting asks for: a decimal number from 1
// to 256, or else (null, empty or anything other) the default of 32, without
// a word: the walk is the same with any fan-out.
std::uint32_t FanOutFromSetting(const char* text);

// The session fan-out that the text of the setting asks for: a decimal
// number from 1 to 64, or else the default of 16, without a word.
std::uint32_t SessionFanOutFromSetting(const char* text);

// QUARROW_SESSION_FAN_OUT's fan-out, read at each call: a layer reads it
// once for each server it opens.
std::uint32_t SessionFanOut();
