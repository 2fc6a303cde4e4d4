// The alpha channel commands on documents at every depth: add, delete, invert and duplicate,
// make from the selection, the opaque colours and the luminance, with their enable rules and
// guards; each change against values computed here, one step each, and undo and redo giving
// the native bytes from before and after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "commands/alphacmds.h"
#include "document/cgs_clip.h"
#include "platform/clipboard.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"
#include "tests/msgbox_recorder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Runs the alpha channel commands on small in-memory documents and compares every resulting plane
// with values worked out in the test. A case typically builds a TDoc, takes its native bytes, runs
// a command through a recording host, then checks pixels, undo count and caption before stepping
// through undo and redo. The bytes have to be taken before the command, as they are what undo must
// give back. Registering the work folder in a static initializer puts it in place before the first
// test runs, and googletest owns and deletes the environment.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_alphacmds"));

// Row 1 is the top layer of the default two-layer TDoc and the one its context names. A document
// of one layer has to use row 0 instead.
TDIBSurface& Surface(TDoc& Doc) { return *Doc.Layer(0, 1).GetSurface(); }

// A plane whose byte at (x, y) is 40 * x + y.
void PatternPlane(TCustomLayer& Layer)
{
    // On the 6 x 4 canvas the largest value is 40 * 5 + 3 = 203, so every pixel fits a byte and
    // differs from the others. Wider surfaces wrap: x = 7, y = 0 gives 280, which a byte keeps as
    // 24.
    TDIBSurface& s = *Layer.GetSurface();
    // The plane has to exist before the loop writes through GetAlphaPlane.
    s.CreateAlphaPlane();
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            s.GetAlphaPlane()->SetPixel(x, y, uint32_t(40 * x + y));
    Layer.SetAlphaOn(true);
}

// S must already have an alpha plane, since the pointer is dereferenced unchecked.
std::vector<uint32_t> Plane(TDIBSurface& S) { return Pixels(*S.GetAlphaPlane()); }

// The settings of the alpha commands kept and put back.
struct TAlphaSettingsGuard : TSettingsGuard {
    // TSettingsGuard does not cover SelColVal. It is captured at construction, so a test must
    // create the guard before changing the setting.
    int SelCol = SelColVal;
    ~TAlphaSettingsGuard() { SelColVal = SelCol; }
};

}  // namespace

TEST(AlphaCommands, AddGivesAnOpaquePlaneAtEveryDepthInOneStep)
{
    TSettingsGuard settings;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc doc(depth);
        // Adding is refused while part of the image is selected, so the flag is set by hand here.
        doc.C.NotImageSelected = true;
        ASSERT_TRUE(CanAddAlphaChannel(doc.C));
        EXPECT_FALSE(CanEditAlphaChannel(doc.C));
        const std::string bytes = NativeBytes(doc.D);
        TRecordingHost host;
        ASSERT_TRUE(AddAlphaChannel(doc.C, host));
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        EXPECT_EQ(doc.D.GetLastUndo()->GetCaption(), CommandTitle("ImageAddAlphaChannel"));
        EXPECT_EQ(host.AllFrames, 1);
        ASSERT_TRUE(Surface(doc).HasAlphaPlane());
        // 255 is fully opaque, so the new plane leaves the layer looking as it did.
        EXPECT_EQ(Plane(Surface(doc)), std::vector<uint32_t>(W * H, 255u));
        EXPECT_TRUE(doc.Layer(0, 1).AlphaOn);
        EXPECT_FALSE(CanAddAlphaChannel(doc.C));
        EXPECT_TRUE(CanEditAlphaChannel(doc.C));
        ExpectUndoThenRedo(doc.D, bytes, "add");
        TUndoChanges changes = 0;
        // The helper ends on the redone state, so one more undo is needed to see the plane go.
        doc.D.Undo(changes);
        EXPECT_FALSE(Surface(doc).HasAlphaPlane()) << "undo takes the new plane away again";
    }
}

