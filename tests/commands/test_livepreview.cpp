// The live preview session: previews start again from the kept copies and record nothing,
// Cancel (the session ending without OK) gives the native bytes back at every depth, on a
// layer, a floating selection with its mask and a frame's palette, OK after several previews
// equals applying the last values once with exactly one step, and a change that fails on OK
// leaves the document and its history as they were; the throttle's ticks as a table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "commands/livepreview.h"
#include "tests/commands/image_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

// The tests hand a session some layers, a palette or the outline flag, let preview callbacks alter
// the live document, and then end the session. Commit records and applies, Keep leaves the preview
// standing, and otherwise the destructor puts the kept state back. The inner braces therefore
// matter: the checks after them run once the session is gone. The last test drives the throttle
// from a scripted table, without a clock.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_livepreview"));

// A preview of a scroll by (Dx, Dy): the surface and its alpha plane, and a floating mask.
TLivePreview::TApplyLayer Scroll(int Dx, int Dy)
{
    // The offsets are captured by value, so the callable stays valid after Scroll has returned.
    return [Dx, Dy](TPreviewLayer& L) {
        TDIBSurface& s = *L.Layer->GetSurface();
        s.ScrollWrap(Dx, Dy);
        // The alpha plane moves by the same offset, so each pixel keeps its own alpha; a layer
        // without a plane gives null here.
        if (TDIBSurface* a = s.GetAlphaPlane())
            a->ScrollWrap(Dx, Dy);
        if (L.MaskBefore && L.Layer->FloatMask)
            L.Layer->FloatMask->ScrollWrap(Dx, Dy);
    };
}

void PushDraw(TDoc& Doc)
{
    // The layer is looked up at the moment of the call. Call this before the pixels change,
    // because the step has to hold the old ones.
    TCustomLayer& l = *Doc.C.ActiveLayers->GetLayer(Doc.C.CurLayerIndex);
    Doc.D.AddDrawUndo(TRect{0, 0, l.GetWidth(), l.GetHeight()}, l, "Scroll");
}

}  // namespace

TEST(LivePreview, CancelAfterPreviewsGivesTheNativeBytesBackAtEveryDepth)
{
    for (int depth : LayerDepths)
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::to_string(depth) + (alpha ? " with alpha" : ""));
            TDoc doc(depth);
            TCustomLayer& layer = doc.Layer(0, 1);
            if (alpha) {
                layer.GetSurface()->CreateAlphaPlane();
                // Neighbours differ along both axes, for example 40 at (1, 0) and 1 at (0, 1), so
                // a scroll in either direction alters the plane.
                Fill(*layer.GetSurface()->GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 40 + y); });
                layer.SetAlphaOn(true);
            }
            // Taken after the alpha set-up, so the comparison covers the alpha plane as well.
            const std::string bytes = NativeBytes(doc.D);
            {
                TLivePreview session;
                session.AddLayer(*doc.C.ActiveLayers, layer, layer);
                session.Preview(Scroll(1, 0));
                session.Preview(Scroll(2, 3));
                // Guards against an empty pass: if the previews did nothing, the equality after
                // the block would hold anyway.
                EXPECT_NE(NativeBytes(doc.D), bytes) << "the preview shows on the document";
            }
            EXPECT_EQ(NativeBytes(doc.D), bytes);
            EXPECT_EQ(doc.D.GetUndoCount(), 0);
        }
}

