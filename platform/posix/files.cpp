#include "platform/posix/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Descriptor::~Descriptor() {
    if (fd >= 0) {
        static_cast<void>(close(fd));
    }
}

bool ReadDescriptor(int fd, std::size_t limit, std::string* text) {
    text->clear();
    // Grown as it fills, so that a small file costs little whatever the limit.
    std::size_t filled = 0;
    while (filled < limit) {
        if (text->size() == filled) {
            // With a limit of 10000 the sizes run 4096, 8192, 10000. There is room beyond `filled`
            // at each read, so a result of 0 means the end of the file.
            text->resize(std::min(limit, std::max<std::size_t>(4096, filled * 2)));
        }
        const ssize_t got = read(fd, text->data() + filled, text->size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            text->clear();
            return false;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text->resize(filled);
    return true;
}

bool WriteDescriptor(int fd, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

FileRead OpenRegularFile(const char* path, Descriptor* file) {
    // O_NONBLOCK lets the open of a FIFO return at once, where it would wait
    // for a writer; a regular file's reads do not heed it.
    file->fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file->fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    }
    struct stat status {};
    if (fstat(file->fd, &status) != 0) {
        return FileRead::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        // A FIFO would never end, a device such as /dev/zero would fill the
        // limit with what it makes up.
        errno = S_ISDIR(status.st_mode) ? EISDIR : 0;
        return FileRead::NotAFile;
    }
    return FileRead::Read;
}

std::string NotAFileText(int error) {
    return error == EISDIR ? "a folder, not a file"
                           : "not a regular file but a FIFO, a device or a socket";
}

FileRead ReadFilePrefix(const char* path, std::size_t limit, std::string* text) {
    text->clear();
    Descriptor file(-1);
    const FileRead opened = OpenRegularFile(path, &file);
    if (opened != FileRead::Read) {
        return opened;
    }
    return ReadDescriptor(file.fd, limit, text) ? FileRead::Read : FileRead::Failed;
}
