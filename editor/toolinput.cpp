// The image window's tool input: presses, moves and releases turned into the tools' operations.
#include "editor/toolinput.h"

#include <algorithm>
#include <cstdlib>

#include "document/cgs.h"
#include "document/griddata.h"
#include "platform/msgbox.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"
#include "editor/tools.h"

namespace kv {

// Turns the mouse and key events of an image window into tool operations. A press records the
// start point and sets DragState; each move is converted to image coordinates, snapped,
// constrained and handed to a pan, the tool, the selection or a right drag; the release finishes
// the operation and returns to dsIdle. Each of these first passes the window's state on to Tools
// through syncTools. TakeWindowState must have supplied the layers, as no tool work is done
// without them. Margin events are shifted into paint box coordinates and follow the same path.
bool IsPickTool(int Tool) { return ToolObject(Tool).Has(TToolTrait::Picks); }

bool IsSelectionTool(int Tool) { return ToolObject(Tool).Has(TToolTrait::Selects); }

bool IsCornerTool(int Tool) { return ToolObject(Tool).Has(TToolTrait::Corners); }

bool IsVertexTool(int Tool) { return ToolObject(Tool).Has(TToolTrait::Vertices); }

namespace {

int Sign(int64_t V) { return V < 0 ? -1 : 1; }

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t A, int64_t B)
{
    // Division truncates toward zero, so a negative remainder needs one step down: -3 by 8 gives 0
    // with remainder -3, and so -1.
    const int64_t q = A / B;
    return (A % B != 0 && A < 0) ? q - 1 : q;
}

// Callers compute in 64 bits and come back through here, so points near the int limits saturate
// instead of wrapping.
int32_t Clamp32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

std::string TToolInput::HintTexts[11];

TToolInput::TToolInput(TEditView& AView) : View(AView) {}

// The pointers are stored, not the objects, so the window must call this again before any of them
// goes away. A default host also gets its tile matched to the new layers' depth and colours here.
void TToolInput::TakeWindowState(TFrameList* ADocument, TFastLayerList* ALayers, int ALayerIndex,
                                 const TGridDataSet* AGridSet, bool ASnapEnabled)
{
    Document = ADocument;
    Layers = ALayers;
    LayerIndex = ALayerIndex;
    GridSet = AGridSet;
    SnapEnabled = ASnapEnabled;
    if (auto* plain = dynamic_cast<TDefaultToolHost*>(&GetHost()); plain && Layers)
        plain->FollowLayers(*Layers);
}

// Runs at the start of every press, move, release and vertex command, so Tools does not work with
// a layer stack or host from an earlier event.
void TToolInput::syncTools()
{
    Tools.Document = Document;
    Tools.Layers = Layers;
    Tools.LayerIndex = LayerIndex;
    Tools.Host = &GetHost();
    Tools.OnRefreshRect = Hooks.RefreshRect;
    Tools.OnRefreshView = Hooks.RefreshView;
    Tools.OnLayerChanged = Hooks.LayerChanged;
}

bool TToolInput::ModifierHeld(unsigned Shift) const
{
    return GetHost().GetPopupSetting() == 0 ? (Shift & ssAlt) != 0 : SpaceDown;
}

bool TToolInput::SelectionActive() const { return Layers && Layers->SelectionActive; }

bool TToolInput::FloatingUntouched() const { return !Layers || Layers->IsFloatingUnchanged(); }

TRect TToolInput::SelectionRect() const
{
    TRect r{};
    if (!Layers)
        return r;
    if (Layers->GetFloatingRect(r))
        return r;
    return Layers->Selection ? Layers->Selection->Bounds : r;
}

TImagePointFrac TToolInput::ImagePoint(const TPoint& Client, int Tool) const
{
    TImagePointFrac f = View.ClientToImageFrac(Client);
    // Corner tools address the lines between pixels, so the nearest one is taken: column 4 with a
    // fraction of 0.7 gives 5. Other tools keep pixel 4.
    if (IsCornerTool(Tool)) {
        f.Point.X = Clamp32(int64_t(f.Point.X) + Round(f.FracX));
        f.Point.Y = Clamp32(int64_t(f.Point.Y) + Round(f.FracY));
    }
    return f;
}

bool TToolInput::LayerChecks()
{
    TToolHost& host = GetHost();
    // The host runs this before it shows a message, so the drag is already idle when the box takes
    // over and endDragAfterBox has nothing to end.
    auto refuse = [this] { DragState = dsIdle; };
    if (host.CheckLayerLocked(refuse) || host.CheckLayerInvisible(refuse)) {
        DragState = dsIdle;
        return false;
    }
    return true;
}

// ToolRectSelection doubles as the mark for nothing to restore, as it is the very tool a right
// drag borrows.
void TToolInput::RestoreTool()
{
    if (ToolToRestore != ToolRectSelection) {
        GetHost().SelectTool(ToolToRestore);
        ToolToRestore = ToolRectSelection;
    }
}

TSelectionHit TToolInput::SelectionHitAt(const TPoint& Client) const
{
    if (!Layers || !Layers->Selection)
        return TSelectionHit::None;
    const TRect visible = View.ScrollBox.GetVisibleRect();
    return Layers->Selection->HitTest(Clamp32(int64_t(Client.X) + visible.Left),
                                      Clamp32(int64_t(Client.Y) + visible.Top), View.Zoom);
}

TSelectionHit TToolInput::PressHit(const TPoint& Client) const
{
    return SelectionActive() ? SelectionHitAt(Client) : TSelectionHit::None;
}

// Chooses the drag from the part hit; a miss leaves DragState as it is. Layers->Selection is used
// without a test, so Hit must come from PressHit or SelectionHitAt, which return None when there
// is no selection.
void TToolInput::StartSelectionDrag(TSelectionHit Hit)
{
    if (IsFrameHandle(Hit))
        DragState = HandleDragState(Hit);
    else if (Hit == TSelectionHit::Rotate) {
        DragState = dsRotate;
        RotateOffset = Layers->Selection->GetRotateHandleOffset(View.Zoom);
    } else if (Hit == TSelectionHit::Inside) {
        DragState = dsMove;
        const TRect r = SelectionRect();
        // Top-left corner minus press point, so that the grip can stay the same: a left edge at 40
        // pressed at 50 gives -10, and a pointer at 60 then stands for 50.
        MoveOffset = TPoint{r.Left - DragStart.X, r.Top - DragStart.Y};
    }
}

void TToolInput::SetGuide(const TRect& R)
{
    GuideRect = R;
    if (Hooks.GuidesChanged)
        Hooks.GuidesChanged();
}

void TToolInput::SetPaintBoxCursor(int Cursor)
{
    PaintBoxCursor = Cursor;
    if (Hooks.SetPaintBoxCursor)
        Hooks.SetPaintBoxCursor(Cursor);
}

// ---- Snapping -------------------------------------------------------------------------------

void TToolInput::SnapStartPoint(TPoint& P) const
{
    if (!SnapEnabled || !GridSet)
        return;
    // Rounds down to the start of the cell: with cells of 8 from 0, 13 gives 8 and -3 gives -8. On
    // a grid with an offset, a point before the first line stays as it is, and cells below 2
    // pixels do not snap.
    const TGridData& g = GridSet->Main;
    if (g.X >= 2 && (g.StartX == 0 || P.X >= g.StartX))
        P.X = Clamp32(g.StartX + int64_t(g.X) * FloorDiv(int64_t(P.X) - g.StartX, g.X));
    if (g.Y >= 2 && (g.StartY == 0 || P.Y >= g.StartY))
        P.Y = Clamp32(g.StartY + int64_t(g.Y) * FloorDiv(int64_t(P.Y) - g.StartY, g.Y));
}

// Snaps the moving corner away from DragStart so that the touched cells are covered whole. With
// cells of 8 and a start at 8, a pointer at 13 goes out to 16, one at 3 goes back to 0, and one
// still at 8 goes to 16, which gives one full cell.
void TToolInput::SnapDragPoint(TPoint& P) const
{
    if (!SnapEnabled || !GridSet)
        return;
    const TGridData& g = GridSet->Main;
    if (g.X >= 2 && P.X >= g.StartX) {
        const int64_t cell = (int64_t(P.X) - g.StartX) / g.X;
        P.X = Clamp32(g.StartX + int64_t(g.X) * (P.X < DragStart.X ? cell : cell + 1));
    }
    if (g.Y >= 2 && P.Y >= g.StartY) {
        const int64_t cell = (int64_t(P.Y) - g.StartY) / g.Y;
        P.Y = Clamp32(g.StartY + int64_t(g.Y) * (P.Y < DragStart.Y ? cell : cell + 1));
    }
}

// Goes to the end of the cell whatever the direction, unlike SnapDragPoint: with cells of 8, both
// 8 and 13 give 16. A point before the grid's start stays.
void TToolInput::SnapEndPoint(TPoint& P) const
{
    if (!SnapEnabled || !GridSet)
        return;
    const TGridData& g = GridSet->Main;
    if (g.X >= 2 && P.X >= g.StartX)
        P.X = Clamp32(g.StartX + int64_t(g.X) * ((int64_t(P.X) - g.StartX) / g.X + 1));
    if (g.Y >= 2 && P.Y >= g.StartY)
        P.Y = Clamp32(g.StartY + int64_t(g.Y) * ((int64_t(P.Y) - g.StartY) / g.Y + 1));
}

// ---- Colour picking -------------------------------------------------------------------------

int64_t TToolInput::PickColor(int X, int Y, bool CurrentLayerOnly, int& Alpha) const
{
    Alpha = 255;
    if (!Layers)
        return 0;
    // Returns -1 for a point outside the layer. Answers tells whether the pixel is visible there:
    // an alpha other than 0, or a colour other than the transparent one.
    auto read = [&](const TCustomLayer& Layer, bool& Answers) -> int64_t {
        TDIBSurface* s = Layer.GetSurface();
        Answers = false;
        if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height)
            return -1;
        const uint32_t v = s->GetPixel(X, Y);
        if (Layer.HasAlpha()) {
            const int a = int(s->GetAlphaPlane()->GetPixel(X, Y));
            Answers = a != 0;
            // When the layers are searched, a transparent pixel must not leave its 0 in Alpha;
            // only the layer that answers sets it.
            if (Answers || CurrentLayerOnly)
                Alpha = a;
        } else {
            const TPixelKey t = Layer.GetTransColor();
            Answers = t < 0 || v != uint32_t(t);
        }
        return v;
    };
    bool answers = false;
    if (CurrentLayerOnly) {
        const TCustomLayer* layer = Layers->GetLayer(LayerIndex);
        if (!layer)
            return 0;
        const int64_t v = read(*layer, answers);
        return v < 0 ? 0 : v;
    }
    int64_t last = 0;
    // Goes from the top layer down to the first visible pixel. If every pixel is transparent, last
    // holds the colour of the lowest layer that was read.
    for (int i = Layers->GetCount() - 1; i >= 0; --i) {
        const TCustomLayer* layer = Layers->GetLayer(i);
        if (!layer || layer->Temporary || !layer->Visible)
            continue;
        const int64_t v = read(*layer, answers);
        if (v < 0)
            continue;
        last = v;
        if (answers)
            return v;
    }
    return last;
}

