// Other Linux servers over ssh: the names given to ssh, its command line, the
// snapshot a server sends and the servers file, without a network.
#include "platform/common/settings/config_lines.h"
#include "platform/linux/local/proc.h"
#include "platform/linux/local/record_layouts.h"
#include "platform/linux/local/terminals.h"
#include "platform/linux/local/utmp.h"
#include "platform/linux/remote/base64.h"
#include "platform/linux/remote/decoder.h"
#include "platform/linux/remote/script.h"
#include "platform/linux/remote/server.h"
#include "platform/linux/remote/ssh.h"
#include "platform/linux/servers/server_list.h"
#include "platform/posix/child.h"
#include "platform/posix/files.h"
#include "platform/posix/standard_error.h"
#include "tests/support/debug_lines.h"
#include "tests/support/linux_sessions.h"
#include "tests/support/login_record.h"
#include "text/digits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmpx.h>

namespace {

TEST(RemoteServers, OnlyHostNamesAndAddressesGoToSsh) {
    const struct {
        std::string name;
        bool usable;
    } cases[] = {
        {"srv-a", true}, {"srv_a.corp.example", true}, {"10.1.2.3", true}, {"::1", true},
        {"fe80::1", true}, {"SRV9", true}, {std::string(253, 'a'), true},
        {"", false}, {"-oProxyCommand=sh", false}, {"a;touch x", false}, {"a b", false},
        {"$(id)", false}, {"a`id`", false}, {"srv/a", false}, {"srv:22", false},
        {"user@srv", false}, {std::string(254, 'a'), false}, {"\xc5\x81od\xc5\xba", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUsableServerName(c.name), c.usable) << c.name;
    }
}

TEST(RemoteServers, SshCommandLine) {
    const std::vector<std::string> fixed = {
        "-T", "-x", "-a", "-oBatchMode=yes", "-oConnectTimeout=5", "-oServerAliveInterval=5",
        "-oServerAliveCountMax=3", "-oClearAllForwardings=yes"};
    const auto expected = [&](std::vector<std::string> start, std::vector<std::string> port,
                              const std::string& target) {
        start.insert(start.end(), fixed.begin(), fixed.end());
        start.insert(start.end(), port.begin(), port.end());
        for (const std::string& word : {std::string("--"), target, std::string("/bin/sh"),
                                        std::string("-s")}) {
            start.push_back(word);
        }
        return start;
    };
    const std::vector<std::string> command = {"/bin/sh", "-s"};
    EXPECT_EQ(SshArguments(nullptr, "srv-a", 0, 5, {}, command), expected({"ssh"}, {}, "srv-a"));
    EXPECT_EQ(SshArguments("", "srv-a", 0, 5, {}, command), expected({"ssh"}, {}, "srv-a"));
    EXPECT_EQ(SshArguments("  ssh\t-F /tmp/my config  ", "srv-a.corp", 2222, 5, {}, command),
              expected({"ssh", "-F", "/tmp/my", "config"}, {"-p", "2222"}, "srv-a.corp"));
    EXPECT_EQ(SshArguments("/usr/bin/ssh -i key;rm", "h", 0, 5, {}, command),
              expected({"/usr/bin/ssh", "-i", "key;rm"}, {}, "h"));
    // Options of the run's own come after the fixed ones, before the port.
    EXPECT_EQ(SshArguments(nullptr, "h", 22, 5, {"-E", "/run/log"}, command),
              expected({"ssh"}, {"-E", "/run/log", "-p", "22"}, "h"));
    // The connect timeout is the one that QUARROW_CONNECT_TIMEOUT gives.
    const std::vector<std::string> slow = SshArguments(nullptr, "h", 0, 300, {}, command);
    EXPECT_EQ(std::count(slow.begin(), slow.end(), "-oConnectTimeout=300"), 1);
}

TEST(RemoteServers, WhyANameIsNotGivenToSsh) {
    const struct {
        std::string name;
        std::string why;  // a part of it; empty for a usable name
    } cases[] = {
        {"srv-a", ""},
        {"10.1.2.3", ""},
        {"fe80::1", ""},
        {"user@srv-a", "\"user@srv-a\" is no host name: a user or a port goes in the user's "
                       "ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), as "
                       "\"Host srv-a\" with \"User user\""},
        {"srv-a:2299", "as \"Host srv-a\" with \"Port 2299\""},
        {"ann@srv-a:22", "as \"Host srv-a\" with \"User ann\" and \"Port 22\""},
        // An IPv6 address in brackets: what they hold is the host.
        {"[::1]", "\"[::1]\" is an IPv6 address in brackets, which ssh takes without them: ::1"},
        {"[fe80::1]:2222", "as \"Host fe80::1\" with \"Port 2222\""},
        {"ann@[::1]:22", "as \"Host ::1\" with \"User ann\" and \"Port 22\""},
        {"ann@[::1]", "as \"Host ::1\" with \"User ann\""},
        {"[srv-a]", "\"[srv-a]\" is no host name (letters"},
        {"[::1]x", "is no host name"},
        {"srv-b # second", "\"srv-b # second\" holds a blank: a server's line holds its name "
                           "alone, and a comment is a line of its own beginning with #"},
        {"-oProxyCommand=x", "begins with \"-\""},
        {"a;touch\x1b[2J", "\"a;touch\\x1b[2J\" is no host name"},
        {"", "an empty name is no server"},
        {std::string(254, 'a'), "is longer than a host name's 253 characters"},
    };
    for (const auto& c : cases) {
        const std::string why = WhyNotAServerName(c.name);
        EXPECT_EQ(IsUsableServerName(c.name), c.why.empty()) << c.name;
        if (c.why.empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
}

TEST(RemoteServers, ASshThatFailsIsToldByItsOwnLastLine) {
    // An ssh of the test's own, which says what a real one says when a
    // server refuses the connection: its lines end with CR LF, and a
    // control character reaches neither its lines as shown nor the debug
    // line.
    const std::string script = ::testing::TempDir() + "quarrow-fake-ssh-" + std::to_string(getpid());
    std::FILE* file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nprintf 'Warning: a first line\\r\\n' >&2\n"
               "printf 'ssh: connect to host srv-h port 22: Connection refused\\033[2J\\r\\n' >&2\n"
               "exit 255\n",
               file);
    std::fclose(file);
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    setenv("QUARROW_SSH_COMMAND", script.c_str(), 1);
    RemoteSnapshot snapshot;
    bool fetched = true;
    const std::string lines = DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); });
    EXPECT_FALSE(fetched);
    EXPECT_EQ(lines, "Warning: a first line\n"
                     "ssh: connect to host srv-h port 22: Connection refused?[2J\n"
                     "quarrow: srv-h: ssh: connect to host srv-h port 22: Connection "
                     "refused\\x1b[2J\n");
    // A server that floods standard error with a terminal's controls: its
    // first ChildErrorsShown bytes are shown, safe, and the cut is told.
    file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nprintf '\\033]0;owned\\007\\n' >&2\n"
               "yes 0123456789abcde | head -c 1000000 >&2\nexit 255\n",
               file);
    std::fclose(file);
    std::string flood = "?]0;owned?\n";
    const std::string floodLine = "0123456789abcde\n";
    while (flood.size() + floodLine.size() <= ChildErrorsShown) {
        flood += floodLine;
    }
    flood += floodLine.substr(0, ChildErrorsShown - flood.size()) + "\n";
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); }),
              flood + "quarrow: srv-h: " + std::to_string(11 + 1000000 - ChildErrorsShown) +
                  " more bytes of its standard error are not shown\n"
                  "quarrow: srv-h: 0123456789abcde\n");
    // Without a word of its own, its status; a refused name never reaches it.
    file = std::fopen(script.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("#!/bin/sh\nexit 255\n", file);
    std::fclose(file);
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("srv-h", 0, &snapshot); }),
              "quarrow: srv-h: ssh ended with status 255\n");
    EXPECT_EQ(DebugLinesOf([&] { fetched = FetchSnapshot("jsmith@srv-h", 0, &snapshot); }),
              "quarrow: the server \"jsmith@srv-h\" is no host name: a user or a port goes in the "
              "user's ssh_config (~/.ssh/config, or the -F of QUARROW_SSH_COMMAND), as "
              "\"Host srv-h\" with \"User jsmith\"; it is not given to ssh\n");
    unsetenv("QUARROW_SSH_COMMAND");
    std::remove(script.c_str());
}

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