TEST(AlphaCommands, DeleteAndInvertAtEveryDepthAreOneStepEach)
{
    TSettingsGuard settings;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        {
            // Each command gets a document of its own, so the undo count of one starts from zero.
            TDoc doc(depth);
            PatternPlane(doc.Layer(0, 1));
            const std::string bytes = NativeBytes(doc.D);
            TRecordingHost host;
            ASSERT_TRUE(DeleteAlphaChannel(doc.C, host));
            EXPECT_EQ(doc.D.GetUndoCount(), 1);
            EXPECT_FALSE(Surface(doc).HasAlphaPlane());
            EXPECT_FALSE(CanEditAlphaChannel(doc.C));
            ExpectUndoThenRedo(doc.D, bytes, "delete");
        }
        {
            TDoc doc(depth);
            PatternPlane(doc.Layer(0, 1));
            const std::string bytes = NativeBytes(doc.D);
            TRecordingHost host;
            ASSERT_TRUE(InvertAlphaChannel(doc.C, host));
            EXPECT_EQ(doc.D.GetLastUndo()->GetCaption(), CommandTitle("ImageInvertAlphaChannel"));
            // Inversion is 255 minus the old value: the corner (5, 3) goes from 203 to 52.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(AlphaAt(Surface(doc), x, y), uint32_t(255 - (40 * x + y)));
            ExpectUndoThenRedo(doc.D, bytes, "invert");
        }
    }
}

TEST(AlphaCommands, EnableRules)
{
    TDoc doc(24);
    struct TCase {
        const char* Name;
        bool Plane, Spline, NotSelected;
        bool Add, Make, Edit;
    };
    // The last three columns are the expected answers. Adding needs no plane, no spline and no
    // selection; making needs only that no spline is in progress; editing needs a plane and no
    // spline.
    const TCase cases[] = {
        {"no plane", false, false, true, true, true, false},
        {"no plane, selected", false, false, false, false, true, false},
        {"plane", true, false, true, false, true, true},
        {"plane, spline in progress", true, true, true, false, false, false},
        {"no plane, spline in progress", false, true, true, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // One document serves all the cases, so the plane is created or freed each time rather
        // than left over from the case before.
        if (c.Plane)
            Surface(doc).CreateAlphaPlane();
        else
            Surface(doc).FreeAlphaPlane();
        doc.C.NotSpline = !c.Spline;
        doc.C.NotImageSelected = c.NotSelected;
        EXPECT_EQ(CanAddAlphaChannel(doc.C), c.Add);
        EXPECT_EQ(CanMakeAlphaChannel(doc.C), c.Make);
        EXPECT_EQ(CanEditAlphaChannel(doc.C), c.Edit);
    }
    // A context without frames or layers must answer false to every rule instead of reaching for a
    // layer.
    TCommandContext none;
    EXPECT_FALSE(CanAddAlphaChannel(none));
    EXPECT_FALSE(CanMakeAlphaChannel(none));
    EXPECT_FALSE(CanEditAlphaChannel(none));
}

TEST(AlphaCommands, ALockedLayerIsRefusedWithItsMessageAndNothingChanges)
{
    TSettingsGuard settings;
    TDoc doc(24);
    PatternPlane(doc.Layer(0, 1));
    // The lock comes after the pattern is drawn, so the refused commands face a layer that does
    // have a plane to invert or delete.
    doc.Layer(0, 1).Lock = LockAll;
    const std::string bytes = NativeBytes(doc.D);
    TRecordingBoxes boxes;
    TRecordingHost host;
    EXPECT_FALSE(InvertAlphaChannel(doc.C, host));
    EXPECT_FALSE(DeleteAlphaChannel(doc.C, host));
    // The guard called directly also shows the message, which makes the third of the three
    // recorded boxes.
    EXPECT_EQ(GuardAlphaLayer(doc.C), nullptr);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
    ASSERT_EQ(boxes.Texts.size(), 3u);
    EXPECT_EQ(boxes.Texts[0], MessageText("LayerLocked"));
}

TEST(AlphaCommands, DuplicateIsAnEightBitImageOfTheAlphaValues)
{
    // Built by hand because this case wants one layer and a canvas large enough for the pattern to
    // wrap.
    TFrameList d;
    d.AddFrame(false)->Layers->SetSize(32, 16, 24);
    TFastLayerList& s = *d.GetFrame(0)->Layers;
    TCommandContext c;
    c.ActiveFrames = &d;
    c.ActiveLayers = &s;
    c.CurFrameIndex = 0;
    c.CurLayerIndex = s.IndexOfRealLayer(0);
    // Without an alpha plane there is nothing to copy and the result is null.
    EXPECT_EQ(DuplicateAlphaChannel(c), nullptr);
    PatternPlane(*s.GetRealLayer(0));
    const std::unique_ptr<TDIBSurface> copy = DuplicateAlphaChannel(c);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Width, 32);
    EXPECT_EQ(copy->Height, 16);
    EXPECT_EQ(copy->BitCount, 8);
    // The cast repeats the wrap of the stored bytes: (31, 15) gives 1255, kept as 231.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(copy->GetPixel(x, y), uint32_t(uint8_t(40 * x + y)));
    // The copy is a separate surface, so the document gets no undo step.
    EXPECT_EQ(d.GetUndoCount(), 0);
}