void TToolInput::pick(unsigned Shift)
{
    if (!PointInRect(DragStart.X, DragStart.Y, Tools.ImageRect()))
        return;
    int alpha = 255;
    // Shift inverts PickCurLayer for this one pick: with the setting on, holding Shift looks
    // through the visible layers instead.
    const int64_t v = PickColor(DragStart.X, DragStart.Y, ((Shift & ssShift) != 0) != PickCurLayer, alpha);
    if (Shift & ssCtrl)
        GetHost().SetSecondColor(v);
    else
        GetHost().SetFirstColor(v);
}

void TToolInput::RightClickPick(unsigned Shift)
{
    if (!PointInRect(DragStart.X, DragStart.Y, Tools.ImageRect()))
        return;
    int alpha = 255;
    const int64_t v = PickColor(DragStart.X, DragStart.Y, ((Shift & ssShift) != 0) != PickCurLayer, alpha);
    if (Shift & ssCtrl) {
        GetHost().SetSecondColor(v);
        return;
    }
    GetHost().SetFirstColor(v);
    // Only the first colour takes the alpha along, and only when the current layer can hold one.
    const TCustomLayer* layer = Layers->GetLayer(LayerIndex);
    if (layer && layer->GetSurface() && layer->GetSurface()->HasAlphaPlane())
        GetHost().SetOpacity(alpha);
}

