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

// The most of a servers file that is read.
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

// Their names alone.
std::vector<std::string> ServerNamesOfFile(std::string_view text);

// Reads the servers file: the one at *named when named is not null, which
// must be there; else the first of `places` that exists. read(path, limit,
// &text) reads a file's first `limit` bytes and says what came of it, as a
// FileRead. *names is empty unless a file was listed.
template <typename Path, typename Read>
ServersFile ReadServersFileAt(const Path* named, const std::vector<Path>& places, Read read,
                              std::vector<std::string>* names) {
    names->clear();
    const auto readNames = [&](const Path& path) {
        std::string text;
        const FileRead outcome = read(path, ServersFileLimit, &text);
        if (outcome == FileRead::Read) {
            *names = ServerNamesOfFile(text);
        }
        return outcome;
    };
    if (named != nullptr) {
        // A file asked for by name must be there.
        return readNames(*named) == FileRead::Read ? ServersFile::Listed : ServersFile::Failed;
    }
    for (const Path& path : places) {
        switch (readNames(path)) {
        case FileRead::Read: return ServersFile::Listed;
        case FileRead::Failed: return ServersFile::Failed;
        case FileRead::Missing: break;
        }
    }
    return ServersFile::Absent;
}