TEST(SshSharing, TheSettingAndTheFolderOfItsSockets) {
    const struct {
        const char* text;
        unsigned seconds;
        bool complained;
    } settings[] = {
        {nullptr, 0, false}, {"0", 0, false},      {"60", 60, false},   {"86400", 86400, false},
        {"86401", 0, true},  {"", 0, true},        {"-5", 0, true},     {"1m", 0, true},
        {" 60", 0, true},    {"\x1b[2J", 0, true},
    };
    for (const auto& c : settings) {
        std::string why;
        EXPECT_EQ(PersistSecondsFromSetting(c.text, &why), c.seconds) << (c.text ? c.text : "unset");
        EXPECT_EQ(!why.empty(), c.complained) << (c.text ? c.text : "unset");
        EXPECT_EQ(why.find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(SharingFolderName("/run/user/1000", "/var/tmp", 1000), "/run/user/1000/quarrow");
    EXPECT_EQ(SharingFolderName("", "/var/tmp", 1000), "/var/tmp/quarrow-1000");
    EXPECT_EQ(SharingFolderName(nullptr, nullptr, 0), "/tmp/quarrow-0");
    EXPECT_EQ(SharingFolderName(nullptr, "", 7), "/tmp/quarrow-7");
    EXPECT_TRUE(SharingOptions(SshSharing{}).empty());
    EXPECT_EQ(SharingOptions(SshSharing{120, "/run/user/7/quarrow"}),
              (std::vector<std::string>{"-oControlMaster=auto", "-oControlPersist=120",
                                        "-oControlPath=/run/user/7/quarrow/%C"}));
}

TEST(SshSharing, AFolderOfOneUserAloneOrNone) {
    char base[] = "/tmp/quarrow-sharing-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root(base);
    const uid_t me = geteuid();
    std::string why;
    std::string resolved;
    // Made where it is not there, for this user alone.
    const std::string made = root + "/made";
    ASSERT_TRUE(PrepareSharingFolder(made, me, &resolved, &why)) << why;
    EXPECT_EQ(resolved, made);
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(PrepareSharingFolder(made, me, &resolved, &why)) << why;  // and taken after
    // Refused: open to others, another user's, a link, no folder, a path
    // too long for ssh's socket, or one that ssh would read as its own.
    const std::string open = root + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    const std::string link = root + "/link";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    const std::string file = root + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    const struct {
        std::string folder;
        uid_t uid;
        const char* why;
    } refused[] = {
        {open, me, "is open to other users"},
        {made, me + 1, "belongs to another user"},
        {link, me, "is not a folder of its own"},
        {file, me, "is not a folder of its own"},
        {root + "/" + std::string(60, 'x'), me, "is too long a folder for ssh's sockets"},
        {root + "/a%h", me, "holds a character that ssh would read as its own"},
        {root + "/a b", me, "holds a character that ssh would read as its own"},
        {root + "/missing/deeper", me, "cannot be made"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(PrepareSharingFolder(c.folder, c.uid, &resolved, &why)) << c.folder;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.folder << ": " << why;
        EXPECT_EQ(resolved, "") << c.folder;
    }
    // The longest that fits: 49 characters.
    const std::string longest = "/tmp/" + std::string(44, 'q');
    EXPECT_TRUE(PrepareSharingFolder(longest, me, &resolved, &why)) << why;
    rmdir(longest.c_str());
    // A link above is resolved, and ssh is given the folder it leads to.
    const std::string mine = root + "/mine";
    ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
    const std::string runtime = root + "/runtime";
    ASSERT_EQ(symlink(mine.c_str(), runtime.c_str()), 0);
    EXPECT_TRUE(PrepareSharingFolder(runtime + "/quarrow", me, &resolved, &why)) << why;
    EXPECT_EQ(resolved, mine + "/quarrow");
    std::filesystem::remove_all(root);
}

// The folders above the sockets' folder, where another user could change
// the path: a folder of theirs, or one open to them, reached by its name or
// through a link. Root alone can give a folder to another user.
TEST(SshSharing, NoFolderOnTheWayThatAnotherUserCouldChange) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make another user's folder";
    }
    constexpr uid_t Other = 4242;  // a number that no account need have
    char base[] = "/tmp/quarrow-sharing-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string root(base);
    const auto folderOf = [&](const std::string& name, uid_t owner, mode_t mode) {
        const std::string path = root + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    };
    const std::string theirs = folderOf("theirs", Other, 0777);
    const std::string theirsSticky = folderOf("sticky", Other, 01777);
    const std::string open = folderOf("open", 0, 0777);
    const std::string sticky = folderOf("tmp", 0, 01777);
    const std::string groups = folderOf("groups", 0, 0775);
    const std::string link = root + "/runtime";
    ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
    const struct {
        std::string folder;
        std::string why;
    } cases[] = {
        {theirs + "/quarrow", theirs + " belongs to another user"},
        {theirsSticky + "/quarrow", theirsSticky + " belongs to another user"},
        {open + "/quarrow", open + " may be changed by other users"},
        {groups + "/quarrow", groups + " may be changed by other users"},
        {link + "/quarrow", link + "/quarrow is " + theirs + "/quarrow, and " + theirs +
                                " belongs to another user"},
    };
    std::string why;
    std::string resolved = "left";
    for (const auto& c : cases) {
        EXPECT_FALSE(PrepareSharingFolder(c.folder, 0, &resolved, &why)) << c.folder;
        EXPECT_EQ(why, c.why) << c.folder;
        EXPECT_EQ(resolved, "") << c.folder;
        // Nothing is made where another user could reach it.
        EXPECT_NE(access(c.folder.c_str(), F_OK), 0) << c.folder;
    }
    // A sticky folder of root's is safe for a folder of the user's own in it,
    // which another user cannot rename; not for one of another's.
    EXPECT_TRUE(PrepareSharingFolder(sticky + "/quarrow-0", 0, &resolved, &why)) << why;
    const std::string planted = sticky + "/planted";
    ASSERT_EQ(mkdir(planted.c_str(), 0755), 0);
    ASSERT_EQ(chown(planted.c_str(), Other, Other), 0);
    EXPECT_FALSE(PrepareSharingFolder(planted + "/quarrow", 0, &resolved, &why));
    EXPECT_EQ(why, planted + " belongs to another user");
    std::filesystem::remove_all(root);
}

// A socket bound at `path`, listening; closed by the caller, which leaves
// its file behind.
int BoundSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

TEST(SshSharing, OnlyHalfMadeSocketsThatNoOneListensOnAreRemoved) {
    const std::string folder = ::testing::TempDir() + "quarrow-sockets-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string hex(40, 'a');
    const std::string stale = folder + "/" + hex + ".Ab3dEf7hIj1lMn0p";
    const std::string live = folder + "/" + hex + ".zz3dEf7hIj1lMn0p";
    const std::string master = folder + "/" + hex;
    const std::string file = folder + "/" + hex + ".Qb3dEf7hIj1lMn0p";
    const std::string shortName = folder + "/" + hex + ".Ab3dEf7h";
    close(BoundSocket(stale));
    close(BoundSocket(master));
    close(BoundSocket(shortName));
    const int listening = BoundSocket(live);
    std::FILE* plain = std::fopen(file.c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    RemoveHalfMadeSockets(folder);
    // Ended between its bind and its rename: gone. A socket that is still
    // being made, a master's (stale or not, ssh's own to clear), another
    // name and a file that is no socket: kept.
    EXPECT_NE(access(stale.c_str(), F_OK), 0);
    for (const std::string& kept : {live, master, file, shortName}) {
        EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;
    }
    close(listening);
    for (const std::string& path : {live, master, file, shortName}) {
        std::remove(path.c_str());
    }
    rmdir(folder.c_str());
}

TEST(Base64, AsCoreutilsWritesItAndNoOtherForm) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\n", 3), "AP8K"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text) << c.text;
        std::string decoded = "kept";
        ASSERT_TRUE(DecodeBase64(c.text, 100, &decoded)) << c.text;
        EXPECT_EQ(decoded, "kept" + c.bytes) << c.text;
    }
    for (const char* text : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm-v"}) {
        std::string decoded = "kept";
        EXPECT_FALSE(DecodeBase64(text, 100, &decoded)) << text;
        EXPECT_EQ(decoded, "kept") << text;
    }
    std::string decoded;
    EXPECT_FALSE(DecodeBase64("Zm9vYg==", 3, &decoded));  // four bytes past a bound of three
    EXPECT_TRUE(DecodeBase64("Zm9v", 3, &decoded));
}

// Bytes as base64 writes them: 76 characters to a line.
std::string Base64Lines(std::string_view bytes) {
    const std::string text = EncodeBase64(bytes);
    std::string lines;
    for (std::size_t i = 0; i < text.size(); i += 76) {
        lines += text.substr(i, 76) + "\n";
    }
    return lines;
}

// A part of the answer whose bytes come as base64.
std::string Part(const std::string& word, std::string_view bytes) {
    return word + "\n" + Base64Lines(bytes);
}

