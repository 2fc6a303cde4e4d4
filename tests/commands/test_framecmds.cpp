// The frame commands on documents: add, insert and duplicate, delete of marked frames, paste,
// reverse and next/previous, each change with its undo and redo (the native bytes before equal
// those after undo), the enable rules and the refusals that change nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/framecmds.h"
#include "document/cgs_undos.h"
#include "platform/classes.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/document/doc_fixtures.h"

using namespace kv;

namespace {

// Checks the frame commands on small documents built in memory, in which each frame can be told
// apart by its name, delay and pixel value. MakeDoc builds such a document, Names turns the frame
// order into one string, and CheckUndoRedo runs a change given as a function, compares that order
// and then goes through undo and redo. Refusals are tested on the document directly: the native
// bytes and the undo count must stay as they were. The work folder is registered while globals are
// initialised, so it is in place before the tests run.
const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new kvtest::TPrivateWorkFolder("kv_framecmds"));

// N frames of 4 x 3 at 8 bits, named F0.., each filled with its own index.
void MakeDoc(TFrameList& D, int N)
{
    // The first frame is added outside the loop because it sets the size, so N must be at least 1:
    // with 0 there would still be one frame, left unnamed and unfilled.
    D.AddFrame(false)->Layers->SetSize(4, 3, 8);
    for (int f = 1; f < N; ++f)
        D.AddFrame(false);
    for (int f = 0; f < N; ++f) {
        TFrame& fr = *D.GetFrame(f);
        fr.Name = "F" + std::to_string(f);
        // Delays differ per frame, so a copy can be traced to its source: frame 2 has 102.
        fr.Delay = 100 + f;
        // The pixel value is f + 1, so frame 2 reads 3 and no frame is filled with 0.
        fr.Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 4, 3}, uint32_t(f + 1));
        // The fill goes straight to the layer's surface, so the composite is refreshed afterwards.
        fr.Layers->UpdateComposite();
    }
}

std::string Names(TFrameList& D)
{
    // The comma is added only while another frame follows, so three frames give "F0,F1,F2" and an
    // empty document gives an empty string.
    std::string s;
    for (int f = 0; f < D.GetCount(); ++f)
        s += D.GetFrame(f)->Name + (f + 1 < D.GetCount() ? "," : "");
    return s;
}

// Runs Change on a fresh document of N frames; checks the result and that undo and redo give
// the bytes before and after.
void CheckUndoRedo(const char* Name, int N, const std::function<bool(TFrameList&)>& Change, const char* Expected)
{
    TFrameList d;
    MakeDoc(d, N);
    // The bytes must be taken before Change runs, since undo is compared with them.
    const std::string before = kvtest::NativeBytes(d);
    // A fatal assertion leaves just this helper: a refused change skips its undo check, while the
    // caller's loop goes on to the next case.
    ASSERT_TRUE(Change(d)) << Name;
    EXPECT_EQ(Names(d), Expected) << Name;
    kvtest::ExpectUndoThenRedo(d, before, Name);
}

}  // namespace

TEST(FrameCommands, AddAndDuplicate)
{
    struct TCase {
        const char* Name;
        TFrameInsert Where;
        bool Duplicate;
        int Cur;
        const char* Expected;
    };
    const TCase cases[] = {
        // Into the left of frame 3 (index 2): the copy at 2, the source moves to 3.
        {"duplicate left", TFrameInsert::Left, true, 2, "F0,F1,Copy_F2,F2,F3"},
        {"duplicate right", TFrameInsert::Right, true, 2, "F0,F1,F2,Copy_F2,F3"},
        {"duplicate at the end", TFrameInsert::Append, true, 0, "F0,F1,F2,F3,Copy_F0"},
        {"add left", TFrameInsert::Left, false, 0, "%framenumber%,F0,F1,F2,F3"},
        {"add right of the last", TFrameInsert::Right, false, 3, "F0,F1,F2,F3,%framenumber%"},
    };
    for (const TCase& c : cases)
        CheckUndoRedo(c.Name, 4,
                      [&](TFrameList& D) {
                          // The values are read before the insertion, while Cur still points at
                          // the source frame.
                          const TNewFrameValues v = NewFrameValues(D, c.Cur, c.Duplicate);
                          // With Cur 2, Left gives index 2 and Right gives 3; Append ignores Cur
                          // and gives the frame count, here 4.
                          return InsertNewFrame(D, c.Cur, NewFrameIndex(D, c.Cur, c.Where), c.Duplicate, v);
                      },
                      c.Expected);
    // The copy holds the source's pixels and properties.
    TFrameList d;
    MakeDoc(d, 4);
    ASSERT_TRUE(InsertNewFrame(d, 2, 2, true, NewFrameValues(d, 2, true)));
    // The source had index 2 and was filled with 2 + 1 = 3.
    EXPECT_EQ(d.GetFrame(2)->Layers->GetRealLayer(0)->GetSurface()->GetPixel(1, 1), 3u);
    EXPECT_EQ(d.GetFrame(2)->Delay, 102);
    // An added frame takes the default delay.
    const TNewFrameValues added = NewFrameValues(d, 0, false);
    EXPECT_EQ(added.Delay, DefDelay);
    EXPECT_EQ(added.TransColor, NoPixelValue);
    EXPECT_EQ(added.Disposal, 2);
}

