// Console output: every message of the program goes through here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// One value for a "%s" or "%d" of a message. A "%s" given a null text prints
// "(null)".
struct ConsoleArg {
    const char16_t* text;
    std::int32_t number;
};

// An argument for "%s"; null stands for no text at all.
ConsoleArg TextArg(const char16_t* text);

// An argument for "%s" from an attribute text that may be absent.
ConsoleArg TextArg(const std::optional<std::u16string>& text);

// An argument for "%d", printed as a signed decimal.
ConsoleArg NumberArg(std::int32_t number);

// Fills in `format` with `args` in order and writes the result to standard
// output. Only "%s" and "%d" are conversions; anything else, the units of the
// arguments included, is written as it stands: so text from outside is never
// read as a format. A unit below 256 becomes the byte of the same value, a
// line end the platform's line end, and a character of code 256 or more (a
// surrogate pair being one character) a single "?". A conversion with no
// argument left prints nothing.
void ConsolePrint(const char16_t* format, std::initializer_list<ConsoleArg> args = {});

// Writes 8-bit text unchanged but for its line ends, which become the
// platform's.
void ConsoleWriteNarrow(const char* text);

// From now on, appends what this thread prints to *buffer instead of writing
// it to standard output; null writes to standard output again. Other threads
// are not affected.
void ConsoleDivert(std::string* buffer);

// Writes bytes already formatted (such as a diverted buffer) as they stand.
void ConsoleWriteBytes(std::string_view bytes);