// The command lines of processes as grep -a -H -z '' gives them: each
// argument after its file's name, ended by a zero byte.
std::string CommandLines(const std::vector<std::pair<pid_t, std::string>>& processes) {
    std::string stream;
    for (const auto& [pid, raw] : processes) {
        std::string_view rest = raw;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            stream += "/proc/" + std::to_string(pid) + "/cmdline:" +
                      std::string(rest.substr(0, end)) + '\0';
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return Part("command-lines", stream);
}

std::string RecordBytes(pid_t pid, const char* user, const char* line, const char* host) {
    return RecordBytes(LoginRecord(USER_PROCESS, pid, user, line, host));
}

// Two live sessions (pids 700 and 701) and one whose process is gone (702);
// the leader of pts/3 is 900, and 701 leads a session of its own.
std::string Records() {
    return RecordBytes(700, "jsmith", "pts/3", "pc42") + RecordBytes(701, "ann", "pts/9", "") +
           RecordBytes(702, "gone", "pts/4", "");
}

const std::string Start = "quarrow-snapshot-3\n";
const std::string End = "quarrow-snapshot-end\n";

std::string Snapshot(const std::string& machine, const std::string& records,
                     const std::string& end = End) {
    return Start + "machine " + machine + "\n" + Part("login-records", records) +
           "process-list\n1\n700\n701 0\n900 34819\n" +
           CommandLines({{900, std::string("-bash\0", 6)}, {701, std::string("sshd: ann\0x\0", 12)}}) +
           end;
}

TEST(RemoteSnapshot, DecodesSessionsLeadersAndCommandLines) {
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(Snapshot("x86_64", Records()), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].id, 0u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "jsmith");
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "pc42");
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "-bash");
    EXPECT_EQ(Shown(snapshot.sessions)[1].id, 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].user, "ann");
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "sshd: ann x");
    // pts/3 is device 136:3, as the kernel numbers it.
    EXPECT_EQ(TerminalNumberOfLine("pts/3"), 34819u);
    ASSERT_EQ(snapshot.leaders.count(34819), 1u);
    EXPECT_EQ(snapshot.leaders.at(34819), 900);
    EXPECT_EQ(snapshot.leaders.count(0), 0u);
    EXPECT_EQ(snapshot.commandLines.at(900), "-bash");
    EXPECT_EQ(snapshot.commandLines.at(701), "sshd: ann x");

    // No records file: no sessions, and the open still succeeds.
    const std::string none = Start + "machine aarch64\n" + "no-records\nprocess-list\n1\n" + End;
    ASSERT_TRUE(DecodeSnapshot(none, &snapshot));
    EXPECT_TRUE(snapshot.sessions.list.empty());
}

TEST(RemoteSnapshot, CommandLinesAsThisComputerJoinsThem) {
    // Empty arguments, a last one without its zero byte, trailing zeros, and
    // bytes of every value; one past the bound is cut as this computer cuts
    // its own.
    const std::string odd = std::string("a\0\0b\n\xff\0", 7);
    const std::string answer =
        Start + "machine x86_64\n" + "no-records\nprocess-list\n5 0\n6 0\n7 0\n8 0\n" +
        CommandLines({{5, odd}, {6, std::string("x\0y", 3)}, {7, std::string("z\0\0\0", 4)},
                      {8, std::string(CommandLineLimit + 10, 'q')}, {6, "again"}}) +
        End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    EXPECT_EQ(snapshot.commandLines.at(5), JoinCommandLine(odd));
    EXPECT_EQ(snapshot.commandLines.at(6), "x y");
    EXPECT_EQ(snapshot.commandLines.at(7), "z");
    EXPECT_EQ(snapshot.commandLines.at(8), std::string(CommandLineLimit, 'q'));
}

TEST(RemoteSnapshot, RefusesWhatIsNotAWholeSnapshotOfAKnownLayout) {
    const std::string whole = Snapshot("x86_64", Records());
    const std::string machine = Start + "machine x86_64\n";
    const std::string cases[] = {
        "",
        "garbage\n",
        "quarrow-snapshot-2\n" + whole.substr(Start.size()),  // the old form
        whole.substr(0, whole.size() - 1),                   // the last line is not ended
        whole.substr(0, whole.size() / 2),                   // cut off
        Snapshot("x86_64", Records(), ""),                   // no end marker
        Snapshot("x86_64", Records(), std::string(End) + "more\n"),
        Snapshot("pdp11", Records()),                        // a machine not known
        Start + Part("login-records", Records()) + End,      // records of no machine named
        machine + "no-records\nlogin-records\n" + End,       // a source twice
        machine + "no-records\nmachine x86_64\n" + End,      // a part twice
        machine + End,                                       // no source
        machine + "login-records\neDg2X\n" + End,            // base64 of another form
        machine + "login-records\n-eDg2\n" + End,
        machine + "login-records\neD=2\n" + End,
        machine + "no-records\nprocess-list\n-5\n" + End,
        machine + "no-records\nprocess-list\n99999999999\n" + End,
        machine + "no-records\nprocess-list\n0\n" + End,
        machine + "no-records\nprocess-list\n5 -1\n" + End,
        machine + "no-records\nprocess-list\n5 4294967296\n" + End,
        machine + "no-records\nprocess-list\n5 6 7 8\n" + End,
        machine + "no-records\nprocess-list\n5 6 -7\n" + End,
        machine + "no-records\nprocess-list\n5 6 \n" + End,
        machine + "no-records\nprocess-list\n5 6 18446744073709551616\n" + End,
        machine + "boot-time x\nno-records\n" + End,
        machine + "boot-time\nno-records\n" + End,
        Start + "machine " + std::string(65, 'x') + "\nno-records\n" + End,  // past its bound
        Start + "machine\nno-records\n" + End,               // a machine of no name
        Start + "machine x86 64\nno-records\n" + End,        // or of another form
        Start + "machine x86_64\x1b[2J\nno-records\n" + End,
        machine + "long-bits 16\nno-records\n" + End,
        machine + "clock 12x\nno-records\n" + End,
        machine + "clock\nno-records\n" + End,
        machine + "no-records\nhidden-processes 1\n" + End,
        machine + "no-records\ncannot-read\n" + End,          // nothing to read
        machine + "cannot-read\nlogin-records\n" + End,
        machine + "no-records\nlogind-properties\n" + End,    // logind's parts without logind
        machine + "login-records\nlogind-files\n" + End,
        // A terminal's line where no terminal-stat part is, or past its bound.
        machine + "no-records\n1 2190 88 3 /dev/pts/3\n" + End,
        machine + "no-records\nterminal-stat\n" +
            std::string(4u << 20, '1') + "\n" + End,
        machine + "no-records\n" + Part("command-lines", std::string("/proc/5/cmdline:x", 17)) + End,
        machine + "no-records\n" + Part("command-lines", std::string("/proc/x/cmdline:y\0", 18)) + End,
        machine + "no-records\n" + Part("command-lines", std::string("/etc/5/cmdline:y\0", 17)) + End,
        machine + "no-records\nuname-m\n" + End,              // a word of no part
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        EXPECT_FALSE(DecodeSnapshot(cases[i], &snapshot)) << "case " << i;
    }
}

TEST(RemoteSnapshot, OddBytesAndCutRecordsStayWithinTheRules) {
    // A cut-off last record is no record, as in this computer's file; bytes
    // of any value in the fields and the command lines are kept as they are.
    std::string odd = RecordBytes(700, "\xff\x01%s", "pts/3", "\x1b[2J");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(Snapshot("x86_64", odd + odd.substr(0, 100)), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "\xff\x01%s");
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "\x1b[2J");
}

