// How the GNU C library lays out a login record (struct utmp, the same as
// struct utmpx) on each machine that another server may be, so that records
// from any of them are read by explicit offsets on any other, whatever this
// build's own layout and byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One machine's layout: its byte order, the size of one record and the
// offset of every field that is read. The text fields have their fixed
// sizes on every machine (RecordLineSize, RecordUserSize, RecordHostSize).
struct RecordLayout {
    const char* machine;  // as `uname -m` names it
    bool bigEndian;
    std::size_t size;
    std::size_t type;     // ut_type, 2 bytes
    std::size_t pid;      // ut_pid, 4 bytes
    std::size_t line;     // ut_line
    std::size_t user;     // ut_user
    std::size_t host;     // ut_host
    std::size_t seconds;  // ut_tv.tv_sec
    std::size_t secondsSize;  // 4 (unsigned) or 8 (signed)
    std::size_t address;  // ut_addr_v6, 16 bytes in network order
};

inline constexpr std::size_t RecordLineSize = 32;
inline constexpr std::size_t RecordUserSize = 32;
inline constexpr std::size_t RecordHostSize = 256;

// The machines whose layout is known, and how many there are.
extern const RecordLayout RecordLayouts[];
extern const std::size_t RecordLayoutCount;

// The layout of the machine that `uname -m` names `machine`, whose C library
// has longs of `longBits` (0: not known), or null when the machine is not in
// the table. A kernel runs programs of its 32-bit peer too (armv7l programs
// on aarch64, s390 programs on s390x) and names its own machine all the
// same; every 32-bit C library lays records out in 384 bytes.
const RecordLayout* RecordLayoutOf(std::string_view machine, unsigned longBits);

// The fields of one record that are read, its texts cut at their first zero
// byte or at their field's end: views of the record's bytes, so that a
// record passed over costs no copy.
struct RecordFields {
    std::int16_t type = 0;
    std::int32_t pid = 0;
    std::string_view line;
    std::string_view user;
    std::string_view host;
    std::int64_t seconds = 0;  // since 1970 UTC
    std::int32_t address[4] = {0, 0, 0, 0};  // the bytes as stored: network order
};

// Reads the record at the start of `bytes` by `layout`. False when `bytes`
// is shorter than one record.
bool DecodeRecord(std::string_view bytes, const RecordLayout& layout, RecordFields* fields);
