// The bytes or units that the program's output becomes on a given standard
// output: the one encoder of every layer's standard output.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

// Appends what a part of the output becomes on a file or a pipe: JSON as
// UTF-8; text as one byte for each unit below 256 (the byte of the same
// value) and "?" for any other character, a surrogate pair being one.
void AppendOutputBytes(std::string& out, std::u16string_view output, OutputForm form);

// The same bytes as a string of their own.
std::string OutputBytes(std::u16string_view output, OutputForm form);

// Appends what a part of the output becomes on a console that shows UTF-16
// units: JSON, and text of UTF-16 texts, as they stand; text of system bytes
// read as UTF-8, each byte that begins no valid sequence as U+FFFD.
void AppendOutputUnits(std::u16string& out, std::u16string_view output, OutputForm form,
                       PlatformTextForm texts);

// The same units as a string of their own.
std::u16string OutputUnits(std::u16string_view output, OutputForm form, PlatformTextForm texts);
