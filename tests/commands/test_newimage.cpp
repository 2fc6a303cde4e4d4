// The size presets of File > New, the depth table, the preset editor's moves and the size check.
#include "commands/newimage.h"

#include <gtest/gtest.h>

#include "raster/dibformat.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// Checks the preset list and the size rules without any window. A preset travels from the sections
// of an ini file into TNewSizeList, is shown as text by NewSizeText, and goes back to the file in
// numbered sections. The list can also be changed by moving and deleting selected lines, where a
// vector of flags runs parallel to the items and must stay in step with them. The last test covers
// CheckNewImageSize, which answers with an empty string for a size that can be made and otherwise
// with a message.
std::vector<std::string> Texts(const TNewSizeList& List)
{
    std::vector<std::string> t;
    for (const TNewSize& s : List.GetItems())
        t.push_back(NewSizeText(s));
    return t;
}

}  // namespace

TEST(NewImagePresets, AMissingFileGivesTheSevenBuiltInPresetsAndIsWrittenWithThem)
{
    kvtest::TTempFolder tmp;
    const std::string file = tmp.Path() + "size.ini";
    TNewSizeList list;
    // The temporary folder has no "size.ini" yet, so this one call both fills the list and creates
    // the file.
    LoadNewDialogPresets(list, file);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"320 x 240 (8bpp)", "640 x 480 (8bpp)", "800 x 600 (8bpp)", "-",
                                                     "320 x 240 (24bpp)", "640 x 480 (24bpp)", "800 x 600 (24bpp)"}));
    const std::string text = kvtest::ReadFile(file);
    for (int i = 1; i <= 7; ++i)
        EXPECT_NE(text.find("[Size" + std::to_string(i) + "]"), std::string::npos) << i;
    // A separator takes a numbered section of its own, with three zeros, so the 24-bit presets
    // start at Size5.
    EXPECT_NE(text.find("[Size4]\r\nWidth=0\r\nHeight=0\r\nbpp=0\r\n"), std::string::npos) << text;
    // A second dialog reads the file instead of writing it again.
    kvtest::WriteFile(file, "[A]\r\nWidth=16\r\nHeight=16\r\nbpp=4\r\n");
    // The list still holds seven presets here; loading replaces them instead of adding to them.
    LoadNewDialogPresets(list, file);
    EXPECT_EQ(Texts(list), std::vector<std::string>{"16 x 16 (4bpp)"});
}

TEST(NewImagePresets, SectionsAreReadInFileOrderWhateverTheirNamesWithDefaultsAndWrittenBackNumbered)
{
    kvtest::TTempFolder tmp;
    const std::string file = tmp.Path() + "size.ini";
    // A missing key takes its default, 100 for a side and 8 for the depth, and keys match in
    // either case. [Empty] therefore still counts as a preset, 100 x 100 at 8 bits.
    kvtest::WriteFile(file, "[Other]\r\nWidth=64\r\n[Size9]\r\nWIDTH=10\r\nheight=20\r\nBPP=2\r\n[Empty]\r\n"
                            "[Sep]\r\nWidth=0\r\nHeight=5\r\nbpp=8\r\n");
    TNewSizeList list;
    list.LoadFromFile(file);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(0), (TNewSize{64, 100, 8}));
    EXPECT_EQ(list.Items(1), (TNewSize{10, 20, 2}));
    EXPECT_EQ(list.Items(2), (TNewSize{100, 100, 8}));
    // A width of 0 is enough to make a separator. The height 5 and depth 8 beside it are lost on
    // saving, which writes zeros.
    EXPECT_TRUE(list.Items(3).IsSeparator());
    list.SaveToFile(file);
    EXPECT_EQ(kvtest::ReadFile(file), "[Size1]\r\nWidth=64\r\nHeight=100\r\nbpp=8\r\n"
                                      "[Size2]\r\nWidth=10\r\nHeight=20\r\nbpp=2\r\n"
                                      "[Size3]\r\nWidth=100\r\nHeight=100\r\nbpp=8\r\n"
                                      "[Size4]\r\nWidth=0\r\nHeight=0\r\nbpp=0\r\n");
}

// A section is dropped whole when one of its values is not a number, is empty, overflows or is a
// side above 9999; blanks around a number and a plus sign are accepted. A dropped section must not
// stop the reading.
TEST(NewImagePresets, DamagedSectionsAreSkipped)
{
    struct Case {
        const char* Body;
        bool Kept;
    } cases[] = {
        {"Width=32\r\nHeight=32\r\nbpp=24", true},
        {"Width=abc\r\nHeight=32", false},
        {"Width=32\r\nHeight=3x", false},
        {"Width=32\r\nbpp=", false},
        {"Width=99999999999\r\nHeight=32", false},
        {"Width=10000\r\nHeight=32", false},
        {"Width=32\r\nHeight=10000", false},
        {"Width=9999\r\nHeight=9999\r\nbpp=32", true},
        {"Width= 7 \r\nHeight=+8", true},
        {"Width=-1\r\nHeight=4", true},  // a separator
    };
    kvtest::TTempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Body);
        kvtest::WriteFile(tmp.Path() + "size.ini", std::string("[S]\r\n") + c.Body + "\r\n[Last]\r\nWidth=1\r\nHeight=2\r\n");
        TNewSizeList list;
        list.LoadFromFile(tmp.Path() + "size.ini");
        ASSERT_EQ(list.Count(), c.Kept ? 2 : 1);
        // [Last] follows the tested section and has no depth, so it must come out as 1 x 2 at the
        // default 8 bits, at index 1 if [S] was kept and at index 0 if not.
        EXPECT_EQ(list.Items(list.Count() - 1), (TNewSize{1, 2, 8}));
    }
}

