#include "text/console.h"

#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ConsolePrint, FillsConversionsInOrder) {
    TakeCapturedOutput();
    ConsolePrint(u"a %s b %d c %s\n", {TextArg(u"x"), NumberArg(-7), TextArg(u"")});
    EXPECT_EQ(TakeCapturedOutput(), "a x b -7 c \n");
}

TEST(ConsolePrint, MissingTextPrintsNull) {
    TakeCapturedOutput();
    ConsolePrint(u"[%s][%s]", {TextArg(static_cast<const char16_t*>(nullptr)),
                               TextArg(std::optional<std::u16string>())});
    EXPECT_EQ(TakeCapturedOutput(), "[(null)][(null)]");
}

TEST(ConsolePrint, NumbersAreSigned32Bit) {
    const struct {
        std::int32_t number;
        const char* text;
    } cases[] = {{0, "0"}, {65534, "65534"}, {-1, "-1"}, {INT32_MIN, "-2147483648"},
                 {INT32_MAX, "2147483647"}};
    for (const auto& c : cases) {
        TakeCapturedOutput();
        ConsolePrint(u"%d", {NumberArg(c.number)});
        EXPECT_EQ(TakeCapturedOutput(), c.text);
    }
}

TEST(ConsolePrint, ArgumentsAreNeverReadAsFormats) {
    TakeCapturedOutput();
    ConsolePrint(u"user %s!\n", {TextArg(u"%s%n%d%%")});
    EXPECT_EQ(TakeCapturedOutput(), "user %s%n%d%%!\n");
}

TEST(ConsolePrint, WritesEachUnitAsOneByteOrOneQuestionMark) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00e9\u00ff\u0001", "\xe9\xff\x01"},  // below 256: the byte itself
        {u"\u0100", "?"},
        {u"a\u0141b\n", "a?b\n"},                // the message goes on past it
        {u"\U0001F600", "?"},                    // a surrogate pair is one character
        {u"\xD800x", "?x"},                      // a lone high surrogate
        {u"\xDC00\xD800", "??"},                 // a reversed pair is two characters
        {u"tab\tcr\r", "tab\tcr\r"},
    };
    for (const auto& c : cases) {
        TakeCapturedOutput();
        ConsolePrint(u"%s", {TextArg(c.text.c_str())});
        EXPECT_EQ(TakeCapturedOutput(), c.bytes);
    }
}

TEST(ConsolePrint, OtherPercentSequencesStandAsWritten) {
    TakeCapturedOutput();
    ConsolePrint(u"100% %x %");
    EXPECT_EQ(TakeCapturedOutput(), "100% %x %");
}

TEST(ConsoleWriteNarrow, WritesTheTextUnchanged) {
    TakeCapturedOutput();
    ConsoleWriteNarrow("Usage:\n%s \xe9\n");
    EXPECT_EQ(TakeCapturedOutput(), "Usage:\n%s \xe9\n");
}

}  // namespace
