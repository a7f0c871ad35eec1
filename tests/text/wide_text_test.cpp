#include "text/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EqualityCase {
    std::u16string left;
    std::u16string right;
    bool equal;
};

TEST(TextsEqualIgnoringCase, FoldsOnlyAsciiLetters) {
    const EqualityCase cases[] = {
        {u"ADMINISTRATOR", u"Administrator", true},
        {u"console", u"CoNsOlE", true},
        {u"", u"", true},
        {u"abc", u"abcd", false},
        {u"abcd", u"abc", false},
        {u"", u"a", false},
        {u"\u00e9", u"\u00c9", false},  // accented letters are compared unchanged
        {u"[", u"{", false},            // 0x5B is not folded to 0x7B
        {u"@", u"`", false},
        {u"/?", u"/?", true},
    };
    for (const EqualityCase& c : cases) {
        EXPECT_EQ(TextsEqualIgnoringCase(c.left.c_str(), c.right.c_str()), c.equal)
            << std::string(c.left.begin(), c.left.end()) << " vs "
            << std::string(c.right.begin(), c.right.end());
    }
}

// The folded keys by which names are found: A to Z alone, whether a name is
// bytes or units, and never by a unit's low byte or a byte's low seven bits.
TEST(FoldedText, FoldsOnlyAToZInBytesAndUnits) {
    EXPECT_EQ(FoldedBytes("SRV-A.Corp_Z@[`{"), "srv-a.corp_z@[`{");
    EXPECT_EQ(FoldedBytes("\xC1\xDA\xC9t\xC3\x89"), "\xC1\xDA\xC9t\xC3\x89");
    EXPECT_EQ(FoldedText(u"SRV-A.Corp_Z@[`{"), u"srv-a.corp_z@[`{");
    EXPECT_EQ(FoldedText(u"\u0141\u015A\u00C9\uFF21"), u"\u0141\u015A\u00C9\uFF21");
}

struct PrefixCase {
    std::u16string text;
    std::u16string prefix;
    std::size_t n;
    bool matches;
};

TEST(TextStartsWithIgnoringCase, ComparesExactlyNUnits) {
    const PrefixCase cases[] = {
        {u"/server:abc", u"/SERVER:", 8, true},
        {u"/SERVER:", u"/SERVER:", 8, true},
        {u"/SERVER", u"/SERVER:", 8, false},  // shorter than the prefix
        {u"/SERVERS:x", u"/SERVER:", 8, false},
        {u"anything", u"", 0, true},
        {u"", u"", 0, true},
        {u"myserver", u"MY*", 2, true},  // units past n are never read
        {u"xmy", u"MY", 2, false},
        {u"\u00c9cole", u"\u00e9", 1, false},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(TextStartsWithIgnoringCase(c.text.c_str(), c.prefix.c_str(), c.n), c.matches)
            << std::string(c.text.begin(), c.text.end()) << " / "
            << std::string(c.prefix.begin(), c.prefix.end());
    }
}

TEST(CopyTextBounded, NeverWritesPastTheField) {
    char16_t field[6];
    std::fill(std::begin(field), std::end(field), u'#');
    EXPECT_TRUE(CopyTextBounded(field, 5, u"abcd"));
    EXPECT_EQ(std::u16string(field), u"abcd");

    std::fill(std::begin(field), std::end(field), u'#');
    EXPECT_FALSE(CopyTextBounded(field, 5, u"abcde"));
    EXPECT_EQ(std::u16string(field), u"abcd");
    EXPECT_EQ(field[5], u'#');

    EXPECT_TRUE(CopyTextBounded(field, 1, u""));
    EXPECT_EQ(field[0], 0);
}

TEST(TextLength, CountsUnitsBeforeTheZero) {
    EXPECT_EQ(TextLength(u""), 0u);
    EXPECT_EQ(TextLength(u"\U0001F600x"), 3u);  // a surrogate pair is two units
}

TEST(AppendDecimal, AnyWidthAndEveryValue) {
    const struct {
        std::uint64_t value;
        int width;
        std::u16string text;
    } cases[] = {
        {0, 1, u"0"},
        {7, 4, u"0007"},
        {12345, 2, u"12345"},  // a width is a least, never a cut
        {18446744073709551615u, 1, u"18446744073709551615"},
        {18446744073709551615u, 20, u"18446744073709551615"},
        {42, 21, u"000000000000000000042"},
        {18446744073709551615u, 30, u"000000000018446744073709551615"},
        {3, 0, u"3"},
        {3, -5, u"3"},
    };
    for (const auto& c : cases) {
        std::u16string out = u"x";
        AppendDecimal(out, c.value, c.width);
        EXPECT_EQ(out, u"x" + c.text) << c.value << " " << c.width;
    }
}

}  // namespace
