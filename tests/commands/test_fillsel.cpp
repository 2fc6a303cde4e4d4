// Edit > Fill: the gradients, the other contents through the layer's pattern fill, the live
// limit of snapped random fills, the refusal of fills too large, and the command's preview,
// Cancel and OK in the main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <random>

#include "commands/fillsel.h"
#include "commands/qt/filldlg.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/selpal.h"
#include "commands/qt/transcolorbox.h"
#include "formats/dialogs/selectfile.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/smalldlgs.h"
#include "document/cgs.h"
#include "platform/pascal.h"
#include "raster/dibformat.h"
#include "raster/dibsfc.h"
#include "raster/rows.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

// A document with one frame and one layer, built at the size and depth a test asks for. Doc owns
// the frame; Stack and Layer are plain pointers into it and last only as long as Doc does.
struct TOneLayer {
    TFrameList Doc;
    TFastLayerList* Stack;
    TFastLayer* Layer;
    TOneLayer(int W, int H, int Bits)
    {
        Stack = Doc.AddFrame(false)->Layers.get();
        Stack->SetSize(W, H, Bits);
        Layer = static_cast<TFastLayer*>(Stack->GetLayer(0));
    }
    // Tests keep this reference across DrawFillGradient and read the result through it, so a fill
    // has to change the surface object in place, even where it gives the object new pixels.
    TDIBSurface& S() { return *Layer->Surface; }
};

TEST(FillGradient, TopToBottomRowsAreRoundedHalvesToEven)
{
    TOneLayer l(3, 5, 24);
    TFillParams p;
    p.Contents = FillGradient;
    p.Color1 = 0;
    p.Color2 = 0xFFFFFF;
    DrawFillGradient(*l.Layer, p);
    // Over five rows the fraction is k / 4. 255 * 0.25 = 63.75 gives 64, 255 * 0.5 = 127.5 lies on
    // a half and goes to the even 128, and 255 * 0.75 = 191.25 gives 191.
    const uint32_t want[5] = {0, 64, 128, 191, 255};
    for (int y = 0; y < 5; ++y) {
        uint8_t r, g, b;
        l.S().PixelToRGB(l.S().GetPixel(1, y), r, g, b);
        EXPECT_EQ(r, want[y]) << y;
        EXPECT_EQ(g, want[y]);
        EXPECT_EQ(b, want[y]);
    }
}

TEST(FillGradient, OtherDirectionsAndASingleLine)
{
    // Types 1 and 3 run backwards, so their first row or column has the second colour. The last
    // case has a single row in a top to bottom gradient: there is no second line to divide the
    // range by, and the row takes the first colour.
    const struct {
        int Type, W, H, X, Y;
        uint8_t Grey;
    } cases[] = {{1, 1, 3, 0, 0, 255}, {1, 1, 3, 0, 2, 0}, {2, 3, 1, 0, 0, 0}, {3, 3, 1, 0, 0, 255},
                 {0, 2, 1, 1, 0, 0}};
    for (const auto& c : cases) {
        TOneLayer l(c.W, c.H, 24);
        TFillParams p;
        p.GradientType = c.Type;
        // Color1 is not set here; the expected 0 relies on its default being black.
        p.Color2 = 0xFFFFFF;
        DrawFillGradient(*l.Layer, p);
        uint8_t r, g, b;
        l.S().PixelToRGB(l.S().GetPixel(c.X, c.Y), r, g, b);
        EXPECT_EQ(r, c.Grey) << c.Type << " " << c.X << "," << c.Y;
    }
}

TEST(FillGradient, APaletteLayerNeverGetsItsTransparentIndex)
{
    // One linear type and both radial types.
    for (int type : {0, 4, 5}) {
        TOneLayer l(16, 16, 8);
        TDIBSurface& s = l.S();
        // Entry 0 (transparent) is black and only black is near the gradient's dark end.
        for (int i = 0; i < 256; ++i)
            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i == 0 ? 0 : 40 + i % 200), uint8_t(i == 0 ? 0 : 40),
                                               uint8_t(i == 0 ? 0 : 40), 0};
        s.ApplyColorTable();
        // The picture starts without index 0, so a 0 found afterwards can only have been written
        // by the gradient.
        s.FillRect(TRect{0, 0, 16, 16}, 5);
        l.Layer->SetTransColor(0);
        TFillParams p;
        p.GradientType = type;
        // The first colour matches entry 0 exactly. A search that did not leave out the
        // transparent index would choose it at distance 0.
        p.Color1 = 0;
        p.Color2 = 0xFFFFFF;
        DrawFillGradient(*l.Layer, p);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_NE(s.GetPixel(x, y), 0u) << type << ": " << x << "," << y;
    }
}

// A copy of S with its alpha plane.
void CopyWithAlpha(TDIBSurface& Copy, TDIBSurface& S)
{
    Copy.Assign(&S);
    Copy.CreateAlphaPlane();
    // S must already have an alpha plane, as its pointer is dereferenced here. The plane is drawn
    // over separately because the copy's own plane has just been created.
    Copy.GetAlphaPlane()->DrawDIB(0, 0, *S.GetAlphaPlane());
}

// Random pixels on L (and a random palette, its transparent index Trans, at 8 bits or less;
// 32-bit pixels with random fourth bytes), and with Alpha a random alpha plane in effect; Want
// becomes a copy of the surface with its plane.
void RandomLayer(TOneLayer& L, std::mt19937& Rng, TPixelKey Trans, bool Alpha, TDIBSurface& Want)
{
    TDIBSurface& s = L.S();
    const int bits = s.BitCount;
    if (bits <= 8) {
        // The values in a braced list are evaluated from left to right, so a given seed yields the
        // same palette with each compiler.
        for (int i = 0; i < (1 << bits); ++i)
            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng()), 0};
        s.ApplyColorTable();
    }
    // Indexes stay below 2^bits, 32-bit pixels take a full random word, and other depths take 24
    // bits. What a 16-bit surface keeps of such a value does not matter, since Want is copied from
    // the stored pixels afterwards.
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            s.SetPixel(x, y, bits <= 8 ? Rng() % (1u << bits) : bits == 32 ? Rng() : Rng() & 0xFFFFFF);
    // Trans is used for palette pictures alone; deeper layers leave the parameter unread.
    if (bits <= 8)
        L.Layer->SetTransColor(Trans);
    if (Alpha) {
        s.CreateAlphaPlane();
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                s.GetAlphaPlane()->SetPixel(x, y, Rng() % 256);
        // Creating the plane is not enough for these tests: AlphaOn puts it in effect, and callers
        // assert HasAlpha() to be sure the case they meant is the one being run.
        L.Layer->AlphaOn = true;
        // The copy comes last, when pixels and plane are final, so that Want starts from exactly
        // what the layer holds before its fill.
        CopyWithAlpha(Want, s);
    } else {
        Want.Assign(&s);
    }
}