TEST(RemoteSnapshot, LogindSessionsWhereThereAreNoRecords) {
    const std::string properties =
        "Id=c2\nName=ann\nClass=user\nTTY=pts/9\nDisplay=\nSeat=\nService=sshd\n"
        "Remote=yes\nRemoteHost=2001:db8::5\nLeader=900\nState=online\n\n"
        "Id=7\nName=gdm\nClass=greeter\nSeat=seat0\nRemote=no\nLeader=901\n\n"
        // Odd bytes in a value stay in that value; a line without "=" is
        // passed over.
        "Id=3\nName=\xff%s\x01\nClass=user\nTTY=tty1\nSeat=seat0\nRemote=no\njunk\nLeader=12x\n";
    const std::string files =
        "/run/systemd/sessions/c2:LEADER=900\n/run/systemd/sessions/c2:REALTIME=1766391243123456\n"
        "/run/systemd/sessions/3:REALTIME=garbage\nnot a line of grep's\n";
    const std::string answer =
        Start + "machine x86_64\n" + "clock 1766391500\nlogind-sessions\n" +
        Part("logind-properties", properties) + Part("logind-files", files) +
        "terminal-stat\n1766391400 2190 88 9 /dev/pts/9\n" + "process-list\n900 0\n" +
        CommandLines({{900, std::string("sshd: ann\0", 10)}}) + End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].id, 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "\xff%s\x01");
    EXPECT_EQ(Shown(snapshot.sessions)[0].winStationName, "Console");
    EXPECT_EQ(Shown(snapshot.sessions)[0].programPid, 0);
    EXPECT_EQ(Shown(snapshot.sessions)[1].id, 32770u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].winStationName, "pts/9");
    EXPECT_EQ(Shown(snapshot.sessions)[1].programPid, 900);
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "sshd: ann");
    // State, logon and idle time as the server would give them itself: its
    // state, its session file's start, its terminal's last use by its clock.
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.State, WTSDisconnected);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.LogonTime, 1766391243);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.IdleSeconds, 100);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.State, WTSActive);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, WTSTimeUnknown);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, WTSTimeUnknown);

    // No session at all: logind's parts are left out.
    ASSERT_TRUE(DecodeSnapshot(Start + "machine x86_64\n" + "logind-sessions\n" + End,
                               &snapshot));
    EXPECT_EQ(snapshot.read, SessionsRead::None);
}

// The offsets of glibc's struct utmp as a C compiler places its members
// (each at the next multiple of its alignment, the whole padded to the
// largest), with ut_session a long and ut_tv two longs where `wide`, else
// 32-bit fields.
RecordLayout StructUtmpLayout(bool wide) {
    struct Member {
        std::size_t size;
        std::size_t align;
    };
    const std::size_t longSize = wide ? 8 : 4;
    const Member members[] = {
        {2, 2}, {4, 4}, {32, 1}, {4, 1}, {32, 1}, {256, 1}, {4, 2},  // type .. ut_exit
        {longSize, longSize}, {2 * longSize, longSize},              // ut_session, ut_tv
        {16, 4}, {20, 1},                                            // ut_addr_v6, reserved
    };
    std::size_t offsets[std::size(members)] = {};
    std::size_t at = 0;
    std::size_t largest = 1;
    for (std::size_t i = 0; i < std::size(members); ++i) {
        at = (at + members[i].align - 1) / members[i].align * members[i].align;
        offsets[i] = at;
        at += members[i].size;
        largest = std::max(largest, members[i].align);
    }
    const std::size_t size = (at + largest - 1) / largest * largest;
    return RecordLayout{"", false, size, offsets[0], offsets[1], offsets[2], offsets[4],
                        offsets[5], offsets[8], longSize, offsets[9]};
}

bool SameOffsets(const RecordLayout& a, const RecordLayout& b) {
    return a.size == b.size && a.type == b.type && a.pid == b.pid && a.line == b.line &&
           a.user == b.user && a.host == b.host && a.seconds == b.seconds &&
           a.secondsSize == b.secondsSize && a.address == b.address;
}

TEST(RecordLayouts, EachIsGlibcsStructForItsWordSize) {
    const RecordLayout narrow = StructUtmpLayout(false);
    const RecordLayout wide = StructUtmpLayout(true);
    EXPECT_EQ(narrow.size, 384u);
    EXPECT_EQ(wide.size, 400u);
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const RecordLayout& layout = RecordLayouts[i];
        EXPECT_TRUE(SameOffsets(layout, layout.size == 400 ? wide : narrow)) << layout.machine;
        // A 32-bit C library on the same kernel lays records out narrow.
        EXPECT_TRUE(SameOffsets(*RecordLayoutOf(layout.machine, 32), narrow)) << layout.machine;
        EXPECT_EQ(RecordLayoutOf(layout.machine, 32)->bigEndian, layout.bigEndian);
        EXPECT_EQ(RecordLayoutOf(layout.machine, 64), &layout);
    }
    for (const char* machine : {"x86_64", "i686", "aarch64", "armv7l", "riscv64", "ppc64le",
                                "s390x", "ppc64", "loongarch64"}) {
        EXPECT_NE(RecordLayoutOf(machine, 0), nullptr) << machine;
    }
    EXPECT_EQ(RecordLayoutOf("pdp11", 0), nullptr);
    EXPECT_EQ(RecordLayoutOf("", 0), nullptr);

    // This build's own C library agrees with the table for this machine.
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const RecordLayout* mine = RecordLayoutOf(names.machine, sizeof(long) * 8);
    ASSERT_NE(mine, nullptr) << names.machine;
    EXPECT_TRUE(SameOffsets(*mine, BuildRecordLayout()));
    EXPECT_EQ(mine->bigEndian, BuildRecordLayout().bigEndian);
}

// An answer with the records `records` of `machine`, pids 1 and `live`.
std::string RecordsSnapshot(const std::string& machine, const std::string& records, pid_t live,
                            const std::string& more = "") {
    return Start + "machine " + machine + "\n" + more + Part("login-records", records) +
           "process-list\n1\n" + std::to_string(live) + "\n" + End;
}

TEST(RemoteSnapshot, RecordsOfEveryMachineInTheTable) {
    // Each byte of the pid differs, so a number read in the wrong order or at
    // the wrong place is another pid; so is the time.
    const pid_t pid = 0x00123456;
    const std::int64_t seconds = 0x6543210F;
    for (std::size_t i = 0; i < RecordLayoutCount; ++i) {
        const RecordLayout& layout = RecordLayouts[i];
        const std::string records =
            LaidOutRecord(layout, BOOT_TIME, 0, "reboot", "~") +
            LaidOutRecord(layout, USER_PROCESS, pid, "jsmith", "pts/3", "pc42.corp", "10.1.2.3",
                          seconds) +
            LaidOutRecord(layout, DEAD_PROCESS, pid, "gone", "pts/4") +
            LaidOutRecord(layout, USER_PROCESS, pid, std::string(32, 'u'), "pts/5",
                          std::string(256, 'h'), "10.9.8.7", seconds);
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot(layout.machine, records, pid), &snapshot))
            << layout.machine;
        ASSERT_EQ(snapshot.sessions.list.size(), 2u) << layout.machine;
        const ShownSession first = Shown(snapshot.sessions)[0];
        EXPECT_EQ(first.id, 1u) << layout.machine;
        EXPECT_EQ(first.user, "jsmith") << layout.machine;
        EXPECT_EQ(first.winStationName, "pts/3") << layout.machine;
        EXPECT_EQ(first.clientName, "pc42.corp") << layout.machine;
        EXPECT_EQ(first.clientAddress.AddressFamily, AF_INET) << layout.machine;
        EXPECT_EQ(std::memcmp(&first.clientAddress.Address[2], "\x0a\x01\x02\x03", 4), 0)
            << layout.machine;
        EXPECT_EQ(first.programPid, pid) << layout.machine;
        EXPECT_EQ(first.state.State, WTSActive) << layout.machine;
        EXPECT_EQ(first.state.LogonTime, seconds) << layout.machine;
        // Fields that fill their whole width are read to their end, no further.
        const ShownSession full = Shown(snapshot.sessions)[1];
        EXPECT_EQ(full.id, 3u) << layout.machine;
        EXPECT_EQ(full.user, std::string(32, 'u')) << layout.machine;
        EXPECT_EQ(full.clientName, std::string(256, 'h')) << layout.machine;
        EXPECT_EQ(std::memcmp(&full.clientAddress.Address[2], "\x0a\x09\x08\x07", 4), 0)
            << layout.machine;
    }
}

TEST(RemoteSnapshot, AnIpv6ClientOfAServerAsOfThisComputer) {
    const RecordLayout& layout = *RecordLayoutOf("aarch64", 64);
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "ann", "pts/1", "2001:db8::1:2", "2001:db8::1:2") +
        LaidOutRecord(layout, USER_PROCESS, 700, "bob", "pts/2", "fe80::7");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700), &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    for (const ShownSession& session : Shown(snapshot.sessions)) {
        EXPECT_EQ(session.clientAddress.AddressFamily, ClientFamilyInet6) << session.user;
    }
    EXPECT_EQ(std::memcmp(&Shown(snapshot.sessions)[0].clientAddress.Address[2],
                          "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\x01\0\x02", 16),
              0);
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientAddress.Address[2], 0xfe);
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientAddress.Address[17], 0x07);
}

