#include "tests/support/output_capture.h"

#include "platform/platform.h"

namespace {

std::string& Captured() {
    static std::string captured;
    return captured;
}

bool Losing = false;

}  // namespace

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char* bytes, std::size_t count) {
    if (!Losing) {
        Captured().append(bytes, count);
    }
}

bool FlushStandardOutput() { return !Losing; }

void LoseCapturedOutput(bool lose) { Losing = lose; }

std::string TakeCapturedOutput() {
    std::string taken;
    taken.swap(Captured());
    return taken;
}