// The gradient worked out pixel by pixel from its rules. A linear line's colour and opacity,
// or a radial pixel's from its distance to the centre; at 8 bits or less the nearest entry
// (never the transparent index of a layer without alpha) of the colour or of its blend over the
// pixel's colour; above 8 bits a line's pixel value filled at its opacity (the fourth byte of a
// 32-bit pixel kept where it blends), a radial pixel's colour blended over the pixel's colour
// and set as its value; the alpha raised by the opacity.
void ReferenceGradient(TDIBSurface& S, TDIBSurface* Alpha, TPixelKey Trans, const TFillParams& P)
{
    const int w = S.Width, h = S.Height;
    // An exhaustive search by squared distance. The strict comparison below makes the lowest index
    // win a tie, which the tested code must do too, since indexes and not colours are compared.
    // Trans is skipped; a caller passing NoPixelValue leaves the whole palette open. At 1 bit with
    // Trans 1 just entry 0 remains, so some entry is still found.
    auto nearest = [&](int R, int G, int B) {
        int best = -1;
        int64_t bestD = INT64_MAX;
        for (int i = 0; i < (1 << S.BitCount); ++i) {
            if (TPixelKey(i) == Trans)
                continue;
            const TRGBQuad& q = S.ColorTable[size_t(i)];
            const int64_t d = int64_t(q.rgbRed - R) * (q.rgbRed - R) + int64_t(q.rgbGreen - G) * (q.rgbGreen - G) +
                              int64_t(q.rgbBlue - B) * (q.rgbBlue - B);
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return uint32_t(best);
    };
    // Types 0 to 3 are linear, 4 and 5 radial.
    const bool radial = P.GradientType >= 4;
    // Paints one pixel with colour r, g, b at opacity o. An opacity below 1 returns before
    // anything is touched, so neither the pixel nor its alpha changes. The old colour is read
    // before the write, because the blend needs it.
    auto paint = [&](int x, int y, int r, int g, int b, int o) {
        if (o < 1)
            return;
        uint8_t pr, pg, pb;
        S.PixelToRGB(S.GetPixel(x, y), pr, pg, pb);
        // Integer division cuts the blend off instead of rounding it. With r = 240 over pr = 100
        // at o = 100: (24000 + 15500) / 255 = 154.9, which gives 154.
        const int br = (r * o + pr * (255 - o)) / 255, bg = (g * o + pg * (255 - o)) / 255,
                  bb = (b * o + pb * (255 - o)) / 255;
        if (S.BitCount <= 8) {
            // The blend is made in RGB first and the nearest entry sought once for the result;
            // blending indexes would mean nothing.
            S.SetPixel(x, y, o > 254 ? nearest(r, g, b) : nearest(br, bg, bb));
        } else if (radial || o > 254) {
            // Radial pixels and opaque ones are set to a value made from the colour alone, so at
            // 32 bits the old fourth byte is not carried over. That is the difference from the
            // blended lines below.
            S.SetPixel(x, y, o > 254 ? S.RGBToPixel(uint8_t(r), uint8_t(g), uint8_t(b))
                                     : S.RGBToPixel(uint8_t(br), uint8_t(bg), uint8_t(bb)));
        } else if (S.BitCount == 16) {
            // 15 and 16 bits: the surface's own blend of the pixel value
            S.FillRectOpacity(TRect{x, y, x + 1, y + 1}, S.RGBToPixel(uint8_t(r), uint8_t(g), uint8_t(b)), o);
        } else {
            // A blended line changes the three colour bytes and carries the old fourth byte over.
            // At 24 bits there is none, hence the 0.
            const uint32_t fourth = S.BitCount == 32 ? S.GetPixel(x, y) & 0xFF000000u : 0;
            S.SetPixel(x, y, fourth | S.RGBToPixel(uint8_t(br), uint8_t(bg), uint8_t(bb)));
        }
        if (Alpha) {
            const int a = int(Alpha->GetPixel(x, y));
            // The opacity closes its share of the gap to 255, so alpha can rise but not fall. With
            // a = 100 and o = 128: 128 * 155 / 255 = 77.8, cut to 77, gives 177. At o = 255 the
            // result is 255.
            Alpha->SetPixel(x, y, uint32_t(a + o * (255 - a) / 255));
        }
    };
    // Parameter colours hold red in the low byte, whatever the layer's pixel layout: 0x2080F0 is
    // red 0xF0, green 0x80, blue 0x20.
    const int r1 = P.Color1 & 0xFF, g1 = (P.Color1 >> 8) & 0xFF, b1 = (P.Color1 >> 16) & 0xFF;
    const int r2 = P.Color2 & 0xFF, g2 = (P.Color2 >> 8) & 0xFF, b2 = (P.Color2 >> 16) & 0xFF;
    // The difference is rounded before A is added, and the order shows on halves. From 1 to 2 at T
    // = 0.5, Round(0.5) + 1 is 1, whereas Round(1.5) would be 2. The opacities below are rounded
    // as a whole sum instead, so the two must not be made alike.
    auto mix = [](int A, int B, long double T) { return int(Round((B - A) * T)) + A; };
    if (radial) {
        // The radius is half the shorter side. Offsets are taken from a pixel's whole coordinates
        // and not from its middle, so on an 8 x 8 picture pixel (4, 4) is at distance 0 and (2, 4)
        // at 2 / 4 = 0.5.
        const long double cx = w / 2.0L, cy = h / 2.0L, d = std::min(cx, cy);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Distances past the radius are held at 1, so corners and the ends of the longer
                // side take the end colour and opacity.
                long double l = d > 0 ? std::min(std::hypot(x - cx, y - cy) / d, 1.0L) : 1.0L;
                // The inward type turns the distance round before colour and opacity are derived
                // from it, so both run backwards together.
                if (P.GradientType == 5)
                    l = 1 - l;
                const int o = int(Round(P.Opacity1 + (P.Opacity2 - P.Opacity1) * l));
                paint(x, y, mix(r1, r2, l), mix(g1, g2, l), mix(b1, b2, l), std::min(o, 255));
            }
        return;
    }
    const bool rows = P.GradientType <= 1;
    const int n = rows ? h : w;
    for (int k = 0; k < n; ++k) {
        // Dividing by n - 1 makes the last line reach the second colour exactly. A single line
        // would divide by zero, so it gets fraction 0 and the first colour.
        const long double t = n > 1 ? (long double)k / (n - 1) : 0.0L;
        const int o = int(Round(t * (P.Opacity2 - P.Opacity1) + P.Opacity1));
        const int line = (P.GradientType == 1 || P.GradientType == 3) ? n - 1 - k : k;
        for (int i = 0; i < (rows ? w : h); ++i)
            paint(rows ? i : line, rows ? line : i, mix(r1, r2, t), mix(g1, g2, t), mix(b1, b2, t), o);
    }
}

TEST(FillGradient, PalettePicturesAndAlphaPlanesMatchTheRulesPixelByPixel)
{
    // A fixed seed makes a failure repeatable. The generator runs on from case to case, so the
    // pixels of one case depend on the cases run before it.
    std::mt19937 rng(53);
    // Opaque throughout, rising from almost nothing, blended throughout, and falling from just
    // below opaque, which is still a blend.
    const struct {
        int Opacity1, Opacity2;
    } opacities[] = {{255, 255}, {1, 255}, {100, 200}, {254, 3}};
    for (int bits : {4, 8}) {
        for (bool withAlpha : {false, true}) {
            for (int type = 0; type < 4; ++type) {
                for (const auto& op : opacities) {
                    TOneLayer l(23, 17, bits);
                    TDIBSurface& s = l.S();
                    TDIBSurface want;
                    RandomLayer(l, rng, 3, withAlpha, want);
                    // Guards the setup: without this check a plane that was not in effect would
                    // make the alpha cases test the plain path.
                    ASSERT_EQ(l.Layer->HasAlpha(), withAlpha);
                    TFillParams p;
                    p.GradientType = type;
                    p.Color1 = 0x2080F0;
                    p.Color2 = 0xF01040;
                    p.Opacity1 = op.Opacity1;
                    p.Opacity2 = op.Opacity2;
                    // On a layer with alpha index 3 may be chosen like the rest, because
                    // transparency then comes from the plane; without alpha it stays reserved.
                    ReferenceGradient(want, withAlpha ? want.GetAlphaPlane() : nullptr,
                                            withAlpha ? NoPixelValue : 3, p);
                    std::vector<int> progress;
                    DrawFillGradient(*l.Layer, p, [&progress](int Percent) { progress.push_back(Percent); });
                    for (int y = 0; y < s.Height; ++y)
                        for (int x = 0; x < s.Width; ++x) {
                            ASSERT_EQ(s.GetPixel(x, y), want.GetPixel(x, y))
                                << bits << " " << withAlpha << " " << type << " " << op.Opacity1 << ": " << x << "," << y;
                            if (withAlpha) {
                                ASSERT_EQ(s.GetAlphaPlane()->GetPixel(x, y), want.GetAlphaPlane()->GetPixel(x, y))
                                    << bits << " " << type << " " << op.Opacity1 << ": " << x << "," << y;
                            }
                        }
                    // The progress climbs row by row to 100 and is cleared at the end.
                    ASSERT_EQ(int(progress.size()), s.Height + 1);
                    // With 17 rows the first report is 100 / 17 = 5. One report per row is
                    // expected for the column types as well, so 17 rows give 18 calls with the
                    // closing 0.
                    EXPECT_EQ(progress[0], 100 / s.Height);
                    // The closing 0 is left out of the order check, as it would break the climb.
                    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
                    EXPECT_EQ(progress[size_t(s.Height - 1)], 100);
                    EXPECT_EQ(progress.back(), 0);
                }
            }
        }
    }
}

