/*
 * Appends runs of printable ASCII whole and judges every other character singly, so that a control
 * character reaches the output only as a question mark.
 */
#include "text/terminal_text.h"

#include "text/utf_text.h"

bool IsControlCharacter(char32_t character) {
    return character <= 0x1F || (character >= 0x7F && character <= 0x9F);
}

void AppendTerminalText(std::u16string& out, std::u16string_view text, PlatformTextForm form) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain = i;
        while (plain < text.size() && IsPlainAscii(text[plain])) {
            ++plain;
        }
        if (plain != i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        std::size_t length = 1;
        char32_t character = text[i];
        if (form == TextsAreSystemBytes && character >= 0x80) {
            // A byte that begins no sequence is judged as the byte it is.
            length = ReadUtf8Sequence(text, i, &character);
            if (length == 0) {
                length = 1;
                character = text[i];
            }
        }
        if (IsControlCharacter(character)) {
            out += u'?';
        } else {
            // The units are copied as they came, not rebuilt from the decoded character: C3 A9 is
            // judged as U+00E9 but appended as its two units.
            out.append(text.substr(i, length));
        }
        i += length;
    }
}
