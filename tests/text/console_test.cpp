#include "text/console.h"

#include "tests/support/output_capture.h"
#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
        {u"\u00e9\u00ff\u00a0", "\xe9\xff\xa0"},  // below 256: the byte itself
        {u"\u0100", "?"},
        {u"a\u0141b", "a?b"},                   // the message goes on past it
        {u"\U0001F600", "?"},                    // a surrogate pair is one character
        {u"\xD800x", "?x"},                      // a lone high surrogate
        {u"\xDC00\xD800", "??"},                 // a reversed pair is two characters
    };
    for (const auto& c : cases) {
        TakeCapturedOutput();
        ConsolePrint(u"%s", {TextArg(c.text.c_str())});
        EXPECT_EQ(TakeCapturedOutput(), c.bytes);
    }
}

TEST(ConsolePrint, ControlCharactersOfTextsAreQuestionMarksButTheFormatsLineEndsStay) {
    const std::u16string controls = std::u16string(u"\0\x01\t\n\r\x1b\x1f\x7f\x80\x9b\x9f", 11);
    TakeCapturedOutput();
    ConsolePrint(u"[%s]\n[%s]\n", {TextArg(u"a\x1b]0;owned\x07\nTS Session ID: 9"),
                                     TextArg(std::optional<std::u16string>(controls))});
    // The zero ends the text as a C string would.
    EXPECT_EQ(TakeCapturedOutput(), "[a?]0;owned??TS Session ID: 9]\n[]\n");
    const std::u16string rest = controls.substr(1);
    ConsolePrint(u"%s\n", {TextArg(rest.c_str())});
    EXPECT_EQ(TakeCapturedOutput(), "??????????\n");
}

// What the text report shows of each text, in each of the platform's forms.
TEST(AppendTerminalText, ControlsBecomeQuestionMarksInEitherForm) {
    const struct {
        std::u16string text;
        PlatformTextForm form;
        std::u16string shown;
    } cases[] = {
        {u"\u0141ukasz \u4e2d\U0001F600", TextsAreUtf16, u"\u0141ukasz \u4e2d\U0001F600"},
        {u"a\u001bb\u009bc\u0085\u00a0", TextsAreUtf16, u"a?b?c?\u00a0"},
        {u"\xD800", TextsAreUtf16, u"\xD800"},  // shown as the output can
        // The system's bytes: valid UTF-8 passes whole, its continuation
        // bytes 0x80 to 0xBF included.
        {u"\xc5\x81ukasz \xe4\xb8\xad\xf0\x9f\x98\x80 \xc2\xa0", TextsAreSystemBytes,
         u"\xc5\x81ukasz \xe4\xb8\xad\xf0\x9f\x98\x80 \xc2\xa0"},
        {u"\xc4\x80\xc4\x9b", TextsAreSystemBytes, u"\xc4\x80\xc4\x9b"},
        // A C1 control encoded in UTF-8 is one control.
        {u"a\xc2\x9b" u"2Jb\xc2\x85", TextsAreSystemBytes, u"a?2Jb?"},
        {u"\x1b[2J\x7f\n", TextsAreSystemBytes, u"?[2J??"},
        // Bytes that begin no sequence: 0x80 to 0x9F (a C1 control to an
        // 8-bit terminal) become "?", any other stays as it is.
        {u"\x9b" u"2J", TextsAreSystemBytes, u"?2J"},
        {u"M\xfcller \xe9\xff", TextsAreSystemBytes, u"M\xfcller \xe9\xff"},
        {u"x\xe2\x82", TextsAreSystemBytes, u"x\xe2?"},        // cut short
        {u"\xc0\xaf\xc1\x9b", TextsAreSystemBytes, u"\xc0\xaf\xc1?"},  // overlong
        {u"\xed\xa0\x80", TextsAreSystemBytes, u"\xed\xa0?"},  // an encoded surrogate
        {u"\xe0\x82\x9b", TextsAreSystemBytes, u"\xe0??"},      // an overlong C1 control
    };
    for (const auto& c : cases) {
        std::u16string shown;
        AppendTerminalText(shown, c.text, c.form);
        EXPECT_EQ(shown, c.shown) << Utf16ToUtf8(c.text);
    }
}

TEST(AppendJsonString, RealValuesWithControlsEscaped) {
    const struct {
        std::u16string text;
        PlatformTextForm form;
        std::string value;    // the UTF-8 of the string's value
        std::string written;  // the string as written, where it matters
    } cases[] = {
        {u"\u0141ukasz \u4e2d\U0001F600", TextsAreUtf16, "\xc5\x81ukasz \xe4\xb8\xad\xf0\x9f\x98\x80", ""},
        {u"a\xD800" u"b\xDC00", TextsAreUtf16, "a\xef\xbf\xbd" "b\xef\xbf\xbd", ""},
        {u"\x1b[2J\n\t\"\\\x7f\x9b\x01", TextsAreUtf16, "\x1b[2J\n\t\"\\\x7f\xc2\x9b\x01",
         "\"\\u001b[2J\\n\\t\\\"\\\\\\u007f\\u009b\\u0001\""},
        {u"\xc5\x81ukasz \xf0\x9f\x98\x80", TextsAreSystemBytes, "\xc5\x81ukasz \xf0\x9f\x98\x80", ""},
        {u"M\xfcller\x9b\xe2\x82", TextsAreSystemBytes,
         "M\xef\xbf\xbdller\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", ""},
        {u"a\xc2\x9b\x1b", TextsAreSystemBytes, "a\xc2\x9b\x1b", "\"a\\u009b\\u001b\""},
    };
    for (const auto& c : cases) {
        std::u16string json;
        AppendJsonString(json, c.text, c.form);
        const std::string bytes = OutputBytes(json, true);
        EXPECT_EQ(nlohmann::json::parse(bytes).get<std::string>(), c.value) << bytes;
        if (!c.written.empty()) {
            EXPECT_EQ(bytes, c.written);
        }
    }
}

TEST(ConsoleOutput, AConsoleThatShowsUnitsGetsTheTextsOwnCharacters) {
    ShowCapturedOutputAsUnits(true);
    TakeCapturedUnits();
    ConsolePrint(u"%s\n", {TextArg(u"\u0141ukasz \u03a9 \u65e5\U0001F600\x1b")});
    EXPECT_EQ(TakeCapturedUnits(), u"\u0141ukasz \u03a9 \u65e5\U0001F600?\n");
    ConsoleUseJson(true);
    ConsoleWriteJsonLine(u"{\"user\":\"\u0141\"}");
    ConsoleUseJson(false);
    EXPECT_EQ(TakeCapturedUnits(), u"{\"user\":\"\u0141\"}\n");
    EXPECT_EQ(TakeCapturedOutput(), "");
    ShowCapturedOutputAsUnits(false);
}

TEST(ConsoleOutput, BytesAndUnitsOfEachKindOfOutput) {
    // The text report: below 256 the byte, else "?" a character.
    EXPECT_EQ(OutputBytes(u"\u00e9\u0141\U0001F600\xD800", false), "\xe9???");
    // JSON: UTF-8.
    EXPECT_EQ(OutputBytes(u"\u00e9\u0141\U0001F600", true),
              "\xc3\xa9\xc5\x81\xf0\x9f\x98\x80");
    // A console that shows units: the system's bytes read as UTF-8.
    EXPECT_EQ(OutputUnits(u"\xc5\x81\xe9", false, TextsAreSystemBytes), u"\u0141\ufffd");
    EXPECT_EQ(OutputUnits(u"\u0141\xD800", false, TextsAreUtf16), u"\u0141\xD800");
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
