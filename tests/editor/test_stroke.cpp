// Edit > Stroke: the band's width and place against the outline, preserving transparency, the
// tile's mask, clearing, patterns from a file and from the clipboard, and the refusals and
// failures that leave the document as it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "document/cgs_clip.h"
#include "editor/selecttools.h"
#include "editor/stroke.h"
#include "platform/clipboard.h"
#include "tests/editor/tool_fixtures.h"

using namespace kvtest;

namespace {

// The 40 x 30 image with the selection Sel.
struct TStrokeFixture : TToolFixture {
    TSelectionTools Select;
    explicit TStrokeFixture(const TRect& Sel = TRect{10, 10, 20, 20}) : Select(*Input)
    {
        Select.Connect();
        Drag(ToolRectSelection, {{Sel.Left, Sel.Top}, {Sel.Right, Sel.Bottom}});
    }
    bool Stroke(int Width, int Source, int Location, bool Preserve = false, const std::string& FileName = {},
                int Opacity = 255)
    {
        return StrokeSelection(*Input, Width, Source, FileName, Location, Opacity, Preserve);
    }
};

// The band of width 1 centred on the outline of (10, 10)-(20, 20): its inner ring.
const TPixelSet Ring1 = Minus(Box(10, 10, 20, 20), Box(11, 11, 19, 19));

// A 2 x 2 pattern and its BMP bytes.
const uint32_t PatternValues[2][2] = {{0x112233, 0x445566}, {0x778899, 0xAABBCC}};  // [y][x]

std::vector<uint8_t> PatternBmp()
{
    TDIBSurface p;
    p.SetAllowSwap(false);
    p.SetSize(2, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            p.SetPixel(x, y, PatternValues[y][x]);
    TMemoryClipboard board;
    PutClipboardDIB(board, p);
    return board.GetData(std::string(ClipNameDIB));
}

// A file in the temporary folder, removed with the object.
struct TTempFile {
    std::filesystem::path Path;
    TTempFile(const std::string& Name, const std::vector<uint8_t>& Bytes)
        : Path(std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + Name))
    {
        std::ofstream out(Path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    }
    ~TTempFile() { std::filesystem::remove(Path); }
};

// Puts Board in place of the clipboard for its lifetime.
struct TClipboardSwap {
    TMemoryClipboard Board;
    TClipboard* Previous;
    TClipboardSwap() : Previous(SetClipboard(&Board)) {}
    ~TClipboardSwap() { SetClipboard(Previous); }
};

}  // namespace

TEST(Stroke, TheBandsWidthAndPlaceAgainstTheOutline)
{
    struct TCase {
        TRect Sel;
        int Width, Location;
        TPixelSet Want;
    };
    const TRect sel{10, 10, 20, 20};
    const TCase cases[] = {
        // Width 3 at the centre: 2 pixels inside and 1 outside; width 1: 1 inside, none out.
        {sel, 3, StrokeCentre, Minus(Box(9, 9, 21, 21), Box(12, 12, 18, 18))},
        {sel, 1, StrokeCentre, Ring1},
        {sel, 4, StrokeCentre, Minus(Box(8, 8, 22, 22), Box(12, 12, 18, 18))},
        {sel, 2, StrokeInside, Minus(Box(10, 10, 20, 20), Box(12, 12, 18, 18))},
        {sel, 2, StrokeOutside, Minus(Box(8, 8, 22, 22), Box(10, 10, 20, 20))},
        // Wider than half the selection: all of it.
        {sel, 20, StrokeInside, Box(10, 10, 20, 20)},
        // At the image's corner the edge counts as outside the selection; the outer ring is
        // clipped to the image.
        {TRect{0, 0, 5, 5}, 1, StrokeInside, Minus(Box(0, 0, 5, 5), Box(1, 1, 4, 4))},
        {TRect{0, 0, 5, 5}, 1, StrokeOutside, Minus(Box(0, 0, 6, 6), Box(0, 0, 5, 5))},
    };
    for (const TCase& c : cases) {
        TStrokeFixture f(c.Sel);
        const std::vector<uint32_t> before = f.AllPixels();
        ASSERT_TRUE(f.Stroke(c.Width, StrokeSourceColor, c.Location)) << c.Width << " " << c.Location;
        EXPECT_EQ(f.Changed(), c.Want) << c.Width << " " << c.Location;
        for (const auto& [x, y] : c.Want)
            ASSERT_EQ(f.Surface().GetPixel(x, y), FirstValue) << x << "," << y;
        // One step that saves the whole layer.
        ASSERT_EQ(f.Doc->GetUndoCount(), 1);
        EXPECT_EQ(f.StepRect(), (TRect{0, 0, 40, 30}));
        EXPECT_EQ(f.Doc->GetLastUndo()->GetCaption(), "EditStroke");
        // The selection stays as it was.
        EXPECT_TRUE(f.Layers->SelectionActive);
        TUndoChanges changes = 0;
        f.Doc->Undo(changes);
        EXPECT_EQ(f.AllPixels(), before);
    }
}

TEST(Stroke, PreservingTransparencyPaintsOnlyOpaquePixels)
{
    // The layer's transparent colour is the background; the left half of the selection is
    // opaque green.
    const TPixelSet opaque = Box(10, 10, 15, 20);
    struct TCase {
        bool Preserve;
        uint8_t Lock;
        bool WantPreserved;
    };
    const TCase cases[] = {
        {false, LockNone, false},
        {true, LockNone, true},
        {false, LockTransparent, true},
    };
    for (const TCase& c : cases) {
        TStrokeFixture f;
        f.Layer().TransColor = Background;
        for (const auto& [x, y] : opaque)
            f.Surface().SetPixel(x, y, 0x00FF00);
        f.Layer().Lock = c.Lock;
        ASSERT_TRUE(f.Stroke(1, StrokeSourceColor, StrokeCentre, c.Preserve));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool band = Ring1.count({x, y}) > 0, green = opaque.count({x, y}) > 0;
                const uint32_t want = band && (!c.WantPreserved || green) ? FirstValue
                                      : green                             ? 0x00FF00
                                                                          : Background;
                ASSERT_EQ(f.Surface().GetPixel(x, y), want) << x << "," << y << " " << c.Preserve;
            }
    }
}

