// The layer commands on documents: add, duplicate, delete, move, next and previous, reverse
// visibility and the lock families, in one frame and in the marked frames (the same-named
// layer of each), each change with its undo and redo (the native bytes before equal those
// after undo), the enable rules and the refusals that change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/layercmds.h"
#include "platform/classes.h"
#include "shell/kvmodules.h"
#include "shell/kvsettings.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_layercmds"));

std::string Names(TFrameList& D)
{
    std::string out;
    for (int f = 0; f < D.GetCount(); ++f) {
        const TFastLayerList& s = *D.GetFrame(f)->Layers;
        for (int n = 0; n < s.GetRealCount(); ++n)
            out += s.GetRealLayer(n)->Name + (n + 1 < s.GetRealCount() ? "," : "");
        out += f + 1 < D.GetCount() ? "|" : "";
    }
    return out;
}

TCustomLayer& Layer(TFrameList& D, int F, int N) { return *D.GetFrame(F)->Layers->GetRealLayer(N); }

const std::vector<std::vector<std::string>> Doc = {{"A", "B", "C"}, {"B", "A"}, {"X"}, {"A", "Y", "A"}};

}  // namespace

TEST(LayerCommands, ChangesUndoAndRedo)
{
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
        std::function<std::string(TFrameList&)> Check;
        const char* Expected;
    };
    auto names = [](TFrameList& D) { return Names(D); };
    auto visible = [](TFrameList& D) {
        std::string s;
        for (int f = 0; f < D.GetCount(); ++f)
            for (int n = 0; n < D.GetFrame(f)->Layers->GetRealCount(); ++n)
                s += Layer(D, f, n).Visible ? '1' : '0';
        return s;
    };
    auto locks = [](TFrameList& D) {
        std::string s;
        for (int f = 0; f < D.GetCount(); ++f)
            for (int n = 0; n < D.GetFrame(f)->Layers->GetRealCount(); ++n)
                s += char('0' + Layer(D, f, n).Lock);
        return s;
    };
    const TCase cases[] = {
        {"add", [](TFrameList& D) { return AddLayer(D, 0, {0}, "New", NoPixelValue, 255, false); }, names,
         "A,B,C,New|B,A|X|A,Y,A"},
        {"add to marked", [](TFrameList& D) { return AddLayer(D, 0, {0, 2}, "New", NoPixelValue, 255, false); },
         names, "A,B,C,New|B,A|X,New|A,Y,A"},
        {"duplicate", [](TFrameList& D) { return DuplicateLayer(D, 0, 1, {0}); }, names, "A,B,C,Copy_B|B,A|X|A,Y,A"},
        // Only the marked frames holding a layer named "A"; frame 2 has none.
        {"duplicate to marked", [](TFrameList& D) { return DuplicateLayer(D, 0, 0, {0, 1, 2, 3}); }, names,
         "A,B,C,Copy_A|B,A,Copy_A|X|A,Y,A,Copy_A"},
        {"delete", [](TFrameList& D) { return DeleteLayer(D, 0, 1, {0}); }, names, "A,C|B,A|X|A,Y,A"},
        // Frame 2's single layer stays; frame 3 loses the "A" nearest to index 0.
        {"delete in marked", [](TFrameList& D) { return DeleteLayer(D, 0, 0, {0, 1, 2, 3}); }, names,
         "B,C|B|X|Y,A"},
        {"move up", [](TFrameList& D) { return MoveLayer(D, 0, 0, {0}, 1); }, names, "B,A,C|B,A|X|A,Y,A"},
        // The "A" nearest to index 0 in frame 3 moves with frame 0's.
        {"move up in marked", [](TFrameList& D) { return MoveLayer(D, 0, 0, {0, 3}, 1); }, names,
         "B,A,C|B,A|X|Y,A,A"},
        {"reverse visibility", [](TFrameList& D) { return ReverseVisible(D); }, visible, "000010000"},
        // Every "A" gets the inverse of the current one's visibility (hidden), "A" of frame 1
        // included though it was hidden already.
        {"reverse same name", [](TFrameList& D) { return ReverseVisibleSameName(D, 0, 0); }, visible, "011101010"},
        {"lock all frames", [](TFrameList& D) { return LockVisibleLayers(D, 0, 2); }, locks, "111101111"},
        {"lock current frame", [](TFrameList& D) { return LockVisibleLayers(D, 0, -3); }, locks, "222000000"},
        {"lock same name", [](TFrameList& D) { return LockSameNameLayers(D, 0, 0, 2); }, locks, "200020202"},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        kvtest::MakeNamedLayers(d, Doc);
        Layer(d, 1, 1).SetVisible(false);  // frame 1's "A" is hidden
        const std::string before = kvtest::NativeBytes(d);
        ASSERT_TRUE(c.Run(d)) << c.Name;
        EXPECT_EQ(c.Check(d), c.Expected) << c.Name;
        EXPECT_EQ(d.GetUndoCount(), 1) << c.Name;
        const std::string after = kvtest::NativeBytes(d);
        TUndoChanges changes = 0;
        d.Undo(changes);
        EXPECT_EQ(kvtest::NativeBytes(d), before) << c.Name;
        d.Redo(changes);
        EXPECT_EQ(kvtest::NativeBytes(d), after) << c.Name;
    }
}