TEST(RemoteSnapshot, ThirtyTwoBitProgramsOnASixtyFourBitKernel) {
    // armv7l programs on an aarch64 kernel, which `uname -m` still names.
    const std::string records =
        LaidOutRecord(*RecordLayoutOf("armv7l", 0), USER_PROCESS, 700, "pi", "tty1") +
        LaidOutRecord(*RecordLayoutOf("armv7l", 0), USER_PROCESS, 700, "ann", "pts/0", "10.0.0.9");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700, "long-bits 32\n"),
                               &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 2u);
    EXPECT_EQ(Shown(snapshot.sessions)[1].user, "ann");
    EXPECT_EQ(Shown(snapshot.sessions)[1].clientName, "10.0.0.9");
    // Read as aarch64's own, the same bytes are one record and a cut one.
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("aarch64", records, 700, "long-bits 64\n"),
                               &snapshot));
    EXPECT_EQ(snapshot.sessions.list.size(), 1u);
}

TEST(RemoteSnapshot, AMachineNotInTheTableIsRefusedAndNamed) {
    RemoteSnapshot snapshot;
    std::string why;
    EXPECT_FALSE(DecodeSnapshot(RecordsSnapshot("mips", Records(), 700), &snapshot, &why));
    EXPECT_EQ(why, "its login records are of machine \"mips\", whose layout of them is not known");
    // One whose name is of no form that uname gives is not named: the script
    // sends no machine, and records cannot be read without one.
    const std::string unnamed = Start + Part("login-records", Records()) +
                                "process-list\n700\n" + End;
    EXPECT_FALSE(DecodeSnapshot(unnamed, &snapshot, &why));
    EXPECT_EQ(why, "its login records are of a machine that it does not name");
    EXPECT_FALSE(DecodeSnapshot(RecordsSnapshot("mips\x1b[2J", Records(), 700), &snapshot, &why));
    EXPECT_EQ(why, "its answer holds a line of another form: \"machine mips\\x1b[2J\"");
    // Without records, the machine does not matter.
    EXPECT_TRUE(DecodeSnapshot(RecordsSnapshot("mips", "", 700), &snapshot, &why));
    EXPECT_TRUE(DecodeSnapshot(Start + "no-records\n" + End, &snapshot, &why));
    EXPECT_FALSE(DecodeSnapshot("garbage\n", &snapshot, &why));
    EXPECT_EQ(why, "its answer is not a snapshot");
}

TEST(RemoteSnapshot, HiddenProcessesCountAsAlive) {
    // 700 is not listed: gone, unless the server hides other users' processes.
    const std::string records = RecordBytes(700, "jsmith", "pts/3", "") +
                                RecordBytes(0, "nopid", "pts/4", "");
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("x86_64", records, 900), &snapshot));
    EXPECT_TRUE(snapshot.sessions.list.empty());
    ASSERT_TRUE(DecodeSnapshot(RecordsSnapshot("x86_64", records, 900, "hidden-processes\n"),
                               &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].user, "jsmith");
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "");
}

TEST(RemoteSnapshot, AReusedPidsRecordIsNotShownAsOnThisComputer) {
    // Records of 1766390000 naming processes that the server listed with
    // their starts, from its boot at 1766380000: 700 began before the
    // login, 701 three minutes after it (its pid reused), 702 within the
    // slack of two clocks' rounding. Without the boot time, or a start, no
    // start is known and `who`'s view stands.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::int64_t login = 1766390000;
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "before", "pts/1", "", nullptr, login) +
        LaidOutRecord(layout, USER_PROCESS, 701, "reused", "pts/2", "", nullptr, login) +
        LaidOutRecord(layout, USER_PROCESS, 702, "slack", "pts/3", "", nullptr, login);
    const auto answer = [&](const std::string& boot, const std::string& processes) {
        return Start + "machine x86_64\n" + boot + Part("login-records", records) +
               "process-list\n1\n" + processes + End;
    };
    const std::string listed = "700 0 999000\n701 34818 1018000\n702 0 1000200\n";
    const struct {
        std::string answer;
        std::vector<std::string> users;
    } cases[] = {
        {answer("boot-time 1766380000\n", listed), {"before", "slack"}},
        {answer("", listed), {"before", "reused", "slack"}},
        {answer("boot-time 1766380000\n", "700\n701 34818\n702\n"), {"before", "reused", "slack"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(cases[i].answer, &snapshot)) << "case " << i;
        std::vector<std::string> users;
        for (const ShownSession& session : Shown(snapshot.sessions)) {
            users.push_back(session.user);
        }
        EXPECT_EQ(users, cases[i].users) << "case " << i;
    }
}

TEST(RemoteSnapshot, ASourceThatCannotBeReadFailsRatherThanListingNothing) {
    const std::string start = Start + "machine x86_64\n";
    const std::string end = std::string("process-list\n1\n700\n") + End;
    const std::string record = Base64Lines(RecordBytes(700, "jsmith", "pts/3", ""));
    const struct {
        std::string answer;
        bool decodes;
        SessionsRead read;
    } cases[] = {
        {start + "login-records\n" + record + end, true, SessionsRead::Listed},
        {start + "login-records\n" + end, true, SessionsRead::None},
        {start + "no-records\n" + end, true, SessionsRead::None},
        {start + "logind-sessions\n" + end, true, SessionsRead::None},
        // A read that failed midway: what came before it is no listing.
        {start + "login-records\n" + record + "cannot-read\n" + end, true, SessionsRead::Failed},
        {start + "login-records\ncannot-read\n" + end, true, SessionsRead::Failed},
        {start + "logind-sessions\ncannot-read\n" + end, true, SessionsRead::Failed},
        // Nothing to read, or said twice: not the script's answer.
        {start + "no-records\ncannot-read\n" + end, false, SessionsRead::None},
        {start + "cannot-read\nlogin-records\n" + end, false, SessionsRead::None},
        {start + "login-records\ncannot-read\ncannot-read\n" + end, false, SessionsRead::None},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        RemoteSnapshot snapshot;
        ASSERT_EQ(DecodeSnapshot(cases[i].answer, &snapshot), cases[i].decodes) << "case " << i;
        if (cases[i].decodes) {
            EXPECT_EQ(snapshot.read, cases[i].read) << "case " << i;
            EXPECT_EQ(snapshot.sessions.list.empty(), cases[i].read != SessionsRead::Listed)
                << "case " << i;
        }
    }
}

TEST(RemoteSnapshot, InitialProgramIdleAndLogonTime) {
    // 700 leads no session and has pts/3; 701 is on pts/9, whose leader is
    // 900; 702 is on pts/299, whose leader is 901.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::string records =
        LaidOutRecord(layout, USER_PROCESS, 700, "jsmith", "pts/3", "", nullptr, 1000) +
        LaidOutRecord(layout, USER_PROCESS, 701, "ann", "/dev/pts/9", "", nullptr, 2000) +
        LaidOutRecord(layout, USER_PROCESS, 702, "bob", "pts/299", "", nullptr, 3000);
    const std::string terminals = "5000 2190 88 3 /dev/pts/3\n4000 2190 88 9 /dev/pts/9\n"
                                  "9999 81a4 0 0 /dev/pts/299\n12 bad line\n"
                                  "1 2190 88 3 /dev/pts/3 with a blank\n";
    const std::string answer =
        Start + "machine x86_64\n" + "clock 6000\n" + Part("login-records", records) +
        "terminal-stat\n" + terminals + "process-list\n700\n701\n702\n" + "900 " +
        std::to_string(TerminalNumberOfLine("pts/9")) + "\n901 " +
        std::to_string(TerminalNumberOfLine("pts/299")) + "\n" +
        CommandLines({{900, std::string("-bash\0", 6)}, {901, std::string("vim\0notes\0", 10)},
                      {700, std::string("sleep\0" "300\0", 10)}}) +
        End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "sleep 300");
    EXPECT_EQ(Shown(snapshot.sessions)[1].initialProgram, "-bash");
    EXPECT_EQ(Shown(snapshot.sessions)[2].initialProgram, "vim notes");
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, 1000);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, 1000);
    EXPECT_EQ(Shown(snapshot.sessions)[1].state.IdleSeconds, 2000);
    // Not a character device: no access time to go by.
    EXPECT_EQ(Shown(snapshot.sessions)[2].state.IdleSeconds, WTSTimeUnknown);

    // Without the server's clock there is no idle time either.
    std::string noClock = answer;
    noClock.erase(noClock.find("clock 6000\n"), 11);
    ASSERT_TRUE(DecodeSnapshot(noClock, &snapshot));
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.IdleSeconds, WTSTimeUnknown);
    EXPECT_EQ(Shown(snapshot.sessions)[0].state.LogonTime, 1000);
}

