// The image commands on documents: flip, negative and greyscale of the current layer and of a
// floating selection at every depth, rotate by 90 degrees, the All Frames commands on three
// frames of two layers, the guards' refusals and questions; each change against a copy made
// here, the history growing by one step (none while a selection floats) and undo and redo
// giving the native bytes from before and after; the colour counts of Count Colors Used.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/imagecmds.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"
#include "tests/msgbox_recorder.h"
#include "tests/raster/command_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// The variable is there only so that the registration runs during static initialisation, before
// googletest starts the tests. Googletest takes ownership of the environment and deletes it, so
// nothing here may free it.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_imagecmds"));

// The expected pixels of the four colour-independent operations, from a copy of before.
using TExpect = std::function<void(TDIBSurface& Now, const std::vector<uint32_t>& Before, int Depth)>;

// Before holds the old pixels row by row, S.Width values to a row, so it must come from a surface
// of the same size. A failing ASSERT leaves only this helper, and the calling test runs on with
// its next check.
void ExpectFlipped(TDIBSurface& S, const std::vector<uint32_t>& Before, bool Horizontal)
{
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            // Each pixel after the flip is looked up at the place it must have come from. In a
            // surface 6 pixels wide flipped horizontally, x 0 reads old x 5 and x 2 reads old x 3;
            // y stays as it is.
            const int sx = Horizontal ? S.Width - 1 - x : x, sy = Horizontal ? y : S.Height - 1 - y;
            ASSERT_EQ(S.GetPixel(x, y), Before[size_t(sy * S.Width + sx)]) << x << "," << y;
        }
}

// Channels inverted within their field (5 bits: 248 - c, 6 bits: 252 - c); on a grey ramp
// entry i becomes entry max - i.
void ExpectNegated(TDIBSurface& S, const std::vector<uint32_t>& Before, int Depth)
{
    TDIBSurface ref;
    ref.SetSize(1, 1, Depth);
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const uint32_t old = Before[size_t(y * S.Width + x)], now = S.GetPixel(x, y);
            // Up to 8 bits a pixel is an index, so the check is on indices. It holds for a palette
            // that is an even ramp, where the mirrored index is also the inverted grey.
            if (Depth <= 8) {
                ASSERT_EQ(now, MaxValue(Depth) - old);
                continue;
            }
            uint8_t r0, g0, b0, r1, g1, b1;
            S.PixelToRGB(old, r0, g0, b0);
            S.PixelToRGB(now, r1, g1, b1);
            // A 5-bit field reads back in steps of 8 and so ends at 248, and the 6-bit green of 16
            // bits in steps of 4, ending at 252. A red field of 5 reads 40; inverted it is 26,
            // which reads 208, that is 248 - 40. Checking against 255 would fail below 24 bits.
            const int rmax = Depth >= 24 ? 255 : 248, gmax = Depth >= 24 ? 255 : Depth == 16 ? 252 : 248;
            ASSERT_EQ(r1, rmax - r0);
            ASSERT_EQ(g1, gmax - g0);
            ASSERT_EQ(b1, rmax - b0);
        }
}

// Grey everywhere; on a grey ramp each pixel takes an entry within 3 levels of its own.
void ExpectGrey(TDIBSurface& S, const std::vector<uint32_t>& Before, int Depth)
{
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const uint32_t now = S.GetPixel(x, y);
            uint8_t r, g, b;
            // Only this branch reads Before. For depths above 8 bits a caller may therefore pass
            // an empty vector, as the All Frames greyscale tests do.
            if (Depth <= 8) {
                uint8_t r0, g0, b0;
                S.PixelToRGB(Before[size_t(y * S.Width + x)], r0, g0, b0);
                S.PixelToRGB(now, r, g, b);
                // Below 8 bits the tolerance is one step of the ramp: with 16 entries the greys
                // lie 17 apart, so a pixel may land on the entry next to its own.
                ASSERT_LE(std::abs(int(r) - int(r0)), Depth == 8 ? 3 : 255 / MaxValue(Depth)) << x << "," << y;
                continue;
            }
            S.PixelToRGB(now, r, g, b);
            ASSERT_EQ(r, b) << x << "," << y;
            // At 16 bits green has one bit more than red and blue, so the same grey can read 4
            // higher there. Level 100 gives red 96 (12 * 8) but green 100 (25 * 4). At the other
            // depths the three channels must be equal.
            ASSERT_LE(std::abs(int(g) - int(r)), Depth == 16 ? 4 : 0) << x << "," << y;
        }
}

