// The arithmetic of the big scroll box: bars, maxima, view and visible rectangles, margins.
#include "editor/pntbox.h"

#include <algorithm>

namespace kv {

namespace {

// Works out which bars a scroll box shows, how far each one moves, and the content and margin
// rectangles that follow. The size setters store a clamped value and then call UpdateScrollBars,
// which rewrites both bar states; the rectangle getters read those states and compute nothing in
// advance. The content size, units and GripVisible are public fields, so code that writes one
// directly must call UpdateScrollBars itself. OnScroll is raised by ScrollBy and the two position
// setters, while UpdateScrollBars adjusts positions silently.
int32_t ClampExtent(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, MaxViewExtent)); }

}  // namespace

void TBigScrollBoxModel::SetBounds(int32_t AWidth, int32_t AHeight)
{
    width_ = ClampExtent(AWidth);
    height_ = ClampExtent(AHeight);
    UpdateScrollBars();
}

void TBigScrollBoxModel::SetBarSize(int32_t Value)
{
    bar_ = std::max(Value, 0);
    UpdateScrollBars();
}

void TBigScrollBoxModel::SetContentSize(int64_t AWidth, int64_t AHeight)
{
    ContentWidth = ClampExtent(AWidth);
    ContentHeight = ClampExtent(AHeight);
    UpdateScrollBars();
}

void TBigScrollBoxModel::SetScrollUnits(int32_t AUnitX, int32_t AUnitY)
{
    UnitX = std::max(AUnitX, 1);
    UnitY = std::max(AUnitY, 1);
    UpdateScrollBars();
}

void TBigScrollBoxModel::SetGripVisible(bool Value)
{
    GripVisible = Value;
    UpdateScrollBars();
}

int32_t TBigScrollBoxModel::ClampPosition(int64_t Value, const TScrollBarState& Bar)
{
    // A hidden bar has position 0 whatever is asked for, so scrolling along an axis whose content
    // fits does nothing.
    if (!Bar.Visible)
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, Bar.Max));
}

void TBigScrollBoxModel::UpdateScrollBars()
{
    const int32_t s = bar_;
    // Each bar takes room from the other axis, so the horizontal test is repeated once the
    // vertical bar is known. With a 200 x 100 box, bars of 16 and content of 190 x 120, the width
    // fits at first, the height does not, and the remaining 184 is then less than 190: both bars
    // show.
    bool h = width_ < ContentWidth;
    const bool v = height_ - (h ? s : 0) < ContentHeight;
    if (v && !h)
        h = width_ - s < ContentWidth;

    const int32_t usableWidth = width_ - (v ? s : 0);
    const int32_t usableHeight = height_ - (h ? s : 0);
    HorzBar.Visible = h;
    HorzBar.Bounds = Rect(0, height_ - s, usableWidth, height_);
    // Only whole units that fit count as visible. Content 500, unit 30 and usable width 184 give
    // 500 - 180 = 320, not 316.
    HorzBar.Max = std::max(0, ContentWidth - UnitX * (usableWidth / UnitX));
    VertBar.Visible = v;
    VertBar.Bounds = Rect(width_ - s, 0, width_, usableHeight);
    VertBar.Max = std::max(0, ContentHeight - UnitY * (usableHeight / UnitY));

    GripShown = h && v;
    GripActive = GripVisible && GripShown;

    HorzBar.SmallChange = UnitX;
    // Half the outer size rounded down to whole units: width 200 with unit 30 gives 90.
    HorzBar.LargeChange = UnitX * ((width_ / 2) / UnitX);
    VertBar.SmallChange = UnitY;
    VertBar.LargeChange = UnitY * ((height_ / 2) / UnitY);

    // Must come after Visible and Max are set, because ClampPosition reads both.
    HorzBar.Position = ClampPosition(HorzBar.Position, HorzBar);
    VertBar.Position = ClampPosition(VertBar.Position, VertBar);
}

TRect TBigScrollBoxModel::GetClientRect() const
{
    return Rect(0, 0, width_ - (VertBar.Visible ? bar_ : 0), height_ - (HorzBar.Visible ? bar_ : 0));
}