TEST(RemoteSnapshot, TheLeaderRuleIsThisComputersOne) {
    // Two leaders of pts/3, listed in /proc's order of names (1000 before
    // 999): the lowest-numbered leads, as on this computer. A line of
    // another form ("console") finds its leader by the device that the
    // server's stat gave it; "pts/5" by its number, though the server listed
    // no such device.
    const RecordLayout& layout = *RecordLayoutOf("x86_64", 64);
    const std::string records = LaidOutRecord(layout, USER_PROCESS, 700, "ann", "pts/3") +
                                LaidOutRecord(layout, USER_PROCESS, 700, "bob", "console") +
                                LaidOutRecord(layout, USER_PROCESS, 700, "cy", "pts/5");
    const std::uint64_t console = KernelDeviceNumber(5, 1);
    const std::string pts3 = std::to_string(TerminalNumberOfLine("pts/3"));
    const std::string answer =
        Start + "machine x86_64\n" + Part("login-records", records) +
        "terminal-stat\n1 2180 5 1 /dev/console\n" + "process-list\n700\n" +
        "1000 " + pts3 + "\n999 " + pts3 + "\n998 " + std::to_string(console) + "\n997 " +
        std::to_string(TerminalNumberOfLine("pts/5")) + "\n" +
        CommandLines({{1000, "high"}, {999, "low"}, {998, "console"}, {997, "five"}}) + End;
    RemoteSnapshot snapshot;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot));
    ASSERT_EQ(snapshot.sessions.list.size(), 3u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].programPid, 999);
    EXPECT_EQ(Shown(snapshot.sessions)[0].initialProgram, "low");
    EXPECT_EQ(Shown(snapshot.sessions)[1].programPid, 998);
    EXPECT_EQ(Shown(snapshot.sessions)[2].programPid, 997);
}

// The POSIX awks that a server may have and that are installed here, each
// as the words that run it: the script must read alike under every one.
std::vector<std::vector<std::string>> InstalledAwks() {
    std::vector<std::vector<std::string>> awks;
    for (std::vector<std::string> awk : std::vector<std::vector<std::string>>{
             {"mawk"}, {"gawk"}, {"original-awk"}, {"busybox", "awk"}}) {
        std::string output;
        int status = -1;
        awk.push_back("BEGIN { print 1 }");
        if (RunChild(awk, "", 10000, 1024, false, &output, &status) == ChildRun::Exited &&
            status == 0 && output == "1\n") {
            awk.pop_back();
            awks.push_back(awk);
        }
    }
    EXPECT_FALSE(awks.empty());
    return awks;
}

// The script's awk run alone by `awk`, with `size` for the records' size, on
// `input` as the script's other programs give it. What it prints, and in
// *files what it gives back for grep.
std::string ScriptsAwk(const std::vector<std::string>& awk, const std::string& size,
                       const std::string& input, std::string* files,
                       const std::string& xrdp = "") {
    const std::string& script = SnapshotScript();
    const std::string start = "awk -v size=\"$size\" -v xrdp=\"$xrdp\" '\n";
    const std::size_t begins = script.find(start);
    const std::size_t ends = script.find("' 2>&1 >&3)");
    EXPECT_NE(begins, std::string::npos);
    EXPECT_NE(ends, std::string::npos);
    std::vector<std::string> argv = awk;
    argv.insert(argv.end(), {"-v", "size=" + size, "-v", "xrdp=" + xrdp,
                             script.substr(begins + start.size(), ends - begins - start.size())});
    std::string output;
    int status = -1;
    files->clear();
    EXPECT_EQ(RunChild(argv, input, 10000, 1u << 20, false, &output, &status, files),
              ChildRun::Exited);
    EXPECT_EQ(status, 0) << awk[0] << ": " << *files;
    return output;
}

// /proc/PID/stat of a process named `name` in session `session` on terminal
// `terminal`, begun `start` ticks after the boot, with the fifty-odd fields
// that the kernel gives.
std::string ProcessStatLine(pid_t pid, const std::string& name, pid_t session,
                            std::uint64_t terminal, std::uint64_t start = 0) {
    std::string line = std::to_string(pid) + " (" + name + ") S 1 " + std::to_string(session) +
                       " " + std::to_string(session) + " " + std::to_string(terminal) +
                       " -1 4194560";
    for (int field = 10; field <= 52; ++field) {
        line += ' ';
        line += field == 22 ? std::to_string(start) : std::string("0");
    }
    return line + "\n";
}

// The lines of `text` after the line `part`, up to the next that is not a
// number's.
std::set<std::string> LinesOfPart(const std::string& text, const std::string& part) {
    std::set<std::string> lines;
    bool in = false;
    ForEachLine(text, [&](std::string_view line) {
        if (in && !line.empty() && IsAsciiDigit(line.front())) {
            lines.emplace(line);
        } else {
            in = line == part;
        }
    });
    return lines;
}

TEST(RemoteSnapshot, TheScriptFindsTheProcessesThatTheRecordsName) {
    // Records as base64 gives them, in each byte order and size (384, a
    // whole number of base64's groups of 3 bytes, and 400, not), holding
    // newlines and bytes 0xff in their numbers and elsewhere, one with
    // bytes in its type's padding: every live process that a whole record
    // of a user process names comes out once, and no other, though each
    // number that a byte might be misread into lives too; the records are
    // passed on as they came, each named process with its terminal where it
    // leads a session there (31 on pts/14) and its start.
    const std::vector<pid_t> named = {0x0A0A, 0xFF, 0x0AFF0A, 31};
    std::string stats;
    for (const pid_t pid : {0x0A0A, 0xFF, 0x0AFF0A, 31, 4242, 77, 0x0AFF, 0xFF0A, 0xFFFF, 0x0A,
                            0x0AFFFF, 0xFF0AFF, 0x0A0A0A}) {
        stats += ProcessStatLine(pid, "sleep", pid == 31 ? 31 : 1, pid == 31 ? 34830 : 0,
                                 static_cast<std::uint64_t>(pid) + 1000);
    }
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        for (const char* machine : {"x86_64", "aarch64", "s390x", "ppc64"}) {
            const RecordLayout& layout = *RecordLayoutOf(machine, 64);
            std::string padded = LaidOutRecord(layout, USER_PROCESS, 31, "eve", "pts/6");
            padded[layout.type + 2] = '\xab';
            padded[layout.type + 3] = '\n';
            const std::string records =
                LaidOutRecord(layout, USER_PROCESS, 0x0A0A, "ann", "pts/1", "a\n\n\xff") +
                LaidOutRecord(layout, USER_PROCESS, 0xFF, "bob", "pts/2") +
                LaidOutRecord(layout, USER_PROCESS, 0x0AFF0A, "cy", "pts/3", "\xff\xff\n") +
                LaidOutRecord(layout, LOGIN_PROCESS, 4242, "LOGIN", "tty2") + padded +
                LaidOutRecord(layout, USER_PROCESS, 0x0A0A, "ann", "pts/4") +
                LaidOutRecord(layout, USER_PROCESS, 77, "dan", "pts/5").substr(0, 100);
            const std::string passed = "login-records\n" + Base64Lines(records) + "terminal-stat\n";
            std::string files;
            const std::string output = ScriptsAwk(awk, std::to_string(layout.size),
                                                  passed + "process-list\n" + stats, &files);
            const std::string where = awk[0] + " " + machine;
            EXPECT_EQ(output.substr(0, passed.size()), passed) << where;
            std::set<std::string> expected;
            for (const pid_t pid : named) {
                const std::string terminal = pid == 31 ? "34830" : "0";
                expected.insert(std::to_string(pid) + " " + terminal + " " +
                                std::to_string(pid + 1000));
            }
            EXPECT_EQ(LinesOfPart(output, "process-list"), expected) << where << ": " << output;
            std::vector<std::string> given;
            ForEachLine(files, [&](std::string_view line) { given.emplace_back(line); });
            EXPECT_EQ(given.size(), named.size()) << where << ": " << files;
            for (const pid_t pid : named) {
                EXPECT_EQ(std::count(given.begin(), given.end(),
                                     "/proc/" + std::to_string(pid) + "/cmdline"),
                          1)
                    << where << ": " << files;
            }
        }
    }
}

