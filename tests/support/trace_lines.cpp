#include "tests/support/trace_lines.h"

#include <algorithm>

namespace {

bool NamesServer(const std::string& call) {
    return call == "WTSOpenServerW" || call == "WTSEnumerateSessionsW" ||
           call == "WTSQuerySessionInformationW" || call == "WTSCloseServer";
}

}  // namespace

std::map<std::string, std::vector<std::string>> TraceByServer(
    const std::vector<std::string>& trace) {
    std::map<std::string, std::vector<std::string>> byServer;
    for (const std::string& line : trace) {
        const std::size_t blank = line.find(' ');
        std::string server;
        if (blank != std::string::npos && NamesServer(line.substr(0, blank))) {
            // When no second blank follows, `npos` makes the count huge and substr stops at the
            // line's end.
            server = line.substr(blank + 1, line.find(' ', blank + 1) - blank - 1);
        }
        byServer[server].push_back(line);
    }
    // Indexing creates the "" group if no line went there, so the result always has that key.
    std::sort(byServer[""].begin(), byServer[""].end());
    return byServer;
}

std::map<std::string, std::vector<std::string>> TraceBySession(
    const std::vector<std::string>& trace) {
    std::map<std::string, std::vector<std::string>> bySession;
    for (auto& [server, lines] : TraceByServer(trace)) {
        for (const std::string& line : lines) {
            const std::string query = "WTSQuerySessionInformationW ";
            if (line.compare(0, query.size(), query) != 0) {
                bySession[server].push_back(line);
                continue;
            }
            // "WTSQuerySessionInformationW SERVER SESSION CLASS"
            const std::size_t end = line.rfind(' ');
            bySession[line.substr(query.size(), end - query.size())].push_back(line);
        }
    }
    return bySession;
}

std::vector<std::string> TraceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without "\n" is kept; "a\n\nb\n" gives "a", "" and "b", with nothing after
        // the final line end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
