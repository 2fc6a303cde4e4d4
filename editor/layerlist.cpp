// The layer list's rows, layout, activation, clicks and drags.
#include "editor/layerlist.h"

#include <algorithm>
#include <cstdlib>

#include "editor/framestrip.h"
#include "services/kvmodules.h"
#include "shell/startup.h"

namespace kv {

// Keeps the rows of the layer list, places them, and turns mouse input into activation, marks,
// button clicks and reordering. The list owns its rows in index order, and Arrange stacks them
// with the highest index on top. MouseDown records either a button press or a row press; MouseMove
// may turn a row press into a drag, and MouseUp finishes whichever is still pending. Hosts can
// veto activation, state clicks and reordering through an accept flag, and changes reach the
// widget through Changed. Between SetUpdating(true) and SetUpdating(false), activation events,
// content height and scrolling into view are held back.
const char* const LayerGlyphNames[GlyphCount] = {"EYECLOSE", "EYEOPEN", "NOLOCK", "LOCKALL",
                                                  "LOCKTRANS", "TRANS",   "ALPHA",  "CONFIG"};

// Picks the largest of the sizes 12, 18 and 24 that is not above the scaled size, and never less
// than 12: 16 gives 12, 23 gives 18, 30 gives 24.
int GetGlyphSize()
{
    const int s = ScaleByDpi(12);
    return s < 18 ? 12 : s < 24 ? 18 : 24;
}

// ---- Rows ---------------------------------------------------------------------------------

TMvLayerBtn::TMvLayerBtn(TMvLayerListBoxModel* AOwner) : Owner(AOwner) { SetThumbnailSize(28, 28); }

// A row without an owner is allowed; it then just has nobody to tell.
void TMvLayerBtn::Changed() const
{
    if (Owner)
        Owner->Changed();
}

void TMvLayerBtn::SetCaption(const std::string& Value)
{
    if (caption_ == Value)
        return;
    caption_ = Value;
    Changed();
}

void TMvLayerBtn::SetShowState(bool Value)
{
    shown_ = Value;
    Changed();
}

void TMvLayerBtn::SetAlphaState(bool Value)
{
    alpha_ = Value;
    Changed();
}

void TMvLayerBtn::SetLockState(int Value)
{
    // Keeps the state within the three that GetHint and ClickButton work with.
    lock_ = std::clamp(Value, 0, 2);
    Changed();
}

std::string TMvLayerBtn::GetLockHint() const
{
    return Owner ? Owner->GetHint(TLayerRowPart::Lock, lock_) : std::string();
}

void TMvLayerBtn::SetThumbnailSize(int AWidth, int AHeight)
{
    // The bitmap is never smaller than 1 by 1. The controls are placed again because ThumbRect
    // takes its size from the bitmap.
    thumbnail_.SetSize(std::max(1, AWidth), std::max(1, AHeight), 24);
    ArrangeControls();
}

void TMvLayerBtn::RepaintThumbnail() { Changed(); }

// Searched for on each call instead of stored, so deleting or moving rows needs no renumbering.
int TMvLayerBtn::GetIndex() const { return Owner ? Owner->IndexOfButton(this) : -1; }

void TMvLayerBtn::SetSelected(bool Value)
{
    if (navy_ == Value)
        return;
    navy_ = Value;
    Changed();
}

void TMvLayerBtn::SetAlphaButtonVisible(bool Value)
{
    alphaVisible_ = Value;
    ArrangeButtons();
}

void TMvLayerBtn::SetLockButtonVisible(bool Value)
{
    lockVisible_ = Value;
    ArrangeButtons();
}

void TMvLayerBtn::SetThumbnailLeft(bool Value)
{
    thumbnailLeft_ = Value;
    ArrangeControls();
    ArrangeButtons();
}

// Lays out the row from its Bounds and thumbnail size, so both must be set first. The name is
// centred in the space below the buttons: where scaling leaves sizes unchanged, a row 32 high has
// its buttons end at 16 and its name at 18..30.
void TMvLayerBtn::ArrangeControls()
{
    const int w = Bounds.Width(), h = Bounds.Height();
    const int margin = ScaleByDpi(2);
    const int tw = thumbnail_.Width, th = thumbnail_.Height;
    const int tl = thumbnailLeft_ ? margin : w - margin - tw;
    ThumbRect = Rect(tl, margin, tl + tw, margin + th);
    // The same start as in ArrangeButtons, which keeps the name and the first button in one
    // column.
    const int nameLeft = ScaleByDpi(thumbnailLeft_ ? 34 : 2);
    const int showBottom = margin + ScaleByDpi(14);
    const int labelHeight = ScaleByDpi(12);
    const int nameTop = showBottom + (h - showBottom - labelHeight) / 2;
    const int nameRight = thumbnailLeft_ ? w - margin : tl;
    // In a very narrow row the name shrinks to zero width instead of turning inside out.
    NameRect = Rect(nameLeft, nameTop, std::max(nameLeft, nameRight), nameTop + labelHeight);
    ArrangeButtons();
}

// Places the buttons from left to right with a running x, so a hidden one leaves no gap. Unscaled
// and with the thumbnail on the right they start at 2, 18, 34 and 50; without the lock button,
// alpha moves to 18 and configuration to 34.
void TMvLayerBtn::ArrangeButtons()
{
    const int size = ScaleByDpi(14), gap = ScaleByDpi(2), top = ScaleByDpi(2);
    int x = ScaleByDpi(thumbnailLeft_ ? 34 : 2);
    auto place = [&](TRect& R, bool Visible) {
        if (!Visible) {
            R = TRect{};
            return;
        }
        R = Rect(x, top, x + size, top + size);
        x += size + gap;
    };
    place(ShowRect, true);
    place(LockRect, lockVisible_);
    place(AlphaRect, alphaVisible_);
    place(ConfigRect, true);
}

// Takes coordinates relative to the row. Buttons are tested before thumbnail and name, so a button
// wins where they overlap; the rest of the row counts as Row.
TLayerRowPart TMvLayerBtn::PartAt(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= Bounds.Width() || Y >= Bounds.Height())
        return TLayerRowPart::None;
    if (PointInRect(ShowRect, X, Y))
        return TLayerRowPart::Show;
    if (PointInRect(LockRect, X, Y))
        return TLayerRowPart::Lock;
    if (PointInRect(AlphaRect, X, Y))
        return TLayerRowPart::Alpha;
    if (PointInRect(ConfigRect, X, Y))
        return TLayerRowPart::Config;
    if (PointInRect(ThumbRect, X, Y))
        return TLayerRowPart::Thumbnail;
    if (PointInRect(NameRect, X, Y))
        return TLayerRowPart::Name;
    return TLayerRowPart::Row;
}

