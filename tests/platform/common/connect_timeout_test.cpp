// The connect-timeout setting's one reading rule.
#include "platform/common/settings/connect_timeout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConnectTimeout, ReadFromItsSetting) {
    const std::string bad = " is not a whole number of seconds from 1 to 300; using 5";
    const struct {
        const char* text;
        std::uint32_t seconds;
        std::string complaint;
    } cases[] = {
        {nullptr, 5, ""},  // not set: the default, in silence
        {"1", 1, ""},
        {"30", 30, ""},
        {"300", 300, ""},
        {"0300", 300, ""},  // leading zeros count for nothing
        {"", 5, "QUARROW_CONNECT_TIMEOUT=" + bad},
        {"abc", 5, "QUARROW_CONNECT_TIMEOUT=abc" + bad},
        {"0", 5, "QUARROW_CONNECT_TIMEOUT=0" + bad},
        {"000", 5, "QUARROW_CONNECT_TIMEOUT=000" + bad},
        {"301", 5, "QUARROW_CONNECT_TIMEOUT=301" + bad},
        {"-5", 5, "QUARROW_CONNECT_TIMEOUT=-5" + bad},
        {" 5", 5, "QUARROW_CONNECT_TIMEOUT= 5" + bad},
        {"5s", 5, "QUARROW_CONNECT_TIMEOUT=5s" + bad},
        {"2.5", 5, "QUARROW_CONNECT_TIMEOUT=2.5" + bad},
        // Past 64 bits: no wrap to a small number.
        {"18446744073709551621", 5, "QUARROW_CONNECT_TIMEOUT=18446744073709551621" + bad},
        // A terminal's controls, and bytes beyond ASCII, are not written out.
        {"\x1b[2J\xc3\xa9", 5, "QUARROW_CONNECT_TIMEOUT=?[2J??" + bad},
    };
    for (const auto& c : cases) {
        std::string complaint = "left over";
        EXPECT_EQ(ConnectTimeoutFromSetting(c.text, &complaint), c.seconds)
            << (c.text ? c.text : "(not set)");
        EXPECT_EQ(complaint, c.complaint) << (c.text ? c.text : "(not set)");
    }
}

// The deadline of one server leaves a reachable one its time after every
// connect timeout that the setting allows, and is 30 s for the default.
TEST(ConnectTimeout, TheServersDeadlineOutlastsIt) {
    EXPECT_EQ(ServerDeadlineSeconds(DefaultConnectTimeoutSeconds), 30u);
    for (std::uint32_t seconds = 1; seconds <= MostConnectTimeoutSeconds; ++seconds) {
        EXPECT_GE(ServerDeadlineSeconds(seconds), seconds + AnswerSeconds) << seconds;
    }
}

}  // namespace