TEST(NewImagePresets, DepthTableAndDisplayTexts)
{
    const int indexes[][2] = {{1, 0}, {4, 1}, {8, 2}, {15, 3}, {16, 4}, {24, 5}, {32, 6}, {2, -1}, {0, -1}, {-8, -1}};
    for (const auto& [bpp, index] : indexes) {
        SCOPED_TRACE(bpp);
        EXPECT_EQ(NewDepthIndex(bpp), index);
        // Index 5 is the entry for 24 bits, the fallback for a depth the table lacks, such as 2.
        EXPECT_EQ(NewDepthIndexOr24(bpp), index < 0 ? 5 : index);
        if (index >= 0) {
            EXPECT_EQ(NewDepthOfIndex(index), bpp);
        }
    }
    EXPECT_EQ(NewDepthOfIndex(-1), 24);
    EXPECT_EQ(NewDepthOfIndex(7), 24);
    EXPECT_EQ(NewSizeText({800, 600, 2}), "800 x 600 (2bpp)");
    // A zero width or a zero depth each gives the dash on its own, while a depth outside the
    // table, such as 2 above, is still printed as it is.
    EXPECT_EQ(NewSizeText({0, 600, 8}), "-");
    EXPECT_EQ(NewSizeText({8, 6, 0}), "-");
}

// The move is all or nothing: if a selected line already stands at the edge it would cross, no
// line moves, even one that has room. Otherwise each selected line changes places with its
// neighbour, starting on the side moved towards: with 2 and 3 selected, up turns 1 2 3 4 into 2 1
// 3 4 and then 2 3 1 4.
TEST(NewImagePresets, UpAndDownMoveEverySelectedLineWithItsSelection)
{
    struct Case {
        std::vector<bool> Selected;
        int Direction;
        bool Moved;
        std::vector<int> Order;  // the widths afterwards
        std::vector<bool> After;
    } cases[] = {
        {{false, true, true, false}, -1, true, {2, 3, 1, 4}, {true, true, false, false}},
        {{false, true, true, false}, +1, true, {1, 4, 2, 3}, {false, false, true, true}},
        {{true, false, true, false}, -1, false, {1, 2, 3, 4}, {true, false, true, false}},
        {{false, true, false, true}, +1, false, {1, 2, 3, 4}, {false, true, false, true}},
        {{false, true, false, true}, -1, true, {2, 1, 4, 3}, {true, false, true, false}},
        {{false, false, false, false}, -1, false, {1, 2, 3, 4}, {false, false, false, false}},
    };
    for (Case& c : cases) {
        TNewSizeList list;
        // The widths 1 to 4 serve as names for the lines, so the order can be read back from them.
        for (int w = 1; w <= 4; ++w)
            list.Add(w, 10, 8);
        EXPECT_EQ(MoveSelectedPresets(list, c.Selected, c.Direction), c.Moved);
        std::vector<int> order;
        for (const TNewSize& s : list.GetItems())
            order.push_back(s.Width);
        EXPECT_EQ(order, c.Order);
        EXPECT_EQ(c.Selected, c.After);
    }
}

TEST(NewImagePresets, DeleteRemovesEverySelectedPreset)
{
    TNewSizeList list;
    for (int w = 1; w <= 5; ++w)
        list.Add(w, 10, 8);
    std::vector<bool> sel{true, false, true, false, true};
    DeleteSelectedPresets(list, sel);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).Width, 2);
    EXPECT_EQ(list.Items(1).Width, 4);
    // The flags shrink with the list. Three of five lines go, and the two left are unselected, so
    // the vector again has one flag per item.
    EXPECT_EQ(sel, (std::vector<bool>{false, false}));
}

// Two limits apply separately: a side of at most 32767 and an area of at most MaxReaderPixels,
// 268435456. So 32768 x 1 fails on its side alone, while 16385 x 16384 = 268451840 fails on its
// area. The sides of 2^40 and INT64_MAX would overflow a 64-bit product, so they must be refused
// before the area is worked out.
TEST(NewImageSize, EveryDepthAndTheLimits)
{
    struct Case {
        int64_t Width, Height;
        int Bpp;
        bool Made;
    } cases[] = {
        {1, 1, 1, true},         {1, 1, 4, true},       {1, 1, 8, true},          {1, 1, 15, true},
        {1, 1, 16, true},        {1, 1, 24, true},      {1, 1, 32, true},         {9999, 9999, 32, true},
        {9999, 9999, 1, true},   {0, 10, 24, false},    {10, 0, 24, false},       {-5, 10, 24, false},
        {10, 10, 2, false},      {10, 10, 0, false},    {32767, 8192, 8, true},   {32768, 1, 8, false},
        {1, 32768, 8, false},    {16384, 16384, 8, true}, {16385, 16384, 8, false}, {16384, 16384, 32, true},
        {int64_t(1) << 40, int64_t(1) << 40, 32, false}, {INT64_MAX, 2, 24, false},
    };
    // 16384 x 16384 is the pixel budget exactly; even at 32 bits its stores stay within MaxStoreBytes.
    ASSERT_EQ(int64_t(16384) * 16384, MaxReaderPixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " @ " + std::to_string(c.Bpp));
        const std::string refusal = CheckNewImageSize(c.Width, c.Height, c.Bpp);
        EXPECT_EQ(refusal.empty(), c.Made) << refusal;
        if (!c.Made) {
            // The message has to name the size asked for, also when it is zero, negative or huge.
            EXPECT_NE(refusal.find(std::to_string(c.Width) + " x " + std::to_string(c.Height)), std::string::npos);
        }
    }
}