// ---- The list -----------------------------------------------------------------------------

TMvLayerListBoxModel::TMvLayerListBoxModel() { width_ = GetDefaultWidth(); }

TMvLayerListBoxModel::~TMvLayerListBoxModel() = default;

void TMvLayerListBoxModel::Changed() const
{
    if (OnChanged)
        OnChanged();
}

// A text set by the host wins over the built-in one, which follows the system locale. Parts
// without a hint give an empty string.
std::string TMvLayerListBoxModel::GetHint(TLayerRowPart Part, int LockState) const
{
    const bool ja = SystemLocaleIsJapanese();
    auto pick = [](const std::string& Own, const char* En, const char* Ja, bool J) {
        return !Own.empty() ? Own : std::string(J ? Ja : En);
    };
    switch (Part) {
    case TLayerRowPart::Show: return pick(HintShow, "Show / Hide", "\u8868\u793a / \u975e\u8868\u793a", ja);
    case TLayerRowPart::Alpha:
        return pick(HintAlpha, "ON/OFF Alpha channel(or Alpha blend)",
                    "\u30a2\u30eb\u30d5\u30a1\u30c1\u30e3\u30f3\u30cd\u30eb(\u307e\u305f\u306f\u30a2\u30eb\u30d5\u30a1"
                    "\u30d6\u30ec\u30f3\u30c9)\u306e\u30aa\u30f3/\u30aa\u30d5",
                    ja);
    case TLayerRowPart::Config: return pick(HintConfig, "Properties", "\u30d7\u30ed\u30d1\u30c6\u30a3", ja);
    case TLayerRowPart::Lock: {
        static const char* const en[3] = {"Not lock", "Lock all", "Lock transprent pixels"};
        static const char* const jp[3] = {"\u30ed\u30c3\u30af\u3057\u306a\u3044", "\u3059\u3079\u3066\u30ed\u30c3\u30af",
                                          "\u900f\u660e\u30d4\u30af\u30bb\u30eb\u3092\u30ed\u30c3\u30af"};
        const int s = std::clamp(LockState, 0, 2);
        return pick(HintLock[s], en[s], jp[s], ja);
    }
    default: return std::string();
    }
}

