// Scroll, slope and remove border on the live preview: the ranges and limits as tables, a
// layer scrolled back and forth ending at the final shift with one step, Cancel leaving no step
// and the native bytes, the floating content and its mask moving inside the floating rectangle,
// All Frames keeping a lock-2 layer's alpha plane in place, the one-pixel scrolls, the slope's
// rows, a cancelled slope recording nothing, and the border cut off every frame.
#include <gtest/gtest.h>

#include <string>

#include "commands/scrolls.h"
#include "services/kvsettings.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// Initialising this namespace-scope constant registers the environment before main runs, so its
// set-up comes ahead of the first test. GoogleTest takes ownership of the object, so nothing here
// deletes it.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_scrolls"));

// Pixels of S moved by (Dx, Dy) with wrap-around, from a copy of before.
std::vector<uint32_t> Rolled(const std::vector<uint32_t>& Before, int W_, int H_, int Dx, int Dy)
{
    // Each source pixel has its own destination, so every slot is written once and the zero fill
    // never shows in the result.
    std::vector<uint32_t> out(Before.size());
    for (int y = 0; y < H_; ++y)
        for (int x = 0; x < W_; ++x) {
            // C++ % keeps the sign of the dividend, so W_ is added and the remainder taken again.
            // With W_ = 6, x = 0 and Dx = -1: -1 % 6 is -1, plus 6 is 5, so the pixel wraps to the
            // last column.
            const int nx = ((x + Dx) % W_ + W_) % W_, ny = ((y + Dy) % H_ + H_) % H_;
            out[size_t(ny * W_ + nx)] = Before[size_t(y * W_ + x)];
        }
    return out;
}

// Selects columns 1 to 3 of rows 1 and 2, plus the single pixel (1, 3). The bounds are 3 x 3 at
// (1, 1), with two of the nine pixels unselected, so a shift of the mask can be told from no
// shift.
void SelectL(TFastLayerList& S)
{
    S.Selection->SelectRect(TRect{1, 1, 4, 3});
    S.Selection->AddRect(TRect{1, 3, 2, 4});
    S.SetSelectionActive(true);
}

}  // namespace

TEST(ScrollRules, RangesLimitsAndTheBorderRectangle)
{
    // A range ends one short of the side in both directions, since a shift by the full 16 would
    // wrap back to the unshifted picture.
    EXPECT_EQ(ScrollRangeFor(16).Min, -15);
    EXPECT_EQ(ScrollRangeFor(16).Max, 15);
    struct TLimit {
        int Side, Limit;
    };
    // The limit is half the side, rounded down, but at least 1: 7 gives 3, while 1 and 0 would
    // give 0 and are raised to 1.
    for (const TLimit& l : {TLimit{7, 3}, TLimit{1, 1}, TLimit{0, 1}, TLimit{8, 4}, TLimit{3, 1}})
        EXPECT_EQ(SlopeLimit(l.Side), l.Limit) << l.Side;
    struct TBorder {
        int W, H, Top, Left, Right, Bottom;
        bool Ok;
        TRect Keep;
    };
    // The borders are listed top, left, right, bottom, but the kept rectangle left, top, right,
    // bottom. In the second row the right edge is 10 - 3 = 7 and the bottom edge 8 - 4 = 4.
    const TBorder borders[] = {
        {10, 8, 0, 0, 0, 0, true, {0, 0, 10, 8}},
        {10, 8, 1, 2, 3, 4, true, {2, 1, 7, 4}},
        {10, 8, 0, 5, 5, 0, false, {5, 0, 5, 8}},  // left + right = width
        {10, 8, 4, 0, 0, 4, false, {0, 4, 10, 4}},
    };
    for (const TBorder& b : borders) {
        TRemoveBorder r{b.W, b.H, b.Top, b.Left, b.Right, b.Bottom};
        // Borders that use up a whole side are refused, yet GetRect still returns the empty
        // rectangle. A caller therefore has to ask CanApply and not rely on the rectangle alone.
        EXPECT_EQ(r.CanApply(), b.Ok);
        EXPECT_EQ(r.GetRect(), b.Keep);
        // The maxima depend on the image size alone, side minus 1, and stay the same whatever
        // borders are already entered.
        EXPECT_EQ(r.MaxHorizontal(), 9);
        EXPECT_EQ(r.MaxVertical(), 7);
    }
    EXPECT_EQ(RemoveBorderLabel(TRemoveBorder{10, 8, 1, 2, 3, 4}), "Image size 5 x 3");
}