TEST(FrameCommands, DuplicateNames)
{
    TFrameList d;
    MakeDoc(d, 2);
    // A name that is just the placeholder is kept by a duplicate, while other names get the prefix
    // "Copy_".
    d.GetFrame(0)->Name = "%framenumber%";
    d.GetFrame(1)->Name = "walk";
    EXPECT_EQ(NewFrameValues(d, 0, true).Name, "%framenumber%");
    EXPECT_EQ(NewFrameValues(d, 1, true).Name, "Copy_walk");
}

TEST(FrameCommands, InsertRefusals)
{
    TFrameList d;
    MakeDoc(d, 2);
    const std::string before = kvtest::NativeBytes(d);
    // With two frames the insert positions are 0 to 2, the last one appending, so 5 and -1 are
    // both refused.
    EXPECT_FALSE(InsertNewFrame(d, 0, 5, false, TNewFrameValues{}));
    EXPECT_FALSE(InsertNewFrame(d, 0, -1, false, TNewFrameValues{}));
    // Position 1 is valid here; the refusal comes from source index 7, which a duplicate has to
    // read.
    EXPECT_FALSE(InsertNewFrame(d, 7, 1, true, TNewFrameValues{}));
    EXPECT_EQ(kvtest::NativeBytes(d), before);
    // The count is checked besides the bytes, because an empty undo step need not show in them.
    EXPECT_EQ(d.GetUndoCount(), 0);
}

TEST(FrameCommands, DeleteMarkedFrames)
{
    // The marked frames 0, 2 and 4 of six, the active one at 4: three left, index 2 current.
    CheckUndoRedo("delete 0 2 4", 6,
                  [](TFrameList& D) {
                      D.SetActiveIndex(4);
                      // Two of the deleted frames lie before the active one, so 4 - 2 = 2, where
                      // F5 now stands. The result and the active index are joined into one bool
                      // for the helper to assert.
                      return DeleteMarkedFrames(D, {0, 2, 4}, 4) == 2 && D.GetActiveIndex() == 2;
                  },
                  "F1,F3,F5");
    struct TCase {
        std::vector<int> Marked;
        bool Deletable;
    };
    // At least one frame must be left: three marks out of three are refused, two are allowed.
    const TCase cases[] = {{{0, 1, 2}, false}, {{0, 1}, true}, {{1}, true}};
    for (const TCase& c : cases) {
        TFrameList d;
        MakeDoc(d, 3);
        EXPECT_EQ(FramesDeletable(d, c.Marked), c.Deletable) << c.Marked.size();
    }
    TFrameList one;
    MakeDoc(one, 1);
    EXPECT_FALSE(FramesDeletable(one, {0}));
    // Every frame marked, a mark outside the document, marks out of order: refused, unchanged.
    for (const std::vector<int>& marks : {std::vector<int>{0, 1, 2}, {1, 7}, {2, 1}, {}}) {
        TFrameList d;
        MakeDoc(d, 3);
        const std::string before = kvtest::NativeBytes(d);
        // -1 reports a refusal, as 0 is a valid new index. An empty list of marks is refused too.
        EXPECT_EQ(DeleteMarkedFrames(d, marks, 0), -1);
        EXPECT_EQ(kvtest::NativeBytes(d), before);
        EXPECT_EQ(d.GetUndoCount(), 0);
    }
}