TMvLayerBtn* TMvLayerListBoxModel::AddButton(bool DoArrange)
{
    auto row = std::make_unique<TMvLayerBtn>(this);
    TMvLayerBtn* r = row.get();
    const int w = std::max(ScaleByDpi(100), width_ - ScrollBarWidth - ScaleByDpi(6));
    // Bounds come before the setters below, because each of them lays out the row from its width
    // and height.
    r->Bounds = Rect(ScaleByDpi(1), 0, ScaleByDpi(1) + w, ScaleByDpi(ButtonHeight));
    r->SetThumbnailSize(ImageWidth, ImageHeight);
    r->SetAlphaButtonVisible(ShowAlphaButton);
    r->SetLockButtonVisible(ShowLockButton);
    r->SetThumbnailLeft(thumbnailLeft_);
    // Added before the caption is set, so the number counts the new row and the first is "Layer1".
    rows_.push_back(std::move(row));
    r->SetCaption("Layer" + std::to_string(rows_.size()));
    r->ArrangeControls();
    // Without DoArrange the row stays at top 0 and the content height is out of date until Arrange
    // runs, which lets a caller add many rows and arrange once.
    if (DoArrange)
        Arrange();
    // The first row becomes active directly, with neither OnActiveChange nor OnActiveChanged.
    if (rows_.size() == 1) {
        active_ = r;
        r->SetActiveLook(true);
    }
    Changed();
    return r;
}

void TMvLayerListBoxModel::DeleteButton(int Index)
{
    TMvLayerBtn* row = GetButton(Index);
    if (!row)
        return;
    if (row == active_) {
        // The next higher index takes over, or the one below for the last row. Activation comes
        // before the erase, so handlers see the old indexes: deleting active row 2 of 5 reports 2
        // and 3, and row 3 then becomes row 2. For a sole row SetActiveButton falls back to that
        // same row and returns at once, and active_ is cleared below.
        TMvLayerBtn* next = Index + 1 < GetCount() ? GetButton(Index + 1) : GetButton(Index - 1);
        SetActiveButton(next);
        // A veto leaves the row active; it goes all the same, and no row is active then.
        if (active_ == row)
            active_ = nullptr;
    }
    if (press_.X >= 0 && pressRow_ == Index)
        press_.X = -1;
    // Stored indexes would point at other rows after the erase, so they are dropped. A press still
    // pending then finds no row in MouseMove or MouseUp and does nothing.
    pressRow_ = -1;
    pressedRow_ = -1;
    pressedPart_ = TLayerRowPart::None;
    dropTarget_ = -1;
    rows_.erase(rows_.begin() + Index);
    Arrange();
}

// Forgets the active row without raising activation events, and drops pending presses so that no
// index outlives its row.
void TMvLayerListBoxModel::Clear()
{
    rows_.clear();
    active_ = nullptr;
    press_.X = -1;
    pressRow_ = pressedRow_ = dropTarget_ = -1;
    pressedPart_ = TLayerRowPart::None;
    UpdateContentHeight();
    Changed();
}

// Out-of-range indexes give null; the mouse code relies on this for indexes it stored earlier.
TMvLayerBtn* TMvLayerListBoxModel::GetButton(int Index) const
{
    return Index >= 0 && Index < GetCount() ? rows_[size_t(Index)].get() : nullptr;
}

int TMvLayerListBoxModel::IndexOfButton(const TMvLayerBtn* Row) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == Row)
            return int(i);
    return -1;
}

