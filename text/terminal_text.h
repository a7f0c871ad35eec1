// Text made safe for a terminal: what the text report shows of a text from a
// session, a server or the command line.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

// True for a control character: U+0000 to U+001F and U+007F to U+009F.
bool IsControlCharacter(char32_t character);

// True for printable ASCII, U+0020 to U+007E: no control, and in either text
// form a character of its own (under TextsAreSystemBytes no byte of a longer
// UTF-8 sequence). Nearly every text a session holds is made of it alone, so
// the writers append a run of it whole.
inline bool IsPlainAscii(char16_t unit) { return unit >= 0x20 && unit < 0x7F; }

// Appends text as the text report shows it to a terminal, in text form
// `form`. Every control character becomes "?", and every other character
// stays. Under TextsAreSystemBytes a valid UTF-8 sequence is one character
// (so C2 80 to C2 9F is a control); a byte that begins no valid sequence
// stays as it is, but for 0x80 to 0x9F, which an 8-bit terminal takes for a
// control, and which becomes "?".
void AppendTerminalText(std::u16string& out, std::u16string_view text, PlatformTextForm form);
