/*
 * Turns a servers file's text into numbered lines and then into names, in two steps so that a line
 * left out as a name can still be told by its number.
 */
#include "platform/common/settings/servers_file.h"

#include "platform/common/settings/config_lines.h"

std::vector<ServerLine> ServerLinesOfFile(std::string_view text) {
    std::vector<ServerLine> lines;
    std::size_t number = 0;
    ForEachLine(text, [&](std::string_view rawLine) {
        // Counted before comment lines are dropped: after one "#" line, the first server has
        // number 2.
        ++number;
        const std::string_view line = Trimmed(rawLine);
        if (!line.empty() && line.front() != '#') {
            lines.push_back(ServerLine{number, std::string(line)});
        }
    });
    return lines;
}

bool HoldsControlCharacter(std::string_view line) {
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative and pass as control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ServerNamesOf(const std::vector<ServerLine>& lines) {
    std::vector<std::string> names;
    for (const ServerLine& line : lines) {
        if (!HoldsControlCharacter(line.name)) {
            names.push_back(line.name);
        }
    }
    return names;
}
