// Login records as the C library lays them out, written by the tests.
#pragma once

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <utmpx.h>

// Copies `text` into a fixed field, without its zero when it fills the field.
template <std::size_t N>
void FillField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A record of `type` for process `pid`, with the IPv4 address `ipv4` when one
// is given.
inline utmpx LoginRecord(short type, pid_t pid, const std::string& user, const std::string& line,
                         const std::string& host = "", const char* ipv4 = nullptr) {
    utmpx record{};
    record.ut_type = type;
    record.ut_pid = pid;
    FillField(record.ut_user, user);
    FillField(record.ut_line, line);
    FillField(record.ut_host, host);
    if (ipv4 != nullptr) {
        inet_pton(AF_INET, ipv4, &record.ut_addr_v6[0]);
    }
    return record;
}

// The bytes of one record, as the records file holds it.
inline std::string RecordBytes(const utmpx& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
