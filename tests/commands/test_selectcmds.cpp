// The selection and area commands on documents: Select All, Select All Layers, Invert,
// Expand and Contract (an emptied selection ends selection mode), Pick Color, and the move
// and align commands with their one step and their limit at the canvas edge.
#include <gtest/gtest.h>

#include "commands/selectcmds.h"
#include "tests/commands/image_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_selectcmds"));

}  // namespace

TEST(SelectionCommands, SelectAllInvertExpandAndContract)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    TRecordingHost host;
    ASSERT_TRUE(SelectAll(doc.C, host));
    EXPECT_TRUE(s.SelectionActive);
    EXPECT_EQ(s.Selection->Bounds, (TRect{0, 0, W, H}));
    EXPECT_EQ(host.Selections, 1);
    // Inverting a selection of the whole canvas ends selection mode.
    ASSERT_TRUE(InvertSelection(doc.C, host));
    EXPECT_FALSE(s.SelectionActive);

    s.Selection->SelectRect(TRect{1, 1, 3, 3});
    ASSERT_TRUE(InvertSelection(doc.C, host));
    EXPECT_TRUE(s.SelectionActive);
    EXPECT_EQ(s.Selection->Bounds, (TRect{0, 0, W, H}));

    s.Selection->SelectRect(TRect{2, 1, 3, 2});
    ASSERT_TRUE(ExpandSelection(doc.C, host, false, 1));
    EXPECT_EQ(s.Selection->Bounds, (TRect{1, 0, 4, 3}));
    // Contract by more than half the smaller side empties the selection.
    ASSERT_TRUE(ExpandSelection(doc.C, host, true, 2));
    EXPECT_FALSE(s.SelectionActive);
    EXPECT_GE(host.Guides, 2);
    // A selection at the canvas edge shrinks from that edge too.
    s.Selection->SelectRect(TRect{0, 0, 4, 4});
    ASSERT_TRUE(ExpandSelection(doc.C, host, true, 1));
    EXPECT_EQ(s.Selection->Bounds, (TRect{1, 1, 3, 3}));
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
}

TEST(SelectionCommands, SelectAllLayersLiftsEveryLayerOnce)
{
    TSettingsGuard settings;
    TDoc doc(24, 1, 3);
    TFastLayerList& s = *doc.C.ActiveLayers;
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    ASSERT_TRUE(SelectAllLayers(doc.C, host));
    int floating = 0;
    for (int i = 0; i < s.GetCount(); ++i)
        floating += s.GetLayer(i)->Temporary ? 1 : 0;
    EXPECT_EQ(floating, 3);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // Again: the pending lift is taken back first, so there is still one step.
    doc.Point(0, 2);
    ASSERT_TRUE(SelectAllLayers(doc.C, host));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    UndoTheLift(doc);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
}

TEST(SelectionCommands, PickColorFromTheLayerOrTheTopmostVisibleOne)
{
    TDoc doc(24, 1, 3);
    doc.Layer(0, 2).Visible = false;
    doc.Layer(0, 1).SetTransColor(0x00FF00);
    doc.Layer(0, 1).GetSurface()->SetPixel(2, 1, 0x00FF00);
    doc.Layer(0, 0).SetTransColor(0x0000FF);
    doc.Layer(0, 0).GetSurface()->SetPixel(2, 1, 0x0000FF);
    doc.Point(0, 1);
    EXPECT_EQ(PickColorAt(doc.C, TPoint{2, 1}, true), 0x00FF00);
    EXPECT_EQ(PickColorAt(doc.C, TPoint{3, 1}, false), int64_t(doc.Layer(0, 1).GetSurface()->GetPixel(3, 1)));
    // Transparent in every visible layer: the value read last, that of the lowest one.
    EXPECT_EQ(PickColorAt(doc.C, TPoint{2, 1}, false), 0x0000FF);
    EXPECT_EQ(PickColorAt(doc.C, TPoint{W, 0}, false), -1);
    EXPECT_EQ(PickColorAt(doc.C, TPoint{-1, 0}, true), -1);
}

TEST(SelectionCommands, MoveAndAlignLiftOnceAndStayOnTheCanvas)
{
    TSettingsGuard settings;
    TDoc doc(24);
    doc.D.GetFrame(0)->Layers->SetSize(16, 8, 24);
    doc.Point(0, 1);
    TFastLayerList& s = *doc.C.ActiveLayers;
    s.Selection->SelectRect(TRect{2, 2, 7, 4});
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    TRect r;
    // One pixel right, then the alignments and one-pixel moves; Horizontal Center of 5 wide
    // on 16 puts the left edge at 5.
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(1), r));
    EXPECT_EQ(r, (TRect{3, 2, 8, 4}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(5), r));
    EXPECT_EQ(r, (TRect{5, 2, 10, 4}));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(7), r));
    EXPECT_EQ(r, (TRect{5, 0, 10, 2}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(8), r));
    EXPECT_EQ(r, (TRect{5, 3, 10, 5}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(9), r));
    EXPECT_EQ(r, (TRect{5, 6, 10, 8}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(6), r));
    EXPECT_EQ(r, (TRect{11, 6, 16, 8}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(0), r));
    EXPECT_EQ(r, (TRect{10, 6, 15, 8}));
    ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(4), r));
    EXPECT_EQ(r, (TRect{0, 6, 5, 8}));
    // One pixel at a time it may reach past the edge but not leave the canvas.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(MoveSelection(doc.C, host, MoveCommandOfTag(0), r));
    EXPECT_EQ(r, (TRect{-4, 6, 1, 8}));
    EXPECT_FALSE(MoveSelection(doc.C, host, MoveCommandOfTag(0), r));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    UndoTheLift(doc);
    EXPECT_EQ(NativeBytes(doc.D), bytes);
    EXPECT_EQ(MoveCommandOfTag(10), -1);
}
