#include "report/json_writer.h"

#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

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
        const std::string bytes = Utf16ToUtf8(json);
        EXPECT_EQ(nlohmann::json::parse(bytes).get<std::string>(), c.value) << bytes;
        if (!c.written.empty()) {
            EXPECT_EQ(bytes, c.written);
        }
    }
}

}  // namespace