void TToolInput::SetColorPickMode(bool On)
{
    if (PickMode == On)
        return;
    // Set before the hooks run, since a replayed move reads PickMode to decide whether the tool
    // may hover again.
    PickMode = On;
    const int tool = CurrentTool();
    if (On) {
        SetGuide(NoGuideRect);
        if (ToolObject(tool).Has(TToolTrait::ShowsBrush)) {
            if (Hooks.BrushPreview)
                Hooks.BrushPreview(LastPoint, false);
            if (Hooks.RefreshView)
                Hooks.RefreshView();
        }
        ScreenCursor = crPick;
    } else {
        ScreenCursor = crDefault;
        if (Hooks.ReplayMove)
            Hooks.ReplayMove();
    }
    if (Hooks.SetScreenCursor)
        Hooks.SetScreenCursor(ScreenCursor);
    if (Hooks.Loupe)
        Hooks.Loupe(LastPoint);
}

void TToolInput::UpdateModifierCursor()
{
    const TTool& tool = ToolObject(CurrentTool());
    if (SelectionModifier != 0 && tool.Has(TToolTrait::Selects)) {
        const int c = tool.SelectionCursor(SelectionModifier);
        PaintBoxCursor = c;
        ScreenCursor = DragState == dsIdle ? c : crDefault;
    } else {
        PaintBoxCursor = SelectionActive() ? crDefault : GetHost().GetToolCursor();
        ScreenCursor = crDefault;
    }
    if (Hooks.SetPaintBoxCursor)
        Hooks.SetPaintBoxCursor(PaintBoxCursor);
    if (Hooks.SetScreenCursor)
        Hooks.SetScreenCursor(ScreenCursor);
}

