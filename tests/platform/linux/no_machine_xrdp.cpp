// The layer's tests show this computer's sessions from records and logind
// files of their own making: an xrdp that the machine runs, or that the
// xrdp test runs beside them, is none of theirs. Set before the first test,
// once every static of the layer is made.
#include "platform/linux/local/xrdp_facts.h"

#include <gtest/gtest.h>

namespace {

class NoMachineXrdp : public ::testing::Environment {
public:
    void SetUp() override { LinuxUseXrdpFolders("/nonexistent/xrdp", "/nonexistent/log"); }
};

::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new NoMachineXrdp);

}  // namespace
