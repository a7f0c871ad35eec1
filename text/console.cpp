/*
 * Fills formats with values and sends the result to one of three places. FillIn walks a format,
 * and its callers decide through callbacks how each part is appended: ConsolePrint adapts line
 * ends and masks control characters, while FilledFormat changes nothing. The print and write
 * functions end in Emit, which appends to the thread's diversion buffer or converts the text to
 * units or bytes for standard output. The JSON choice is shared by all threads, the diversion
 * belongs to one thread.
 */
#include "text/console.h"

#include "text/utf_text.h"
#include "text/wide_text.h"

namespace {

bool IsControl(char32_t character) {
    return character <= 0x1F || (character >= 0x7F && character <= 0x9F);
}

void AppendLineEnd(std::u16string& out) {
    for (const char* p = PlatformLineEnd; *p != 0; ++p) {
        out += static_cast<char16_t>(*p);
    }
}

// Appends a part of a format: its own units, with its line ends the
// platform's.
void AppendFormatPart(std::u16string& out, std::u16string_view part) {
    for (const char16_t unit : part) {
        if (unit == u'\n') {
            AppendLineEnd(out);
        } else {
            out += unit;
        }
    }
}

// Walks `format`, handing each part between conversions to part(view) and
// each conversion's value to text(units) or number(value).
template <typename Part, typename Text, typename Number>
void FillIn(std::u16string_view format, std::initializer_list<ConsoleArg> args, Part part,
            Text text, Number number) {
    const ConsoleArg* next = args.begin();
    std::size_t partStart = 0;
    std::size_t i = 0;
    for (; i < format.size(); ++i) {
        // A "%" at the very end or before any other unit is plain text. There is no escape for it:
        // "%%s" writes "%" and then a value.
        if (format[i] != u'%' || i + 1 == format.size() ||
            (format[i + 1] != u's' && format[i + 1] != u'd')) {
            continue;
        }
        part(format.substr(partStart, i - partStart));
        if (next != args.end()) {
            if (format[i + 1] == u's') {
                const char16_t* value = next->text != nullptr ? next->text : u"(null)";
                text(std::u16string_view(value, TextLength(value)));
            } else {
                // The conversion picks the field, not the argument's maker: a TextArg met by "%d"
                // prints 0, and a NumberArg met by "%s" prints "(null)".
                number(next->number);
            }
            ++next;
        }
        ++i;
        partStart = i + 1;
    }
    part(format.substr(partStart, i - partStart));
}

bool JsonOutput = false;

// Where this thread's output goes instead of standard output, if anywhere.
thread_local std::u16string* Diversion = nullptr;

// Diverted output is stored unconverted, so a buffer handed to ConsoleWritePart later is converted
// once and not twice.
void Emit(std::u16string_view out) {
    if (Diversion != nullptr) {
        Diversion->append(out);
    } else if (StandardOutputShowsUnits()) {
        const std::u16string units = OutputUnits(out, JsonOutput, PlatformTexts);
        WriteStandardOutputUnits(units.data(), units.size());
    } else {
        const std::string bytes = OutputBytes(out, JsonOutput);
        WriteStandardOutput(bytes.data(), bytes.size());
    }
}

void AppendHex4(std::u16string& out, char32_t value) {
    static constexpr char16_t Digits[] = u"0123456789abcdef";
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += Digits[(value >> shift) & 0xF];
    }
}

void AppendJsonCharacter(std::u16string& out, char32_t character) {
    switch (character) {
    case u'"': out += u"\\\""; return;
    case u'\\': out += u"\\\\"; return;
    case u'\b': out += u"\\b"; return;
    case u'\f': out += u"\\f"; return;
    case u'\n': out += u"\\n"; return;
    case u'\r': out += u"\\r"; return;
    case u'\t': out += u"\\t"; return;
    default: break;
    }
    if (IsControl(character)) {
        AppendHex4(out, character);
    } else {
        AppendUtf16(out, character);
    }
}

}  // namespace

void AppendSignedDecimal(std::u16string& out, std::int64_t number) {
    if (number < 0) {
        out += u'-';
    }
    // The magnitude taken unsigned, so that the most negative value is safe.
    AppendDecimal(out, number < 0 ? 0 - static_cast<std::uint64_t>(number)
                                  : static_cast<std::uint64_t>(number));
}

