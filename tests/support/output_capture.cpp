#include "tests/support/output_capture.h"

#include "platform/platform.h"

namespace {

std::string& Captured() {
    static std::string captured;
    return captured;
}

}  // namespace

const char PlatformLineEnd[] = "\n";

void WriteStandardOutput(const char* bytes, std::size_t count) { Captured().append(bytes, count); }

void FlushStandardOutput() {}

std::string TakeCapturedOutput() {
    std::string taken;
    taken.swap(Captured());
    return taken;
}
