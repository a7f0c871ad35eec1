// The user sessions of this computer from its login records file, and the
// rules that turn a login record into a session wherever the record was read.
#pragma once

#include "platform/linux/linux_proc.h"
#include "platform/linux/linux_record_layouts.h"
#include "platform/linux/linux_session.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

// The fields of one login record that the layer reads, in whatever layout
// the record came.
struct RecordedLogin {
    std::uint32_t position = 0;  // the record's 0-based place in its file
    std::string user;
    std::string line;
    std::string host;
    std::int32_t address[4] = {0, 0, 0, 0};  // ut_addr_v6, network order
    pid_t pid = 0;
    std::int64_t loginTime = WTSTimeUnknown;  // seconds since 1970
};

// Appends the logins of the whole records in `bytes`, laid out by `layout`:
// those of type USER_PROCESS with a user name whose process isAlive tells
// still exists. Records are numbered from *position on, which ends past the
// last record; a cut-off last record is no record.
void AppendRecordedLogins(std::string_view bytes, const RecordLayout& layout,
                          std::uint32_t* position, const std::function<bool(pid_t)>& isAlive,
                          std::vector<RecordedLogin>* logins);

// This build's own layout of a record, as its C library's header gives it.
const RecordLayout& BuildRecordLayout();

// The session of a login, numbered by its record's place: active since the
// record's time, its initial program read from process `program`.
LinuxSession SessionOfLogin(const RecordedLogin& login, pid_t program);

// The process whose command line is a login's initial program: the leader of
// the session on the login's terminal, found by the terminal's device number
// among `leaders` (a login daemon records its own process, not the user's
// shell), else the recorded process.
pid_t InitialProcessOfLogin(const RecordedLogin& login, std::uint64_t terminal,
                            const std::unordered_map<std::uint64_t, pid_t>& leaders);

// The same rule for a login whose leader `search` looked for.
pid_t InitialProcessOfLogin(const RecordedLogin& login, const LeaderSearch& search);

// The seconds that a terminal has been idle at `now`, from the last access
// time of its device, as `w` counts them: 0 when the time lies ahead.
std::int64_t IdleSecondsSince(std::int64_t lastAccess, std::int64_t now);

// Takes the shared lock on the records file open at `fd` that its writers
// respect, as the C library takes it, waiting at most ten seconds, as the C
// library would. The lock is this open's own and goes with its descriptor.
// False when it cannot be had.
bool LockRecordsForReading(int fd);

// True when the login records file is there at all.
bool RecordsFileExists();

// Reads the login records file once, under its lock, and gives its live user
// sessions in file order. None when the file does not exist or holds no live
// session; Failed when it exists but cannot be opened, locked or read.
SessionsRead ReadRecordsFileSessions(std::vector<LinuxSession>* sessions);