TEST(ScrollCommand, BackAndForthEndsAtTheFinalShiftWithOneStep)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc doc(depth);
        TCustomLayer& layer = doc.Layer(0, 1);
        const std::vector<uint32_t> before = Pixels(*layer.GetSurface());
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        int w = 0, h = 0;
        {
            TLivePreview session;
            ASSERT_TRUE(BeginLayerShift(doc.C, host, session, w, h));
            EXPECT_EQ(w, W);
            EXPECT_EQ(h, H);
            // Each shift counts from the original pixels, not from the preview before it. Several
            // are made so that leftovers of an earlier one would show up after the finish.
            for (int x : {3, -2, 5})
                ScrollRegistered(session, x, 1, AlphaInEffect);
            // The shift repeats the last preview, so only the final false makes this a cancel that
            // has to bring the original pixels back.
            FinishScrollLayer(doc.C, host, session, 5, 1, false);
        }
        EXPECT_EQ(NativeBytes(doc.D), bytes) << "Cancel";
        EXPECT_EQ(doc.D.GetUndoCount(), 0);
        {
            TLivePreview session;
            ASSERT_TRUE(BeginLayerShift(doc.C, host, session, w, h));
            // Added up, these shifts would be 3 - 2 + 5 = 6, a full turn of the 6-pixel width. The
            // result expected below is the last shift alone, which rules out accumulation.
            for (int x : {3, -2, W - 1})
                ScrollRegistered(session, x, -1, AlphaInEffect);
            FinishScrollLayer(doc.C, host, session, W - 1, -1, true);
        }
        // Three previews and a finish leave one step, so the previews record nothing themselves.
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        // W - 1 is a shift by -1.
        EXPECT_EQ(Pixels(*layer.GetSurface()), Rolled(before, W, H, -1, -1));
        ExpectUndoThenRedo(doc.D, bytes, "scroll");
    }
}

TEST(ScrollCommand, TheFloatingContentAndItsMaskMoveInsideTheFloatingRectangle)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    SelectL(s);
    TRecordingHost host;
    int w = 0, h = 0;
    TLivePreview cancel;
    ASSERT_TRUE(BeginLayerShift(doc.C, host, cancel, w, h));
    // The size reported is that of the floating rectangle, 3 x 3, not of the 6 x 4 canvas. A
    // dialog's ranges have to follow it.
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
    EXPECT_FALSE(s.OutlineVisible);
    // Looked up only after the shift has begun, because beginning it is what lifts the selection
    // into a floating layer.
    TCustomLayer& floating = *s.GetLayer(s.IndexOfFloating(0));
    const std::vector<uint32_t> pixels = Pixels(*floating.GetSurface()), mask = Pixels(*floating.FloatMask);
    // Counted after the lift, so the lift's own step is part of the baseline and only steps added
    // by the scrolls would show.
    const int steps = doc.D.GetUndoCount();
    ScrollRegistered(cancel, 1, 0, AlphaInEffect);
    // Cancel restores the content, the mask and the outline but does not drop the selection: the
    // next session works on the same floating layer.
    FinishScrollLayer(doc.C, host, cancel, 1, 0, false);
    EXPECT_EQ(Pixels(*floating.GetSurface()), pixels);
    EXPECT_EQ(Pixels(*floating.FloatMask), mask);
    EXPECT_TRUE(s.OutlineVisible);

    TLivePreview ok;
    ASSERT_TRUE(BeginLayerShift(doc.C, host, ok, w, h));
    ScrollRegistered(ok, 2, 0, AlphaInEffect);
    // The finish uses its own shift (1, 2), not the (2, 0) last previewed, so the final values
    // must be passed here even if a preview has just run.
    FinishScrollLayer(doc.C, host, ok, 1, 2, true);
    EXPECT_EQ(Pixels(*floating.GetSurface()), Rolled(pixels, 3, 3, 1, 2));
    EXPECT_EQ(Pixels(*floating.FloatMask), Rolled(mask, 3, 3, 1, 2));
    EXPECT_EQ(floating.Left, 1) << "the rectangle stays";
    EXPECT_EQ(floating.Top, 1);
    EXPECT_TRUE(s.FloatChanged);
    EXPECT_FALSE(s.OutlineVisible) << "until the selection drops";
    // Scrolling floating content adds no step of its own, even when accepted.
    EXPECT_EQ(doc.D.GetUndoCount(), steps);
}

