// The frame strip of the main window as a model without widgets: its cells (TMvFrameBtn), the
// panel's first visible cell and the scroll bar's range, the active and marked cells, clicks on
// the cells and their configuration buttons, drags with their drop target, what painting
// draws, and the timing of the auto-scroll while something is dragged over it. It knows
// nothing of documents; the widget (editor/qt/framestrip.h) paints and forwards the mouse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/layerlist.h"
#include "platform/types.h"

namespace kv {

class TMvFrameListBoxModel;

class TMvFrameBtn {
public:
    explicit TMvFrameBtn(TMvFrameListBoxModel* AOwner) : Owner(AOwner) {}

    void SetCaption(const std::string& Value);
    const std::string& GetCaption() const { return caption_; }
    int GetIndex() const;
    bool GetSelected() const { return BackColor == RowColorMarked; }
    void SetSelected(bool Value);
    void SetActiveLook(bool Active);
    bool IsActive() const;
    // The cell in panel coordinates.
    TRect GetRect() const;

    TMvFrameListBoxModel* Owner = nullptr;
    uint32_t TextColor = 0x000000;
    uint32_t BackColor = RowColorNormal;
    bool DropTarget = false;
    bool ConfigPressed = false;
    // Bumped whenever the host should draw the thumbnail again.
    uint64_t Version = 0;

private:
    std::string caption_;
};

// The events of the strip; TActiveEvent and TOrderEvent as the layer list's.
using TNotifyEvent = std::function<void()>;
using TOrderedEvent = std::function<void(int OldIndex, int NewIndex)>;
using TDropLayerEvent = std::function<void(int Index, int LayerRow)>;
// The host draws a cell's thumbnail into Target, a 24-bit bitmap of Rect's size that the
// widget then shows at Rect of the panel.
using TFrameDrawEvent = std::function<void(TMvFrameBtn& Cell, const TRect& Rect, TDIBSurface& Target)>;
// What is dragged over the strip.
enum class TDragSource { None, FrameCell, LayerRow };
using TDragOverEvent = std::function<void(TDragSource Source, int X, int Y, bool& Accept)>;

// The scroll bar as the widget shows it.
struct TFrameScrollBar {
    bool Enabled = false;
    int Position = 0;
    int Max = 0;
    int PageSize = 0;
    int LargeChange = 1;
};

// What painting draws for one cell (panel coordinates).
struct TFrameCellPaint {
    int Index = 0;
    TRect Cell{};
    TRect Thumbnail{};
    TRect ConfigButton{};   // empty without ConfigButton
    TPoint Caption{};
    bool ThumbnailVisible = false;
};

class TMvFrameListBoxModel {
public:
    TMvFrameListBoxModel();
    ~TMvFrameListBoxModel();
    TMvFrameListBoxModel(const TMvFrameListBoxModel&) = delete;
    TMvFrameListBoxModel& operator=(const TMvFrameListBoxModel&) = delete;

    // ---- Cells ----
    TMvFrameBtn* AddButton(bool DoArrange);
    TMvFrameBtn* InsertButton(int Index, bool DoArrange);
    void DeleteButton(int Index, bool DoArrange);
    void ExchangeButtons(int Index1, int Index2, bool DoArrange);
    void Clear();
    TMvFrameBtn* GetButton(int Index) const;
    int GetCount() const { return int(cells_.size()); }
    int IndexOfButton(const TMvFrameBtn* Cell) const;
    TMvFrameBtn* GetActiveButton() const { return active_; }
    int GetActiveIndex() const { return IndexOfButton(active_); }
    void SetActiveButton(TMvFrameBtn* Cell);
    void ClearActive() { active_ = nullptr; }
    void SetDropTarget(TMvFrameBtn* Cell);
    TMvFrameBtn* GetDropTarget() const { return dropTarget_; }
    void Arrange();
    void MakeVisible(const TMvFrameBtn* Cell);
    int GetTopIndex() const { return topIndex_; }
    void SetTopIndex(int Value);
    void RepaintCells() const;
    void ClearSelection();
    int GetSelectedCount() const;
    // The marked cells' indexes, ascending (the active cell included).
    std::vector<int> GetSelectedIndexes() const;

    // ---- Geometry ----
    int CellWidth;
    int CellHeight;
    // The widget's sizes: its client width, the system scroll bar's height and arrow width.
    void SetPanelWidth(int Value);
    int GetPanelWidth() const { return panelWidth_; }
    int ScrollBarHeight = 16;
    int ScrollArrowWidth = 16;
    int GetPanelHeight() const { return CellHeight + 2; }
    const TFrameScrollBar& GetScrollBar() const { return bar_; }
    // The user moved the scroll bar.
    void ScrollBarChanged(int Position);
    // The cell under a panel x position; -1 outside the panel or the cells.
    int IndexAt(int X) const;
    // The cells painting a clip range of the panel draws, and the strip right of the last.
    std::vector<TFrameCellPaint> CellsToPaint(int ClipLeft, int ClipRight) const;
    TRect GetFillRect() const;
    TRect GetConfigRect(int Index) const;

    // ---- Mouse (panel coordinates) ----
    void MouseDown(int X, int Y);
    // True when a cell drag starts now.
    bool MouseMove(int X, int Y);
    void MouseUp(int X, int Y, bool Ctrl, bool Shift);
    bool DragOver(TDragSource Source, int X, int Y);
    void DragDrop(TDragSource Source, int X, int Y, int LayerRow);
    void EndDrag();
    int GetPressedIndex() const { return pressed_; }
    bool IsTracking() const { return tracking_; }

    // ---- Properties and events ----
    bool MultiSelect = true;
    bool ConfigButton = true;
    TActiveEvent OnActiveChange;
    TNotifyEvent OnActiveChanged;
    // Ctrl- or Shift-click marked or unmarked cells.
    TNotifyEvent OnMarksChanged;
    TOrderEvent OnOrderChange;
    TOrderedEvent OnOrderChanged;
    TMvClickEvent OnConfigClick;
    TDropLayerEvent OnDropLayer;
    TFrameDrawEvent OnDraw;
    TDragOverEvent OnDragOverEnabled;
    // For the widget: repaint the panel (Now: at once), the scroll bar changed, auto-scroll
    // starts (a drag came over the strip) or ends.
    std::function<void(bool Now)> OnInvalidate;
    std::function<void()> OnScrollBarChanged;
    std::function<void(bool Start)> OnAutoScroll;

    void Invalidate(bool Now = false) const;

private:
    void UpdateBar();
    void SetAutoScroll(bool Value);
    bool Accepts(TDragSource Source, int X, int Y);

    std::vector<std::unique_ptr<TMvFrameBtn>> cells_;
    TMvFrameBtn* active_ = nullptr;
    TMvFrameBtn* dropTarget_ = nullptr;
    int panelWidth_ = 0;
    int topIndex_ = 0;
    TFrameScrollBar bar_;
    TPoint press_{-1, 0};
    int pressed_ = -1;
    bool tracking_ = false;
    bool scrolling_ = false;
    bool autoScroll_ = false;
};

// When the strip scrolls while something is dragged over it: Tick runs every TickPeriod ms
// with the cursor in panel coordinates and gives the step to scroll (-1, 0 or +1).
class TMvFrameScrollTimer {
public:
    static constexpr int TickPeriod = 10;
    int Tick(int X, int Y, int PanelWidth, int PanelHeight);
    void Reset();
    int Zone = 0;
    int Countdown = 0;
};

}  // namespace kv