ConsoleArg TextArg(const char16_t* text) { return ConsoleArg{text, 0}; }

// Only a pointer is kept, so the optional must outlive the argument and stay unchanged until the
// print is done.
ConsoleArg TextArg(const std::optional<std::u16string>& text) {
    return ConsoleArg{text ? text->c_str() : nullptr, 0};
}

ConsoleArg NumberArg(std::int32_t number) { return ConsoleArg{nullptr, number}; }

void ConsoleUseJson(bool json) { JsonOutput = json; }

bool ConsoleIsJson() { return JsonOutput; }

void AppendTerminalText(std::u16string& out, std::u16string_view text, PlatformTextForm form) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        char32_t character = text[i];
        // UTF-16 units are judged one by one, which is enough because no surrogate falls in a
        // control range.
        if (form == TextsAreSystemBytes && character >= 0x80) {
            // A byte that begins no sequence is judged as the byte it is.
            length = ReadUtf8Sequence(text, i, &character);
            if (length == 0) {
                length = 1;
                character = text[i];
            }
        }
        if (IsControl(character)) {
            out += u'?';
        } else {
            // The source units are copied rather than the decoded character, so system bytes stay
            // one byte to a unit.
            out.append(text.substr(i, length));
        }
        i += length;
    }
}

void AppendJsonString(std::u16string& out, std::u16string_view text, PlatformTextForm form) {
    out += u'"';
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        char32_t character = 0;
        if (form == TextsAreSystemBytes) {
            length = ReadUtf8Sequence(text, i, &character);
            if (length == 0) {
                // Steps over one byte only, so that a valid sequence right behind it is still
                // read.
                length = 1;
                character = ReplacementCharacter;
            }
        } else {
            character = ReadUtf16Character(text, i, &length);
        }
        AppendJsonCharacter(out, character);
        i += length;
    }
    out += u'"';
}

std::string OutputBytes(std::u16string_view output, bool json) {
    if (json) {
        return Utf16ToUtf8(output);
    }
    std::string bytes;
    bytes.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] < 256) {
            bytes += static_cast<char>(static_cast<unsigned char>(output[i]));
        } else {
            std::size_t length = 0;
            // Only the length matters here: U+1F600 is two units and gives one "?".
            ReadUtf16Character(output, i, &length);
            bytes += '?';
            i += length - 1;
        }
    }
    return bytes;
}

std::u16string OutputUnits(std::u16string_view output, bool json, PlatformTextForm form) {
    if (json || form == TextsAreUtf16) {
        return std::u16string(output);
    }
    // System bytes sit one to a unit, so going through bytes lets a sequence be read whole: the
    // units C3 A9 become U+00E9.
    return Utf8ToUtf16(OutputBytes(output, false));
}

std::u16string FilledFormat(std::u16string_view format, std::initializer_list<ConsoleArg> args) {
    std::u16string out;
    FillIn(
        format, args, [&](std::u16string_view part) { out.append(part); },
        [&](std::u16string_view text) { out.append(text); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
    return out;
}

void ConsolePrint(const char16_t* format, std::initializer_list<ConsoleArg> args) {
    // Kept from call to call, so that a print costs no allocation.
    thread_local std::u16string out;
    out.clear();
    // A "\n" in the format is a line end, while one inside a text argument is a control character
    // and becomes "?".
    FillIn(
        std::u16string_view(format, TextLength(format)), args,
        [&](std::u16string_view part) { AppendFormatPart(out, part); },
        [&](std::u16string_view text) { AppendTerminalText(out, text, PlatformTexts); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
    Emit(out);
}

// The buffer stays the caller's and must live until this thread's diversion is changed or ended,
// since Emit writes through the pointer.
void ConsoleDivert(std::u16string* buffer) { Diversion = buffer; }

void ConsoleWritePart(std::u16string_view part) { Emit(part); }

void ConsoleWriteNarrow(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            AppendLineEnd(out);
        } else {
            // Without the step through unsigned char, a signed char holding 0xE9 would widen to
            // 0xFFE9, which OutputBytes turns into "?" in a text report.
            out += static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
    }
    Emit(out);
}

void ConsoleWriteJsonLine(std::u16string_view json) {
    // Copied so that the line and its end reach Emit in a single call.
    std::u16string out(json);
    out += u'\n';
    Emit(out);
}
