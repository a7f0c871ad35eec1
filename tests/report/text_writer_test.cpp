#include "report/text_writer.h"

#include "report/output.h"

#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(PrintReportText, FillsConversionsInOrder) {
    TakeCapturedOutput();
    PrintReportText(u"a %s b %d c %s\n", {TextArg(u"x"), NumberArg(-7), TextArg(u"")});
    EXPECT_EQ(TakeCapturedOutput(), "a x b -7 c \n");
}

TEST(PrintReportText, MissingTextPrintsNull) {
    TakeCapturedOutput();
    PrintReportText(u"[%s][%s]", {TextArg(static_cast<const char16_t*>(nullptr)),
                               TextArg(std::optional<std::u16string>())});
    EXPECT_EQ(TakeCapturedOutput(), "[(null)][(null)]");
}

TEST(PrintReportText, NumbersAreSigned32Bit) {
    const struct {
        std::int32_t number;
        const char* text;
    } cases[] = {{0, "0"}, {65534, "65534"}, {-1, "-1"}, {INT32_MIN, "-2147483648"},
                 {INT32_MAX, "2147483647"}};
    for (const auto& c : cases) {
        TakeCapturedOutput();
        PrintReportText(u"%d", {NumberArg(c.number)});
        EXPECT_EQ(TakeCapturedOutput(), c.text);
    }
}

TEST(PrintReportText, ArgumentsAreNeverReadAsFormats) {
    TakeCapturedOutput();
    PrintReportText(u"user %s!\n", {TextArg(u"%s%n%d%%")});
    EXPECT_EQ(TakeCapturedOutput(), "user %s%n%d%%!\n");
}

TEST(PrintReportText, WritesEachUnitAsOneByteOrOneQuestionMark) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00e9\u00ff\u00a0", "\xe9\xff\xa0"},  // below 256: the byte itself
        {u"\u0100", "?"},
        {u"a\u0141b", "a?b"},                   // the message goes on past it
        {u"\U0001F600", "?"},                    // a surrogate pair is one character
        {u"\xD800x", "?x"},                      // a lone high surrogate
        {u"\xDC00\xD800", "??"},                 // a reversed pair is two characters
    };
    for (const auto& c : cases) {
        TakeCapturedOutput();
        PrintReportText(u"%s", {TextArg(c.text.c_str())});
        EXPECT_EQ(TakeCapturedOutput(), c.bytes);
    }
}

TEST(PrintReportText, ControlCharactersOfTextsAreQuestionMarksButTheFormatsLineEndsStay) {
    const std::u16string controls = std::u16string(u"\0\x01\t\n\r\x1b\x1f\x7f\x80\x9b\x9f", 11);
    TakeCapturedOutput();
    PrintReportText(u"[%s]\n[%s]\n", {TextArg(u"a\x1b]0;owned\x07\nTS Session ID: 9"),
                                     TextArg(std::optional<std::u16string>(controls))});
    // The zero ends the text as a C string would.
    EXPECT_EQ(TakeCapturedOutput(), "[a?]0;owned??TS Session ID: 9]\n[]\n");
    const std::u16string rest = controls.substr(1);
    PrintReportText(u"%s\n", {TextArg(rest.c_str())});
    EXPECT_EQ(TakeCapturedOutput(), "??????????\n");
}

TEST(ConsoleOutput, AConsoleThatShowsUnitsGetsTheTextsOwnCharacters) {
    ShowCapturedOutputAsUnits(true);
    TakeCapturedUnits();
    PrintReportText(u"%s\n", {TextArg(u"\u0141ukasz \u03a9 \u65e5\U0001F600\x1b")});
    EXPECT_EQ(TakeCapturedUnits(), u"\u0141ukasz \u03a9 \u65e5\U0001F600?\n");
    WriteOutput(u"{\"user\":\"\u0141\"}\n", OutputIsJson);
    EXPECT_EQ(TakeCapturedUnits(), u"{\"user\":\"\u0141\"}\n");
    EXPECT_EQ(TakeCapturedOutput(), "");
    ShowCapturedOutputAsUnits(false);
}

TEST(PrintReportText, OtherPercentSequencesStandAsWritten) {
    TakeCapturedOutput();
    PrintReportText(u"100% %x %");
    EXPECT_EQ(TakeCapturedOutput(), "100% %x %");
}

TEST(PrintNarrowText, WritesTheTextUnchanged) {
    TakeCapturedOutput();
    PrintNarrowText("Usage:\n%s \xe9\n");
    EXPECT_EQ(TakeCapturedOutput(), "Usage:\n%s \xe9\n");
}

}  // namespace
