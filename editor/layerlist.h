// The layer list of the main window as a model without widgets: its rows (TMvLayerBtn) with
// their buttons, name and thumbnail, their layout, the active and marked rows, clicks, drags
// and the events the host answers. It knows nothing of documents; the widget
// (editor/qt/layerlist.h) paints what it holds and forwards the mouse to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

class TMvLayerListBoxModel;
class TMvFrameListBoxModel;

// True when (X, Y) lies in R (right and bottom exclusive).
constexpr bool PointInRect(const TRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// The colours of the rows and cells (0x00RRGGBB).
constexpr uint32_t RowColorNormal = 0xC0C0C0;  // silver
constexpr uint32_t RowColorMarked = 0x000080;  // navy
constexpr uint32_t ButtonFaceColor = 0xF0F0F0;

// Glyph indexes of the row buttons, in the order of the glyph list.
enum : int {
    GlyphEyeClose = 0,
    GlyphEyeOpen = 1,
    GlyphNoLock = 2,
    GlyphLockAll = 3,
    GlyphLockTrans = 4,
    GlyphTrans = 5,
    GlyphAlpha = 6,
    GlyphConfig = 7,
    GlyphCount = 8
};
// The resource names of the glyphs, and the glyph size for the screen (12, 18 or 24).
extern const char* const LayerGlyphNames[GlyphCount];
int GetGlyphSize();

// The parts of a row the mouse can hit.
enum class TLayerRowPart { None, Row, Show, Lock, Alpha, Config, Name, Thumbnail };

enum class TMouseKey { Left, Right, Middle };

// One row: a layer's state as the host shows it. None of its setters raise events.
class TMvLayerBtn {
public:
    explicit TMvLayerBtn(TMvLayerListBoxModel* AOwner);

    void SetCaption(const std::string& Value);
    const std::string& GetCaption() const { return caption_; }
    void SetShowState(bool Value);
    bool GetShowState() const { return shown_; }
    void SetAlphaState(bool Value);
    bool GetAlphaState() const { return alpha_; }
    // Kept within 0 .. 2.
    void SetLockState(int Value);
    int GetLockState() const { return lock_; }
    // The hint of the current lock state.
    std::string GetLockHint() const;
    // The 24-bit thumbnail bitmap the host draws the layer into.
    TDIBSurface& GetThumbnail() { return thumbnail_; }
    const TDIBSurface& GetThumbnail() const { return thumbnail_; }
    void SetThumbnailSize(int AWidth, int AHeight);
    // Asks the widget to show the thumbnail again.
    void RepaintThumbnail();
    int GetIndex() const;
    // Marked: the navy look (the active row answers marked too).
    bool GetSelected() const { return navy_; }
    void SetSelected(bool Value);
    void SetActiveLook(bool Active) { SetSelected(Active); }
    uint32_t GetColor() const { return navy_ ? RowColorMarked : RowColorNormal; }
    uint32_t GetTextColor() const { return navy_ ? 0xFFFFFF : 0x000000; }
    void SetAlphaButtonVisible(bool Value);
    void SetLockButtonVisible(bool Value);
    bool GetAlphaButtonVisible() const { return alphaVisible_; }
    bool GetLockButtonVisible() const { return lockVisible_; }
    void SetThumbnailLeft(bool Value);
    bool GetThumbnailLeft() const { return thumbnailLeft_; }
    // Lays out the thumbnail and the name label, and the buttons left to right.
    void ArrangeControls();
    void ArrangeButtons();
    // The glyph each button shows.
    int GetShowGlyph() const { return shown_ ? GlyphEyeOpen : GlyphEyeClose; }
    int GetLockGlyph() const { return GlyphNoLock + lock_; }
    int GetAlphaGlyph() const { return alpha_ ? GlyphAlpha : GlyphTrans; }
    // The part under a point in row coordinates.
    TLayerRowPart PartAt(int X, int Y) const;

    // The row in the list's content coordinates, and its children in row coordinates (an
    // empty rectangle for a hidden button).
    TRect Bounds{};
    TRect ShowRect{};
    TRect LockRect{};
    TRect AlphaRect{};
    TRect ConfigRect{};
    TRect NameRect{};
    TRect ThumbRect{};
    TMvLayerListBoxModel* Owner = nullptr;

private:
    void Changed() const;

    std::string caption_ = "LAYER";
    bool shown_ = true;
    bool alpha_ = false;
    int lock_ = 0;
    bool navy_ = false;
    bool alphaVisible_ = true;
    bool lockVisible_ = true;
    bool thumbnailLeft_ = false;
    TDIBSurface thumbnail_;
};

// The events of the list; row indexes count from the bottom layer.
using TMvClickEvent = std::function<void(int Index)>;
using TMvShowEvent = std::function<void(int Index, bool& Accept)>;
using TMvAlphaEvent = std::function<void(int Index, bool& Accept)>;
using TMvLockEvent = std::function<void(int Index, int NewState, bool& Accept)>;
using TOrderEvent = std::function<void(int OldIndex, int NewIndex, bool& Accept)>;
using TActiveEvent = std::function<void(int Index, bool& Accept)>;
using TActiveChangedEvent = std::function<void(int OldIndex, int NewIndex)>;

class TMvLayerListBoxModel {
public:
    TMvLayerListBoxModel();
    ~TMvLayerListBoxModel();
    TMvLayerListBoxModel(const TMvLayerListBoxModel&) = delete;
    TMvLayerListBoxModel& operator=(const TMvLayerListBoxModel&) = delete;

    // ---- Rows ----
    TMvLayerBtn* AddButton(bool DoArrange);
    void DeleteButton(int Index);
    // Frees every row; no active row, no events.
    void Clear();
    TMvLayerBtn* GetButton(int Index) const;
    int GetCount() const { return int(rows_.size()); }
    int IndexOfButton(const TMvLayerBtn* Row) const;
    TMvLayerBtn* GetActiveButton() const { return active_; }
    int GetActiveIndex() const { return IndexOfButton(active_); }
    void SetActiveButton(TMvLayerBtn* Row);
    void Arrange();
    void SetUpdating(bool Value);
    bool GetUpdating() const { return updating_; }
    int GetDefaultWidth() const;
    void SetThumbnailLeft(bool Value);
    bool GetThumbnailLeft() const { return thumbnailLeft_; }
    void SetErasedBkGnd(bool Value);
    bool GetErasedBkGnd() const { return erasedBkGnd_; }

    // ---- Geometry: the widget tells its sizes, the model keeps the vertical scroll ----
    void SetClientSize(int AWidth, int AHeight);
    int GetWidth() const { return width_; }
    int GetClientHeight() const { return clientHeight_; }
    int ScrollBarWidth = 16;
    // The height all rows take (the scroll range), frozen while updating.
    int GetContentHeight() const { return contentHeight_; }
    int GetScrollPos() const { return scrollPos_; }
    void SetScrollPos(int Value);
    void ScrollInView(const TMvLayerBtn* Row);
    // The row under a point of the client area (scroll included); -1 when none, and its part.
    int RowAt(int X, int Y, TLayerRowPart* Part = nullptr) const;
    // The drop marker around the target row in content coordinates (empty when hidden).
    TRect GetDropMarker() const;
    int GetDropTarget() const { return dropTarget_; }

    // ---- Mouse (client coordinates) ----
    // A press: a button starts tracking its click; the row part remembers the press point;
    // the right button activates the row and asks for the popup menu.
    void MouseDown(int X, int Y, TMouseKey Key);
    // The index of the row that starts dragging now, else -1.
    int MouseMove(int X, int Y);
    void MouseUp(int X, int Y, TMouseKey Key, bool Ctrl, bool Shift);
    // A row (Source, -1 for anything else) dragged over the row under (X, Y); true when a drop
    // there would be taken.
    bool DragOver(int Source, int X, int Y);
    void DragDrop(int Source, int X, int Y);
    void EndDrag();
    // The button a press is tracking, and whether the cursor is still on it.
    TLayerRowPart GetPressedPart(bool* Inside = nullptr) const;
    int GetPressedRow() const { return pressedRow_; }

    // ---- Properties ----
    bool MultiSelect = false;
    int ButtonHeight = 32;
    bool ShowAlphaButton = true;
    bool ShowLockButton = true;
    int ImageWidth = 28;
    int ImageHeight = 28;
    TMvFrameListBoxModel* Frames = nullptr;
    // Hints the host may set before rows are made; empty ones take the built-in texts.
    std::string HintShow, HintAlpha, HintConfig;
    std::string HintLock[3];
    std::string GetHint(TLayerRowPart Part, int LockState) const;

    // ---- Events ----
    TMvClickEvent OnConfigClick;
    TMvShowEvent OnShowClick;
    TMvAlphaEvent OnAlphaClick;
    TMvLockEvent OnLockClick;
    TOrderEvent OnOrderChange;
    TActiveEvent OnActiveChange;
    TActiveChangedEvent OnActiveChanged;
    // For the widget: something to show changed; the popup menu at a point of the client area.
    std::function<void()> OnChanged;
    std::function<void(int X, int Y)> OnPopup;

    void Changed() const;

private:
    void ClickButton(int Index, TLayerRowPart Part);
    void UpdateContentHeight();

    std::vector<std::unique_ptr<TMvLayerBtn>> rows_;
    TMvLayerBtn* active_ = nullptr;
    TPoint press_{-1, 0};
    int pressRow_ = -1;
    int pressedRow_ = -1;
    TLayerRowPart pressedPart_ = TLayerRowPart::None;
    bool pressedInside_ = false;
    int dropTarget_ = -1;
    bool updating_ = false;
    bool erasedBkGnd_ = true;
    bool thumbnailLeft_ = false;
    int width_ = 0;
    int clientHeight_ = 0;
    int contentHeight_ = 0;
    int scrollPos_ = 0;
};

}  // namespace kv