std::string TToolInput::GetModifierHint() const
{
    std::vector<std::string> parts;
    ToolObject(CurrentTool()).Hints(*this, parts);
    std::string t;
    for (const std::string& p : parts)
        t += (t.empty() ? "" : "  ") + p;
    return t;
}

// ---- Press ----------------------------------------------------------------------------------

void TToolInput::MouseDown(TToolButton Button, const TToolPointer& P)
{
    const unsigned long boxes = MessageBoxesShown();
    press(Button, P);
    endDragAfterBox(boxes, P);
}

void TToolInput::MouseMove(const TToolPointer& P, bool FromPaintBox)
{
    const unsigned long boxes = MessageBoxesShown();
    move(P, FromPaintBox);
    endDragAfterBox(boxes, P);
}

// A press calls MouseMove, so this can run twice for one box; the inner call ends the drag and the
// outer one then finds dsIdle.
void TToolInput::endDragAfterBox(unsigned long BoxesBefore, const TToolPointer& P)
{
    // The box took the button's release: the drag ends here as that release would end it.
    if (MessageBoxesShown() == BoxesBefore || DragState == dsIdle)
        return;
    SwallowRightRelease = false;
    GetHost().SetRightDragging(false);
    MouseUp(DragState == dsRight ? TToolButton::Right : TToolButton::Left, P);
}

