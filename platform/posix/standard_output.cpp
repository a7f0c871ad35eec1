// Standard output through the C library's buffered stream, shared by the
// layers hosted on a POSIX system. No terminal of a POSIX system takes
// UTF-16 units, so every part goes out as bytes.
#include "platform/posix/standard_output.h"

#include "platform/common/process/output_encoding.h"
#include "platform/common/settings/system_calls.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form) {
    const std::string bytes = OutputBytes(std::u16string_view(units, count), form);
    // A failed write is not reported to the program: it checks none.
    static_cast<void>(std::fwrite(bytes.data(), 1, bytes.size(), stdout));
}

// The program's line goes out as the layer's own diagnostics do.
void WriteStandardError(const char16_t* units, std::size_t count) {
    SystemWriteStandardError(std::u16string(units, count));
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
