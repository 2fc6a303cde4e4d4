// The image window's tool input: presses, moves and releases turned into the tools' operations.
#include "editor/toolinput.h"

#include <algorithm>
#include <cstdlib>

#include "document/cgs.h"
#include "document/griddata.h"
#include "platform/msgbox.h"
#include "platform/pascal.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

bool IsPickTool(int Tool) { return (Tool >= ToolPen && Tool <= ToolText) || Tool == ToolSplineCurve; }

bool IsSelectionTool(int Tool) { return (Tool >= ToolRectSelection && Tool <= ToolMagicWand) || Tool == ToolSelectionByColor; }

bool IsCornerTool(int Tool)
{
    return Tool == ToolRectSelection || Tool == ToolOvalSelection || (Tool >= ToolRectangle && Tool <= ToolFilledOval);
}

bool IsVertexTool(int Tool) { return Tool == ToolLasso || Tool == ToolConnectLine || Tool == ToolSplineCurve; }

namespace {

const TRect NoGuide{-1, -1, -1, -1};

const char* const HintKeys[11] = {"AddSelection",
                                  "InSquare",
                                  "MoveVerticallyOrHorizontally",
                                  "KeepAspectRatio",
                                  "RotateBy45Degrees",
                                  "VerticalOrHorizontalLine",
                                  "StairstepLine",
                                  "CancelLastVertex",
                                  "PickUpColorFromCurrentLayer",
                                  "PickUpColorAsSecondColor",
                                  "SubtractSelection"};
enum : int {
    hAddSelection,
    hInSquare,
    hMoveVH,
    hKeepAspect,
    hRotate45,
    hVertHorzLine,
    hStairstep,
    hCancelVertex,
    hPickCurrentLayer,
    hPickSecond,
    hSubtractSelection
};

// The hint text of a key: the language's when one is loaded, else the English text.
std::string HintText(int Index)
{
    static const char* const english[11] = {"Add selection",
                                            "In square",
                                            "Move vertically or horizontally",
                                            "Keep aspect ratio",
                                            "Rotate by45 degrees",
                                            "Vertical or horizontal line",
                                            "Stairstep line",
                                            "Cancel last vertex",
                                            "Pick up color from current layer",
                                            "Pick up color as second color",
                                            "Subtract selection"};
    if (!TToolInput::HintTexts[Index].empty())
        return TToolInput::HintTexts[Index];
    if (LangManager) {
        const std::string t = LangManager->GetText("ToolHint", HintKeys[Index]);
        if (!t.empty())
            return t;
    }
    return english[Index];
}

TRect Normalized(const TPoint& A, const TPoint& B)
{
    return TRect{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

int Sign(int64_t V) { return V < 0 ? -1 : 1; }

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t A, int64_t B)
{
    const int64_t q = A / B;
    return (A % B != 0 && A < 0) ? q - 1 : q;
}

int32_t Clamp32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

std::string TToolInput::HintTexts[11];

TToolInput::TToolInput(TEditView& AView) : View(AView) {}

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

bool TToolInput::selectionActive() const { return Layers && Layers->SelectionActive; }

bool TToolInput::floatingUntouched() const { return !Layers || Layers->IsFloatingUnchanged(); }

TRect TToolInput::selectionRect() const
{
    TRect r{};
    if (!Layers)
        return r;
    if (Layers->GetFloatingRect(r))
        return r;
    return Layers->Selection ? Layers->Selection->Bounds : r;
}

TImagePointFrac TToolInput::imagePoint(const TPoint& Client, int Tool) const
{
    TImagePointFrac f = View.ClientToImageFrac(Client);
    if (IsCornerTool(Tool)) {
        f.Point.X = Clamp32(int64_t(f.Point.X) + Round(f.FracX));
        f.Point.Y = Clamp32(int64_t(f.Point.Y) + Round(f.FracY));
    }
    return f;
}

bool TToolInput::layerChecks()
{
    TToolHost& host = GetHost();
    auto refuse = [this] { DragState = dsIdle; };
    if (host.CheckLayerLocked(refuse) || host.CheckLayerInvisible(refuse)) {
        DragState = dsIdle;
        return false;
    }
    return true;
}

void TToolInput::restoreTool()
{
    if (ToolToRestore != ToolRectSelection) {
        GetHost().SelectTool(ToolToRestore);
        ToolToRestore = ToolRectSelection;
    }
}

// ---- Snapping -------------------------------------------------------------------------------

void TToolInput::SnapStartPoint(TPoint& P) const
{
    if (!SnapEnabled || !GridSet)
        return;
    const TGridData& g = GridSet->Main;
    if (g.X >= 2 && (g.StartX == 0 || P.X >= g.StartX))
        P.X = Clamp32(g.StartX + int64_t(g.X) * FloorDiv(int64_t(P.X) - g.StartX, g.X));
    if (g.Y >= 2 && (g.StartY == 0 || P.Y >= g.StartY))
        P.Y = Clamp32(g.StartY + int64_t(g.Y) * FloorDiv(int64_t(P.Y) - g.StartY, g.Y));
}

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
    auto read = [&](const TCustomLayer& Layer, bool& Answers) -> int64_t {
        TDIBSurface* s = Layer.GetSurface();
        Answers = false;
        if (!s || X < 0 || Y < 0 || X >= s->Width || Y >= s->Height)
            return -1;
        const uint32_t v = s->GetPixel(X, Y);
        if (Layer.HasAlpha()) {
            const int a = int(s->GetAlphaPlane()->GetPixel(X, Y));
            Answers = a != 0;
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
    const int64_t v = PickColor(DragStart.X, DragStart.Y, ((Shift & ssShift) != 0) != PickCurLayer, alpha);
    if (Shift & ssCtrl)
        GetHost().SetSecondColor(v);
    else
        GetHost().SetFirstColor(v);
}

void TToolInput::rightClickPick(unsigned Shift)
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
    const TCustomLayer* layer = Layers->GetLayer(LayerIndex);
    if (layer && layer->GetSurface() && layer->GetSurface()->HasAlphaPlane())
        GetHost().SetOpacity(alpha);
}

void TToolInput::SetColorPickMode(bool On)
{
    if (PickMode == On)
        return;
    PickMode = On;
    const int tool = CurrentTool();
    if (On) {
        GuideRect = NoGuide;
        if (Hooks.GuidesChanged)
            Hooks.GuidesChanged();
        if (tool == ToolPen || tool == ToolColorReplacer) {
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
    const int tool = CurrentTool();
    if (SelectionModifier != 0 && IsSelectionTool(tool)) {
        const bool add = SelectionModifier == 1;
        int c;
        if (tool == ToolLasso)
            c = add ? crLassoAdd : crLassoSubtract;
        else if (tool == ToolMagicWand || tool == ToolSelectionByColor)
            c = add ? crWandAdd : crWandSubtract;
        else
            c = add ? crAddSelect : crSubtractSelect;
        PaintBoxCursor = c;
        ScreenCursor = DragState == dsIdle ? c : crDefault;
    } else {
        PaintBoxCursor = selectionActive() ? crDefault : GetHost().GetToolCursor();
        ScreenCursor = crDefault;
    }
    if (Hooks.SetPaintBoxCursor)
        Hooks.SetPaintBoxCursor(PaintBoxCursor);
    if (Hooks.SetScreenCursor)
        Hooks.SetScreenCursor(ScreenCursor);
}

std::string TToolInput::GetModifierHint() const
{
    const int tool = CurrentTool();
    const std::string mod = GetHost().GetPopupSetting() == 0 ? "Alt: " : "Space: ";
    const int n = Tools.Vertices.GetCount();
    std::vector<std::string> parts;
    if (IsCornerTool(tool) && DragState == dsTool)
        parts.push_back(mod + HintText(hInSquare));
    if (IsSelectionTool(tool) && DragState == dsIdle && selectionActive())
        parts.push_back("Shift: " + HintText(hAddSelection) + "  " + mod + HintText(hSubtractSelection));
    if (DragState == dsMove)
        parts.push_back("Shift: " + HintText(hMoveVH));
    else if (DragState >= dsHandleFirst && DragState <= dsHandleLast)
        parts.push_back("Shift: " + HintText(hKeepAspect));
    else if (DragState == dsRotate)
        parts.push_back("Shift: " + HintText(hRotate45));
    const bool lineTool = tool == ToolConnectLine || tool == ToolSplineCurve;
    if ((tool == ToolConnectLine && DragState == dsTool) || (lineTool && DragState == dsIdle && n >= 2)) {
        parts.push_back("Shift: " + HintText(hVertHorzLine));
        if (tool == ToolConnectLine)
            parts.push_back(mod + HintText(hStairstep));
    }
    if (lineTool && DragState == dsIdle && n > 1)
        parts.push_back("Esc: " + HintText(hCancelVertex));
    if (tool == ToolPen || tool == ToolFloodFill || tool == ToolColorReplacer) {
        parts.push_back("Shift: " + HintText(hPickCurrentLayer));
        parts.push_back("Ctrl: " + HintText(hPickSecond));
    }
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
    int tool = host.GetCurrentTool();
    LastTime = P.Time;
    LastScreenPoint = P.Screen;
    PressPoint = P.Client;
    DragStart = imagePoint(P.Client, tool).Point;
    LastPoint = TPoint{-1, -1};
    SnapStartPoint(DragStart);
    const TRect visible = View.ScrollBox.GetVisibleRect();
    const TPoint content{Clamp32(int64_t(P.Client.X) + visible.Left), Clamp32(int64_t(P.Client.Y) + visible.Top)};
    auto hitCode = [&]() -> TSelectionHit {
        if (!selectionActive() || !Layers->Selection)
            return TSelectionHit::None;
        return Layers->Selection->HitTest(content.X, content.Y, View.Zoom);
    };
    auto handleState = [&](TSelectionHit Hit) {
        if (IsFrameHandle(Hit))
            DragState = HandleDragState(Hit);
        else if (Hit == TSelectionHit::Rotate) {
            DragState = dsRotate;
            RotateOffset = Layers->Selection->GetRotateHandleOffset(View.Zoom);
        } else if (Hit == TSelectionHit::Inside) {
            DragState = dsMove;
            const TRect r = selectionRect();
            MoveOffset = TPoint{r.Left - DragStart.X, r.Top - DragStart.Y};
        }
    };

    if (Button == TToolButton::Middle) {
        if (!host.ExecuteHotKey(HotKeyMiddleButton, P.Shift))
            DragState = dsPan;
        return;
    }
    if (Button == TToolButton::Right) {
        switch (tool) {
        case ToolMagnifier:
            LastPoint = DragStart;
            if (Hooks.ZoomStep)
                Hooks.ZoomStep(false, Fit);
            break;
        case ToolRectSelection:
        case ToolOvalSelection:
        case ToolLasso:
        case ToolMagicWand:
        case ToolText:
        case ToolSelectionByColor:
            if (tool == ToolLasso && VertexMode == 1 && HasVertices()) {
                DragState = dsRight;
                break;
            }
            if (Hooks.FinishFloating)
                Hooks.FinishFloating();
            restoreTool();
            LastPoint = DragStart;
            if (Hooks.Loupe)
                Hooks.Loupe(LastPoint);
            break;
        default: {
            DragState = dsRight;
            // The brush preview at the press goes.
            Tools.FetchPen();
            const TRect r = Tools.StampSegmentRect(DragStart);
            if (!r.IsEmpty()) {
                Layers->Composite(r, -1);
                if (Hooks.RefreshRect)
                    Hooks.RefreshRect(r, true);
            }
            break;
        }
        }
        return;
    }

    // Left button.
    if (P.Shift & ssCtrl) {
        DragState = dsPan;
        return;
    }
    if (PickMode || (tool == ToolText && Hooks.FontDialogOpen && Hooks.FontDialogOpen() && hitCode() != TSelectionHit::Inside)) {
        pick(P.Shift);
        return;
    }
    DragState = dsTool;
    bool eraser = false;
    switch (tool) {
    case ToolMagnifier:
        LastPoint = DragStart;
        if (Hooks.ZoomStep)
            Hooks.ZoomStep(true, Fit);
        break;
    case ToolMover:
        break;
    case ToolMagicWand:
    case ToolSelectionByColor: {
        const TSelectionHit hit = hitCode();
        if (hit != TSelectionHit::None && SelectionModifier == 0)
            handleState(hit);
        else if (!(selectionActive() && SelectionModifier == 0)) {
            if (Hooks.SetScreenCursor)
                Hooks.SetScreenCursor(crHourGlass);
            if (Hooks.MakeSelection)
                Hooks.MakeSelection(tool, DragStart);
            if (Hooks.SetScreenCursor)
                Hooks.SetScreenCursor(ScreenCursor);
        }
        break;
    }
    case ToolPen:
    case ToolColorReplacer: {
        if (!layerChecks())
            return;
        eraser = Hooks.TabletEraser && Hooks.TabletEraser();
        const int64_t first = host.GetFirstColor(), second = host.GetSecondColor();
        if (tool == ToolPen && !eraser && first < 0 && second < 0) {
            DragState = dsIdle;
            return;
        }
        if (tool == ToolColorReplacer && (first < 0 || second < 0)) {
            DragState = dsIdle;
            return;
        }
        if ((P.Shift & ssShift) || ModifierHeld(P.Shift)) {
            // A temporary connected line from here; the release of its figure switches back.
            ToolToRestore = tool;
            host.SelectTool(ToolConnectLine);
            if (!HasVertices())
                VertexMode = 1;
            eraser = false;
        } else
            Tools.BeginStroke();
        break;
    }
    case ToolConnectLine:
        if (!layerChecks())
            return;
        if (!HasVertices())
            VertexMode = 1;
        break;
    case ToolSplineCurve:
        if (!layerChecks())
            return;
        VertexMode = 1;
        break;
    case ToolFloodFill: {
        if (!PointInRect(DragStart.X, DragStart.Y, Tools.ImageRect()))
            break;
        if (!layerChecks())
            return;
        Tools.FetchPen();
        if (Tools.FloodFillAt(DragStart) == TDrawTools::TFillResult::NoColor) {
            DragState = dsIdle;
            return;
        }
        break;
    }
    case ToolText: {
        if (!layerChecks())
            return;
        if (Layers->HasTextLayer() && hitCode() == TSelectionHit::Inside) {
            DragState = dsMove;
            const TRect r = selectionRect();
            MoveOffset = TPoint{r.Left - DragStart.X, r.Top - DragStart.Y};
        } else if (!selectionActive() && Hooks.PlaceText)
            Hooks.PlaceText(DragStart);
        break;
    }
    default: {  // 2, 3, 4, 8, 9, 10, 11
        if (tool >= ToolRectangle && tool <= ToolFilledOval && !layerChecks())
            return;
        const TSelectionHit hit = SelectionModifier == 0 && !HasVertices() ? hitCode() : TSelectionHit::None;
        if (hit != TSelectionHit::None) {
            int floating = 0;
            for (int i = 0; i < Layers->GetCount(); ++i)
                if (Layers->GetLayer(i)->Temporary)
                    ++floating;
            if (floating < 2 && !layerChecks())
                return;
            handleState(hit);
        } else if (selectionActive() && !HasVertices() && (!floatingUntouched() || SelectionModifier == 0))
            DragState = dsIdle;
        else if (tool == ToolLasso && !HasVertices())
            VertexMode = 1;
        UpdateModifierCursor();
        break;
    }
    }
    tool = host.GetCurrentTool();
    if ((tool >= ToolPen && tool <= ToolColorReplacer) || tool == ToolSplineCurve) {
        Tools.FetchPen();
        Tools.Eraser = eraser;
        if (eraser) {
            const TCustomLayer* layer = Tools.GetLayer();
            const TPixelKey t = layer ? layer->GetTransColor() : NoPixelValue;
            Tools.Tile = host.BuildTileDIB(t, t, true);
        }
    }
    MouseMove(P, false);
}

// ---- Move -----------------------------------------------------------------------------------

void TToolInput::move(const TToolPointer& P, bool FromPaintBox)
{
    syncTools();
    if ((Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) || !Layers)
        return;
    TToolHost& host = GetHost();
    const int tool = host.GetCurrentTool();
    LastTime = P.Time;
    const TImagePointFrac f = imagePoint(P.Client, tool);
    const TPoint p = f.Point;

    // The stabiliser: a move into the outer part of a neighbouring pixel is ignored.
    if (DragState == dsTool && View.Zoom >= 200 && (tool == ToolPen || tool == ToolColorReplacer)) {
        const double factor = tool == ToolPen ? PenDesensitize : ColorReplacerDesensitize;
        if (factor < 1.0 && (Tools.StrokeRect.Width() > 1 || Tools.StrokeRect.Height() > 1) &&
            std::llabs(int64_t(p.X) - DragStart.X) <= 1 && std::llabs(int64_t(p.Y) - DragStart.Y) <= 1) {
            const double lo = (1 - factor) / 2, hi = 1 - lo;
            const bool inX = f.FracX >= lo && f.FracX < hi, inY = f.FracY >= lo && f.FracY < hi;
            if (!inX || !inY)
                return;
        }
    }
    if (FromPaintBox && p.X == LastPoint.X && p.Y == LastPoint.Y && DragState == dsTool)
        return;
    LastPoint = p;

    // Snapping.
    if (DragState == dsTool) {
        if (IsCornerTool(tool))
            SnapDragPoint(LastPoint);
        else
            SnapStartPoint(LastPoint);
    } else if (DragState == 5 || DragState == 6 || DragState == 7 || DragState == 9 || DragState == 11) {
        TPoint q = LastPoint;
        SnapStartPoint(q);
        SnapEndPoint(LastPoint);
        if (DragState == 6)
            LastPoint.X = q.X;
        else if (DragState == 5)
            LastPoint.Y = q.Y;
    } else if (DragState != dsMove && DragState != dsRotate)
        SnapStartPoint(LastPoint);

    // Squares and circles.
    if (DragState == dsTool && IsCornerTool(tool) && ModifierHeld(P.Shift)) {
        const int64_t dx = int64_t(LastPoint.X) - DragStart.X, dy = int64_t(LastPoint.Y) - DragStart.Y;
        if (std::llabs(dx) > std::llabs(dy))
            LastPoint.X = Clamp32(DragStart.X + Sign(dx) * std::llabs(dy));
        else
            LastPoint.Y = Clamp32(DragStart.Y + Sign(dy) * std::llabs(dx));
    }

    // Vertical, horizontal and stair-step lines.
    const int vertices = Tools.Vertices.GetCount();
    const bool lineState = DragState == dsTool && (tool == ToolPen || tool == ToolConnectLine || tool == ToolColorReplacer);
    const bool vertexIdle = DragState == dsIdle && IsVertexTool(tool) && vertices >= 2;
    if (lineState || vertexIdle) {
        const TPoint r = lineState ? DragStart : Tools.Vertices.GetPoint(vertices - 2);
        const int64_t dx = int64_t(LastPoint.X) - r.X, dy = int64_t(LastPoint.Y) - r.Y;
        if (P.Shift & ssShift) {
            if (std::llabs(dx) < std::llabs(dy))
                LastPoint.X = r.X;
            else
                LastPoint.Y = r.Y;
        } else if (IsVertexTool(tool) && ModifierHeld(P.Shift)) {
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
    const bool pan = (DragState >= dsTool && DragState <= dsMove && ((P.Shift & ssCtrl) || tool == ToolMover)) ||
                     DragState == dsPan;
    if (pan) {
        if (GuideRect != NoGuide) {
            GuideRect = NoGuide;
            if (Hooks.GuidesChanged)
                Hooks.GuidesChanged();
        }
        View.ScrollBox.ScrollBy(int64_t(LastScreenPoint.X) - P.Screen.X, int64_t(LastScreenPoint.Y) - P.Screen.Y);
        LastScreenPoint = P.Screen;
    } else {
        LastScreenPoint = P.Screen;
        if (DragState == dsTool) {
            switch (tool) {
            case ToolRectSelection:
                GuideRect = IntersectRect(Normalized(DragStart, LastPoint), Tools.ImageRect());
                if (Hooks.GuidesChanged)
                    Hooks.GuidesChanged();
                break;
            case ToolOvalSelection:
            case ToolRectangle:
            case ToolFilledRectangle:
            case ToolOval:
            case ToolFilledOval:
                GuideRect = Normalized(DragStart, LastPoint);
                if (Hooks.GuidesChanged)
                    Hooks.GuidesChanged();
                break;
            case ToolLasso:
            case ToolConnectLine:
                if (VertexMode != 2 && !HasVertices() &&
                    (std::abs(P.Client.X - PressPoint.X) > 4 || std::abs(P.Client.Y - PressPoint.Y) > 4))
                    VertexMode = 2;
                if (VertexMode == 2) {
                    if (tool == ToolConnectLine) {
                        Tools.PreviewLine(DragStart, LastPoint);
                        isLine = true;
                        measure = LineMeasure(DragStart, LastPoint);
                    } else if (Hooks.DragSelection)
                        Hooks.DragSelection(DragState, LastPoint, P.Shift);
                }
                break;
            case ToolPen:
            case ToolColorReplacer: {
                const bool moved = LastPoint.X != DragStart.X || LastPoint.Y != DragStart.Y;
                if (tool == ToolColorReplacer || Tools.UndoPending || moved) {
                    const bool drawn = Tools.StrokeSegment(tool == ToolColorReplacer, tool, DragStart, LastPoint);
                    DragStart = LastPoint;
                    if (!drawn && tool == ToolPen)
                        return;
                }
                break;
            }
            default:
                break;
            }
        } else if (DragState >= dsMove && DragState <= dsRotate) {
            if (Hooks.DragSelection)
                Hooks.DragSelection(DragState, LastPoint, P.Shift);
        } else if (DragState == dsRight) {
            const int mx = P.Client.X - PressPoint.X, my = P.Client.Y - PressPoint.Y;
            if (SelRightDrag && std::abs(mx) >= 5 && std::abs(my) >= 5) {
                ToolToRestore = tool;
                host.SelectTool(ToolRectSelection);
                const TPoint start{DragStart.X + (mx <= -5 ? 1 : 0), DragStart.Y + (my <= -5 ? 1 : 0)};
                TToolPointer press = P;
                press.Shift = 0;
                press.Client = View.ImageToClient(start);
                SwallowRightRelease = true;
                host.SetRightDragging(true);
                DragState = dsIdle;
                MouseDown(TToolButton::Left, press);
                return;
            }
        }
    }

    // Idle.
    if (DragState == dsIdle && !PickMode) {
        switch (tool) {
        case ToolPen:
        case ToolColorReplacer:
            if (DrawPenPoint && Hooks.BrushPreview)
                Hooks.BrushPreview(LastPoint, true);
            DragStart = LastPoint;
            break;
        case ToolConnectLine:
        case ToolSplineCurve:
            if (HasVertices()) {
                Tools.DrawRubberBand(tool, LastPoint, measure);
                isLine = true;
            }
            break;
        case ToolRectSelection:
        case ToolOvalSelection:
        case ToolRectangle:
        case ToolFilledRectangle:
        case ToolOval:
        case ToolFilledOval:
            if (!selectionActive()) {
                GuideRect = TRect{LastPoint.X, LastPoint.Y, -1, -1};
                if (Hooks.GuidesChanged)
                    Hooks.GuidesChanged();
                break;
            }
            [[fallthrough]];
        default:
            if (tool == ToolLasso && HasVertices()) {
                if (Hooks.DragSelection)
                    Hooks.DragSelection(DragState, LastPoint, P.Shift);
            } else if (IsSelectionTool(tool)) {
                int c;
                if (!selectionActive() || ((P.Shift & ssShift) && floatingUntouched()))
                    c = tool == ToolLasso ? crLassoSelect
                        : (tool == ToolMagicWand || tool == ToolSelectionByColor) ? crWandSelect
                                                                                   : crRectSelect;
                else {
                    const TRect visible = View.ScrollBox.GetVisibleRect();
                    const TSelectionHit hit = Layers->Selection
                                                  ? Layers->Selection->HitTest(P.Client.X + visible.Left,
                                                                               P.Client.Y + visible.Top, View.Zoom)
                                                  : TSelectionHit::None;
                    // The cursor of each hit, in the order of TSelectionHit.
                    static const int byHit[11] = {crDefault, crSizeNWSE, crSizeNESW, crSizeNESW, crSizeNWSE, crSizeNS,
                                                  crSizeNS,  crSizeWE,   crSizeWE,   crRotate,   crMove};
                    c = byHit[size_t(hit)];
                }
                PaintBoxCursor = c;
                if (Hooks.SetPaintBoxCursor)
                    Hooks.SetPaintBoxCursor(c);
            } else if (tool == ToolText) {
                const TRect visible = View.ScrollBox.GetVisibleRect();
                const bool onText = Layers->HasTextLayer() && Layers->Selection &&
                                    Layers->Selection->HitTest(P.Client.X + visible.Left, P.Client.Y + visible.Top,
                                                               View.Zoom) == TSelectionHit::Inside;
                PaintBoxCursor = onText ? crMove : (Hooks.FontDialogOpen && Hooks.FontDialogOpen()) ? crPick : crIBeam;
                if (Hooks.SetPaintBoxCursor)
                    Hooks.SetPaintBoxCursor(PaintBoxCursor);
            }
            break;
        }
    }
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
    info.Rect = IsLine ? Measure : selectionActive() ? selectionRect() : GuideRect;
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
        if (DragState == dsTool) {
            info.Pixel = -1;
            info.Alpha = -1;
        }
    }
    GetHost().ShowCursorInfo(info);
}

// ---- Release --------------------------------------------------------------------------------

void TToolInput::commitToolRelease(int Tool, const TToolPointer& P, bool& AsRight)
{
    switch (Tool) {
    case ToolPen:
    case ToolColorReplacer: {
        const double factor = Tool == ToolPen ? PenDesensitize : ColorReplacerDesensitize;
        const bool except = Tool == ToolPen ? PenExceptReleased : ColorReplacerExceptReleased;
        if (factor < 1.0 && except && View.Zoom >= 200 && !Tools.UndoPending) {
            // The stroke ends exactly where the button was released.
            const TPoint p = imagePoint(P.Client, Tool).Point;
            const bool atLast = p.X == LastPoint.X && p.Y == LastPoint.Y;
            const bool atStart = p.X == DragStart.X && p.Y == DragStart.Y;
            if (!atLast && !atStart) {
                LastPoint = p;
                Tools.StrokeSegment(Tool == ToolColorReplacer, Tool, DragStart, p);
                DragStart = p;
            }
        }
        Tools.EndStroke();
        break;
    }
    case ToolConnectLine:
    case ToolSplineCurve:
        if (VertexMode == 1) {
            if (!HasVertices()) {
                Tools.Vertices.AddPoint(DragStart);
                Tools.Vertices.AddPoint(DragStart);
            } else
                Tools.Vertices.AddPoint(LastPoint);
        } else if (VertexMode == 2 && Tool == ToolConnectLine) {
            Tools.CommitLine(DragStart, LastPoint, ToolToRestore == ToolColorReplacer);
            restoreTool();
        }
        break;
    case ToolRectangle:
    case ToolFilledRectangle:
    case ToolOval:
    case ToolFilledOval:
        Tools.CommitShape(Tool, DragStart, LastPoint);
        break;
    case ToolRectSelection:
    case ToolOvalSelection:
        if (ToolToRestore != ToolRectSelection && (GuideRect.IsEmpty() || GuideRect.Right < 0)) {
            GuideRect = NoGuide;
            if (Hooks.GuidesChanged)
                Hooks.GuidesChanged();
            restoreTool();
            AsRight = true;
            break;
        }
        [[fallthrough]];
    case ToolLasso:
    case ToolMagicWand:
    case ToolSelectionByColor:
        if (Hooks.EndSelection)
            Hooks.EndSelection(DragState, Tool, LastPoint);
        break;
    default:
        break;
    }
}

void TToolInput::MouseUp(TToolButton Button, const TToolPointer& P)
{
    (void)Button;
    syncTools();
    if ((Hooks.IsCurrentDocument && !Hooks.IsCurrentDocument()) || !Layers)
        return;
    LastTime = P.Time;
    int tool = CurrentTool();
    bool asRight = DragState == dsRight;
    if (DragState == dsTool)
        commitToolRelease(tool, P, asRight);
    else if (DragState == dsMove && Hooks.EndSelection)
        Hooks.EndSelection(DragState, tool, LastPoint);
    tool = CurrentTool();
    if (asRight) {
        const bool lineTool = tool == ToolConnectLine || tool == ToolSplineCurve;
        if (lineTool && HasVertices()) {
            Tools.CommitFigure(tool);
            restoreTool();
        } else if (tool == ToolLasso && HasVertices()) {
            if (Hooks.EndSelection)
                Hooks.EndSelection(dsRight, tool, LastPoint);
        } else
            rightClickPick(P.Shift);
    }
    DragState = dsIdle;
    tool = CurrentTool();
    if (!HasVertices()) {
        SelectionModifier = 0;
        UpdateModifierCursor();
    }
    if (!(IsVertexTool(tool) && VertexMode != 2))
        Layers->FreeOverLayer();
    if (selectionActive() && (Layers->GetAntialias() || Layers->HasFloatingAlpha() || Layers->HasTextLayer()))
        Layers->Dirty = true;
    if (GuideRect != NoGuide) {
        GuideRect = NoGuide;
        if (Hooks.GuidesChanged)
            Hooks.GuidesChanged();
    }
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
    const int tool = CurrentTool();
    if (tool == ToolMagnifier || tool == ToolMover || tool == ToolMagicWand || tool == ToolFloodFill ||
        tool == ToolText || tool == ToolSelectionByColor)
        return;
    TToolPointer q = P;
    const TRect& b = View.PaintBoxBounds;
    q.Client = TPoint{P.Client.X - b.Left, P.Client.Y - b.Top};
    if (tool == ToolRectSelection || tool == ToolLasso || tool == ToolFilledRectangle) {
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
    if (Key == TToolKey::Space)
        SpaceDown = true;
    const int tool = CurrentTool();
    const int popup = GetHost().GetPopupSetting();
    const bool modifierKey = (Key == TToolKey::Space && popup == 1) || (Key == TToolKey::Alt && popup == 0);
    if (modifierKey && !HasVertices() && DragState == dsIdle && IsPickTool(tool) && PickColorAltClick) {
        SetColorPickMode(true);
        return;
    }
    if (Key == TToolKey::Shift && DragState == dsIdle && IsSelectionTool(tool) && selectionActive() &&
        floatingUntouched())
        SelectionModifier = 1;
    else if (modifierKey && DragState == dsIdle && IsSelectionTool(tool))
        SelectionModifier = 2;
    UpdateModifierCursor();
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

void TToolInput::CancelLastVertex()
{
    syncTools();
    bool cleared = false;
    if (Tools.CancelLastVertex(CurrentTool(), LastPoint, cleared) && cleared)
        restoreTool();
}

void TToolInput::ClearVertices()
{
    syncTools();
    Tools.ClearVertices();
}

}  // namespace kv
