// Tests of the ASCII case folding and comparisons.
#include <gtest/gtest.h>

#include <string>

#include "platform/asciicase.h"

using namespace kv;

TEST(AsciiCase, OnlyLettersFoldAndOtherBytesStay)
{
    // "@" and "[" sit next to "A" and "Z", "`" and "{" next to "a" and "z"; "É" is two UTF-8 bytes.
    const std::string text = "@AZ[`az{0\xC3\x89";
    EXPECT_EQ(LowerAsciiText(text), "@az[`az{0\xC3\x89");
    EXPECT_EQ(UpperAsciiText(text), "@AZ[`AZ{0\xC3\x89");
    EXPECT_EQ(UpperAscii(char16_t(u'z')), u'Z');
    EXPECT_EQ(UpperAscii(char16_t(0x00E9)), char16_t(0x00E9));
}

TEST(AsciiCase, ComparisonsIgnoreLetterCaseOnly)
{
    const struct {
        const char* A;
        const char* B;
        bool Same;
        int Order;
    } cases[] = {
        {"Arial", "ARIAL", true, 0},
        {"arial", "arial narrow", false, -1},
        {"b", "A", false, 1},
        {"@", "`", false, -1},           // not letters: compared as they are
        {"\xC3\xA9", "\xC3\x89", false, 1},  // non-ASCII bytes never fold, compared unsigned
        {"z", "\xC3\x89", false, -1},
        {"", "", true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameTextAscii(c.A, c.B), c.Same) << c.A << " / " << c.B;
        EXPECT_EQ(CompareTextAscii(c.A, c.B), c.Order) << c.A << " / " << c.B;
        EXPECT_EQ(CompareTextAscii(c.B, c.A), -c.Order) << c.B << " / " << c.A;
    }
}
