// Combine Visible and Combine Down on documents: the result against a full recomposite of the
// stack, with hidden and locked layers, originals kept or deleted, an alpha channel made, the
// marked frames, the enabling rules, and undo back to the native bytes.
#include <gtest/gtest.h>

#include "commands/combinelayers.h"
#include "document/cgs_undos.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_combine"));

constexpr uint32_t Key = 0x00FF00;

std::string Names(TFrameList& D, int F)
{
    std::string out;
    const TFastLayerList& s = *D.GetFrame(F)->Layers;
    for (int n = 0; n < s.GetRealCount(); ++n)
        out += s.GetRealLayer(n)->Name + (s.GetRealLayer(n)->Visible ? "" : "-") + (n + 1 < s.GetRealCount() ? "," : "");
    return out;
}

TCustomLayer& Layer(TFrameList& D, int F, int N) { return *D.GetFrame(F)->Layers->GetRealLayer(N); }

// Frames of 4 x 3 at 24 bits; layer n of a frame covers column n (and the bottom row from
// column n on) with its colour, the rest is its transparent colour, so every layer shows
// through the ones above it.
void MakeDocument(TFrameList& D, const std::vector<std::vector<std::string>>& Names)
{
    kvtest::MakeNamedLayers(D, Names);
    for (int f = 0; f < D.GetCount(); ++f) {
        TFastLayerList& s = *D.GetFrame(f)->Layers;
        for (int n = 0; n < s.GetRealCount(); ++n) {
            TCustomLayer& l = *s.GetRealLayer(n);
            TDIBSurface& p = *l.GetSurface();
            const uint32_t colour = 0x101010u * uint32_t(f + 1) + 0x400000u * uint32_t(n + 1);
            p.FillRect(TRect{0, 0, 4, 3}, Key);
            p.FillRect(TRect{n % 4, 0, n % 4 + 1, 3}, colour);
            p.FillRect(TRect{n % 4, 2, 4, 3}, colour);
            if (n > 0)
                l.SetTransColor(Key);
        }
        s.UpdateComposite();
    }
}

// The frame's composite as it is now, recomposed from all its layers.
std::vector<uint32_t> Composite(TFrameList& D, int F)
{
    TFastLayerList& s = *D.GetFrame(F)->Layers;
    s.Dirty = true;
    s.UpdateComposite();
    std::vector<uint32_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            px.push_back(s.GetBaseSurface()->GetPixel(x, y));
    return px;
}

std::vector<uint32_t> Pixels(TCustomLayer& L)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            px.push_back(L.GetSurface()->GetPixel(x, y));
    return px;
}

}  // namespace