TRect TBigScrollBoxModel::GetViewRect() const
{
    TRect r{0, 0, ContentWidth, ContentHeight};
    if (HorzBar.Visible) {
        r.Left = HorzBar.Position;
        // Near the end the position plus the client width can pass the content, as 320 + 184 does
        // for content 500, so it is cut there.
        r.Right = static_cast<int32_t>(std::min<int64_t>(
            ContentWidth, int64_t(HorzBar.Position) + width_ - (VertBar.Visible ? bar_ : 0)));
    }
    if (VertBar.Visible) {
        r.Top = VertBar.Position;
        r.Bottom = static_cast<int32_t>(std::min<int64_t>(
            ContentHeight, int64_t(VertBar.Position) + height_ - (HorzBar.Visible ? bar_ : 0)));
    }
    return r;
}

TRect TBigScrollBoxModel::GetVisibleRect() const
{
    TRect r = GetViewRect();
    r.Left = UnitX * (r.Left / UnitX);
    r.Top = UnitY * (r.Top / UnitY);
    r.Right = UnitX * (r.Right / UnitX);
    // The test follows the rounding down. With unit 30 and content 500, a right edge of 229
    // becomes 210 and then 240, and one of exactly 210 also becomes 240.
    if (r.Right < ContentWidth)
        r.Right += UnitX;
    r.Bottom = UnitY * (r.Bottom / UnitY);
    if (r.Bottom < ContentHeight)
        r.Bottom += UnitY;
    return r;
}

TRect TBigScrollBoxModel::GetRightMargin() const
{
    const TRect visible = GetVisibleRect();
    const int32_t w = width_ - (VertBar.Visible ? bar_ : 0);
    const int32_t d = visible.Width();
    if (d >= w)
        return TRect{};
    int32_t bottom = std::min(height_, visible.Height());
    if (HorzBar.Visible)
        bottom = std::min(bottom, height_ - bar_);
    return Rect(d, 0, w, bottom);
}

TRect TBigScrollBoxModel::GetBottomMargin() const
{
    const TRect visible = GetVisibleRect();
    const int32_t h = height_ - (HorzBar.Visible ? bar_ : 0);
    const int32_t d = visible.Height();
    if (d >= h)
        return TRect{};
    const int32_t usableWidth = width_ - (VertBar.Visible ? bar_ : 0);
    // When there is a right margin too, this strip runs on beneath it to cover the corner, since
    // the right margin ends at the content's bottom.
    int32_t right = visible.Width() < usableWidth ? width_ : std::min(width_, visible.Width());
    if (VertBar.Visible)
        right = std::min(right, width_ - bar_);
    return Rect(0, d, right, h);
}

void TBigScrollBoxModel::CenterOn(int64_t X, int64_t Y)
{
    const TRect client = GetClientRect();
    // Adding half a unit before the division rounds to the nearest unit. X 250, unit 30 and client
    // width 184 give 173 / 30 = 5, so position 150.
    const int64_t x = int64_t(UnitX) * ((X + UnitX / 2 - client.Width() / 2) / UnitX);
    const int64_t y = int64_t(UnitY) * ((Y + UnitY / 2 - client.Height() / 2) / UnitY);
    SetHorzPosition(x);
    SetVertPosition(y);
}

bool TBigScrollBoxModel::ScrollBy(int64_t DX, int64_t DY)
{
    const int32_t oldX = HorzBar.Position;
    const int32_t oldY = VertBar.Position;
    HorzBar.Position = ClampPosition(int64_t(oldX) + DX, HorzBar);
    VertBar.Position = ClampPosition(int64_t(oldY) + DY, VertBar);
    const bool changed = HorzBar.Position != oldX || VertBar.Position != oldY;
    // Both positions are stored before the call, so the handler sees the final pair.
    if (changed && OnScroll)
        OnScroll();
    return changed;
}

void TBigScrollBoxModel::SetHorzPosition(int64_t Value)
{
    const int32_t p = ClampPosition(Value, HorzBar);
    if (p == HorzBar.Position)
        return;
    HorzBar.Position = p;
    if (OnScroll)
        OnScroll();
}

void TBigScrollBoxModel::SetVertPosition(int64_t Value)
{
    const int32_t p = ClampPosition(Value, VertBar);
    if (p == VertBar.Position)
        return;
    VertBar.Position = p;
    if (OnScroll)
        OnScroll();
}

}  // namespace kv
