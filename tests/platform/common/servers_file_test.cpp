// The servers file's rules, shared by the layers: which place is read, what
// a file that is missing, cannot be read or is too long comes to, and which
// lines name no server at all.
#include "platform/common/settings/servers_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <string>
#include <vector>

namespace {

// What the fake reader hands back for one path. A path that is not in the map at all stands for a
// file that does not exist, so Missing needs no entry of its own.
struct FakeFile {
    FileRead outcome;
    std::string text;
};

TEST(ServersFileRules, TheNamedFileElseTheFirstPlaceThatExists) {
    const std::map<std::string, FakeFile> files = {
        {"named", {FileRead::Read, "srv-n\n"}},
        {"empty", {FileRead::Read, "# nothing but a comment\n\n"}},
        {"user", {FileRead::Read, "srv-u1\r\nsrv-u2\r\n"}},
        {"system", {FileRead::Read, "srv-s\n"}},
        {"unreadable", {FileRead::Failed, ""}},
        {"fifo", {FileRead::NotAFile, ""}},
        // One byte over the limit; the name that a cut would make is no line.
        {"long", {FileRead::Read, std::string(ServersFileLimit - 8, '#') + "\nh1987590\n"}},
        {"full", {FileRead::Read, std::string(ServersFileLimit - 8, '#') + "\nh198759"}},
    };
    const std::string named = "named", missing = "missing", unreadable = "unreadable",
                      fifo = "fifo", longFile = "long", full = "full";
    const struct {
        const char* name;
        const std::string* named;
        std::vector<std::string> places;
        ServersFile outcome;
        FileRead last;  // what the last file read came to
        std::vector<std::string> names;
        std::vector<std::string> asked;  // the files read, in order
    } cases[] = {
        {"the named file wins", &named, {"user"}, ServersFile::Listed, FileRead::Read, {"srv-n"},
         {"named"}},
        {"a named file must be there", &missing, {"user"}, ServersFile::Failed,
         FileRead::Missing, {}, {"missing"}},
        {"a named file must be readable", &unreadable, {"user"}, ServersFile::Failed,
         FileRead::Failed, {}, {"unreadable"}},
        {"a named file must be a file", &fifo, {"user"}, ServersFile::Failed, FileRead::NotAFile,
         {}, {"fifo"}},
        {"a named file over the limit", &longFile, {"user"}, ServersFile::Failed,
         FileRead::TooLarge, {}, {"long"}},
        {"a named file at the limit", &full, {"user"}, ServersFile::Listed, FileRead::Read,
         {"h198759"}, {"full"}},
        {"the first place that exists", nullptr, {"missing", "user", "system"},
         ServersFile::Listed, FileRead::Read, {"srv-u1", "srv-u2"}, {"missing", "user"}},
        {"a file of no names is a list of none", nullptr, {"empty", "system"},
         ServersFile::Listed, FileRead::Read, {}, {"empty"}},
        {"an unreadable place stops the search", nullptr, {"unreadable", "system"},
         ServersFile::Failed, FileRead::Failed, {}, {"unreadable"}},
        {"a place that is no file stops the search", nullptr, {"fifo", "system"},
         ServersFile::Failed, FileRead::NotAFile, {}, {"fifo"}},
        {"a place over the limit stops the search", nullptr, {"long", "system"},
         ServersFile::Failed, FileRead::TooLarge, {}, {"long"}},
        {"no place exists", nullptr, {"missing", "missing2"}, ServersFile::Absent,
         FileRead::Missing, {}, {"missing", "missing2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        FileRead last = FileRead::Read;
        std::vector<ServerLine> lines = {{1, "left over"}};
        const ServersFile outcome = ReadServersFileAt(
            c.named, c.places,
            [&](const std::string& path, std::size_t limit, std::string* text) {
                asked.push_back(path);
                const auto found = files.find(path);
                if (found == files.end()) {
                    return FileRead::Missing;
                }
                *text = found->second.text.substr(0, limit);
                return found->second.outcome;
            },
            &lines, &last);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(ServerNamesOf(lines), c.names) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(ServersFileRules, ALineHoldingAControlCharacterNamesNoServer) {
    // Each line is left out whole: the system's calls would take "srv\0nul"
    // as far as its NUL, and open srv. A tab is a blank, not a control.
    constexpr char text[] = "srv-a\nsrv\0nul\nsrv\x1b[2Jx\nsrv\rb\nsrv\x7f\n\x01\n"
                            "srv-b # tab\tcomment\nsrv-c\0\nsrv-d\n";
    EXPECT_EQ(ServerNamesOf(ServerLinesOfFile(std::string_view(text, sizeof text - 1))),
              (std::vector<std::string>{"srv-a", "srv-b # tab\tcomment", "srv-d"}));
    const struct {
        std::string_view line;
        bool control;
    } cases[] = {
        {"srv-a", false},          {"srv-b\tx", false},        {"caf\xC3\xA9", false},
        {{"srv\0nul", 7}, true}, {"srv\x1b", true},          {"\x1fsrv", true},
        {"srv\r\rx", true},       {"srv\x7f", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HoldsControlCharacter(c.line), c.control) << c.line;
    }
}

}  // namespace
