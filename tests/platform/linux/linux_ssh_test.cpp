// The names given to ssh, its command line, and the folder of its shared
// connections' sockets.
#include "platform/linux/remote/ssh.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        // At the edges of the plain host name, which is let through first.
        {"-srv", "begins with \"-\""},
        {std::string(253, 'a'), ""},
        {"999.1.2.3", ""},
        {"srv\x7f", "\"srv\\x7f\" is no host name (letters"},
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

}  // namespace
