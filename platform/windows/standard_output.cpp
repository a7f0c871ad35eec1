// Standard output on Windows: the program's output gathered here and written
// in runs, to a console as UTF-16 units (so that every character shows, whatever
// the console's code page), to anything else as bytes.
#include "platform/common/process/output_encoding.h"
#include "platform/platform.h"
#include "platform/windows/system_api.h"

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

bool OutputIsConsole() {
    // Asked once: what standard output is does not change during a run.
    static const bool console = SystemStandardOutputIsConsole();
    return console;
}

}  // namespace

void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form) {
    const std::u16string_view output(units, count);
    if (OutputIsConsole()) {
        AppendOutputUnits(PendingUnits, output, form, PlatformTexts);
    } else {
        AppendOutputBytes(Pending, output, form);
    }
    if (Pending.size() >= RunSize || PendingUnits.size() >= RunSize) {
        WritePending();
    }
}

// The program's line goes out as the layer's own diagnostics do: UTF-8.
void WriteStandardError(const char16_t* units, std::size_t count) {
    SystemWriteStandardError(std::u16string(units, count));
}

bool FlushStandardOutput() {
    WritePending();
    return !Lost;
}
