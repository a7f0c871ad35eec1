#include "text/terminal_text.h"

#include "text/utf_text.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