TEST(ScrollCommand, AllFramesKeepALockTwoLayersAlphaPlaneInPlace)
{
    TSettingsGuard settings;
    LayerEditInvisibleLayer = 1;
    TDoc doc(24, 2, 2);
    for (int f = 0; f < 2; ++f) {
        TCustomLayer& l = doc.Layer(f, 1);
        l.GetSurface()->CreateAlphaPlane();
        // The values differ at every pixel and reach at most 5 * 30 + 3 = 153, so they fit a byte
        // and even a shift by one would be noticed.
        Fill(*l.GetSurface()->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 30 + y); });
        l.SetAlphaOn(true);
        l.SetLock(LockTransparent);
    }
    // The reference is taken from frame 1, so the later checks show that the finish reaches beyond
    // the first frame.
    const std::vector<uint32_t> colour = Pixels(*doc.Layer(1, 1).GetSurface()),
                                alpha = Pixels(*doc.Layer(1, 1).GetSurface()->GetAlphaPlane());
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    TLivePreview session;
    int w = 0, h = 0;
    ASSERT_TRUE(BeginAllFramesShift(doc.C, session, w, h));
    ScrollRegistered(session, 2, 1, AlphaUnprotected);
    // Both frames were filled with the same alpha values, which lets frame 1 serve as the
    // reference for frame 0.
    EXPECT_EQ(Pixels(*doc.Layer(0, 1).GetSurface()->GetAlphaPlane()),
              Pixels(*doc.Layer(1, 1).GetSurface()->GetAlphaPlane()))
        << "the preview leaves the alpha plane";
    ASSERT_TRUE(FinishScrollAllFrames(doc.C, host, session, 2, 1, true));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // The colours move by (2, 1) while the alpha plane stays, so afterwards each alpha value
    // belongs to a different colour pixel than before.
    EXPECT_EQ(Pixels(*doc.Layer(1, 1).GetSurface()), Rolled(colour, W, H, 2, 1));
    EXPECT_EQ(Pixels(*doc.Layer(1, 1).GetSurface()->GetAlphaPlane()), alpha);
    ExpectUndoThenRedo(doc.D, bytes, "all frames scroll");
}