TEST(AlphaCommands, FromTheSelectionAtEveryDepth)
{
    TSettingsGuard settings;
    for (int depth : LayerDepths)
        for (bool invert : {false, true})
            for (bool selected : {false, true}) {
                SCOPED_TRACE(std::to_string(depth) + (invert ? " inverted" : "") + (selected ? " selected" : ""));
                TDoc doc(depth);
                TFastLayerList& s = *doc.C.ActiveLayers;
                if (selected) {
                    // Right and bottom are exclusive: columns 1 to 3 of rows 1 and 2, six pixels
                    // in all.
                    s.Selection->SelectRect(TRect{1, 1, 4, 3});
                    s.SetSelectionActive(true);
                }
                const std::string bytes = NativeBytes(doc.D);
                TRecordingHost host;
                TAlphaSource source{&s, nullptr, NoPixelValue};
                ASSERT_TRUE(MakeAlphaChannel(doc.C, host, source, {TAlphaMethod::Selection, false, invert}));
                // The command also ends the selection it was made from.
                EXPECT_FALSE(s.SelectionActive);
                EXPECT_EQ(doc.D.GetUndoCount(), 1);
                EXPECT_EQ(doc.D.GetLastUndo()->GetCaption(), CommandTitle("ImageMakeAlphaChannel"));
                EXPECT_TRUE(doc.Layer(0, 1).AlphaOn);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const bool inside = selected && x >= 1 && x < 4 && y >= 1 && y < 3;
                        // Inverting swaps the two values, so the test is an exclusive or. With no
                        // selection the plane is all 0, or all 255 when inverted.
                        ASSERT_EQ(AlphaAt(Surface(doc), x, y), (inside != invert) ? 255u : 0u) << x << "," << y;
                    }
                ExpectUndoThenRedo(doc.D, bytes, "make from selection");
            }
}

TEST(AlphaCommands, OpaqueColoursOfAMagentaKeyWithAndWithoutAntialias)
{
    TAlphaSettingsGuard settings;
    SelColVal = 0;
    TDoc doc(24);
    TCustomLayer& layer = doc.Layer(0, 1);
    TDIBSurface& s = Surface(doc);
    // Magenta on the left two columns, a colour of its own elsewhere.
    Fill(s, [](int x, int y) { return x < 2 ? 0xFF00FFu : uint32_t(0x102030 + x * 0x10 + y); });
    layer.SetTransColor(0xFF00FF);
    // With no transparent colour on the frame, only the layer's own magenta can clear pixels.
    doc.D.GetFrame(0)->TransColor = NoPixelValue;
    TRecordingHost host;
    TAlphaSource source{doc.C.ActiveLayers, &layer, NoPixelValue};
    ASSERT_TRUE(MakeAlphaChannel(doc.C, host, source, {TAlphaMethod::OpaqueColors, false, false}));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(AlphaAt(s, x, y), x < 2 ? 0u : 255u);

    // The same source again, now with antialiasing; it replaces the first plane and adds a second
    // undo step.
    ASSERT_TRUE(MakeAlphaChannel(doc.C, host, source, {TAlphaMethod::OpaqueColors, true, false}));
    EXPECT_EQ(doc.D.GetUndoCount(), 2);
    // Column 2 touches magenta: the mean of |dR| + |dG| + |dB| to its magenta neighbours;
    // the columns beyond touch none and stay 255.
    for (int y = 0; y < H; ++y) {
        const int r = 0x10, g = 0x20, b = 0x30 + 2 * 0x10 + y;
        // Each clear neighbour is the same magenta, so the mean equals this single distance. In
        // row 0 it is 239 + 32 + 175 = 446, which is capped to 255.
        const int d = std::abs(r - 255) + std::abs(g - 0) + std::abs(b - 255);
        const uint32_t expected = d >= 256 ? 255u : uint32_t(d);
        EXPECT_EQ(AlphaAt(s, 2, y), expected) << y;
        EXPECT_EQ(AlphaAt(s, 1, y), 0u);
        EXPECT_EQ(AlphaAt(s, 3, y), 255u);
    }
}

TEST(AlphaCommands, EdgeValueIsTheMeanDistanceToTheClearNeighbours)
{
    TDIBSurface colours, mask;
    colours.SetSize(3, 3, 24);
    // The values stay at 22 or less, so they lie in the blue byte alone and red and green add
    // nothing to the distance.
    Fill(colours, [](int x, int y) { return uint32_t(x * 10 + y); });
    // Column 0 is the clear part of the mask; the other two columns are opaque.
    MaskFrom(mask, 3, 3, [](int x, int) { return x > 0; });
    // (1, 1) has three clear neighbours, in column 0: blue differs by 10 +- 1 and 10.
    EXPECT_EQ(AlphaEdgeValue(colours, mask, 1, 1), uint8_t((11 + 10 + 9) / 3));
    // (2, 1) has none.
    EXPECT_EQ(AlphaEdgeValue(colours, mask, 2, 1), 255);
}