// One row of the table that drives the layer, floating and guard tests: Run calls the command and
// tells which target it worked on, and Expect checks the changed surface against the pixels copied
// before the call.
struct TCommand {
    const char* Name;
    std::function<TImageTarget(const TCommandContext&, TImageCommandHost&)> Run;
    TExpect Expect;
};

// The names are more than trace text: the floating selection test takes a name that starts with
// "flip" as the sign that the selection outline must be mirrored too. A new flip needs that
// prefix, and another command must not have it.
const TCommand LayerCommands[] = {
    {"flip horizontal", [](const TCommandContext& C, TImageCommandHost& H) { return FlipLayer(C, H, true); },
     [](TDIBSurface& S, const std::vector<uint32_t>& B, int) { ExpectFlipped(S, B, true); }},
    {"flip vertical", [](const TCommandContext& C, TImageCommandHost& H) { return FlipLayer(C, H, false); },
     [](TDIBSurface& S, const std::vector<uint32_t>& B, int) { ExpectFlipped(S, B, false); }},
    {"negative", NegateLayer, ExpectNegated},
    {"greyscale", GrayscaleLayer, ExpectGrey},
};

}  // namespace

TEST(ImageCommands, CurrentLayerAtEveryDepthIsOneStepThatUndoAndRedoRevert)
{
    TSettingsGuard settings;
    for (const TCommand& command : LayerCommands)
        for (int depth : LayerDepths) {
            SCOPED_TRACE(std::string(command.Name) + " at " + std::to_string(depth));
            // A new document for each command and depth, since the check for exactly one undo step
            // counts from an empty history.
            TDoc doc(depth);
            const std::vector<uint32_t> before = Pixels(*doc.Layer(0, 1).GetSurface());
            // The other layer of the frame is copied as well, to show that the command changes the
            // current layer alone.
            const std::vector<uint32_t> below = Pixels(*doc.Layer(0, 0).GetSurface());
            const std::string bytes = NativeBytes(doc.D);
            TRecordingHost host;
            ASSERT_EQ(command.Run(doc.C, host), TImageTarget::Layer);
            EXPECT_EQ(doc.D.GetUndoCount(), 1);
            EXPECT_EQ(host.Views, 1);
            command.Expect(*doc.Layer(0, 1).GetSurface(), before, depth);
            EXPECT_EQ(Pixels(*doc.Layer(0, 0).GetSurface()), below);
            ExpectUndoThenRedo(doc.D, bytes, command.Name);
        }
}

TEST(ImageCommands, FlipMirrorsTheAlphaPlaneOnlyWhenAlphaIsInEffect)
{
    for (bool alphaOn : {false, true}) {
        SCOPED_TRACE(alphaOn);
        TDoc doc(32);
        TCustomLayer& l = doc.Layer(0, 1);
        TDIBSurface& s = *l.GetSurface();
        s.CreateAlphaPlane();
        // Neighbouring values in a row differ by 40, so a mirrored plane cannot be mistaken for an
        // unchanged one.
        Fill(*s.GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 40 + y); });
        l.SetAlphaOn(alphaOn);
        const std::vector<uint32_t> alpha = Pixels(*s.GetAlphaPlane());
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        ASSERT_EQ(FlipLayer(doc.C, host, true), TImageTarget::Layer);
        // With alpha off the plane must stay as it was although the command reports the layer as
        // flipped. In both cases undo has to bring back the plane and the document's bytes.
        if (alphaOn)
            ExpectFlipped(*s.GetAlphaPlane(), alpha, true);
        else
            EXPECT_EQ(Pixels(*s.GetAlphaPlane()), alpha);
        TUndoChanges changes = 0;
        doc.D.Undo(changes);
        // The reference s was taken before the flip and is read again here, so the test relies on
        // flip and undo keeping the layer's surface and its alpha plane as objects.
        EXPECT_EQ(Pixels(*s.GetAlphaPlane()), alpha);
        EXPECT_EQ(NativeBytes(doc.D), bytes);
    }
}

