// Login records as the C library lays them out, written by the tests.
#pragma once

#include "platform/linux/record_layouts.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utmpx.h>

// Copies `text` into a fixed field, without its zero when it fills the field.
template <std::size_t N>
void FillField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Writes the IPv4 or IPv6 address `text` into the 16 bytes at `bytes`.
inline void PutAddress(const char* text, void* bytes) {
    if (inet_pton(AF_INET, text, bytes) != 1) {
        inet_pton(AF_INET6, text, bytes);
    }
}

// A record of `type` for process `pid`, with the IPv4 or IPv6 address
// `address` when one is given.
inline utmpx LoginRecord(short type, pid_t pid, const std::string& user, const std::string& line,
                         const std::string& host = "", const char* address = nullptr) {
    utmpx record{};
    record.ut_type = type;
    record.ut_pid = pid;
    FillField(record.ut_user, user);
    FillField(record.ut_line, line);
    FillField(record.ut_host, host);
    if (address != nullptr) {
        PutAddress(address, &record.ut_addr_v6[0]);
    }
    return record;
}

// The bytes of one record, as the records file holds it.
inline std::string RecordBytes(const utmpx& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Writes `value` into `size` bytes at `at`, in the given byte order.
inline void PutNumber(std::string& bytes, std::size_t at, std::size_t size, std::uint64_t value,
                      bool bigEndian) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t index = bigEndian ? at + size - 1 - i : at + i;
        bytes[index] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// The bytes of one record as the C library of `layout`'s machine writes it,
// built from the layout's offsets alone.
inline std::string LaidOutRecord(const RecordLayout& layout, short type, std::int32_t pid,
                                 const std::string& user, const std::string& line,
                                 const std::string& host = "", const char* address = nullptr,
                                 std::int64_t seconds = 0) {
    std::string bytes(layout.size, '\0');
    PutNumber(bytes, layout.type, 2, static_cast<std::uint16_t>(type), layout.bigEndian);
    PutNumber(bytes, layout.pid, 4, static_cast<std::uint32_t>(pid), layout.bigEndian);
    bytes.replace(layout.line, std::min(line.size(), RecordLineSize), line, 0, RecordLineSize);
    bytes.replace(layout.user, std::min(user.size(), RecordUserSize), user, 0, RecordUserSize);
    bytes.replace(layout.host, std::min(host.size(), RecordHostSize), host, 0, RecordHostSize);
    PutNumber(bytes, layout.seconds, layout.secondsSize, static_cast<std::uint64_t>(seconds),
              layout.bigEndian);
    if (address != nullptr) {
        PutAddress(address, &bytes[layout.address]);
    }
    return bytes;
}
