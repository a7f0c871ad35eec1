// The servers file's rules, shared by the layers: which place is read, and
// what a file that is missing or cannot be read comes to.
#include "platform/common/settings/servers_file.h"

#include <gtest/gtest.h>

#include <map>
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
    };
    const std::string named = "named", missing = "missing", unreadable = "unreadable";
    const struct {
        const char* name;
        // Null means that no file was named, and then the places are tried in turn. A named file
        // is the sole candidate: when it is missing the outcome is Failed, not Absent, and "user"
        // is not tried.
        const std::string* named;
        std::vector<std::string> places;
        ServersFile outcome;
        std::vector<std::string> names;
        // Pins where the search stops as well as what it finds: {"missing", "user"} shows that
        // "system" is not opened once "user" has been read.
        std::vector<std::string> asked;  // the files read, in order
    } cases[] = {
        {"the named file wins", &named, {"user"}, ServersFile::Listed, {"srv-n"}, {"named"}},
        {"a named file must be there", &missing, {"user"}, ServersFile::Failed, {}, {"missing"}},
        {"a named file must be readable", &unreadable, {"user"}, ServersFile::Failed, {},
         {"unreadable"}},
        {"the first place that exists", nullptr, {"missing", "user", "system"},
         ServersFile::Listed, {"srv-u1", "srv-u2"}, {"missing", "user"}},
        {"a file of no names is a list of none", nullptr, {"empty", "system"},
         ServersFile::Listed, {}, {"empty"}},
        {"an unreadable place stops the search", nullptr, {"unreadable", "system"},
         ServersFile::Failed, {}, {"unreadable"}},
        {"no place exists", nullptr, {"missing", "missing2"}, ServersFile::Absent, {},
         {"missing", "missing2"}},
        {"no place at all", nullptr, {}, ServersFile::Absent, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // Starts out filled so that the cases expecting no names, Failed and Absent among them,
        // also prove that earlier contents are cleared.
        std::vector<std::string> names = {"left over"};
        const ServersFile outcome = ReadServersFileAt(
            c.named, c.places,
            [&](const std::string& path, std::size_t limit, std::string* text) {
                // The reader is what bounds the size of a file, so the limit has to reach it on
                // each read.
                EXPECT_EQ(limit, ServersFileLimit);
                asked.push_back(path);
                const auto found = files.find(path);
                if (found == files.end()) {
                    // Leaves *text unset, as there is nothing to hand over.
                    return FileRead::Missing;
                }
                *text = found->second.text;
                return found->second.outcome;
            },
            &names);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

}  // namespace
