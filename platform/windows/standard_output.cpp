// Standard output on Windows: the program's output gathered here and written
// in runs, to a console as UTF-16 units, to anything else as bytes.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

#include <string>

const char PlatformLineEnd[] = "\r\n";

namespace {

constexpr std::size_t RunSize = 64 * 1024;

std::string Pending;
std::u16string PendingUnits;
bool Lost = false;

void WritePending() {
    if (!Pending.empty()) {
        Lost = !SystemWriteStandardOutput(Pending.data(), Pending.size()) || Lost;
        Pending.clear();
    }
    if (!PendingUnits.empty()) {
        Lost = !SystemWriteConsoleUnits(PendingUnits.data(), PendingUnits.size()) || Lost;
        PendingUnits.clear();
    }
}

}  // namespace

bool StandardOutputShowsUnits() {
    // Asked once: what standard output is does not change during a run.
    static const bool console = SystemStandardOutputIsConsole();
    return console;
}

void WriteStandardOutput(const char* bytes, std::size_t count) {
    Pending.append(bytes, count);
    if (Pending.size() >= RunSize) {
        WritePending();
    }
}

void WriteStandardOutputUnits(const char16_t* units, std::size_t count) {
    PendingUnits.append(units, count);
    if (PendingUnits.size() >= RunSize) {
        WritePending();
    }
}

bool FlushStandardOutput() {
    WritePending();
    return !Lost;
}
