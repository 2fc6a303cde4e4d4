// The layer list's model without widgets: row order and layout, activation with its events and
// vetoes, deleting rows, clicks on the buttons, marking with Ctrl and Shift, the drag threshold
// and dropping rows on rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/framestrip.h"
#include "editor/layerlist.h"

using namespace kv;

namespace {

// A list of N rows named "R0".. at 96 dpi, 200 x 400 pixels, recording its events.
struct TList {
    TMvLayerListBoxModel M;
    std::vector<std::string> Events;
    bool AcceptActive = true;
    bool AcceptOther = true;

    explicit TList(int N)
    {
        M.SetClientSize(200, 400);
        for (int i = 0; i < N; ++i)
            M.AddButton(true)->SetCaption("R" + std::to_string(i));
        M.OnActiveChange = [this](int I, bool& A) {
            Events.push_back("change " + std::to_string(I));
            A = AcceptActive;
        };
        M.OnActiveChanged = [this](int O, int N) {
            Events.push_back("changed " + std::to_string(O) + " " + std::to_string(N));
        };
        M.OnShowClick = [this](int I, bool& A) {
            Events.push_back("show " + std::to_string(I));
            A = AcceptOther;
        };
        M.OnAlphaClick = [this](int I, bool& A) {
            Events.push_back("alpha " + std::to_string(I));
            A = AcceptOther;
        };
        M.OnLockClick = [this](int I, int S, bool& A) {
            Events.push_back("lock " + std::to_string(I) + " " + std::to_string(S));
            A = AcceptOther;
        };
        M.OnConfigClick = [this](int I) { Events.push_back("config " + std::to_string(I)); };
        M.OnOrderChange = [this](int O, int N, bool& A) {
            Events.push_back("order " + std::to_string(O) + " " + std::to_string(N));
            A = AcceptOther;
        };
    }
    // A point inside a part of row I in client coordinates.
    TPoint At(int I, const TRect& Part) const
    {
        const TRect& b = M.GetButton(I)->Bounds;
        return TPoint{b.Left + Part.Left + Part.Width() / 2, b.Top + Part.Top + Part.Height() / 2 - M.GetScrollPos()};
    }
    TPoint Body(int I) const { return At(I, M.GetButton(I)->NameRect); }
    void Click(int I, const TRect& Part)
    {
        const TPoint p = At(I, Part);
        M.MouseDown(p.X, p.Y, TMouseKey::Left);
        M.MouseUp(p.X, p.Y, TMouseKey::Left, false, false);
    }
    void ClickBody(int I, bool Ctrl = false, bool Shift = false)
    {
        const TPoint p = Body(I);
        M.MouseDown(p.X, p.Y, TMouseKey::Left);
        M.MouseUp(p.X, p.Y, TMouseKey::Left, Ctrl, Shift);
    }
    std::string Order() const
    {
        std::string s;
        for (int i = 0; i < M.GetCount(); ++i)
            s += M.GetButton(i)->GetCaption() + (i + 1 < M.GetCount() ? "," : "");
        return s;
    }
    std::string Marked() const
    {
        std::string s;
        for (int i = 0; i < M.GetCount(); ++i)
            s += M.GetButton(i)->GetSelected() ? '1' : '0';
        return s;
    }
};

}  // namespace

TEST(LayerListModel, RowsStackWithTheLastIndexOnTop)
{
    TList l(3);
    // Row 2 at the top (y 1), each lower one 32 + 4 further down.
    EXPECT_EQ(l.M.GetButton(2)->Bounds.Top, 1);
    EXPECT_EQ(l.M.GetButton(1)->Bounds.Top, 37);
    EXPECT_EQ(l.M.GetButton(0)->Bounds.Top, 73);
    l.M.AddButton(true);
    EXPECT_EQ(l.M.GetButton(3)->Bounds.Top, 1);
    EXPECT_EQ(l.M.GetButton(0)->Bounds.Top, 109);
    EXPECT_EQ(l.M.GetButton(3)->GetCaption(), "Layer4");
    EXPECT_EQ(l.M.GetContentHeight(), 1 + 4 * 36);
}