TEST(AlphaCommands, OpaqueColoursOfTheCompositeUseTheFramesTransparentColour)
{
    TAlphaSettingsGuard settings;
    SelColVal = 0;
    TDoc doc(24, 1, 1);
    TCustomLayer& layer = doc.Layer(0, 0);
    TDIBSurface& s = *layer.GetSurface();
    // Column 0 has the frame's key, column 1 the layer's key, and the rest neither.
    Fill(s, [](int x, int) { return x == 0 ? 0x00FF00u : x == 1 ? 0xFF00FFu : 0x123456u; });
    layer.SetTransColor(0xFF00FF);
    doc.D.GetFrame(0)->TransColor = 0x00FF00;
    // TDoc built the composite before these pixels and colours were set, so it has to be rebuilt
    // before it serves as the source.
    doc.C.ActiveLayers->UpdateComposite();
    TRecordingHost host;
    // A null layer makes the composite the source, and the third field carries the frame's colour.
    // Column 1 therefore stays opaque although magenta is the layer's own key.
    TAlphaSource source{doc.C.ActiveLayers, nullptr, 0x00FF00};
    ASSERT_TRUE(MakeAlphaChannel(doc.C, host, source, {TAlphaMethod::OpaqueColors, false, false}));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(AlphaAt(s, x, y), x == 0 ? 0u : 255u) << x;
}

TEST(AlphaCommands, LuminanceOfAGradientWithAndWithoutInvert)
{
    TSettingsGuard settings;
    for (bool invert : {false, true}) {
        TDoc doc(24);
        TDIBSurface& s = Surface(doc);
        Fill(s, [](int x, int) {
            // Six columns in steps of 51 run from 255 down to 0. Red, green and blue are equal, so
            // the luminance is the grey value itself.
            const uint32_t v = uint32_t(255 - x * 51);
            return v << 16 | v << 8 | v;
        });
        TRecordingHost host;
        TAlphaSource source{doc.C.ActiveLayers, &doc.Layer(0, 1), NoPixelValue};
        ASSERT_TRUE(MakeAlphaChannel(doc.C, host, source, {TAlphaMethod::Luminance, true, invert}));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(AlphaAt(s, x, y), invert ? uint32_t(x * 51) : uint32_t(255 - x * 51)) << x;
    }
}

TEST(AlphaCommands, LuminanceFromTheClipboardNeedsABitmapAndIsFittedToTheCanvas)
{
    TSettingsGuard settings;
    TMemoryClipboard board;
    TClipboard* previous = SetClipboard(&board);
    TDoc doc(24);
    TRecordingHost host;
    const std::string bytes = NativeBytes(doc.D);
    // An empty source means the clipboard, and the board holds no bitmap yet, so the command fails
    // without a step.
    EXPECT_FALSE(MakeAlphaChannel(doc.C, host, TAlphaSource{}, {TAlphaMethod::Luminance, false, false}));
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
    // A flat grey of another size: the plane is that grey everywhere.
    TDIBSurface grey;
    grey.SetSize(3, 2, 24);
    grey.FillRect(TRect{0, 0, 3, 2}, 0x404040);
    PutClipboardDIB(board, grey);
    ASSERT_TRUE(MakeAlphaChannel(doc.C, host, TAlphaSource{}, {TAlphaMethod::Luminance, false, false}));
    // 0x40 in all 24 pixels shows that the 3 x 2 bitmap was fitted to the whole 6 x 4 canvas.
    EXPECT_EQ(Plane(Surface(doc)), std::vector<uint32_t>(W * H, 0x40u));
    // The previous clipboard goes back before board, a local, is destroyed.
    SetClipboard(previous);
}

TEST(AlphaCommands, AMethodOutsideItsRangeIsClamped)
{
    // Values below the range take the first method and values above it the last, while 1 is in
    // range and maps directly.
    EXPECT_EQ(AlphaMethodFrom(-5), TAlphaMethod::Selection);
    EXPECT_EQ(AlphaMethodFrom(1), TAlphaMethod::OpaqueColors);
    EXPECT_EQ(AlphaMethodFrom(9), TAlphaMethod::Luminance);
    EXPECT_EQ(OpaqueColorTolerance(0), 0.0);
    EXPECT_EQ(OpaqueColorTolerance(25), 6.0);
}