TEST(CombineLayers, TheResultIsTheRecompositeOfTheLayersItTakesAndUndoGivesTheBytesBack)
{
    struct Case {
        const char* Name;
        bool Down;
        bool Delete;
        int CurRow;
        std::vector<int> Hidden;  // rows hidden before
        std::vector<int> Locked;  // rows fully locked before
        const char* After;        // frame 0's layers afterwards ("-": hidden)
        int Result;               // the result's row
        int Row;                  // the row the command makes current
    } cases[] = {
        {"visible, A hidden, current C, deleting", false, true, 2, {0}, {}, "A-,C", 1, 1},
        {"visible, A hidden, current C, keeping", false, false, 2, {0}, {}, "A-,B,C,Combined", 3, 3},
        {"visible, current layer hidden: the lowest visible receives", false, true, 0, {0}, {}, "A-,B", 1, 0},
        {"visible with a locked layer", false, true, 1, {}, {1}, "B", 0, 0},
        {"visible, a hidden layer between", false, true, 2, {1}, {}, "B-,C", 1, 1},
        {"down, deleting", true, true, 2, {}, {}, "A,C", 1, 1},
        {"down, keeping", true, false, 1, {}, {}, "A,B,Combined,C", 2, 2},
        {"down over a hidden top layer", true, true, 1, {2}, {}, "B,C-", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameList d;
        MakeDocument(d, {{"A", "B", "C"}});
        for (int r : c.Hidden)
            Layer(d, 0, r).SetVisible(false);
        for (int r : c.Locked)
            Layer(d, 0, r).Lock = LockAll;
        // What the combined layers show: the stack with only them visible.
        std::vector<bool> shown;
        for (int n = 0; n < 3; ++n)
            shown.push_back(Layer(d, 0, n).Visible);
        if (c.Down)
            for (int n = 0; n < 3; ++n)
                Layer(d, 0, n).SetVisible(shown[size_t(n)] && (n == c.CurRow || n == c.CurRow - 1));
        const std::vector<uint32_t> expected = Composite(d, 0);
        for (int n = 0; n < 3; ++n)
            Layer(d, 0, n).SetVisible(shown[size_t(n)]);
        const std::vector<uint32_t> whole = Composite(d, 0);
        const std::string before = kvtest::NativeBytes(d);

        EXPECT_EQ(CombineLayers(d, 0, c.CurRow, {0}, c.Down, TCombineOptions{c.Delete, false}), c.Row);
        EXPECT_EQ(Names(d, 0), c.After);
        EXPECT_EQ(Pixels(Layer(d, 0, c.Result)), expected);
        // The receiving layer (B or C here) gives its transparent colour.
        EXPECT_EQ(Layer(d, 0, c.Result).GetTransColor(), TPixelKey(Key));
        EXPECT_EQ(Composite(d, 0), whole) << "the picture changed";
        EXPECT_EQ(d.GetUndoCount(), 1);
        kvtest::ExpectUndoThenRedo(d, before, c.Name);
    }
}

TEST(CombineLayers, MakeAlphaLeavesTransparentPixelsWithAlphaZeroOverTheBackground)
{
    TFrameList d;
    MakeDocument(d, {{"A", "B", "C"}});
    Layer(d, 0, 0).SetTransColor(Key);
    d.SetBGColor(TColor(0x0000FF));  // red, 0x00BBGGRR
    const std::string before = kvtest::NativeBytes(d);
    ASSERT_EQ(CombineLayers(d, 0, 2, {0}, true, TCombineOptions{true, true}), 1);
    EXPECT_EQ(Names(d, 0), "A,C");
    TCustomLayer& r = Layer(d, 0, 1);
    TDIBSurface* alpha = r.GetSurface()->GetAlphaPlane();
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(r.HasAlpha());
    EXPECT_EQ(r.GetTransColor(), NoPixelValue);
    // Column 0 is A's only: hidden from the merge of B and C, so transparent over red.
    EXPECT_EQ(alpha->GetPixel(0, 0), 0u);
    EXPECT_EQ(r.GetSurface()->GetPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(alpha->GetPixel(1, 0), 255u);
    EXPECT_EQ(r.GetSurface()->GetPixel(1, 0), 0x901010u);  // B's column
    EXPECT_EQ(alpha->GetPixel(2, 1), 255u);
    EXPECT_EQ(alpha->GetPixel(3, 0), 0u);
    kvtest::ExpectUndoThenRedo(d, before, "alpha");
    // At 8 bits the option is not taken.
    TFrameList p;
    p.AddFrame(false)->Layers->SetSize(4, 3, 8);
    p.GetFrame(0)->Layers->AddLayer(true, false);
    ASSERT_EQ(CombineLayers(p, 0, 1, {0}, true, TCombineOptions{true, true}), 0);
    EXPECT_EQ(Layer(p, 0, 0).GetSurface()->GetAlphaPlane(), nullptr);
}

TEST(CombineLayers, EveryMarkedFrameWithTwoVisibleLayersMergesByTheCurrentLayersName)
{
    TFrameList d;
    MakeDocument(d, {{"A", "B", "C"}, {"C", "A"}, {"B"}, {"X", "B", "Y"}});
    Layer(d, 3, 1).SetVisible(false);  // frame 3's "B" is hidden: its lowest visible receives
    std::vector<std::vector<uint32_t>> wholes;
    for (int f = 0; f < 4; ++f)
        wholes.push_back(Composite(d, f));
    const std::string before = kvtest::NativeBytes(d);
    ASSERT_EQ(CombineLayers(d, 0, 1, {0, 1, 2, 3}, false, TCombineOptions{true, false}), 0);
    EXPECT_EQ(Names(d, 0), "B");
    EXPECT_EQ(Names(d, 1), "C");  // no "B": the layer nearest to index 1 by place
    EXPECT_EQ(Names(d, 2), "B");  // one layer: left out
    EXPECT_EQ(Names(d, 3), "X,B-");
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(Composite(d, f), wholes[size_t(f)]) << f;
    EXPECT_EQ(d.GetUndoCount(), 1);
    kvtest::ExpectUndoThenRedo(d, before, "marked");
}

// With the originals deleted the step keeps the layers it took out as they are: nothing goes
// to an undo file, each frame's composite is up to date after the command, its undo and its
// redo, and undo and redo give the same bytes each time round.
TEST(CombineLayers, DeletedOriginalsStayInTheStepAndComeBackTheSameEachTime)
{
    struct Case {
        const char* Name;
        bool Down;
        int CurRow;
        std::vector<int> Marked;
    } cases[] = {
        {"visible over two frames", false, 1, {0, 1}},
        {"visible, current bottom", false, 0, {0}},
        {"down", true, 2, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameList d;
        MakeDocument(d, {{"A", "B", "C"}, {"A", "B", "C", "D"}});
        // The composite as the document holds it must equal a fresh recomposite of its layers.
        auto expectComposed = [&](const char* When) {
            for (int f = 0; f < d.GetCount(); ++f) {
                std::vector<uint32_t> held;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 4; ++x)
                        held.push_back(d.GetFrame(f)->Layers->GetBaseSurface()->GetPixel(x, y));
                EXPECT_EQ(held, Composite(d, f)) << When << ", frame " << f;
            }
        };
        const std::string before = kvtest::NativeBytes(d);
        const int files = kvtest::CountUndoFiles();
        ASSERT_GE(CombineLayers(d, 0, c.CurRow, c.Marked, c.Down, TCombineOptions{true, false}), 0);
        EXPECT_EQ(kvtest::CountUndoFiles(), files);
        expectComposed("after the command");
        const std::string after = kvtest::NativeBytes(d);
        for (int round = 0; round < 2; ++round) {
            TUndoChanges changes = 0;
            d.Undo(changes);
            EXPECT_EQ(kvtest::NativeBytes(d), before) << "undo " << round;
            expectComposed("after undo");
            d.Redo(changes);
            EXPECT_EQ(kvtest::NativeBytes(d), after) << "redo " << round;
            expectComposed("after redo");
        }
        EXPECT_EQ(kvtest::CountUndoFiles(), files);
    }
}

TEST(CombineLayers, RulesAndRefusals)
{
    TFrameList d;
    MakeDocument(d, {{"A", "B", "C"}, {"X"}});
    TFastLayerList* s = d.GetFrame(0)->Layers.get();
    EXPECT_TRUE(CanCombineVisible(s));
    EXPECT_FALSE(CanCombineVisible(d.GetFrame(1)->Layers.get()));
    EXPECT_FALSE(CanCombineVisible(nullptr));
    EXPECT_TRUE(CanCombineDown(s, 2, 1));
    EXPECT_FALSE(CanCombineDown(s, 0, 1));
    EXPECT_FALSE(CanCombineDown(s, 2, 2));
    EXPECT_FALSE(CanCombineDown(s, 3, 1));
    Layer(d, 0, 1).SetVisible(false);
    EXPECT_FALSE(CanCombineDown(s, 2, 1));
    EXPECT_FALSE(CanCombineDown(s, 1, 1));
    Layer(d, 0, 2).SetVisible(false);
    EXPECT_FALSE(CanCombineVisible(s));
    const std::string before = kvtest::NativeBytes(d);
    EXPECT_EQ(CombineLayers(d, 0, 0, {0}, false, {}), -1);
    EXPECT_EQ(CombineLayers(d, 0, 2, {0}, true, {}), -1);
    EXPECT_EQ(CombineLayers(d, 5, 0, {5}, false, {}), -1);
    EXPECT_EQ(CombineLayers(d, 0, 0, {1, 0}, false, {}), -1);
    EXPECT_EQ(kvtest::NativeBytes(d), before);
    EXPECT_EQ(d.GetUndoCount(), 0);
}
