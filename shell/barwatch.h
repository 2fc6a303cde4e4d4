// The rules of the bars' auto-hide and keep-away, without a display: the watch over collapsed
// bars that expands the one the cursor enters, the wait that collapses an expanded bar once the
// cursor has stayed away for the delay, the new places of a bar moved or resized, and where a
// window that keeps away from the cursor jumps to. The main window's bars drive them from
// timers on the main thread (shell/qt/dockbars.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace kv {

// The eight auto-hide bars: main, tool, frame and layer toolbars, then the palette, frame,
// layer and history windows.
constexpr int BarWatchCount = 8;

// The watched rectangles (screen coordinates; empty = not watched), one per auto-hide bar.
class TBarWatch {
public:
    // Stores Index's rectangle; an index outside 0..7 is ignored. True when the watch had
    // nothing to watch before and has something now.
    bool SetRect(int Index, const TRect& R);
    const TRect& GetRect(int Index) const { return rects_[size_t(Index)]; }
    bool NothingToWatch() const { return nothing_; }
    // One look at the cursor: the first rectangle holding it, skipping the bar expanded last
    // while it was just expanded; the hit becomes the last expanded bar and the just-expanded
    // mark is cleared after the scan. -1 when none holds it.
    int HitTest(TPoint Cursor);
    // The bar of the last hit was expanded: the next look skips it once.
    void MarkExpanded() { justExpanded_ = true; }

private:
    std::array<TRect, BarWatchCount> rects_{};
    bool nothing_ = true;
    int lastExpanded_ = -1;
    bool justExpanded_ = false;
};

// The wait of one expanded bar: looks every PollPeriod ms; once the cursor is outside the bar's
// rectangle and nothing holds it (a mouse button, a menu, a dialog, a drag), it waits Delay ms
// and collapses the bar when the cursor is still outside and nothing holds it then; otherwise
// it goes back to looking. It collapses at most once.
class THideWait {
public:
    static constexpr int PollPeriod = 50;

    THideWait(const TRect& R, int Delay) : rect_(R), delay_(Delay < 0 ? 0 : Delay) {}
    // A look at time Now (ms). True once, when the bar is to collapse.
    bool Tick(int64_t Now, TPoint Cursor, bool Held);
    bool Done() const { return done_; }
    bool Waiting() const { return waiting_; }
    const TRect& GetRect() const { return rect_; }

private:
    TRect rect_;
    int delay_;
    bool waiting_ = false;
    bool done_ = false;
    int64_t deadline_ = 0;
};

// A bar's two places: the strip it shrinks to and its full size (floating, screen coordinates).
struct TAutoHidePlaces {
    TRect Collapsed;
    TRect Expanded;
};
// After the user moved (Resized false) or resized a floating bar to Now: the strip sits at its
// top-left corner, Width wide and 1 high; the full size moves there too and, on a resize, takes
// the new size; while KeepExpanded (Ctrl held) only the strip moves.
void MoveAutoHidePlaces(TAutoHidePlaces& Places, const TRect& Now, bool Resized, int Width, bool KeepExpanded);

// Keep-away: when the cursor comes within 20 pixels of Window, the window's new left edge:
// flush against the right edge of the area (DockLeft..DockRight) when the cursor is in the
// area's left half, else against its left edge. False when the cursor is not that near.
bool KeepAwayLeft(const TRect& Window, TPoint Cursor, int DockLeft, int DockRight, int& NewLeft);
constexpr int KeepAwayMargin = 20;

}  // namespace kv