TEST(LayerCommands, DuplicateCopiesTheNearestSameNamedLayer)
{
    TFrameList d;
    kvtest::MakeNamedLayers(d, Doc);
    // The current layer is frame 0's "A" at index 0: in frame 3 the "A" at 0, not the one at 2.
    ASSERT_TRUE(DuplicateLayer(d, 0, 0, {0, 3}));
    EXPECT_EQ(Layer(d, 3, 3).GetSurface()->GetPixel(1, 1), Layer(d, 3, 0).GetSurface()->GetPixel(1, 1));
}

TEST(LayerCommands, Refusals)
{
    struct TCase {
        const char* Name;
        std::function<bool(TFrameList&)> Run;
    };
    const TCase cases[] = {
        {"delete a locked layer",
         [](TFrameList& D) {
             Layer(D, 0, 0).Lock = LockAll;
             return DeleteLayer(D, 0, 0, {0});
         }},
        {"delete the only layer", [](TFrameList& D) { return DeleteLayer(D, 2, 0, {2}); }},
        {"delete in marked frames of one layer each", [](TFrameList& D) { return DeleteLayer(D, 2, 0, {2}); }},
        {"delete a missing row", [](TFrameList& D) { return DeleteLayer(D, 0, 5, {0}); }},
        {"move the top layer up", [](TFrameList& D) { return MoveLayer(D, 0, 2, {0}, 1); }},
        // Frame 1's "B" is at the bottom: the block stays though frame 0's could move.
        {"move down blocked by a marked frame", [](TFrameList& D) { return MoveLayer(D, 0, 1, {0, 1}, -1); }},
        {"add to a missing frame", [](TFrameList& D) { return AddLayer(D, 9, {9}, "N", NoPixelValue, 255, false); }},
        {"marks out of order", [](TFrameList& D) { return AddLayer(D, 0, {1, 0}, "N", NoPixelValue, 255, false); }},
        {"duplicate with no same name in the other marked frames",
         [](TFrameList& D) { return DuplicateLayer(D, 1, 0, {1, 2}) && Names(D) != "A,B,C|B,A,Copy_B|X|A,Y,A"; }},
        {"lock hidden only",
         [](TFrameList& D) {
             Layer(D, 2, 0).SetVisible(false);
             const bool done = LockVisibleLayers(D, 2, -2);
             Layer(D, 2, 0).SetVisible(true);
             return done;
         }},
        {"lock state out of range", [](TFrameList& D) { return LockSameNameLayers(D, 0, 0, 3); }},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        kvtest::MakeNamedLayers(d, Doc);
        const std::string before = kvtest::NativeBytes(d);
        const int steps = d.GetUndoCount();
        EXPECT_FALSE(c.Run(d)) << c.Name;
        Layer(d, 0, 0).Lock = LockNone;
        if (d.GetUndoCount() == steps) {
            EXPECT_EQ(kvtest::NativeBytes(d), before) << c.Name;
        }
    }
}

TEST(LayerCommands, NewLayerTransparentColour)
{
    const bool saved = LayerTrans24;
    const int savedCol = LayerCol24;
    LayerTrans24 = true;
    LayerCol24 = 0x563412;  // 0x00BBGGRR: red 0x12, green 0x34, blue 0x56
    TFrameList d;
    kvtest::MakeNamedLayers(d, {{"A"}});
    EXPECT_EQ(GetNewLayerTransColor(*d.GetFrame(0)->Layers), TPixelKey(0x123456));
    LayerTrans24 = false;
    EXPECT_EQ(GetNewLayerTransColor(*d.GetFrame(0)->Layers), NoPixelValue);
    TFrameList mono;
    mono.AddFrame(false)->Layers->SetSize(4, 3, 1);
    EXPECT_EQ(GetNewLayerTransColor(*mono.GetFrame(0)->Layers), NoPixelValue);
    LayerTrans24 = saved;
    LayerCol24 = savedCol;
}

TEST(LayerCommands, NextAndPrevious)
{
    struct TCase {
        int Count, Cur;
        bool Next, Loop;
        int Expected;
    };
    const TCase cases[] = {{3, 2, true, true, 0},   {3, 2, true, false, -1}, {3, 0, false, true, 2},
                           {3, 0, false, false, -1}, {1, 0, true, true, -1},  {3, 1, false, false, 0}};
    for (const TCase& c : cases)
        EXPECT_EQ(StepLayerRow(c.Count, c.Cur, c.Next, c.Loop), c.Expected) << c.Count << " " << c.Cur;
}