void TToolInput::press(TToolButton Button, const TToolPointer& P)
{
    syncTools();
    if (Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) {
        if (Hooks.BringToFront)
            Hooks.BringToFront();
        return;
    }
    if (!Layers)
        return;
    if (Hooks.FocusScrollBox)
        Hooks.FocusScrollBox();
    TToolHost& host = GetHost();
    const TTool& tool = ToolObject(host.GetCurrentTool());
    LastTime = P.Time;
    LastScreenPoint = P.Screen;
    PressPoint = P.Client;
    // The tool current at the press decides between pixel and corner coordinates. Snapping follows
    // below, so the distances of the later moves are measured from the snapped point.
    DragStart = ImagePoint(P.Client, tool.Number).Point;
    LastPoint = TPoint{-1, -1};
    SnapStartPoint(DragStart);

    if (Button == TToolButton::Middle) {
        if (!host.ExecuteHotKey(HotKeyMiddleButton, P.Shift))
            DragState = dsPan;
        return;
    }
    if (Button == TToolButton::Right) {
        tool.RightPress(*this, P);
        return;
    }

    // Left button.
    if (P.Shift & ssCtrl) {
        DragState = dsPan;
        return;
    }
    if (PickMode || tool.PicksAtPress(*this, P)) {
        pick(P.Shift);
        return;
    }
    // Set before Press so that the tool can replace it during its press, for example through
    // StartSelectionDrag or a refusal in LayerChecks.
    DragState = dsTool;
    bool eraser = false;
    if (!tool.Press(*this, P, eraser))
        return;
    // The press may have switched to a temporary tool.
    if (ToolObject(host.GetCurrentTool()).Has(TToolTrait::DrawsWithPen)) {
        Tools.FetchPen();
        Tools.Eraser = eraser;
        if (eraser) {
            const TCustomLayer* layer = Tools.GetLayer();
            const TPixelKey t = layer ? layer->GetTransColor() : NoPixelValue;
            // The eraser paints with the transparent colour for both halves of the pattern. Force
            // is needed because a host may otherwise return the tile it keeps for the current
            // colours.
            Tools.Tile = host.BuildTileDIB(t, t, true);
        }
    }
    // A first move at the press point lets the tool act on a click without motion; false keeps it
    // from being dropped as a repeat.
    MouseMove(P, false);
}

// ---- Move -----------------------------------------------------------------------------------

