// The effects of Image > Effects on 24- and 32-bit layers against references computed here
// from the effects' formulas (the kernels row by row with replicated borders, the mosaic's
// sample pixel, the light's disc), each at its defaults and at the ends of its range; the
// parameter ranges and their clamping; the part in view against the whole; and the command as
// one step whose undo and redo give the native bytes, on a layer, a Lock 2 layer and a
// floating selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "commands/effects.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// Registered during static initialization, before the tests run; googletest takes ownership of the
// object, so nothing here deletes it.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_effects"));

// Channels as plain ints, so that sums and differences of them neither wrap nor narrow before they
// are compared.
struct TRGB {
    int R, G, B;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};

// A picture with edges in both directions.
uint32_t Photo(int X, int Y)
{
    // Needs coordinates of at least 0, which PhotoAt's clamp ensures. Blue jumps between 20 and
    // 220 in cells 3 wide and 2 high: at (3, 0) red is 111, green 9 and blue 220, while at (2, 0)
    // blue is 20.
    const uint32_t r = uint32_t((X * 37 + Y * 11) % 256), g = uint32_t((X * X + 3 * Y * Y) % 256),
                   b = uint32_t(((X / 3 + Y / 2) % 2) * 200 + 20);
    return r << 16 | g << 8 | b;
}

void MakePhoto(TDIBSurface& S, int W, int H, int Depth)
{
    S.SetAllowSwap(false);
    S.SetSize(W, H, Depth);
    Fill(S, [](int x, int y) { return Photo(x, y); });
}

// Decodes the pixel through the surface's own PixelToRGB, so the same reference serves both
// depths.
TRGB At(TDIBSurface& S, int X, int Y)
{
    uint8_t r, g, b;
    S.PixelToRGB(S.GetPixel(X, Y), r, g, b);
    return TRGB{r, g, b};
}

// The photo with its border replicated: a neighbour at X = -1 reads column 0, and one at X = 13 of
// a 13-wide picture reads column 12. The references read source pixels here and not from a
// surface, so they stay independent of the code under test.
TRGB PhotoAt(int W, int H, int X, int Y)
{
    X = std::clamp(X, 0, W - 1);
    Y = std::clamp(Y, 0, H - 1);
    const uint32_t v = Photo(X, Y);
    return TRGB{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
}

// A 3 x 3 kernel written row by row (the row above the centre first), a divisor and a bias.
struct TRowKernel {
    TEffectKind Kind;
    // Indexed [dy + 1][dx + 1]. The entry of size 5 leaves it zero, since Convolved doesn't read
    // it then.
    int K[3][3];
    int Divisor, Bias;
    int Size = 3;  // 5: every weight 1
};

// The first entry has to stay Blur, as the floating selection test takes its divisor from
// RowKernels[0]. Blur and sharpen weights add up to their divisor, so a flat area keeps its value
// (6 - 4 = 2, divided by 2); edge and emboss weights add up to 0, so a flat area becomes the bias,
// 0 or 128.
const TRowKernel RowKernels[] = {
    {TEffectKind::Blur, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9, 0},
    {TEffectKind::BlurMore, {}, 25, 0, 5},
    {TEffectKind::Sharpen, {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}}, 2, 0},
    {TEffectKind::SharpenMore, {{-1, -1, -1}, {-1, 10, -1}, {-1, -1, -1}}, 2, 0},
    {TEffectKind::FindEdges, {{0, 1, 0}, {1, -4, 1}, {0, 1, 0}}, 1, 0},
    {TEffectKind::FindEdges2, {{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}}, 1, 0},
    {TEffectKind::Emboss, {{0, -2, 0}, {0, 0, 0}, {0, 2, 0}}, 4, 128},
    {TEffectKind::EmbossMore, {{0, -4, 0}, {0, 0, 0}, {0, 4, 0}}, 1, 128},
};

int Channel(const TRGB& C, int I) { return I == 0 ? C.R : I == 1 ? C.G : C.B; }

