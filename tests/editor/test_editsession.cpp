// The editing session of an image window without the window: the current frame's layers and
// layer, the marked frames, the active frame remembered, the custom grid and what the tool
// input is handed.
#include <gtest/gtest.h>

#include "document/cgs.h"
#include "editor/editsession.h"

using namespace kv;

namespace {

// A session over three frames of 4 x 4 pixels; the middle one has three layers.
class EditSessionTest : public ::testing::Test {
protected:
    // The three documents' frames differ only in depth: frames 0 and 2 keep the stack they are
    // created with, and frame 1 gets two more layers so that row choices can be told apart.
    void SetUp() override
    {
        auto doc = std::make_unique<TFrameList>();
        for (int i = 0; i < 3; ++i)
            doc->AddFrame(false)->Layers->SetSize(4, 4, 24);
        doc->GetFrame(1)->Layers->AddLayer(true, true);
        doc->GetFrame(1)->Layers->AddLayer(true, true);
        // Ownership moves to the session here and doc is left null, so the tests reach the frames
        // through session.Document.
        session.TakeDocument(std::move(doc));
    }
    // Members are built in declaration order and destroyed in reverse, so the host must stand
    // before the session that is constructed from it.
    TDocLifeHost host;
    TEditSession session{host};
};

}  // namespace

TEST_F(EditSessionTest, TheLifeWorksOnTheDocumentTheSessionOwns)
{
    // A new session already owns an empty document, as the second half shows, so TakeDocument must
    // leave Life pointing at the document held after the handover.
    EXPECT_EQ(session.Life.Document, session.Document.get());
    EXPECT_EQ(session.FrameCount(), 3);
    TEditSession empty(host);
    ASSERT_NE(empty.Document, nullptr);
    EXPECT_EQ(empty.Life.Document, empty.Document.get());
    EXPECT_EQ(empty.FrameCount(), 0);
    EXPECT_EQ(empty.CurrentLayers(), nullptr);
    EXPECT_EQ(empty.CurrentLayerIndex(), -1);
}

TEST_F(EditSessionTest, TheCurrentFrameChoosesTheLayersAndAFrameOutsideChoosesNone)
{
    const struct {
        int Frame;
        int Expected;  // the frame whose layers are current; -1 none
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {-1, -1}};
    for (const auto& c : cases) {
        // CurrentLayers follows this field on the next call. With three frames, 3 is one past the
        // end and gives null; it is not clamped to frame 2.
        session.Life.RememberedFrame = c.Frame;
        TFastLayerList* expected = c.Expected < 0 ? nullptr : session.Document->GetFrame(c.Expected)->Layers.get();
        EXPECT_EQ(session.CurrentLayers(), expected) << c.Frame;
    }
}

TEST_F(EditSessionTest, TheCurrentRowNamesALayerOfTheStackTheTopOneForMinusOne)
{
    session.Life.RememberedFrame = 1;
    const TFastLayerList& layers = *session.CurrentLayers();
    ASSERT_EQ(layers.GetRealCount(), 3);
    const struct {
        int Row;
        int ExpectedRow;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {7, 2}};
    // Rows -1 and 7 both fall back to the top row, 2. CurrentLayerIndex returns a position in the
    // layer list, not a row, so the expected row is converted with IndexOfRealLayer first.
    for (const auto& c : cases) {
        session.Life.RememberedLayer = c.Row;
        EXPECT_EQ(session.CurrentLayerIndex(), layers.IndexOfRealLayer(c.ExpectedRow)) << c.Row;
    }
}

TEST_F(EditSessionTest, TheCurrentFrameAndTheMarkedOnesAreMarked)
{
    session.Life.RememberedFrame = 2;
    // Frame 2 is left out of the set on purpose: it counts as marked only because it is current.
    session.Life.SelectedFrames = {0};
    EXPECT_TRUE(session.FrameMarked(0));
    EXPECT_FALSE(session.FrameMarked(1));
    EXPECT_TRUE(session.FrameMarked(2));
}

TEST_F(EditSessionTest, TheRememberedFrameFollowsTheActiveFrameWithinTheDocument)
{
    session.Document->SetActiveIndex(2);
    session.RememberActiveFrame();
    EXPECT_EQ(session.Life.RememberedFrame, 2);
    TEditSession empty(host);
    // 5 is outside an empty document, so a reset or a clamp would show as a changed value.
    empty.Life.RememberedFrame = 5;
    empty.RememberActiveFrame();
    EXPECT_EQ(empty.Life.RememberedFrame, 5);  // no frames: left as it was
}

TEST_F(EditSessionTest, TheCustomGridShowsOnlyWhenSwitchedOn)
{
    session.CustomGridVisible = false;
    EXPECT_EQ(session.CustomGrid(), nullptr);
    session.CustomGridVisible = true;
    EXPECT_EQ(session.CustomGrid(), &session.GridSet);
}

TEST_F(EditSessionTest, TheToolInputIsHandedTheDocumentTheCurrentLayerAndTheSnapGrid)
{
    session.SyncInput();  // without a tool input nothing happens
    session.ToolInput = std::make_unique<TToolInput>(session.View);
    session.Life.RememberedFrame = 1;
    session.Life.RememberedLayer = 1;
    session.SnapEnabled = true;
    // The frame, layer and snap switch are set before this call because it is what hands them to
    // the tool input.
    session.SyncInput();
    const TToolInput& in = *session.ToolInput;
    EXPECT_EQ(in.Document, session.Document.get());
    EXPECT_EQ(in.Layers, session.Document->GetFrame(1)->Layers.get());
    EXPECT_EQ(in.LayerIndex, session.Document->GetFrame(1)->Layers->IndexOfRealLayer(1));
    EXPECT_EQ(in.GridSet, &session.GridSet);
    EXPECT_TRUE(in.SnapEnabled);
}