TEST(RemoteSnapshot, TheScriptPassesOnOnlyWhatItsRulesUse) {
    // Lines of stat: the terminals in stat's form, and /proc/self's time as
    // the clock; any other line is left out, one that would be a word of the
    // answer too. Processes: leaders of sessions on a terminal with their
    // terminal, and no other that no record names; a name with a ")" is
    // read to its last ")". A name with a newline cuts its file's first line
    // short; no line of what follows it passes for a process (903's name
    // makes a line of a process 904 that leads on pts/5, 905's a first line
    // where it leads on pts/6), and the file after it is read again.
    const std::string terminals =
        "no-records\nterminal-stat\n1700000000 41ed 0 0 /proc/self\n"
        "1699990000 2190 88 3 /dev/pts/3\n1699990000 2190 88 3 /dev/pts/3 x\n"
        "1699990000 2190 88 3 /dev/pts/\x1b\nquarrow-snapshot-end\n5 2190 88 5 /dev/pts/5\n"
        "1699990000 2190 88 3 /etc/passwd\n1699990000 21g0 88 3 /dev/pts/4\n";
    const std::string stats =
        ProcessStatLine(1, "init", 1, 0) +
        ProcessStatLine(903, "\n904 (x", 904, 34821) +
        ProcessStatLine(901, "a) b", 901, 34820) +   // leads on pts/4
        ProcessStatLine(905, "x) S 1 905 905 34822\n", 5, 0) +
        ProcessStatLine(900, "bash", 900, 34819) +   // leads on pts/3
        ProcessStatLine(902, "sshd", 902, 0) +       // leads, on no terminal
        ProcessStatLine(906, "sleep", 900, 34819) +  // on pts/3, leading nothing
        ProcessStatLine(907, "\nx\n", 907, 34823) +  // leads on pts/7, its name cut
        ProcessStatLine(908, "zsh", 908, 34824);     // leads on pts/8
    // /proc/stat comes before the processes, for its boot time alone.
    const std::string procStat = "cpu  1 2 3 4\ncpu0 1 2 3 4\nintr 9 0 0\nctxt 77\n"
                                 "btime 1766380000\nprocesses 5000\nsoftirq 1 2\n";
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        std::string files;
        const std::string output =
            ScriptsAwk(awk, "", terminals + "process-list\n" + procStat + stats, &files);
        EXPECT_EQ(output, "no-records\nterminal-stat\n1699990000 2190 88 3 /dev/pts/3\n"
                          "5 2190 88 5 /dev/pts/5\nprocess-list\n901 34820\n900 34819\n"
                          "908 34824\nclock 1700000000\nboot-time 1766380000\n")
            << awk[0];
        EXPECT_EQ(files, "/proc/901/cmdline\n/proc/900/cmdline\n/proc/908/cmdline\n") << awk[0];
        // Where logind tells of the sessions, every leader's command line,
        // to find its sessions' leaders by. Without process 1 among those
        // that can be read, the server hides others' processes.
        const std::string logind = ScriptsAwk(
            awk, "", "logind-sessions\nprocess-list\n" + stats.substr(stats.find('\n') + 1), &files);
        EXPECT_EQ(files, "/proc/901/cmdline\n/proc/900/cmdline\n/proc/902/cmdline\n"
                         "/proc/908/cmdline\n")
            << awk[0];
        EXPECT_EQ(logind, "logind-sessions\nprocess-list\n901 34820\n900 34819\n908 34824\n"
                          "hidden-processes\n")
            << awk[0];
    }
}

TEST(RemoteSnapshot, TheScriptTellsOfXrdpsProcessesWhereXrdpRuns) {
    // Holders by their names (sesman, sesexec), their children, xrdp's own
    // processes and every xrdp-chansrv; no other process, and none at all
    // where xrdp does not run. xrdp's descriptors are asked for too.
    const std::string stats =
        ProcessStatLine(1, "init", 1, 0) + ProcessStatLine(100, "xrdp-sesman", 100, 0, 50) +
        ProcessStatLine(200, "xrdp-sesman", 200, 0, 60) +
        ProcessStatLine(210, "xrdp-sesexec", 210, 0, 61) +
        ProcessStatLine(50, "xrdp", 50, 0, 40) + ProcessStatLine(77, "bash", 77, 0, 70);
    // Parents as the kernel gives them: the fourth field.
    auto parented = [](std::string line, pid_t parent) {
        const std::size_t at = line.rfind(") S 1 ");
        return line.replace(at, 6, ") S " + std::to_string(parent) + " ");
    };
    const std::string children = parented(ProcessStatLine(201, "Xvnc", 201, 0, 62), 200) +
                                 parented(ProcessStatLine(202, "sh) S 1 (x", 202, 0, 63), 200) +
                                 parented(ProcessStatLine(203, "xrdp-chansrv", 203, 0, 64), 200) +
                                 parented(ProcessStatLine(301, "sleep", 301, 0, 65), 77);
    for (const std::vector<std::string>& awk : InstalledAwks()) {
        std::string files;
        const std::string output =
            ScriptsAwk(awk, "", "no-records\nprocess-list\n" + stats + children, &files, "1");
        const std::set<std::string> expected = {"100 1 50 h", "200 1 60 h", "210 1 61 h",
                                                "50 1 40 x",  "201 200 62 o", "202 200 63 o",
                                                "203 200 64 c"};
        EXPECT_EQ(LinesOfPart(output, "xrdp-processes"), expected) << awk[0] << ": " << output;
        for (const char* file : {"/proc/201/cmdline", "/proc/202/cmdline", "/proc/50/fd/*",
                                 "/proc/50/cmdline", "/proc/100/cmdline"}) {
            EXPECT_NE(files.find(std::string(file) + "\n"), std::string::npos) << awk[0] << file;
        }
        EXPECT_EQ(files.find("/proc/301/"), std::string::npos) << awk[0];
        EXPECT_EQ(files.find("/proc/77/"), std::string::npos) << awk[0];
        const std::string without =
            ScriptsAwk(awk, "", "no-records\nprocess-list\n" + stats + children, &files);
        EXPECT_EQ(without.find("xrdp-processes"), std::string::npos) << awk[0];
        EXPECT_EQ(files, "") << awk[0];
    }
}

TEST(RemoteSnapshot, XrdpSessionsOfAServerAsOfThisComputer) {
    // xrdp 0.9's layout on the server, as its script tells it: the holder
    // 200 of display 10 and its children, the xrdp process 60 that serves
    // it, their owners and sockets, the TCP table and the logs' lines.
    const std::string processes = "xrdp-processes\n100 1 50 h\n200 100 6000 h\n201 200 6001 o\n"
                                  "202 200 6002 c\n203 200 6003 o\n60 50 7000 x\n50 1 40 x\n";
    const std::string stat =
        "0 root '/proc/200/cmdline'\n1001 rdpuser1 '/proc/201/cmdline'\n"
        "1001 rdpuser1 '/proc/203/cmdline'\n"
        "0 root '/proc/60/fd/5' -> 'socket:[1000]'\n0 root '/proc/60/fd/6' -> 'socket:[1001]'\n"
        "0 root '/proc/60/fd/7' -> '/dev/null'\nodd line\n"
        "/var/log/xrdp-sesman.log:[20270103-10:00:00] [INFO ] Starting session: session_pid 200, "
        "display :10.0, width 1024, height 768, bpp 24, client ip 10.0.0.7:45000 - socket: 12, "
        "user name rdpuser1\n"
        "/var/log/xrdp.log:[x] [INFO ] Socket 12: AF_INET connection received from 10.0.0.7 port 45000\n"
        "/var/log/xrdp.log:[x] [INFO ] Connected client computer name: HELPDESK-PC7\n"
        "/var/log/xrdp.log:[x] [INFO ] xrdp_wm_log_msg: login successful for user rdpuser1 on display 10\n"
        "/proc/net/tcp:   0: 00000000:0D3D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 900 1 0\n"
        "/proc/net/tcp:   1: 0100007F:0D3D 0700000A:AFC8 01 00000000:00000000 00:00000000 00000000     0        0 1000 1 0\n"
        "/proc/net/tcp:   2: 0100007F:C350 0100007F:1716 01 00000000:00000000 00:00000000 00000000     0        0 1001 1 0\n";
    const std::string answer =
        Start + "machine x86_64\nboot-time 1766380000\nno-records\nprocess-list\n1\n" + processes +
        "sesman-log\nxrdp-log\n" + Part("xrdp-stat", stat) +
        CommandLines({{201, std::string("Xvnc\0:10\0-auth\0.Xauthority\0", 28)},
                      {203, std::string("/bin/sh\0/etc/xrdp/startwm.sh\0", 29)},
                      {202, std::string("/usr/sbin/xrdp-chansrv\0", 23)}}) +
        End;
    RemoteSnapshot snapshot;
    std::string why;
    ASSERT_TRUE(DecodeSnapshot(answer, &snapshot, &why)) << why;
    const std::vector<ShownSession> shown = Shown(snapshot.sessions);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 65524u);
    EXPECT_EQ(shown[0].user, "rdpuser1");
    EXPECT_EQ(shown[0].winStationName, "xrdp:10");
    EXPECT_EQ(shown[0].clientName, "HELPDESK-PC7");
    EXPECT_EQ(shown[0].clientAddress.AddressFamily, AF_INET);
    EXPECT_EQ(std::memcmp(&shown[0].clientAddress.Address[2], "\x0a\x00\x00\x07", 4), 0);
    EXPECT_EQ(shown[0].initialProgram, "/bin/sh /etc/xrdp/startwm.sh");
    EXPECT_EQ(shown[0].state.State, WTSActive);
    EXPECT_EQ(shown[0].state.LogonTime, 1766380060);  // boot + 6000 ticks
    // The logs that the ssh user cannot read name no client.
    const std::string unread = std::string(answer).replace(
        answer.find("sesman-log\nxrdp-log\n"), 20, "");
    ASSERT_TRUE(DecodeSnapshot(unread, &snapshot, &why)) << why;
    ASSERT_EQ(snapshot.sessions.list.size(), 1u);
    EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "");
    // Nor a process line of another form passes.
    for (const char* line : {"200 100 6000 q\n", "200 100 x h\n", "200 100 h\n", "0 1 2 h\n"}) {
        EXPECT_FALSE(DecodeSnapshot(Start + "no-records\nxrdp-processes\n" + line + End, &snapshot))
            << line;
    }
}