TEST(Stroke, TheTilesMaskLeavesItsHolesInTheBand)
{
    // A checkerboard of the first colour and no second colour: only the band's pixels of
    // even x + y are painted (the pattern laid out from the image's origin).
    TStrokeFixture f;
    f.Host.Pattern = [](int X, int Y) { return (X + Y) % 2 == 0; };
    f.Host.SecondColor = -1;
    f.Host.InvalidateTile();
    ASSERT_TRUE(f.Stroke(1, StrokeSourceColor, StrokeCentre));
    TPixelSet want;
    for (const auto& p : Ring1)
        if ((p.first + p.second) % 2 == 0)
            want.insert(p);
    EXPECT_EQ(f.Changed(), want);
}

TEST(Stroke, ClearLowersTheAlphaOnlyWhereAlphaIsInEffect)
{
    // Without alpha: nothing changes but the step is recorded.
    {
        TStrokeFixture f;
        const std::vector<uint32_t> before = f.AllPixels();
        ASSERT_TRUE(f.Stroke(3, StrokeSourceClear, StrokeCentre));
        EXPECT_EQ(f.AllPixels(), before);
        EXPECT_EQ(f.Doc->GetUndoCount(), 1);
    }
    // With alpha: the band's alpha goes to 0, its colours stay.
    TStrokeFixture f;
    f.Surface().CreateAlphaPlane();
    TDIBSurface& alpha = *f.Surface().GetAlphaPlane();
    alpha.FillRect(TRect{0, 0, 40, 30}, 255);
    f.Layer().SetAlphaOn(true);
    ASSERT_TRUE(f.Layer().HasAlpha());
    const std::vector<uint32_t> before = f.AllPixels();
    ASSERT_TRUE(f.Stroke(1, StrokeSourceClear, StrokeCentre));
    EXPECT_EQ(f.AllPixels(), before);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(alpha.GetPixel(x, y), Ring1.count({x, y}) ? 0u : 255u) << x << "," << y;
}

TEST(Stroke, PatternsFromAFileAndFromTheClipboard)
{
    const std::vector<uint8_t> bmp = PatternBmp();
    TTempFile file("stroke-pattern.bmp", bmp);
    for (const int source : {StrokeSourceFile, StrokeSourceClipboard}) {
        TClipboardSwap clip;
        clip.Board.SetData(std::string(ClipNameDIB), bmp);
        TStrokeFixture f;
        ASSERT_TRUE(f.Stroke(1, source, StrokeCentre, false, file.Path.string())) << source;
        EXPECT_EQ(f.Changed(), Ring1) << source;
        // The pattern is tiled from the image's origin.
        for (const auto& [x, y] : Ring1)
            ASSERT_EQ(f.Surface().GetPixel(x, y), PatternValues[y % 2][x % 2]) << x << "," << y << " " << source;
        EXPECT_EQ(f.Doc->GetUndoCount(), 1);
    }
}

