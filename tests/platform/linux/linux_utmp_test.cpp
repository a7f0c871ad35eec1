// The login-record file: which of its records are sessions, what a damaged
// or missing file gives, and its lock while it is read.
#include "tests/support/linux_fixtures.h"
#include "tests/support/login_record.h"

#include <gtest/gtest.h>

namespace {

TEST(LinuxLogins, OnlyLiveUserProcessesAreSessions) {
    const pid_t live = getpid();
    LoginDatabase database;
    database.Write({
        LoginRecord(BOOT_TIME, 0, "reboot", "~"),
        LoginRecord(LOGIN_PROCESS, live, "LOGIN", "tty2"),
        // A terminal that no session here has, so the recorded process is
        // the one shown, whatever terminals this computer has open.
        LoginRecord(USER_PROCESS, live, "alice", "pts/1048575", "10.0.0.5", "10.0.0.5"),
        LoginRecord(DEAD_PROCESS, live, "gone", "pts/1"),
        LoginRecord(USER_PROCESS, DeadPid(), "stale", "pts/2"),
        LoginRecord(USER_PROCESS, live, "", "pts/3"),
        LoginRecord(USER_PROCESS, 0, "pidzero", "pts/4"),
        LoginRecord(USER_PROCESS, -1, "pidminus", "pts/5"),
        LoginRecord(777, live, "garbage", "pts/6"),
        LoginRecord(USER_PROCESS, live, std::string(32, 'u'), std::string(32, 'l'),
               std::string(256, 'h')),
    });
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, 2u);  // the record's position in the file
    EXPECT_EQ(sessions[0].user, "alice");
    EXPECT_EQ(sessions[0].winStationName, "pts/1048575");
    EXPECT_EQ(sessions[0].clientName, "10.0.0.5");
    EXPECT_EQ(sessions[0].programPid, live);
    EXPECT_EQ(sessions[1].id, 9u);
    // Full-width fields have no zero byte: each is read to its size, no further.
    EXPECT_EQ(sessions[1].user, std::string(32, 'u'));
    EXPECT_EQ(sessions[1].winStationName, std::string(32, 'l'));
    EXPECT_EQ(sessions[1].clientName, std::string(256, 'h'));
}

TEST(LinuxLogins, AReusedPidsRecordIsNotShown) {
    // A session killed without its record cleared, its pid taken over later
    // by a process of another: the record names a live process that began
    // after the record was written. The record of the same process written
    // after it began, and one without a time, stay.
    ChildProcess paused;
    paused.pid = PausedChild();
    const pid_t child = paused.pid;
    ASSERT_GT(child, 0);
    const std::int64_t now = time(nullptr);
    utmpx killed = LoginRecord(USER_PROCESS, child, "killed", "pts/1048571", "pc1");
    killed.ut_tv.tv_sec = static_cast<std::int32_t>(now - 180);
    utmpx own = LoginRecord(USER_PROCESS, child, "own", "pts/1048572", "pc2");
    own.ut_tv.tv_sec = static_cast<std::int32_t>(now);
    const utmpx untimed = LoginRecord(USER_PROCESS, child, "untimed", "pts/1048573", "pc3");
    LoginDatabase database;
    database.Write({killed, own, untimed});
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    paused.End();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].user, "own");
    EXPECT_EQ(sessions[0].id, 1u);
    EXPECT_EQ(sessions[1].user, "untimed");
}

TEST(LinuxLogins, DamagedOrMissingDatabases) {
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, getpid(), "bob", "pts/0")}, 100);
    const std::vector<ShownSession> sessions = RecordsFileSessions();
    ASSERT_EQ(sessions.size(), 1u);  // the cut-off record at the end is no record
    EXPECT_EQ(sessions[0].user, "bob");

    // A file that is not there has no sessions; one that is there but cannot
    // be read (a directory in its place) is a failure, not an empty list.
    LinuxUseLoginDatabase((database.path() + "-missing").c_str());
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::None).empty());
    LinuxUseLoginDatabase(::testing::TempDir().c_str());
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::Failed).empty());

    // Garbage throughout: no type of a user process, so no session.
    utmpx garbage;
    std::memset(&garbage, 0xFF, sizeof garbage);
    database.Write({garbage, garbage, garbage}, sizeof garbage - 1);
    EXPECT_TRUE(RecordsFileSessions(SessionsRead::None).empty());

    // Every byte filled, but for a live user process: each field is read to
    // its end and no further, and the program prints it whole.
    utmpx full;
    std::memset(&full, 'A', sizeof full);
    full.ut_type = USER_PROCESS;
    full.ut_pid = getpid();
    // A time of this process's life, so that the record is its own.
    full.ut_tv.tv_sec = static_cast<std::int32_t>(time(nullptr));
    database.Write({full});
    const std::vector<ShownSession> filled = RecordsFileSessions();
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].user, std::string(sizeof full.ut_user, 'A'));
    EXPECT_EQ(filled[0].clientName, std::string(sizeof full.ut_host, 'A'));
    EXPECT_EQ(filled[0].clientAddress.AddressFamily, 23u);
}

// True when another process may take the records file's write lock now, as
// a login daemon takes it to write a record.
bool AWriterMayLock(const std::string& path) {
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinuxLogins, OneReadOfTheRecordsKeepsItsLockWhileAnotherEnds) {
    // Two walk threads reading this computer's records at once: the one
    // that ends first must not take away the lock of the other.
    LoginDatabase database;
    database.Write({LoginRecord(USER_PROCESS, getpid(), "bob", "pts/0")});
    const int held = open(database.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(LockRecordsForReading(held));
    EXPECT_FALSE(AWriterMayLock(database.path()));
    EXPECT_EQ(RecordsFileSessions().size(), 1u);
    EXPECT_FALSE(AWriterMayLock(database.path()));
    close(held);
    EXPECT_TRUE(AWriterMayLock(database.path()));
}

}  // namespace