// Every type at every depth, with and without alpha, under every set of vector rows: sizes
// whose radial distances fall on halves (8 x 8), odd and one-line sizes, opacities that blend,
// that rise from nothing and that fall to nothing, and 32-bit pixels whose fourth bytes differ.
TEST(FillGradient, EveryTypeAtEveryDepthMatchesTheRulesPixelByPixel)
{
    std::mt19937 rng(57);
    const struct {
        int Opacity1, Opacity2;
    } opacities[] = {{255, 255}, {0, 255}, {100, 200}, {254, 3}};
    const struct {
        int W, H;
    } sizes[] = {{23, 17}, {8, 8}, {64, 40}, {1, 5}, {6, 1}};
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        // UseRowSet says whether the set could be chosen. One that could not is passed over, so
        // the test still runs where the processor lacks it.
        if (!UseRowSet(set))
            continue;
        for (int bits : {1, 4, 8, 15, 16, 24, 32})
            for (bool withAlpha : {false, true})
                for (int type = 0; type < 6; ++type)
                    for (const auto& op : opacities)
                        for (const auto& size : sizes) {
                            // The other sets go through the vector rows alone; the larger size
                            // is for the runs of the radial types.
                            if (set != TRowSet::AVX2 && (bits < 24 || size.W == 1 || size.W == 6))
                                continue;
                            // The linear types skip the 64 x 40 picture.
                            if (size.W == 64 && type < 4)
                                continue;
                            SCOPED_TRACE(testing::Message() << "set " << int(set) << ", " << bits << " bits, alpha "
                                                            << withAlpha << ", type " << type << ", opacity "
                                                            << op.Opacity1 << "-" << op.Opacity2 << ", "
                                                            << size.W << " x " << size.H);
                            TOneLayer l(size.W, size.H, bits);
                            TDIBSurface& s = l.S();
                            // A 1-bit picture has just the indexes 0 and 1, so index 3 cannot be
                            // its transparent one.
                            const TPixelKey trans = bits == 1 ? 1 : 3;
                            TDIBSurface want;
                            RandomLayer(l, rng, trans, withAlpha, want);
                            ASSERT_EQ(l.Layer->HasAlpha(), withAlpha);
                            TFillParams p;
                            p.GradientType = type;
                            p.Color1 = 0x2080F0;
                            // Odd types end in a colour with red 0 and green and blue 255, so that
                            // channels rise and fall by other amounts than with the even types.
                            p.Color2 = type % 2 ? 0xFFFF00 : 0xF01040;
                            p.Opacity1 = op.Opacity1;
                            p.Opacity2 = op.Opacity2;
                            // Above 8 bits there is no index to avoid, so NoPixelValue is passed
                            // there as well as for layers with alpha.
                            ReferenceGradient(want, withAlpha ? want.GetAlphaPlane() : nullptr,
                                              withAlpha || bits > 8 ? NoPixelValue : trans, p);
                            std::vector<int> progress;
                            DrawFillGradient(*l.Layer, p, [&progress](int Percent) { progress.push_back(Percent); });
                            for (int y = 0; y < s.Height; ++y)
                                for (int x = 0; x < s.Width; ++x) {
                                    ASSERT_EQ(s.GetPixel(x, y), want.GetPixel(x, y)) << x << "," << y;
                                    if (withAlpha) {
                                        ASSERT_EQ(s.GetAlphaPlane()->GetPixel(x, y), want.GetAlphaPlane()->GetPixel(x, y))
                                            << x << "," << y;
                                    }
                                }
                            // The progress climbs row by row to 100 and is cleared at the end.
                            ASSERT_EQ(int(progress.size()), s.Height + 1);
                            EXPECT_EQ(progress[size_t(s.Height - 1)], 100);
                            EXPECT_EQ(progress.back(), 0);
                        }
    }
    // The chosen set is shared by the whole process. This picks the widest one that can be used,
    // so that later tests do not stay on whichever set the loop tried last.
    for (TRowSet s : {TRowSet::AVX2, TRowSet::SSE2, TRowSet::Scalar})
        if (UseRowSet(s))
            break;
}

// Fields without a parameter here keep the defaults of TFillParams.
TFillParams GradientParams(int Type, TColor Color1, TColor Color2, int Opacity1, int Opacity2)
{
    TFillParams p;
    p.Contents = FillGradient;
    p.GradientType = Type;
    p.Color1 = Color1;
    p.Color2 = Color2;
    p.Opacity1 = Opacity1;
    p.Opacity2 = Opacity2;
    return p;
}

// The gradient P drawn on L's layer (no alpha plane) against the rules worked out on a copy,
// pixel by pixel; Trans is the index the rules never choose.
void ExpectTheRules(TOneLayer& L, const TFillParams& P, TPixelKey Trans)
{
    // The expected picture is worked out from a copy taken before the fill, since blending reads
    // the old pixels. The ASSERT in the loop leaves just this function after the first wrong
    // pixel; the calling test goes on with its next case.
    TDIBSurface& s = L.S();
    TDIBSurface want;
    want.Assign(&s);
    ReferenceGradient(want, nullptr, Trans, P);
    DrawFillGradient(*L.Layer, P);
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            ASSERT_EQ(s.GetPixel(x, y), want.GetPixel(x, y)) << x << "," << y;
}

// Blended gradients on 8-bit pictures under every set of vector rows, with spans of one stop
// long enough for the table lookup row and shorter ones: rows whose indexes are few, then new
// ones late in a row and in its last block, and indexes the picture never uses; and pictures
// that use every index, so that a stop's table comes to know them all (with one stop for the
// whole picture too), the last index first seen in a row's last pixel.
TEST(FillGradient, BlendedPalettePicturesOfEverySetMatchTheRulesPixelByPixel)
{
    std::mt19937 rng(45);
    const struct {
        int W, H;
    } sizes[] = {{63, 9}, {64, 7}, {97, 12}, {300, 21}};
    // The first set changes colour and opacity from line to line. The second has equal colours and
    // one opacity of 128, so the whole picture shares a single stop.
    const TFillParams params[] = {GradientParams(0, 0x2080F0, 0xF01040, 30, 230),
                                  GradientParams(0, 0x2080F0, 0x2080F0, 128, 128)};
    for (TRowSet set : {TRowSet::Scalar, TRowSet::SSE2, TRowSet::AVX2}) {
        if (!UseRowSet(set))
            continue;
        for (int type = 0; type < 6; ++type)
            for (const auto& size : sizes)
                for (bool everyIndex : {false, true})
                    for (const TFillParams& param : params) {
                        // The constant gradient is there for a table that comes to know the whole
                        // palette, so it runs with the pictures meant to use every index and not
                        // with the sparse ones.
                        if (!everyIndex && param.Opacity1 == param.Opacity2)
                            continue;
                        SCOPED_TRACE(testing::Message() << "set " << int(set) << ", type " << type << ", " << size.W
                                                        << " x " << size.H << ", every index " << everyIndex
                                                        << ", opacity " << param.Opacity1);
                        TOneLayer l(size.W, size.H, 8);
                        TDIBSurface& s = l.S();
                        for (int i = 0; i < 256; ++i)
                            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
                        s.ApplyColorTable();
                        for (int y = 0; y < s.Height; ++y)
                            for (int x = 0; x < s.Width; ++x) {
                                uint32_t v;
                                if (everyIndex) {
                                    // Every index but 255 from the first pixels on, 255 first in
                                    // the last pixel of row 1.
                                    const int k = y * s.Width + x;
                                    // The first 255 pixels count the indexes up, and later ones
                                    // are random below 255, so neither branch yields 255 by
                                    // itself. At width 63 the counting runs over rows 0 to 4, at
                                    // width 300 it ends within row 0.
                                    v = k < 255 ? uint32_t(k) : uint32_t(rng() % 255);
                                    // Index 255 first appears at the end of row 1 and from row 2
                                    // on comes back in columns 3, 10, 17 and so on, so it is used
                                    // again after it was first met.
                                    if ((y == 1 && x == s.Width - 1) || (y > 1 && x % 7 == 3))
                                        v = 255;
                                } else {
                                    // Row y holds indexes below 4 + 8 y, a few of them new near
                                    // its end; indexes from 200 up never appear.
                                    const uint32_t limit = std::min(4u + 8u * uint32_t(y), 200u);
                                    // The last three pixels of a row draw from 0 to 199 whatever
                                    // the limit. In row 0 the others stay below 4, so an index
                                    // such as 150 first turns up at the row's end; by row 20 the
                                    // limit has grown to 164.
                                    v = x >= s.Width - 3 ? (rng() % 200) : rng() % limit;
                                }
                                s.SetPixel(x, y, v);
                            }
                        l.Layer->SetTransColor(3);
                        TFillParams p = param;
                        p.GradientType = type;
                        ExpectTheRules(l, p, 3);
                    }
    }
    for (TRowSet s : {TRowSet::AVX2, TRowSet::SSE2, TRowSet::Scalar})
        if (UseRowSet(s))
            break;
}

