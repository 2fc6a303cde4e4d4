// The frame strip's cells, scrolling, activation, clicks, drags and auto-scroll timing.
#include "editor/framestrip.h"

#include <algorithm>
#include <cstdlib>

#include "services/kvmodules.h"

namespace kv {

// ---- Cells --------------------------------------------------------------------------------

void TMvFrameBtn::SetCaption(const std::string& Value)
{
    if (caption_ == Value)
        return;
    caption_ = Value;
    if (Owner)
        Owner->Invalidate();
}

// The position is searched for on each call instead of being stored, so it stays right after cells
// are inserted, deleted or exchanged.
int TMvFrameBtn::GetIndex() const { return Owner ? Owner->IndexOfButton(this) : -1; }

// Repaints at once, unlike SetActiveLook, which loops over many cells use with a single Invalidate
// at the end.
void TMvFrameBtn::SetSelected(bool Value)
{
    SetActiveLook(Value);
    if (Owner)
        Owner->Invalidate();
}

void TMvFrameBtn::SetActiveLook(bool Active)
{
    BackColor = Active ? RowColorMarked : RowColorNormal;
    TextColor = Active ? 0xFFFFFF : 0x000000;
}

bool TMvFrameBtn::IsActive() const { return Owner && Owner->GetActiveButton() == this; }

TRect TMvFrameBtn::GetRect() const
{
    if (!Owner)
        return TRect{};
    // Positions are relative to the first shown cell: index 5 with top index 3 and a width of 48
    // starts at 96. Cells scrolled off to the left get negative positions.
    const int left = (GetIndex() - Owner->GetTopIndex()) * Owner->CellWidth;
    return Rect(left, 0, left + Owner->CellWidth, Owner->CellHeight);
}

// ---- The strip ----------------------------------------------------------------------------

TMvFrameListBoxModel::TMvFrameListBoxModel() : CellWidth(ScaleByDpi(48)), CellHeight(ScaleByDpi(44)) {}

TMvFrameListBoxModel::~TMvFrameListBoxModel() = default;

void TMvFrameListBoxModel::Invalidate(bool Now) const
{
    if (OnInvalidate)
        OnInvalidate(Now);
}

void TMvFrameListBoxModel::RepaintCells() const { Invalidate(true); }

TMvFrameBtn* TMvFrameListBoxModel::AddButton(bool DoArrange) { return InsertButton(GetCount(), DoArrange); }

TMvFrameBtn* TMvFrameListBoxModel::InsertButton(int Index, bool DoArrange)
{
    // An index outside the strip inserts at the nearer end.
    const int at = std::clamp(Index, 0, GetCount());
    auto cell = std::make_unique<TMvFrameBtn>(this);
    TMvFrameBtn* c = cell.get();
    cells_.insert(cells_.begin() + at, std::move(cell));
    // Keeps the pressed index on the same cell: pressed 2 becomes 3 when a cell goes in at 2. With
    // no press, -1 stays below at.
    if (pressed_ >= at)
        ++pressed_;
    if (DoArrange)
        Arrange();
    // The first cell becomes active at once; SetActiveButton ignores a refusal while the strip
    // holds a single cell.
    if (cells_.size() == 1)
        SetActiveButton(c);
    return c;
}

void TMvFrameListBoxModel::DeleteButton(int Index, bool DoArrange)
{
    TMvFrameBtn* cell = GetButton(Index);
    if (!cell)
        return;
    // Compared before the erase, which destroys the cell.
    const bool wasActive = cell == active_;
    if (dropTarget_ == cell)
        dropTarget_ = nullptr;
    // Deleting the pressed cell ends its press, while deleting cell 2 moves a pressed 4 to 3.
    if (pressed_ == Index)
        pressed_ = -1;
    else if (pressed_ > Index)
        --pressed_;
    cells_.erase(cells_.begin() + Index);
    // Cleared whichever cell was deleted. Without DoArrange no cell is active until
    // SetActiveButton is called.
    active_ = nullptr;
    if (!DoArrange)
        return;
    Arrange();
    if (cells_.empty())
        return;
    TMvFrameBtn* next = cells_.front().get();
    // Deleting active cell 3 activates cell 2, and deleting active cell 0 activates the new cell
    // 0.
    if (wasActive)
        next = Index > 0 ? GetButton(Index - 1) : GetButton(0);
    SetActiveButton(next);
}

void TMvFrameListBoxModel::ExchangeButtons(int Index1, int Index2, bool DoArrange)
{
    if (!GetButton(Index1) || !GetButton(Index2))
        return;
    // Just the owning pointers change places, so active_ and dropTarget_ still point at the same
    // cells.
    std::swap(cells_[size_t(Index1)], cells_[size_t(Index2)]);
    if (DoArrange)
        Arrange();
    else
        Invalidate();
}

void TMvFrameListBoxModel::Clear()
{
    cells_.clear();
    // These pointed into the cells just destroyed. No activation callback is raised here.
    active_ = dropTarget_ = nullptr;
    pressed_ = -1;
    press_.X = -1;
    tracking_ = false;
    topIndex_ = 0;
    UpdateBar();
    Invalidate();
}

TMvFrameBtn* TMvFrameListBoxModel::GetButton(int Index) const
{
    return Index >= 0 && Index < GetCount() ? cells_[size_t(Index)].get() : nullptr;
}

int TMvFrameListBoxModel::IndexOfButton(const TMvFrameBtn* Cell) const
{
    if (!Cell)
        return -1;
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].get() == Cell)
            return int(i);
    return -1;
}