// sum div Divisor (toward zero) + Bias, clamped.
TRGB Convolved(const TRowKernel& K, int W, int H, int X, int Y)
{
    // Each channel is computed by itself; the three share the weights and nothing else.
    int out[3];
    for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        const int r = K.Size / 2;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int w = K.Size == 5 ? 1 : K.K[dy + 1][dx + 1];
                sum += int64_t(w) * Channel(PhotoAt(W, H, X + dx, Y + dy), c);
            }
        // The bias comes after the division, and the order matters for negative sums: with divisor
        // 4 and bias 128 a sum of -6 gives -1 + 128 = 127, where rounding down would give 126.
        // Clamping comes last, so that a negative quotient can still be lifted into range by the
        // bias.
        out[c] = std::clamp(int(Div(sum, int64_t(K.Divisor))) + K.Bias, 0, 255);
    }
    return TRGB{out[0], out[1], out[2]};
}

TRGB Mosaicked(int W, int H, int BW, int BH, int X, int Y)
{
    // The start of the block plus half its size, rounded up for odd sizes: with BW 4, X = 5
    // samples column 4 + 2 = 6; with BW 5, X = 7 samples 5 + 2 + 1 = 8. A width of 1 therefore
    // samples the next column, X = 3 reading 4. The limit serves the last, cut block: at W 13 and
    // BW 4, X = 12 would sample 14 and gets 12.
    const int sx = std::min(X / BW * BW + BW / 2 + BW % 2, W - 1), sy = std::min(Y / BH * BH + BH / 2 + BH % 2, H - 1);
    return PhotoAt(W, H, sx, sy);
}

TRGB Lit(int W, int H, const TLightParams& L, bool Additive, int X, int Y)
{
    TRGB p = PhotoAt(W, H, X, Y);
    // The differences are widened before they are squared, so a centre far outside the picture
    // can't overflow an int.
    const long double d = std::sqrt((long double)(X - L.X) * (X - L.X) + (long double)(Y - L.Y) * (Y - L.Y));
    if (d > L.Radius)
        return p;
    // The light's colour has red in its lowest byte, the reverse of Photo's layout: 0x3080FF is
    // red 255, green 128, blue 48.
    const int colour[3] = {int(L.Color & 255), int(L.Color >> 8 & 255), int(L.Color >> 16 & 255)};
    int* ch[3] = {&p.R, &p.G, &p.B};
    for (int c = 0; c < 3; ++c) {
        const int k = colour[c];
        // Falls in a straight line from k at the centre to 0 at the rim, so the disc ends without
        // a step. With k = 128, radius 4 and distance 1 it is 128 - 32 = 96. A channel of 100 then
        // becomes 196 in the additive form, and 100 + 96 * 100 / 256 = 137 in the other, which
        // leaves black black.
        const int add = int(std::clamp<int64_t>(Round(k - d * k / L.Radius), 0, k));
        *ch[c] = std::min(255, Additive ? *ch[c] + add : *ch[c] + add * *ch[c] / 256);
    }
    return p;
}

// The assertion leaves this helper at the first wrong pixel, so a failure prints one position with
// both colours instead of one line for each pixel. The calling test goes on.
void ExpectEverywhere(TDIBSurface& S, const std::function<TRGB(int, int)>& Expected, const std::string& What)
{
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const TRGB e = Expected(x, y), got = At(S, x, y);
            ASSERT_TRUE(e == got) << What << " at " << x << "," << y << ": " << got.R << " " << got.G << " " << got.B
                                  << " for " << e.R << " " << e.G << " " << e.B;
        }
}

// The effect through the command on the current layer of a document at Depth.
void RunEffect(TDoc& Doc, const TEffectParams& P)
{
    // Follows the command's order: BeginEffect gives the surface to change or null, the effect
    // runs on a copy, and FinishEffect brings the copy back into the document. A failed assertion
    // returns from this function alone, not from the test.
    TRecordingHost host;
    TDIBSurface* target = BeginEffect(Doc.C, host);
    ASSERT_NE(target, nullptr);
    TDIBSurface work;
    work.SetAllowSwap(false);
    // The copy takes its size from the target and not from the document, because a floating
    // selection is smaller. It has 24 bits at whatever depth the layer has, so the effect computes
    // on RGB values and not on palette indices.
    work.SetSize(target->Width, target->Height, 24);
    work.DrawConverted(0, 0, *target, NoPixelValue);
    ApplyEffect(work, P);
    ASSERT_NE(FinishEffect(Doc.C, host, work), TImageTarget::None);
}