void TMvLayerListBoxModel::SetActiveButton(TMvLayerBtn* Row)
{
    // Null means the front row, so a list with rows cannot be left without an active one this way.
    if (!Row && !rows_.empty())
        Row = rows_.front().get();
    if (Row == active_)
        return;
    const int index = IndexOfButton(Row);
    if (!updating_ && OnActiveChange) {
        bool accept = true;
        OnActiveChange(index, accept);
        // A veto counts only when there is another row to stay on; a sole row is activated
        // regardless.
        if (!accept && GetCount() > 1)
            return;
    }
    const int old = IndexOfButton(active_);
    if (active_)
        active_->SetActiveLook(false);
    active_ = Row;
    if (Row) {
        ScrollInView(Row);
        Row->SetActiveLook(true);
    }
    Changed();
    // Raised last, when active_ and the rows' looks are already the new ones.
    if (!updating_ && OnActiveChanged)
        OnActiveChanged(old, IndexOfButton(active_));
}

// Stacks the rows from the highest index down, so index 0 lies at the bottom. Three rows 32 high,
// unscaled, get a step of 36 and tops 1, 37 and 73 for indexes 2, 1 and 0.
void TMvLayerListBoxModel::Arrange()
{
    const int count = GetCount();
    if (count > 0) {
        const int step = rows_[0]->Bounds.Height() + ScaleByDpi(4);
        int top = ScaleByDpi(1);
        for (int i = count - 1; i >= 0; --i) {
            TRect& b = rows_[size_t(i)]->Bounds;
            b = Rect(b.Left, top, b.Right, top + b.Height());
            top += step;
        }
    }
    // The height must be current before the active row is scrolled into view, since SetScrollPos
    // clamps against it.
    UpdateContentHeight();
    if (active_)
        ScrollInView(active_);
    Changed();
}

void TMvLayerListBoxModel::UpdateContentHeight()
{
    if (updating_)
        return;
    // Matches the stacking in Arrange: three rows 32 high, unscaled, give 1 + 3 * 36 = 109.
    contentHeight_ = rows_.empty() ? 0
                                   : ScaleByDpi(1) + GetCount() * (rows_[0]->Bounds.Height() + ScaleByDpi(4));
    // Setting the same position again clamps it, which matters when the list has become shorter.
    SetScrollPos(scrollPos_);
}

// A plain flag, not a counter: the first false ends the update however often true was set.
// Activation events held back meanwhile are not made up for.
void TMvLayerListBoxModel::SetUpdating(bool Value)
{
    updating_ = Value;
    if (!Value) {
        UpdateContentHeight();
        Changed();
    }
}

int TMvLayerListBoxModel::GetDefaultWidth() const { return ScaleByDpi(106) + ScrollBarWidth; }

void TMvLayerListBoxModel::SetThumbnailLeft(bool Value)
{
    thumbnailLeft_ = Value;
    for (auto& r : rows_)
        r->SetThumbnailLeft(Value);
    Changed();
}

void TMvLayerListBoxModel::SetErasedBkGnd(bool Value)
{
    erasedBkGnd_ = Value;
    if (Value)
        Changed();
}

// Rows already in the list keep their width; AddButton uses the new one for later rows.
void TMvLayerListBoxModel::SetClientSize(int AWidth, int AHeight)
{
    width_ = AWidth;
    clientHeight_ = std::max(0, AHeight);
    SetScrollPos(scrollPos_);
}

void TMvLayerListBoxModel::SetScrollPos(int Value)
{
    // Content of 109 in a client height of 60 allows 0..49. The inner maximum keeps the range
    // valid, at 0 only, when everything fits.
    const int v = std::clamp(Value, 0, std::max(0, contentHeight_ - clientHeight_));
    if (v == scrollPos_)
        return;
    scrollPos_ = v;
    Changed();
}

// Scrolls no further than needed: with 60 visible from position 0, a row at 73..105 moves the
// position to 45.
void TMvLayerListBoxModel::ScrollInView(const TMvLayerBtn* Row)
{
    if (!Row || updating_)
        return;
    if (Row->Bounds.Top < scrollPos_)
        SetScrollPos(Row->Bounds.Top);
    else if (Row->Bounds.Bottom > scrollPos_ + clientHeight_)
        SetScrollPos(Row->Bounds.Bottom - clientHeight_);
}

