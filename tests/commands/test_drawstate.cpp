// The drawing state: first and second colour at every depth, none, the edited colour, swap,
// page up and down, colour-page edits with their undo steps, the pen and tile surfaces, the
// opacity of each paint mode, the grid's fit to the depth and the colour tip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/drawstate.h"
#include "document/cgs.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using kvtest::TFakeEdit;

namespace {

// A palette entry's colour (red low) that no other entry shares.
TColor Entry(int I) { return TColor(uint32_t(I) | uint32_t((I * 7) & 0xFF) << 8 | uint32_t(255 - I) << 16); }

// One fake edit window, the command context read from it, and the drawing state working on that
// context. At palette depths each frame gets 1 << Depth distinct colours (2, 16 or 256), so a test
// can name a colour by its index through Entry().
struct TStateFixture {
    // The state is given the context while that is still empty; Refresh() fills the same object
    // afterwards, and the tests depend on the state seeing those later contents.
    explicit TStateFixture(int Depth, int Frames = 1) : edit(Frames), state(context)
    {
        for (int f = 0; f < Frames; ++f) {
            TFastLayerList& l = *edit.Doc.GetFrame(f)->Layers;
            l.SetSize(8, 8, Depth);
            if (Depth <= 8)
                for (int i = 0; i < (1 << Depth); ++i)
                    l.SetPaletteColor(i, Entry(i));
        }
        // Comes after the palettes are set, because the grid takes its cells from the layers the
        // context leads to.
        Refresh();
    }
    // The grid is fitted whenever a document is shown.
    void Refresh()
    {
        // The context goes first: the state reads depth, palette and layer through it, so a test
        // that changes edit.Layer must call Refresh() before it looks at the state.
        RefreshContext(context, &edit);
        state.UpdatePaletteBox(true);
    }
    // The order of these three members matters. They are built from top to bottom and destroyed in
    // reverse, so the state is gone before its context, and the context before the window it was
    // read from.
    TFakeEdit edit;
    TCommandContext context;
    TDrawState state;
};

// Builds a square pen or tile picture by asking Set for each pixel. Set pixels become white and
// the rest stay 0, stored row by row, so pixel (x, y) is at y * Size + x.
TThumbImage Picture(int Size, const std::function<bool(int, int)>& Set)
{
    TThumbImage t;
    t.Width = t.Height = Size;
    t.Pixels.assign(size_t(Size) * size_t(Size), 0);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (Set(x, y))
                t.Pixels[size_t(y) * size_t(Size) + size_t(x)] = 0xFFFFFF;
    return t;
}

}  // namespace

// Index below 9 bits, pixel value above; none is -1 at every depth.
TEST(DrawState, FirstAndSecondColourAtEveryDepth)
{
    // Values are in the form the depth uses: a palette index up to 8 bits, otherwise a pixel with
    // red in the high bits. At 15 bits 0x7C00 is full red, while at 16 bits red is 0xF800 and
    // 0x07E0 is green.
    struct TCase {
        int Depth;
        TPixelKey First, Second;
    };
    const TCase cases[] = {
        {1, 1, 0},           {4, 3, 14},         {8, 200, 7},
        {15, 0x7C00, 0x001F}, {16, 0x07E0, 0xF800}, {24, 0x123456, 0xFEDCBA},
        {32, 0x00654321, 0x00010203},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Depth);
        TStateFixture f(c.Depth);
        f.state.UpdatePaletteBox(true);
        f.state.SetFirstColor(c.First);
        f.state.SetSecondColor(c.Second);
        EXPECT_EQ(f.state.GetFirstColor(), c.First);
        EXPECT_EQ(f.state.GetSecondColor(), c.Second);
        if (c.Depth <= 8) {
            EXPECT_EQ(f.state.PaletBox.GetItemIndex(), c.First);
            EXPECT_EQ(f.state.PaletBox.GetSecondIndex(), c.Second);
            // The shapes show the entries' colours.
            EXPECT_EQ(f.state.ShapeFirst.Color, Entry(int(c.First)));
            EXPECT_EQ(f.state.ShapeSecond.Color, Entry(int(c.Second)));
        }
        // Clearing one colour must leave the other alone, so the second is checked before it is
        // cleared in turn.
        f.state.SetFirstColor(-1);
        EXPECT_EQ(f.state.GetFirstColor(), -1);
        EXPECT_TRUE(f.state.ShapeFirst.None);
        EXPECT_EQ(f.state.PaletBox.GetItemIndex(), -1);
        EXPECT_EQ(f.state.GetSecondColor(), c.Second);
        f.state.SetSecondColor(-1);
        EXPECT_EQ(f.state.GetSecondColor(), -1);
        EXPECT_EQ(f.state.PaletBox.GetSecondIndex(), -1);
        // A colour set again exists again.
        f.state.SetFirstColor(c.Second);
        EXPECT_EQ(f.state.GetFirstColor(), c.Second);
        EXPECT_FALSE(f.state.ShapeFirst.None);
    }
}

