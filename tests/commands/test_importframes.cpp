// The rules of the two frame imports: natural order, moving selected items, the alignment
// codes, the cut of a combined image, and the cells cut from a sheet against ImageMagick's crop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/importframes.h"
#include "document/cgs.h"
#include "editor/doclife.h"
#include "formats/surfacefile.h"
#include "services/kvmodules.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using kvtest::Quote;
using kvtest::Shell;

namespace {

TEST(NaturalOrder, SplitsTheTrailingNumber)
{
    const struct {
        const char *Path, *Stem, *Number;
    } cases[] = {
        {"/a/walk10.png", "walk", "10"}, {"walk.png", "walk", ""}, {"/x.y/007", "", "007"},
        {"f1.2.bmp", "f1.", "2"},        {"noext12", "noext", "12"},
    };
    for (const auto& c : cases) {
        std::string stem, number;
        SplitTrailingNumber(c.Path, stem, number);
        EXPECT_EQ(stem, c.Stem) << c.Path;
        EXPECT_EQ(number, c.Number) << c.Path;
    }
}

TEST(NaturalOrder, NumbersOfOneStemThenNamesWithoutCase)
{
    const struct {
        const char *A, *B;
        int Sign;
    } cases[] = {
        {"walk9.png", "walk10.png", -1}, {"walk.png", "walk1.png", -1}, {"/z/Frame2.png", "/a/Frame10.png", -1},
        {"Frame10.png", "frame3.png", -1}, {"B.png", "a.png", 1},       {"x01.png", "x1.png", 0},
    };
    for (const auto& c : cases) {
        const int r = CompareNaturalFileNames(c.A, c.B);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " " << c.B;
    }
    std::vector<std::string> files{"/d/Frame10.png", "/d/Frame2.png", "/d/frame3.png", "/d/Frame1.png"};
    SortNaturalFileNames(files);
    EXPECT_EQ(files, (std::vector<std::string>{"/d/Frame1.png", "/d/Frame2.png", "/d/Frame10.png", "/d/frame3.png"}));
    // The same file twice stays twice.
    std::vector<std::string> twice{"b.png", "a.png", "b.png"};
    SortNaturalFileNames(twice);
    EXPECT_EQ(twice, (std::vector<std::string>{"a.png", "b.png", "b.png"}));
}

TEST(ImportMulti, SelectedItemsMoveTogether)
{
    std::vector<std::string> items{"a", "b", "c", "d"};
    std::vector<bool> sel{false, true, true, false};
    EXPECT_EQ(MoveSelectedItems(items, sel, true), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(sel, (std::vector<bool>{true, true, false, false}));
    // The first item is selected: nothing moves up.
    EXPECT_EQ(MoveSelectedItems(items, sel, true), -1);
    EXPECT_EQ(MoveSelectedItems(items, sel, false), 2);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(sel, (std::vector<bool>{false, true, true, false}));
    std::vector<bool> last{false, false, false, true};
    EXPECT_EQ(MoveSelectedItems(items, last, false), -1);
}

TEST(ImportMulti, AlignmentCodes)
{
    EXPECT_EQ(ImportAlignCode(true, 0), 0);
    EXPECT_EQ(ImportAlignCode(true, 1), 4);
    EXPECT_EQ(ImportAlignCode(true, 2), 1);
    EXPECT_EQ(ImportAlignCode(false, 0), 2);
    EXPECT_EQ(ImportAlignCode(false, 1), 4);
    EXPECT_EQ(ImportAlignCode(false, 2), 3);
}

TEST(CombinedCut, DividedNumberAndPieceSizeFollowEachOther)
{
    TCombinedCut cut;
    cut.SetSource(100, 40);
    EXPECT_EQ(cut.GetPieceSize().X, 50);
    cut.DividedX = 3;
    cut.FromDivided();
    EXPECT_EQ(cut.GetPieceSize().X, 33);
    EXPECT_EQ(cut.GetPieceSize().Y, 20);
    EXPECT_EQ(cut.FrameCount(), 6);  // the last column of 1 pixel is left out
    // A piece wider than the source is one piece across.
    cut.PieceWidth = 500;
    cut.FromPiece();
    EXPECT_EQ(cut.GetPieceSize().X, 100);
    EXPECT_EQ(cut.DividedX, 1);
    // With a gap of 2 around each 16 x 16 piece: cells of 20 x 20.
    cut.PieceWidth = cut.PieceHeight = 16;
    cut.Padding = 2;
    cut.FromPiece();
    EXPECT_EQ(cut.DividedX, 5);
    EXPECT_EQ(cut.DividedY, 2);
    EXPECT_EQ(cut.FrameCount(), 10);
    cut.DividedX = 4;
    cut.FromDivided();
    EXPECT_EQ(cut.GetPieceSize().X, 21);  // 100 div 4 less twice the padding
}

// A sheet of pieces with a gap around each, cut into frames, against ImageMagick's crop of
// each piece.
TEST(CombinedCut, CellsMatchImageMagicksCrop)
{
    if (!kvtest::HaveCommands({"convert", "compare"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    kvtest::TempDir dir("import");
    ASSERT_EQ(Shell("convert rose: -depth 8 -type TrueColor " + Quote(dir.File("sheet.png")) + " && echo ok"), "ok");
    TFrameList doc;
    TDocLifeHost quiet;
    TDocLife life(quiet);
    life.Document = &doc;
    // 70 x 46: cells of 22 x 16 (pieces of 20 x 14 and a gap of 1), 3 across, 2 down.
    ASSERT_TRUE(life.OpenCombined(dir.File("sheet.png"), nullptr, TPoint{20, 14}, 1));
    ASSERT_EQ(doc.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        TFrame& f = *doc.GetFrame(i);
        f.Layers->UpdateComposite();
        const std::string mine = dir.File("f" + std::to_string(i) + ".bmp");
        SaveSurfaceFile(*f.Layers->Base->Surface, mine);
        const int x = (i % 3) * 22 + 1, y = (i / 3) * 16 + 1;
        const std::string crop = dir.File("c" + std::to_string(i) + ".png");
        ASSERT_EQ(Shell("convert " + Quote(dir.File("sheet.png")) + " -crop 20x14+" + std::to_string(x) + "+" +
                        std::to_string(y) + " +repage " + Quote(crop) + " && echo ok"),
                  "ok");
        EXPECT_EQ(Shell("compare -metric AE " + Quote(mine) + " " + Quote(crop) + " null: 2>&1 || true"), "0") << i;
    }
}

}  // namespace
