// The user sessions of this computer from its login-records file.
#pragma once

#include "platform/linux/logins.h"
#include "platform/linux/record_layouts.h"
#include "platform/linux/session.h"

#include <vector>

// This build's own layout of a record, as its C library's header gives it.
const RecordLayout& BuildRecordLayout();

// Takes the shared lock on the records file open at `fd` that its writers
// respect, as the C library takes it, waiting at most ten seconds, as the C
// library would. The lock is this open's own and goes with its descriptor.
// False when it cannot be had.
bool LockRecordsForReading(int fd);

// True when the login records file is there at all.
bool RecordsFileExists();

// Reads the login records file once, under its lock, and gives its live user
// sessions in file order, by the rules of AppendRecordedSessions and
// FinishRecordedSessions. None when the file does not exist or holds no
// live session; Failed when it exists but cannot be opened, locked or read.
SessionsRead ReadRecordsFileSessions(LinuxSessions* sessions);