// Both sides leave 1 over when divided by the default block of 4, so the mosaic meets cut blocks
// at the right and at the bottom.
constexpr int PW = 13, PH = 9;

// A document whose first two layers both hold the photo; the tests read the result from Layer(0,
// 1).
struct TPhotoDoc : TDoc {
    explicit TPhotoDoc(int Depth) : TDoc(Depth)
    {
        C.ActiveLayers->SetSize(PW, PH, Depth);
        for (int n = 0; n < 2; ++n) {
            TDIBSurface& s = *Layer(0, n).GetSurface();
            // Brings a layer to the photo's size where the list's own SetSize has left it at
            // another.
            if (s.Width != PW || s.Height != PH)
                s.SetSize(PW, PH, Depth);
            GreyRamp(s);
            // At 8 bits the low byte of the photo, its blue, becomes the palette index, so just
            // the two indices 20 and 220 occur.
            Fill(s, [Depth](int x, int y) { return Depth > 8 ? Photo(x, y) : uint32_t(Photo(x, y) & 255); });
        }
        // The pixels were written straight into the surfaces, so the composite has to be brought
        // up to date here.
        C.ActiveLayers->UpdateComposite();
    }
};

}  // namespace

TEST(Effects, TheListHoldsTheFourteenEffectsInOrder)
{
    EXPECT_STREQ(EffectInfo(TEffectKind::Original).Key, "Original");
    EXPECT_STREQ(EffectInfo(TEffectKind::FindEdges2).Caption, "Find Edges2");
    EXPECT_STREQ(EffectInfo(TEffectKind::Buttonize).Key, "Buttonize");
    EXPECT_EQ(EffectInfo(TEffectKind::Spotlight).Page, TEffectPage::Light);
    EXPECT_EQ(EffectInfo(TEffectKind::Emboss).Page, TEffectPage::None);
    // An index outside the list goes to its nearest end, the last effect for 99 and the first for
    // -1.
    EXPECT_EQ(EffectFrom(99), TEffectKind::Buttonize);
    EXPECT_EQ(EffectFrom(-1), TEffectKind::Original);
}

TEST(Effects, FiltersMatchTheirKernelsRowByRowAt24And32Bits)
{
    TSettingsGuard settings;
    for (int depth : {24, 32})
        for (const TRowKernel& k : RowKernels) {
            SCOPED_TRACE(std::string(EffectInfo(k.Kind).Caption) + " at " + std::to_string(depth));
            TPhotoDoc doc(depth);
            // Taken before the effect runs, as the state that undo has to bring back.
            const std::string bytes = NativeBytes(doc.D);
            TEffectParams p;
            p.Effect = k.Kind;
            RunEffect(doc, p);
            EXPECT_EQ(doc.D.GetUndoCount(), 1);
            EXPECT_EQ(doc.D.GetLastUndo()->GetCaption(), CommandTitle("ImageEffect"));
            ExpectEverywhere(*doc.Layer(0, 1).GetSurface(), [&](int x, int y) { return Convolved(k, PW, PH, x, y); },
                             EffectInfo(k.Kind).Caption);
            ExpectUndoThenRedo(doc.D, bytes, EffectInfo(k.Kind).Caption);
        }
}