int TMvLayerListBoxModel::RowAt(int X, int Y, TLayerRowPart* Part) const
{
    // Bounds are in content coordinates, so the scroll position is added first. A point in the gap
    // between two rows hits neither and gives -1.
    const int y = Y + scrollPos_;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TMvLayerBtn& r = *rows_[i];
        if (PointInRect(r.Bounds, X, y)) {
            if (Part)
                *Part = r.PartAt(X - r.Bounds.Left, y - r.Bounds.Top);
            return int(i);
        }
    }
    if (Part)
        *Part = TLayerRowPart::None;
    return -1;
}

// One pixel outside the row on each side, in content coordinates: the scroll position is not taken
// off here.
TRect TMvLayerListBoxModel::GetDropMarker() const
{
    const TMvLayerBtn* r = GetButton(dropTarget_);
    if (!r)
        return TRect{};
    const TRect& b = r->Bounds;
    return Rect(b.Left - 1, b.Top - 1, b.Right + 1, b.Bottom + 1);
}

// ---- Mouse --------------------------------------------------------------------------------

TLayerRowPart TMvLayerListBoxModel::GetPressedPart(bool* Inside) const
{
    if (Inside)
        *Inside = pressedInside_;
    return pressedPart_;
}

void TMvLayerListBoxModel::MouseDown(int X, int Y, TMouseKey Key)
{
    TLayerRowPart part;
    const int index = RowAt(X, Y, &part);
    if (index < 0)
        return;
    const bool button = part == TLayerRowPart::Show || part == TLayerRowPart::Lock ||
                        part == TLayerRowPart::Alpha || part == TLayerRowPart::Config;
    // A press on a button never starts a drag or changes the activation, and with the right key it
    // does nothing.
    if (button) {
        if (Key == TMouseKey::Left) {
            pressedRow_ = index;
            pressedPart_ = part;
            pressedInside_ = true;
            Changed();
        }
        return;
    }
    if (Key == TMouseKey::Left) {
        press_ = TPoint{X, Y};
        pressRow_ = index;
    } else if (Key == TMouseKey::Right) {
        // Activation may be vetoed, so the popup is placed at whichever row is active afterwards,
        // with the scroll position taken off for panel coordinates.
        SetActiveButton(GetButton(index));
        if (OnPopup && active_)
            OnPopup(active_->Bounds.Left + active_->Bounds.Width() / 2, active_->Bounds.Top + 20 - scrollPos_);
    }
}

// Returns the index of the row whose drag starts now, otherwise -1.
int TMvLayerListBoxModel::MouseMove(int X, int Y)
{
    // While a button is held, only whether the pointer is still on that same button is tracked;
    // MouseUp clicks it only then.
    if (pressedPart_ != TLayerRowPart::None) {
        TLayerRowPart part;
        const bool inside = RowAt(X, Y, &part) == pressedRow_ && part == pressedPart_;
        if (inside != pressedInside_) {
            pressedInside_ = inside;
            Changed();
        }
        return -1;
    }
    if (press_.X < 0)
        return -1;
    const int limit = ScaleByDpi(10);
    // Either axis is enough: with an unscaled limit of 10, a move of (9, 9) is still a click and
    // (10, 0) starts the drag.
    if (std::abs(X - press_.X) < limit && std::abs(Y - press_.Y) < limit)
        return -1;
    // Ends the press, so the drag is reported once and the later release is not taken as a click.
    press_.X = -1;
    TMvLayerBtn* row = GetButton(pressRow_);
    if (!row)
        return -1;
    // Dragging an unmarked row drops the other marks and activates it; dragging a marked row
    // leaves the marks as they are.
    if (!row->GetSelected()) {
        for (auto& r : rows_)
            if (r.get() != row)
                r->SetSelected(false);
        SetActiveButton(row);
    }
    return IndexOfButton(row);
}

