// Printing's layout without a printer: pages of a range as a table, the composed page, the
// paper's units and the placement rules of the page image.
#include <gtest/gtest.h>

#include "commands/prns.h"
#include "document/cgs.h"
#include "platform/sysutils.h"
#include "tests/commands/print_fixtures.h"
#include "tests/document/doc_fixtures.h"

namespace kv {
namespace {

// TPrintRange takes the frame count, then start and end counted from 1, then columns and rows,
// while First and Last count from 0. Frames 3 to 10 thus become 2 to 9: eight frames at four a
// page, two pages.
TEST(PrintLayout, PagesOfARangeAsATable)
{
    struct Case {
        const char* Name;
        TPrintRange Range;
        int First, Last, Columns, Rows, Pages;
    };
    // Pages round up: 10 frames at three a page take 4. The grid is capped by the frames printed,
    // columns first: 5 frames in 2 columns need 3 rows, however many were asked for.
    const Case cases[] = {
        {"10 frames from 3 to 10 in 2 x 2", {10, 3, 10, 2, 2}, 2, 9, 2, 2, 2},
        {"an end before the start prints the start alone", {10, 5, 2, 2, 2}, 4, 4, 1, 1, 1},
        {"all of 10 in 3 x 1", {10, 1, 10, 3, 1}, 0, 9, 3, 1, 4},
        {"columns beyond the frames are capped", {3, 1, 3, 1000000000, 1000000000}, 0, 2, 3, 1, 1},
        {"rows beyond the frames are capped", {5, 1, 5, 2, 1000000000}, 0, 4, 2, 3, 1},
        {"a start and end outside the frames are kept inside", {4, -7, 99, 1, 1}, 0, 3, 1, 1, 4},
        {"columns and rows below one count as one", {2, 1, 2, 0, -3}, 0, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPrintPages p = PrintPagesOf(c.Range, 16, 8);
        EXPECT_EQ(p.First, c.First);
        EXPECT_EQ(p.Last, c.Last);
        EXPECT_EQ(p.Columns, c.Columns);
        EXPECT_EQ(p.Rows, c.Rows);
        EXPECT_EQ(p.PerPage, c.Columns * c.Rows);
        EXPECT_EQ(p.Pages, c.Pages);
        EXPECT_EQ(p.PageWidth(), 16 * c.Columns);
        EXPECT_EQ(p.PageHeight(), 8 * c.Rows);
    }
    // A document without frames gives no pages, even with start and end at 1.
    EXPECT_EQ(PrintPagesOf({0, 1, 1, 1, 1}, 16, 8).Pages, 0);
}

TEST(PrintLayout, APageLargerThanAnImageIsRefused)
{
    // 40000 pixels across, and 30000 x 30000 pixels of 3 bytes (beyond one pixel store).
    EXPECT_THROW(PrintPagesOf({1000, 1, 1000, 400, 1}, 100, 10), EInvalidArgument);
    // The next line accepts a width of 300 x 100 = 30000 pixels, so this case turns on the total
    // size: 30000 x 30000 x 3 is 2,700,000,000 bytes.
    EXPECT_THROW(PrintPagesOf({90000, 1, 90000, 300, 300}, 100, 100), EInvalidArgument);
    EXPECT_NO_THROW(PrintPagesOf({1000, 1, 1000, 300, 1}, 100, 10));
}

TEST(PrintLayout, APageHoldsItsFramesLeftToRightThenDownOnWhite)
{
    TFrameList doc;
    kvtest::MakeColourFrames(doc, {0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x445566}, 4, 3);
    const TPrintPages p = PrintPagesOf({5, 1, 5, 2, 2}, 4, 3);
    ASSERT_EQ(p.Pages, 2);
    // One surface serves both pages, so the white checks on the second also prove that the first
    // page's green and blue are painted over.
    TDIBSurface page;
    ASSERT_TRUE(ComposePrintPage(doc, p, 0, page));
    EXPECT_EQ(page.Width, 8);
    EXPECT_EQ(page.Height, 6);
    EXPECT_EQ(page.GetColorDepth(), 24);
    // Cell (c, r) starts at (4c, 3r). The pixels lie in cell corners: (7, 2) is the last of the
    // second frame, (4, 3) the first of the fourth.
    EXPECT_EQ(page.GetPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(page.GetPixel(7, 2), 0x00FF00u);
    EXPECT_EQ(page.GetPixel(0, 5), 0x0000FFu);
    EXPECT_EQ(page.GetPixel(4, 3), 0x112233u);
    ASSERT_TRUE(ComposePrintPage(doc, p, 1, page));
    EXPECT_EQ(page.GetPixel(0, 0), 0x445566u);
    EXPECT_EQ(page.GetPixel(4, 0), 0xFFFFFFu) << "an empty cell stays white";
    EXPECT_EQ(page.GetPixel(0, 3), 0xFFFFFFu);
    EXPECT_FALSE(ComposePrintPage(doc, p, 2, page));
    EXPECT_FALSE(ComposePrintPage(doc, p, -1, page));
}

TEST(PrintLayout, UnitsOfThePaper)
{
    EXPECT_EQ(InchesToDots(1, 300), 300);
    EXPECT_EQ(MillimetresToDots(25.4, 300), 300);
    EXPECT_EQ(InchesToDots(0.999, 300), 299) << "truncated";
    EXPECT_DOUBLE_EQ(DotsToInches(150, 300), 0.5);
    EXPECT_DOUBLE_EQ(DotsToMillimetres(300, 300), 25.4);
    EXPECT_EQ(DotsToInches(5, 0), 0);
}

TEST(PrintLayout, ACentredImageStaysCentredWhenItsWidthChanges)
{
    TPrintPlacement pl(kvtest::LetterPaper(), 100, 50);
    // The aspect goes off first, since a kept 2:1 shape would turn the later width of 1000 into a
    // height of 500. Left is half the free width: (2400 - 400) / 2 = 1000, then (2400 - 1000) / 2
    // = 700.
    pl.SetKeepAspect(false);
    pl.SetWidth(400);
    pl.SetHeight(200);
    EXPECT_EQ(pl.Left, 1000);
    EXPECT_EQ(pl.Top, 1400);
    pl.SetWidth(1000);
    EXPECT_EQ(pl.Left, 700);
    EXPECT_EQ(pl.Height, 200) << "without kept aspect the height stays";
}

TEST(PrintLayout, TheKeptAspectCouplesWidthAndHeight)
{
    TPrintPlacement pl(kvtest::LetterPaper(), 100, 50);
    pl.SetKeepAspect(true);
    // The 2:1 image fills the printable width of 2400 at a height of 1200, which therefore limits
    // the height although the area is 3000 high.
    EXPECT_EQ(pl.WidthLimit(), 2400);
    EXPECT_EQ(pl.HeightLimit(), 1200);
    pl.SetWidth(600);
    EXPECT_EQ(pl.Height, 300);
    pl.SetHeight(1000);
    EXPECT_EQ(pl.Width, 2000);
    pl.SetWidth(99999);
    EXPECT_EQ(pl.Width, 2400) << "clamped to the limit";
    EXPECT_EQ(pl.Height, 1200);
    EXPECT_EQ(pl.Left, 0);
    EXPECT_EQ(pl.Top, 900);
}

TEST(PrintLayout, ScalingAndPlacesAsATable)
{
    struct Case {
        const char* Name;
        bool KeepAspect, Full, Center;
        int StartWidth, StartHeight;
        int Width, Height, Left, Top;
    };
    // A 300 x 100 image on a printable area of 2400 x 3000.
    const Case cases[] = {
        {"full page with kept aspect fills the width", true, true, true, 10, 10, 2400, 800, 0, 1100},
        {"full page without aspect fills the area", false, true, true, 10, 10, 2400, 3000, 0, 0},
        {"kept aspect rescales by the larger factor", true, false, true, 600, 100, 600, 200, 900, 1400},
        {"kept aspect fits a size too large", true, false, false, 3000, 3000, 2400, 800, 0, 0},
        {"no aspect and no full page keeps the size", false, false, true, 640, 480, 640, 480, 880, 1260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrintPlacement pl(kvtest::LetterPaper(), 300, 100);
        // The aspect stays off while the start size goes in, otherwise setting the height would
        // change the width. Switching it on later rescales: 600 x 100 is 2 and 1 times the image,
        // and the larger factor gives 600 x 200. For 3000 x 3000 the height's factor 30 would need
        // a width of 9000, so the image is fitted to 2400 x 800.
        pl.SetKeepAspect(false);
        pl.SetCenter(c.Center);
        pl.SetWidth(c.StartWidth);
        pl.SetHeight(c.StartHeight);
        if (!c.Center)
            pl.SetLeft(0), pl.SetTop(0);
        pl.SetKeepAspect(c.KeepAspect);
        pl.SetFull(c.Full);
        EXPECT_EQ(pl.Width, c.Width);
        EXPECT_EQ(pl.Height, c.Height);
        EXPECT_EQ(pl.Left, c.Left);
        EXPECT_EQ(pl.Top, c.Top);
    }
}

TEST(PrintLayout, LeftAndTopStayInsideThePrintableArea)
{
    TPrintPlacement pl(kvtest::LetterPaper(), 100, 100);
    pl.SetKeepAspect(false);
    pl.SetCenter(false);
    pl.SetWidth(2000);
    pl.SetHeight(1000);
    pl.SetLeft(5000);
    pl.SetTop(-4);
    EXPECT_EQ(pl.Left, 400);
    EXPECT_EQ(pl.Top, 0);
    // Left may reach 2400 - 2000 = 400 at most; a width of 2300 lowers that to 100, and the stored
    // edge follows at once.
    pl.SetWidth(2300);
    EXPECT_EQ(pl.Left, 100) << "a wider image pulls the left edge in";
}

}  // namespace
}  // namespace kv
