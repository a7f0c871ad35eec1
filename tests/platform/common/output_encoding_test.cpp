#include "platform/common/process/output_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputEncoding, BytesAndUnitsOfEachKindOfOutput) {
    // The text report: below 256 the byte, else "?" a character.
    EXPECT_EQ(OutputBytes(u"\u00e9\u0141\U0001F600\xD800", OutputIsText), "\xe9???");
    // JSON: UTF-8.
    EXPECT_EQ(OutputBytes(u"\u00e9\u0141\U0001F600", OutputIsJson),
              "\xc3\xa9\xc5\x81\xf0\x9f\x98\x80");
    // A console that shows units: the system's bytes read as UTF-8.
    EXPECT_EQ(OutputUnits(u"\xc5\x81\xe9", OutputIsText, TextsAreSystemBytes), u"\u0141\ufffd");
    EXPECT_EQ(OutputUnits(u"\u0141\xD800", OutputIsText, TextsAreUtf16), u"\u0141\xD800");
}

}  // namespace