TEST(ScrollCommand, OnePixelScrollsMoveOnlyFloatingContent)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    TRecordingHost host;
    EXPECT_EQ(ScrollFloatingByOne(doc.C, host, 0), TImageTarget::None) << "nothing selected";
    SelectL(s);
    // The first call both lifts the selection and moves it, so the reference pixels are read after
    // it.
    ASSERT_EQ(ScrollFloatingByOne(doc.C, host, 2), TImageTarget::Floating);
    TCustomLayer& floating = *s.GetLayer(s.IndexOfFloating(0));
    TDIBSurface lifted;
    MakeLayerSurface(lifted, 3, 3, 24, 2);
    Fill(lifted, [&](int x, int y) { return Val(24, x + 1, y + 1, 2); });
    const std::vector<uint32_t> mask = Pixels(*floating.FloatMask);
    // The floating surface holds the rectangle; outside the L its pixels are not shown.
    const std::vector<uint32_t> moved = Pixels(*floating.GetSurface());
    // Direction 0 moves the content one pixel left, and the column pushed out re-enters on the
    // right of the 3 x 3 rectangle.
    ASSERT_EQ(ScrollFloatingByOne(doc.C, host, 0), TImageTarget::Floating);
    EXPECT_EQ(Pixels(*floating.GetSurface()), Rolled(moved, 3, 3, -1, 0));
    // Together with the step left above, directions 1 to 3 add up to no movement, so the content
    // must return to where it was.
    for (int d = 1; d < 4; ++d)
        ASSERT_EQ(ScrollFloatingByOne(doc.C, host, d), TImageTarget::Floating);
    EXPECT_EQ(Pixels(*floating.GetSurface()), Rolled(moved, 3, 3, 0, 0));
    // Unlike the scroll dialog's finish, which rolls the mask along with the pixels, the one-pixel
    // scroll moves the pixels under a fixed mask.
    EXPECT_EQ(Pixels(*floating.FloatMask), mask) << "the mask stays";
    // Five moves share the one step that the lift recorded.
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // A direction past 3 is refused even though a floating selection exists.
    EXPECT_EQ(ScrollFloatingByOne(doc.C, host, 4), TImageTarget::None);
}