TEST(LayerListModel, RowLayout)
{
    TMvLayerListBoxModel m;
    m.SetClientSize(140, 300);
    TMvLayerBtn& r = *m.AddButton(true);
    // Width max(100, 140 - 16 - 6) = 118, at x 1, 32 high.
    EXPECT_EQ(r.Bounds, (TRect{1, 1, 119, 33}));
    EXPECT_EQ(r.ShowRect, (TRect{2, 2, 16, 16}));
    EXPECT_EQ(r.LockRect, (TRect{18, 2, 32, 16}));
    EXPECT_EQ(r.AlphaRect, (TRect{34, 2, 48, 16}));
    EXPECT_EQ(r.ConfigRect, (TRect{50, 2, 64, 16}));
    // Thumbnail at the right: 118 - 2 - 28 = 88; name from 2 to the thumbnail, top 18.
    EXPECT_EQ(r.ThumbRect, (TRect{88, 2, 116, 30}));
    EXPECT_EQ(r.NameRect, (TRect{2, 18, 88, 30}));
    m.SetThumbnailLeft(true);
    EXPECT_EQ(r.ThumbRect, (TRect{2, 2, 30, 30}));
    EXPECT_EQ(r.ShowRect.Left, 34);
    EXPECT_EQ(r.NameRect, (TRect{34, 18, 116, 30}));
    r.SetLockButtonVisible(false);
    EXPECT_TRUE(r.LockRect.IsEmpty());
    EXPECT_EQ(r.AlphaRect.Left, 50);
    // A narrow list keeps rows 100 wide; the default width is 106 + the bar.
    TMvLayerListBoxModel narrow;
    narrow.SetClientSize(50, 100);
    EXPECT_EQ(narrow.AddButton(true)->Bounds.Width(), 100);
    EXPECT_EQ(narrow.GetDefaultWidth(), 106 + 16);
}

TEST(LayerListModel, FirstRowIsActiveWithoutEvents)
{
    TMvLayerListBoxModel m;
    int events = 0;
    m.OnActiveChange = [&](int, bool&) { ++events; };
    m.OnActiveChanged = [&](int, int) { ++events; };
    m.AddButton(true);
    m.AddButton(true);
    EXPECT_EQ(m.GetActiveIndex(), 0);
    EXPECT_TRUE(m.GetButton(0)->GetSelected());
    EXPECT_FALSE(m.GetButton(1)->GetSelected());
    EXPECT_EQ(events, 0);
}

TEST(LayerListModel, ActivationEventsAndVetoes)
{
    TList l(3);
    l.M.SetActiveButton(l.M.GetButton(2));
    EXPECT_EQ(l.Events, (std::vector<std::string>{"change 2", "changed 0 2"}));
    EXPECT_EQ(l.Marked(), "001");
    // The active row again: nothing.
    l.Events.clear();
    l.M.SetActiveButton(l.M.GetButton(2));
    EXPECT_TRUE(l.Events.empty());
    // A veto with several rows keeps the old one.
    l.AcceptActive = false;
    l.M.SetActiveButton(l.M.GetButton(1));
    EXPECT_EQ(l.M.GetActiveIndex(), 2);
    EXPECT_EQ(l.Events, (std::vector<std::string>{"change 1"}));
    // Nil means row 0; while updating no events are raised.
    l.AcceptActive = true;
    l.Events.clear();
    l.M.SetUpdating(true);
    l.M.SetActiveButton(nullptr);
    l.M.SetUpdating(false);
    EXPECT_EQ(l.M.GetActiveIndex(), 0);
    EXPECT_TRUE(l.Events.empty());
}

TEST(LayerListModel, VetoOfTheOnlyRowIsIgnored)
{
    TList l(2);
    l.M.SetActiveButton(l.M.GetButton(1));
    // Deleting the active row while every activation is vetoed leaves one row, not active.
    l.AcceptActive = false;
    l.M.DeleteButton(1);
    ASSERT_EQ(l.M.GetCount(), 1);
    EXPECT_EQ(l.M.GetActiveButton(), nullptr);
    // A vetoed activation of the only row still makes it active.
    l.Events.clear();
    l.M.SetActiveButton(nullptr);
    EXPECT_EQ(l.M.GetActiveIndex(), 0);
    EXPECT_EQ(l.Events, (std::vector<std::string>{"change 0", "changed -1 0"}));
}

TEST(LayerListModel, DeletingTheActiveRow)
{
    struct TCase {
        int Count, Active, Deleted, Expected;
    };
    const TCase cases[] = {
        {3, 2, 2, 1},  // the top row: the row below it
        {3, 0, 0, 0},  // the bottom row: row 1, now at index 0
        {3, 1, 1, 1},  // a middle row: the row above it, now at index 1
        {3, 1, 0, 0},  // another row: the active one stays (index shifts)
    };
    for (const TCase& c : cases) {
        TList l(c.Count);
        l.M.SetActiveButton(l.M.GetButton(c.Active));
        const std::string expected = l.M.GetButton(c.Deleted == c.Active ? (c.Deleted + 1 < c.Count ? c.Deleted + 1
                                                                                                     : c.Deleted - 1)
                                                                         : c.Active)
                                         ->GetCaption();
        l.M.DeleteButton(c.Deleted);
        EXPECT_EQ(l.M.GetActiveIndex(), c.Expected) << c.Active << " " << c.Deleted;
        EXPECT_EQ(l.M.GetActiveButton()->GetCaption(), expected);
        EXPECT_EQ(l.M.GetButton(c.Count - 2)->Bounds.Top, 1);
    }
}

