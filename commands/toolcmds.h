// The current tool of the main window: the 17 tools, the cursor each shows, and what choosing a
// tool does to the active image window (brush outline, guide lines, a floating selection or a
// text box, the vertices of a half-drawn line, curve or lasso).
#pragma once

#include <functional>

#include "editor/toolhost.h"

namespace kv {

class TFastLayerList;


// The screen cursors of the tools: 5 zoom, 6 hand, 7 select, 8 magic, 9 fill, 13 pen, and the
// system I-beam (crIBeam); 0 the default.
int ToolCursor(int Tool);
// Pen, connected line, rectangles, ovals, fill, colour replacer and spline: the tools that
// draw, the text tool not counted.
constexpr bool IsDrawingTool(int Tool) { return (Tool >= ToolPen && Tool <= ToolColorReplacer) || Tool == ToolSplineCurve; }

// What choosing a tool does to the active image window.
class TToolWindow {
public:
    virtual ~TToolWindow() = default;
    // The current frame's layer stack; null when none.
    virtual TFastLayerList* GetToolLayers() = 0;
    virtual void HideBrushPreview() = 0;
    virtual void RefreshView() = 0;
    // Removes the guide lines (the rubber band of a selection or shape).
    virtual void ClearGuideRect() = 0;
    // Closes the text tool's font window, its text committed.
    virtual void CloseFontDialog() = 0;
    // Forgets the clicked vertices of Connect Line, Spline Curve and Lasso.
    virtual void ClearVertices() = 0;
};

class TToolState {
public:
    // 0 .. 16; set only through SelectTool.
    int GetCurrentTool() const { return currentTool_; }
    // Makes Tool current. Active: the active image window or null.
    void SelectTool(int Tool, TToolWindow* Active);
    int GetToolCursor() const { return ToolCursor(currentTool_); }

    // Every open image window's view takes the cursor.
    std::function<void(int Cursor)> OnCursor;
    // The preview player redraws.
    std::function<void()> OnPreviewDirty;

private:
    int currentTool_ = ToolMagnifier;
};

}  // namespace kv
