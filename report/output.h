// Where the writers' finished output goes: standard output, through the seam,
// or the part that this thread holds back for a walk that writes its servers'
// parts in list order.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

// Output held back: its units, and what they are written as.
struct OutputPart {
    std::u16string units;
    OutputForm form = OutputIsText;
};

// Writes finished output: to this thread's part when one is set, else to
// standard output, where the layer encodes it for what standard output is.
void WriteOutput(std::u16string_view units, OutputForm form);

// From now on, appends what this thread writes to *part instead of writing it
// to standard output; null writes to standard output again. Other threads are
// not affected.
void DivertOutput(OutputPart* part);

// Writes a part held back, as it stands.
void WriteOutputPart(const OutputPart& part);

// This thread's part, or null when its output goes to standard output.
OutputPart* ThisThreadsPart();

// The buffer in which output that is not held back is made. One serves the
// process, as such output comes from one thread at a time, the one that
// writes to standard output (a walk's threads hold theirs back).
std::u16string& UnheldOutputBuffer();

// Makes output with make(units), which appends to `units`, and writes it as
// WriteOutput does; the output is made in place (in this thread's part, or
// in UnheldOutputBuffer), so that making it allocates nothing once the
// buffer has grown.
template <typename Make>
void MakeOutput(OutputForm form, Make make) {
    if (OutputPart* part = ThisThreadsPart()) {
        make(part->units);
        part->form = form;
        return;
    }
    std::u16string& buffer = UnheldOutputBuffer();
    buffer.clear();
    make(buffer);
    WriteStandardOutput(buffer.data(), buffer.size(), form);
}

// Writes one line of the program's own to standard error, whatever the
// writer: `line` without its line end, as AppendReportText makes it.
void WriteErrorLine(std::u16string_view line);