TEST(SlopeCommand, RowsShiftByTheAccumulatedStepAndCancelRecordsNothing)
{
    TDoc doc(24, 1, 1);
    doc.Point(0, 0);
    TCustomLayer& layer = doc.Layer(0, 0);
    // A 4 x 4 layer: step 0.5 shifts the rows by 0, 0, 1, 1.
    layer.GetSurface()->SetSize(4, 4, 24);
    doc.C.ActiveLayers->Base->SetSize(4, 4, 24);
    // Each pixel gets a value of its own, row in the high digit and column in the low one, so a
    // wrongly shifted row cannot pass by coincidence.
    Fill(*layer.GetSurface(), [](int x, int y) { return uint32_t(y * 16 + x); });
    const std::vector<uint32_t> before = Pixels(*layer.GetSurface());
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    int w = 0, h = 0;
    {
        TLivePreview session;
        ASSERT_TRUE(BeginLayerShift(doc.C, host, session, w, h));
        SlopeRegistered(session, TSlopeParams{0, 1.5}, AlphaInEffect);
        // The two previews differ in type and in sign, so a cancel has to undo whichever slope was
        // shown last.
        SlopeRegistered(session, TSlopeParams{1, -1}, AlphaInEffect);
        FinishSlopeLayer(doc.C, host, session, TSlopeParams{0, 0.5}, false);
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 0) << "a cancelled slope leaves no step";
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    {
        TLivePreview session;
        ASSERT_TRUE(BeginLayerShift(doc.C, host, session, w, h));
        // The preview slopes columns and the finish slopes rows. The expected result holds only if
        // the finish starts again from the original pixels.
        SlopeRegistered(session, TSlopeParams{1, 2}, AlphaInEffect);
        FinishSlopeLayer(doc.C, host, session, TSlopeParams{0, 0.5}, true);
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // Row y moves by y * 0.5 with the fraction dropped: 0, 0.5, 1 and 1.5 become 0, 0, 1 and 1.
    const int shift[4] = {0, 0, 1, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(layer.GetSurface()->GetPixel((x + shift[y]) % 4, y), before[size_t(y * 4 + x)]) << x << "," << y;
    ExpectUndoThenRedo(doc.D, bytes, "slope");
}

TEST(SlopeCommand, AllFramesWithStepZeroChangeNothingAndOtherwiseEveryFrame)
{
    TSettingsGuard settings;
    LayerEditInvisibleLayer = 1;
    TDoc doc(8, 2, 2);
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    int w = 0, h = 0;
    {
        TLivePreview session;
        ASSERT_TRUE(BeginAllFramesShift(doc.C, session, w, h));
        SlopeRegistered(session, TSlopeParams{0, 1}, AlphaUnprotected);
        // Step 0 returns false although OK was pressed, and the preview with step 1 has to be
        // taken back, as the byte comparison below checks.
        EXPECT_FALSE(FinishSlopeAllFrames(doc.C, host, session, TSlopeParams{0, 0}, true));
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    {
        TLivePreview session;
        ASSERT_TRUE(BeginAllFramesShift(doc.C, session, w, h));
        // No preview ran in this session: the finish applies the slope by itself.
        EXPECT_TRUE(FinishSlopeAllFrames(doc.C, host, session, TSlopeParams{1, 1}, true));
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // Type 2, step 1: column x moves down by x.
    TDoc fresh(8, 2, 2);
    // Columns wrap at the height: with H = 4, column 5 moves down by 5 and its top pixel lands in
    // row 1. The untouched second document supplies the original values.
    for (int f = 0; f < 2; ++f)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(doc.Layer(f, 0).GetSurface()->GetPixel(x, x % H), fresh.Layer(f, 0).GetSurface()->GetPixel(x, 0));
    ExpectUndoThenRedo(doc.D, bytes, "all frames slope");
}

TEST(RemoveBorderCommand, ThePreviewChecksTheBorderAndOkCutsEveryFrame)
{
    TDoc doc(24, 2, 2);
    TFastLayerList& s = *doc.C.ActiveLayers;
    // The order is top 1, left 2, right 1, bottom 0, which keeps columns 2 to 4 and rows 1 to 3 of
    // the 6 x 4 image.
    const TRemoveBorder border{W, H, 1, 2, 1, 0};
    PreviewRemoveBorder(s, border);
    TOverLayer* over = s.PeekOverLayer();
    ASSERT_NE(over, nullptr);
    // The left strip is two columns of the check: black where x + y is even.
    EXPECT_EQ(over->Surface->GetPixel(0, 1), 0xFFFFFFu);
    EXPECT_EQ(over->Surface->GetPixel(1, 1), 0x000000u);
    EXPECT_EQ(over->Surface->GetPixel(0, 2), 0x000000u);
    EXPECT_EQ(over->Surface->GetPixel(3, 2), s.Base->Surface->GetPixel(3, 2)) << "the kept part shows the picture";
    // Taken while the preview is still showing; the comparison after the cancel then shows that
    // dropping the overlay leaves the document's bytes alone.
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    EXPECT_FALSE(FinishRemoveBorder(doc.C, host, border, false));
    EXPECT_EQ(s.PeekOverLayer(), nullptr);
    EXPECT_EQ(NativeBytes(doc.D), bytes);

    ASSERT_TRUE(FinishRemoveBorder(doc.C, host, border, true));
    EXPECT_TRUE(host.Resized);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    TDoc fresh(24, 2, 2);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(doc.D.GetFrame(f)->Layers->GetWidth(), W - 3);
        EXPECT_EQ(doc.D.GetFrame(f)->Layers->GetHeight(), H - 1);
        // The new corner pixel is the old one at (left, top) = (2, 1), checked in both layers of
        // both frames.
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(doc.Layer(f, n).GetSurface()->GetPixel(0, 0), fresh.Layer(f, n).GetSurface()->GetPixel(2, 1));
    }
    ExpectUndoThenRedo(doc.D, bytes, "remove border");
    // All four at 0: a step that changes nothing.
    TDoc same(24);
    const std::string sameBytes = NativeBytes(same.D);
    // Empty borders are accepted and recorded, unlike a slope of step 0, which returns false and
    // leaves no step.
    ASSERT_TRUE(FinishRemoveBorder(same.C, host, TRemoveBorder{W, H, 0, 0, 0, 0}, true));
    EXPECT_EQ(same.D.GetUndoCount(), 1);
    EXPECT_EQ(NativeBytes(same.D), sameBytes);
}
