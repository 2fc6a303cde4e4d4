// Text drawing: layout, borders, antialiasing and alpha painting with a box-drawing font
// engine whose figures are exact; then a few cases with real faces (DejaVu Sans, IPAGothic).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/fontengine.h"
#include "platform/sysutils.h"
#include "raster/dibfont.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/copy_fixtures.h"

namespace {

using namespace kv;
using kvtest::MakeSurface;
using kvtest::Px;
using kvtest::SetPx;
using kvtest::Shell;
using kvtest::TempDir;

// Characters are boxes. At a height of magnitude c the cell is c pixels high (ascent 3c/4),
// the underline 1 pixel; the advance is c/4 for 'i', c for 'm', 0 for U+0301, 1000c for 'X'
// and c/2 otherwise. The box fills the advance and the cell; 'q' leaves out its first column
// and row, ' ' draws nothing.
class TBoxEngine : public TFontEngine {
public:
    std::vector<uint32_t> Drawn;
    std::vector<TFontRequest> Requests;

    static int Cell(const TFontRequest& F) { return std::abs(F.Height); }
    static int Advance(const TFontRequest& F, uint32_t Code)
    {
        const int c = Cell(F);
        switch (Code) {
        case 'i': return c / 4;
        case 'm': return c;
        case 0x301: return 0;
        case 'X': return 1000 * c;
        default: return c / 2;
        }
    }
    bool GetCharMetrics(const TFontRequest& F, uint32_t Code, TCharMetrics& M) override
    {
        Requests.push_back(F);
        M.Advance = Advance(F, Code);
        M.Ascent = Cell(F) * 3 / 4;
        M.Descent = Cell(F) - M.Ascent;
        M.UnderlineThickness = 1;
        return true;
    }
    void DrawChar(const TFontRequest& F, uint32_t Code, const TMonoImage& Image, int X, int Y) override
    {
        Drawn.push_back(Code);
        Requests.push_back(F);
        if (Code == ' ')
            return;
        const int inset = Code == 'q' ? 1 : 0;
        for (int y = Y + inset; y < Y + Cell(F); ++y)
            for (int x = X + inset; x < X + Advance(F, Code); ++x)
                if (x >= 0 && y >= 0 && x < Image.Width && y < Image.Height)
                    Image.Top[y * Image.Step + (x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    void GetFamilyNames(std::vector<std::string>& Names) override
    {
        Names = {"Box", "@Box", "abc", "Zed", "ABC", "Box", "Zed"};
    }
};

const std::vector<std::string> NoTrueType;

TDIBFont BoxFont(int32_t Color = 0xFFFFFF)
{
    TDIBFont f;
    f.Name = "Box";
    f.Height = -8;  // cell 8 (ascent 6), 'a' 4 wide
    f.Color = Color;
    f.BorderColor = -1;
    return f;
}

class TextLayout : public ::testing::Test {
protected:
    TBoxEngine Engine;
    TFontEngine* Previous = nullptr;
    TDIBSurface S;

    void SetUp() override
    {
        Previous = SetFontEngine(&Engine);
        MakeSurface(S, 64, 48, 24);
    }
    void TearDown() override { SetFontEngine(Previous); }

    TRect Draw(const std::string& Text, const TDIBFont& F, int X = 10, int Y = 5, int CharSpacing = 0, int Align = 0,
               int LineSpacing = 0, const std::vector<std::string>& TrueType = NoTrueType)
    {
        TRect r{1, 2, 3, 4};
        S.DrawText(X, Y, F, Text, CharSpacing, nullptr, 255, false, TrueType, Align, LineSpacing, r);
        return r;
    }

    // Pixels equal to V inside R and none outside R.
    void ExpectBox(const TRect& R, uint32_t V, uint32_t Outside = 0)
    {
        for (int y = 0; y < S.Height; ++y)
            for (int x = 0; x < S.Width; ++x) {
                const bool in = x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom;
                ASSERT_EQ(Px(S, x, y), in ? V : Outside) << x << "," << y;
            }
    }

    // Leftmost and topmost set pixel (-1 when none) in rows Top .. Bottom - 1.
    int LeftmostIn(int Top, int Bottom)
    {
        int best = -1;
        for (int y = Top; y < Bottom; ++y)
            for (int x = 0; x < S.Width; ++x)
                if (Px(S, x, y) && (best < 0 || x < best))
                    best = x;
        return best;
    }
    int TopmostRowFrom(int Top)
    {
        for (int y = Top; y < S.Height; ++y)
            for (int x = 0; x < S.Width; ++x)
                if (Px(S, x, y))
                    return y;
        return -1;
    }
};

TEST_F(TextLayout, EmptyTextDrawsNothingAndGivesAnEmptyRect)
{
    EXPECT_EQ(Draw("", BoxFont()), TRect{});
    ExpectBox(TRect{}, 0);
    EXPECT_TRUE(Engine.Requests.empty());
}

TEST_F(TextLayout, GlyphBoxesAreTwiceTheAdvanceWide)
{
    // "ab": a at 10 (advance 4), b at 14; the rectangle ends 2 x 4 after b's start.
    EXPECT_EQ(Draw("ab", BoxFont()), (TRect{10, 5, 22, 13}));
    ExpectBox(TRect{10, 5, 18, 13}, 0xFFFFFF);
}

TEST_F(TextLayout, TrueTypeFacesAddTheUnderlineToTheHeight)
{
    // Names compare without regard to case.
    EXPECT_EQ(Draw("a", BoxFont(), 10, 5, 0, 0, 0, {"Other", "box"}), (TRect{10, 5, 18, 14}));
}

TEST_F(TextLayout, CharacterSpacing)
{
    struct Case {
        int Spacing;
        TRect Rect;
        int SecondLeft;  // left of the second glyph's body
    } cases[] = {
        {3, {10, 5, 25, 13}, 17},
        {-2, {10, 5, 20, 13}, 12},
        // Cancelling the width keeps the pen where it is; a larger negative value too.
        {-4, {10, 5, 18, 13}, 10},
        {-9, {10, 5, 18, 13}, 10},
    };
    for (const Case& c : cases) {
        MakeSurface(S, 64, 48, 24);
        Engine.Drawn.clear();
        EXPECT_EQ(Draw("aq", BoxFont(), 10, 5, c.Spacing), c.Rect) << c.Spacing;
        // q leaves its first column out: its body starts one pixel after its pen.
        EXPECT_EQ(Px(S, c.SecondLeft + 1, 12), 0xFFFFFFu) << c.Spacing;
        EXPECT_EQ(Engine.Drawn, (std::vector<uint32_t>{'a', 'q'}));
    }
}

TEST_F(TextLayout, Alignment)
{
    // "mm" is 8 + 2 x 8 = 24 wide; "aia" ends with the box of its last 'a' at 4 + 2 + 2 x 4,
    // 14 wide, ten pixels narrower. (The boxes of "mii" would end with the first one's, 16.)
    const struct {
        int Align;
        int SecondLeft;
    } cases[] = {{0, 10}, {1, 20}, {2, 15}, {7, 10}};
    for (const auto& c : cases) {
        MakeSurface(S, 64, 48, 24);
        const TRect r = Draw("mm\naia", BoxFont(), 10, 5, 0, c.Align);
        EXPECT_EQ(r, (TRect{10, 5, 34, 21})) << c.Align;
        EXPECT_EQ(LeftmostIn(5, 13), 10) << c.Align;
        EXPECT_EQ(LeftmostIn(13, 21), c.SecondLeft) << c.Align;
    }
}

TEST_F(TextLayout, LineSpacing)
{
    const struct {
        const char* Text;
        int Spacing;
        int LastTop;
    } cases[] = {
        {"a\na", 0, 13},
        {"a\na", 3, 16},
        {"a\r\na", 3, 16},
        {"a\ra", 3, 16},
        // An empty line takes the height of the line before it.
        {"a\n\na", 3, 27},
        {"a\r\n\r\na\n", 3, 27},
        // A negative spacing beyond the height never moves a line above the one before.
        {"a\na", -8, 5},
        {"a\na", -20, 5},
        {"a\na", -5, 8},
    };
    for (const auto& c : cases) {
        MakeSurface(S, 64, 48, 24);
        const int bottom = std::max(13, c.LastTop + 8);
        EXPECT_EQ(Draw(c.Text, BoxFont(), 10, 5, 0, 0, c.Spacing), (TRect{10, 5, 18, bottom})) << c.Text << c.Spacing;
        // Column 10 is set on the rows of both lines and nowhere else.
        for (int y = 0; y < 48; ++y) {
            const bool set = (y >= 5 && y < 13) || (y >= c.LastTop && y < c.LastTop + 8);
            EXPECT_EQ(Px(S, 10, y), set ? 0xFFFFFFu : 0u) << c.Text << c.Spacing << " row " << y;
        }
    }
}

TEST_F(TextLayout, DefaultHeightAndTrailingLineBreak)
{
    TDIBFont f = BoxFont();
    f.Height = 0;  // the default cell of 16
    EXPECT_EQ(Draw("a\n", f), (TRect{10, 5, 26, 21}));
}

TEST_F(TextLayout, CharactersAreUtf8CodePoints)
{
    Draw("a\xC3\xA9\xE6\x97\xA5\xFF", BoxFont());
    EXPECT_EQ(Engine.Drawn, (std::vector<uint32_t>{'a', 0xE9, 0x65E5, 0xFF}));
}

TEST_F(TextLayout, UnusableCharactersAdvanceOnePixel)
{
    // U+0301 has no width and 'X' is wider than twice the surface: each takes one pixel.
    for (const char* text : {"a\xCC\x81" "b", "aXb"}) {
        MakeSurface(S, 64, 48, 24);
        EXPECT_EQ(Draw(text, BoxFont()), (TRect{10, 5, 23, 13})) << text;
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(Px(S, x, 8), (x >= 10 && x < 14) || (x >= 15 && x < 19) ? 0xFFFFFFu : 0u) << text << " " << x;
    }
}

TEST_F(TextLayout, BorderRingsAndRectangle)
{
    // 'a' fills (10, 5)-(14, 13); a border of 1 grows it to (9, 4)-(15, 14).
    TDIBFont f = BoxFont(-1);
    f.Border = 1;
    f.BorderColor = 0x00FF00;
    EXPECT_EQ(Draw("a", f), (TRect{9, 4, 19, 14}));
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const bool grown = x >= 9 && x < 15 && y >= 4 && y < 14;
            const bool body = x >= 10 && x < 14 && y >= 5 && y < 13;
            ASSERT_EQ(Px(S, x, y), grown && !body ? 0x00FF00u : 0u) << x << "," << y;
        }

    // With a body colour the ring surrounds the body.
    MakeSurface(S, 64, 48, 24);
    f.Color = 0xFFFFFF;
    f.Border = 2;
    EXPECT_EQ(Draw("a", f), (TRect{8, 3, 20, 15}));
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const bool grown = x >= 8 && x < 16 && y >= 3 && y < 15;
            const bool body = x >= 10 && x < 14 && y >= 5 && y < 13;
            ASSERT_EQ(Px(S, x, y), body ? 0xFFFFFFu : (grown ? 0x00FF00u : 0u)) << x << "," << y;
        }

    // Antialiased, the ring is 3 cells wide around the threefold glyph: 'q' (cells from
    // (4, 4) of its box) grows to cells (1, 1) - (15, 27) and keeps only the ring.
    MakeSurface(S, 64, 48, 24);
    TDIBFont aa = BoxFont(-1);
    aa.Border = 1;
    aa.BorderColor = 0x00FF00;
    aa.Antialias = true;
    EXPECT_EQ(Draw("q", aa), (TRect{9, 4, 19, 14}));
    EXPECT_EQ(Px(S, 9, 4), 0x007100u);    // 4 of 9 cells
    EXPECT_EQ(Px(S, 10, 5), 0x008D00u);   // 5 of 9: the inner edge of the ring
    EXPECT_EQ(Px(S, 11, 6), 0u);          // inside the glyph
    EXPECT_EQ(Px(S, 9, 8), 0x00AA00u);    // down the left side: 6 of 9 outside the body,
    EXPECT_EQ(Px(S, 10, 8), 0x005500u);   // 3 of 9 on its first column

    // Without a border colour there is no border pass.
    MakeSurface(S, 64, 48, 24);
    f.BorderColor = -1;
    EXPECT_EQ(Draw("a", f), (TRect{10, 5, 18, 13}));
    ExpectBox(TRect{10, 5, 14, 13}, 0xFFFFFF);
}

TEST_F(TextLayout, NoBodyAndNoBorderDrawsNothing)
{
    EXPECT_EQ(Draw("ab", BoxFont(-1)), TRect{});
    ExpectBox(TRect{}, 0);
}

TEST_F(TextLayout, EveryDepthTakesTheRawValue)
{
    const struct {
        int Depth;
        uint32_t Value;
    } cases[] = {{1, 1}, {4, 9}, {8, 200}, {15, 0x7C1F}, {16, 0xF81F}, {24, 0x123456}, {32, 0x89ABCDEF}};
    for (const auto& c : cases) {
        MakeSurface(S, 64, 48, c.Depth);
        Draw("a", BoxFont(int32_t(c.Value)));
        ExpectBox(TRect{10, 5, 14, 13}, c.Value);
    }
}

TEST_F(TextLayout, ClipRectAndEdgesOfTheSurface)
{
    S.ClipRect = TRect{12, 0, 64, 10};
    EXPECT_EQ(Draw("a", BoxFont()), (TRect{10, 5, 18, 13}));
    ExpectBox(TRect{12, 5, 14, 10}, 0xFFFFFF);
    S.ClipRect = TRect{};
    MakeSurface(S, 64, 48, 24);
    EXPECT_EQ(Draw("ab", BoxFont(), -6, -3), (TRect{-6, -3, 6, 5}));
    ExpectBox(TRect{0, 0, 2, 5}, 0xFFFFFF);
    MakeSurface(S, 64, 48, 24);
    EXPECT_EQ(Draw("a", BoxFont(), 62, 46), (TRect{62, 46, 70, 54}));
    ExpectBox(TRect{62, 46, 64, 48}, 0xFFFFFF);
}

TEST_F(TextLayout, LimitsOfBorderAndHeight)
{
    TDIBFont f = BoxFont();
    f.Height = -1001;
    EXPECT_THROW(Draw("a", f), EInvalidArgument);
    f.Height = 1001;
    EXPECT_THROW(Draw("a", f), EInvalidArgument);
    f = BoxFont();
    f.Border = 257;
    f.BorderColor = 0xFF;
    EXPECT_THROW(Draw("a", f), EInvalidArgument);
    TRect r;
    EXPECT_THROW(S.DrawTextLine(0, 0, f, "a", 0, nullptr, 255, false, NoTrueType, false, r), EInvalidArgument);
    TPoint size;
    EXPECT_THROW(S.RenderGlyph(0, 0, BoxFont(), 'a', size, 257, false, false, r, nullptr, 255, false, false),
                 EInvalidArgument);
    ExpectBox(TRect{}, 0);
    // The limits themselves are accepted; an unused border is not checked.
    f.BorderColor = -1;
    EXPECT_NO_THROW(Draw("a", f));
    f = BoxFont();
    f.Height = -256;
    f.Border = 256;
    f.BorderColor = 0xFF;
    f.Antialias = true;
    MakeSurface(S, 200, 300, 24);
    EXPECT_EQ(Draw("i", f), (TRect{-246, -251, 394, 517}));
    EXPECT_EQ(Px(S, 0, 0), 0x0000FFu);
    EXPECT_EQ(Px(S, 10, 5), 0xFFFFFFu);
    // The text tool's largest size, either sign.
    MakeSurface(S, 200, 600, 24);
    for (int32_t h : {1000, -1000}) {
        f = BoxFont();
        f.Height = h;
        EXPECT_EQ(Draw("i", f, 0, 0), (TRect{0, 0, 500, 1000})) << h;
        EXPECT_EQ(Px(S, 249, 599), 0xFFFFFFu) << h;
    }
}

TEST_F(TextLayout, RenderGlyphMeasuresAndReportsSize)
{
    TRect r{};
    TPoint size;
    S.RenderGlyph(3, 4, BoxFont(), 'm', size, 2, false, true, r, nullptr, 255, false, true);
    EXPECT_EQ(size, (TPoint{8, 9}));
    EXPECT_EQ(r, (TRect{1, 2, 21, 15}));
    ExpectBox(TRect{}, 0);  // measuring draws nothing
    S.RenderGlyph(3, 4, BoxFont(), 'X', size, 0, false, false, r, nullptr, 255, false, false);
    EXPECT_EQ(size, (TPoint{1, 1}));
    EXPECT_EQ(r, (TRect{1, 2, 21, 15}));
}

TEST_F(TextLayout, AntialiasedCoverage)
{
    TDIBFont f = BoxFont();
    f.Antialias = true;
    Draw("q", f);
    // The engine draws at three times the height.
    EXPECT_EQ(Engine.Requests.back().Height, -24);
    // q's 3x box misses its first cell column and row: 4 of 9 cells at the corner, 6 on the
    // edges, all 9 inside.
    EXPECT_EQ(Px(S, 10, 5), 0x717171u);
    EXPECT_EQ(Px(S, 11, 5), 0xAAAAAAu);
    EXPECT_EQ(Px(S, 10, 6), 0xAAAAAAu);
    EXPECT_EQ(Px(S, 11, 6), 0xFFFFFFu);
    EXPECT_EQ(Px(S, 13, 12), 0xFFFFFFu);
    EXPECT_EQ(Px(S, 14, 12), 0u);
    EXPECT_EQ(Px(S, 13, 13), 0u);
}

TEST_F(TextLayout, AntialiasedColoursAtEveryDirectDepth)
{
    // Full blocks take the colour rebuilt from its channels (no fourth byte at 32 bits); the
    // corner of 'q' (4 of 9 cells over black) the channels times 4 div 9.
    const struct {
        int Depth;
        uint32_t Value, Full, Corner;
    } cases[] = {
        {15, 0x7C1F, 0x7C1F, (13u << 10) | 13u},
        {16, 0xF81F, 0xF81F, (13u << 11) | 13u},
        {16, 0x07E0, 0x07E0, 28u << 5},
        {24, 0x123456, 0x123456, 0x081726u},
        {32, 0x89ABCDEF, 0xABCDEF, 0x4C5B6Au},
    };
    for (const auto& c : cases) {
        MakeSurface(S, 64, 48, c.Depth);
        TDIBFont f = BoxFont(int32_t(c.Value));
        f.Antialias = true;
        Draw("q", f);
        EXPECT_EQ(Px(S, 11, 6), c.Full) << c.Depth;
        EXPECT_EQ(Px(S, 10, 5), c.Corner) << c.Depth;
        EXPECT_EQ(Px(S, 14, 6), 0u) << c.Depth;
    }
}

TEST_F(TextLayout, AntialiasedCoverageIntoTheAlphaPlane)
{
    MakeSurface(S, 64, 48, 24, 7);
    const uint32_t under = Px(S, 10, 5);
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    TDIBFont f = BoxFont(0x336699);
    f.Antialias = true;
    TRect r;
    S.DrawText(10, 5, f, "q", 0, nullptr, 255, true, NoTrueType, 0, 0, r);
    TDIBSurface& A = *S.GetAlphaPlane();
    EXPECT_EQ(Px(A, 10, 5), 113u);
    EXPECT_EQ(Px(A, 11, 5), 170u);
    EXPECT_EQ(Px(A, 11, 6), 255u);
    EXPECT_EQ(Px(A, 9, 5), 0u);
    EXPECT_EQ(Px(S, 10, 5), 0x336699u);
    EXPECT_EQ(Px(S, 11, 6), 0x336699u);
    EXPECT_NE(under, 0x336699u);

    // Opacity scales the coverage: A += Opacity x coverage x (255 - A) div 65025.
    S.ClearAlphaPlane();
    SetPx(A, 10, 5, 100);
    S.DrawText(10, 5, f, "q", 0, nullptr, 128, true, NoTrueType, 0, 0, r);
    EXPECT_EQ(Px(A, 10, 5), 100u + 128u * 113u * 155u / 65025u);
    EXPECT_EQ(Px(A, 11, 6), 128u);

    // At opacity 0 the alpha stays and the covered pixels still take the font colour.
    MakeSurface(S, 64, 48, 24, 7);
    const uint32_t left = Px(S, 9, 5);
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    SetPx(*S.GetAlphaPlane(), 10, 5, 100);
    S.DrawText(10, 5, f, "q", 0, nullptr, 0, true, NoTrueType, 0, 0, r);
    EXPECT_EQ(Px(*S.GetAlphaPlane(), 10, 5), 100u);
    EXPECT_EQ(Px(*S.GetAlphaPlane(), 11, 6), 0u);
    EXPECT_EQ(Px(S, 10, 5), 0x336699u);
    EXPECT_EQ(Px(S, 11, 6), 0x336699u);
    EXPECT_EQ(Px(S, 9, 5), left);
}

TEST_F(TextLayout, AntialiasedEdgesMixWithTheBackground)
{
    TDIBSurface Bg;
    MakeSurface(Bg, 64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            SetPx(Bg, x, y, 0x0000FF);
    TDIBFont f = BoxFont();
    f.Antialias = true;
    TRect r;
    S.DrawText(10, 5, f, "q", 0, &Bg, 255, false, NoTrueType, 0, 0, r);
    // 4 cells white, 5 blue.
    EXPECT_EQ(Px(S, 10, 5), 0x7171FFu);
    EXPECT_EQ(Px(Bg, 10, 5), 0x7171FFu);
    EXPECT_EQ(Px(Bg, 11, 6), 0xFFFFFFu);
    EXPECT_EQ(Px(Bg, 9, 5), 0x0000FFu);

    // With BlendEdges an alpha draw mixes the edges into the colour and composites them.
    MakeSurface(S, 64, 48, 24);
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    f.BlendEdges = true;
    S.DrawText(10, 5, f, "q", 0, nullptr, 255, true, NoTrueType, 0, 0, r);
    EXPECT_EQ(Px(S, 10, 5), 0x717171u);
    EXPECT_EQ(Px(*S.GetAlphaPlane(), 10, 5), 255u);
}

TEST_F(TextLayout, AlphaPaintingWithOpacity)
{
    MakeSurface(S, 64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            SetPx(S, x, y, 0x102030);
    S.CreateAlphaPlane();
    TDIBSurface& A = *S.GetAlphaPlane();
    const uint8_t alphas[] = {0, 255, 100, 128};
    for (int i = 0; i < 4; ++i)
        for (int y = 5; y < 13; ++y)
            SetPx(A, 10 + i, y, alphas[i]);
    SetPx(A, 9, 5, 77);
    TRect r;
    S.DrawText(10, 5, BoxFont(0xF0E0D0), "a", 0, nullptr, 128, true, NoTrueType, 0, 0, r);
    // Alpha 0: alpha 128 and a share of 255, the plain colour.
    EXPECT_EQ(Px(A, 10, 5), 128u);
    EXPECT_EQ(Px(S, 10, 5), 0xF0E0D0u);
    // Alpha 255: a share of 128, ((old and m) x 127 + (new and m) x 128) shr 8.
    EXPECT_EQ(Px(A, 11, 5), 255u);
    EXPECT_EQ(Px(S, 11, 5), 0x7F7F7Fu);
    // Alpha 100: 128 x 155 div 255 + 100 = 177, share 128 x 255 div 177 = 184.
    EXPECT_EQ(Px(A, 12, 5), 177u);
    const auto mix = [](uint32_t o, uint32_t n) { return (o * 71 + n * 184) >> 8; };
    EXPECT_EQ(Px(S, 12, 5), (mix(0x10, 0xF0) << 16) | (mix(0x20, 0xE0) << 8) | mix(0x30, 0xD0));
    // Outside the glyph nothing changes.
    EXPECT_EQ(Px(A, 9, 5), 77u);
    EXPECT_EQ(Px(S, 9, 5), 0x102030u);

    // Opacity 0 paints nothing.
    TDIBSurface Before;
    Before.AssignSurface(S);
    S.DrawText(10, 5, BoxFont(0xF0E0D0), "a", 0, nullptr, 0, true, NoTrueType, 0, 0, r);
    EXPECT_EQ(Px(S, 11, 5), Px(Before, 11, 5));
    EXPECT_EQ(Px(A, 10, 5), 128u);
}

TEST_F(TextLayout, BodyAfterABorderIgnoresTheAlphaPlane)
{
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    TDIBFont f = BoxFont(0xFFFFFF);
    f.Border = 1;
    f.BorderColor = 0x00FF00;
    TRect r;
    S.DrawText(10, 5, f, "a", 0, nullptr, 255, true, NoTrueType, 0, 0, r);
    // The border pass painted the alpha of the grown box; the body wrote its colour only.
    EXPECT_EQ(Px(*S.GetAlphaPlane(), 9, 4), 255u);
    EXPECT_EQ(Px(*S.GetAlphaPlane(), 11, 6), 255u);
    EXPECT_EQ(Px(S, 9, 4), 0x00FF00u);
    EXPECT_EQ(Px(S, 11, 6), 0xFFFFFFu);
}

// ---------------------------------------------------------------------------
// Outline against the plain rounds: each round extends every vertical run by a pixel at
// both ends, then every horizontal run.

void NaiveOutline(std::vector<std::vector<int>>& M, int Count)
{
    const int H = int(M.size()), W = int(M[0].size());
    for (int r = 0; r < Count; ++r) {
        auto v = M;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (M[y][x]) {
                    if (y > 0) v[y - 1][x] = 1;
                    if (y + 1 < H) v[y + 1][x] = 1;
                }
        auto h = v;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (v[y][x]) {
                    if (x > 0) h[y][x - 1] = 1;
                    if (x + 1 < W) h[y][x + 1] = 1;
                }
        M = h;
    }
}

TEST(TextOutline, MatchesRoundsOfRunExtension)
{
    std::mt19937 rng(5);
    const struct {
        int W, H, Count, Density;
    } cases[] = {{13, 7, 1, 10}, {13, 7, 2, 5}, {40, 33, 3, 3}, {40, 33, 1, 50}, {9, 64, 5, 2},
                 {70, 5, 4, 4},  {8, 8, 100, 2}, {1, 1, 1, 100}, {33, 17, 16, 1}};
    for (const auto& c : cases) {
        TDIBSurface M;
        MakeSurface(M, c.W, c.H, 1);
        std::vector<std::vector<int>> ref(size_t(c.H), std::vector<int>(size_t(c.W)));
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                if (int(rng() % 100) < c.Density) {
                    ref[y][x] = 1;
                    SetPx(M, x, y, 1);
                }
        // Filler bits past the last pixel are set: they must neither grow nor be lost.
        uint8_t* row0 = M.GetScanLine(0);
        const int w = c.W;
        if (w % 8)
            row0[w / 8] |= uint8_t(0xFFu >> (w % 8));
        row0[M.WidthBytes - 1] |= 1;
        const std::vector<uint8_t> filler(row0 + (w + 7) / 8, row0 + M.WidthBytes);
        M.Outline(c.Count);
        NaiveOutline(ref, c.Count);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                ASSERT_EQ(int(Px(M, x, y)), ref[y][x]) << c.W << "x" << c.H << " n" << c.Count << " at " << x << "," << y;
        const uint8_t* after = M.GetScanLineReadOnly(0);
        if (w % 8) {
            EXPECT_EQ(after[w / 8] & (0xFFu >> (w % 8)), 0xFFu >> (w % 8));
        }
        EXPECT_EQ(std::vector<uint8_t>(after + (w + 7) / 8, after + M.WidthBytes), filler);
    }
}

TEST(TextOutline, LeavesOtherDepthsAndZeroCountsAlone)
{
    TDIBSurface S;
    MakeSurface(S, 8, 8, 8);
    SetPx(S, 3, 3, 1);
    S.Outline(2);
    EXPECT_EQ(Px(S, 2, 3), 0u);
    TDIBSurface M;
    MakeSurface(M, 8, 8, 1);
    SetPx(M, 3, 3, 1);
    M.Outline(0);
    M.Outline(-3);
    EXPECT_EQ(Px(M, 2, 3), 0u);
}

// ---------------------------------------------------------------------------
// Settings and the font list.

TEST(TextSettings, BuiltInTextToolFontAndScaling)
{
    const TTextToolFont f = DefaultTextToolFont();
    EXPECT_EQ(f.Name, "System");
    EXPECT_EQ(f.Height, 20);
    EXPECT_EQ(f.Style, TFontStyles::None);
    EXPECT_EQ(f.Border, 0);
    EXPECT_FALSE(f.Antialias);
    EXPECT_EQ(f.Pitch, 0);
    EXPECT_EQ(f.LineSpace, 0);
    EXPECT_EQ(f.Align, 0);
    EXPECT_EQ(TextToolFont.Name, "System");
    EXPECT_EQ(ScaleByDpi(12), 12);
    const int saved = ScreenPixelsPerInch;
    ScreenPixelsPerInch = 144;
    EXPECT_EQ(ScaleByDpi(1), 2);
    EXPECT_EQ(ScaleByDpi(3), 4);
    EXPECT_EQ(ScaleByDpi(5), 8);
    ScreenPixelsPerInch = saved;
}

TEST(TextSettings, GetFontNamesSortsAndFilters)
{
    TBoxEngine engine;
    TFontEngine* previous = SetFontEngine(&engine);
    std::vector<std::string> names{"stale"};
    // Each name once, where it first occurs; letter case does not make another name.
    GetFontNames(names, false, false);
    EXPECT_EQ(names, (std::vector<std::string>{"Box", "abc", "Zed"}));
    GetFontNames(names, false, true);
    EXPECT_EQ(names, (std::vector<std::string>{"Box", "@Box", "abc", "Zed"}));
    GetFontNames(names, true, true);
    EXPECT_EQ(names, (std::vector<std::string>{"@Box", "abc", "Box", "Zed"}));
    SetFontEngine(previous);
}

// ---------------------------------------------------------------------------
// Real faces.

class TextFaces : public ::testing::Test {
protected:
    TDIBSurface S;
    void SetUp() override
    {
        S.SetSize(200, 60, 24);
        Fill(S, 0xFFFFFF);
    }
    static void Fill(TDIBSurface& T, uint32_t V)
    {
        for (int y = 0; y < T.Height; ++y)
            for (int x = 0; x < T.Width; ++x)
                SetPx(T, x, y, V);
    }
    static TDIBFont Face(const char* Name, int Height = -20)
    {
        TDIBFont f;
        f.Name = Name;
        f.Height = Height;
        f.Color = 0;
        f.BorderColor = -1;
        return f;
    }
    TRect Draw(const TDIBFont& F, const std::string& Text, TDIBSurface* Target = nullptr)
    {
        TRect r;
        (Target ? *Target : S).DrawText(4, 4, F, Text, 0, nullptr, 255, false, TrueTypeFontNames(), 0, 0, r);
        return r;
    }
    static std::set<uint32_t> Colours(const TDIBSurface& T)
    {
        std::set<uint32_t> c;
        for (int y = 0; y < T.Height; ++y)
            for (int x = 0; x < T.Width; ++x)
                c.insert(Px(T, x, y));
        return c;
    }
    static int CountOf(const TDIBSurface& T, uint32_t V)
    {
        int n = 0;
        for (int y = 0; y < T.Height; ++y)
            for (int x = 0; x < T.Width; ++x)
                n += Px(T, x, y) == V;
        return n;
    }
    // Every pixel outside R still has the value V.
    static bool UnchangedOutside(const TDIBSurface& T, const TRect& R, uint32_t V)
    {
        for (int y = 0; y < T.Height; ++y)
            for (int x = 0; x < T.Width; ++x)
                if (!(x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom) && Px(T, x, y) != V)
                    return false;
        return true;
    }
};

TEST_F(TextFaces, TheFontListHasTheInstalledFaces)
{
    const std::vector<std::string>& names = TrueTypeFontNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "IPAGothic"), names.end());
    // Fontconfig gives "DejaVu Sans" for several name sets; the unsorted list still has
    // every name once, the same names as the sorted one.
    std::vector<std::string> unsorted;
    GetFontNames(unsorted, false, true);
    EXPECT_EQ(std::count(unsorted.begin(), unsorted.end(), "DejaVu Sans"), 1);
    std::sort(unsorted.begin(), unsorted.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(unsorted, sorted);
}

TEST_F(TextFaces, PlainTextIsTwoColouredInsideItsRectangle)
{
    const TRect r = Draw(Face("DejaVu Sans"), "Korvelle");
    EXPECT_EQ(Colours(S), (std::set<uint32_t>{0, 0xFFFFFF}));
    EXPECT_TRUE(UnchangedOutside(S, r, 0xFFFFFF));
    EXPECT_EQ(r.Left, 4);
    EXPECT_EQ(r.Top, 4);
    // A TrueType cell of a 20-pixel character: ascent + descent + underline.
    EXPECT_GE(r.Height(), 23);
    EXPECT_LE(r.Height(), 26);
    EXPECT_GT(r.Width(), 80);
    EXPECT_GT(CountOf(S, 0), 150);
}

TEST_F(TextFaces, BoldHasMoreInkThanRegular)
{
    Draw(Face("DejaVu Sans"), "Korvelle");
    const int regular = CountOf(S, 0);
    Fill(S, 0xFFFFFF);
    TDIBFont f = Face("DejaVu Sans");
    f.Style = TFontStyles::fsBold;
    Draw(f, "Korvelle");
    EXPECT_GT(CountOf(S, 0), regular * 5 / 4);
}

TEST_F(TextFaces, UnderlineIsAFullRow)
{
    TDIBFont f = Face("DejaVu Sans");
    f.Style = TFontStyles::fsUnderline;
    const TRect r = Draw(f, "__  ..");
    bool fullRow = false;
    for (int y = r.Top; y < r.Bottom; ++y) {
        int n = 0;
        for (int x = 4; x < 40; ++x)
            n += Px(S, x, y) == 0;
        fullRow = fullRow || n == 36;
    }
    EXPECT_TRUE(fullRow);
}

TEST_F(TextFaces, AntialiasedEdgesAreGreys)
{
    TDIBFont f = Face("DejaVu Sans");
    f.Antialias = true;
    const TRect r = Draw(f, "Korvelle");
    const std::set<uint32_t> c = Colours(S);
    EXPECT_GT(c.size(), 6u);
    for (uint32_t v : c)
        EXPECT_TRUE((v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == (v >> 16)) << std::hex << v;
    EXPECT_TRUE(UnchangedOutside(S, r, 0xFFFFFF));
    EXPECT_GT(CountOf(S, 0), 50);  // full blocks are exactly the font colour
}

TEST_F(TextFaces, BorderSurroundsTheBody)
{
    TDIBFont f = Face("DejaVu Sans");
    f.Border = 2;
    f.BorderColor = 0xFF0000;
    const TRect r = Draw(f, "Ko");
    EXPECT_EQ(r.Left, 2);
    EXPECT_EQ(r.Top, 2);
    EXPECT_TRUE(UnchangedOutside(S, r, 0xFFFFFF));
    const int ring = CountOf(S, 0xFF0000), body = CountOf(S, 0);
    EXPECT_GT(ring, body);
    // Every body pixel lies inside the ring: no body pixel touches the background.
    for (int y = 1; y + 1 < S.Height; ++y)
        for (int x = 1; x + 1 < S.Width; ++x)
            if (Px(S, x, y) == 0) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        ASSERT_NE(Px(S, x + dx, y + dy), 0xFFFFFFu) << x << "," << y;
            }
}

TEST_F(TextFaces, AlphaPaintingPutsCoverageIntoThePlane)
{
    S.CreateAlphaPlane();
    S.ClearAlphaPlane();
    TDIBFont f = Face("DejaVu Sans");
    f.Color = 0x3060C0;
    f.Antialias = true;
    TRect r;
    S.DrawText(4, 4, f, "Korvelle", 0, nullptr, 255, true, TrueTypeFontNames(), 0, 0, r);
    const TDIBSurface& A = *S.GetAlphaPlane();
    std::set<uint32_t> coverages;
    for (uint32_t n = 0; n <= 9; ++n)
        coverages.insert(n * 255 / 9);
    std::set<uint32_t> alphas;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const uint32_t a = Px(A, x, y);
            alphas.insert(a);
            // Coverage n x 255 div 9 for n = 0..9; colour only where coverage went.
            ASSERT_TRUE(coverages.count(a)) << a << " at " << x << "," << y;
            ASSERT_EQ(Px(S, x, y), a ? 0x3060C0u : 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_GE(alphas.size(), 6u);
    EXPECT_TRUE(alphas.count(255));
}

TEST_F(TextFaces, JapaneseWithTheJapaneseFace)
{
    // Three full-width characters of a 20-pixel face: 20 + 20 + 2 x 20 wide.
    const TRect r = Draw(Face("IPAGothic"), "日本語");
    EXPECT_EQ(r.Width(), 80);
    EXPECT_GT(CountOf(S, 0), 150);
    TDIBSurface Other;
    Other.SetSize(200, 60, 24);
    Fill(Other, 0xFFFFFF);
    Draw(Face("DejaVu Sans"), "日本語", &Other);
    EXPECT_NE(CountOf(S, 0), CountOf(Other, 0));
}

TEST_F(TextFaces, AnUnknownFaceDrawsWithTheDefaultSansFace)
{
    const TRect r = Draw(Face("System"), "Korvelle");
    TDIBSurface Sans;
    Sans.SetSize(200, 60, 24);
    Fill(Sans, 0xFFFFFF);
    // "System" is no TrueType face: its cell has no underline part.
    TRect rs;
    Sans.DrawText(4, 4, Face("sans-serif"), "Korvelle", 0, nullptr, 255, false, {}, 0, 0, rs);
    EXPECT_EQ(r, rs);
    EXPECT_GT(CountOf(S, 0), 150);
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            ASSERT_EQ(Px(S, x, y), Px(Sans, x, y));
}

TEST_F(TextFaces, PositiveHeightIsTheCellHeight)
{
    // The built-in text tool font: "System" (no TrueType face) at cell height 20.
    const TRect r = Draw(TextToolFont, "Korvelle");
    EXPECT_EQ(r.Height(), 20);
    TDIBFont f = Face("DejaVu Sans", 20);
    EXPECT_EQ(Draw(f, "K").Height(), 21);  // a TrueType face adds its underline
}

TEST_F(TextFaces, SynthesizedBoldAndItalic)
{
    // IPAGothic has neither a bold nor an italic face: both are made from the regular one.
    Draw(Face("IPAGothic"), "日本語");
    const int regular = CountOf(S, 0);
    TDIBSurface Other;
    for (TFontStyles style : {TFontStyles::fsBold, TFontStyles::fsItalic}) {
        Other.SetSize(200, 60, 24);
        Fill(Other, 0xFFFFFF);
        TDIBFont f = Face("IPAGothic");
        f.Style = style;
        const TRect r = Draw(f, "日本語", &Other);
        if (style == TFontStyles::fsBold) {
            // Emboldening widens every advance by a pixel.
            EXPECT_EQ(r.Width(), 84);
            EXPECT_GT(CountOf(Other, 0), regular * 11 / 10);
        } else {
            EXPECT_EQ(r.Width(), 80);
            bool differs = false;
            for (int y = 0; y < S.Height && !differs; ++y)
                for (int x = 0; x < S.Width && !differs; ++x)
                    differs = Px(S, x, y) != Px(Other, x, y);
            EXPECT_TRUE(differs);
        }
    }
}

TEST_F(TextFaces, RastertoolDrawsIntoABitmapFile)
{
    const TempDir dir("text");
    const std::string in = dir.File("in.bmp"), out = dir.File("out.bmp");
    {
        TFileStream stream(in, TFileMode::fmCreate);
        S.SaveToStream(stream);
    }
    const std::string tool = std::string(KORVELLE_RASTERTOOL) + " text 4 4 'Ko\\nrv' --face 'DejaVu Sans' --height -20 ";
    // The same drawing in this process.
    TDIBFont f = Face("DejaVu Sans");
    f.Color = 0x102030;
    f.Border = 1;
    f.BorderColor = 0xFF0000;
    f.Antialias = true;
    TRect r;
    S.DrawText(4, 4, f, "Ko\nrv", 0, nullptr, 255, false, TrueTypeFontNames(), 0, 0, r);
    EXPECT_EQ(Shell(tool + "--color 102030 --border 1 FF0000 --aa '" + in + "' '" + out + "'"),
              Format("%d %d %d %d", r.Left, r.Top, r.Right, r.Bottom));
    TDIB result;
    {
        TFileStream stream(out, TFileMode::fmOpenRead);
        result.LoadFromStream(stream);
    }
    ASSERT_EQ(result.BitCount, 24);
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            ASSERT_EQ(Px(result, x, y), Px(S, x, y)) << x << "," << y;
    EXPECT_GT(CountOf(S, 0x102030), 50);
    EXPECT_GT(CountOf(S, 0xFF0000), 50);
    EXPECT_EQ(Shell(tool + "--border 1 '" + in + "' '" + out + "' 2>/dev/null").rfind("failed", 0), 0u);
    EXPECT_EQ(Shell(tool + "--color 12345 '" + in + "' '" + out + "' 2>/dev/null").rfind("failed", 0), 0u);
}

}  // namespace