// A layer whose pixels and alpha plane another holder shares: the holder keeps them, and the
// layer shows the rules, where the gradient is opaque at both ends (every pixel set without
// its old value read, so the layer takes new pixels instead of a copy) and where it blends at
// one end or along the way.
TEST(FillGradient, ALayerSharingItsPixelsLeavesThemToTheOtherHolder)
{
    std::mt19937 rng(61);
    // The pair 255, 254 blends over more than its last line. With 17 rows, rows 0 to 7 round to
    // 255, row 8 is 254.5 and goes to the even 254, and the rest stay at 254. So the old pixels
    // are needed even though the gradient starts opaque.
    const struct {
        int Opacity1, Opacity2;
    } opacities[] = {{255, 255}, {255, 254}, {1, 255}};
    for (int bits : {4, 8, 16, 24, 32})
        for (bool withAlpha : {false, true})
            for (int type : {0, 2, 4})
                for (const auto& op : opacities) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, alpha " << withAlpha << ", type " << type
                                                    << ", opacity " << op.Opacity1 << "-" << op.Opacity2);
                    TOneLayer l(23, 17, bits);
                    TDIBSurface& s = l.S();
                    TDIBSurface want;
                    RandomLayer(l, rng, 3, withAlpha, want);
                    // The reference copy is made from Want before the rules are drawn on it, and
                    // not from the shared surface, so it cannot change along with the pixels under
                    // test.
                    TDIBSurface before, holder;
                    if (withAlpha)
                        CopyWithAlpha(before, want);
                    else
                        before.Assign(&want);
                    // The sharing starts after the copies are taken and before the fill, so the
                    // fill is the first write to pixels that have two holders.
                    ShareSurface(holder, s);
                    const TFillParams p = GradientParams(type, 0x2080F0, 0xF01040, op.Opacity1, op.Opacity2);
                    ReferenceGradient(want, withAlpha ? want.GetAlphaPlane() : nullptr,
                                      withAlpha || bits > 8 ? NoPixelValue : 3, p);
                    DrawFillGradient(*l.Layer, p);
                    for (int y = 0; y < s.Height; ++y)
                        for (int x = 0; x < s.Width; ++x) {
                            ASSERT_EQ(s.GetPixel(x, y), want.GetPixel(x, y)) << x << "," << y;
                            // Checking the layer alone would miss a fill that wrote through to the
                            // shared pixels; the holder has to show the picture as it was.
                            ASSERT_EQ(holder.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
                            if (withAlpha) {
                                ASSERT_EQ(s.GetAlphaPlane()->GetPixel(x, y), want.GetAlphaPlane()->GetPixel(x, y))
                                    << x << "," << y;
                                ASSERT_EQ(holder.GetAlphaPlane()->GetPixel(x, y),
                                          before.GetAlphaPlane()->GetPixel(x, y))
                                    << x << "," << y;
                            }
                        }
                }
}

// The radial gradient on a picture large enough for hundreds of runs, its distances through
// every kind of end of a run (the rule's distance against the pixel's own offsets).
TEST(FillGradient, RadialGradientsOfLargePicturesMatchTheRulesPixelByPixel)
{
    for (int type : {4, 5})
        for (int bits : {8, 24}) {
            TOneLayer l(301, 203, bits);
            TDIBSurface& s = l.S();
            // Seeded from type and depth (408 for type 4 at 8 bits), so each of the four pictures
            // is the same whichever cases ran before it.
            std::mt19937 rng(uint32_t(type * 100 + bits));
            if (bits == 8) {
                for (int i = 0; i < 256; ++i)
                    s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
                s.ApplyColorTable();
            }
            for (int y = 0; y < s.Height; ++y)
                for (int x = 0; x < s.Width; ++x)
                    s.SetPixel(x, y, bits == 8 ? rng() % 256 : rng() & 0xFFFFFF);
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << bits << " bits");
            // Colour and opacity both run over the full 0 to 255, so they change in small steps
            // all the way from the centre outward. No transparent index was set on the layer, so
            // the rules leave none out.
            ExpectTheRules(l, GradientParams(type, 0x000000, 0xFFFFFF, 0, 255), NoPixelValue);
        }
}

TEST(FillGradient, TrueColourAlphaPlanesRiseByTheLinesOpacity)
{
    for (int type = 0; type < 4; ++type) {
        TOneLayer l(9, 7, 24);
        TDIBSurface& s = l.S();
        s.FillRect(TRect{0, 0, 9, 7}, 0x102030);
        s.CreateAlphaPlane();
        // The starting alpha varies in both directions and wraps at 256, so a row or column taken
        // from the wrong place would show.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                s.GetAlphaPlane()->SetPixel(x, y, uint32_t((x * 29 + y * 13) % 256));
        l.Layer->AlphaOn = true;
        TDIBSurface want;
        CopyWithAlpha(want, s);
        TFillParams p;
        p.GradientType = type;
        p.Opacity1 = 10;
        p.Opacity2 = 240;
        // The colours keep their defaults, because this test compares the alpha plane alone.
        DrawFillGradient(*l.Layer, p);
        const bool rows = type <= 1;
        const int n = rows ? 7 : 9;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                const int line = rows ? y : x;
                const int k = (type == 1 || type == 3) ? n - 1 - line : line;
                // For type 0, row 3 of 7 has opacity 3 / 6 * 230 + 10 = 125. Pixel (0, 3) starts
                // at alpha 39 and rises by 125 * 216 / 255 = 105.9, cut to 105, to reach 144.
                const int o = int(Round((long double)k / (n - 1) * (240 - 10) + 10));
                const int a = int(want.GetAlphaPlane()->GetPixel(x, y));
                ASSERT_EQ(int(s.GetAlphaPlane()->GetPixel(x, y)), a + o * (255 - a) / 255) << type << ": " << x << "," << y;
            }
    }
}

TEST(FillRules, SnappedRandomFillsRenderLiveUpTo500Placements)
{
    TFillParams p;
    p.Arrange = ArrangeRandom;
    p.SnapPos = 5;
    // Cells of 8 x 8 divide 320 x 240 into 40 * 30 = 1200 places; the amount is the percentage of
    // them that gets a pattern. At 100 that is above the limit of 500, at 40 it is below.
    p.SnapWidth = p.SnapHeight = 8;
    p.RandomAmount = 100;
    EXPECT_FALSE(RandomChangeRenders(p, 320, 240));  // 1200 cells
    p.RandomAmount = 40;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));   // 480
    p.RandomAmount = 100;
    // With snapping off the same amount renders live, and so does a tiled fill with snapping on:
    // the limit needs both a random arrangement and a snap place.
    p.SnapPos = 0;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));
    p.SnapPos = 5;
    p.Arrange = ArrangeTile;
    EXPECT_TRUE(RandomChangeRenders(p, 320, 240));
}

TEST(FillRender, ColourContentsFillFromTheSavedCopyEachTime)
{
    TOneLayer l(6, 4, 24);
    l.S().FillRect(TRect{0, 0, 6, 4}, 0x112233);
    TDIBSurface saved;
    // Kept apart from the layer, as RenderFill begins from this copy and not from what an earlier
    // render left behind.
    saved.AssignSurface(l.S());
    TTileDIB tile;
    tile.SetSize(1, 1, 24);
    tile.SetPixel(0, 0, 0xFF0000);
    // The default contents fill with the tile, whose single pixel stands for the whole colour.
    TFillParams p;
    RenderFill(*l.Layer, saved, &tile, p);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(l.S().GetPixel(x, y), 0xFF0000u);
    // A render that draws nothing (a missing pattern file) leaves the saved picture.
    p.Contents = FillPatternFile;
    p.FileName = "/nonexistent/pattern.png";
    // The layer still holds 0xFF0000 from the first render, so finding 0x112233 proves that the
    // saved picture was put back before the missing file was noticed or in spite of it.
    RenderFill(*l.Layer, saved, &tile, p);
    EXPECT_EQ(l.S().GetPixel(2, 2), 0x112233u);
}