void TMvFrameListBoxModel::SetActiveButton(TMvFrameBtn* Cell)
{
    // Null stands for the first cell, and stays null just when the strip is empty.
    if (!Cell && !cells_.empty())
        Cell = cells_.front().get();
    // Activating the active cell again restores its look without asking or notifying the handlers.
    if (Cell && Cell == active_) {
        Cell->SetActiveLook(true);
        Invalidate();
        return;
    }
    if (OnActiveChange) {
        bool accept = true;
        OnActiveChange(IndexOfButton(Cell), accept);
        // A refusal counts only with more than one cell. Returning here leaves the old active cell
        // and its look untouched.
        if (!accept && GetCount() > 1)
            return;
    }
    // Other marked cells keep their look; MouseMove and MouseUp clear those themselves.
    if (active_)
        active_->SetActiveLook(false);
    active_ = Cell;
    if (Cell) {
        Cell->SetActiveLook(true);
        MakeVisible(Cell);
    }
    RepaintCells();
    // Comes last, so the handler finds the new active cell set and already scrolled into view.
    if (OnActiveChanged)
        OnActiveChanged();
}

void TMvFrameListBoxModel::SetDropTarget(TMvFrameBtn* Cell)
{
    if (Cell == dropTarget_)
        return;
    if (dropTarget_)
        dropTarget_->DropTarget = false;
    dropTarget_ = Cell;
    if (Cell)
        Cell->DropTarget = true;
    Invalidate();
}

void TMvFrameListBoxModel::SetPanelWidth(int Value)
{
    panelWidth_ = std::max(0, Value);
    Arrange();
}

void TMvFrameListBoxModel::UpdateBar()
{
    // Counts whole cells: a panel of 500 with cells of 48 shows 10, so 25 cells leave 15 scroll
    // positions beyond the first.
    const int visible = CellWidth > 0 ? panelWidth_ / CellWidth : 0;
    const int max = std::max(0, GetCount() - visible);
    bar_.LargeChange = std::max(1, visible);
    bar_.Position = topIndex_;
    if (max == 0) {
        bar_.Enabled = false;
        bar_.Max = 0;
        bar_.PageSize = 0;
    } else {
        const int track = panelWidth_ - 2 * ScrollArrowWidth - ScaleByDpi(16);
        // On a bar that stops at Max - PageSize + 1, the last position is still max: 15 gives Max
        // 34, and 34 - 20 + 1 is 15. A track shorter than max goes without the page size.
        if (track >= max) {
            bar_.Max = max + 19;
            bar_.PageSize = 20;
        } else {
            bar_.Max = max;
            bar_.PageSize = 0;
        }
        bar_.Enabled = true;
    }
    if (OnScrollBarChanged)
        OnScrollBarChanged();
}

void TMvFrameListBoxModel::Arrange()
{
    // Arranging returns to the first cell; a later change of the active cell scrolls to it through
    // MakeVisible.
    topIndex_ = 0;
    UpdateBar();
    RepaintCells();
}

