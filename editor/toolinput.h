// TToolInput: the image window's tool input without the display. It turns presses, moves and
// releases (button, shift state, client point, time) on the paint box and its margin into the
// operations of the seventeen tools: the drag states, panning, snapping to the grid, the square,
// axis and stair-step constraints, colour picking, the selection modifier, the cursors and the
// status reports. What each tool does with an event is its object of editor/tools.h; what the
// drawing tools draw is TDrawTools.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "document/cgs_select.h"
#include "editor/drawtools.h"
#include "editor/editview.h"
#include "editor/toolhost.h"

namespace kv {

class TFastLayerList;
class TFrameList;
class TGridDataSet;

enum class TToolButton : uint8_t { Left, Right, Middle };

// One pointer event: the point in the receiving widget's client coordinates, the same point on
// the screen, the shift state (ssShift | ssAlt | ssCtrl) and the event's time in milliseconds.
struct TToolPointer {
    TPoint Client{};
    TPoint Screen{};
    unsigned Shift = 0;
    uint64_t Time = 0;
};

// The keys the tool input follows.
enum class TToolKey : uint8_t { Other, Shift, Alt, Space, Escape };

// No guide rectangle.
constexpr TRect NoGuideRect{-1, -1, -1, -1};

// Drag states.
enum : uint8_t {
    dsIdle = 0,
    dsTool = 1,
    dsPan = 2,
    dsMove = 3,
    dsHandleFirst = 4,   // 4..11: the eight handles of the selection frame (HandleDragState)
    dsHandleLast = 11,
    dsRotate = 12,
    dsRight = 13,
};

// Whether a hit is one of the eight handles of the selection frame, and of those the corners.
constexpr bool IsFrameHandle(TSelectionHit Hit) { return Hit >= TSelectionHit::TopLeft && Hit <= TSelectionHit::Right; }
constexpr bool IsCornerHandle(TSelectionHit Hit)
{
    return Hit >= TSelectionHit::TopLeft && Hit <= TSelectionHit::BottomRight;
}
// The drag state of a handle, and the handle a handle's drag state drags.
constexpr uint8_t HandleDragState(TSelectionHit Handle)
{
    return uint8_t(dsHandleFirst + int(Handle) - int(TSelectionHit::TopLeft));
}
constexpr TSelectionHit DraggedHandle(uint8_t State)
{
    return TSelectionHit(int(State) - dsHandleFirst + int(TSelectionHit::TopLeft));
}

// What the tool input asks of and tells its window. Every hook has a default, so a test
// fills only those it watches.
struct TToolWindowHooks {
    std::function<bool()> IsCurrentDocument;          // default: true
    std::function<void()> BringToFront;
    std::function<void()> FocusScrollBox;
    std::function<void(bool ZoomIn, bool Fit)> ZoomStep;
    std::function<void(const TRect& R, bool CopyNow)> RefreshRect;
    std::function<void()> RefreshView;
    std::function<void(int Cursor)> SetPaintBoxCursor;
    std::function<void(int Cursor)> SetScreenCursor;
    // Pick mode ended: replay a move at the cursor's position.
    std::function<void()> ReplayMove;
    // The guide rectangle or crosshair changed (GuideRect; (-1, -1, -1, -1): none).
    std::function<void()> GuidesChanged;
    // The brush preview at an image point (Show false: hide it).
    std::function<void(const TPoint& P, bool Show)> BrushPreview;
    // The current layer's pixels changed: thumbnail and animation preview.
    std::function<void()> LayerChanged;
    std::function<void()> AutoSave;
    // The loupe follows LastPoint.
    std::function<void(const TPoint& P)> Loupe;
    // The text tool's font dialog is open.
    std::function<bool()> FontDialogOpen;
    // The selection tools' operations (made at a press, dragged, ended at a release); the
    // window provides them with its selection.
    std::function<void(int Tool, const TPoint& P)> MakeSelection;
    std::function<void(uint8_t State, const TPoint& P, unsigned Shift)> DragSelection;
    std::function<void(uint8_t State, int Tool, const TPoint& P)> EndSelection;
    std::function<void()> FinishFloating;
    std::function<void(const TPoint& P)> PlaceText;
    // Whether the tablet's eraser end is in use.
    std::function<bool()> TabletEraser;
};

class TToolInput {
public:
    explicit TToolInput(TEditView& AView);

    TEditView& View;
    TToolWindowHooks Hooks;
    TDrawTools Tools;

    // ---- What the window gives ----------------------------------------------------------
    // Takes the window's document, current layers and snap grid before each event; the plain
    // host's tile follows the layers.
    void TakeWindowState(TFrameList* ADocument, TFastLayerList* ALayers, int ALayerIndex,
                         const TGridDataSet* AGridSet, bool ASnapEnabled);
    TFrameList* Document = nullptr;
    TFastLayerList* Layers = nullptr;
    int LayerIndex = 0;
    // The snap grid (the window's custom grid) and its switch.
    const TGridDataSet* GridSet = nullptr;
    bool SnapEnabled = false;
    // Space is down (the window's event filter follows it, without autorepeat).
    bool SpaceDown = false;
    // The host; GetToolHost() when null.
    TToolHost* Host = nullptr;

