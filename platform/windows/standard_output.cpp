// Standard output on Windows: the program's bytes gathered here and written
// in runs, to a console as code units, to anything else unchanged.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <string>

const char PlatformLineEnd[] = "\r\n";

namespace {

constexpr std::size_t RunSize = 64 * 1024;

std::string Pending;
bool Lost = false;

void WritePending() {
    if (!Pending.empty()) {
        Lost = !SystemWriteStandardOutput(Pending.data(), Pending.size()) || Lost;
        Pending.clear();
    }
}

}  // namespace

void WriteStandardOutput(const char* bytes, std::size_t count) {
    Pending.append(bytes, count);
    if (Pending.size() >= RunSize) {
        WritePending();
    }
}

bool FlushStandardOutput() {
    WritePending();
    return !Lost;
}
