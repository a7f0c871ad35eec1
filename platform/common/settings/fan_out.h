// The fan-out setting, QUARROW_FAN_OUT: how many servers a walk of a prefix
// pattern works on at once. ServerFanOut, the seam's call, is answered here
// for every layer.
#pragma once

#include <cstdint>

// The fan-out that the text of the setting asks for: a decimal number from 1
// to 256, or else (null, empty or anything other) the default of 32, without
// a word: the walk is the same with any fan-out.
std::uint32_t FanOutFromSetting(const char* text);
