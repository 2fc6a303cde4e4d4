// The frame export's rules: the index columns in their order, RFC 4180 text, safe file names
// and the remembered column sets.
#include <gtest/gtest.h>

#include <tuple>

#include "formats/exportrules.h"

using namespace kv;

TEST(ExportIndex, ColumnsAndTheirOrder)
{
    // Copied by the declared count, so the comparison checks the number of keys as well as their
    // order.
    std::vector<std::string> keys(CsvColumnKeys, CsvColumnKeys + CsvColumnCount);
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "TransparentColor", "TransparentColor(Hex)", "Delay1000",
                                              "Delay100", "Delay60", "Disposal", "FileName", "X", "Y", "Width",
                                              "Height", "Column", "Row"}));
    EXPECT_EQ(CsvColumnsOfType(0), 12);
    // Type 1 has all 14 columns of the list, two more than type 0.
    EXPECT_EQ(CsvColumnsOfType(1), 14);
    // Without a language, the English captions.
    EXPECT_EQ(CsvColumnCaption(2), "Transparent color(Hex)");
    // Captions are found by the position of the key, so index 3 belongs to Delay1000. A caption is
    // header text and may differ from its key.
    EXPECT_EQ(CsvColumnCaption(3), "Delay(1/1000)");
    EXPECT_EQ(CsvColumnCaption(5), "Delay(1/60)");
    EXPECT_EQ(CsvColumnCaption(8), "X");
    EXPECT_EQ(CsvColumnCaption(13), "Row");
}

// Every field in quotes, as the index has always had them, with a quote inside doubled.
TEST(ExportIndex, FieldsAreQuotedAsRfc4180Says)
{
    struct Case {
        const char* In;
        const char* Out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {" spaced ", "\" spaced \""},
        {"q\"u,ote", "\"q\"\"u,ote\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvField(c.In), c.Out) << c.In;
    // An empty field still gets its quotes, and the line ends in CR LF even when it stands alone.
    EXPECT_EQ(CsvLine({"a", "b,c", ""}), "\"a\",\"b,c\",\"\"\r\n");
}

TEST(ExportIndex, RowsInTheChosenColumns)
{
    TCsvFrameRow row;
    row.Name = "walk, 1";
    row.TransparentColor = 0x0000FF;
    row.Delay = 1000;
    row.Disposal = 2;
    row.FileName = "walk1.png";
    row.X = 0;
    row.Y = 32;
    row.Width = 16;
    row.Height = 24;
    row.Column = 1;
    row.Row = 2;
    EXPECT_EQ(CsvValue(row, "TransparentColor"), "255");
    // Eight hex digits, padded with zeros.
    EXPECT_EQ(CsvValue(row, "TransparentColor(Hex)"), "000000FF");
    EXPECT_EQ(CsvValue(row, "Delay100"), "100");
    EXPECT_EQ(CsvValue(row, "Delay60"), "60");
    // -1 shows its sign in decimal, while the hex column prints the same 32 bits unsigned.
    row.TransparentColor = -1;
    EXPECT_EQ(CsvValue(row, "TransparentColor"), "-1");
    EXPECT_EQ(CsvValue(row, "TransparentColor(Hex)"), "FFFFFFFF");
    // Whole units, cut off: 100 ms is 10/100 s and 6/60 s; 1999 ms 199/100 s and 119/60 s (not
    // 124 as a division by 16 gives).
    for (const auto& [delay, d100, d60] : {std::tuple{100, "10", "6"}, {1999, "199", "119"}, {15, "1", "0"}, {0, "0", "0"}}) {
        // The product is taken before the division: 1999 * 60 / 1000 is 119.94, cut to 119. For 15
        // ms the sixtieths are 0.9, cut to 0, while the hundredths are 1.
        row.Delay = delay;
        EXPECT_EQ(CsvValue(row, "Delay100"), d100) << delay;
        EXPECT_EQ(CsvValue(row, "Delay60"), d60) << delay;
    }
    row.Delay = 1000;
    // The keys pick the values and the captions only fill the header, so both lists must run in
    // the same order.
    const std::string text = CsvText({"Name", "Delay1000", "Row"}, {"Name", "Delay(1/1000)", "Row"}, {row});
    EXPECT_EQ(text, "\"Name\",\"Delay(1/1000)\",\"Row\"\r\n\"walk, 1\",\"1000\",\"2\"\r\n");
}

// The arguments are the type, the set remembered for type 0, the one for type 1, and the older
// shared value. -1 means nothing is remembered for that type, and the older value of 5 is used.
TEST(ExportIndex, RememberedColumnsFallBackToTheOlderKey)
{
    EXPECT_EQ(CsvChecksOf(0, 3, 12, 5), 3);
    EXPECT_EQ(CsvChecksOf(1, 3, 12, 5), 12);
    EXPECT_EQ(CsvChecksOf(0, -1, -1, 5), 5);
    EXPECT_EQ(CsvChecksOf(1, -1, -1, 5), 5);
}

TEST(ExportNames, NumbersNamesAndUnsafeCharacters)
{
    // The number is Index + Start, padded to Digits: 4 + 1 with three digits gives 005. ByName
    // uses the frame's name in its place. Slashes, backslashes and control characters are dropped,
    // dots stay. If only dots or nothing remain, prefix included, the bare number is the name:
    // ".." at index 6 gives 7.png.
    struct Case {
        const char* Prefix;
        bool ByName;
        const char* FrameName;
        int Index, Digits, Start;
        const char* Expected;
    } cases[] = {
        {"walk", false, "", 0, 0, 1, "walk1.png"},
        {"walk", false, "", 4, 3, 1, "walk005.png"},
        {"walk", false, "", 0, 2, 0, "walk00.png"},
        {"walk", false, "", 2, 0, 999999999, "walk1000000001.png"},
        {"", true, "run", 0, 3, 1, "run.png"},
        {"a_", true, "../../etc/passwd", 0, 0, 1, "a_....etcpasswd.png"},
        {"../up", false, "", 0, 0, 1, "..up1.png"},
        {"", true, "..", 6, 0, 1, "7.png"},
        {"", true, "/", 1, 0, 1, "2.png"},
        {"p\\re", true, "tab\there", 0, 0, 1, "pretabhere.png"},
        {"..", true, ".", 0, 0, 1, "1.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFrameFileName(c.Prefix, c.ByName, c.FrameName, c.Index, c.Digits, c.Start, ".png"), c.Expected)
            << c.Prefix << " " << c.FrameName;
}

TEST(ExportTypes, EveryTypeButTheNativeHasOptions)
{
    // Runs over the whole mask list, so a type added there is expected to have options too.
    for (const char* mask : ExportTypeMasks)
        EXPECT_EQ(ExportTypeHasOptions(mask), std::string(mask) != "*.vsk") << mask;
}