void TMvLayerListBoxModel::MouseUp(int X, int Y, TMouseKey Key, bool Ctrl, bool Shift)
{
    if (pressedPart_ != TLayerRowPart::None) {
        const int index = pressedRow_;
        const TLayerRowPart part = pressedPart_;
        const bool inside = pressedInside_;
        // Cleared before ClickButton runs the host's handlers, so they find no press pending.
        pressedPart_ = TLayerRowPart::None;
        pressedRow_ = -1;
        Changed();
        if (inside && Key == TMouseKey::Left)
            ClickButton(index, part);
        return;
    }
    if (press_.X < 0)
        return;
    press_.X = -1;
    // The release goes to the row that took the press, as the mouse stays captured by it.
    (void)X;
    (void)Y;
    const int index = pressRow_;
    TMvLayerBtn* row = GetButton(index);
    if (!row)
        return;
    // Toggles one mark; the active row is left out, so a Ctrl-click cannot unmark it.
    if (Ctrl && MultiSelect) {
        if (row != active_)
            row->SetSelected(!row->GetSelected());
    } else if (Shift && MultiSelect) {
        // Marks the range between the active and the clicked row and unmarks the rest: active 1
        // and a click on 3 mark 1..3. Without an active row a is -1 and the range starts at row 0.
        const int a = GetActiveIndex();
        const int lo = std::min(a, index), hi = std::max(a, index);
        for (int i = 0; i < GetCount(); ++i)
            if (rows_[size_t(i)].get() != active_)
                rows_[size_t(i)]->SetSelected(i >= lo && i <= hi);
    } else {
        // Activates first and then unmarks the others, so after a veto the old active row keeps
        // its mark.
        SetActiveButton(row);
        for (auto& r : rows_)
            if (r.get() != active_)
                r->SetSelected(false);
    }
}

void TMvLayerListBoxModel::ClickButton(int Index, TLayerRowPart Part)
{
    TMvLayerBtn* row = GetButton(Index);
    if (!row)
        return;
    bool accept = true;
    switch (Part) {
    case TLayerRowPart::Show:
        if (OnShowClick)
            OnShowClick(Index, accept);
        // The handler may have rebuilt the rows.
        if (accept && (row = GetButton(Index)) != nullptr)
            row->SetShowState(!row->GetShowState());
        break;
    case TLayerRowPart::Alpha:
        if (OnAlphaClick)
            OnAlphaClick(Index, accept);
        if (accept && (row = GetButton(Index)) != nullptr)
            row->SetAlphaState(!row->GetAlphaState());
        break;
    case TLayerRowPart::Lock: {
        // Cycles 0, 1, 2 and back to 0, and is worked out before the handler runs, which receives
        // the state to come.
        const int next = (row->GetLockState() + 1) % 3;
        if (OnLockClick)
            OnLockClick(Index, next, accept);
        if (accept && (row = GetButton(Index)) != nullptr)
            row->SetLockState(next);
        break;
    }
    case TLayerRowPart::Config:
        if (OnConfigClick)
            OnConfigClick(Index);
        break;
    default: break;
    }
}

// ---- Drags --------------------------------------------------------------------------------

bool TMvLayerListBoxModel::DragOver(int Source, int X, int Y)
{
    const int target = RowAt(X, Y);
    // Needs a valid source and another row under the pointer; gaps and the dragged row itself
    // refuse the drop.
    const bool accept = target >= 0 && Source >= 0 && Source < GetCount() && Source != target;
    const int mark = accept ? target : -1;
    // Repaints only when the marker moves, not on each mouse move.
    if (mark != dropTarget_) {
        dropTarget_ = mark;
        Changed();
    }
    return accept;
}

void TMvLayerListBoxModel::DragDrop(int Source, int X, int Y)
{
    const int target = RowAt(X, Y);
    if (target < 0 || Source < 0 || Source >= GetCount() || Source == target)
        return;
    bool accept = true;
    if (OnOrderChange)
        OnOrderChange(Source, target, accept);
    // Checked again because the handler may have removed rows.
    if (!accept || Source >= GetCount() || target >= GetCount())
        return;
    auto row = std::move(rows_[size_t(Source)]);
    rows_.erase(rows_.begin() + Source);
    // The target index is used as it is after the erase, so the row ends up exactly there: moving
    // 0 to 2 in A B C D gives B C A D, and 3 to 1 gives A D B C. active_ points to the row itself
    // and so follows it.
    rows_.insert(rows_.begin() + target, std::move(row));
    Arrange();
}

void TMvLayerListBoxModel::EndDrag()
{
    if (dropTarget_ >= 0) {
        dropTarget_ = -1;
        Changed();
    }
    press_.X = -1;
    // A layer row can also be dragged over the frame strip, so a target marked there is cleared
    // too.
    if (Frames)
        Frames->SetDropTarget(nullptr);
}

}  // namespace kv
