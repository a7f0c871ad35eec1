// Standard output on Windows: the program's output gathered here and written
// in runs, to a console as UTF-16 units (so that every character shows, whatever
// the console's code page), to anything else as bytes. A write that fails
// ends the run there and then with ExitOutputFailed, as on POSIX: nothing
// more of it can be seen, so no server still in flight is waited for.
#include "platform/common/process/command_line.h"
#include "platform/common/process/output_encoding.h"
#include "platform/platform.h"
#include "platform/windows/system_api.h"

#include <string>

const char PlatformLineEnd[] = "\r\n";

namespace {

constexpr std::size_t RunSize = 64 * 1024;

std::string Pending;
std::u16string PendingUnits;
void WritePending() {
    if (!Pending.empty()) {
        if (!SystemWriteStandardOutput(Pending.data(), Pending.size())) {
            SystemEndProcess(ExitOutputFailed);
        }
        Pending.clear();
    }
    if (!PendingUnits.empty()) {
        if (!SystemWriteConsoleUnits(PendingUnits.data(), PendingUnits.size())) {
            SystemEndProcess(ExitOutputFailed);
        }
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

// A write that fails does not return.
bool FlushStandardOutput() {
    WritePending();
    return true;
}