void TMvFrameListBoxModel::SetTopIndex(int Value)
{
    const int visible = std::max(1, CellWidth > 0 ? panelWidth_ / CellWidth : 1);
    // With 25 cells and 10 visible, 40 becomes 15 and -3 becomes 0. If all cells fit, the result
    // is 0.
    const int v = std::min(std::max(0, GetCount() - visible), std::max(0, Value));
    if (v != topIndex_) {
        topIndex_ = v;
        Invalidate();
    }
    if (bar_.Position != topIndex_) {
        // The handler may report the new position back through ScrollBarChanged, which returns at
        // once while this flag is set.
        scrolling_ = true;
        bar_.Position = topIndex_;
        if (OnScrollBarChanged)
            OnScrollBarChanged();
        scrolling_ = false;
    }
}

void TMvFrameListBoxModel::ScrollBarChanged(int Position)
{
    if (scrolling_)
        return;
    // Storing the position first means SetTopIndex touches the bar again just when it had to clamp
    // the value.
    bar_.Position = Position;
    SetTopIndex(Position);
}

void TMvFrameListBoxModel::MakeVisible(const TMvFrameBtn* Cell)
{
    const int index = IndexOfButton(Cell);
    if (index < 0)
        return;
    // A cell cut off at the right edge counts as hidden. Scrolling is the least needed: index 12
    // with 10 visible gives top index 3, which makes it the last whole cell.
    const int visible = CellWidth > 0 ? panelWidth_ / CellWidth : 0;
    if (index < topIndex_)
        SetTopIndex(index);
    else if (index >= topIndex_ + visible)
        SetTopIndex(std::max(0, index - visible + 1));
}

void TMvFrameListBoxModel::ClearSelection()
{
    // The active cell loses its look too, although active_ still points at it.
    for (auto& c : cells_)
        if (c->GetSelected())
            c->SetActiveLook(false);
    Invalidate();
}

int TMvFrameListBoxModel::GetSelectedCount() const
{
    int n = 0;
    for (const auto& c : cells_)
        n += c->GetSelected() ? 1 : 0;
    return n;
}

std::vector<int> TMvFrameListBoxModel::GetSelectedIndexes() const
{
    std::vector<int> out;
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i]->GetSelected())
            out.push_back(int(i));
    return out;
}

int TMvFrameListBoxModel::IndexAt(int X) const
{
    if (X < 0 || X >= panelWidth_ || CellWidth <= 0)
        return -1;
    // X 100 with cells of 48 and top index 3 gives 2 + 3 = 5; the free space behind the last cell
    // gives -1.
    const int i = X / CellWidth + topIndex_;
    return i < GetCount() ? i : -1;
}

TRect TMvFrameListBoxModel::GetConfigRect(int Index) const
{
    const TMvFrameBtn* c = GetButton(Index);
    if (!c || !ConfigButton)
        return TRect{};
    const TRect r = c->GetRect();
    const int l = r.Left + ScaleByDpi(2), t = r.Top + ScaleByDpi(2), s = ScaleByDpi(14);
    return Rect(l, t, l + s, t + s);
}

std::vector<TFrameCellPaint> TMvFrameListBoxModel::CellsToPaint(int ClipLeft, int ClipRight) const
{
    std::vector<TFrameCellPaint> out;
    // Without cells the clamps below would get an upper bound of -1, which is not allowed.
    if (cells_.empty() || CellWidth <= 0)
        return out;
    const int last = GetCount() - 1;
    // Both clip edges are inclusive: with cells of 48 and no scrolling, a ClipRight of 96 still
    // takes in cell 2.
    const int from = std::clamp(std::max(0, ClipLeft) / CellWidth + topIndex_, 0, last);
    const int to = std::clamp(std::max(0, ClipRight) / CellWidth + topIndex_, 0, last);
    // Rounded up, so a partly visible cell gets its thumbnail as well: 500 / 48 counts as 11 here,
    // but as 10 in UpdateBar.
    const int visibleEnd = topIndex_ + (panelWidth_ + CellWidth - 1) / CellWidth;
    for (int i = from; i <= to; ++i) {
        TFrameCellPaint p;
        p.Index = i;
        p.Cell = cells_[size_t(i)]->GetRect();
        p.ConfigButton = GetConfigRect(i);
        p.Caption = TPoint{p.Cell.Left + ScaleByDpi(2), p.Cell.Top + ScaleByDpi(32)};
        const int tl = p.Cell.Left + ScaleByDpi(ConfigButton ? 18 : 4), tt = p.Cell.Top + ScaleByDpi(2);
        p.Thumbnail = Rect(tl, tt, tl + ScaleByDpi(ConfigButton ? 28 : 40), tt + ScaleByDpi(28));
        p.ThumbnailVisible = i >= topIndex_ && i < visibleEnd;
        out.push_back(p);
    }
    return out;
}

