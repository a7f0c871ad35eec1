// Text made safe for a terminal: what the text report shows of a text from a
// session, a server or the command line.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

// True for a control character: U+0000 to U+001F and U+007F to U+009F.
bool IsControlCharacter(char32_t character);

// Appends text as the text report shows it to a terminal, in text form
// `form`. Every control character becomes "?", and every other character
// stays. Under TextsAreSystemBytes a valid UTF-8 sequence is one character
// (so C2 80 to C2 9F is a control); a byte that begins no valid sequence
// stays as it is, but for 0x80 to 0x9F, which an 8-bit terminal takes for a
// control, and which becomes "?".
void AppendTerminalText(std::u16string& out, std::u16string_view text, PlatformTextForm form);
