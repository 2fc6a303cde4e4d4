// The arithmetic of the big scroll box: a scroll box over a virtual content size (no child
// controls), with its two bars, the grip, the view and visible rectangles, the margins beside
// the content, centring and scrolling. The widget only measures itself and shows the bars.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace kv {

// The largest extent a widget of the toolkit may have; contents beyond it are clamped.
constexpr int32_t MaxViewExtent = (1 << 24) - 1;

// A bar's state as the widget shows it.
struct TScrollBarState {
    bool Visible = false;
    TRect Bounds;          // in the box's coordinates
    int32_t Position = 0;
    int32_t Max = 0;       // the largest position (0 or more)
    int32_t SmallChange = 1;
    int32_t LargeChange = 1;
};

class TBigScrollBoxModel {
public:
    // The box's outer size and the system scroll-bar size.
    void SetBounds(int32_t AWidth, int32_t AHeight);
    void SetBarSize(int32_t Value);
    // Content sizes above MaxViewExtent are clamped to it, negative ones to 0.
    void SetContentSize(int64_t AWidth, int64_t AHeight);
    // Both units are at least 1.
    void SetScrollUnits(int32_t AUnitX, int32_t AUnitY);
    void SetGripVisible(bool Value);

    int32_t GetWidth() const { return width_; }
    int32_t GetHeight() const { return height_; }
    int32_t GetBarSize() const { return bar_; }
    int32_t ContentWidth = 0;
    int32_t ContentHeight = 0;
    int32_t UnitX = 1;
    int32_t UnitY = 1;
    bool GripVisible = true;

    TScrollBarState HorzBar;
    TScrollBarState VertBar;
    bool GripShown = false;   // the grip sits at the corner between two shown bars
    bool GripActive = false;  // it sizes the window (GripVisible and both bars)

    // Recomputes which bars show, their bounds, maxima and changes; positions stay within them.
    void UpdateScrollBars();
    // (0, 0, width, height) less the shown bars.
    TRect GetClientRect() const;
    // The shown part of the content in content coordinates.
    TRect GetViewRect() const;
    // The view rectangle snapped to whole units, one unit more at the right and bottom while
    // that still lies inside the content (the partial unit at the edge).
    TRect GetVisibleRect() const;
    // The strips of the client area right of and below the content (empty when none).
    TRect GetRightMargin() const;
    TRect GetBottomMargin() const;

    // Scrolls so that the content point lies in the middle, within the bars' ranges.
    void CenterOn(int64_t X, int64_t Y);
    // Moves the shown bars' positions by the amounts, within their ranges; raises OnScroll once
    // when either changed. Returns whether one did.
    bool ScrollBy(int64_t DX, int64_t DY);
    // A bar's position as the user moves it; raises OnScroll when it changed.
    void SetHorzPosition(int64_t Value);
    void SetVertPosition(int64_t Value);

    std::function<void()> OnScroll;

private:
    int32_t width_ = 200;
    int32_t height_ = 100;
    int32_t bar_ = 16;
    static int32_t ClampPosition(int64_t Value, const TScrollBarState& Bar);
};

}  // namespace kv