void TToolInput::move(const TToolPointer& P, bool FromPaintBox)
{
    syncTools();
    if ((Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) || !Layers)
        return;
    TToolHost& host = GetHost();
    const TTool& tool = ToolObject(host.GetCurrentTool());
    LastTime = P.Time;
    const TImagePointFrac f = ImagePoint(P.Client, tool.Number);
    const TPoint p = f.Point;

    if (tool.SkipsMove(*this, f))
        return;
    if (FromPaintBox && p.X == LastPoint.X && p.Y == LastPoint.Y && DragState == dsTool)
        return;
    LastPoint = p;

    // Snapping.
    const bool corners = tool.Has(TToolTrait::Corners);
    const bool vertexTool = tool.Has(TToolTrait::Vertices);
    const bool handle = DragState >= dsHandleFirst && DragState <= dsHandleLast;
    const TSelectionHit dragged = handle ? DraggedHandle(DragState) : TSelectionHit::None;
    if (DragState == dsTool) {
        if (corners)
            SnapDragPoint(LastPoint);
        else
            SnapStartPoint(LastPoint);
    } else if (dragged == TSelectionHit::TopRight || dragged == TSelectionHit::BottomLeft ||
               dragged == TSelectionHit::BottomRight || dragged == TSelectionHit::Bottom ||
               dragged == TSelectionHit::Right) {
        // A handle that moves the right or the bottom edge snaps that edge to a cell's end; of
        // the other two corners the top or the left edge snaps to a cell's start.
        TPoint q = LastPoint;
        // Both results are needed for the mixed corners: with cells of 8, (13, 13) becomes (8, 16)
        // for the bottom left and (16, 8) for the top right.
        SnapStartPoint(q);
        SnapEndPoint(LastPoint);
        if (dragged == TSelectionHit::BottomLeft)
            LastPoint.X = q.X;
        else if (dragged == TSelectionHit::TopRight)
            LastPoint.Y = q.Y;
    } else if (DragState != dsMove && DragState != dsRotate)
        SnapStartPoint(LastPoint);

    // Squares and circles.
    if (DragState == dsTool && corners && ModifierHeld(P.Shift)) {
        // The shorter side sets the size and each direction is kept: from (0, 0), a pointer at
        // (10, -4) becomes (4, -4).
        const int64_t dx = int64_t(LastPoint.X) - DragStart.X, dy = int64_t(LastPoint.Y) - DragStart.Y;
        if (std::llabs(dx) > std::llabs(dy))
            LastPoint.X = Clamp32(DragStart.X + Sign(dx) * std::llabs(dy));
        else
            LastPoint.Y = Clamp32(DragStart.Y + Sign(dy) * std::llabs(dx));
    }

    // Vertical, horizontal and stair-step lines.
    const int vertices = Tools.Vertices.GetCount();
    const bool lineState = DragState == dsTool && tool.Has(TToolTrait::StraightDrag);
    const bool vertexIdle = DragState == dsIdle && vertexTool && vertices >= 2;
    if (lineState || vertexIdle) {
        // An idle vertex tool measures from the last but one point, which is why vertexIdle asks
        // for at least two.
        const TPoint r = lineState ? DragStart : Tools.Vertices.GetPoint(vertices - 2);
        const int64_t dx = int64_t(LastPoint.X) - r.X, dy = int64_t(LastPoint.Y) - r.Y;
        if (P.Shift & ssShift) {
            if (std::llabs(dx) < std::llabs(dy))
                LastPoint.X = r.X;
            else
                LastPoint.Y = r.Y;
        } else if (vertexTool && ModifierHeld(P.Shift)) {
            // Counts pixels with both ends included and cuts the longer side to a whole multiple
            // of the shorter, so that all steps are equal. With dx 3 and dy 9 the counts are 4 and
            // 10; 10 / 4 * 4 is 8, so Y ends 7 from the start, two rows for each column.
            const int64_t x = std::llabs(dx) + 1, y = std::llabs(dy) + 1;
            if (x > 1 && y > 1) {
                if (x < y)
                    LastPoint.Y = Clamp32(r.Y + Sign(dy) * ((y / x) * x - 1));
                else
                    LastPoint.X = Clamp32(r.X + Sign(dx) * ((x / y) * y - 1));
            }
        }
    }

    bool isLine = false;
    TRect measure{};
    const bool pan = (DragState >= dsTool && DragState <= dsMove && ((P.Shift & ssCtrl) || tool.Has(TToolTrait::PansOnDrag))) ||
                     DragState == dsPan;
    if (pan) {
        if (GuideRect != NoGuideRect)
            SetGuide(NoGuideRect);
        // Last minus current makes the image follow the hand: a move of 10 pixels to the right
        // scrolls by -10.
        View.ScrollBox.ScrollBy(int64_t(LastScreenPoint.X) - P.Screen.X, int64_t(LastScreenPoint.Y) - P.Screen.Y);
        LastScreenPoint = P.Screen;
    } else {
        LastScreenPoint = P.Screen;
        if (DragState == dsTool) {
            if (!tool.Drag(*this, P, isLine, measure))
                return;
        } else if (DragState >= dsMove && DragState <= dsRotate) {
            if (Hooks.DragSelection)
                Hooks.DragSelection(DragState, LastPoint, P.Shift);
        } else if (DragState == dsRight) {
            const int mx = P.Client.X - PressPoint.X, my = P.Client.Y - PressPoint.Y;
            // Both axes must reach 5 pixels, so a slightly shaky right click stays a click.
            if (SelRightDrag && std::abs(mx) >= 5 && std::abs(my) >= 5) {
                ToolToRestore = tool.Number;
                host.SelectTool(ToolRectSelection);
                // Dragging left or up starts one pixel further: a press at column 10 dragged to
                // the left starts at 11, so the pressed pixel lies on the dragged side of the
                // start.
                const TPoint start{DragStart.X + (mx <= -5 ? 1 : 0), DragStart.Y + (my <= -5 ? 1 : 0)};
                TToolPointer press = P;
                // Held keys must not count for this made-up press; Ctrl would turn it into a pan.
                press.Shift = 0;
                press.Client = View.ImageToClient(start);
                SwallowRightRelease = true;
                host.SetRightDragging(true);
                // The right drag is over before the left press begins. That nested press also
                // handles its own first move, so this one returns after it.
                DragState = dsIdle;
                MouseDown(TToolButton::Left, press);
                return;
            }
        }
    }

    if (DragState == dsIdle && !PickMode)
        tool.Hover(*this, P, isLine, measure);
    report(isLine, measure);
    if (Hooks.Loupe)
        Hooks.Loupe(LastPoint);
    host.SetHintText(GetModifierHint());
}