TEST(LayerListModel, ButtonClicksRaiseTheirEvents)
{
    TList l(2);
    TMvLayerBtn& r = *l.M.GetButton(1);
    l.Click(1, r.ShowRect);
    EXPECT_FALSE(r.GetShowState());
    l.Click(1, r.AlphaRect);
    EXPECT_TRUE(r.GetAlphaState());
    l.Click(1, r.ConfigRect);
    // The lock cycle 0 -> 1 -> 2 -> 0.
    for (int i = 0; i < 3; ++i)
        l.Click(1, r.LockRect);
    EXPECT_EQ(r.GetLockState(), 0);
    EXPECT_EQ(l.Events, (std::vector<std::string>{"show 1", "alpha 1", "config 1", "lock 1 1", "lock 1 2", "lock 1 0"}));
    // Refused clicks leave the row as it was; a button click does not activate the row.
    l.AcceptOther = false;
    l.Click(1, r.ShowRect);
    l.Click(1, r.LockRect);
    EXPECT_FALSE(r.GetShowState());
    EXPECT_EQ(r.GetLockState(), 0);
    EXPECT_EQ(l.M.GetActiveIndex(), 0);
}

TEST(LayerListModel, ButtonReleasedOutsideIsNoClick)
{
    TList l(1);
    TMvLayerBtn& r = *l.M.GetButton(0);
    const TPoint p = l.At(0, r.ShowRect);
    l.M.MouseDown(p.X, p.Y, TMouseKey::Left);
    l.M.MouseMove(p.X + 40, p.Y);
    l.M.MouseUp(p.X + 40, p.Y, TMouseKey::Left, false, false);
    EXPECT_TRUE(l.Events.empty());
    EXPECT_TRUE(r.GetShowState());
}

TEST(LayerListModel, LockHints)
{
    TMvLayerListBoxModel m;
    TMvLayerBtn& r = *m.AddButton(true);
    if (!std::string(m.GetHint(TLayerRowPart::Show, 0)).starts_with("Show")) GTEST_SKIP() << "Japanese locale";
    r.SetLockState(2);
    EXPECT_EQ(r.GetLockHint(), "Lock transprent pixels");
    m.HintLock[2] = "Own";
    EXPECT_EQ(r.GetLockHint(), "Own");
    EXPECT_EQ(m.GetHint(TLayerRowPart::Alpha, 0), "ON/OFF Alpha channel(or Alpha blend)");
}

TEST(LayerListModel, MarkingWithCtrlAndShift)
{
    struct TCase {
        const char* Name;
        bool Multi;
        int Active;
        std::vector<std::pair<int, int>> Clicks;  // row, 0 plain / 1 Ctrl / 2 Shift
        const char* Marked;
        int ActiveAfter;
    };
    const TCase cases[] = {
        {"ctrl toggles", true, 0, {{2, 1}, {3, 1}}, "10110", 0},
        {"ctrl twice", true, 0, {{2, 1}, {2, 1}}, "10000", 0},
        {"ctrl on the active row", true, 1, {{1, 1}}, "01000", 1},
        {"shift range up", true, 1, {{3, 2}}, "01110", 1},
        {"shift range down", true, 3, {{0, 2}}, "11110", 3},
        {"shift replaces ctrl marks", true, 0, {{4, 1}, {2, 2}}, "11100", 0},
        {"plain click", true, 0, {{2, 1}, {3, 0}}, "00010", 3},
        {"single select", false, 0, {{2, 1}}, "00100", 2},
    };
    for (const TCase& c : cases) {
        TList l(5);
        l.M.MultiSelect = c.Multi;
        l.M.SetActiveButton(l.M.GetButton(c.Active));
        for (auto [row, mod] : c.Clicks)
            l.ClickBody(row, mod == 1, mod == 2);
        EXPECT_EQ(l.Marked(), c.Marked) << c.Name;
        EXPECT_EQ(l.M.GetActiveIndex(), c.ActiveAfter) << c.Name;
    }
}

