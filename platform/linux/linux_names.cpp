#include "platform/linux/linux_names.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Drops one final dot: "lab.example." gives "lab.example", and "." alone gives none.
std::optional<std::string> NonEmptyDomain(std::string_view name) {
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return std::string(name);
}

// The first word after `keyword` when `line` is such a line, else nothing.
std::optional<std::string_view> FirstNameOfLine(std::string_view line, std::string_view keyword) {
    // The keyword must start the line and be followed by a blank, so "domainname x" does not match
    // "domain". The size test keeps the index within the line.
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size() ||
        !IsBlank(line[keyword.size()])) {
        return std::nullopt;
    }
    std::size_t start = keyword.size();
    while (start < line.size() && IsBlank(line[start])) {
        ++start;
    }
    // "search a.example b.example" gives "a.example". A keyword with only blanks or a comment
    // after it gives an empty name, which DomainFromNames ignores, so an earlier line still
    // counts.
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end]) && line[end] != '#' && line[end] != ';') {
        ++end;
    }
    return line.substr(start, end - start);
}

}  // namespace

std::string ComputerNameFromHostName(std::string_view hostName) {
    return std::string(hostName.substr(0, hostName.find('.')));
}

std::optional<std::string> DomainFromNames(std::string_view hostName,
                                           std::string_view resolverText) {
    if (const std::size_t dot = hostName.find('.'); dot != std::string_view::npos) {
        if (auto domain = NonEmptyDomain(hostName.substr(dot + 1))) {
            return domain;
        }
    }
    // The resolver itself lets the last domain or search line win.
    std::optional<std::string_view> last;
    while (!resolverText.empty()) {
        const std::size_t end = resolverText.find('\n');
        const std::string_view line = resolverText.substr(0, end);
        resolverText = end == std::string_view::npos ? std::string_view() : resolverText.substr(end + 1);
        for (std::string_view keyword : {"domain", "search"}) {
            if (auto name = FirstNameOfLine(line, keyword); name && !name->empty()) {
                last = name;
            }
        }
    }
    return last ? NonEmptyDomain(*last) : std::nullopt;
}
