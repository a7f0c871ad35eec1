// The servers file: a list of the domain's servers that an administrator
// keeps, read by the same rules by every layer that lists servers.
#pragma once

#include "platform/common/settings/file_read.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What looking for a servers file came to.
enum class ServersFile {
    Listed,    // a file was read; *names holds its servers
    Absent,    // there is no servers file
    Failed,    // a file is there but cannot be read, or the one named is not there
};

// The longest servers file: a longer one fails the list, since a file cut
// short could end in a name that it does not hold.
inline constexpr std::size_t ServersFileLimit = 16u * 1024 * 1024;

// One server of a servers file: its name and the number of its line, from 1.
struct ServerLine {
    std::size_t number = 0;
    std::string name;
};

// The servers of a servers file's text, one per line, in order: each line
// without the blanks (space, tab, CR) around it, blank lines and lines
// beginning with "#" left out.
std::vector<ServerLine> ServerLinesOfFile(std::string_view text);

// True when a server's line holds a control character other than a tab (a
// NUL among them): such a line names no server, and is left out of the list
// whole, since the system's calls would take the name as far as its NUL.
bool HoldsControlCharacter(std::string_view line);

// The names of the lines that do not hold one.
std::vector<std::string> ServerNamesOf(const std::vector<ServerLine>& lines);

// Reads the servers file: the one at *named when named is not null, which
// must be there; else the first of `places` that exists. read(path, limit,
// &text) reads a file's first `limit` bytes and says what came of it, as a
// FileRead. *lines, the listed file's lines (ServerLinesOfFile), is empty
// unless a file was listed; *last is what reading the last file asked for
// came to, TooLarge for one over ServersFileLimit.
template <typename Path, typename Read>
ServersFile ReadServersFileAt(const Path* named, const std::vector<Path>& places, Read read,
                              std::vector<ServerLine>* lines, FileRead* last) {
    lines->clear();
    const auto readNames = [&](const Path& path) {
        std::string text;
        // One byte past the limit tells a file that fits from one that does not.
        *last = read(path, ServersFileLimit + 1, &text);
        if (*last == FileRead::Read && text.size() > ServersFileLimit) {
            *last = FileRead::TooLarge;
        }
        if (*last == FileRead::Read) {
            *lines = ServerLinesOfFile(text);
        }
        return *last;
    };
    if (named != nullptr) {
        // A file asked for by name must be there.
        return readNames(*named) == FileRead::Read ? ServersFile::Listed : ServersFile::Failed;
    }
    for (const Path& path : places) {
        switch (readNames(path)) {
        case FileRead::Read: return ServersFile::Listed;
        case FileRead::Missing: break;
        case FileRead::NotAFile:
        case FileRead::TooLarge:
        case FileRead::Failed: return ServersFile::Failed;
        }
    }
    return ServersFile::Absent;
}