TEST(ImageCommands, NegativeAndGreyscaleOfALockTwoLayerKeepTheTransparentPixels)
{
    for (bool negate : {true, false}) {
        TDoc doc(24);
        TCustomLayer& l = doc.Layer(0, 1);
        l.SetLock(LockTransparent);
        l.SetTransColor(0xFF00FF);
        // A chequerboard of the transparent colour and one other. 0x306090 changes under both
        // commands: its negative is 0xCF9F6F, and a grey has three equal channels. A transparent
        // pixel wrongly negated would become 0x00FF00 and show at once.
        Fill(*l.GetSurface(), [](int x, int y) { return (x + y) % 2 ? 0xFF00FFu : 0x306090u; });
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        ASSERT_EQ((negate ? NegateLayer : GrayscaleLayer)(doc.C, host), TImageTarget::Layer);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t v = l.GetSurface()->GetPixel(x, y);
                if ((x + y) % 2)
                    EXPECT_EQ(v, 0xFF00FFu);
                else
                    EXPECT_NE(v, 0x306090u);
            }
        ExpectUndoThenRedo(doc.D, bytes, negate ? "negative" : "greyscale");
    }
}

TEST(ImageCommands, FloatingSelectionIsLiftedOnceAndChangedWithoutAStepOfItsOwn)
{
    TSettingsGuard settings;
    for (const TCommand& command : LayerCommands)
        for (int depth : LayerDepths) {
            SCOPED_TRACE(std::string(command.Name) + " at " + std::to_string(depth));
            TDoc doc(depth);
            TFastLayerList& s = *doc.C.ActiveLayers;
            // An L-shaped selection, so that a mirrored outline differs from the original.
            s.Selection->SelectRect(TRect{1, 1, 4, 2});
            // Together the rectangles cover x 1 to 3 on row 1 and x 1 on rows 2 and 3. The
            // bounding box is thus 3 x 3 with its corner at 1,1, which gives the floating layer's
            // expected Left and Top and the size of the surface rebuilt below.
            s.Selection->AddRect(TRect{1, 2, 2, 4});
            s.SetSelectionActive(true);
            // The outline is copied after the shape is complete and before the command, so that
            // one flip can be shown to change it and a second to restore it.
            const std::vector<uint32_t> mask = Pixels(*s.Selection->Surface);
            TRecordingHost host;
            ASSERT_EQ(command.Run(doc.C, host), TImageTarget::Floating);
            EXPECT_EQ(doc.D.GetUndoCount(), 1);  // the lift's step
            const int f = s.IndexOfFloating(0);
            // The index is used to fetch the layer on the next line, so a negative result, meaning
            // that nothing floats, has to end the test here.
            ASSERT_GE(f, 0);
            TCustomLayer& floating = *s.GetLayer(f);
            EXPECT_TRUE(s.FloatChanged);
            EXPECT_EQ(floating.Left, 1);
            EXPECT_EQ(floating.Top, 1);
            // The lifted part of the layer as it was, changed by the command.
            TDIBSurface lifted;
            MakeLayerSurface(lifted, 3, 3, depth, 2);
            // The lifted pixel 0,0 is the layer's pixel 1,1, hence the offset of one in both
            // directions. All nine pixels are compared, including those of the bounding box that
            // lie outside the L.
            Fill(lifted, [&](int x, int y) { return Val(depth, x + 1, y + 1, 2); });
            command.Expect(*floating.GetSurface(), Pixels(lifted), depth);
            const std::string name = command.Name;
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. Negative and greyscale skip the outline check.
            if (name.rfind("flip", 0) == 0) {
                EXPECT_NE(Pixels(*s.Selection->Surface), mask) << "the outline follows the mirror";
            }
            // A second command works on the same floating layer without a new step.
            ASSERT_EQ(command.Run(doc.C, host), TImageTarget::Floating);
            // The selection already floats, so there is no second lift and the count stays at the
            // one step from the first run.
            EXPECT_EQ(doc.D.GetUndoCount(), 1);
            if (name.rfind("flip", 0) == 0) {
                // Two equal mirrors cancel out, so the outline must be exactly the one that was
                // drawn.
                EXPECT_EQ(Pixels(*s.Selection->Surface), mask);
            }
        }
}

