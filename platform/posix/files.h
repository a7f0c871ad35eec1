// Files read whole on a POSIX system, each descriptor with one owner, and
// bytes written whole to a descriptor.
#pragma once

#include "platform/common/settings/file_read.h"

#include <cstddef>
#include <string>
#include <string_view>

// Owns one open file descriptor (or none, below 0) and closes it on every
// path.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// Opens the regular file at `path` for reading into *file, without waiting
// on a FIFO or a device, and says what came of it: Read when *file is open,
// else Missing, NotAFile (errno EISDIR for a folder) or Failed, with errno
// telling why.
FileRead OpenRegularFile(const char* path, Descriptor* file);

// What OpenRegularFile's NotAFile was, from the errno it left, to follow
// "is" or a comma: "a folder, not a file", or what else it may be.
std::string NotAFileText(int error);

// Reads at most `limit` bytes from the start of the regular file at `path`
// into *text, which is left empty unless the file was read.
FileRead ReadFilePrefix(const char* path, std::size_t limit, std::string* text);

// Reads at most `limit` bytes from the open descriptor's current position
// into *text, retrying interrupted reads. False when a read fails.
bool ReadDescriptor(int fd, std::size_t limit, std::string* text);

// Writes every byte of `bytes` to the open descriptor, through short and
// interrupted writes. False when a write fails or takes nothing.
bool WriteDescriptor(int fd, std::string_view bytes);
