#include "tests/support/output_capture.h"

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

bool Losing = false;
bool ShowingUnits = false;

}  // namespace

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char* bytes, std::size_t count) {
    if (!Losing) {
        Captured().append(bytes, count);
    }
}

bool StandardOutputShowsUnits() { return ShowingUnits; }

void WriteStandardOutputUnits(const char16_t* units, std::size_t count) {
    if (!Losing) {
        CapturedUnits().append(units, count);
    }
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