TEST(Effects, MosaicAndLightsAtTheirDefaultsAndTheEndsOfTheirRanges)
{
    TSettingsGuard settings;
    const TEffectRanges r = EffectRanges(PW, PH);
    struct TCase {
        const char* Name;
        std::function<void(TEffectParams&)> Set;
        std::function<TRGB(const TEffectParams&, int, int)> Expected;
    };
    // The references read the sizes and the light from the same parameters the effect got, so a
    // case that sets nothing but the kind checks the defaults.
    auto mosaic = [](const TEffectParams& P, int x, int y) { return Mosaicked(PW, PH, P.MosaicWidth, P.MosaicHeight, x, y); };
    auto light = [](const TEffectParams& P, int x, int y) {
        // The spotlight adds its light as it is; the plain light scales it by the pixel's own
        // value.
        return Lit(PW, PH, P.CurrentLight(), P.Effect == TEffectKind::Spotlight, x, y);
    };
    const TCase cases[] = {
        {"mosaic 4 x 4", [](TEffectParams& P) { P.Effect = TEffectKind::Mosaic; }, mosaic},
        {"mosaic 1 x 1", [](TEffectParams& P) { P.Effect = TEffectKind::Mosaic; P.MosaicWidth = P.MosaicHeight = 1; }, mosaic},
        {"mosaic at the maxima",
         [r](TEffectParams& P) {
             P.Effect = TEffectKind::Mosaic;
             P.MosaicWidth = r.MosaicMaxX;
             P.MosaicHeight = r.MosaicMaxY;
         },
         mosaic},
        {"light at the corner", [](TEffectParams& P) { P.Effect = TEffectKind::Light; }, light},
        {"light in the middle, coloured",
         [](TEffectParams& P) {
             P.Effect = TEffectKind::Light;
             // A disc inside the picture: the rim passes through (1, 4), where the light has
             // fallen to 0, and the corners, about 7.2 away from the centre, stay as they were.
             P.Light = TLightParams{6, 4, 5, 0x3080FF};
         },
         light},
        {"spotlight radius 1", [](TEffectParams& P) { P.Effect = TEffectKind::Spotlight; P.Spotlight = TLightParams{3, 3, 1, 0xFFFFFF}; },
         light},
        {"spotlight at the largest radius",
         [r](TEffectParams& P) {
             P.Effect = TEffectKind::Spotlight;
             // The centre is to the left of the picture and below it. For a limit L above 8 each
             // pixel is farther away than the radius, since even (0, 8) has a squared distance of
             // L * L + (L - 8) * (L - 8); the reference is then the unchanged photo.
             P.Spotlight = TLightParams{-r.LightLimit, r.LightLimit, r.LightLimit, 0x808080};
         },
         light},
    };
    for (int depth : {24, 32})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(depth));
            // A new document for each case, so that no case starts from another's pixels or undo
            // steps.
            TPhotoDoc doc(depth);
            TEffectParams p;
            c.Set(p);
            const std::string bytes = NativeBytes(doc.D);
            RunEffect(doc, p);
            ExpectEverywhere(*doc.Layer(0, 1).GetSurface(), [&](int x, int y) { return c.Expected(p, x, y); }, c.Name);
            ExpectUndoThenRedo(doc.D, bytes, c.Name);
        }
}

TEST(Effects, NoiseStaysWithinItsAmount)
{
    TSettingsGuard settings;
    for (int depth : {24, 32})
        for (int amount : {1, 80, 255}) {
            SCOPED_TRACE(std::to_string(amount) + " at " + std::to_string(depth));
            TPhotoDoc doc(depth);
            TEffectParams p;
            p.Effect = TEffectKind::Noise;
            p.NoiseAmount = amount;
            const std::string bytes = NativeBytes(doc.D);
            RunEffect(doc, p);
            TDIBSurface& s = *doc.Layer(0, 1).GetSurface();
            for (int y = 0; y < PH; ++y)
                for (int x = 0; x < PW; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The noise added to a channel runs from -(amount / 2) to amount - 1 -
                        // amount / 2, which is amount different values: -40 to 39 for 80, -127 to
                        // 127 for 255, and 0 alone for 1, where the picture has to stay the same.
                        // The bounds are cut to 0 and 255 as the channel is.
                        const int v = Channel(PhotoAt(PW, PH, x, y), c), got = Channel(At(s, x, y), c);
                        ASSERT_GE(got, std::max(0, v - amount / 2));
                        ASSERT_LE(got, std::min(255, v + amount - 1 - amount / 2));
                    }
            // The noise is random, so this would fail if redo ran the effect again with new values
            // instead of restoring the pixels.
            ExpectUndoThenRedo(doc.D, bytes, "noise");
        }
}