TEST(DrawState, SettingAColourMovesTheColourPagesToIt)
{
    TStateFixture f(8);
    std::vector<TColor> shown;
    // Records what the colour pages are told to show. Each setter is expected to pass on its own
    // colour and to make it the edited one.
    f.state.OnPanelColor = [&](TColor C) { shown.push_back(C); };
    f.state.SetSecondColor(9);
    EXPECT_EQ(f.state.ColorTarget, 1);
    // The edited colour's shape has the thicker outline, 2 against 1.
    EXPECT_EQ(f.state.ShapeSecond.PenWidth, 2);
    EXPECT_EQ(f.state.ShapeFirst.PenWidth, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), Entry(9));
    f.state.SetFirstColor(4);
    EXPECT_EQ(f.state.ColorTarget, 0);
    EXPECT_EQ(shown.back(), Entry(4));
    // The colour values are kept beside the indices, so both must still be right after the edited
    // colour has moved from second to first.
    EXPECT_EQ(f.state.FirstColorValue, Entry(4));
    EXPECT_EQ(f.state.SecondColorValue, Entry(9));
}

TEST(DrawState, TrueColourInTheTableSelectsItsCell)
{
    TStateFixture f(24);
    f.state.UpdatePaletteBox(true);
    const THighColorTable table = MakeHighColorTable();
    // Entry 255 is white; 0x010203 is in no entry.
    f.state.SetFirstColor(0xFFFFFF);
    EXPECT_EQ(f.state.PaletBox.GetItemIndex(), 255);
    EXPECT_EQ(f.state.ShapeFirst.Color, 0xFFFFFF);
    // The initialiser runs blue, green, red, reserved, so this is red 1, green 2, blue 3, the
    // pixel 0x010203. The assertion below proves the table lacks it; otherwise the next check
    // would test a match instead of a miss.
    const TRGBQuad absent{3, 2, 1, 0};
    ASSERT_EQ(std::find_if(table.begin(), table.end(),
                           [&](const TRGBQuad& q) {
                               return q.rgbRed == absent.rgbRed && q.rgbGreen == absent.rgbGreen &&
                                      q.rgbBlue == absent.rgbBlue;
                           }),
              table.end());
    f.state.SetFirstColor(0x010203);
    // A colour without a cell leaves the grid's selection on 255, where white put it. The colour
    // itself is still taken exactly and not rounded to the nearest cell.
    EXPECT_EQ(f.state.PaletBox.GetItemIndex(), 255);
    EXPECT_EQ(f.state.ShapeFirst.Color, 0x030201);  // red in the low byte
    EXPECT_EQ(f.state.TileFirstColor, 0x030201);
    EXPECT_EQ(f.state.GetFirstColor(), 0x010203);
}

TEST(DrawState, SwapKeepsTheEditedColour)
{
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        TStateFixture f(8);
        f.state.SetFirstColor(3);
        f.state.SetSecondColor(5);
        // Must follow the two setters, since each of them moves the edited colour; without this
        // call both rounds would swap with the second one edited.
        f.state.SelectTarget(target);
        f.state.Swap();
        EXPECT_EQ(f.state.GetFirstColor(), 5);
        EXPECT_EQ(f.state.GetSecondColor(), 3);
        EXPECT_EQ(f.state.ColorTarget, target);
    }
    TStateFixture f(24);
    f.state.SetFirstColor(0x112233);
    // None takes part in a swap like any other value: -1 moves to the first colour and 0x112233 to
    // the second.
    f.state.SetSecondColor(-1);
    f.state.Swap();
    EXPECT_EQ(f.state.GetFirstColor(), -1);
    EXPECT_EQ(f.state.GetSecondColor(), 0x112233);
}

