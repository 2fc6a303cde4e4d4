// What OK of the layer properties records: the changed properties, a switched-off opacity,
// the same-name form over all frames, the merge of a repeated OK and the refusals.
#include <gtest/gtest.h>

#include "commands/layerprops.h"
#include "document/cgs_undos.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

// These tests build small in-memory frame lists from layer names and call LayerPropMask and
// ApplyLayerProps on them directly. The mask is checked first without applying anything. The apply
// tests then compare layer fields, the undo count and the document's native bytes.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_layerprops"));

// Both indexes count from 0 and nothing is checked, so pass only a frame and layer that exist.
TCustomLayer& Layer(TFrameList& D, int F, int N) { return *D.GetFrame(F)->Layers->GetRealLayer(N); }

}  // namespace

TEST(LayerProps, TheMaskNamesWhatChanged)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B"}});
    TCustomLayer& b = Layer(d, 0, 1);
    b.SetTransColor(5);
    b.SetAlpha(200);
    const TLayerPropValues same = LayerPropValuesOf(b);
    // The layer holds B, 5, 200, and each of the three middle rows differs from that in one value.
    // The last row changes nothing, yet SameName alone sets all three bits.
    struct Case {
        TLayerPropValues Values;
        bool SameName;
        int Mask;
    } cases[] = {
        {same, false, 0},
        {{"C", 5, 200}, false, LayerPropName},
        {{"B", NoPixelValue, 200}, false, LayerPropTransColor},
        {{"B", 5, 199}, false, LayerPropAlpha},
        {same, true, LayerPropName | LayerPropTransColor | LayerPropAlpha},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerPropMask(b, c.Values, c.SameName), c.Mask) << c.Values.Name << " " << c.Values.Alpha;
    // A switched-off opacity shows positive and counts as changed: OK switches it on.
    b.SetAlpha(-200);
    EXPECT_EQ(LayerPropValuesOf(b).Alpha, 200);
    // The stored -200 differs from the shown 200, so untouched values still give the alpha bit.
    EXPECT_EQ(LayerPropMask(b, LayerPropValuesOf(b), false), LayerPropAlpha);
    ASSERT_TRUE(ApplyLayerProps(d, 0, 1, LayerPropValuesOf(b), false));
    EXPECT_EQ(b.GetAlpha(), 200);
}

TEST(LayerProps, SameNameChangesEveryFrameAndARepeatedOkMerges)
{
    TFrameList d;
    // B sits at index 1 in frame 0, at index 0 in frame 1 and nowhere in frame 2, so the match has
    // to go by name.
    kvtest::MakeNamedLayers(d, {{"A", "B"}, {"B", "C"}, {"C"}});
    // A hidden layer must be changed too. Hiding it before the bytes are taken makes it part of
    // the state that undo restores.
    Layer(d, 1, 0).SetVisible(false);
    const std::string before = kvtest::NativeBytes(d);
    ASSERT_TRUE(ApplyLayerProps(d, 0, 1, TLayerPropValues{"Ink", 9, 77}, true));
    EXPECT_EQ(Layer(d, 0, 1).Name, "Ink");
    EXPECT_EQ(Layer(d, 1, 0).Name, "Ink");
    EXPECT_EQ(Layer(d, 1, 0).GetTransColor(), 9);
    EXPECT_EQ(Layer(d, 1, 0).GetAlpha(), 77);
    // This layer has the edited index but another name, so it stays.
    EXPECT_EQ(Layer(d, 1, 1).Name, "C");
    EXPECT_EQ(d.GetUndoCount(), 1);
    kvtest::ExpectUndoThenRedo(d, before, "same name");
    // OK without a change records a step; OK again on the same layer merges into it.
    TFrameList m;
    kvtest::MakeNamedLayers(m, {{"A", "B"}});
    const std::string mBefore = kvtest::NativeBytes(m);
    ASSERT_TRUE(ApplyLayerProps(m, 0, 0, LayerPropValuesOf(Layer(m, 0, 0)), false));
    EXPECT_EQ(m.GetUndoCount(), 1);
    ASSERT_TRUE(ApplyLayerProps(m, 0, 0, LayerPropValuesOf(Layer(m, 0, 0)), false));
    EXPECT_EQ(m.GetUndoCount(), 1);
    // Alpha 10 opens a second step, and alpha 20 merges into that one, so four OKs leave two
    // steps.
    ASSERT_TRUE(ApplyLayerProps(m, 0, 0, TLayerPropValues{"A", NoPixelValue, 10}, false));
    ASSERT_TRUE(ApplyLayerProps(m, 0, 0, TLayerPropValues{"A", NoPixelValue, 20}, false));
    EXPECT_EQ(m.GetUndoCount(), 2);
    EXPECT_EQ(Layer(m, 0, 0).GetAlpha(), 20);
    TUndoChanges ch = 0;
    // Undoing the merged step must go back past 10 to the alpha before it, or the bytes compared
    // below would differ.
    m.Undo(ch);
    m.Undo(ch);
    EXPECT_EQ(kvtest::NativeBytes(m), mBefore);
}

TEST(LayerProps, RefusedForMissingLayersAndWithAFloatingSelection)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A", "B"}});
    EXPECT_FALSE(ApplyLayerProps(d, 0, 2, {}, false));
    EXPECT_FALSE(ApplyLayerProps(d, 3, 0, {}, false));
    TFastLayerList& s = *d.GetFrame(0)->Layers;
    TDIBSurface img;
    img.SetSize(2, 2, 24);
    s.PasteImageAsFloating(1, 0, 0, img, nullptr, NoPixelValue);
    // Without a floating layer the refusal below would prove nothing.
    ASSERT_GE(s.IndexOfFloating(0), 0);
    // Counted after the paste, so a step the paste may record does not matter.
    const int steps = d.GetUndoCount();
    EXPECT_FALSE(ApplyLayerProps(d, 0, 1, {"X", NoPixelValue, 1}, false));
    EXPECT_EQ(d.GetUndoCount(), steps);
    EXPECT_EQ(s.GetRealLayer(1)->Name, "B");
}