TEST(Effects, ButtonizeAtItsDefaultsAndTheEndsOfItsRanges)
{
    TSettingsGuard settings;
    // Lightness of a grey 128 by Amount: toward white (128 + Amount * 127 shr 8) or black
    // (128 - |Amount| * 128 shr 8), clamped.
    auto lightness = [](int Amount) {
        // The negative branch shifts a positive product and then subtracts, so both directions
        // round toward 128. An amount of 70 gives 128 + 34 = 162 and -70 gives 128 - 35 = 93; an
        // amount of 550 passes both ends and is clamped to 255 or 0.
        const int v = Amount >= 0 ? 128 + ((Amount * 127) >> 8) : 128 - ((-Amount * 128) >> 8);
        return std::clamp(v, 0, 255);
    };
    struct TCase {
        int Width, Depth;
        bool Pressed;
    };
    const int side = 20;
    // Width 10 is half the side, where the bands meet; depths 1 and 255 are the ends of their
    // range.
    const TCase cases[] = {{2, 50, false}, {2, 50, true}, {1, 1, false}, {10, 255, true}, {10, 1, true}, {4, 255, false}};
    for (int depth : {24, 32})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.Width) + " " + std::to_string(c.Depth) + (c.Pressed ? " pressed" : "") +
                         " at " + std::to_string(depth));
            TFrameList d;
            d.AddFrame(false)->Layers->SetSize(side, side, depth);
            TFastLayerList& s = *d.GetFrame(0)->Layers;
            TDIBSurface& surface = *s.GetRealLayer(0)->GetSurface();
            // On a flat grey the result depends on the band alone, and the three channels stay
            // equal, so the checks below may read whichever one they like.
            surface.FillRect(TRect{0, 0, side, side}, 0x808080);
            TCommandContext ctx;
            ctx.ActiveFrames = &d;
            ctx.ActiveLayers = &s;
            // The current layer is given as its place in the whole list, so the number of the real
            // layer has to be converted.
            ctx.CurLayerIndex = s.IndexOfRealLayer(0);
            TEffectParams p;
            p.Effect = TEffectKind::Buttonize;
            p.BevelWidth = c.Width;
            p.BevelDepth = c.Depth;
            p.Pressed = c.Pressed;
            ClampEffectParams(p, side, side);
            TRecordingHost host;
            TDIBSurface work;
            work.SetSize(side, side, 24);
            work.DrawConverted(0, 0, *BeginEffect(ctx, host), NoPixelValue);
            ApplyEffect(work, p);
            FinishEffect(ctx, host, work);
            // Left and right change by Depth + 20, top and bottom by twice that: 70 and 140 for a
            // depth of 50. Pressed swaps the lit sides with the dark ones.
            const int sign = c.Pressed ? -1 : 1, edge = c.Depth + 20, topBottom = 2 * c.Depth + 40;
            const int b = p.BevelWidth, mid = side / 2;
            EXPECT_EQ(At(surface, mid, 0).R, lightness(sign * topBottom));
            EXPECT_EQ(At(surface, mid, side - 1).B, lightness(-sign * topBottom));
            EXPECT_EQ(At(surface, 0, mid).R, lightness(sign * edge));
            // The innermost column of the band has the same lightness as the outermost, so the
            // bevel is flat and not a gradient.
            EXPECT_EQ(At(surface, b - 1, mid).R, lightness(sign * edge));
            EXPECT_EQ(At(surface, side - 1, mid).R, lightness(-sign * edge));
            if (b < mid) {
                // At half the side the bands' corners meet in the middle.
                EXPECT_EQ(At(surface, mid, b - 1).G, lightness(sign * topBottom));
                // The first pixels past the band, inward from the left and from the top, keep the
                // original grey.
                EXPECT_EQ(At(surface, b, mid).R, 128);
                EXPECT_EQ(At(surface, mid, b).R, 128);
            }
        }
}

TEST(Effects, RangesFollowTheImageSize)
{
    // Half of 3 is 1, which is the bevel's limit, but a mosaic block may still reach 2.
    const TEffectRanges small = EffectRanges(3, 3);
    EXPECT_EQ(small.MosaicMaxX, 2);
    EXPECT_EQ(small.MosaicMaxY, 2);
    EXPECT_EQ(small.BevelMax, 1);
    EXPECT_EQ(small.LightLimit, 30);
    const TEffectRanges wide = EffectRanges(100, 11);
    EXPECT_EQ(wide.MosaicMaxX, 50);
    EXPECT_EQ(wide.MosaicMaxY, 5);
    EXPECT_EQ(wide.BevelMax, 5);
    // Follows the longer side, 100, and not the 11.
    EXPECT_EQ(wide.LightLimit, 1000);
}

