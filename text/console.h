// Console output: every message of the program goes through here.
#pragma once

#include "platform/platform.h"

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

// Chooses what the run writes: JSON Lines (true) or the text report (false,
// the default). Called before any output and before any thread is started.
void ConsoleUseJson(bool json);

// True when the run writes JSON Lines.
bool ConsoleIsJson();

// Fills in `format` with `args` in order and writes the result to standard
// output. Only "%s" and "%d" are conversions; anything else, the units of the
// arguments included, is written as it stands: so text from outside is never
// read as a format. The format's line ends become the platform's; each text
// of a "%s" is shown by the rule of AppendTerminalText, in the platform's
// text form. A conversion with no argument left prints nothing.
void ConsolePrint(const char16_t* format, std::initializer_list<ConsoleArg> args = {});

// `format` filled in with `args` as ConsolePrint fills it, but with every
// unit of the texts and of the format as it stands (no line end made the
// platform's, no character replaced).
std::u16string FilledFormat(std::u16string_view format,
                            std::initializer_list<ConsoleArg> args = {});

// Appends number in decimal, with "-" before a negative one.
void AppendSignedDecimal(std::u16string& out, std::int64_t number);

// Writes 8-bit text unchanged but for its line ends, which become the
// platform's.
void ConsoleWriteNarrow(const char* text);

// Writes one finished line of JSON, ended by "\n" on every platform; `json`
// is UTF-16 text.
void ConsoleWriteJsonLine(std::u16string_view json);

// From now on, appends what this thread prints to *buffer instead of writing
// it to standard output; null writes to standard output again. Other threads
// are not affected.
void ConsoleDivert(std::u16string* buffer);

// Writes output already made (such as a diverted buffer) as it stands.
void ConsoleWritePart(std::u16string_view part);

// Appends text as the text report shows it to a terminal, in text form
// `form`. Every control character (U+0000 to U+001F, U+007F to U+009F)
// becomes "?", and every other character stays. Under TextsAreSystemBytes a
// valid UTF-8 sequence is one character (so C2 80 to C2 9F is a control);
// a byte that begins no valid sequence stays as it is, but for 0x80 to 0x9F,
// which an 8-bit terminal takes for a control, and which becomes "?".
void AppendTerminalText(std::u16string& out, std::u16string_view text, PlatformTextForm form);

// Appends text, in text form `form`, as a JSON string with its quotes, in
// UTF-16: an unpaired surrogate, or a byte that begins no valid UTF-8
// sequence, becomes U+FFFD; '"', '\\' and every control character (U+0000
// to U+001F, U+007F to U+009F) are escaped.
void AppendJsonString(std::u16string& out, std::u16string_view text, PlatformTextForm form);

// The bytes that output made by this helper becomes on a file or a pipe: for
// JSON its UTF-8; for the text report each unit below 256 as the byte of the
// same value, and "?" for any other character (a surrogate pair being one).
std::string OutputBytes(std::u16string_view output, bool json);

// The UTF-16 units that output made by this helper becomes on a console
// that shows them: JSON, and the text report of UTF-16 texts, as they stand;
// the text report of system bytes read as UTF-8, each byte that begins no
// valid sequence as U+FFFD.
std::u16string OutputUnits(std::u16string_view output, bool json, PlatformTextForm form);