TRect TMvFrameListBoxModel::GetFillRect() const
{
    // Three cells of 48 in a panel of 500 leave 144 to 500. When the cells reach past the panel,
    // both sides coincide and the width is 0.
    const int right = (GetCount() - topIndex_) * CellWidth;
    return Rect(std::max(0, right), 0, std::max(std::max(0, right), panelWidth_), GetPanelHeight());
}

// ---- Mouse --------------------------------------------------------------------------------

void TMvFrameListBoxModel::MouseDown(int X, int Y)
{
    // The press is just recorded. Activation waits for MouseUp, so that dragging a marked cell can
    // start without losing the marks.
    press_ = TPoint{X, Y};
    pressed_ = IndexAt(X);
    tracking_ = false;
    // A press on the config button is tracked separately and leads to neither a drag nor an
    // activation.
    if (ConfigButton && pressed_ >= 0 && PointInRect(GetConfigRect(pressed_), X, Y)) {
        cells_[size_t(pressed_)]->ConfigPressed = true;
        tracking_ = true;
        Invalidate();
    }
}

bool TMvFrameListBoxModel::MouseMove(int X, int Y)
{
    TMvFrameBtn* cell = GetButton(pressed_);
    if (!cell)
        return false;
    if (tracking_) {
        const bool inside = PointInRect(GetConfigRect(pressed_), X, Y);
        // The button pops up when the pointer leaves it and goes down when it returns, so MouseUp
        // reports a click just when the last move was inside.
        if (inside != cell->ConfigPressed) {
            cell->ConfigPressed = inside;
            Invalidate();
        }
        return false;
    }
    if (press_.X < 0)
        return false;
    const int limit = ScaleByDpi(10);
    // Reaching the limit on one axis is enough: with a limit of 10, a move of 4 across and 10 down
    // starts the drag.
    if (std::abs(X - press_.X) < limit && std::abs(Y - press_.Y) < limit)
        return false;
    // Marks the press as used: later moves return false, so the drag starts once, and a plain
    // MouseUp no longer activates a cell.
    press_.X = -1;
    // An unmarked cell becomes active and the other marks go, but a marked one leaves the whole
    // marked set as it is.
    if (!cell->GetSelected()) {
        SetActiveButton(cell);
        for (auto& c : cells_)
            if (c.get() != active_ && c->GetSelected())
                c->SetActiveLook(false);
        Invalidate();
    }
    return true;
}

void TMvFrameListBoxModel::MouseUp(int X, int Y, bool Ctrl, bool Shift)
{
    if (tracking_) {
        tracking_ = false;
        TMvFrameBtn* cell = GetButton(pressed_);
        press_.X = -1;
        if (cell && cell->ConfigPressed) {
            cell->ConfigPressed = false;
            Invalidate();
            if (OnConfigClick)
                OnConfigClick(pressed_);
        }
        return;
    }
    // A release above or below the cells hits none, whatever its X.
    const int index = Y >= 0 && Y < CellHeight ? IndexAt(X) : -1;
    TMvFrameBtn* cell = GetButton(index);
    if (cell) {
        if (Ctrl && MultiSelect) {
            // The active cell cannot be unmarked with Ctrl, though OnMarksChanged is still called.
            if (cell != active_)
                cell->SetSelected(!cell->GetSelected());
            if (OnMarksChanged)
                OnMarksChanged();
        } else if (Shift && MultiSelect) {
            // The range runs from the active cell and replaces earlier marks: with cell 2 active,
            // a click on 5 marks 3 to 5 and unmarks the rest.
            const int a = GetActiveIndex();
            const int lo = std::min(a, index), hi = std::max(a, index);
            for (int i = 0; i < GetCount(); ++i)
                if (cells_[size_t(i)].get() != active_)
                    cells_[size_t(i)]->SetActiveLook(i >= lo && i <= hi);
            Invalidate();
            if (OnMarksChanged)
                OnMarksChanged();
        } else if (press_.X >= 0) {
            // Activation comes before the clean-up, which spares active_; if the handler refuses,
            // the old active cell therefore keeps its look.
            SetActiveButton(cell);
            for (auto& c : cells_)
                if (c.get() != active_ && c->GetSelected())
                    c->SetActiveLook(false);
            Invalidate();
        }
    }
    press_.X = -1;
}

