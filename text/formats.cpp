#include "text/formats.h"

#include "platform/platform.h"
#include "text/terminal_text.h"
#include "text/wide_text.h"

namespace {

void AppendLineEnd(std::u16string& out) {
    for (const char* p = PlatformLineEnd; *p != 0; ++p) {
        out += static_cast<char16_t>(*p);
    }
}

// Appends a part of a format as it stands, each "\n" made the platform's
// line end; the runs between line ends are appended whole.
void AppendFormatPart(std::u16string& out, std::u16string_view part) {
    for (std::size_t end = part.find(u'\n'); end != std::u16string_view::npos;
         end = part.find(u'\n')) {
        out.append(part.substr(0, end));
        AppendLineEnd(out);
        part.remove_prefix(end + 1);
    }
    out.append(part);
}

// Walks `format`, handing each part between conversions to part(view) and
// each conversion's value to text(units) or number(value).
template <typename Part, typename Text, typename Number>
void FillIn(std::u16string_view format, std::initializer_list<FormatArg> args, Part part,
            Text text, Number number) {
    const FormatArg* next = args.begin();
    std::size_t partStart = 0;
    for (std::size_t i = format.find(u'%'); i != std::u16string_view::npos;
         i = format.find(u'%', i + 1)) {
        if (i + 1 == format.size() || (format[i + 1] != u's' && format[i + 1] != u'd')) {
            continue;
        }
        part(format.substr(partStart, i - partStart));
        if (next != args.end()) {
            if (format[i + 1] == u's') {
                const char16_t* value = next->text != nullptr ? next->text : u"(null)";
                text(std::u16string_view(value, TextLength(value)));
            } else {
                number(next->number);
            }
            ++next;
        }
        ++i;
        partStart = i + 1;
    }
    part(format.substr(partStart));
}

}  // namespace

FormatArg TextArg(const char16_t* text) { return FormatArg{text, 0}; }

// Holds a pointer into the optional's string, which must live and stay unchanged until the format
// is filled.
FormatArg TextArg(const std::optional<std::u16string>& text) {
    return FormatArg{text ? text->c_str() : nullptr, 0};
}

FormatArg NumberArg(std::int32_t number) { return FormatArg{nullptr, number}; }

void AppendReportText(std::u16string& out, std::u16string_view format,
                      std::initializer_list<FormatArg> args) {
    FillIn(
        format, args,
        [&](std::u16string_view part) { AppendFormatPart(out, part); },
        [&](std::u16string_view text) { AppendTerminalText(out, text, PlatformTexts); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
}

std::u16string FilledFormat(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    FillIn(
        format, args, [&](std::u16string_view part) { out.append(part); },
        [&](std::u16string_view text) { out.append(text); },
        [&](std::int32_t number) { AppendSignedDecimal(out, number); });
    return out;
}

void AppendNarrowText(std::u16string& out, const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            AppendLineEnd(out);
        } else {
            // Goes through unsigned char so that a byte such as 0xE9 stays 0x00E9 where char is
            // signed, instead of becoming 0xFFE9.
            out += static_cast<char16_t>(static_cast<unsigned char>(*p));
        }
    }
}
