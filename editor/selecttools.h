// The selection tools' work behind the tool input's hooks: rectangle, oval, freehand and
// vertex lasso, magic wand and selection by colour (replacing, adding or subtracting), and
// moving, scaling, rotating and committing the floating selection.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editor/toolinput.h"

namespace kv {

class TCustomLayer;

class TSelectionTools {
public:
    explicit TSelectionTools(TToolInput& AInput) : Input(AInput) {}

    TToolInput& Input;
    // The freehand lasso's path, filled while dragging and emptied at the release.
    std::vector<TPoint> Freehand;
    // The lasso preview's dashes: the next pixel is white (reset by each rubber-band redraw,
    // carried on by the freehand segments); the next point is skipped (the previous
    // segment's end).
    bool DashWhite = true;
    bool DashSkip = false;
    // The text tool's font window: closes it, its text going to the text history when
    // Accept is set. Null while the window has none.
    std::function<void(bool Accept)> CloseFontDialog;

    // Installs the tool input's selection hooks (MakeSelection, DragSelection, EndSelection,
    // FinishFloating); this object must outlive the input's use of them.
    void Connect();

    // True adds to the selection, false removes from it.
    bool AddSwitch() const;
    // Magic wand or selection by colour at a press.
    void Make(int Tool, const TPoint& P);
    void Drag(uint8_t State, const TPoint& P, unsigned Shift);
    void End(uint8_t State, int Tool, const TPoint& P);
    // Merges the floating content into the layers below and clears the selection; without
    // Accept a floating text is emptied first, so that nothing of it is drawn. With
    // CloseDialog the font window closes.
    void FinishFloating(bool Accept, bool CloseDialog);
    // The lasso preview's per-point callback: single pixels of Layer (the overlay) alternately
    // white and black, each added to the tools' stamp rectangle.
    void StampDashDot(TCustomLayer& Layer, int X, int Y);
    // The closed polygon through the lasso's vertices drawn in dashes on Over, the dashes
    // starting white.
    void DrawVertexBand(TCustomLayer& Over);

private:
    bool floating() const;
    void refresh() const;
    void lift();
    void move(const TPoint& P, unsigned Shift);
    void resize(uint8_t State, const TPoint& P, unsigned Shift);
    void rotate(const TPoint& P, unsigned Shift);
    void clearGuides();
    void restoreToolCursor();
};

// The rectangle R, dragged at the frame's handle Corner, fitted to the aspect of W x H, the
// corner opposite the dragged one kept in place.
TRect FitCornerToAspect(const TRect& R, TSelectionHit Corner, int W, int H);
// The rotation angle in degrees (0 <= a < 360) for a pointer at P about the pivot C with the
// press's offset in radians; with Snap in steps of 45 degrees.
double SelectionAngle(const TPoint& P, const TPoint& C, double Offset, bool Snap);

}  // namespace kv
