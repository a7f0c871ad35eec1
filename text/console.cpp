#include "text/console.h"

#include "platform/platform.h"

#include "text/wide_text.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendLineEnd(std::string& out) { out += PlatformLineEnd; }

// Appends the first `length` units of text.
void AppendWide(std::string& out, const char16_t* text, std::size_t length) {
    // Bytes are gathered in a small buffer and appended a run at a time.
    char run[256];
    std::size_t filled = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (filled == sizeof run) {
            out.append(run, filled);
            filled = 0;
        }
        const char16_t unit = text[i];
        if (unit == u'\n') {
            out.append(run, filled);
            filled = 0;
            AppendLineEnd(out);
        } else if (unit < 256) {
            run[filled++] = static_cast<char>(static_cast<unsigned char>(unit));
        } else {
            run[filled++] = '?';
            if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
                ++i;
            }
        }
    }
    out.append(run, filled);
}

void AppendDecimal(std::string& out, std::int32_t number) {
    // Widened first so that the most negative value negates safely.
    std::int64_t value = number;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        out += digits[--count];
    }
}

// Where this thread's output goes instead of standard output, if anywhere.
thread_local std::string* Diversion = nullptr;

void Emit(std::string_view out) {
    if (Diversion != nullptr) {
        Diversion->append(out);
    } else {
        WriteStandardOutput(out.data(), out.size());
    }
}

}  // namespace

ConsoleArg TextArg(const char16_t* text) { return ConsoleArg{text, 0}; }

ConsoleArg TextArg(const std::optional<std::u16string>& text) {
    return ConsoleArg{text ? text->c_str() : nullptr, 0};
}

ConsoleArg NumberArg(std::int32_t number) { return ConsoleArg{nullptr, number}; }

void ConsolePrint(const char16_t* format, std::initializer_list<ConsoleArg> args) {
    // Kept from call to call, so that a print costs no allocation.
    thread_local std::string out;
    out.clear();
    const ConsoleArg* next = args.begin();
    std::size_t literalStart = 0;
    std::size_t i = 0;
    auto flushLiteral = [&](std::size_t end) {
        AppendWide(out, format + literalStart, end - literalStart);
    };
    for (; format[i] != 0; ++i) {
        if (format[i] != u'%' || (format[i + 1] != u's' && format[i + 1] != u'd')) {
            continue;
        }
        flushLiteral(i);
        if (next != args.end()) {
            if (format[i + 1] == u's') {
                const char16_t* text = next->text != nullptr ? next->text : u"(null)";
                AppendWide(out, text, TextLength(text));
            } else {
                AppendDecimal(out, next->number);
            }
            ++next;
        }
        ++i;
        literalStart = i + 1;
    }
    flushLiteral(i);
    Emit(out);
}

void ConsoleDivert(std::string* buffer) { Diversion = buffer; }

void ConsoleWriteBytes(std::string_view bytes) { Emit(bytes); }

void ConsoleWriteNarrow(const char* text) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            AppendLineEnd(out);
        } else {
            out += *p;
        }
    }
    Emit(out);
}