TEST(ImageCommands, GuardsRefuseOrAskBeforeAnythingChanges)
{
    TSettingsGuard settings;
    struct TCase {
        const char* Name;
        bool Locked, Hidden;
        // The value given to LayerEditInvisibleLayer: 0 refuses a hidden layer with a message, 1
        // edits it without a word, 2 asks first.
        int Setting;
        // What the recorded box returns. In the two rows that refuse outright it is mrOk, so that
        // closing the message with OK is shown not to let the command through.
        int Answer;
        bool Done;
        const char* Message;  // part of the one box shown; null: none
    };
    const TCase cases[] = {
        {"locked", true, false, 1, mrOk, false, "LayerLocked"},
        {"hidden, refused", false, true, 0, mrOk, false, "LayerInvisible"},
        {"hidden, allowed", false, true, 1, mrOk, true, nullptr},
        {"hidden, asked, OK", false, true, 2, mrOk, true, "ConfirmEditingInvisibleLayer"},
        {"hidden, asked, Cancel", false, true, 2, mrCancel, false, "ConfirmEditingInvisibleLayer"},
    };
    for (const TCommand& command : LayerCommands)
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(command.Name) + ": " + c.Name);
            TDoc doc(24);
            // Only the upper layer, the current one, is locked or hidden; the layer below keeps
            // its state, so the outcome depends on the command's own target.
            doc.Layer(0, 1).Lock = c.Locked ? LockAll : LockNone;
            doc.Layer(0, 1).Visible = !c.Hidden;
            LayerEditInvisibleLayer = c.Setting;
            const std::string bytes = NativeBytes(doc.D);
            TRecordingBoxes boxes;
            boxes.Answer = c.Answer;
            TRecordingHost host;
            EXPECT_EQ(command.Run(doc.C, host) != TImageTarget::None, c.Done);
            EXPECT_EQ(doc.D.GetUndoCount(), c.Done ? 1 : 0);
            if (!c.Done) {
                EXPECT_EQ(NativeBytes(doc.D), bytes);
            }
            // The count is asserted because the text is then read by index. It also shows that an
            // allowed edit opens no box and that a refusal opens just one.
            ASSERT_EQ(boxes.Texts.size(), c.Message ? 1u : 0u);
            if (c.Message) {
                // The case holds a message key. MessageText turns it into the full text, and the
                // box must show exactly that.
                EXPECT_EQ(boxes.Texts[0], MessageText(c.Message));
            }
        }
}

TEST(ImageCommands, RotateBy90TurnsTheFloatingSelectionToTheNextQuarter)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    TRecordingHost host;
    // Without a selection Select All runs first; the whole layer floats turned by 90 degrees.
    host.OnSelectAll = [&] { s.Selection->SelectRect(TRect{0, 0, W, H}); };
    ASSERT_EQ(RotateLayer90(doc.C, host), TImageTarget::Floating);
    EXPECT_EQ(s.GetFloatingAngle(), 90.0);
    EXPECT_GE(s.IndexOfFloating(0), 0);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // The turn after 270 gives 0, not 360. These three turns work on the selection that already
    // floats, so the history below still holds the single step of the lift.
    for (double expected : {180.0, 270.0, 0.0}) {
        ASSERT_EQ(RotateLayer90(doc.C, host), TImageTarget::Floating);
        EXPECT_EQ(s.GetFloatingAngle(), expected);
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // An angle left by the rotate dialog goes to the next multiple of 90.
    ASSERT_TRUE(s.SetFloatingAngle(45));
    RotateLayer90(doc.C, host);
    EXPECT_EQ(s.GetFloatingAngle(), 90.0);
    // Turning goes to the next multiple above the angle: from -30 that is 0. Counted as 330, the
    // same angle would go to 360, which is 0 again.
    ASSERT_TRUE(s.SetFloatingAngle(-30));
    RotateLayer90(doc.C, host);
    EXPECT_EQ(s.GetFloatingAngle(), 0.0);
}