TEST(LivePreview, OkAfterSeveralPreviewsEqualsTheLastValuesAppliedOnceWithOneStep)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        // The same change made directly on a twin document.
        TDoc direct(depth);
        PushDraw(direct);
        direct.Layer(0, 1).GetSurface()->ScrollWrap(3, 1);
        // Called by hand because the twin's surface was altered directly; the callbacks given to
        // Commit below make no such call.
        direct.Layer(0, 1).SetDirty();

        TDoc doc(depth);
        const std::string before = NativeBytes(doc.D);
        TCustomLayer& layer = doc.Layer(0, 1);
        TLivePreview session;
        session.AddLayer(*doc.C.ActiveLayers, layer, layer);
        for (int x : {1, 2, 3})
            session.Preview(Scroll(x, 1));
        EXPECT_EQ(doc.D.GetUndoCount(), 0) << "previews record nothing";
        // The first callback records the step and the second makes the change. Commit has to put
        // the kept pixels back before both: applied on top of the last preview, (3, 1) would end
        // up as (6, 2), and undo would return to a preview instead of the original.
        session.Commit(&doc.D, [&] { PushDraw(doc); }, [&] { Scroll(3, 1)(session.GetLayers()[0]); });
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        EXPECT_EQ(Pixels(*layer.GetSurface()), Pixels(*direct.Layer(0, 1).GetSurface()));
        EXPECT_EQ(NativeBytes(doc.D), NativeBytes(direct.D));
        ExpectUndoThenRedo(doc.D, before, "scroll");
    }
}

TEST(LivePreview, FloatingLayersAndTheirMasksComeBackOnCancel)
{
    TSettingsGuard settings;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc doc(depth);
        TFastLayerList& s = *doc.C.ActiveLayers;
        // A 3 by 2 block plus one pixel below its left corner gives an L shape, so the mask is not
        // uniform and a scroll by (1, 1) shows in it.
        s.Selection->SelectRect(TRect{1, 1, 4, 3});
        s.Selection->AddRect(TRect{1, 3, 2, 4});
        s.SetSelectionActive(true);
        TRecordingHost host;
        ASSERT_TRUE(LiftForCommand(doc.C, host));
        TCustomLayer& floating = *s.GetLayer(s.IndexOfFloating(0));
        // The mask is dereferenced on the next line, so a missing one has to stop the test here.
        ASSERT_TRUE(floating.FloatMask);
        const std::vector<uint32_t> pixels = Pixels(*floating.GetSurface()), mask = Pixels(*floating.FloatMask);
        const std::string bytes = NativeBytes(doc.D);
        // Lifting the selection may record steps of its own, so the later check compares with this
        // count and not with 0.
        const int steps = doc.D.GetUndoCount();
        {
            TLivePreview session;
            session.AddFloatingLayers(s, true);
            // The outline has to be added before the flag is switched off below, since the session
            // gives back the state it found when adding.
            session.AddOutline(s);
            ASSERT_EQ(session.GetLayers().size(), 1u);
            // For a floating layer, Params points to the layer directly beneath it in the list.
            EXPECT_EQ(session.GetLayers()[0].Params, s.GetLayer(s.IndexOfFloating(0) - 1));
            s.OutlineVisible = false;
            session.Preview(Scroll(1, 1));
            EXPECT_NE(Pixels(*floating.FloatMask), mask);
        }
        // The reference taken before the session is still used here, so the session must restore
        // the layer in place and not swap in another object.
        EXPECT_EQ(Pixels(*floating.GetSurface()), pixels);
        EXPECT_EQ(Pixels(*floating.FloatMask), mask);
        EXPECT_TRUE(s.OutlineVisible);
        EXPECT_EQ(doc.D.GetUndoCount(), steps);
        EXPECT_EQ(NativeBytes(doc.D), bytes);
    }
}

TEST(LivePreview, AFramePaletteComesBack)
{
    for (int depth : {1, 4, 8}) {
        SCOPED_TRACE(depth);
        TDoc doc(depth);
        TFastLayerList& s = *doc.C.ActiveLayers;
        const TColorTable table = s.Base->Surface->ColorTable;
        const std::string bytes = NativeBytes(doc.D);
        {
            TLivePreview session;
            session.AddPalette(s);
            // Preview comes before the inversion because it starts again from the kept state and
            // would wipe out an earlier change. The session holds no layers, so the callable can
            // be empty.
            session.Preview({});
            s.Base->Surface->InvertColors();
            EXPECT_NE(s.Base->Surface->ColorTable, table);
        }
        EXPECT_EQ(s.Base->Surface->ColorTable, table);
        EXPECT_EQ(NativeBytes(doc.D), bytes);
    }
}

