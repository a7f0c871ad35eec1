// base64 as coreutils writes it, and no other form.
#include "platform/linux/remote/base64.h"

#include <gtest/gtest.h>

namespace {

// Takes each pair through the encoder and back through the decoder, then gives the decoder
// malformed texts and a bound on the decoded bytes.
TEST(Base64, AsCoreutilsWritesItAndNoOtherForm) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\n", 3), "AP8K"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.bytes), c.text) << c.text;
        // The text put in first shows that decoding appends: "Zg==" leaves "keptf".
        std::string decoded = "kept";
        ASSERT_TRUE(DecodeBase64(c.text, 100, &decoded)) << c.text;
        EXPECT_EQ(decoded, "kept" + c.bytes) << c.text;
    }
    for (const char* text : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm-v"}) {
        std::string decoded = "kept";
        EXPECT_FALSE(DecodeBase64(text, 100, &decoded)) << text;
        // A refused text leaves the caller's string as it was, with no partly decoded bytes.
        EXPECT_EQ(decoded, "kept") << text;
    }
    std::string decoded;
    EXPECT_FALSE(DecodeBase64("Zm9vYg==", 3, &decoded));  // four bytes past a bound of three
    // Three bytes meet the bound exactly, so it is inclusive.
    EXPECT_TRUE(DecodeBase64("Zm9v", 3, &decoded));
}

}  // namespace
