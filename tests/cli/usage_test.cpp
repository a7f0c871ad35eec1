#include "cli/usage.h"

#include "tests/support/output_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the text ends with a line end";
    return lines;
}

std::string Usage(bool withIntro) {
    TakeCapturedOutput();
    ShowUsage(withIntro);
    return TakeCapturedOutput();
}

TEST(ShowUsage, IntroductionComesFirstWhenAsked) {
    const std::string withIntro = Usage(true);
    const std::string without = Usage(false);
    const std::string intro =
        "Quarrow is a command-line tool to provide information on Citrix or\n"
        "Terminal Server Sessions from a particular server within a Domain. \n\n"
        "This utility was written to provide an administrator or helpdesk operator\n"
        "session information related to a particular session number or username,\n"
        "located on a given server or servers.\n\n";
    EXPECT_EQ(withIntro, intro + without);
    // Two empty lines between the introduction and the credit line.
    EXPECT_EQ(withIntro.find("servers.\n\n\nQuarrow is freeware"), intro.size() - 10);
}

TEST(ShowUsage, BodyHasTheLineStructureOfTheHelpText) {
    const std::vector<std::string> lines = Lines(Usage(false));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[0], "");                         // begins with an empty line
    EXPECT_NE(lines[1].find("freeware"), std::string::npos);
    EXPECT_EQ(lines[3], "");                         // the maker line ends with an empty line
    EXPECT_EQ(lines[5], "");                         // and so does the thanks line
    EXPECT_EQ(lines[6], "Usage:");
    EXPECT_EQ(lines[7], "Quarrow [ username | sessionid | * ] [/SERVER:servername]");
    EXPECT_EQ(lines[16], "     /?                  This help information.");
    EXPECT_EQ(lines[26], " Citrix Server.");
    EXPECT_EQ(lines[41], "beginning with MY in the current domain.");
    EXPECT_EQ(lines[47], "that errors in Quarrow may cause.");
    EXPECT_EQ(lines[48], "");
    EXPECT_EQ(lines[51], "OF THIS PRODUCT.");  // the last line, no empty line after it
    for (std::size_t i = 49; i < 52; ++i) {
        for (char c : lines[i]) {
            EXPECT_FALSE(c >= 'a' && c <= 'z') << lines[i];
        }
    }
}

TEST(ShowUsage, SameTextEveryTime) {
    // Either form, asked for again and again and in turn with the other, is
    // the whole text each time: nothing is used up by being printed once.
    const std::string withIntro = Usage(true);
    const std::string without = Usage(false);
    ASSERT_EQ(Lines(without).size(), 52u);
    ASSERT_EQ(Lines(withIntro).size(), 52u + 7u);  // five lines of introduction, two empty
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Usage(true), withIntro) << round;
        EXPECT_EQ(Usage(false), without) << round;
        EXPECT_EQ(Usage(false), without) << round;
        EXPECT_EQ(Usage(true), withIntro) << round;
    }
}

}  // namespace
