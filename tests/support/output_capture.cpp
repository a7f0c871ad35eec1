/*
 * Keeps what the program writes in three in-memory stores: encoded bytes, UTF-16 units and error
 * lines. Two flags steer each write to standard output: it is dropped, kept as units or kept as
 * bytes. Each Take function swaps its store with an empty string, so a second call returns only
 * what came in between. The flags outlast a Take, so a test that sets one has to reset it.
 */
#include "tests/support/output_capture.h"

#include "platform/common/process/output_encoding.h"
#include "platform/platform.h"

namespace {

std::string& Captured() {
    static std::string captured;
    return captured;
}

std::u16string& CapturedUnits() {
    static std::u16string captured;
    return captured;
}

std::string& CapturedError() {
    static std::string captured;
    return captured;
}

bool Losing = false;
bool ShowingUnits = false;

}  // namespace

const char PlatformLineEnd[] = "\n";

// Encoded as a layer's standard output encodes it.
void WriteStandardOutput(const char16_t* units, std::size_t count, OutputForm form) {
    // Tested before the form is chosen, so both stores lose the write; what they already held
    // stays.
    if (Losing) {
        return;
    }
    const std::u16string_view output(units, count);
    if (ShowingUnits) {
        AppendOutputUnits(CapturedUnits(), output, form, PlatformTexts);
    } else {
        AppendOutputBytes(Captured(), output, form);
    }
}

// Neither flag applies here: error lines are kept as bytes even while standard output is being
// lost.
void WriteStandardError(const char16_t* units, std::size_t count) {
    CapturedError() += OutputBytes(std::u16string_view(units, count), OutputIsText) + "\n";
}

bool FlushStandardOutput() { return !Losing; }

void ShowCapturedOutputAsUnits(bool units) { ShowingUnits = units; }

std::u16string TakeCapturedUnits() {
    std::u16string taken;
    taken.swap(CapturedUnits());
    return taken;
}

void LoseCapturedOutput(bool lose) { Losing = lose; }

std::string TakeCapturedOutput() {
    std::string taken;
    taken.swap(Captured());
    return taken;
}

std::string TakeCapturedError() {
    std::string taken;
    taken.swap(CapturedError());
    return taken;
}
