// Colour text: names, hexadecimal forms and junk as a table, the colour table's order and
// spellings, and the lines of a pasted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/webcolors.h"

using namespace kv;

namespace {

struct TTextCase {
    const char* Text;
    int64_t Expected;  // red in the low byte; -1 none
};

const TTextCase TextCases[] = {
    {"red", 0x0000FF},
    {"Red", 0x0000FF},
    {"RED", 0x0000FF},
    {"gray", 0x808080},
    {"grey", -1},
    {"lightgrey", 0xD3D3D3},
    {"lightgray", -1},
    {"darkslategray", 0x4F4F2F},
    {"cornflowerblue", 0xED9564},
    {"#red", -1},
    {"#f0a", 0xAA00FF},
    {"#abc", 0xCCBBAA},
    {"#aabbcc", 0xCCBBAA},
    {"#AABBCC", 0xCCBBAA},
    {"0XFF00AA", 0xAA00FF},
    {"0xff00aa", 0xAA00FF},
    {"ff00aa", 0xAA00FF},
    {"abc", 0xCCBBAA},
    // Digits only are hexadecimal too: six digits are rrggbb, three are rgb.
    {"123456", 0x563412},
    {"255", 0x555522},
    {"#12345", -1},
    {"#1234567", -1},
    {" #aabbcc", -1},
    {"#aabbcc ", -1},
    {"", -1},
    {"#", -1},
    {"0x", -1},
    {"#0x1234", -1},
    {"#gggggg", -1},
    {"-12345", -1},
    {"#aabbcc\r\nwhite", 0xCCBBAA},
    {"\r\nwhite", -1},
    {"junk", -1},
};

}  // namespace

TEST(WebColors, ParseColorTextTable)
{
    for (const TTextCase& c : TextCases)
        EXPECT_EQ(ParseColorText(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(WebColors, TableHoldsOneSpellingInAscendingOrder)
{
    EXPECT_EQ(NetscapeColorCount, 140);
    EXPECT_STREQ(NetscapeColors[0].Name, "black");
    EXPECT_STREQ(NetscapeColors[139].Name, "white");
    for (int i = 1; i < NetscapeColorCount; ++i)
        EXPECT_LE(NetscapeColors[i - 1].Value, NetscapeColors[i].Value) << NetscapeColors[i].Name;
    for (const char* alt : {"darkgrey", "darkslategrey", "dimgrey", "grey", "lightgray", "lightslategrey", "slategrey"})
        EXPECT_EQ(ParseColorText(alt), -1) << alt;
    // Every name reads back as its own value.
    for (const TNetscapeColor& c : NetscapeColors)
        EXPECT_EQ(ParseColorText(c.Name), int64_t(WebColorToColor(c.Value))) << c.Name;
}

TEST(WebColors, WebColorToColorSwapsRedAndBlue)
{
    EXPECT_EQ(WebColorToColor(0xFF0000), TColor(0x0000FF));
    EXPECT_EQ(WebColorToColor(0x123456), TColor(0x563412));
}

TEST(WebColors, LinesAtCrLfAndCrLf)
{
    std::vector<TColor> list;
    EXPECT_EQ(ParseColorLines("#000000\r\nwhite", &list), 2);
    EXPECT_EQ(list, (std::vector<TColor>{0x000000, 0xFFFFFF}));
    list.clear();
    // An invalid first line is skipped; CR alone and LF alone end lines as well.
    EXPECT_EQ(ParseColorLines("nothing\rred\nlime\r\n\r\n#00f", &list), 3);
    EXPECT_EQ(list, (std::vector<TColor>{0x0000FF, 0x00FF00, 0xFF0000}));
    EXPECT_EQ(ParseColorLines("", nullptr), 0);
    EXPECT_EQ(ParseColorLines("red\nblue", nullptr), 2);
}

TEST(WebColors, LinesBeyondTheLimitAreNotRead)
{
    std::string text;
    for (int i = 0; i < MaxColorLines + 50; ++i)
        text += "#010203\n";
    std::vector<TColor> list;
    EXPECT_EQ(ParseColorLines(text, &list), MaxColorLines);
    EXPECT_EQ(list.size(), size_t(MaxColorLines));
}
