// The program's formats filled in, and its line ends: the one place where a
// "%s" or a "%d" becomes text and a "\n" the platform's line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// One value for a "%s" or "%d" of a format.
struct FormatArg {
    const char16_t* text;
    std::int32_t number;
};

// An argument for "%s"; null stands for no text at all, which prints
// "(null)".
FormatArg TextArg(const char16_t* text);

// An argument for "%s" from a text that may be absent.
FormatArg TextArg(const std::optional<std::u16string>& text);

// An argument for "%d", printed as a signed decimal.
FormatArg NumberArg(std::int32_t number);

// One piece of a format.
struct FormatPiece {
    enum Kind : std::uint8_t {
        Units,    // units that stand as they are
        LineEnd,  // a "\n"
        Text,     // a "%s"
        Number,   // a "%d"
    };
    Kind kind = Units;
    std::u16string_view units;  // the units of a piece of kind Units
};

// The most pieces that a format holds.
inline constexpr std::size_t MostFormatPieces = 8;

// A format split into its pieces once, where it is written, so that no
// print searches it for its conversions and line ends. Only "%s" and "%d"
// are conversions; anything else stands as it is, but each "\n", which is a
// line end. A format written in the program is split as the program is
// compiled, and one of more than MostFormatPieces pieces does not compile.
struct ReportFormat {
    std::u16string_view whole;
    std::size_t count = 0;
    FormatPiece pieces[MostFormatPieces] = {};

    constexpr ReportFormat() = default;
    template <std::size_t N>
    // A format written in the program, split as it is compiled.
    consteval ReportFormat(const char16_t (&format)[N]);
};

namespace formats_detail {

// No constexpr function, so that a format split as the program is compiled
// stops the compilation where it calls this.
void FormatHasTooManyPieces();

constexpr void AddPiece(ReportFormat& format, FormatPiece piece) {
    if (piece.kind == FormatPiece::Units && piece.units.empty()) {
        return;
    }
    if (format.count == MostFormatPieces) {
        if (std::is_constant_evaluated()) {
            FormatHasTooManyPieces();
        }
        return;
    }
    format.pieces[format.count++] = piece;
}

}  // namespace formats_detail

// Splits `format` into its pieces, by ReportFormat's rule. Split as the
// program runs (a part of one of the program's formats), pieces past
// MostFormatPieces are left out.
constexpr ReportFormat SplitFormat(std::u16string_view format) {
    ReportFormat split;
    split.whole = format;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const bool conversion =
            format[i] == u'%' && i + 1 < format.size() &&
            (format[i + 1] == u's' || format[i + 1] == u'd');
        if (!conversion && format[i] != u'\n') {
            ++i;
            continue;
        }
        formats_detail::AddPiece(split, {FormatPiece::Units, format.substr(start, i - start)});
        if (conversion) {
            formats_detail::AddPiece(
                split, {format[i + 1] == u's' ? FormatPiece::Text : FormatPiece::Number, {}});
            i += 2;
        } else {
            formats_detail::AddPiece(split, {FormatPiece::LineEnd, {}});
            i += 1;
        }
        start = i;
    }
    formats_detail::AddPiece(split, {FormatPiece::Units, format.substr(start)});
    return split;
}

template <std::size_t N>
consteval ReportFormat::ReportFormat(const char16_t (&format)[N])
    : ReportFormat(SplitFormat(std::u16string_view(format, N - 1))) {}

// Appends `format` filled in with `args` in order, as the text report shows
// it. The units of the arguments stand as they are, so text from outside is
// never read as a format. A conversion with no argument left gives nothing.
// The format's line ends become the platform's, and each text of a "%s" is
// shown by AppendTerminalText, in the platform's text form.
void AppendReportText(std::u16string& out, const ReportFormat& format,
                      std::initializer_list<FormatArg> args = {});

// `format` filled in with `args` as AppendReportText fills it, but with
// every unit of the texts and of the format as it stands (no line end made
// the platform's, no character replaced).
std::u16string FilledFormat(const ReportFormat& format,
                            std::initializer_list<FormatArg> args = {});

// Appends 8-bit text, each byte as the unit of the same value, with its line
// ends made the platform's.
void AppendNarrowText(std::u16string& out, const char* text);