    // ---- State --------------------------------------------------------------------------
    uint8_t DragState = dsIdle;
    TPoint DragStart{};
    TPoint LastPoint{};
    TPoint LastScreenPoint{};
    TPoint PressPoint{};
    uint8_t VertexMode = 0;
    int ToolToRestore = ToolRectSelection;  // ToolRectSelection: none
    bool PickMode = false;
    uint8_t SelectionModifier = 0;
    TPoint MoveOffset{};
    double RotateOffset = 0;
    // The guide rectangle from DragStart to LastPoint ((-1, -1, -1, -1): none; right and
    // bottom -1: a crosshair at left, top).
    TRect GuideRect{-1, -1, -1, -1};
    // The main window swallows the next right release (a right drag became a selection).
    bool SwallowRightRelease = false;
    int PaintBoxCursor = crDefault;
    int ScreenCursor = crDefault;
    uint64_t LastTime = 0;

    // ---- Events --------------------------------------------------------------------------
    // A message box shown while a press or a move is handled (a refusal) ends the drag then,
    // as the release the box takes would.
    void MouseDown(TToolButton Button, const TToolPointer& P);
    // FromPaintBox false: the window itself replays the press as the first move.
    void MouseMove(const TToolPointer& P, bool FromPaintBox = true);
    void MouseUp(TToolButton Button, const TToolPointer& P);
    // Presses, moves and releases in the margin around the image (scroll-box client points).
    void MarginMouseDown(TToolButton Button, const TToolPointer& P);
    void MarginMouseMove(const TToolPointer& P);
    void MarginMouseUp(TToolButton Button, const TToolPointer& P);
    void KeyDown(TToolKey Key, unsigned Shift);
    // Whether Alt pressed now is the tools' own ("Popup" 0, no drag): it begins the colour pick
    // mode of a pick tool with "PickColorAltClick" (with vertices it does nothing, yet is still
    // taken), or the subtract mode of a selection tool over an untouched active selection. The
    // window then keeps it from the menu bar.
    bool TakesAltKey() const;
    void KeyUp(TToolKey Key, unsigned Shift);
    // The modifier key that subtracts from the selection is no longer down (its release may
    // reach another window, so the window watches the key): the selection cursor is the plain one.
    void ModifierKeyReleased();
    // Esc dispatched by the main window.
    void CancelLastVertex();
    void ClearVertices();

    // ---- What the tool objects use --------------------------------------------------------
    bool SelectionActive() const;
    bool FloatingUntouched() const;
    // The floating selection's rectangle, else the selection's bounds.
    TRect SelectionRect() const;
    // The image point under a client point; corner tools round to the nearest pixel corner.
    TImagePointFrac ImagePoint(const TPoint& Client, int Tool) const;
    // The current layer may be drawn on; a refusal ends the drag.
    bool LayerChecks();
    // A temporary tool switches back to the one it stood in for.
    void RestoreTool();
    // The part of the selection frame under a client point (None without a selection layer),
    // and the same for a press, which finds nothing while no selection is made.
    TSelectionHit SelectionHitAt(const TPoint& Client) const;
    TSelectionHit PressHit(const TPoint& Client) const;
    // Starts dragging a handle, the rotation handle or the inside of the selection.
    void StartSelectionDrag(TSelectionHit Hit);
    // Sets GuideRect and tells the window.
    void SetGuide(const TRect& R);
    void SetPaintBoxCursor(int Cursor);
    // The colour under the press of a right click (Shift: the other layers' rule, Ctrl: into
    // the second colour); the first colour also takes the alpha on a layer with an alpha plane.
    void RightClickPick(unsigned Shift);

    // ---- Operations ----------------------------------------------------------------------
    void SetColorPickMode(bool On);
    void UpdateModifierCursor();
    // The pixel value at (X, Y): of the current layer only, or the topmost visible layer that
    // shows a pixel there; Alpha 255 without an alpha plane.
    int64_t PickColor(int X, int Y, bool CurrentLayerOnly, int& Alpha) const;
    std::string GetModifierHint() const;
    void SnapStartPoint(TPoint& P) const;
    void SnapDragPoint(TPoint& P) const;
    void SnapEndPoint(TPoint& P) const;
    // The modifier key ("Popup" 0: Alt, 1: Space) is held for this shift state.
    bool ModifierHeld(unsigned Shift) const;
    TToolHost& GetHost() const { return Host ? *Host : GetToolHost(); }
    int CurrentTool() const { return GetHost().GetCurrentTool(); }
    bool HasVertices() const { return Tools.Vertices.GetCount() > 0; }

    // The language's texts of the modifier hints, in the order of TToolHint (editor/tools.h).
    static std::string HintTexts[11];

private:
    void press(TToolButton Button, const TToolPointer& P);
    void move(const TToolPointer& P, bool FromPaintBox);
    // Ends the drag when a message box was shown since BoxesBefore.
    void endDragAfterBox(unsigned long BoxesBefore, const TToolPointer& P);
    void pick(unsigned Shift);
    void report(bool IsLine, const TRect& Measure);
    void syncTools();
};

// Tool groups (the traits of the tools' objects).
bool IsPickTool(int Tool);
bool IsSelectionTool(int Tool);
bool IsCornerTool(int Tool);
bool IsVertexTool(int Tool);

}  // namespace kv