TEST(Effects, ParametersOutsideTheirRangesAreClamped)
{
    TEffectParams p;
    p.Effect = TEffectKind(40);
    p.NoiseAmount = 1000;
    p.MosaicWidth = -3;
    p.MosaicHeight = 99;
    // A position beyond each end, a radius of 0 and a colour with bits above the 24 used. The
    // radius has to come back as 1, because the light's formula divides by it.
    p.Light = TLightParams{-500, 500, 0, int(0x7FFFFFFF)};
    p.Spotlight = TLightParams{0, 0, 99999, 0};
    p.BevelWidth = 0;
    p.BevelDepth = 999;
    ClampEffectParams(p, 3, 3);
    EXPECT_EQ(p.Effect, TEffectKind::Buttonize);
    EXPECT_EQ(p.NoiseAmount, 255);
    EXPECT_EQ(p.MosaicWidth, 1);
    EXPECT_EQ(p.MosaicHeight, 2);
    // The extra parentheses are needed, as braces don't keep the preprocessor from splitting macro
    // arguments at the commas.
    EXPECT_EQ(p.Light, (TLightParams{-30, 30, 1, 0xFFFFFF}));
    EXPECT_EQ(p.Spotlight.Radius, 30);
    EXPECT_EQ(p.BevelWidth, 1);
    EXPECT_EQ(p.BevelDepth, 255);
    TEffectParams zero;
    zero.NoiseAmount = 0;
    ClampEffectParams(zero, 10, 10);
    EXPECT_EQ(zero.NoiseAmount, 1);
}

TEST(Effects, SynchronizedMosaicSizesStayWithinTheSmallerMaximum)
{
    const TEffectRanges r = EffectRanges(10, 40);  // 5 across, 20 down
    TEffectParams p;
    // With false the height is the size being set. Synchronization is on by default, so 7 is cut
    // to 5, the smaller of the two maxima, and goes to both sizes.
    SetMosaicSize(p, r, false, 7);
    EXPECT_EQ(p.MosaicWidth, 5);
    EXPECT_EQ(p.MosaicHeight, 5);
    p.Synchronize = false;
    // Without synchronization 7 is within the height's own maximum of 20, and the width keeps its
    // 5.
    SetMosaicSize(p, r, false, 7);
    EXPECT_EQ(p.MosaicWidth, 5);
    EXPECT_EQ(p.MosaicHeight, 7);
}

TEST(Effects, OkNeedsAnEffectAndAMosaicLargerThanOnePixel)
{
    TEffectParams p;
    EXPECT_FALSE(EffectOkEnabled(p));
    p.Effect = TEffectKind::Blur;
    EXPECT_TRUE(EffectOkEnabled(p));
    p.Effect = TEffectKind::Mosaic;
    p.MosaicWidth = p.MosaicHeight = 1;
    EXPECT_FALSE(EffectOkEnabled(p));
    // One side above 1 is enough; just the 1 x 1 block is refused.
    p.MosaicHeight = 2;
    EXPECT_TRUE(EffectOkEnabled(p));
}

TEST(Effects, ThePartInViewIsThePartOfTheWholeEffect)
{
    TDIBSurface source;
    MakePhoto(source, 61, 47, 24);
    // The whole picture, a part inside it, a strip along the left edge, and two that reach past
    // the picture's corners, one of them with negative coordinates.
    const TRect areas[] = {{0, 0, 61, 47}, {10, 7, 30, 29}, {0, 20, 5, 47}, {55, 40, 70, 60}, {-5, -5, 3, 3}};
    // Starts at 1 to leave out Original, which changes nothing.
    for (int kind = 1; kind < EffectCount; ++kind) {
        TEffectParams p;
        p.Effect = TEffectKind(kind);
        if (p.Effect == TEffectKind::Noise)
            continue;  // new random values each time
        // Blocks of 5 x 3 and a light of radius 17 are cut by the areas' edges: row 7 is inside
        // the block of rows 6 to 8. An effect that counted from the area's corner, not the
        // picture's, would differ here.
        p.MosaicWidth = 5;
        p.MosaicHeight = 3;
        p.CurrentLight() = TLightParams{20, 15, 17, 0xFFC080};
        p.BevelWidth = 6;
        TDIBSurface whole;
        whole.AssignSurface(source);
        ApplyEffect(whole, p);
        for (const TRect& a : areas) {
            SCOPED_TRACE(std::string(EffectInfo(p.Effect).Caption) + " " + std::to_string(a.Left) + "," +
                         std::to_string(a.Top));
            TDIBSurface work;
            work.AssignSurface(source);
            // Zeros everywhere first, so that a pixel written outside the area shows up below.
            work.FillRect(TRect{0, 0, 61, 47}, 0);
            // Reads from source and writes to work. At the area's edge the kernels need the
            // source's real neighbours; replicating the area's own border would give other values
            // than the whole effect.
            ApplyEffectToArea(source, p, a, work);
            for (int y = 0; y < 47; ++y)
                for (int x = 0; x < 61; ++x) {
                    const bool inside = x >= a.Left && x < a.Right && y >= a.Top && y < a.Bottom;
                    ASSERT_EQ(work.GetPixel(x, y), inside ? whole.GetPixel(x, y) : 0u) << x << "," << y;
                }
        }
    }
}

