// The servers file: what is wrong with it is said, and its names come in
// its order.
#include "platform/linux/servers/server_list.h"
#include "tests/support/debug_lines.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ServersFile, WhatIsWrongWithItIsSaid) {
    char folder[] = "/tmp/quarrow-servers-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string servers = std::string(folder) + "/servers";
    std::FILE* file = std::fopen(servers.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("# the fleet\nsrv-a\n\nsrv-b # second\nsrv-a:2299\njsmith@srv-c\nsrv-d\n", file);
    std::fclose(file);
    std::vector<std::string> names;
    const auto linesFor = [&](const std::string& named) {
        setenv("QUARROW_SERVERS", named.c_str(), 1);
        ServersFile outcome = ServersFile::Absent;
        std::string lines = DebugLinesOf([&] { outcome = ReadServersFile(&names); });
        unsetenv("QUARROW_SERVERS");
        return std::make_pair(outcome, lines);
    };
    // Listed as it stands, each line that ssh will refuse named with its
    // number and the rule it breaks.
    const auto [listed, said] = linesFor(servers);
    EXPECT_EQ(listed, ServersFile::Listed);
    EXPECT_EQ(names, (std::vector<std::string>{"srv-a", "srv-b # second", "srv-a:2299",
                                               "jsmith@srv-c", "srv-d"}));
    const std::string at = "quarrow: " + servers + ", line ";
    EXPECT_EQ(said, "quarrow: server list: the servers file " + servers + "\n" + at +
                        "4: \"srv-b # second\" holds a blank: a server's line holds its name "
                         "alone, and a comment is a line of its own beginning with #\n" +
                    at + "5: \"srv-a:2299\" is no host name: a user or a port goes in the "
                         "user's ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), "
                         "as \"Host srv-a\" with \"Port 2299\"\n" +
                    at + "6: \"jsmith@srv-c\" is no host name: a user or a port goes in the "
                         "user's ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), "
                         "as \"Host srv-c\" with \"User jsmith\"\n");
    // A named file that is not there, a folder, one that cannot be read.
    const std::string missing = std::string(folder) + "/missing";
    EXPECT_EQ(linesFor(missing),
              std::make_pair(ServersFile::Failed,
                             "quarrow: QUARROW_SERVERS names " + missing +
                                 ", which is not there; the domain's server list cannot be had\n"));
    EXPECT_EQ(linesFor(folder),
              std::make_pair(ServersFile::Failed,
                             "quarrow: QUARROW_SERVERS names " + std::string(folder) +
                                 ", a folder, not a file; the domain's server list cannot be had\n"));
    // Neither a FIFO nor a device is read: a FIFO would wait for a writer
    // for ever, /dev/zero would fill the limit. A hang ends the test here.
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(20);
    for (const std::string& device : {fifo, std::string("/dev/zero")}) {
        EXPECT_EQ(linesFor(device),
                  std::make_pair(ServersFile::Failed,
                                 "quarrow: QUARROW_SERVERS names " + device +
                                     ", not a regular file but a FIFO, a device or a socket; "
                                     "the domain's server list cannot be had\n"));
    }
    alarm(0);
    // A file over the limit is no list: cut, its last line would name a
    // server that it does not hold.
    const std::string huge = std::string(folder) + "/huge";
    file = std::fopen(huge.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const std::string filler(ServersFileLimit - 8, '#');
    std::fputs((filler + "\nh1987590\n").c_str(), file);
    std::fclose(file);
    EXPECT_EQ(linesFor(huge),
              std::make_pair(ServersFile::Failed,
                             "quarrow: QUARROW_SERVERS names " + huge +
                                 ", which is longer than the 16 MiB that a servers file may be; "
                                 "the domain's server list cannot be had\n"));
    EXPECT_TRUE(names.empty());
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(ServersFileLimit)), 0);
    EXPECT_EQ(linesFor(huge).first, ServersFile::Listed);
    EXPECT_EQ(names, std::vector<std::string>{"h198759"});
    // A line that holds a NUL or another control is left out whole, never
    // cut into the name before it.
    file = std::fopen(servers.c_str(), "w");
    ASSERT_NE(file, nullptr);
    constexpr char controls[] = "srv\0nul\nsrv-a\nsrv\x1b]0;x\x07\n";
    std::fwrite(controls, 1, sizeof controls - 1, file);
    std::fclose(file);
    EXPECT_EQ(linesFor(servers),
              std::make_pair(ServersFile::Listed,
                             "quarrow: server list: the servers file " + servers + "\n" + at +
                                 "1: \"srv\\x00nul\" holds a control character; the line is "
                                  "left out of the list\n" +
                                 at + "3: \"srv\\x1b]0;x\\x07\" holds a control character; the "
                                      "line is left out of the list\n"));
    EXPECT_EQ(names, std::vector<std::string>{"srv-a"});
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(servers.c_str(), 0), 0);
        EXPECT_EQ(linesFor(servers).second,
                  "quarrow: QUARROW_SERVERS names " + servers +
                      ", which cannot be read: Permission denied; the domain's server list "
                      "cannot be had\n");
    }
    std::filesystem::remove_all(folder);
}

TEST(ServersFile, NamesInTheFilesOrder) {
    EXPECT_EQ(ServerNamesOf(ServerLinesOfFile("srv-a\n\n  # a comment\n#srv-x\n srv-b \r\nsrv-c")),
              (std::vector<std::string>{"srv-a", "srv-b", "srv-c"}));
    EXPECT_TRUE(ServerNamesOf(ServerLinesOfFile("")).empty());
    EXPECT_EQ(FirstLabel("srv-a.corp.example."), "srv-a");
    EXPECT_EQ(FirstLabel("srv-b"), "srv-b");
}

}  // namespace
