// The one rule by which every layer reads the fan-out setting.
#include "platform/common/settings/fan_out.h"

#include <gtest/gtest.h>

namespace {

// Runs two tables of setting texts through their readers: a whole number from 1 to 256 for
// servers, or from 1 to 64 for sessions, is taken as it stands, and the other texts give the
// default, 32 or 16.
TEST(ServerFanOut, ReadFromItsSetting) {
    const struct {
        const char* text;
        std::uint32_t fanOut;
    } cases[] = {
        {nullptr, 32}, {"", 32}, {"1", 1}, {"8", 8}, {"0256", 256}, {"256", 256},
        {"257", 32}, {"0", 32}, {"-4", 32}, {" 4", 32}, {"4x", 32}, {"99999999999999999999", 32},
    };
    for (const auto& c : cases) {
        // The text is null in the unset case, and a null char pointer must not be streamed.
        EXPECT_EQ(FanOutFromSetting(c.text), c.fanOut) << (c.text ? c.text : "(absent)");
    }
}

TEST(SessionFanOut, ReadFromItsSetting) {
    const struct {
        const char* text;
        std::uint32_t fanOut;
    } cases[] = {
        {nullptr, 16}, {"", 16}, {"1", 1}, {"8", 8}, {"064", 64}, {"64", 64},
        {"65", 16}, {"0", 16}, {"-4", 16}, {" 4", 16}, {"4x", 16}, {"99999999999999999999", 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionFanOutFromSetting(c.text), c.fanOut) << (c.text ? c.text : "(absent)");
    }
}

}  // namespace
