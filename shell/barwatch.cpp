// The rules of the bars' auto-hide and keep-away.
#include "shell/barwatch.h"

#include "platform/pascal.h"

namespace kv {

bool TBarWatch::SetRect(int Index, const TRect& R)
{
    if (Index < 0 || Index >= BarWatchCount)
        return false;
    const bool wasIdle = nothing_;
    rects_[size_t(Index)] = R;
    // Recomputed from all the rectangles, so emptying the last one in use sets the mark back to
    // true, and the next non-empty rectangle makes the call return true again.
    nothing_ = true;
    for (const TRect& r : rects_)
        if (!r.IsEmpty())
            nothing_ = false;
    return wasIdle && !nothing_;
}

int TBarWatch::HitTest(TPoint Cursor)
{
    int hit = -1;
    for (int i = 0; i < BarWatchCount; ++i) {
        // lastExpanded_ still names the earlier hit here, so a bar overlapping the skipped one can
        // be found instead.
        if (justExpanded_ && i == lastExpanded_)
            continue;
        if (PointInRect(Cursor.X, Cursor.Y, rects_[size_t(i)])) {
            hit = i;
            lastExpanded_ = i;
            break;
        }
    }
    justExpanded_ = false;
    return hit;
}

bool THideWait::Tick(int64_t Now, TPoint Cursor, bool Held)
{
    if (done_)
        return false;
    const bool outside = !PointInRect(Cursor.X, Cursor.Y, rect_);
    if (!waiting_) {
        if (outside && !Held) {
            waiting_ = true;
            deadline_ = Now + delay_;
        }
        return false;
    }
    if (Now < deadline_)
        return false;
    // The cursor coming back during the wait does not cancel it; only its place at the deadline
    // counts. Clearing the mark first means a failed check needs a fresh full delay.
    waiting_ = false;
    if (outside && !Held) {
        done_ = true;
        return true;
    }
    return false;
}

void MoveAutoHidePlaces(TAutoHidePlaces& Places, const TRect& Now, bool Resized, int Width, bool KeepExpanded)
{
    Places.Collapsed = TRect{Now.Left, Now.Top, Now.Left + Width, Now.Top + 1};
    if (KeepExpanded)
        return;
    // The old size must be read before Expanded is overwritten. A 200 by 40 bar moved to (50, 10)
    // becomes (50, 10, 250, 50).
    const int w = Resized ? Now.Width() : Places.Expanded.Width();
    const int h = Resized ? Now.Height() : Places.Expanded.Height();
    Places.Expanded = TRect{Now.Left, Now.Top, Now.Left + w, Now.Top + h};
}

bool KeepAwayLeft(const TRect& Window, TPoint Cursor, int DockLeft, int DockRight, int& NewLeft)
{
    const TRect near{Window.Left - KeepAwayMargin, Window.Top - KeepAwayMargin, Window.Right + KeepAwayMargin,
                     Window.Bottom + KeepAwayMargin};
    if (!PointInRect(Cursor.X, Cursor.Y, near))
        return false;
    // With an area of 100..500 and a window 80 wide, the middle is 300: a cursor at 299 gives 420,
    // one at 300 gives 100.
    NewLeft = Cursor.X < DockLeft + Div(DockRight - DockLeft, 2) ? DockRight - Window.Width() : DockLeft;
    return true;
}

}  // namespace kv