TEST(DrawState, PageUpAndDownWrapAround)
{
    struct TCase {
        int Depth, Last;
    };
    for (const TCase c : {TCase{1, 1}, TCase{4, 15}, TCase{8, 255}}) {
        SCOPED_TRACE(c.Depth);
        TStateFixture f(c.Depth);
        f.state.UpdatePaletteBox(true);
        f.state.SetFirstColor(0);
        // Stepping up from index 0 goes to the last entry of the depth, for example 255 at 8 bits,
        // and stepping down from there returns to 0.
        f.state.PageUp();
        EXPECT_EQ(f.state.GetFirstColor(), c.Last);
        EXPECT_EQ(f.state.ShapeFirst.Color, Entry(c.Last));
        f.state.PageDown();
        EXPECT_EQ(f.state.GetFirstColor(), 0);
        // With the second colour edited the second index moves.
        f.state.SetSecondColor(c.Last);
        f.state.PageDown();
        EXPECT_EQ(f.state.GetSecondColor(), 0);
        EXPECT_EQ(f.state.GetFirstColor(), 0);
    }
}

TEST(DrawState, ColourPageEditsOfOneEntryMakeOneUndoStep)
{
    TStateFixture f(8, 2);
    TFrameList& doc = f.edit.Doc;
    // Counts are compared with this start value, so the test does not depend on what setting up
    // the document may have recorded.
    const int before = doc.GetUndoCount();
    f.state.SetFirstColor(4);
    // Two changes to entry 4 in a row, as a drag on the colour page gives them. They share one
    // step, but the later colour, 0x405060, is the one that stays.
    f.state.PanelChanged(0x102030);
    f.state.PanelChanged(0x405060);
    EXPECT_EQ(doc.GetUndoCount(), before + 1);
    EXPECT_EQ(f.context.ActiveLayers->GetPaletteColor(4), 0x405060);
    // The grid holds red in the high byte while TColor holds it in the low one, so 0x405060 reads
    // back as 0x605040. The mask drops the top byte.
    EXPECT_EQ(f.state.PaletBox.GetColor(4) & 0xFFFFFF, 0x605040u);  // 0x00RRGGBB
    EXPECT_EQ(f.state.ShapeFirst.Color, 0x405060);
    // Another entry: a second step.
    f.state.SetFirstColor(6);
    f.state.PanelChanged(0x000001);
    EXPECT_EQ(doc.GetUndoCount(), before + 2);
    // Undoing both gives the first entry its colour of before the drag.
    TUndoChanges changes = 0;
    // The latest step goes first and restores entry 6. The second undo takes entry 4 straight back
    // to Entry(4) and not to 0x102030, so the shared step must hold the colour from before its
    // first change.
    doc.Undo(changes);
    doc.Undo(changes);
    EXPECT_EQ(f.context.ActiveLayers->GetPaletteColor(4), Entry(4));
    EXPECT_EQ(f.context.ActiveLayers->GetPaletteColor(6), Entry(6));
}

TEST(DrawState, ColourPageEditWhileUpdatingIsIgnored)
{
    TStateFixture f(8);
    f.state.SetFirstColor(2);
    // With this flag up, a change reported by the colour pages is dropped: no undo step is made
    // and the shape keeps Entry(2).
    f.state.PanelUpdating = true;
    f.state.PanelChanged(0x111111);
    EXPECT_EQ(f.edit.Doc.GetUndoCount(), 0);
    EXPECT_EQ(f.state.ShapeFirst.Color, Entry(2));
}