TEST(FillRender, HugeRandomAndNineSliceFillsAreRefused)
{
    // The limit is global, so the old value is kept and set again at the end for the tests that
    // follow.
    const int64_t old = ReaderPixelLimit();
    SetReaderPixelLimit(100);
    for (int arrange : {ArrangeRandom, ArrangeNineSlice}) {
        // The layer has 400 pixels against a limit of 100.
        TOneLayer l(20, 20, 24);
        l.S().FillRect(TRect{0, 0, 20, 20}, 0x445566);
        TDIBSurface saved;
        saved.AssignSurface(l.S());
        TTileDIB tile;
        tile.SetSize(1, 1, 24);
        TFillParams p;
        p.Contents = FillPatternClipboard;
        p.Arrange = arrange;
        // The refusal must come before the layer is touched: the pixel checked next still has its
        // first colour.
        EXPECT_THROW(RenderFill(*l.Layer, saved, &tile, p), EInvalidArgument);
        EXPECT_EQ(l.S().GetPixel(3, 3), 0x445566u);
    }
    SetReaderPixelLimit(old);
}

TEST(FillRules, BorderDragsKeepBothBordersOfAnAxisWithinThePattern)
{
    // The pattern is 10 x 8 and the borders start as left 2, right 3, top 2, bottom 2. Left and
    // top follow the point itself, right and bottom its distance from the far edge. Each is held
    // between 0 and what the opposite border leaves: right at x = 12 would be -2 and becomes 0. A
    // corner handle moves one border on each axis.
    const struct {
        TSliceHandle Handle;
        TPoint P;
        TSliceBorders Want;
    } cases[] = {
        {TSliceHandle::Left, {4, 0}, {4, 3, 2, 2}},
        {TSliceHandle::Left, {9, 0}, {7, 3, 2, 2}},    // left + right stays 10
        {TSliceHandle::Left, {-3, 0}, {0, 3, 2, 2}},
        {TSliceHandle::Right, {1, 0}, {2, 8, 2, 2}},   // right = 10 - 1, held to 10 - left
        {TSliceHandle::Top, {0, 5}, {2, 3, 5, 2}},
        {TSliceHandle::Bottom, {0, 1}, {2, 3, 2, 6}},  // bottom = 8 - 1, held to 8 - top
        {TSliceHandle::TopLeft, {3, 1}, {3, 3, 1, 2}},
        {TSliceHandle::BottomRight, {6, 5}, {2, 4, 2, 3}},
        {TSliceHandle::TopRight, {12, -1}, {2, 0, 0, 2}},
        {TSliceHandle::BottomLeft, {20, 20}, {7, 3, 2, 0}},
    };
    for (const auto& c : cases) {
        // Fresh borders for each case, so that one drag does not build on the last.
        TSliceBorders b{2, 3, 2, 2};
        DragSliceBorder(b, c.Handle, c.P, 10, 8);
        EXPECT_EQ(b.Left, c.Want.Left) << int(c.Handle) << " " << c.P.X << "," << c.P.Y;
        EXPECT_EQ(b.Right, c.Want.Right) << int(c.Handle);
        EXPECT_EQ(b.Top, c.Want.Top) << int(c.Handle);
        EXPECT_EQ(b.Bottom, c.Want.Bottom) << int(c.Handle);
        // The rule behind the limits: two opposite borders may meet but not overlap, or the middle
        // slice would have a negative size.
        EXPECT_LE(b.Left + b.Right, 10);
        EXPECT_LE(b.Top + b.Bottom, 8);
    }
}

TEST(FillRules, ANewPatternSizeTakesItsThirdsAsBorders)
{
    TSliceBorders b{1, 1, 1, 1};
    // The first pair of sizes is the old one, the second the new. Equal sizes return false and
    // leave the borders alone, which is how borders set by the user survive a refresh.
    EXPECT_FALSE(NewPatternBorders(7, 5, 7, 5, b));
    EXPECT_EQ(b.Left, 1);
    EXPECT_TRUE(NewPatternBorders(7, 5, 10, 8, b));
    // Whole thirds: 10 / 3 = 3 on both sides and 8 / 3 = 2 above and below, leaving a middle of 4
    // x 4.
    EXPECT_EQ(b.Left, 3);
    EXPECT_EQ(b.Right, 3);
    EXPECT_EQ(b.Top, 2);
    EXPECT_EQ(b.Bottom, 2);
}