TEST(ImageCommands, AllFramesFlipAndNegativeChangeEveryTakingPartLayerInOneStep)
{
    TSettingsGuard settings;
    // Like TCommand, but a command on all frames works on no single target, so Run only tells
    // whether it was done.
    struct TCase {
        const char* Name;
        std::function<bool(const TCommandContext&, TImageCommandHost&)> Run;
        std::function<void(TDIBSurface&, const std::vector<uint32_t>&, int)> Expect;
    };
    const TCase commands[] = {
        {"flip horizontal", [](const TCommandContext& C, TImageCommandHost& H) { return FlipAllFrames(C, H, true); },
         [](TDIBSurface& S, const std::vector<uint32_t>& B, int) { ExpectFlipped(S, B, true); }},
        {"flip vertical", [](const TCommandContext& C, TImageCommandHost& H) { return FlipAllFrames(C, H, false); },
         [](TDIBSurface& S, const std::vector<uint32_t>& B, int) { ExpectFlipped(S, B, false); }},
        {"negative", NegateAllFrames, ExpectNegated},
    };
    // Answers to the hidden-layer question (setting 2, a hidden layer in the current frame):
    // Yes takes hidden layers in, No leaves them.
    for (const TCase& command : commands)
        for (int depth : LayerDepths)
            for (int answer : {mrYes, mrNo}) {
                const bool negative = std::string(command.Name) == "negative";
                SCOPED_TRACE(std::string(command.Name) + " at " + std::to_string(depth) + (answer == mrYes ? " yes" : " no"));
                TDoc doc(depth, 3, 2);
                // One layer is hidden in the current frame and another is locked in the last, so
                // the two reasons for leaving a layer out can be told apart by frame.
                doc.Layer(0, 0).Visible = false;
                doc.Layer(2, 1).Lock = LockAll;
                LayerEditInvisibleLayer = 2;
                std::vector<std::vector<uint32_t>> before;
                for (int f = 0; f < 3; ++f)
                    for (int n = 0; n < 2; ++n)
                        before.push_back(Pixels(*doc.Layer(f, n).GetSurface()));
                const std::string bytes = NativeBytes(doc.D);
                TRecordingBoxes boxes;
                boxes.Answer = answer;
                TRecordingHost host;
                ASSERT_TRUE(command.Run(doc.C, host));
                EXPECT_EQ(doc.D.GetUndoCount(), 1);
                EXPECT_EQ(host.AllFrames, 1);
                // Up to 8 bits the negative is made by inverting the colour tables. Flips still
                // move pixels at these depths and follow the ordinary rules for hidden and locked
                // layers.
                const bool palette = negative && depth <= 8;
                // The palette negative asks nothing and keeps every index.
                EXPECT_EQ(boxes.Texts.size(), palette ? 0u : 1u);
                for (int f = 0; f < 3; ++f)
                    for (int n = 0; n < 2; ++n) {
                        // Frame and layer in one number: 21 in a failure message is layer 1 of
                        // frame 2.
                        SCOPED_TRACE(f * 10 + n);
                        TDIBSurface& s = *doc.Layer(f, n).GetSurface();
                        // The copies were stored frame by frame with two layers each, so layer 1
                        // of frame 2 is entry 5.
                        const std::vector<uint32_t>& b = before[size_t(f * 2 + n)];
                        // The locked layer stays out whatever the answer, and the hidden one takes
                        // part only after Yes. The palette negative reaches both, since it works
                        // on the tables and not on the layers' pixels.
                        const bool takesPart = palette || (!(f == 2 && n == 1) && (answer == mrYes || !(f == 0 && n == 0)));
                        if (palette)
                            EXPECT_EQ(Pixels(s), b);
                        else if (takesPart)
                            command.Expect(s, b, depth);
                        else
                            EXPECT_EQ(Pixels(s), b);
                    }
                if (palette)
                    for (int f = 0; f < 3; ++f) {
                        const TDIBSurface& base = *doc.D.GetFrame(f)->Layers->Base->Surface;
                        const int n = 1 << depth;
                        // The even ramp turned round, with the same integer division as a rising
                        // one. At 4 bits entry 3 was 3 * 255 / 15 = 51 and must now be 204.
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ(base.ColorTable[size_t(i)].rgbRed, 255 - i * 255 / (n - 1));
                    }
                // The last progress value must be 0. The palette negative at 1 bit is left out, so
                // no report is demanded there and back() is not called.
                if (!palette || depth > 1) {
                    EXPECT_EQ(host.Progress.back(), 0);
                }
                ExpectUndoThenRedo(doc.D, bytes, command.Name);
            }
}