// The answer of the script run here by `shell` as sshd runs a command:
// `shell -c COMMAND`, in a mount namespace of its own where `records`, when
// given, is the login-records file, and, when `unnamed`, the kernel does not
// name its machine in /proc (as before Linux 6.1); empty when the shell is
// not installed.
std::string AnswerThroughShell(const std::string& shell, const std::string* records = nullptr,
                               bool unnamed = false) {
    std::string answer;
    int status = -1;
    std::vector<std::string> argv{shell, "-c", RemoteCommand()};
    if (records != nullptr) {
        // A /run of this run's own holds the file where the records are.
        argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                std::string(unnamed ? "{ [ ! -e /proc/sys/kernel/arch ] || "
                                      "mount --bind /dev/null /proc/sys/kernel/arch; } && "
                                    : "") +
                    "mount -t tmpfs tmpfs /run && cp \"$1\" /var/run/utmp && exec \"$2\" -c \"$3\"",
                "records", *records, shell, RemoteCommand()};
    }
    const ChildRun run = RunChild(argv, "", 20000, 256u << 20, false, &answer, &status);
    EXPECT_EQ(run, ChildRun::Exited) << shell;
    EXPECT_EQ(status, 0) << shell;
    return answer;
}

TEST(RemoteSnapshot, TheScriptRunsAlikeUnderEveryLoginShell) {
    // Every machine of the table has its record size in the script, and the
    // command stays well within the word that csh takes.
    const std::string& script = SnapshotScript();
    EXPECT_EQ(script.find("# quarrow: record sizes"), std::string::npos);
    EXPECT_NE(script.find("x86_64|i386|i486|i586|i686|armv6l|armv7l|armv8l|riscv64|ppc64le|ppc64|"
                          "ppc|s390) size=384 ;;\n"),
              std::string::npos);
    EXPECT_NE(script.find("aarch64|aarch64_be|s390x|loongarch64) bits=$(getconf LONG_BIT); if [ "
                          "\"$bits\" = 32 ]; then size=384; else size=400; fi ;;\n"),
              std::string::npos);
    EXPECT_LT(RemoteCommand().size(), 6000u);

    // As root, in a /run of its own, a records file of the test's own: this
    // test's process recorded on lines that no process leads, after a record
    // whose host holds a newline and a byte 0xff.
    const pid_t self = getpid();
    const std::string path = ::testing::TempDir() + "quarrow-script-records-" + std::to_string(self);
    const bool withRecords = geteuid() == 0;
    if (withRecords) {
        const std::string records =
            RecordBytes(LoginRecord(USER_PROCESS, self, "ann", "pts/1048575", "a\nb\xff")) +
            RecordBytes(LoginRecord(USER_PROCESS, self, "bob", "pts/1048574"));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(records.data(), 1, records.size(), file), records.size());
        std::fclose(file);
    }
    // The command as every login shell reads it: a whole answer, with this
    // test's own session leader in it and the recorded sessions read as
    // this computer reads them.
    // The last run asks uname for the machine.
    std::size_t shells = 0;
    for (const char* shell : {"/bin/sh", "bash", "dash", "zsh", "csh", "tcsh", "fish", "sh"}) {
        if (shell[0] != '/' &&
            system((std::string("command -v ") + shell + " >/dev/null").c_str()) != 0) {
            continue;
        }
        ++shells;
        const std::string answer = AnswerThroughShell(shell, withRecords ? &path : nullptr,
                                                      std::string_view(shell) == "sh");
        RemoteSnapshot snapshot;
        ASSERT_TRUE(DecodeSnapshot(answer, &snapshot)) << shell << ": " << answer.substr(0, 500);
        // This test's session leader, where it leads on a terminal, is sent
        // with its terminal and its command line.
        const pid_t leader = getsid(0);
        std::string text;
        ProcessStat stat;
        if (leader > 0 &&
            ReadFilePrefix(("/proc/" + std::to_string(leader) + "/stat").c_str(), 4096, &text) ==
                FileRead::Read &&
            ParseProcessStat(text, &stat) && stat.session == leader && stat.terminal != 0) {
            EXPECT_EQ(snapshot.commandLines.count(leader), 1u) << shell;
            ASSERT_EQ(snapshot.leaders.count(stat.terminal), 1u) << shell;
            EXPECT_LE(snapshot.leaders.at(stat.terminal), leader) << shell;
        }
        if (!withRecords) {
            continue;
        }
        ASSERT_EQ(snapshot.sessions.list.size(), 2u) << shell;
        EXPECT_EQ(Shown(snapshot.sessions)[0].user, "ann") << shell;
        EXPECT_EQ(Shown(snapshot.sessions)[0].clientName, "a\nb\xff") << shell;
        for (const ShownSession& session : Shown(snapshot.sessions)) {
            EXPECT_EQ(session.programPid, self) << shell;
            EXPECT_EQ(session.initialProgram, CommandLineOf(self, CommandLineLimit)) << shell;
        }
    }
    std::remove(path.c_str());
    EXPECT_GE(shells, 1u);
}

TEST(RemoteSnapshot, TheLargestRealAnswerFitsTheRunsBound) {
    // As many records as a session number may count, each of a process of
    // its own with a long command line: some 116 MB that ssh hands over.
    constexpr pid_t First = 100000;
    constexpr int Count = 65535;
    std::string records;
    std::string processes = "1\n";
    std::vector<std::pair<pid_t, std::string>> commandLines;
    for (int i = 0; i < Count; ++i) {
        const pid_t pid = First + i;
        const std::string line = "pts/" + std::to_string(i);
        records += RecordBytes(pid, "jsmith", line.c_str(), "");
        processes += std::to_string(pid) + "\n";
        commandLines.emplace_back(pid, std::string(900, 'x') + '\0');
    }
    const std::string answer = Start + "machine x86_64\n" + Part("login-records", records) +
                               "process-list\n" + processes + CommandLines(commandLines) + End;
    ASSERT_GT(answer.size(), 100u << 20);
    const std::string base = ::testing::TempDir() + "quarrow-large-" + std::to_string(getpid());
    std::FILE* file = std::fopen((base + ".answer").c_str(), "w");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(answer.data(), 1, answer.size(), file), answer.size());
    std::fclose(file);
    file = std::fopen((base + ".ssh").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\nexec cat %s.answer\n", base.c_str());
    std::fclose(file);
    ASSERT_EQ(chmod((base + ".ssh").c_str(), 0755), 0);
    setenv("QUARROW_SSH_COMMAND", (base + ".ssh").c_str(), 1);
    RemoteSnapshot snapshot;
    OutputShare held;
    const bool fetched = FetchSnapshot("srv-big", 0, &snapshot, &held);
    unsetenv("QUARROW_SSH_COMMAND");
    std::remove((base + ".answer").c_str());
    std::remove((base + ".ssh").c_str());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(snapshot.sessions.list.size(), static_cast<std::size_t>(Count));
    EXPECT_EQ(snapshot.commandLines.at(First + Count - 1), std::string(900, 'x'));
    // Its sessions keep their room in the bound until they are let go.
    EXPECT_GE(held.bytes, answer.size());
    EXPECT_LE(held.bytes, ChildOutputsTotal);
}

TEST(ServersFile, NamesInTheFilesOrder) {
    EXPECT_EQ(ServerNamesOfFile("srv-a\n\n  # a comment\n#srv-x\n srv-b \r\nsrv-c"),
              (std::vector<std::string>{"srv-a", "srv-b", "srv-c"}));
    EXPECT_TRUE(ServerNamesOfFile("").empty());
    EXPECT_EQ(FirstLabel("srv-a.corp.example."), "srv-a");
    EXPECT_EQ(FirstLabel("srv-b"), "srv-b");
}

}  // namespace