TEST(FrameCommands, Reverse)
{
    struct TCase {
        std::vector<int> Marked;
        bool Enabled;
    };
    // Reversing needs two or more marks without a gap: {1, 2, 4} fails for the missing 3, {2} for
    // being alone.
    const TCase cases[] = {{{1, 2, 4}, false}, {{1, 2, 3, 4}, true}, {{2}, false}, {{0, 1}, true}, {{}, false}};
    for (const TCase& c : cases) {
        TFrameList d;
        MakeDoc(d, 6);
        int first = 0, last = 0;
        EXPECT_EQ(CanReverseFrames(d, c.Marked, first, last), c.Enabled) << c.Marked.size();
    }
    // The outer pair F1 and F4 and the inner pair F2 and F3 change places; F0 and F5 lie outside
    // the range and stay.
    CheckUndoRedo("reverse 1..4", 6, [](TFrameList& D) { return ReverseMarkedFrames(D, {1, 2, 3, 4}); },
                  "F0,F4,F3,F2,F1,F5");
    TFrameList d;
    MakeDoc(d, 6);
    EXPECT_FALSE(ReverseMarkedFrames(d, {1, 2, 4}));
    EXPECT_EQ(d.GetUndoCount(), 0);
}

TEST(FrameCommands, NextAndPrevious)
{
    struct TCase {
        int Count, Cur;
        bool Next, Loop;
        int Expected;
    };
    // -1 means there is no frame to go to. Loop wraps 2 to 0 and 0 to 2 in three frames, but does
    // not step a single frame onto itself, nor rescue a current index of 5 out of three.
    const TCase cases[] = {
        {3, 2, true, false, -1}, {3, 2, true, true, 0}, {3, 0, false, false, -1}, {3, 0, false, true, 2},
        {3, 1, true, false, 2},  {1, 0, true, true, -1}, {3, 5, true, true, -1},
    };
    for (const TCase& c : cases) {
        TFrameList d;
        MakeDoc(d, c.Count);
        EXPECT_EQ(StepFrameIndex(d, c.Cur, c.Next, c.Loop), c.Expected) << c.Count << " " << c.Cur << " " << c.Next;
    }
}

TEST(FrameCommands, Paste)
{
    TFrameList source;
    MakeDoc(source, 2);
    source.GetFrame(0)->Name = "P0";
    source.GetFrame(1)->Name = "P1";
    // The clipboard is filled once and pasted in each case below, so a paste must leave its
    // content in place.
    source.CopyFramesToClipboard({0, 1});
    struct TCase {
        const char* Name;
        int Kind, Active;
        const char* Expected;
        int Index, Count;
    };
    // Kind 0 pastes before the active frame and 1 after it. Kind 2 merges from the active frame
    // on: P0 goes into F2, which keeps its name, and P1 finds no frame left and is added, hence
    // count 1.
    const TCase cases[] = {
        {"left", 0, 1, "F0,P0,P1,F1,F2", 1, 2},
        {"right of the last", 1, 2, "F0,F1,F2,P0,P1", 3, 2},
        {"merge over the last", 2, 2, "F0,F1,F2,P1", 2, 1},
    };
    for (const TCase& c : cases)
        CheckUndoRedo(c.Name, 3,
                      [&](TFrameList& D) {
                          D.SetActiveIndex(c.Active);
                          // Starting at -1 makes an output that was never written fail the checks
                          // below.
                          int index = -1, count = -1;
                          const bool done = PasteClipboardFrames(D, c.Kind, "Paste", index, count);
                          EXPECT_EQ(index, c.Index) << c.Name;
                          EXPECT_EQ(count, c.Count) << c.Name;
                          return done;
                      },
                      c.Expected);
    // Frames of another depth do not fit: nothing changes, no step.
    TFrameList other;
    other.AddFrame(false)->Layers->SetSize(4, 3, 24);
    // This replaces the 8-bit frames on the clipboard with a 24-bit one of the same 4 x 3 size, so
    // only the depth differs from the target.
    other.CopyFramesToClipboard({0});
    TFrameList d;
    MakeDoc(d, 2);
    const std::string before = kvtest::NativeBytes(d);
    int index = 0, count = 0;
    EXPECT_FALSE(PasteClipboardFrames(d, 0, "Paste", index, count));
    EXPECT_EQ(kvtest::NativeBytes(d), before);
    EXPECT_EQ(d.GetUndoCount(), 0);
}