TEST(ImageCommands, AllFramesNegativeAtEightBitsInvertsAndRestoresEveryFramesOwnPalette)
{
    TDoc doc(8, 3, 2);
    // Switched off before the frames get three different palettes, as each has to be inverted from
    // its own colours and not from those of another frame.
    doc.D.SyncPal = false;
    for (int f = 0; f < 3; ++f) {
        TFastLayerList& s = *doc.D.GetFrame(f)->Layers;
        // TRGBQuad lists blue, green, red. Blue rises, red falls, and green is 0, 80 or 160 by
        // frame, so after the negative it must be 255, 175 or 95. A palette taken from the wrong
        // frame shows in green.
        for (int i = 0; i < 256; ++i)
            s.Base->Surface->ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(f * 80), uint8_t(255 - i), 0};
        s.Base->Surface->ApplyColorTable();
        s.SyncLayerPalettes();
    }
    // Taken only after all three palettes are in place, because undo is compared with these bytes.
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    ASSERT_TRUE(NegateAllFrames(doc.C, host));
    EXPECT_TRUE(host.Palette);
    for (int f = 0; f < 3; ++f) {
        const TDIBSurface& base = *doc.D.GetFrame(f)->Layers->Base->Surface;
        // Steps of 51 visit 0, 51, 102, 153, 204 and 255, so both ends of the table are among the
        // entries checked.
        for (int i = 0; i < 256; i += 51) {
            EXPECT_EQ(base.ColorTable[size_t(i)].rgbBlue, 255 - i) << f;
            EXPECT_EQ(base.ColorTable[size_t(i)].rgbGreen, 255 - f * 80) << f;
            EXPECT_EQ(base.ColorTable[size_t(i)].rgbRed, i) << f;
        }
        // The layers carry colour tables of their own, so the inverted palette must have reached
        // them as well as the base.
        EXPECT_EQ(doc.Layer(f, 1).GetSurface()->ColorTable[7].rgbGreen, 255 - f * 80);
    }
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    ExpectUndoThenRedo(doc.D, bytes, "palette negative");
}

