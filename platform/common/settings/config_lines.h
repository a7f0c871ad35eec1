// Lines of a configuration text, for every layer that reads one.
#pragma once

#include <string_view>

// Hands each line of text to visit(line), without its "\n"; a last line
// without one is a line too.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        visit(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// The blanks that may stand around a value in a configuration line: space,
// tab, and the CR of a CRLF line end.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The text without the blanks around it.
inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
