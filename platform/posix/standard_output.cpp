// Standard output through the C library's buffered stream, shared by the
// layers hosted on a POSIX system.
#include "platform/platform.h"

#include <cstdio>

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char* bytes, std::size_t count) {
    // A failed write is not reported to the program: it checks none.
    static_cast<void>(std::fwrite(bytes, 1, count, stdout));
}

void FlushStandardOutput() { static_cast<void>(std::fflush(stdout)); }
