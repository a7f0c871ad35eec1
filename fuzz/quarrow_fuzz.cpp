// The whole program in-process on a domain and command line that the input
// chooses. A crash, a sanitizer report or any misuse of the platform that the
// simulation sees is a finding.
#include "fuzz/fuzz_case.h"
#include "platform/common/process/command_line.h"
#include "platform/platform.h"
#include "platform/sim/sim_domain.h"
#include "text/utf_text.h"

#include <cstdio>
#include <cstdlib>

// The program's output is not looked at; only what it does to the platform.
const char PlatformLineEnd[] = "\n";
void WriteStandardOutput(const char16_t* /*units*/, std::size_t /*count*/, OutputForm /*form*/) {}
void WriteStandardError(const char16_t* /*units*/, std::size_t /*count*/) {}
bool FlushStandardOutput() { return true; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzCase fuzzCase = DecodeFuzzCase(data, size);
    std::vector<std::u16string> arguments{u"quarrow"};
    for (const std::string& argument : fuzzCase.arguments) {
        arguments.push_back(Utf8ToUtf16(argument));
    }
    SimStart(std::move(fuzzCase.domain));
    RunQuarrowMain(arguments);
    const std::vector<std::string> misuse = SimFinish();
    if (!misuse.empty()) {
        for (const std::string& line : misuse) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::abort();
    }
    return 0;
}