void TToolInput::report(bool IsLine, const TRect& Measure)
{
    TCursorInfo info;
    info.X = LastPoint.X;
    info.Y = LastPoint.Y;
    info.Mode = IsLine ? 1 : 0;
    info.Rect = IsLine ? Measure : SelectionActive() ? SelectionRect() : GuideRect;
    const TCustomLayer* layer = Layers ? Layers->GetLayer(LayerIndex) : nullptr;
    TDIBSurface* s = layer ? layer->GetSurface() : nullptr;
    if (!s || !PointInRect(LastPoint.X, LastPoint.Y, TRect{0, 0, s->Width, s->Height})) {
        info.Color = 0;
        info.Pixel = -1;
        info.Alpha = -1;
    } else {
        const uint32_t v = s->GetPixel(LastPoint.X, LastPoint.Y);
        info.Color = PixelToRGBValue(*s, v);
        info.Pixel = v;
        info.Alpha = s->HasAlphaPlane() ? int(s->GetAlphaPlane()->GetPixel(LastPoint.X, LastPoint.Y)) : -1;
        // While a tool draws, the status gets the colour only; -1 marks the pixel value and the
        // alpha as not given.
        if (DragState == dsTool) {
            info.Pixel = -1;
            info.Alpha = -1;
        }
    }
    GetHost().ShowCursorInfo(info);
}

// ---- Release --------------------------------------------------------------------------------

void TToolInput::MouseUp(TToolButton Button, const TToolPointer& P)
{
    (void)Button;
    syncTools();
    if ((Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) || !Layers)
        return;
    LastTime = P.Time;
    int tool = CurrentTool();
    // Release may set this too, so a drag of the tool can still end with the right button's
    // action.
    bool asRight = DragState == dsRight;
    if (DragState == dsTool)
        ToolObject(tool).Release(*this, P, asRight);
    else if (DragState == dsMove && Hooks.EndSelection)
        Hooks.EndSelection(DragState, tool, LastPoint);
    // The release may have switched back from a temporary tool.
    if (asRight)
        ToolObject(CurrentTool()).RightRelease(*this, P);
    DragState = dsIdle;
    tool = CurrentTool();
    // Unfinished vertices outlive the button, so the modifier and its cursor stay until the points
    // are gone.
    if (!HasVertices()) {
        SelectionModifier = 0;
        UpdateModifierCursor();
    }
    if (!(IsVertexTool(tool) && VertexMode != 2))
        Layers->FreeOverLayer();
    // These cases force a new composite even when the release itself changed nothing; the flag
    // must be set before the test below.
    if (SelectionActive() && (Layers->GetAntialias() || Layers->HasFloatingAlpha() || Layers->HasTextLayer()))
        Layers->Dirty = true;
    if (GuideRect != NoGuideRect)
        SetGuide(NoGuideRect);
    if (Layers->Dirty)
        Layers->UpdateComposite();
    if (Hooks.RefreshView)
        Hooks.RefreshView();
    if (Hooks.AutoSave)
        Hooks.AutoSave();
}

// ---- Margin ---------------------------------------------------------------------------------

void TToolInput::MarginMouseDown(TToolButton Button, const TToolPointer& P)
{
    if (Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) {
        if (Hooks.BringToFront)
            Hooks.BringToFront();
        return;
    }
    if (Hooks.FocusScrollBox)
        Hooks.FocusScrollBox();
    const TTool& tool = ToolObject(CurrentTool());
    if (tool.Has(TToolTrait::NoMarginPress))
        return;
    TToolPointer q = P;
    const TRect& b = View.PaintBoxBounds;
    q.Client = TPoint{P.Client.X - b.Left, P.Client.Y - b.Top};
    if (tool.Has(TToolTrait::ClampsMarginPress)) {
        // With a paint box 100 wide at left 20, x = 5 becomes -15 and is clamped to 0, while 130
        // becomes 110 and then 100. The inner max keeps the upper limit from falling below 0,
        // which std::clamp does not allow.
        q.Client.X = std::clamp(q.Client.X, 0, std::max(b.Width(), 0));
        q.Client.Y = std::clamp(q.Client.Y, 0, std::max(b.Height(), 0));
    }
    MouseDown(Button, q);
}

