// Standard output through the C library's buffered stream, shared by the
// layers hosted on a POSIX system.
#include "platform/posix/standard_output.h"

#include "platform/platform.h"
#include "text/utf_text.h"

#include <cerrno>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char* bytes, std::size_t count) {
    // A failed write is not reported to the program: it checks none.
    static_cast<void>(std::fwrite(bytes, 1, count, stdout));
}

bool StandardOutputShowsUnits() { return false; }

void WriteStandardOutputUnits(const char16_t* units, std::size_t count) {
    // No terminal of a POSIX system takes units: they go out as UTF-8.
    const std::string bytes = Utf16ToUtf8(std::u16string_view(units, count));
    WriteStandardOutput(bytes.data(), bytes.size());
}

namespace {

// Output to a closed descriptor is lost as surely as a failed write.
bool OutputWasClosed = false;

}  // namespace

bool FlushStandardOutput() {
    // The stream's error flag stays set, so any earlier failed write counts.
    const bool flushed = std::fflush(stdout) == 0;
    return flushed && !OutputWasClosed && std::ferror(stdout) == 0;
}

void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            OutputWasClosed = OutputWasClosed || fd == 1;
            // The lowest free descriptor is the one just found closed.
            static_cast<void>(open("/dev/null", O_RDWR));
        }
    }
}
