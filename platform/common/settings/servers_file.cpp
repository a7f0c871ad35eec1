#include "platform/common/settings/servers_file.h"

#include "platform/common/settings/config_lines.h"

std::vector<std::string> ServerNamesOfFile(std::string_view text) {
    std::vector<std::string> names;
    ForEachLine(text, [&](std::string_view rawLine) {
        const std::string_view line = Trimmed(rawLine);
        if (!line.empty() && line.front() != '#') {
            names.emplace_back(line);
        }
    });
    return names;
}