TEST(Stroke, AnUnreadablePatternFailsWithTheDocumentAsItWas)
{
    std::vector<uint8_t> damaged = PatternBmp();
    damaged.resize(20);  // the header cut short
    TTempFile broken("stroke-broken.bmp", damaged);
    struct TCase {
        int Source;
        std::string FileName;
        std::vector<uint8_t> Clipboard;  // empty: no bitmap on the clipboard
    };
    const TCase cases[] = {
        {StrokeSourceFile, broken.Path.string(), {}},
        {StrokeSourceFile, (std::filesystem::temp_directory_path() / "korvelle-no-such-pattern.bmp").string(), {}},
        {StrokeSourceClipboard, {}, damaged},
        {StrokeSourceClipboard, {}, {'B', 'M', 1, 2, 3}},
        {StrokeSourceClipboard, {}, {}},
    };
    for (const TCase& c : cases) {
        TClipboardSwap clip;
        if (!c.Clipboard.empty())
            clip.Board.SetData(std::string(ClipNameDIB), c.Clipboard);
        TStrokeFixture f;
        f.Doc->Modified = false;
        const std::vector<uint32_t> before = f.AllPixels();
        EXPECT_THROW(f.Stroke(2, c.Source, StrokeCentre, false, c.FileName), Exception) << c.FileName;
        EXPECT_EQ(f.AllPixels(), before);
        EXPECT_EQ(f.Doc->GetUndoCount(), 0);
        EXPECT_FALSE(f.Doc->Modified);
        EXPECT_TRUE(f.Layers->SelectionActive);
    }
}

TEST(Stroke, RefusedWithoutASelectionWhileFloatingOrOnARefusedLayer)
{
    enum TSetup { NoSelection, Floating, Locked, Hidden, ZeroWidth };
    for (const TSetup s : {NoSelection, Floating, Locked, Hidden, ZeroWidth}) {
        TStrokeFixture f;
        if (s == NoSelection) {
            f.Press(2, 2, 0, TToolButton::Right);
            f.Release(2, 2, 0, TToolButton::Right);
        }
        if (s == Floating)
            f.Drag(ToolRectSelection, {{12, 12}, {15, 15}});
        f.Host.LayerLocked = s == Locked;
        f.Host.LayerInvisible = s == Hidden;
        const int steps = f.Doc->GetUndoCount();
        const std::vector<uint32_t> before = f.AllPixels();
        EXPECT_FALSE(f.Stroke(s == ZeroWidth ? 0 : 2, StrokeSourceColor, StrokeCentre)) << int(s);
        EXPECT_EQ(f.AllPixels(), before) << int(s);
        EXPECT_EQ(f.Doc->GetUndoCount(), steps) << int(s);
    }
}

TEST(Stroke, APatternTakesTheImagesDepthAndColoursAndItsAlphaBecomesItsMask)
{
    // A 24-bit pattern for an 8-bit image: mapped to the image's table (black, white, the
    // rest grey); no alpha and no transparent colour, so no mask.
    {
        TDIBSurface like;
        like.SetAllowSwap(false);
        like.SetSize(4, 4, 8);
        for (TRGBQuad& e : like.ColorTable)
            e = TRGBQuad{0x80, 0x80, 0x80, 0};
        like.ColorTable[0] = TRGBQuad{0, 0, 0, 0};
        like.ColorTable[1] = TRGBQuad{255, 255, 255, 0};
        like.ApplyColorTable();
        TDIBSurface p;
        p.SetAllowSwap(false);
        p.SetSize(2, 1, 24);
        p.SetPixel(0, 0, 0x101010);
        p.SetPixel(1, 0, 0xF0F0F0);
        TClipboardSwap clip;
        PutClipboardDIB(clip.Board, p);
        TTileDIB tile;
        std::unique_ptr<TDIBSurface> mask;
        LoadFillSource(like, tile, mask, StrokeSourceClipboard, {});
        ASSERT_EQ(tile.BitCount, 8);
        EXPECT_EQ(tile.ColorTable, like.ColorTable);
        EXPECT_EQ(tile.GetPixel(0, 0), 0u);
        EXPECT_EQ(tile.GetPixel(1, 0), 1u);
        EXPECT_EQ(mask, nullptr);
    }
    // A 32-bit file with alpha for a 24-bit image: the colours copied, the alpha the mask.
    TDIBSurface like;
    like.SetAllowSwap(false);
    like.SetSize(4, 4, 24);
    TDIBSurface p;
    p.SetAllowSwap(false);
    p.SetSize(2, 1, 32);
    p.SetPixel(0, 0, 0x40112233);
    p.SetPixel(1, 0, 0xFF445566);
    TMemoryClipboard board;
    PutClipboardDIB(board, p);
    TTempFile file("stroke-alpha.bmp", board.GetData(std::string(ClipNameDIB)));
    TTileDIB tile;
    std::unique_ptr<TDIBSurface> mask;
    LoadFillSource(like, tile, mask, StrokeSourceFile, file.Path.string());
    ASSERT_EQ(tile.GetColorDepth(), 24);
    EXPECT_EQ(tile.GetPixel(0, 0), 0x112233u);
    EXPECT_EQ(tile.GetPixel(1, 0), 0x445566u);
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->BitCount, 8);
    EXPECT_EQ(mask->GetPixel(0, 0), 0x40u);
    EXPECT_EQ(mask->GetPixel(1, 0), 0xFFu);
}