TEST(ImageCommands, AllFramesGreyscaleOfATrueColourDocument)
{
    TSettingsGuard settings;
    LayerEditInvisibleLayer = 2;
    struct TCase {
        const char* Name;
        // Taken in the order the questions come, and the number of boxes must equal the number of
        // answers. In the locked case the depth question is not put, so its single mrYes answers
        // the one about the hidden layer.
        std::vector<int> Answers;  // the depth question, then the hidden-layer question
        bool Locked;
        int Depth;        // after
        bool HiddenGrey;  // the hidden layer was made grey
    };
    const TCase cases[] = {
        {"yes: 8 bits, every layer", {mrYes}, false, 8, true},
        {"no, hidden left", {mrNo, mrNo}, false, 24, false},
        {"no, hidden too", {mrNo, mrYes}, false, 24, true},
        {"a locked layer: no depth question", {mrYes}, true, 24, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDoc doc(24, 3, 2);
        doc.Layer(0, 0).Visible = false;
        if (c.Locked)
            doc.Layer(2, 1).Lock = LockAll;
        const std::vector<uint32_t> locked = Pixels(*doc.Layer(2, 1).GetSurface());
        const std::vector<uint32_t> hidden = Pixels(*doc.Layer(0, 0).GetSurface());
        const std::string bytes = NativeBytes(doc.D);
        TRecordingBoxes boxes;
        boxes.Answers = c.Answers;
        TRecordingHost host;
        ASSERT_TRUE(GrayscaleAllFrames(doc.C, host));
        EXPECT_EQ(boxes.Texts.size(), c.Answers.size());
        EXPECT_EQ(host.First, 0);
        EXPECT_EQ(host.SecondSet, 255);
        // The host hears of a resize only where the depth went from 24 to 8 bits.
        EXPECT_EQ(host.Resized, c.Depth != 24);
        for (int f = 0; f < 3; ++f) {
            TFastLayerList& s = *doc.D.GetFrame(f)->Layers;
            EXPECT_EQ(s.GetBpp(), c.Depth);
            for (int n = 0; n < 2; ++n) {
                TDIBSurface& l = *doc.Layer(f, n).GetSurface();
                // The layers that must be untouched are sorted out first. At 8 bits the rest are
                // checked by their palette alone: every 17th entry must hold its own index as its
                // grey level. At 24 bits the pixels themselves are checked.
                if (c.Locked && f == 2 && n == 1)
                    EXPECT_EQ(Pixels(l), locked);
                else if (f == 0 && n == 0 && !c.HiddenGrey)
                    EXPECT_EQ(Pixels(l), hidden);
                else if (c.Depth == 8)
                    for (int i = 0; i < 256; i += 17)
                        ASSERT_EQ(l.ColorTable[size_t(i)].rgbGreen, i);
                else
                    ExpectGrey(l, {}, 24);
            }
        }
        ExpectUndoThenRedo(doc.D, bytes, c.Name);
    }
}

TEST(ImageCommands, AllFramesGreyscaleOfAFifteenBitDocumentKeepsFiveFiveFive)
{
    TSettingsGuard settings;
    LayerEditInvisibleLayer = 1;
    TDoc doc(15, 3, 2);
    TRecordingBoxes boxes;
    // Declines the change to 8 bits, so the document has to keep its depth. No layer was hidden
    // here and the setting is 1, so hidden layers raise no question.
    boxes.Answer = mrNo;
    TRecordingHost host;
    ASSERT_TRUE(GrayscaleAllFrames(doc.C, host));
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(doc.D.GetFrame(f)->Layers->GetBpp(), 15);
        ExpectGrey(*doc.Layer(f, 1).GetSurface(), {}, 15);
    }
}

// ---- Count Colors Used ---------------------------------------------------------------------

namespace {

// Two frames of two layers at Depth: the bottom layers hold Bottom0 and Bottom1 (cycled over
// the pixels), the top layers, hidden, hold Top0 and Top1; the context names frame 0's top layer.
struct TCountDoc : TDoc {
    TCountDoc(int Depth, std::vector<uint32_t> Bottom0, std::vector<uint32_t> Top0, std::vector<uint32_t> Bottom1,
              std::vector<uint32_t> Top1)
        : TDoc(Depth, 2, 2)
    {
        // Pixel x,y takes entry (y * W + x) % size. The list must not be empty, or the remainder
        // divides by zero, and it must be no longer than the layer has pixels, or some values
        // never appear.
        auto put = [](TCustomLayer& L, const std::vector<uint32_t>& V) {
            Fill(*L.GetSurface(), [&](int x, int y) { return V[size_t(y * W + x) % V.size()]; });
        };
        put(Layer(0, 0), Bottom0);
        put(Layer(0, 1), Top0);
        put(Layer(1, 0), Bottom1);
        put(Layer(1, 1), Top1);
        for (int f = 0; f < 2; ++f) {
            // Hidden top layers stay out of the composite, so their values may show up only in the
            // count of the current layer.
            Layer(f, 1).SetVisible(false);
            // Left out of date: the count composites first.
            D.GetFrame(f)->Layers->Dirty = true;
        }
    }
};

}  // namespace