TEST(LivePreview, AChangeThatFailsOnOkLeavesTheDocumentAndItsHistory)
{
    TDoc doc(24);
    TCustomLayer& layer = doc.Layer(0, 1);
    const std::string bytes = NativeBytes(doc.D);
    TLivePreview session;
    session.AddLayer(*doc.C.ActiveLayers, layer, layer);
    session.Preview(Scroll(2, 0));
    EXPECT_THROW(session.Commit(
                     &doc.D, [&] { PushDraw(doc); },
                     [&] {
                         // The change is really made before the throw, and by then the step is
                         // already recorded, so Commit has both to take back.
                         Scroll(1, 1)(session.GetLayers()[0]);
                         throw std::runtime_error("no memory");
                     }),
                 std::runtime_error);
    // The session is still alive here, so the restoring was done by Commit itself and not by the
    // destructor.
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
}

TEST(LivePreview, KeepLeavesThePreviewedState)
{
    TDoc doc(24);
    TCustomLayer& layer = doc.Layer(0, 1);
    TDoc direct(24);
    // The twin gets neither an undo step nor SetDirty, so only the pixels are compared at the end.
    direct.Layer(0, 1).GetSurface()->ScrollWrap(2, 0);
    {
        TLivePreview session;
        session.AddLayer(*doc.C.ActiveLayers, layer, layer);
        session.Preview(Scroll(2, 0));
        // Without this call the destructor would put the unscrolled pixels back.
        session.Keep();
    }
    EXPECT_EQ(Pixels(*layer.GetSurface()), Pixels(*direct.Layer(0, 1).GetSurface()));
}

TEST(LivePreview, ThrottleRunsAtMostOncePerTickAndOnlyAfterAChange)
{
    struct TStep {
        const char* Do;  // "request", "tick", "off" (a tick with Preview unchecked), "ran N", "stop"
        // The expected result of Tick; steps that are not ticks always have false.
        bool Runs;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    };
    // A tick that runs uses up the request, however many were made. A tick with Preview unchecked
    // does not: after two "off" steps the waiting request still runs on the next "tick".
    const TCase cases[] = {
        {"nothing requested", {{"tick", false}, {"tick", false}}},
        {"first tick runs", {{"request", false}, {"tick", true}, {"tick", false}}},
        {"many changes, one run", {{"request", false}, {"request", false}, {"request", false}, {"tick", true}, {"tick", false}}},
        {"Preview unchecked", {{"request", false}, {"off", false}, {"off", false}, {"tick", true}}},
        {"a long preview is capped at a tick", {{"request", false}, {"tick", true}, {"ran 250", false}, {"request", false}, {"tick", true}}},
        {"a quick one", {{"request", false}, {"tick", true}, {"ran 20", false}, {"request", false}, {"tick", true}}},
        {"closing stops it", {{"request", false}, {"stop", false}, {"tick", false}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPreviewThrottle t;
        int n = 0;
        for (const TStep& s : c.Steps) {
            // Copied into a std::string so that the comparisons below look at the text and not at
            // pointers.
            const std::string d = s.Do;
            bool ran = false;
            if (d == "request")
                t.Request();
            else if (d == "tick")
                ran = t.Tick(true);
            else if (d == "off")
                ran = t.Tick(false);
            else if (d == "stop")
                t.Stop();
            else
                t.Ran(std::stod(d.substr(4)));
            EXPECT_EQ(ran, s.Runs) << "step " << n;
            ++n;
        }
    }
    // The reported duration is capped, 250 becoming 100, and rounded to a whole number, 37.5
    // becoming 38.
    TPreviewThrottle t;
    t.Ran(250);
    EXPECT_EQ(t.GetLastDuration(), 100);
    t.Ran(37.5);
    EXPECT_EQ(t.GetLastDuration(), 38);
}
