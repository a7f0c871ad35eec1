// Standard output on a POSIX system, shared by the layers hosted on one. No
// terminal of a POSIX system takes UTF-16 units, so every part goes out as
// bytes, encoded straight into one buffer of the program's own and written
// from it in runs: when it is full, at each flush (the end of each server's
// part of a walk, and the end of the run) and, where standard output is a
// terminal, at the end of each print that holds a line end, so that a user
// sees each line as it comes, among standard error's, as a terminal's stream
// of the C library would show it.
#include "platform/posix/standard_output.h"

#include "platform/common/process/output_encoding.h"
#include "platform/common/settings/system_calls.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/run_stop.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

const char PlatformLineEnd[] = "\n";

namespace {

// Written once it holds this much; a part of a walk, written whole, may hold
// more.
constexpr std::size_t RunSize = 64 * 1024;

// Written by one thread at a time: the one that writes to standard output
// (a walk's threads hold their parts back, and the walk writes them under its
// lock).
std::string Pending;

// A write failed: the output of the run is not whole.
bool Lost = false;

// Output to a closed descriptor is lost as surely as a failed write.
bool OutputWasClosed = false;

bool OutputIsTerminal() {
    // Asked once: what standard output is does not change during a run.
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void WritePending() {
    if (!Pending.empty()) {
        if (!WriteDescriptor(STDOUT_FILENO, Pending)) {
            // Nothing more of the run can be seen: it ends here.
            Lost = true;
            NoteOutputLost(false);
        }
        Pending.clear();
    }
}

}  // namespace

void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form) {
    const std::size_t at = Pending.size();
    AppendOutputBytes(Pending, std::u16string_view(units, count), form);
    if (Pending.size() >= RunSize ||
        (OutputIsTerminal() && Pending.find('\n', at) != std::string::npos)) {
        WritePending();
    }
}

// The program's line goes out as the layer's own diagnostics do.
void WriteStandardError(const char16_t* units, std::size_t count) {
    SystemWriteStandardError(std::u16string(units, count));
}

bool FlushStandardOutput() {
    WritePending();
    return !Lost && !OutputWasClosed;
}

void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (fd == STDOUT_FILENO) {
                // No server is asked what no one will read.
                OutputWasClosed = true;
                NoteOutputLost(true);
            }
            // The lowest free descriptor is the one just found closed.
            static_cast<void>(open("/dev/null", O_RDWR));
        }
    }
}
