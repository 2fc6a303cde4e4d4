// The auto-hide and keep-away rules without a display: the watch over collapsed strips, the
// hide wait with its own clock, the places after a move or resize, the keep-away jump.
#include <gtest/gtest.h>

#include <vector>

#include "shell/barwatch.h"

using namespace kv;

TEST(BarWatch, FirstHoldingRectangleWinsAndTheJustExpandedBarIsSkippedOnce)
{
    TBarWatch w;
    EXPECT_TRUE(w.NothingToWatch());
    EXPECT_TRUE(w.SetRect(2, TRect{0, 0, 64, 22}));    // idle -> watching
    EXPECT_FALSE(w.SetRect(5, TRect{0, 10, 64, 40}));  // already watching
    EXPECT_FALSE(w.SetRect(9, TRect{0, 0, 10, 10}));   // no such bar
    EXPECT_FALSE(w.NothingToWatch());
    EXPECT_EQ(w.HitTest({100, 100}), -1);
    EXPECT_EQ(w.HitTest({10, 15}), 2);  // both hold it: the lower index
    w.MarkExpanded();
    EXPECT_EQ(w.HitTest({10, 15}), 5);  // bar 2 skipped once
    EXPECT_EQ(w.HitTest({10, 15}), 2);
    EXPECT_EQ(w.HitTest({63, 21}), 2);   // right and bottom exclusive
    EXPECT_EQ(w.HitTest({64, 21}), -1);
    w.SetRect(2, TRect{});
    w.SetRect(5, TRect{});
    EXPECT_TRUE(w.NothingToWatch());
    EXPECT_EQ(w.HitTest({10, 15}), -1);
}

TEST(HideWait, CollapsesOnceAfterTheDelayOutsideAndNotWhileHeld)
{
    const TRect bar{100, 100, 200, 300};
    const TPoint inside{150, 150}, outside{50, 50};
    struct TLook {
        int64_t Now;
        TPoint Cursor;
        bool Held;
        bool Collapse;
    };
    const struct {
        const char* Name;
        std::vector<TLook> Looks;
    } cases[] = {
        {"leaves and stays away", {{0, inside, false, false}, {50, outside, false, false},
                                   {300, outside, false, false}, {550, outside, false, true},
                                   {600, outside, false, false}}},
        {"comes back within the delay", {{0, outside, false, false}, {500, inside, false, false},
                                         {550, inside, false, false}, {600, outside, false, false},
                                         {1100, outside, false, true}}},
        {"a button held outside", {{0, outside, true, false}, {600, outside, true, false},
                                   {650, outside, false, false}, {1150, outside, false, true}}},
        {"a menu opens during the delay", {{0, outside, false, false}, {500, outside, true, false},
                                           {550, outside, false, false}, {1050, outside, false, true}}},
    };
    for (const auto& c : cases) {
        THideWait w(bar, 500);
        for (const TLook& l : c.Looks)
            EXPECT_EQ(w.Tick(l.Now, l.Cursor, l.Held), l.Collapse) << c.Name << " at " << l.Now;
        EXPECT_TRUE(w.Done()) << c.Name;
    }
}

TEST(AutoHidePlaces, MoveKeepsTheSizeResizeTakesItCtrlMovesOnlyTheStrip)
{
    TAutoHidePlaces p{TRect{10, 10, 74, 11}, TRect{10, 10, 210, 310}};
    MoveAutoHidePlaces(p, TRect{50, 60, 120, 90}, false, 64, false);
    EXPECT_EQ(p.Collapsed, (TRect{50, 60, 114, 61}));
    EXPECT_EQ(p.Expanded, (TRect{50, 60, 250, 360}));
    MoveAutoHidePlaces(p, TRect{50, 60, 170, 140}, true, 64, false);
    EXPECT_EQ(p.Expanded, (TRect{50, 60, 170, 140}));
    MoveAutoHidePlaces(p, TRect{300, 5, 364, 6}, false, 80, true);
    EXPECT_EQ(p.Collapsed, (TRect{300, 5, 380, 6}));
    EXPECT_EQ(p.Expanded, (TRect{50, 60, 170, 140}));
}

TEST(KeepAway, JumpsToTheOtherSideWhenTheCursorComesWithinTwentyPixels)
{
    // The area between the docks runs from 100 to 901; the window is 200 wide.
    const TRect window{120, 100, 320, 300};
    const struct {
        TPoint Cursor;
        bool Moves;
        int Left;
    } cases[] = {
        {{100, 150}, true, 701},  // 20 to the left of the window: inside the margin
        {{99, 150}, false, 0},
        {{150, 80}, true, 701},
        {{150, 79}, false, 0},    // above the margin
        {{339, 299}, true, 701},  // in the margin at the right, left half of the area
        {{340, 150}, false, 0},
        {{200, 200}, true, 701},
    };
    for (const auto& c : cases) {
        int left = -1;
        EXPECT_EQ(KeepAwayLeft(window, c.Cursor, 100, 901, left), c.Moves) << c.Cursor.X << "," << c.Cursor.Y;
        if (c.Moves) {
            EXPECT_EQ(left, c.Left);
        }
    }
    // A window on the right half jumps to the left dock.
    int left = -1;
    ASSERT_TRUE(KeepAwayLeft(TRect{650, 100, 850, 300}, TPoint{700, 200}, 100, 901, left));
    EXPECT_EQ(left, 100);
    // The middle itself (100 + 801 div 2 = 500) counts as the right half.
    ASSERT_TRUE(KeepAwayLeft(TRect{400, 100, 600, 300}, TPoint{500, 200}, 100, 901, left));
    EXPECT_EQ(left, 100);
    ASSERT_TRUE(KeepAwayLeft(TRect{400, 100, 600, 300}, TPoint{499, 200}, 100, 901, left));
    EXPECT_EQ(left, 701);
}