// The dialog on a layer of its own: what it asks to show is recorded.
class FillDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FillSettings and the two zooms are globals that the dialog reads, so each test starts
        // from known values. The zooms differ from the 1 set in TearDown, so the tests can tell
        // that they are used.
        FillSettings = TFillParams{};
        NineSlicingBordersZoom = 4;
        BGColorZoom = 2;
    }
    void TearDown() override
    {
        // The dialog goes first, while the language manager and the settings it was opened with
        // still stand.
        dlg.reset();
        LangManager.reset();
        FillSettings = TFillParams{};
        NineSlicingBordersZoom = 1;
        BGColorZoom = 1;
    }
    // Opens a new dialog on L, replacing an earlier one. The picture is saved first, since the
    // dialog is given both the layer and that copy, so later changes to the layer are not in it.
    // The two handlers are set before show(), so that a preview asked for on opening is recorded
    // as well.
    void Open(TOneLayer& L)
    {
        saved.Assign(&L.S());
        dlg = std::make_unique<TFormFillSel>();
        dlg->SetLayer(L.Layer, &saved);
        dlg->OnPreview = [this](const TFillParams& P) {
            last = P;
            ++renders;
        };
        dlg->OnRestore = [this] { ++restores; };
        dlg->show();
        QApplication::processEvents();
    }
    // A 6 x 9 pattern file.
    std::string PatternFile()
    {
        TDIBSurface p;
        // The sides are unequal, so their thirds, 2 and 3, tell the horizontal borders from the
        // vertical ones.
        p.SetSize(6, 9, 24);
        p.FillRect(TRect{0, 0, 6, 9}, 0x00FF00);
        const std::string f = tmp.Path() + "pattern.bmp";
        p.SaveToFile(f);
        return f;
    }
    // Sends one left button event straight to W, with At in W's own coordinates. sendEvent returns
    // after W has handled it, so a test can check the result on the next line. On release no
    // button is reported as held any more.
    void Mouse(QWidget* W, QEvent::Type Type, QPoint At)
    {
        const Qt::MouseButtons held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(Type, QPointF(At), W->mapToGlobal(QPointF(At)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(W, &e);
    }
    kvtest::TTempFolder tmp;
    // The dialog gets the address of this copy. It is declared before dlg and so outlives it when
    // members are destroyed.
    TDIBSurface saved;
    std::unique_ptr<TFormFillSel> dlg;
    TFillParams last;
    int renders = 0, restores = 0;
};

TEST_F(FillDialogTest, TheSixTypeButtonsChooseOneGradientTypeEach)
{
    TOneLayer l(8, 6, 24);
    Open(l);
    EXPECT_TRUE(dlg->BtnType[0]->isChecked());
    // The order starts away from the type already chosen and ends on it, so each click has to
    // change the choice.
    for (int i : {3, 5, 1, 4, 2, 0}) {
        dlg->BtnType[i]->click();
        EXPECT_EQ(dlg->Params().GradientType, i);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(dlg->BtnType[j]->isChecked(), i == j) << i << " " << j;
    }
    // A type chosen is shown again at the next opening.
    FillSettings.GradientType = 4;
    Open(l);
    EXPECT_TRUE(dlg->BtnType[4]->isChecked());
}

TEST_F(FillDialogTest, ThePickButtonTakesAColourFromThePicture)
{
    TOneLayer l(8, 6, 24);
    l.S().FillRect(TRect{0, 0, 8, 6}, 0x101010);
    l.S().SetPixel(3, 2, 0x4080C0);  // B = 0x40, G = 0x80, R = 0xC0 in the row bytes
    Open(l);
    dlg->ComboMode->setCurrentIndex(FillGradient);
    // A 24-bit picture has no palette to choose from.
    EXPECT_FALSE(dlg->BtnPal1->isEnabled());
    dlg->BtnPick2->click();
    ASSERT_NE(dlg->Picker, nullptr);
    EXPECT_TRUE(dlg->Picker->IsPoppedUp());
    EXPECT_TRUE(dlg->BtnPick2->isChecked());
    // The factor comes from BGColorZoom, set to 2 in SetUp.
    const int f = dlg->Picker->PaintBox->GetFactor();
    EXPECT_EQ(f, 2);
    // Picture pixel (3, 2) covers widget pixels 6 to 7 across and 4 to 5 down; the click at (7, 5)
    // falls inside it.
    QTest::mouseClick(dlg->Picker->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(3 * f + 1, 2 * f + 1));
    QApplication::processEvents();
    uint8_t r, g, b;
    // The expected colour goes through the same surface's conversion, so the test does not depend
    // on the byte order of a pixel value.
    saved.PixelToRGB(0x4080C0, r, g, b);
    EXPECT_EQ(dlg->Params().Color2, TColor(r | g << 8 | b << 16));
    // The second pick button must leave the first colour as it was.
    EXPECT_EQ(dlg->Params().Color1, 0u);
    EXPECT_FALSE(dlg->Picker->IsPoppedUp());
    EXPECT_FALSE(dlg->BtnPick2->isChecked());
    // The change is shown at the next tick.
    EXPECT_TRUE(dlg->GetPreviewTimer().GetThrottle().IsPending());
}

TEST_F(FillDialogTest, ThePaletteButtonTakesAnEntryOfAPalettePicture)
{
    TOneLayer l(8, 6, 8);
    for (int i = 0; i < 256; ++i)
        l.S().ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    l.S().ApplyColorTable();
    Open(l);
    dlg->ComboMode->setCurrentIndex(FillGradient);
    EXPECT_TRUE(dlg->BtnPal1->isEnabled());
    // The handler has to be in place before the click, because the chosen colour is read as soon
    // as the click returns.
    kvtest::WhenShown<TFormSelPal>([](TFormSelPal& D) {
        D.SetColorIndex(7);
        D.accept();
    });
    dlg->BtnPal1->click();
    // Entry 7 is 7, 248 and 3 in its first three fields, three different values, so swapped
    // channels would be noticed.
    const TRGBQuad& q = saved.ColorTable[7];
    EXPECT_EQ(dlg->Params().Color1, TColor(q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16));
}

TEST_F(FillDialogTest, TheSnapPopupSetsOneOfNinePlaces)
{
    TOneLayer l(64, 64, 24);
    Open(l);
    dlg->ComboMode->setCurrentIndex(FillPatternClipboard);
    dlg->ComboArrange->setCurrentIndex(ArrangeRandom);
    // Place 0 means no snapping. Ticking the box chooses 5, the centre; the nine places are
    // numbered 1 to 9 row by row, so button i stands for place i + 1.
    EXPECT_EQ(dlg->SnapPos(), 0);
    // isVisibleTo asks whether the control would show inside the dialog, which does not depend on
    // the window itself being on screen.
    EXPECT_FALSE(dlg->EditRandomSnap->isVisibleTo(dlg.get()));
    dlg->CheckRandomSnap->setChecked(true);
    EXPECT_EQ(dlg->SnapPos(), 5);
    EXPECT_EQ(dlg->EditRandomSnap->text(), "Centre");
    EXPECT_TRUE(dlg->EditRandomSnap->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->SpinSnapWidth->isVisibleTo(dlg.get()));
    dlg->BtnRandomSnap->click();
    ASSERT_TRUE(dlg->PopupSnap->IsPoppedUp());
    dlg->BtnPos[0]->click();
    EXPECT_EQ(dlg->SnapPos(), 1);
    EXPECT_EQ(dlg->Params().SnapPos, 1);
    EXPECT_EQ(dlg->EditRandomSnap->text(), "Top left");
    EXPECT_FALSE(dlg->PopupSnap->IsPoppedUp());
    // The click that closed it does not open it again at once.
    dlg->OpenSnapPopup();
    EXPECT_FALSE(dlg->PopupSnap->IsPoppedUp());
    // Long enough for the short block on reopening to pass. A longer block in the popup would need
    // a longer wait here.
    QTest::qWait(150);
    dlg->OpenSnapPopup();
    EXPECT_TRUE(dlg->PopupSnap->IsPoppedUp());
    dlg->BtnPos[8]->click();
    EXPECT_EQ(dlg->Params().SnapPos, 9);
    dlg->CheckRandomSnap->setChecked(false);
    EXPECT_EQ(dlg->Params().SnapPos, 0);
    EXPECT_FALSE(dlg->EditRandomSnap->isVisibleTo(dlg.get()));
}

TEST_F(FillDialogTest, APatternFileShowsItsPreviewItsSizeAndItsThirdsAsBorders)
{
    TOneLayer l(32, 32, 24);
    Open(l);
    EXPECT_FALSE(dlg->PaintPreview->isVisibleTo(dlg.get()));
    dlg->ComboMode->setCurrentIndex(FillPatternFile);
    dlg->ComboFile->SetText(PatternFile());
    // Called directly, so that the test need not wait for the dialog to notice the new text.
    dlg->RefreshPattern();
    EXPECT_TRUE(dlg->PaintPreview->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->LabelSize->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->LabelSize->text(), "Size: 6 x 9  24 bpp");
    // A third of 6 x 9 is 2 across and 3 down.
    const TSliceBorders b = dlg->Params().Borders;
    EXPECT_EQ(b.Left, 2);
    EXPECT_EQ(b.Right, 2);
    EXPECT_EQ(b.Top, 3);
    EXPECT_EQ(b.Bottom, 3);
    EXPECT_TRUE(dlg->BtnEditBorders->isEnabled());
    // The box shows the pattern's colour in its middle.
    const QImage shown = dlg->PaintPreview->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 255, 0));
    dlg->ComboMode->setCurrentIndex(FillColor);
    EXPECT_FALSE(dlg->PaintPreview->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->LabelSize->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->BtnEditBorders->isEnabled());
}

TEST_F(FillDialogTest, TheBorderEditorDragsABorderAndRendersOnRelease)
{
    TOneLayer l(32, 32, 24);
    Open(l);
    dlg->ComboMode->setCurrentIndex(FillPatternFile);
    dlg->ComboFile->SetText(PatternFile());
    dlg->ComboArrange->setCurrentIndex(ArrangeNineSlice);
    dlg->RefreshPattern();
    // Runs the preview still waiting from the setup, so that a pending one seen later comes from
    // the drag.
    dlg->GetPreviewTimer().Tick();
    dlg->BtnEditBorders->click();
    ASSERT_TRUE(dlg->PopupBorder->IsPoppedUp());
    TSliceBorderView* v = dlg->BorderView;
    EXPECT_EQ(v->GetZoom(), 4);
    // Six pattern pixels at zoom 4.
    EXPECT_EQ(v->width(), 24);
    // The left edge two pattern pixels to the right.
    const QPoint grab = v->HandleRect(TSliceHandle::Left).center() + QPoint(0, 10);
    Mouse(v, QEvent::MouseButtonPress, grab);
    Mouse(v, QEvent::MouseMove, grab + QPoint(8, 0));
    // Eight screen pixels at zoom 4 are two pattern pixels, and 2 + 2 = 4.
    EXPECT_EQ(dlg->SpinBorder[0]->value(), 4);
    EXPECT_EQ(dlg->LabelBorder[0]->text(), "Left: 4");
    // While the button is down the numbers follow the mouse, but no render is asked for.
    EXPECT_FALSE(dlg->GetPreviewTimer().GetThrottle().IsPending());
    // Far to the right it stops where the right border begins.
    Mouse(v, QEvent::MouseMove, grab + QPoint(200, 0));
    // The move amounts to 50 pattern pixels, but the left border may take no more than 6 - 2 = 4.
    EXPECT_EQ(dlg->SpinBorder[0]->value(), 4);
    EXPECT_EQ(dlg->SpinBorder[1]->value(), 2);
    Mouse(v, QEvent::MouseButtonRelease, grab + QPoint(200, 0));
    EXPECT_TRUE(dlg->GetPreviewTimer().GetThrottle().IsPending());
    dlg->GetPreviewTimer().Tick();
    // Tick hands the current parameters to OnPreview, which stored them in last.
    EXPECT_EQ(last.Borders.Left, 4);
    EXPECT_EQ(last.Arrange, ArrangeNineSlice);
    // OK remembers the borders with the pattern's size.
    dlg->accept();
    EXPECT_EQ(FillSettings.SliceWidth, 6);
    EXPECT_EQ(FillSettings.SliceHeight, 9);
    EXPECT_EQ(FillSettings.Borders.Left, 4);
}

