// The frame strip's model without widgets: the scroll range and the first visible cell,
// activation and deleting cells, marking with Ctrl and Shift, the configuration button, cell
// and layer-row drags, what painting draws, and the auto-scroll timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/framestrip.h"

using namespace kv;

namespace {

// A strip of N cells 48 wide in a panel of Width pixels, recording its events.
struct TStrip {
    TMvFrameListBoxModel M;
    std::vector<std::string> Events;
    bool Accept = true;
    explicit TStrip(int N, int Width = 200)
    {
        M.SetPanelWidth(Width);
        for (int i = 0; i < N; ++i)
            M.AddButton(true)->SetCaption("F" + std::to_string(i));
        M.OnActiveChange = [this](int I, bool& A) {
            Events.push_back("change " + std::to_string(I));
            A = Accept;
        };
        M.OnActiveChanged = [this]() { Events.push_back("changed"); };
        M.OnOrderChange = [this](int O, int N, bool& A) {
            Events.push_back("order " + std::to_string(O) + " " + std::to_string(N));
            A = Accept;
        };
        M.OnOrderChanged = [this](int O, int N) {
            Events.push_back("ordered " + std::to_string(O) + " " + std::to_string(N));
        };
        M.OnConfigClick = [this](int I) { Events.push_back("config " + std::to_string(I)); };
        M.OnDropLayer = [this](int I, int Row) {
            Events.push_back("layer " + std::to_string(Row) + " on " + std::to_string(I));
        };
    }
    // The middle of cell I's lower half (away from the configuration button).
    TPoint Body(int I) const { return TPoint{M.GetButton(I)->GetRect().Left + 30, 36}; }
    void Click(int I, bool Ctrl = false, bool Shift = false)
    {
        const TPoint p = Body(I);
        M.MouseDown(p.X, p.Y);
        M.MouseUp(p.X, p.Y, Ctrl, Shift);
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

TEST(FrameStripModel, ScrollBarRange)
{
    struct TCase {
        int Cells, Width;
        bool Enabled;
        int Max, Page;
    };
    const TCase cases[] = {
        {10, 200, true, 25, 20},  // room for 4: max 6, track 200 - 32 - 16 = 152 >= 6
        {10, 100, true, 27, 20},  // room for 2: max 8, track 100 - 48 = 52 >= 8
        {3, 200, false, 0, 0},    // fewer than fit
        {40, 60, true, 39, 0},    // room for 1: max 39, track 60 - 48 = 12 < 39
    };
    for (const TCase& c : cases) {
        TStrip s(c.Cells, c.Width);
        const TFrameScrollBar& b = s.M.GetScrollBar();
        EXPECT_EQ(b.Enabled, c.Enabled) << c.Cells << "/" << c.Width;
        EXPECT_EQ(b.Max, c.Max) << c.Cells << "/" << c.Width;
        EXPECT_EQ(b.PageSize, c.Page) << c.Cells << "/" << c.Width;
    }
}

TEST(FrameStripModel, TopIndex)
{
    TStrip s(10);
    s.M.SetTopIndex(6);
    EXPECT_EQ(s.M.GetTopIndex(), 6);
    EXPECT_EQ(s.M.GetButton(6)->GetRect(), (TRect{0, 0, 48, 44}));
    EXPECT_EQ(s.M.GetButton(9)->GetRect().Left, 3 * 48);
    EXPECT_EQ(s.M.GetScrollBar().Position, 6);
    // Beyond the end: the last full page; negative: 0.
    s.M.SetTopIndex(50);
    EXPECT_EQ(s.M.GetTopIndex(), 6);
    s.M.SetTopIndex(-3);
    EXPECT_EQ(s.M.GetTopIndex(), 0);
    TStrip few(3);
    few.M.SetTopIndex(2);
    EXPECT_EQ(few.M.GetTopIndex(), 0);
    // The user's scroll bar moves the strip.
    s.M.ScrollBarChanged(4);
    EXPECT_EQ(s.M.GetTopIndex(), 4);
    // Arranging returns to the first cell, also after the active cell was scrolled into view.
    s.M.SetActiveButton(s.M.GetButton(9));
    EXPECT_EQ(s.M.GetTopIndex(), 6);
    s.M.Arrange();
    EXPECT_EQ(s.M.GetTopIndex(), 0);
    EXPECT_EQ(s.M.GetScrollBar().Position, 0);
}

TEST(FrameStripModel, MakeVisible)
{
    TStrip s(10);
    s.M.MakeVisible(s.M.GetButton(5));
    EXPECT_EQ(s.M.GetTopIndex(), 2);
    s.M.MakeVisible(s.M.GetButton(3));
    EXPECT_EQ(s.M.GetTopIndex(), 2);
    s.M.MakeVisible(s.M.GetButton(1));
    EXPECT_EQ(s.M.GetTopIndex(), 1);
}

TEST(FrameStripModel, IndexAt)
{
    TStrip s(10);
    s.M.SetTopIndex(2);
    EXPECT_EQ(s.M.IndexAt(0), 2);
    EXPECT_EQ(s.M.IndexAt(47), 2);
    EXPECT_EQ(s.M.IndexAt(48), 3);
    EXPECT_EQ(s.M.IndexAt(-1), -1);
    EXPECT_EQ(s.M.IndexAt(200), -1);
    TStrip few(2);
    EXPECT_EQ(few.M.IndexAt(100), -1);
}

TEST(FrameStripModel, Activation)
{
    TStrip s(3);
    EXPECT_EQ(s.M.GetActiveIndex(), 0);
    s.M.SetActiveButton(s.M.GetButton(2));
    EXPECT_EQ(s.Events, (std::vector<std::string>{"change 2", "changed"}));
    EXPECT_EQ(s.Marked(), "001");
    // Again: only the look, no events.
    s.Events.clear();
    s.M.SetActiveButton(s.M.GetButton(2));
    EXPECT_TRUE(s.Events.empty());
    s.Accept = false;
    s.M.SetActiveButton(s.M.GetButton(1));
    EXPECT_EQ(s.M.GetActiveIndex(), 2);
    // A veto with one cell is ignored.
    TStrip one(0);
    one.Accept = false;
    one.M.AddButton(true);
    EXPECT_EQ(one.M.GetActiveIndex(), 0);
    one.M.ClearActive();
    EXPECT_EQ(one.M.GetActiveButton(), nullptr);
}

TEST(FrameStripModel, DeletingCells)
{
    struct TCase {
        int Active, Deleted;
        bool Arrange;
        int Expected;
    };
    const TCase cases[] = {
        {2, 2, true, 1},    // the one before a deleted active cell
        {0, 0, true, 0},    // the one that took the place of a deleted active first cell
        {3, 1, true, 0},    // another cell: the first cell
        {2, 2, false, -1},  // without arrange no cell is active
        {3, 1, false, -1},
    };
    for (const TCase& c : cases) {
        TStrip s(5);
        s.M.SetActiveButton(s.M.GetButton(c.Active));
        const std::string expected = c.Expected >= 0 ? (c.Deleted == 0 && c.Active == 0 ? "F1"
                                                        : c.Deleted == c.Active       ? "F" + std::to_string(c.Active - 1)
                                                                                      : "F0")
                                                     : "";
        s.M.DeleteButton(c.Deleted, c.Arrange);
        EXPECT_EQ(s.M.GetActiveIndex(), c.Expected) << c.Active << " " << c.Deleted;
        if (c.Expected >= 0) {
            EXPECT_EQ(s.M.GetActiveButton()->GetCaption(), expected);
        }
    }
}

TEST(FrameStripModel, MarkingWithCtrlAndShift)
{
    struct TCase {
        const char* Name;
        int Active;
        std::vector<std::pair<int, int>> Clicks;  // cell, 0 plain / 1 Ctrl / 2 Shift
        const char* Marked;
        int ActiveAfter;
    };
    const TCase cases[] = {
        {"ctrl", 0, {{2, 1}, {3, 1}}, "1011", 0},
        {"ctrl toggles off", 1, {{3, 1}, {3, 1}}, "0100", 1},
        {"ctrl on active", 1, {{1, 1}}, "0100", 1},
        {"shift", 1, {{3, 2}}, "0111", 1},
        {"shift back", 2, {{0, 2}}, "1110", 2},
        {"plain", 0, {{2, 1}, {3, 0}}, "0001", 3},
    };
    for (const TCase& c : cases) {
        TStrip s(4);
        s.M.SetActiveButton(s.M.GetButton(c.Active));
        for (auto [cell, mod] : c.Clicks)
            s.Click(cell, mod == 1, mod == 2);
        EXPECT_EQ(s.Marked(), c.Marked) << c.Name;
        EXPECT_EQ(s.M.GetActiveIndex(), c.ActiveAfter) << c.Name;
        EXPECT_EQ(s.M.GetSelectedCount(), int(std::count(c.Marked, c.Marked + 4, '1'))) << c.Name;
    }
    TStrip s(4);
    s.Click(2, true);
    s.M.ClearSelection();
    EXPECT_EQ(s.Marked(), "0000");
    EXPECT_EQ(s.M.GetActiveIndex(), 0);
}

TEST(FrameStripModel, ConfigurationButton)
{
    TStrip s(3);
    const TRect b = s.M.GetConfigRect(1);
    EXPECT_EQ(b, (TRect{50, 2, 64, 16}));
    // Released outside: no event; back inside before the release: the event.
    s.M.MouseDown(b.Left + 5, b.Top + 5);
    EXPECT_TRUE(s.M.GetButton(1)->ConfigPressed);
    s.M.MouseMove(b.Left + 30, b.Top + 5);
    EXPECT_FALSE(s.M.GetButton(1)->ConfigPressed);
    s.M.MouseUp(b.Left + 30, b.Top + 5, false, false);
    EXPECT_TRUE(s.Events.empty());
    s.M.MouseDown(b.Left + 5, b.Top + 5);
    s.M.MouseMove(b.Left + 30, b.Top + 5);
    s.M.MouseMove(b.Left + 6, b.Top + 6);
    s.M.MouseUp(b.Left + 6, b.Top + 6, false, false);
    EXPECT_EQ(s.Events, (std::vector<std::string>{"config 1"}));
    // The press on the button did not activate the cell.
    EXPECT_EQ(s.M.GetActiveIndex(), 0);
}

TEST(FrameStripModel, CellDrags)
{
    TStrip s(4);
    const TPoint p = s.Body(1);
    s.M.MouseDown(p.X, p.Y);
    EXPECT_FALSE(s.M.MouseMove(p.X + 9, p.Y));
    ASSERT_TRUE(s.M.MouseMove(p.X + 10, p.Y));
    // The dragged cell became active and the only marked one.
    EXPECT_EQ(s.M.GetActiveIndex(), 1);
    EXPECT_EQ(s.Marked(), "0100");
    // Over itself: refused; over cell 3: the drop target.
    EXPECT_FALSE(s.M.DragOver(TDragSource::FrameCell, p.X, p.Y));
    EXPECT_EQ(s.M.GetDropTarget(), nullptr);
    const TPoint q = s.Body(3);
    EXPECT_TRUE(s.M.DragOver(TDragSource::FrameCell, q.X, q.Y));
    EXPECT_EQ(s.M.GetDropTarget(), s.M.GetButton(3));
    s.Events.clear();
    s.M.DragDrop(TDragSource::FrameCell, q.X, q.Y, -1);
    EXPECT_EQ(s.Events, (std::vector<std::string>{"order 1 3", "ordered 1 3"}));
    s.M.EndDrag();
    EXPECT_EQ(s.M.GetDropTarget(), nullptr);
    EXPECT_EQ(s.M.GetPressedIndex(), -1);
    // The strip does not move cells itself.
    EXPECT_EQ(s.M.GetButton(1)->GetCaption(), "F1");
}

TEST(FrameStripModel, RefusedOrderChangeRaisesNoOrderChanged)
{
    TStrip s(4);
    s.Accept = false;
    const TPoint p = s.Body(0), q = s.Body(2);
    s.M.MouseDown(p.X, p.Y);
    ASSERT_TRUE(s.M.MouseMove(p.X + 20, p.Y));
    s.M.DragDrop(TDragSource::FrameCell, q.X, q.Y, -1);
    EXPECT_EQ(s.Events.back(), "order 0 2");
}

TEST(FrameStripModel, LayerRowDrops)
{
    TStrip s(3);
    s.M.SetActiveButton(s.M.GetButton(1));
    // The active frame refuses; another takes it.
    EXPECT_FALSE(s.M.DragOver(TDragSource::LayerRow, s.Body(1).X, 10));
    EXPECT_TRUE(s.M.DragOver(TDragSource::LayerRow, s.Body(2).X, 10));
    // The host may withdraw acceptance.
    s.M.OnDragOverEnabled = [](TDragSource, int, int, bool& A) { A = false; };
    EXPECT_FALSE(s.M.DragOver(TDragSource::LayerRow, s.Body(2).X, 10));
    s.M.OnDragOverEnabled = nullptr;
    s.Events.clear();
    s.M.DragDrop(TDragSource::LayerRow, s.Body(0).X, 10, 4);
    EXPECT_EQ(s.Events, (std::vector<std::string>{"layer 4 on 0"}));
}

TEST(FrameStripModel, AutoScrollStartsOnTheFirstDragOverAndEnds)
{
    TStrip s(3);
    std::vector<bool> calls;
    s.M.OnAutoScroll = [&](bool Start) { calls.push_back(Start); };
    s.M.DragOver(TDragSource::LayerRow, 10, 10);
    s.M.DragOver(TDragSource::LayerRow, 60, 10);
    s.M.EndDrag();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST(FrameStripModel, Painting)
{
    TStrip s(10);
    s.M.SetTopIndex(1);
    // The clip 0..199 covers cells 1 to 5 (the fifth only in part).
    const auto cells = s.M.CellsToPaint(0, 199);
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].Index, 1);
    EXPECT_EQ(cells[0].Thumbnail, (TRect{18, 2, 46, 30}));
    EXPECT_EQ(cells[0].Caption, (TPoint{2, 32}));
    EXPECT_EQ(cells[4].Index, 5);
    EXPECT_TRUE(cells[4].ThumbnailVisible);
    s.M.ConfigButton = false;
    EXPECT_EQ(s.M.CellsToPaint(0, 10)[0].Thumbnail, (TRect{4, 2, 44, 30}));
    EXPECT_TRUE(s.M.CellsToPaint(0, 10)[0].ConfigButton.IsEmpty());
    // Right of the last cell the panel colour fills the rest.
    TStrip few(2);
    EXPECT_EQ(few.M.GetFillRect(), (TRect{96, 0, 200, 46}));
    EXPECT_TRUE(TStrip(0).M.CellsToPaint(0, 199).empty());
}

TEST(FrameStripModel, AutoScrollTiming)
{
    // Ticks at a point: the steps and when they came. The countdown starts at 0, drops by 10 a
    // tick and steps below 1, growing by 100 (outer zones) or 400 (inner zones).
    struct TCase {
        int X;
        int Y;
        int Step;
        std::vector<int> At;  // milliseconds of the steps within the first 450 ms
    };
    const int w = 400, h = 46;
    const TCase cases[] = {
        {w - 5, 10, 1, {10, 100, 200, 300, 400}},   // within 20 px of the right edge
        {w - 40, 10, 1, {10, 400}},                 // between 20 and 60 px
        {5, 10, -1, {10, 100, 200, 300, 400}},      // the left edge
        {40, 10, -1, {10, 400}},
        {200, 10, 0, {}},                           // the middle
        {w - 5, h + 5, 0, {}},                      // below the panel
    };
    for (const TCase& c : cases) {
        TMvFrameScrollTimer t;
        std::vector<int> at;
        for (int ms = TMvFrameScrollTimer::TickPeriod; ms <= 450; ms += TMvFrameScrollTimer::TickPeriod) {
            const int step = t.Tick(c.X, c.Y, w, h);
            if (step != 0) {
                EXPECT_EQ(step, c.Step);
                at.push_back(ms);
            }
        }
        EXPECT_EQ(at, c.At) << c.X << "," << c.Y;
    }
    // A new zone starts again at once.
    TMvFrameScrollTimer t;
    EXPECT_EQ(t.Tick(w - 40, 10, w, h), 1);
    EXPECT_EQ(t.Tick(w - 40, 10, w, h), 0);
    EXPECT_EQ(t.Tick(w - 5, 10, w, h), 1);
}