TEST(LayerListModel, RightClickActivatesAndPopsUp)
{
    TList l(3);
    TPoint popup{-1, -1};
    l.M.OnPopup = [&](int X, int Y) { popup = TPoint{X, Y}; };
    const TPoint p = l.Body(1);
    l.M.MouseDown(p.X, p.Y, TMouseKey::Right);
    EXPECT_EQ(l.M.GetActiveIndex(), 1);
    const TRect& b = l.M.GetButton(1)->Bounds;
    EXPECT_EQ(popup, (TPoint{b.Left + b.Width() / 2, b.Top + 20}));
}

TEST(LayerListModel, DragThreshold)
{
    struct TCase {
        int Dx, Dy;
        bool Drags;
    };
    const TCase cases[] = {{9, 9, false}, {-9, 0, false}, {10, 0, true}, {0, -10, true}, {9, 12, true}};
    for (const TCase& c : cases) {
        TList l(3);
        const TPoint p = l.Body(2);
        l.M.MouseDown(p.X, p.Y, TMouseKey::Left);
        const int dragged = l.M.MouseMove(p.X + c.Dx, p.Y + c.Dy);
        EXPECT_EQ(dragged, c.Drags ? 2 : -1) << c.Dx << "," << c.Dy;
        if (c.Drags) {
            // The dragged row, not marked before, became the only marked and active row.
            EXPECT_EQ(l.Marked(), "001");
            EXPECT_EQ(l.M.GetActiveIndex(), 2);
        } else {
            // A short move is a click.
            l.M.MouseUp(p.X + c.Dx, p.Y + c.Dy, TMouseKey::Left, false, false);
            EXPECT_EQ(l.M.GetActiveIndex(), 2);
        }
    }
}

TEST(LayerListModel, DroppingRows)
{
    TList l(3);
    TMvFrameListBoxModel frames;
    frames.SetPanelWidth(200);
    frames.AddButton(true);
    frames.AddButton(true);
    l.M.Frames = &frames;
    // Onto itself: refused, no marker.
    const TPoint on0 = l.Body(0), on2 = l.Body(2);
    EXPECT_FALSE(l.M.DragOver(0, on0.X, on0.Y));
    EXPECT_TRUE(l.M.GetDropMarker().IsEmpty());
    // Onto the empty list: refused.
    EXPECT_FALSE(l.M.DragOver(0, 10, 390));
    // Row 0 onto row 2: the marker around row 2, then the order 1, 2, 0.
    ASSERT_TRUE(l.M.DragOver(0, on2.X, on2.Y));
    const TRect& b2 = l.M.GetButton(2)->Bounds;
    EXPECT_EQ(l.M.GetDropMarker(), (TRect{b2.Left - 1, b2.Top - 1, b2.Right + 1, b2.Bottom + 1}));
    l.M.DragDrop(0, on2.X, on2.Y);
    EXPECT_EQ(l.Order(), "R1,R2,R0");
    EXPECT_EQ(l.Events.back(), "order 0 2");
    EXPECT_EQ(l.M.GetButton(0)->Bounds.Top, 73);
    // The end of the drag hides the marker and clears the frame strip's drop target.
    frames.SetDropTarget(frames.GetButton(1));
    l.M.EndDrag();
    EXPECT_TRUE(l.M.GetDropMarker().IsEmpty());
    EXPECT_EQ(frames.GetDropTarget(), nullptr);
    // A refused drop keeps the order.
    l.AcceptOther = false;
    const TPoint p1 = l.Body(1);
    l.M.DragDrop(0, p1.X, p1.Y);
    EXPECT_EQ(l.Order(), "R1,R2,R0");
}

TEST(LayerListModel, ScrollKeepsTheActiveRowInView)
{
    TMvLayerListBoxModel m;
    m.SetClientSize(200, 80);
    for (int i = 0; i < 10; ++i)
        m.AddButton(true);
    EXPECT_EQ(m.GetContentHeight(), 1 + 10 * 36);
    // Row 0 (active) is at the bottom of the content: scrolled so that it shows.
    const TRect& b0 = m.GetButton(0)->Bounds;
    EXPECT_EQ(m.GetScrollPos(), b0.Bottom - 80);
    m.SetActiveButton(m.GetButton(9));
    EXPECT_EQ(m.GetScrollPos(), 1);
    m.SetScrollPos(100000);
    EXPECT_EQ(m.GetScrollPos(), 361 - 80);
    // While updating the range stays frozen; clearing it recomputes the range.
    m.SetUpdating(true);
    m.Clear();
    EXPECT_EQ(m.GetContentHeight(), 361);
    m.SetUpdating(false);
    EXPECT_EQ(m.GetContentHeight(), 0);
    EXPECT_EQ(m.GetScrollPos(), 0);
}
