// The program's formats filled in, and its line ends: the one place where a
// "%s" or a "%d" becomes text and a "\n" the platform's line end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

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

// Appends `format` filled in with `args` in order, as the text report shows
// it. Only "%s" and "%d" are conversions; anything else, the units of the
// arguments included, stands as it is, so text from outside is never read as
// a format. A conversion with no argument left gives nothing. The format's
// line ends become the platform's, and each text of a "%s" is shown by
// AppendTerminalText, in the platform's text form.
void AppendReportText(std::u16string& out, std::u16string_view format,
                      std::initializer_list<FormatArg> args = {});

// `format` filled in with `args` as AppendReportText fills it, but with
// every unit of the texts and of the format as it stands (no line end made
// the platform's, no character replaced).
std::u16string FilledFormat(std::u16string_view format,
                            std::initializer_list<FormatArg> args = {});

// Appends 8-bit text, each byte as the unit of the same value, with its line
// ends made the platform's.
void AppendNarrowText(std::u16string& out, const char* text);
