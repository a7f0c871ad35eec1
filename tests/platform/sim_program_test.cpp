// The simulated program's own exit statuses, which stand apart from the
// program's: 2 when the simulation cannot start, 70 after a misuse of the
// platform, and otherwise the program's own.
#include "platform/platform.h"
#include "platform/sim/sim_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Sets QUARROW_SIM for the rest of the test process; putenv keeps the buffer.
void SetDomainPath(const std::string& path) {
    static char setting[4096];
    std::snprintf(setting, sizeof setting, "QUARROW_SIM=%s", path.c_str());
    putenv(setting);
}

TEST(RunSimulatedProgram, ItsOwnStatusesStandApartFromTheProgramsOwn) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "quarrow-sim-program-test.json").string();
    std::ofstream(path, std::ios::binary) << R"({"hosts": {"TS": {"sessions": []}}})";
    SetDomainPath(path);
    const struct {
        int (*program)();
        int status;
        const char* err;  // the start of what goes to standard error
    } cases[] = {
        // The program's status, whatever it is, when it used the platform well.
        {[] { return 0; }, 0, ""},
        {[] { return 2; }, 2, ""},
        {[] { return 3; }, 3, ""},
        // A server left open is a misuse, whatever the program returned.
        {[] {
             static_cast<void>(WTSOpenServerW(u"TS"));
             return 0;
         },
         70, "quarrow-sim: misuse: server handle TS never closed"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int status = RunSimulatedProgram(c.program);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    }

    // No domain to run on: 2, and the program is never run.
    SetDomainPath(path + ".missing");
    bool ran = false;
    testing::internal::CaptureStderr();
    const int status = RunSimulatedProgram([&] {
        ran = true;
        return 0;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(err.rfind("quarrow-sim: " + path + ".missing: cannot read", 0), 0u) << err;
    std::remove(path.c_str());
}

}  // namespace