TEST_F(FillDialogTest, RememberedBordersReturnOnlyWithTheirPatternSize)
{
    TOneLayer l(32, 32, 24);
    // None of these equals the thirds of a 6 x 9 pattern, 2 and 3, so remembered borders cannot be
    // mistaken for fresh ones.
    FillSettings.Borders = TSliceBorders{1, 2, 3, 4};
    FillSettings.SliceWidth = 6;
    FillSettings.SliceHeight = 9;
    Open(l);
    EXPECT_EQ(dlg->Params().Borders.Bottom, 4);
    // The same pattern keeps them.
    dlg->ComboMode->setCurrentIndex(FillPatternFile);
    dlg->ComboFile->SetText(PatternFile());
    dlg->RefreshPattern();
    EXPECT_EQ(dlg->Params().Borders.Left, 1);
    EXPECT_EQ(dlg->Params().Borders.Bottom, 4);
    // Without a size they are not shown.
    FillSettings.SliceWidth = 0;
    // Opened anew because the settings are read on opening. A stored width of 0 stands for no
    // known pattern size.
    Open(l);
    EXPECT_EQ(dlg->Params().Borders.Bottom, 0);
}

// The border names (on the nine-slice page and in the border editor), the type buttons' tips,
// the snap places and the other lists follow the language, each place its own text.
TEST_F(FillDialogTest, BorderNamesTypeHintsAndSnapPlacesFollowTheLanguage)
{
    TOneLayer l(32, 32, 24);
    const std::string pattern = PatternFile();  // 6 x 9: borders 2, 2, 3, 3
    struct TTexts {
        std::vector<std::string> Names, Values, Hints, Snaps;
        std::string Gradient, Stretch, Tiled;
    };
    // Opens a fresh dialog, so that its texts are made in the language now in effect, and walks
    // through the pages to gather what they show. Language must therefore be loaded and applied
    // before the call.
    auto shown = [&] {
        Open(l);
        TTexts t;
        for (const char* n : {"LabelSliceLeft", "LabelSliceRight", "LabelSliceTop", "LabelSliceBottom"}) {
            auto* label = dlg->findChild<QLabel*>(n);
            // A missing label adds "(none)" instead of being skipped, so the list keeps its four
            // places and the comparison shows which name is gone.
            t.Names.push_back(label ? label->text().toStdString() : "(none)");
        }
        dlg->ComboMode->setCurrentIndex(FillPatternFile);
        dlg->ComboFile->SetText(pattern);
        dlg->ComboArrange->setCurrentIndex(ArrangeNineSlice);
        dlg->RefreshPattern();
        dlg->BtnEditBorders->click();
        for (QLabel* label : dlg->LabelBorder)
            t.Values.push_back(label->text().toStdString());
        dlg->PopupBorder->ClosePopup();
        for (QToolButton* b : dlg->BtnType)
            t.Hints.push_back(b->toolTip().toStdString());
        dlg->ComboArrange->setCurrentIndex(ArrangeRandom);
        dlg->CheckRandomSnap->setChecked(true);
        // Each place is chosen in turn, and the field's text must match the tip of the button that
        // was clicked.
        for (QToolButton* b : dlg->BtnPos) {
            b->click();
            t.Snaps.push_back(dlg->EditRandomSnap->text().toStdString());
            EXPECT_EQ(b->toolTip(), dlg->EditRandomSnap->text());
        }
        t.Gradient = dlg->ComboMode->itemText(FillGradient).toStdString();
        t.Stretch = dlg->Combo9slicingMode->itemText(0).toStdString();
        t.Tiled = dlg->Combo9slicingMode->itemText(1).toStdString();
        return t;
    };
    using V = std::vector<std::string>;
    // Without a LoadLanguage call the manager gives the English texts. TearDown removes the
    // manager again, so other tests do not see the language chosen here.
    LangManager = std::make_unique<TLangManager>(KORVELLE_LANG_DIR);
    LangManager->ApplyLanguage();
    const TTexts en = shown();
    EXPECT_EQ(en.Names, (V{"Left", "Right", "Top", "Bottom"}));
    EXPECT_EQ(en.Values, (V{"Left: 2", "Right: 2", "Top: 3", "Bottom: 3"}));
    EXPECT_EQ(en.Hints, (V{"Top to bottom", "Bottom to top", "Left to right", "Right to left", "Centre outward",
                           "Outside inward"}));
    EXPECT_EQ(en.Snaps, (V{"Top left", "Top", "Top right", "Left", "Centre", "Right", "Bottom left", "Bottom",
                           "Bottom right"}));
    EXPECT_EQ(en.Gradient, "Gradation");
    EXPECT_EQ(en.Stretch, "Stretch");
    EXPECT_EQ(en.Tiled, "Tiled");
    // Loading alone is not relied on: ApplyLanguage follows before the next dialog is built.
    ASSERT_TRUE(LangManager->LoadLanguage(1));
    LangManager->ApplyLanguage();
    const TTexts ja = shown();
    EXPECT_EQ(ja.Names, (V{"左", "右", "上", "下"}));
    EXPECT_EQ(ja.Values, (V{"左： 2", "右： 2", "上： 3", "下： 3"}));
    EXPECT_EQ(ja.Hints, (V{"上から下へ", "下から上へ", "左から右へ", "右から左へ", "中心から外へ", "外から中心へ"}));
    EXPECT_EQ(ja.Snaps, (V{"左上", "上", "右上", "左", "中央", "右", "左下", "下", "右下"}));
    EXPECT_EQ(ja.Gradient, "グラデーション");
    EXPECT_EQ(ja.Stretch, "伸縮");
    EXPECT_EQ(ja.Tiled, "タイル");
}

class FillCommandTest : public kvtest::TMainWindowTest {
protected:
    FillCommandTest() : kvtest::TMainWindowTest(true) {}
    void SetUp() override
    {
        // The base class comes first, as the main window and the temporary folder are used below.
        kvtest::TMainWindowTest::SetUp();
        FillSettings = TFillParams{};
        TDIBSurface s;
        s.SetSize(8, 6, 24);
        // One even colour, so a pixel that differs from 0x336699 has been filled.
        s.FillRect(TRect{0, 0, 8, 6}, 0x336699);
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        // On a failure here gtest does not run the test body, which would otherwise use edit while
        // it is null.
        ASSERT_TRUE(OpenEditWindow(*form, f));
        QApplication::processEvents();
        edit = Edits().front();
    }
    void TearDown() override
    {
        FillSettings = TFillParams{};
        kvtest::TMainWindowTest::TearDown();
    }
    // Looked up afresh on each call, so it is right after a fill, an undo or a redo, even if the
    // layer has another surface by then.
    TDIBSurface& Surface() { return *static_cast<TFastLayer*>(edit->GetCurrentLayers()->GetLayer(0))->Surface; }
    kv::TFormEdit* edit = nullptr;
};