TEST(DrawState, ColourPageEditsAboveEightBitsChangeNoPalette)
{
    TStateFixture f(24);
    f.state.SetFirstColor(0x010203);
    f.state.PanelChanged(0x445566);
    EXPECT_EQ(f.edit.Doc.GetUndoCount(), 0);
    // The page colour has blue 0x44, green 0x55 and red 0x66, which as a 24-bit pixel is 0x665544.
    // The edit replaces the drawing colour itself, so there is nothing to undo in the document.
    EXPECT_EQ(f.state.GetFirstColor(), 0x665544);
}

// The pen surface is the picture cut to the bounding box of its set pixels. PenOffset is the box's
// corner relative to the pen's point at (15, 15). With pixels (10, 12) and (20, 14) the offset is
// (-5, -3) and the size 21 - 10 = 11 by 15 - 12 = 3.
TEST(DrawState, PenSurfacePlacement)
{
    struct TCase {
        const char* Name;
        std::function<bool(int, int)> Set;
        TPoint Offset, Size;
    };
    const TCase cases[] = {
        {"centre pixel", [](int x, int y) { return x == 15 && y == 15; }, {0, 0}, {1, 1}},
        {"full", [](int, int) { return true; }, {-15, -15}, {32, 32}},
        {"two pixels", [](int x, int y) { return (x == 10 && y == 12) || (x == 20 && y == 14); }, {-5, -3}, {11, 3}},
        {"last corner", [](int x, int y) { return x == 31 && y == 31; }, {16, 16}, {1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStateFixture f(24);
        f.state.Pens[0] = Picture(32, c.Set);
        f.state.SetPenIndex(0);
        TDIBSurface& pen = f.state.GetPenDIB();
        EXPECT_EQ(f.state.PenOffset, c.Offset);
        EXPECT_EQ(f.state.PenSize, c.Size);
        ASSERT_EQ(pen.Width, c.Size.X);
        ASSERT_EQ(pen.Height, c.Size.Y);
        EXPECT_EQ(pen.BitCount, 1);
        // Maps each surface pixel back to the picture by adding the offset and the point's 15,
        // which also proves that unset pixels inside the box stay 0.
        for (int y = 0; y < pen.Height; ++y)
            for (int x = 0; x < pen.Width; ++x)
                ASSERT_EQ(pen.GetPixel(x, y), c.Set(x + c.Offset.X + 15, y + c.Offset.Y + 15) ? 1u : 0u) << x << "," << y;
    }
    // A pen without any set pixel keeps the previous placement.
    TStateFixture f(24);
    // Columns 14 to 16 and rows 13 to 17 give offset (-1, -2) and size 3 x 5. An empty picture has
    // no bounding box, so selecting it next must leave exactly these values.
    f.state.Pens[0] = Picture(32, [](int x, int y) { return x >= 14 && x <= 16 && y >= 13 && y <= 17; });
    f.state.SetPenIndex(0);
    f.state.Pens[1] = Picture(32, [](int, int) { return false; });
    f.state.SetPenIndex(1);
    EXPECT_EQ(f.state.PenOffset, (TPoint{-1, -2}));
    EXPECT_EQ(f.state.PenSize, (TPoint{3, 5}));
    EXPECT_EQ(f.state.GetPenDIB().Width, 3);
}

TEST(DrawState, BuiltInPensAreCentred)
{
    // Every built-in pen stamps its point: pixel 15, 15 is set.
    const std::vector<TThumbImage> pens = MakeBuiltInPens();
    ASSERT_EQ(pens.size(), 8u);
    for (const TThumbImage& p : pens) {
        ASSERT_EQ(p.Width, 32);
        EXPECT_NE(p.At(15, 15) & 0xFF, 0u);
    }
    TStateFixture f(24);
    f.state.SetPenIndex(0);
    // The first built-in pen is a single pixel on the point, hence no offset and a size of 1 x 1.
    EXPECT_EQ(f.state.PenOffset, (TPoint{0, 0}));
    EXPECT_EQ(f.state.PenSize, (TPoint{1, 1}));
}

// A tile repeats its 16 x 16 pattern three times each way, making 48 x 48. Light pixels take the
// first colour and dark ones the second. If either is none, a mask marks what is painted: with
// {-1, 3}, x = 0 is light and has mask 0, while x = 8 is dark and has index 3 and mask 1.
TEST(DrawState, TileWithNoneColours)
{
    // Pattern: light in the left half of each 16 x 16 cell.
    auto light = [](int x, int) { return x % 16 < 8; };
    struct TCase {
        TPixelKey First, Second;
    };
    for (const TCase c : {TCase{-1, 3}, TCase{3, -1}, TCase{-1, -1}, TCase{2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.First << " " << c.Second);
        TStateFixture f(8);
        f.state.Tiles[0] = Picture(16, light);
        f.state.SetTileIndex(0);
        const TTileDIB* tile = f.state.BuildTileDIB(c.First, c.Second, true);
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->Width, 48);
        ASSERT_EQ(tile->Height, 48);
        // Every fifth row is enough, as the pattern does not depend on y; x runs over the full
        // width to cover the joins between cells.
        for (int y = 0; y < 48; y += 5)
            for (int x = 0; x < 48; ++x) {
                const bool isLight = light(x, y);
                const TPixelKey want = isLight ? c.First : c.Second;
                if (want >= 0) {
                    ASSERT_EQ(const_cast<TTileDIB*>(tile)->GetPixel(x, y), uint32_t(want)) << x << "," << y;
                }
                // Two real colours need no mask, so none may exist then. With both colours none
                // the mask exists and is 0 at each pixel tested.
                if (c.First >= 0 && c.Second >= 0) {
                    ASSERT_EQ(tile->Mask, nullptr);
                } else {
                    ASSERT_NE(tile->Mask, nullptr);
                    ASSERT_EQ(tile->Mask->GetPixel(x, y), want >= 0 ? 1u : 0u) << x << "," << y;
                }
            }
    }
}

TEST(DrawState, TileFollowsTheColoursAndIsOpaqueAt32Bits)
{
    TStateFixture f(32);
    f.state.Tiles[0] = Picture(16, [](int x, int y) { return (x + y) % 2 == 0; });
    f.state.SetTileIndex(0);
    f.state.SetFirstColor(0x112233);
    f.state.SetSecondColor(0x445566);
    TTileDIB* tile = f.state.GetTileDIB();
    ASSERT_NE(tile, nullptr);
    // The colours are given without an alpha byte, and the tile adds 0xFF on top. Without it,
    // 0x00112233 would mean a fully transparent pixel at 32 bits.
    EXPECT_EQ(tile->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(tile->GetPixel(1, 0), 0xFF445566u);
    // Pixel (17, 32) falls on pattern pixel (1, 0), whose sum is odd, so it has the second colour.
    // Pixel (47, 47) falls on (15, 15), an even sum, and has the first.
    EXPECT_EQ(tile->GetPixel(17, 32), 0xFF445566u);
    EXPECT_EQ(tile->GetPixel(47, 47), 0xFF112233u);
    // A colour change marks the tile out of date and rebuilds it.
    f.state.SetFirstColor(0x000001);
    EXPECT_EQ(f.state.GetTileDIB()->GetPixel(0, 0), 0xFF000001u);
}

TEST(DrawState, NoTileWithoutLayers)
{
    // A context that was never refreshed has no active layers, so there is no depth to build a
    // tile for and the result is null.
    TCommandContext none;
    TDrawState state(none);
    EXPECT_EQ(state.GetTileDIB(), nullptr);
}

// Each paint mode remembers its own opacity, starting at 255. The chosen mode is kept apart from
// the mode in effect, which drops to Normal while the layer has no alpha and comes back with the
// layer.
TEST(DrawState, OpacityOfEachPaintMode)
{
    TStateFixture f(32);
    TFastLayerList& layers = *f.context.ActiveLayers;
    // Layer 0 without alpha, layer 1 with alpha in effect.
    layers.AddLayer(true, false);
    TCustomLayer* alpha = layers.GetLayer(1);
    // The alpha plane must exist and also be switched on; the assertion makes sure of both before
    // the modes that need alpha are tried.
    alpha->GetSurface()->CreateAlphaPlane();
    alpha->SetAlphaOn(true);
    ASSERT_TRUE(alpha->HasAlpha());
    f.edit.Layer = 1;
    f.Refresh();

    f.state.SetPaintModeAction(PaintClear);
    EXPECT_EQ(f.state.GetPaintMode(), PaintClear);
    EXPECT_EQ(f.state.GetOpacity(), 255);
    f.state.OpacityChanged(100.7);
    // The fraction is cut off, not rounded: 100.7 gives 100.
    EXPECT_EQ(f.state.GetOpacity(), 100);
    f.state.SetPaintModeAction(PaintOpacity);
    EXPECT_EQ(f.state.GetOpacity(), 255);
    f.state.OpacityChanged(30);
    f.state.SetPaintModeAction(PaintNormal);
    EXPECT_EQ(f.state.GetOpacity(), 255);
    f.state.SetPaintModeAction(PaintClear);
    EXPECT_EQ(f.state.GetOpacity(), 100);
    f.state.SetPaintModeAction(PaintOpacity);
    EXPECT_EQ(f.state.GetOpacity(), 30);
    // From Opacity the next mode wraps round to Normal and the previous one is Clear. Asking for
    // the next mode does not select it.
    EXPECT_EQ(f.state.NextPaintMode(true), PaintNormal);
    EXPECT_EQ(f.state.NextPaintMode(false), PaintClear);

    // Clear chosen on a layer without alpha: Normal, with Normal's opacity, which it changes.
    f.state.SetPaintModeAction(PaintClear);
    f.edit.Layer = 0;
    f.Refresh();
    EXPECT_EQ(f.state.GetPaintMode(), PaintNormal);
    f.state.SetPaintModeAction(PaintClear);
    EXPECT_EQ(f.state.GetOpacity(), 255);
    f.state.OpacityChanged(60);
    // The change lands on the mode in effect, so Normal becomes 60 while the chosen Clear keeps
    // its 100.
    EXPECT_EQ(f.state.ModeOpacity[PaintNormal], 60);
    EXPECT_EQ(f.state.ModeOpacity[PaintClear], 100);
    // Stepping also counts from the mode in effect: after Normal comes Clear, although Clear is
    // already the chosen mode.
    EXPECT_EQ(f.state.NextPaintMode(true), PaintClear);
    // Back on the layer with alpha the chosen mode is Clear.
    f.edit.Layer = 1;
    f.Refresh();
    EXPECT_EQ(f.state.GetPaintMode(), PaintClear);
    // Without an image window: Normal.
    TCommandContext none;
    TDrawState noWindow(none);
    noWindow.SetPaintModeAction(PaintOpacity);
    EXPECT_EQ(noWindow.GetPaintMode(), PaintNormal);
}

// Up to 8 bits the grid has one cell for each palette entry, in at most 16 columns. Above that it
// shows the fixed 256-colour table, whatever the depth.
TEST(DrawState, GridFitsTheDepth)
{
    struct TCase {
        int Depth, Count, Cols;
    };
    for (const TCase c : {TCase{1, 2, 2}, TCase{4, 16, 16}, TCase{8, 256, 16}, TCase{16, 256, 16}, TCase{24, 256, 16}}) {
        SCOPED_TRACE(c.Depth);
        TStateFixture f(c.Depth);
        f.state.UpdatePaletteBox(true);
        EXPECT_EQ(f.state.PaletBox.GetColorCount(), c.Count);
        EXPECT_EQ(f.state.PaletBox.GetColCount(), c.Cols);
        const THighColorTable high = MakeHighColorTable();
        // First, second and last cell. At 1 bit the last two are the same cell, which does no
        // harm.
        for (int i : {0, 1, c.Count - 1}) {
            const uint32_t e = f.state.PaletBox.GetColor(i) & 0xFFFFFF;
            if (c.Depth <= 8) {
                EXPECT_EQ(e, ColorToRGBQuad(uint32_t(Entry(i))));
            } else {
                EXPECT_EQ(e, uint32_t(high[size_t(i)].rgbBlue) | uint32_t(high[size_t(i)].rgbGreen) << 8 |
                                 uint32_t(high[size_t(i)].rgbRed) << 16);
            }
        }
    }
}

TEST(DrawState, ReselectTakesTheNearestEntries)
{
    TStateFixture f(4);
    // Entry 9 is (9, 63, 246); a colour one step off it is nearest to 9.
    f.state.FirstColorValue = TColor(10 | 62 << 8 | 246 << 16);
    f.state.SecondColorValue = Entry(2);
    f.state.UpdatePaletteBox(true);
    EXPECT_EQ(f.state.GetFirstColor(), 9);
    EXPECT_EQ(f.state.GetSecondColor(), 2);
    // The shape takes the colour of the entry found, not the colour that was searched for.
    EXPECT_EQ(f.state.ShapeFirst.Color, Entry(9));
}

TEST(DrawState, TrueColourDocumentsShowTheKeptColours)
{
    TStateFixture f(24);
    // The kept values are written directly, without the setters, so only UpdatePaletteBox can
    // bring them into the drawing colours. Red is 0x0000FF as a TColor and 0xFF0000 as a pixel;
    // green is the same both ways.
    f.state.FirstColorValue = 0x0000FF;
    f.state.SecondColorValue = 0x00FF00;
    f.state.UpdatePaletteBox(false);
    EXPECT_EQ(f.state.GetFirstColor(), 0xFF0000);
    EXPECT_EQ(f.state.GetSecondColor(), 0x00FF00);
}

TEST(DrawState, ColourTip)
{
    TStateFixture f(8);
    f.state.UpdatePaletteBox(true);
    std::string text;
    ASSERT_TRUE(f.state.PaletteTip(true, 5, Entry(5), text));
    // Entry 5 has green 5 * 7 = 35 and blue 255 - 5 = 250. For entry 200 below, 200 * 7 = 1400
    // keeps its low byte, 120, and blue is 55.
    EXPECT_EQ(text, "Index:005 (05h)\r\nR:005 G:035 B:250");
    // The same cell again: nothing to rebuild; another cell: a new tip.
    EXPECT_FALSE(f.state.PaletteTip(true, 5, Entry(5), text));
    ASSERT_TRUE(f.state.PaletteTip(true, 200, Entry(200), text));
    EXPECT_EQ(text, "Index:200 (C8h)\r\nR:200 G:120 B:055");
    // Off the entries, or with the guide off: none.
    EXPECT_FALSE(f.state.PaletteTip(true, 256, 0, text));
    // Drops the remembered cell, so that the refusal on the next line comes from the guide being
    // off and not from a repeated cell.
    f.state.ForgetTip();
    EXPECT_FALSE(f.state.PaletteTip(false, 5, Entry(5), text));

    TStateFixture h(16);
    // Index -1 stands for a colour without a cell, and the tip then gives the pixel in the
    // document's own form: pure red is F800 at 16 bits, and 0x563412 at 24 bits turns round to
    // 123456.
    ASSERT_TRUE(h.state.PaletteTip(true, -1, 0x0000FF, text));
    EXPECT_EQ(text, "Pixel:F800\r\nR:255 G:000 B:000");
    TStateFixture t(24);
    ASSERT_TRUE(t.state.PaletteTip(true, -1, 0x563412, text));
    EXPECT_EQ(text, "Pixel:123456\r\nR:018 G:052 B:086");
}

TEST(DrawState, ReloadReadsThePenFolder)
{
    const kvtest::TTempFolder folder;
    const std::string dir = folder.Path() + "pens/";
    std::filesystem::create_directories(dir);
    auto save = [&](const std::string& Name, int W, int H) {
        TDIB d;
        d.SetSize(W, H, 24);
        d.SetPixel(0, 0, 0xFFFFFF);
        d.SaveToFile(dir + Name);
    };
    // One picture becomes a pen (32 x 32) and one a tile (16 x 16, with its extension in
    // capitals). The 20 x 20 picture fits neither and d.png has the wrong extension, so each list
    // grows from 8 to 9.
    save("a.bmp", 32, 32);
    save("b.BMP", 16, 16);
    save("c.bmp", 20, 20);
    save("d.png", 32, 32);
    TStateFixture f(24);
    f.state.ReloadPens(dir);
    EXPECT_EQ(f.state.Pens.size(), 9u);
    EXPECT_EQ(f.state.Tiles.size(), 9u);
    // Pictures from the folder come after the built-in ones, so index 8 is a.bmp, known by its
    // white corner.
    EXPECT_EQ(f.state.Pens[8].At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(f.state.PenIndex, 0);
    // Reloading again keeps the built-in ones and the folder's once.
    f.state.ReloadPens(dir);
    EXPECT_EQ(f.state.Pens.size(), 9u);
    std::filesystem::remove_all(dir);
}

TEST(DrawState, APenFolderThatIsMissingOrAFileGivesTheBuiltInPensAndTiles)
{
    const kvtest::TTempFolder folder;
    const std::string file = folder.Path() + "pens";
    {
        TDIB d;
        d.SetSize(32, 32, 24);
        d.SaveToFile(file);
    }
    // Three paths that cannot be listed as a folder: one that does not exist, a plain file, and
    // that file with a slash after it. Each must leave the 8 built-in pens and tiles without
    // throwing.
    for (const std::string& dir : {folder.Path() + "missing/", file, file + "/"}) {
        SCOPED_TRACE(dir);
        TStateFixture f(24);
        f.state.ReloadPens(dir);
        EXPECT_EQ(f.state.Pens.size(), 8u);
        EXPECT_EQ(f.state.Tiles.size(), 8u);
    }
}

TEST(DrawState, GridPicksBecomeTheColours)
{
    TStateFixture f(8);
    // Cell size in pixels, so the clicks below hit the same cells whatever size the grid uses.
    const int t = f.state.PaletBox.GetTipSize();
    std::vector<std::pair<int, int>> told;
    f.state.OnEditColors = [&](int A, int B) { told.emplace_back(A, B); };
    // Column 2 of row 1 in a grid of 16 columns: 1 * 16 + 2 = 18. The first argument chooses the
    // colour, false for the first and true for the second.
    f.state.PaletBox.MouseDown(false, false, 2 * t + 1, t + 1);  // 18
    EXPECT_EQ(f.state.GetFirstColor(), 18);
    EXPECT_EQ(f.state.ShapeFirst.Color, Entry(18));
    EXPECT_EQ(f.state.TileFirstColor, Entry(18));
    EXPECT_EQ(f.state.ColorTarget, 0);
    f.state.PaletBox.MouseDown(true, false, 1, 1);
    EXPECT_EQ(f.state.GetSecondColor(), 0);
    EXPECT_EQ(f.state.ColorTarget, 1);
    EXPECT_EQ(f.state.SecondColorValue, Entry(0));
    ASSERT_FALSE(told.empty());
    // The callback reports both indices together, first then second, even when one pick changes
    // just one of them.
    EXPECT_EQ(told.back(), (std::pair<int, int>{18, 0}));
    // A first colour of none shows its hatch until a cell is picked.
    f.state.SetFirstColor(-1);
    // A general index update must not turn none into a real colour; the pick of cell 0 below does
    // that.
    f.state.ChangeIndex(ciAll);
    EXPECT_TRUE(f.state.ShapeFirst.None);
    f.state.PaletBox.MouseDown(false, false, 1, 1);
    EXPECT_FALSE(f.state.ShapeFirst.None);
    EXPECT_EQ(f.state.GetFirstColor(), 0);
}

TEST(DrawState, BackgroundEditsChangeItsEntryAndTheShapesOnIt)
{
    TStateFixture f(8);
    f.state.SetFirstColor(7);
    f.state.SetSecondColor(9);
    // Puts the background on the same entry as the first colour. Editing it as target 2 recolours
    // palette entry 7, so both shapes on that entry change, while the second colour on entry 9
    // keeps its own.
    f.state.PaletBox.BackIndex = 7;
    f.state.SelectTarget(2);
    f.state.PanelChanged(0x0A0B0C);
    EXPECT_EQ(f.state.ShapeBack.Color, 0x0A0B0C);
    EXPECT_EQ(f.state.ShapeFirst.Color, 0x0A0B0C);
    EXPECT_EQ(f.state.ShapeSecond.Color, Entry(9));
    EXPECT_EQ(f.context.ActiveLayers->GetPaletteColor(7), 0x0A0B0C);
}
