// The one decimal parser and hex digit rule that every part reads numbers by.
#include "text/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(DecimalNumber, DigitsAloneUpToTheirBound) {
    constexpr std::uint64_t Top = UINT64_MAX;
    const struct {
        std::string text;
        std::uint64_t most;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 9, 0},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"", 65535, std::nullopt},
        {"12a", 65535, std::nullopt},
        {"+1", 65535, std::nullopt},
        {"-1", 65535, std::nullopt},
        {" 1", 65535, std::nullopt},
        // The bound is the value's, not the number of digits.
        {"0000000000000000000000042", 42, 42},
        {"43", 42, std::nullopt},
        // At the edge of 64 bits, nothing wraps.
        {"18446744073709551615", Top, Top},
        {"18446744073709551616", Top, std::nullopt},
        {"99999999999999999999", Top, std::nullopt},
        {"5", 4, std::nullopt},
        {"0", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalNumber(c.text, c.most), c.value) << c.text;
        const std::u16string units(c.text.begin(), c.text.end());
        EXPECT_EQ(DecimalNumber(units, c.most), c.value) << c.text;
    }
    // A unit whose low byte is a digit is not one.
    EXPECT_EQ(DecimalNumber(u"1\u0131", 99), std::nullopt);
    EXPECT_EQ(DecimalNumber(u"\uFF11", 99), std::nullopt);  // FULLWIDTH DIGIT ONE
}

TEST(HexDigitValue, BothCasesAndNothingBeside) {
    const struct {
        char16_t unit;
        int value;
    } cases[] = {
        {u'0', 0},  {u'9', 9},   {u'a', 10}, {u'f', 15}, {u'A', 10}, {u'F', 15},
        {u'/', -1}, {u':', -1},  {u'@', -1}, {u'G', -1}, {u'`', -1}, {u'g', -1},
        {0x0130, -1}, {0xFF41, -1},  // units beyond ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigitValue(c.unit), c.value) << static_cast<unsigned>(c.unit);
        if (c.unit < 0x80) {
            EXPECT_EQ(HexDigitValue(static_cast<char>(c.unit)), c.value);
        }
    }
}

}  // namespace