void TMvFrameListBoxModel::SetAutoScroll(bool Value)
{
    // DragOver asks for this on each move, but the handler hears just the changes.
    if (Value == autoScroll_)
        return;
    autoScroll_ = Value;
    if (OnAutoScroll)
        OnAutoScroll(Value);
}

bool TMvFrameListBoxModel::Accepts(TDragSource Source, int X, int Y)
{
    const int target = IndexAt(X);
    bool accept = false;
    // A frame cannot be dropped on its own cell, nor a layer on the active frame's cell.
    if (target >= 0) {
        if (Source == TDragSource::FrameCell)
            accept = target != pressed_ && pressed_ >= 0;
        else if (Source == TDragSource::LayerRow)
            accept = target != GetActiveIndex();
    }
    // The handler is asked just about drops that passed the tests above, and can still turn them
    // down.
    if (accept && OnDragOverEnabled)
        OnDragOverEnabled(Source, X, Y, accept);
    SetDropTarget(accept ? GetButton(target) : nullptr);
    return accept;
}

bool TMvFrameListBoxModel::DragOver(TDragSource Source, int X, int Y)
{
    SetAutoScroll(true);
    return Accepts(Source, X, Y);
}

void TMvFrameListBoxModel::DragDrop(TDragSource Source, int X, int Y, int LayerRow)
{
    SetAutoScroll(false);
    // The target is tested again at the drop point. This may light it up once more, until EndDrag
    // clears it.
    if (!Accepts(Source, X, Y))
        return;
    const int target = IndexAt(X);
    if (Source == TDragSource::FrameCell) {
        // Copied because a handler that inserts or deletes cells changes pressed_. The strip does
        // not move the cells here; that is left to the handlers.
        const int from = pressed_;
        bool accept = true;
        if (OnOrderChange)
            OnOrderChange(from, target, accept);
        if (accept && OnOrderChanged)
            OnOrderChanged(from, target);
    } else if (Source == TDragSource::LayerRow) {
        if (OnDropLayer)
            OnDropLayer(target, LayerRow);
    }
}

void TMvFrameListBoxModel::EndDrag()
{
    SetAutoScroll(false);
    // DragDrop needs pressed_ as the source, so EndDrag has to come after it.
    pressed_ = -1;
    press_.X = -1;
    SetDropTarget(nullptr);
}

// ---- Auto-scroll --------------------------------------------------------------------------

void TMvFrameScrollTimer::Reset()
{
    Zone = 0;
    Countdown = 0;
}

int TMvFrameScrollTimer::Tick(int X, int Y, int PanelWidth, int PanelHeight)
{
    int zone = 0;
    // Only the height is limited; a pointer past the left or right edge still counts as the outer
    // zone. In a panel of 500, zone 3 starts at 440 and zone 4 at 480.
    if (Y >= 0 && Y < PanelHeight) {
        if (X < 20)
            zone = 1;
        else if (X < 60)
            zone = 2;
        else if (X >= PanelWidth - 20)
            zone = 4;
        else if (X >= PanelWidth - 60)
            zone = 3;
    }
    // Entering another zone drops the remaining wait, so with a positive TickPeriod the first step
    // comes on this very tick.
    if (zone != Zone) {
        Zone = zone;
        Countdown = 0;
    }
    if (Zone == 0)
        return 0;
    Countdown -= TickPeriod;
    if (Countdown >= 1)
        return 0;
    // Adding instead of assigning carries the overshoot into the next wait: -20 becomes 80 in an
    // outer zone, which keeps the average at 100. The inner zones wait 400.
    Countdown += Zone == 1 || Zone == 4 ? 100 : 400;
    return Zone <= 2 ? -1 : 1;
}

}  // namespace kv
