#include "report/formats.h"

#include "platform/platform.h"
#include "text/terminal_text.h"
#include "text/wide_text.h"

namespace {

void AppendLineEnd(std::u16string& out) {
    for (const char* p = PlatformLineEnd; *p != 0; ++p) {
        out += static_cast<char16_t>(*p);
    }
}

// Walks `format`'s pieces, handing each run of units to units(view), each
// line end to lineEnd() and each conversion's value to text(units) or
// number(value).
template <typename Units, typename LineEnd, typename Text, typename Number>
void FillIn(const ReportFormat& format, std::initializer_list<FormatArg> args, Units units,
            LineEnd lineEnd, Text text, Number number) {
    const FormatArg* next = args.begin();
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatPiece& piece = format.pieces[i];
        switch (piece.kind) {
        case FormatPiece::Units:
            units(piece.units);
            break;
        case FormatPiece::LineEnd:
            lineEnd();
            break;
        case FormatPiece::Text:
        case FormatPiece::Number:
            if (next == args.end()) {
                break;
            }
            if (piece.kind == FormatPiece::Text) {
                const char16_t* value = next->text != nullptr ? next->text : u"(null)";
                text(std::u16string_view(value, TextLength(value)));
            } else {
                number(next->number);
            }
            ++next;
            break;
        }
    }
}

}  // namespace

FormatArg TextArg(const char16_t* text) { return FormatArg{text, 0}; }

FormatArg TextArg(const std::optional<std::u16string>& text) {
    return FormatArg{text ? text->c_str() : nullptr, 0};
}

FormatArg NumberArg(std::int32_t number) { return FormatArg{nullptr, number}; }

void AppendReportText(std::u16string& out, const ReportFormat& format,
                      std::initializer_list<FormatArg> args) {
    FillIn(
        format, args, [&](std::u16string_view units) { out.append(units); },
        [&] { AppendLineEnd(out); },
        [&](std::u16string_view text) { AppendTerminalText(out, text, PlatformTexts); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
}

std::u16string FilledFormat(const ReportFormat& format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    FillIn(
        format, args, [&](std::u16string_view units) { out.append(units); },
        [&] { out += u'\n'; }, [&](std::u16string_view text) { out.append(text); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
    return out;
}

void AppendNarrowText(std::u16string& out, const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            AppendLineEnd(out);
        } else {
            out += static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
    }
}