TEST(CountColorsUsed, CountsTheCurrentLayerTheFrameAndEveryValueOnceOverAllFrames)
{
    struct TCase {
        int Depth;
        std::vector<uint32_t> Bottom0, Top0, Bottom1, Top1;
        // In the order layer, frame, all frames. With bottoms 1,2,3 and 2,6 and tops 4,5 and 7,
        // the layer has 2, the frame 3, and the frames together 1,2,3,6, which is 4: the shared 2
        // counts once and the hidden 4, 5 and 7 not at all.
        TColorCounts Expected;
    };
    const TCase cases[] = {
        {1, {0}, {0, 1}, {1}, {0}, {2, 1, 2}},
        {1, {0, 1}, {1}, {0, 1}, {1}, {1, 2, 2}},
        {4, {1, 2, 3}, {4, 5}, {2, 6}, {7}, {2, 3, 4}},
        {8, {1, 2, 3}, {4, 5}, {2, 6}, {7}, {2, 3, 4}},
        {8, {9}, {9}, {9}, {9}, {1, 1, 1}},
        {15, {1, 2, 3}, {4, 5}, {2, 6}, {7}, {2, 3, 4}},
        {16, {1, 0x8000, 3}, {4, 5}, {0x8000, 6}, {7}, {2, 3, 4}},
        {24, {0x010203, 0xFF0000, 3}, {4, 5}, {0xFF0000, 6, 0x010203}, {7}, {2, 3, 4}},
        // At 32 bits the fourth byte is not part of the colour.
        {32, {0x010203, 0xFF0000, 3}, {4, 0x7F000004, 5, 6}, {0xFF0000, 6, 0x7F010203}, {7}, {3, 3, 4}},
    };
    for (const TCase& c : cases) {
        TCountDoc doc(c.Depth, c.Bottom0, c.Top0, c.Bottom1, c.Top1);
        // The layer passed is the hidden one on top; being hidden does not keep its own colours
        // from being counted.
        EXPECT_EQ(CountColorsUsed(doc.D, 0, doc.Layer(0, 1)), c.Expected) << c.Depth << " bits";
    }
}

TEST(CountColorsUsed, OneFrameCountsItsCompositeForAllFrames)
{
    TCountDoc doc(8, {1, 2, 3}, {4}, {5}, {6});
    // With frame 1 gone its value 5 must not be counted, and the hidden 4 of frame 0 stays out
    // too. The layer passed is the bottom one, so all three counts come to 3.
    doc.D.DeleteFrame(1);
    ASSERT_EQ(doc.D.GetCount(), 1);
    EXPECT_EQ(CountColorsUsed(doc.D, 0, doc.Layer(0, 0)), (TColorCounts{3, 3, 3}));
}

TEST(CountColorsUsed, TheFrameCountAgreesWithImageMagick)
{
    if (!HaveCommands({"identify"}))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    const kvtest::TTempFolder folder;
    for (int depth : {4, 8, 24}) {
        TDoc doc(depth, 1, 1);
        TDIBSurface& composite = *doc.D.GetFrame(0)->Layers->Base->Surface;
        const std::string file = (std::filesystem::path(folder.Path()) /
                                  ("kv_countcolors_" + std::to_string(depth) + ".bmp"))
                                     .string();
        composite.SaveToFile(file);
        const TColorCounts c = CountColorsUsed(doc.D, 0, doc.Layer(0, 0));
        // %k prints the number of unique colours. The format has no line end, so the output can be
        // compared directly with the count written as digits.
        EXPECT_EQ(std::to_string(c.Frame), Shell("identify -format %k " + Quote(file))) << depth << " bits";
        std::filesystem::remove(file);
    }
}

TEST(CountColorsUsed, TheMessageShowsTheThreeCountsInOrder)
{
    TCountDoc doc(8, {1, 2, 3}, {4, 5}, {2, 6}, {7});
    // Points the context at the top layer of frame 0, whose values 4 and 5 make the 2 in the Layer
    // line.
    doc.Point(0, 1);
    TRecordingBoxes boxes;
    ASSERT_TRUE(ShowColorsUsed(doc.C));
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], "Colours used\r\nLayer: 2\r\nFrame: 3\r\nAll frames: 4");
    // A context that names no document must give false and not a message of zeros.
    TCommandContext none;
    EXPECT_FALSE(ShowColorsUsed(none));
}