void TToolInput::MarginMouseMove(const TToolPointer& P)
{
    TToolPointer q = P;
    q.Client = TPoint{P.Client.X - View.PaintBoxBounds.Left, P.Client.Y - View.PaintBoxBounds.Top};
    MouseMove(q, true);
}

void TToolInput::MarginMouseUp(TToolButton Button, const TToolPointer& P)
{
    TToolPointer q = P;
    q.Client = TPoint{P.Client.X - View.PaintBoxBounds.Left, P.Client.Y - View.PaintBoxBounds.Top};
    MouseUp(Button, q);
}

// ---- Keys -----------------------------------------------------------------------------------

void TToolInput::KeyDown(TToolKey Key, unsigned Shift)
{
    (void)Shift;
    // Recorded whatever the setting, since ModifierHeld reads it when Space is the modifier and
    // the shift bits hold nothing for Space.
    if (Key == TToolKey::Space)
        SpaceDown = true;
    const int tool = CurrentTool();
    const int popup = GetHost().GetPopupSetting();
    const bool modifierKey = (Key == TToolKey::Space && popup == 1) || (Key == TToolKey::Alt && popup == 0);
    if (modifierKey && !HasVertices() && DragState == dsIdle && IsPickTool(tool) && PickColorAltClick) {
        SetColorPickMode(true);
        return;
    }
    // Shift needs an active selection whose floating part is unchanged, whereas the modifier key
    // below is accepted without a selection.
    if (Key == TToolKey::Shift && DragState == dsIdle && IsSelectionTool(tool) && SelectionActive() &&
        FloatingUntouched())
        SelectionModifier = 1;
    else if (modifierKey && DragState == dsIdle && IsSelectionTool(tool))
        SelectionModifier = 2;
    UpdateModifierCursor();
}

// Changes nothing and only tells whether Alt has a use right now; during a drag, or with Space as
// the modifier, it has none.
bool TToolInput::TakesAltKey() const
{
    if (GetHost().GetPopupSetting() != 0 || DragState != dsIdle)
        return false;
    const int tool = CurrentTool();
    if (IsPickTool(tool) && PickColorAltClick)
        return true;
    return IsSelectionTool(tool) && SelectionActive() && FloatingUntouched();
}

void TToolInput::KeyUp(TToolKey Key, unsigned Shift)
{
    (void)Shift;
    if (Key == TToolKey::Space)
        SpaceDown = false;
    const int popup = GetHost().GetPopupSetting();
    const bool modifierKey = (Key == TToolKey::Space && popup == 1) || (Key == TToolKey::Alt && popup == 0);
    if (PickMode) {
        if (modifierKey && DragState == dsIdle && IsPickTool(CurrentTool()))
            SetColorPickMode(false);
    } else if (Key == TToolKey::Shift && SelectionModifier != 0) {
        SelectionModifier = 0;
        UpdateModifierCursor();
    }
}

// Ends only the modifier key's value 2; a 1 set by Shift waits for KeyUp or for the end of a drag.
void TToolInput::ModifierKeyReleased()
{
    if (SelectionModifier != 2)
        return;
    SelectionModifier = 0;
    UpdateModifierCursor();
}

void TToolInput::CancelLastVertex()
{
    syncTools();
    bool cleared = false;
    // The borrowed tool goes back only once Tools reports the vertices as cleared, not after each
    // removed point.
    if (Tools.CancelLastVertex(CurrentTool(), LastPoint, cleared) && cleared)
        RestoreTool();
}

void TToolInput::ClearVertices()
{
    syncTools();
    Tools.ClearVertices();
}

}  // namespace kv
