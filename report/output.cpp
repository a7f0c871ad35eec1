#include "report/output.h"

namespace {

// Where this thread's output goes instead of standard output, if anywhere.
thread_local OutputPart* Diversion = nullptr;

}  // namespace

void WriteOutput(std::u16string_view units, OutputForm form) {
    if (Diversion != nullptr) {
        // One run writes with one writer, so a part is of one form.
        Diversion->units.append(units);
        Diversion->form = form;
    } else {
        WriteStandardOutput(units.data(), units.size(), form);
    }
}

void DivertOutput(OutputPart* part) { Diversion = part; }

OutputPart* ThisThreadsPart() { return Diversion; }

std::u16string& UnheldOutputBuffer() {
    static std::u16string buffer;
    return buffer;
}

void WriteOutputPart(const OutputPart& part) { WriteOutput(part.units, part.form); }

void WriteErrorLine(std::u16string_view line) { WriteStandardError(line.data(), line.size()); }