TEST_F(FillCommandTest, CancelAfterThePreviewLeavesTheLayerAndNoStep)
{
    ASSERT_TRUE(Enabled("actEditFill"));
    bool previewed = false;
    // The handler runs while the command has its dialog open, so what it sees is noted in a
    // variable and checked after Trigger returns. It has to be registered before the command is
    // started.
    kvtest::WhenShown<TFormFillSel>([this, &previewed](TFormFillSel& D) {
        // The preview is in the layer while the dialog shows.
        previewed = Surface().GetPixel(0, 0) != 0x336699;
        D.reject();
    });
    Trigger("actEditFill");
    EXPECT_TRUE(previewed);
    EXPECT_EQ(Surface().GetPixel(0, 0), 0x336699u);
    // Previews change the layer but must not leave an undo step behind when the dialog is
    // cancelled.
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(FillCommandTest, ChangesShowOnThePreviewTickAndPreviewOffPutsTheLayerBack)
{
    // The whole document written out as bytes, so that a leftover anywhere in it shows, not just
    // in the pixels sampled.
    const std::string before = kvtest::NativeBytes(*edit->Document);
    // The pixels seen at each stage, gathered inside the dialog and compared once it has closed.
    struct {
        uint32_t Shown, BeforeTick, Top, Bottom, Off, Again;
    } seen{};
    kvtest::WhenShown<TFormFillSel>([this, &seen](TFormFillSel& D) {
        seen.Shown = Surface().GetPixel(3, 5);
        D.ComboMode->setCurrentIndex(FillGradient);
        // The change waits for the timer's tick.
        seen.BeforeTick = Surface().GetPixel(3, 5);
        // The tick is made by hand, so the test does not depend on real time.
        D.GetPreviewTimer().Tick();
        seen.Top = Surface().GetPixel(3, 0);
        seen.Bottom = Surface().GetPixel(3, 5);
        D.CheckPreview->setChecked(false);
        // Switching the preview off or on acts at once, without a tick.
        seen.Off = Surface().GetPixel(3, 5);
        D.CheckPreview->setChecked(true);
        seen.Again = Surface().GetPixel(3, 5);
        D.reject();
    });
    Trigger("actEditFill");
    EXPECT_NE(seen.Shown, 0x336699u);
    EXPECT_EQ(seen.BeforeTick, seen.Shown);
    EXPECT_EQ(seen.Top, 0u);
    EXPECT_EQ(seen.Bottom, 0xFFFFFFu);
    EXPECT_EQ(seen.Off, 0x336699u);
    EXPECT_EQ(seen.Again, 0xFFFFFFu);
    EXPECT_EQ(kvtest::NativeBytes(*edit->Document), before);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(FillCommandTest, PreviewsThenOkEqualTheLastValuesAppliedOnceWithOneStep)
{
    const std::string before = kvtest::NativeBytes(*edit->Document);
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) {
        D.ComboMode->setCurrentIndex(FillGradient);
        D.GetPreviewTimer().Tick();
        D.BtnType[2]->click();
        D.GetPreviewTimer().Tick();
        // No tick follows this click, so the last choice has not been previewed when OK comes; the
        // result must still be this one and not type 2.
        D.BtnType[3]->click();
        D.accept();
    });
    Trigger("actEditFill");
    // Two previews and the final fill leave a single step.
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    // Right to left: the last column is the first colour.
    EXPECT_EQ(Surface().GetPixel(7, 2), 0u);
    EXPECT_EQ(Surface().GetPixel(0, 2), 0xFFFFFFu);
    kvtest::ExpectUndoThenRedo(*edit->Document, before, "fill");
}

TEST_F(FillCommandTest, OkGivesOneStepAndAGradientWhenChosen)
{
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) {
        D.ComboMode->setCurrentIndex(FillGradient);
        // Accepted before the preview tick, so OK must apply the current values itself.
        D.accept();
    });
    Trigger("actEditFill");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    EXPECT_EQ(Surface().GetPixel(3, 0), 0u);
    EXPECT_EQ(Surface().GetPixel(3, 5), 0xFFFFFFu);
    // OK also stores the values for the next opening.
    EXPECT_EQ(FillSettings.Contents, FillGradient);
    TUndoChanges changes;
    edit->Document->Undo(changes);
    EXPECT_EQ(Surface().GetPixel(3, 5), 0x336699u);
}

// A 6 x 4 pattern file of distinct pixels, and the pixel (X, Y) of the 8 x 6 picture filled
// with its nine slices repeated from the borders it is given (its thirds: 2, 2, 1, 1):
// columns 0 1 | 2 3 2 3 | 4 5, lines 0 | 1 2 1 2 | 3.
uint32_t SlicePatternPixel(int X, int Y) { return 0x102030u + uint32_t(X) * 0x010000u + uint32_t(Y) * 0x000100u; }
std::string SlicePatternFile(const std::string& Folder)
{
    TDIBSurface p;
    p.SetSize(6, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            p.SetPixel(x, y, SlicePatternPixel(x, y));
    const std::string f = Folder + "slices.bmp";
    p.SaveToFile(f);
    return f;
}
uint32_t RepeatedSlicesAt(int X, int Y)
{
    // The borders are copied one to one: column 7 comes from 7 - 2 = 5. Columns 2 to 5 repeat the
    // two middle columns, so column 5 gives 2 + 3 % 2 = 3.
    const int px = X < 2 ? X : X >= 6 ? X - 2 : 2 + (X - 2) % 2;
    const int py = Y < 1 ? 0 : Y >= 5 ? 3 : 1 + (Y - 1) % 2;
    return SlicePatternPixel(px, py);
}
// Sets the dialog up for repeated slices. RefreshPattern loads the file and sets the borders to
// its thirds, which RepeatedSlicesAt assumes; entry 1 of the slicing list is the tiled mode. The
// closing tick puts the fill into the layer, so a caller can look at it straight away.
void ChooseRepeatedSlices(TFormFillSel& D, const std::string& File)
{
    D.ComboMode->setCurrentIndex(FillPatternFile);
    D.ComboFile->SetText(File);
    D.RefreshPattern();
    D.ComboArrange->setCurrentIndex(ArrangeNineSlice);
    D.Combo9slicingMode->setCurrentIndex(1);
    D.GetPreviewTimer().Tick();
}

// Every pixel of the layer comes from the pattern: the fill gives the layer new pixels without
// copying the ones it shares with the dialog's saved copy, which Cancel puts back to the byte.
TEST_F(FillCommandTest, ANineSliceFillOfEveryPixelPreviewedThenCancelledLeavesTheDocumentToTheByte)
{
    const std::string before = kvtest::NativeBytes(*edit->Document);
    const std::string file = SlicePatternFile(tmp.Path());
    // Stays at -1 if the handler does not run, so the test cannot pass without having looked at
    // the preview.
    int wrong = -1;
    kvtest::WhenShown<TFormFillSel>([&](TFormFillSel& D) {
        ChooseRepeatedSlices(D, file);
        wrong = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                wrong += Surface().GetPixel(x, y) != RepeatedSlicesAt(x, y) ? 1 : 0;
        D.reject();
    });
    Trigger("actEditFill");
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(kvtest::NativeBytes(*edit->Document), before);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(FillCommandTest, ANineSliceFillOfEveryPixelGivesOneStepThatUndoesAndRedoesToTheByte)
{
    // Pixels that differ, so that a lost or shifted row shows.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            Surface().SetPixel(x, y, uint32_t(x * 0x1F0000 + y * 0x2300 + 7));
    // Taken after the pixels are changed, as this is the state the undo has to return to.
    const std::string before = kvtest::NativeBytes(*edit->Document);
    const std::string file = SlicePatternFile(tmp.Path());
    kvtest::WhenShown<TFormFillSel>([&](TFormFillSel& D) {
        ChooseRepeatedSlices(D, file);
        D.accept();
    });
    Trigger("actEditFill");
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Surface().GetPixel(x, y), RepeatedSlicesAt(x, y)) << x << "," << y;
    kvtest::ExpectUndoThenRedo(*edit->Document, before, "fill");
    TUndoChanges changes;
    edit->Document->Undo(changes);
    // Read from the last pixel of the last row, the farthest from the start, where a shifted or
    // short copy would show.
    EXPECT_EQ(Surface().GetPixel(7, 5), uint32_t(7 * 0x1F0000 + 5 * 0x2300 + 7));
}

TEST_F(FillCommandTest, OnASelectionOnlyTheSelectionIsFilled)
{
    TFastLayerList& s = *edit->GetCurrentLayers();
    // Right and bottom lie outside the rectangle: columns 2 to 4 and rows 1 to 3 are selected,
    // nine pixels in all.
    s.Selection->SelectRect(TRect{2, 1, 5, 4});
    s.SetSelectionActive(true);
    kvtest::WhenShown<TFormFillSel>([](TFormFillSel& D) { D.accept(); });
    Trigger("actEditFill");
    // Ends a selection that may still be floating before layer 0 is read, so that the filled
    // pixels are looked for where they belong.
    edit->FinishFloating(true, true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
            // Compared in both directions: pixels inside must have changed and those outside must
            // not.
            EXPECT_EQ(Surface().GetPixel(x, y) != 0x336699, inside) << x << "," << y;
        }
}

}  // namespace