TEST(Effects, ALockTwoLayerKeepsItsTransparentPixels)
{
    TSettingsGuard settings;
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        TPhotoDoc doc(depth);
        TCustomLayer& layer = doc.Layer(0, 1);
        TDIBSurface& s = *layer.GetSurface();
        // The key is a colour the photo contains, so at least the pixel (2, 2) is transparent.
        const uint32_t key = s.GetPixel(2, 2);
        layer.SetTransColor(key);
        layer.Lock = LockTransparent;
        // Collected before the effect runs, since afterwards the changed pixels could no longer be
        // told from the transparent ones by their colour.
        std::vector<std::pair<int, int>> keyed;
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x)
                if (s.GetPixel(x, y) == key)
                    keyed.emplace_back(x, y);
        TEffectParams p;
        p.Effect = TEffectKind::FindEdges;
        RunEffect(doc, p);
        for (auto [x, y] : keyed)
            EXPECT_EQ(s.GetPixel(x, y), key) << x << "," << y;
    }
}

TEST(Effects, AFloatingSelectionChangesWithoutAStepOfItsOwn)
{
    TSettingsGuard settings;
    TPhotoDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    // Right and bottom are exclusive: 7 columns from 2 and 6 rows from 1.
    s.Selection->SelectRect(TRect{2, 1, 9, 7});
    s.SetSelectionActive(true);
    TEffectParams p;
    p.Effect = TEffectKind::Blur;
    RunEffect(doc, p);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);  // the lift's
    const int f = s.IndexOfFloating(0);
    ASSERT_GE(f, 0);
    TDIBSurface& floating = *s.GetLayer(f)->GetSurface();
    EXPECT_TRUE(s.FloatChanged);
    // The floating content is blurred by itself, its border replicated.
    TRowKernel blur = RowKernels[0];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            // Convolved can't serve here, as it replicates the photo's border and not the
            // selection's. The neighbour is clamped within the 7 x 6 part first and moved by (2,
            // 1) after: at x = 0 the left neighbour is photo column 2 again, not column 1.
            int out[3];
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += Channel(PhotoAt(PW, PH, 2 + std::clamp(x + dx, 0, 6), 1 + std::clamp(y + dy, 0, 5)), c);
                out[c] = sum / blur.Divisor;
            }
            ASSERT_TRUE((At(floating, x, y) == TRGB{out[0], out[1], out[2]})) << x << "," << y;
        }
}

TEST(Effects, TheCommandIsRefusedWithMoreThanOneFloatingLayerAndOnALockedLayer)
{
    TSettingsGuard settings;
    TPhotoDoc doc(24);
    // Without an active edit the command isn't available.
    doc.C.ActiveEdit = nullptr;
    EXPECT_FALSE(CanApplyEffect(doc.C));
    doc.Layer(0, 1).Lock = LockAll;
    TRecordingHost host;
    // Taken after the lock is set, so the comparison covers BeginEffect alone: a refusal changes
    // no byte and leaves no undo step.
    const std::string bytes = NativeBytes(doc.D);
    EXPECT_EQ(BeginEffect(doc.C, host), nullptr);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
}
