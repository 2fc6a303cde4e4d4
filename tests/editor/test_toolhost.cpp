// The plain tool host: its tile of the two colours with and without a colour, and the host
// the image windows ask.
#include <gtest/gtest.h>

#include "editor/toolhost.h"

using namespace kv;

namespace {

// Checks the colour tile and the tool host that image windows ask for their settings. Checker is
// the pattern handed to BuildToolTile, and the test calls it again to work out which colour each
// pixel should have. The host tests install a host through SetToolHost and take it out again,
// because that pointer is shared by the whole program.
bool Checker(int X, int Y) { return ((X / 4) + (Y / 4)) % 2 == 0; }

}  // namespace

TEST(ToolTile, PatternBitsTakeTheFirstColourAndMissingColoursAreMaskedOut)
{
    struct TCase {
        int64_t First, Second;
        bool HasMask;
    };
    // A colour of -1 means none. One missing colour is enough for the tile to need a mask.
    const TCase cases[] = {{5, 3, false}, {-1, 3, true}, {5, -1, true}, {-1, -1, true}};
    TColorTable colors{};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " " << c.Second);
        TTileDIB tile;
        BuildToolTile(tile, 8, colors, c.First, c.Second, Checker);
        ASSERT_EQ(tile.Width, 48);
        ASSERT_EQ(tile.Height, 48);
        ASSERT_EQ(tile.Mask != nullptr, c.HasMask);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                // The pattern repeats every 16 pixels, so pixel 20 takes the value of pixel 4.
                const bool first = Checker(x % 16, y % 16);
                const int64_t want = first ? c.First : c.Second;
                if (want >= 0) {
                    EXPECT_EQ(tile.GetPixel(x, y), uint32_t(want)) << x << "," << y;
                }
                if (tile.Mask) {
                    EXPECT_EQ(GetMaskBit(*tile.Mask, x, y), want >= 0) << x << "," << y;
                }
            }
    }
}

TEST(ToolTile, ThirtyTwoBitTilesAreOpaque)
{
    TTileDIB tile;
    // With an empty pattern function the first colour fills the tile, and the top byte is set to
    // 0xFF.
    BuildToolTile(tile, 32, TColorTable{}, 0x123456, 0x654321, {});
    EXPECT_EQ(tile.GetPixel(0, 0), 0xFF123456u);
    EXPECT_EQ(tile.GetPixel(47, 47), 0xFF123456u);
}

TEST(ToolHost, TheDefaultHostAnswersUntilOneIsInstalled)
{
    TToolHost& plain = GetToolHost();
    EXPECT_EQ(plain.GetCurrentTool(), ToolPen);
    EXPECT_EQ(plain.GetPaintMode(), PaintNormal);
    EXPECT_EQ(plain.GetOpacity(), 255);
    EXPECT_EQ(plain.GetPenSize().X, 1);
    TDefaultToolHost mine;
    mine.Tool = ToolFloodFill;
    SetToolHost(&mine);
    EXPECT_EQ(GetToolHost().GetCurrentTool(), ToolFloodFill);
    // Has to come before mine goes out of scope, since the host is held by pointer.
    SetToolHost(nullptr);
    EXPECT_EQ(&GetToolHost(), &plain);
}

TEST(ToolHost, GuardsCallTheirRefusalOnlyWhenTheyRefuse)
{
    TDefaultToolHost host;
    int refused = 0;
    EXPECT_FALSE(host.CheckLayerLocked([&] { ++refused; }));
    host.LayerInvisible = true;
    EXPECT_TRUE(host.CheckLayerInvisible([&] { ++refused; }));
    EXPECT_EQ(refused, 1);
}
