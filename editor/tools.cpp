// The seventeen tools of the tool input, one object each, and the table that finds them.
#include "editor/tools.h"

#include <array>
#include <cstdlib>
#include <memory>

#include "document/cgs.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

namespace {

// Puts two corners in any order into left, top, right, bottom. A drag from (9,2) to (4,7) gives
// {4, 2, 9, 7}. Equal points give a rectangle of zero width and height.
TRect Normalized(const TPoint& A, const TPoint& B)
{
    return TRect{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

bool HasVertices(const TToolInput& In) { return In.HasVertices(); }

// The press of the tools that drag a frame (the rectangle and oval selections, the lasso and the
// shapes): on the selection frame it drags the frame, elsewhere it starts the tool unless a
// selection is in the way.
bool PressFramed(TToolInput& In, const TToolPointer& P, bool Lasso)
{
    // The frame is only tested for a plain press. With a modifier the press is meant to add or
    // subtract, and with vertices set it is the next vertex, so both count as no hit even on top
    // of the frame.
    const TSelectionHit hit =
        In.SelectionModifier == 0 && !HasVertices(In) ? In.PressHit(P.Client) : TSelectionHit::None;
    // The drag is refused only when fewer than two layers are temporary and LayerChecks fails.
    // With two or more, the && skips LayerChecks altogether.
    if (hit != TSelectionHit::None) {
        int floating = 0;
        for (int i = 0; i < In.Layers->GetCount(); ++i)
            if (In.Layers->GetLayer(i)->Temporary)
                ++floating;
        if (floating < 2 && !In.LayerChecks())
            return false;
        // When the frame is not hit, an active selection turns the press idle, unless a modifier
        // is held and the floating selection is untouched. In that case DragState stays dsTool and
        // a second area can be dragged to add or subtract.
        In.StartSelectionDrag(hit);
    } else if (In.SelectionActive() && !HasVertices(In) && (!In.FloatingUntouched() || In.SelectionModifier == 0))
        In.DragState = dsIdle;
    else if (Lasso && !HasVertices(In))
        In.VertexMode = 1;
    In.UpdateModifierCursor();
    return true;
}

// A right press of the selection tools and the text tool: the floating selection is committed
// and a temporary tool switches back.
void FinishAtRightPress(TToolInput& In)
{
    // Hooks are optional callbacks, so each is tested before its call. Unlike TTool::RightPress
    // this function does not itself set dsRight, so it starts no right drag of its own.
    if (In.Hooks.FinishFloating)
        In.Hooks.FinishFloating();
    In.RestoreTool();
    In.LastPoint = In.DragStart;
    if (In.Hooks.Loupe)
        In.Hooks.Loupe(In.LastPoint);
}

// The crosshair at the cursor of the corner tools while no selection is made.
bool CrosshairWithoutSelection(TToolInput& In)
{
    if (In.SelectionActive())
        return false;
    // The -1 in Right and Bottom marks a guide that is a crosshair at one point and not a frame.
    // TFrameSelectionTool::Release relies on that mark when it tests Right < 0.
    In.SetGuide(TRect{In.LastPoint.X, In.LastPoint.Y, -1, -1});
    return true;
}

// A drag of the lasso or the connected line without vertices becomes a freehand drag once it
// leaves four client pixels around the press.
bool DragsFreehand(TToolInput& In, const TToolPointer& P)
{
    // The distance is taken per axis and must exceed 4. From a press at (100,100), a move to
    // (104,104) is still a click, and one to (105,100) switches to mode 2. The mode then stays,
    // even if the pointer returns to the press. Client pixels keep the threshold the same at every
    // zoom.
    if (In.VertexMode != 2 && !HasVertices(In) &&
        (std::abs(P.Client.X - In.PressPoint.X) > 4 || std::abs(P.Client.Y - In.PressPoint.Y) > 4))
        In.VertexMode = 2;
    return In.VertexMode == 2;
}

// ---- The tools --------------------------------------------------------------------------------

class TMagnifierTool : public TTool {
public:
    TMagnifierTool() : TTool(ToolMagnifier, TToolTrait::NoMarginPress) {}
    bool Press(TToolInput& In, const TToolPointer&, bool&) const override
    {
        // LastPoint is set to the press before the hook runs, so the input's current point is the
        // clicked one while the zoom changes.
        In.LastPoint = In.DragStart;
        if (In.Hooks.ZoomStep)
            In.Hooks.ZoomStep(true, Fit);
        return true;
    }
    // Replaces the default right press, so no right drag is started here and the click zooms the
    // other way instead of heading for a colour pick.
    void RightPress(TToolInput& In, const TToolPointer&) const override
    {
        In.LastPoint = In.DragStart;
        if (In.Hooks.ZoomStep)
            In.Hooks.ZoomStep(false, Fit);
    }
};

// The mover only scrolls the view, which the shared drag does for it.
class TMoverTool : public TTool {
public:
    // Nothing is overridden: the default Press returns true, which lets the drag go on, and
    // PansOnDrag tells the shared code to scroll.
    TMoverTool() : TTool(ToolMover, TToolTrait::NoMarginPress | TToolTrait::PansOnDrag) {}
};

// What the selection tools share: their cursors, the right press, the cursor over the selection
// frame and the hint of adding and subtracting.
class TSelectionTool : public TTool {
public:
    // Selects is added here, so a derived tool passes only the traits that set it apart. The three
    // cursors are stored in the order of the modifier: select, add, subtract.
    TSelectionTool(int ANumber, TToolTrait ATraits, int ASelect, int AAdd, int ASubtract)
        : TTool(ANumber, ATraits | TToolTrait::Selects), cursors_{ASelect, AAdd, ASubtract}
    {
    }
    void RightPress(TToolInput& In, const TToolPointer&) const override { FinishAtRightPress(In); }
    // A modifier above 2 falls back to the plain select cursor, which keeps the index inside the
    // array.
    int SelectionCursor(uint8_t Modifier) const override { return cursors_[Modifier < 3 ? Modifier : 0]; }
    void Hover(TToolInput& In, const TToolPointer& P, bool&, TRect&) const override { hoverCursor(In, P); }
    // DragState is handed on because the same release ends both a newly drawn selection and a drag
    // of an existing one, and the hook has to tell them apart.
    void Release(TToolInput& In, const TToolPointer&, bool&) const override
    {
        if (In.Hooks.EndSelection)
            In.Hooks.EndSelection(In.DragState, Number, In.LastPoint);
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        addSelectionHints(In, Parts);
        AddDragHints(In, Parts);
    }

protected:
    // The cursor over the image: the tool's own without a selection or while Shift adds to an
    // untouched one, else the cursor of the selection frame's part under it.
    void hoverCursor(TToolInput& In, const TToolPointer& P) const
    {
        int c;
        // Shift shows the add cursor only while the floating selection is untouched, the same
        // condition under which PressFramed lets a press with a modifier start a new area.
        if (!In.SelectionActive() || ((P.Shift & ssShift) && In.FloatingUntouched()))
            c = cursors_[0];
        else {
            // The cursor of each hit, in the order of TSelectionHit.
            static const int byHit[11] = {crDefault, crSizeNWSE, crSizeNESW, crSizeNESW, crSizeNWSE, crSizeNS,
                                          crSizeNS,  crSizeWE,   crSizeWE,   crRotate,   crMove};
            // The hit is used directly as the index, so a value added to or moved within
            // TSelectionHit needs the same change in byHit.
            c = byHit[size_t(In.SelectionHitAt(P.Client))];
        }
        In.SetPaintBoxCursor(c);
    }
    void addSelectionHints(const TToolInput& In, std::vector<std::string>& Parts) const
    {
        // Limited to the idle state because Shift has another meaning once a drag runs, as
        // AddDragHints shows.
        if (In.DragState == dsIdle && In.SelectionActive())
            Parts.push_back("Shift: " + ToolHintText(TToolHint::AddSelection) + "  " +
                            ModifierHint(In, TToolHint::SubtractSelection));
    }

private:
    int cursors_[3];
};

// The rectangle and the oval selection.
class TFrameSelectionTool : public TSelectionTool {
public:
    // Only the rectangle moves a press in the margin onto the image's edge. An oval may start
    // outside the image.
    explicit TFrameSelectionTool(int ANumber)
        : TSelectionTool(ANumber,
                         TToolTrait::Corners |
                             (ANumber == ToolRectSelection ? TToolTrait::ClampsMarginPress : TToolTrait::None),
                         crRectSelect, crAddSelect, crSubtractSelect)
    {
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool&) const override { return PressFramed(In, P, false); }
    bool Drag(TToolInput& In, const TToolPointer&, bool&, TRect&) const override
    {
        const TRect guide = Normalized(In.DragStart, In.LastPoint);
        // The rectangle's guide is cut to the image. The oval's is left whole, since cutting its
        // bounding box would change the curve: a box from -10 to 30 cut to 0 to 30 would describe
        // a narrower oval.
        In.SetGuide(Number == ToolRectSelection ? IntersectRect(guide, In.Tools.ImageRect()) : guide);
        return true;
    }
    void Hover(TToolInput& In, const TToolPointer& P, bool&, TRect&) const override
    {
        if (!CrosshairWithoutSelection(In))
            hoverCursor(In, P);
    }
    void Release(TToolInput& In, const TToolPointer& P, bool& AsRight) const override
    {
        // A right drag's temporary selection that never became a rectangle switches back and
        // ends as the right click it was.
        if (In.ToolToRestore != ToolRectSelection && (In.GuideRect.IsEmpty() || In.GuideRect.Right < 0)) {
            // This path returns without calling EndSelection, so the guide has to be removed here,
            // before the switch back to the earlier tool. AsRight then sends the caller on to the
            // right release.
            In.SetGuide(NoGuideRect);
            In.RestoreTool();
            AsRight = true;
            return;
        }
        TSelectionTool::Release(In, P, AsRight);
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        // Put in front of the base class's hints to keep the order of TToolHint, which begins with
        // the selection and square hints.
        if (In.DragState == dsTool)
            Parts.push_back(ModifierHint(In, TToolHint::InSquare));
        TSelectionTool::Hints(In, Parts);
    }
};

class TLassoTool : public TSelectionTool {
public:
    TLassoTool()
        : TSelectionTool(ToolLasso, TToolTrait::Vertices | TToolTrait::ClampsMarginPress, crLassoSelect, crLassoAdd,
                         crLassoSubtract)
    {
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool&) const override { return PressFramed(In, P, true); }
    // With clicked vertices the press only sets dsRight, and RightRelease does the closing. The
    // floating selection is not committed on that path and the tool is not switched back.
    void RightPress(TToolInput& In, const TToolPointer& P) const override
    {
        // A right click ends a lasso of clicked vertices.
        if (In.VertexMode == 1 && HasVertices(In))
            In.DragState = dsRight;
        else
            TSelectionTool::RightPress(In, P);
    }
    bool Drag(TToolInput& In, const TToolPointer& P, bool&, TRect&) const override
    {
        // DragsFreehand comes first because it also switches VertexMode, which must happen even
        // when no hook is set. Until the pointer has left the threshold the drag collects no
        // points.
        if (DragsFreehand(In, P) && In.Hooks.DragSelection)
            In.Hooks.DragSelection(In.DragState, In.LastPoint, P.Shift);
        return true;
    }
    // Once there are vertices the pointer position goes to DragSelection without a button held, so
    // the open edge can follow it. The frame cursor applies only before the first vertex.
    void Hover(TToolInput& In, const TToolPointer& P, bool&, TRect&) const override
    {
        if (!HasVertices(In))
            hoverCursor(In, P);
        else if (In.Hooks.DragSelection)
            In.Hooks.DragSelection(In.DragState, In.LastPoint, P.Shift);
    }
    void RightRelease(TToolInput& In, const TToolPointer& P) const override
    {
        // Passes dsRight explicitly, which marks this end as the right click that closes the
        // vertices. Without vertices the release falls back to the default colour pick.
        if (!HasVertices(In))
            TSelectionTool::RightRelease(In, P);
        else if (In.Hooks.EndSelection)
            In.Hooks.EndSelection(dsRight, Number, In.LastPoint);
    }
};

// The magic wand and the selection by colour: one click selects.
class TWandTool : public TSelectionTool {
public:
    explicit TWandTool(int ANumber)
        : TSelectionTool(ANumber, TToolTrait::NoMarginPress, crWandSelect, crWandAdd, crWandSubtract)
    {
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool&) const override
    {
        const TSelectionHit hit = In.PressHit(P.Client);
        // There are three outcomes. A plain press on the frame drags it, a plain press elsewhere
        // with a selection active does nothing, and the rest select. A press with a modifier
        // selects even on the frame, so areas can be added or removed inside it.
        if (hit != TSelectionHit::None && In.SelectionModifier == 0)
            In.StartSelectionDrag(hit);
        else if (!(In.SelectionActive() && In.SelectionModifier == 0)) {
            // The hourglass covers the synchronous MakeSelection call. Afterwards the cursor goes
            // back to the one kept in ScreenCursor, not to a fixed default.
            if (In.Hooks.SetScreenCursor)
                In.Hooks.SetScreenCursor(crHourGlass);
            if (In.Hooks.MakeSelection)
                In.Hooks.MakeSelection(Number, In.DragStart);
            if (In.Hooks.SetScreenCursor)
                In.Hooks.SetScreenCursor(In.ScreenCursor);
        }
        return true;
    }
};

// The hints of the tools that pick with Shift and Ctrl held at a right click.
void AddPickHints(std::vector<std::string>& Parts)
{
    Parts.push_back("Shift: " + ToolHintText(TToolHint::PickUpColorFromCurrentLayer));
    Parts.push_back("Ctrl: " + ToolHintText(TToolHint::PickUpColorAsSecondColor));
}

// The pen and the colour replacer: strokes stamped point by point.
class TStrokeTool : public TTool {
public:
    explicit TStrokeTool(int ANumber)
        : TTool(ANumber, TToolTrait::Picks | TToolTrait::DrawsWithPen | TToolTrait::ShowsBrush |
                             TToolTrait::StraightDrag)
    {
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool& Eraser) const override
    {
        if (!In.LayerChecks())
            return false;
        TToolHost& host = In.GetHost();
        Eraser = In.Hooks.TabletEraser && In.Hooks.TabletEraser();
        // A negative value means that no colour is set, which is why the colours are held in a
        // signed 64-bit type. With first -1 and second 5 the pen draws but the colour replacer
        // refuses.
        const int64_t first = host.GetFirstColor(), second = host.GetSecondColor();
        // The pen needs a colour (or the eraser), the colour replacer both.
        if (replacer() ? (first < 0 || second < 0) : (!Eraser && first < 0 && second < 0)) {
            // DragState is already dsTool when Press is called. Setting it to idle keeps the moves
            // and the release that follow from being treated as a stroke.
            In.DragState = dsIdle;
            return false;
        }
        // Shift or the modifier key hands the press over to the connected line. BeginStroke is
        // skipped on this path, as the figure's release does not call EndStroke.
        if ((P.Shift & ssShift) || In.ModifierHeld(P.Shift)) {
            // A temporary connected line from here; the release of its figure switches back.
            In.ToolToRestore = Number;
            // The tool changes in the middle of a press, so TFigureTool::Press is not run from
            // here and VertexMode is prepared on its behalf. ToolToRestore was set just before,
            // and TFigureTool::Release reads it to learn whether the colour replacer started the
            // line.
            host.SelectTool(ToolConnectLine);
            if (!HasVertices(In))
                In.VertexMode = 1;
            Eraser = false;
        } else
            In.Tools.BeginStroke();
        return true;
    }
    // The stabiliser: at 200 % and more a move into the outer part of a neighbouring pixel waits.
    bool SkipsMove(const TToolInput& In, const TImagePointFrac& F) const override
    {
        // Below 200 % the position inside a pixel is too coarse to judge, so each move counts.
        if (In.DragState != dsTool || In.View.Zoom < 200)
            return false;
        const double factor = desensitize();
        const TPoint& p = F.Point;
        // Holds a move back only within one pixel of DragStart, the end of the last segment, so
        // fast moves are not delayed. It also needs a stroke rectangle larger than one pixel. The
        // 64-bit subtraction cannot overflow for distant coordinates.
        if (factor < 1.0 && (In.Tools.StrokeRect.Width() > 1 || In.Tools.StrokeRect.Height() > 1) &&
            std::llabs(int64_t(p.X) - In.DragStart.X) <= 1 && std::llabs(int64_t(p.Y) - In.DragStart.Y) <= 1) {
            // The accepted zone is centred in the pixel and factor wide. With factor 0.5 it runs
            // from 0.25 up to but not including 0.75: a move to fraction (0.5, 0.1) waits because
            // of its Y, and one to (0.5, 0.5) draws. Both axes must lie inside.
            const double lo = (1 - factor) / 2, hi = 1 - lo;
            const bool inX = F.FracX >= lo && F.FracX < hi, inY = F.FracY >= lo && F.FracY < hi;
            return !inX || !inY;
        }
        return false;
    }
    bool Drag(TToolInput& In, const TToolPointer&, bool&, TRect&) const override
    {
        const bool moved = In.LastPoint.X != In.DragStart.X || In.LastPoint.Y != In.DragStart.Y;
        // The colour replacer handles each move. The pen skips a move that stays on the same
        // pixel, except while UndoPending is set.
        if (replacer() || In.Tools.UndoPending || moved) {
            const bool drawn = In.Tools.StrokeSegment(replacer(), Number, In.DragStart, In.LastPoint);
            // The segment's end becomes the next one's start, which leaves no gap: moves from 3 to
            // 5 to 9 give the segments 3-5 and 5-9. It advances even when nothing was drawn.
            In.DragStart = In.LastPoint;
            if (!drawn && !replacer())
                return false;
        }
        return true;
    }
    void Hover(TToolInput& In, const TToolPointer&, bool&, TRect&) const override
    {
        if (DrawPenPoint && In.Hooks.BrushPreview)
            In.Hooks.BrushPreview(In.LastPoint, true);
        // DragStart follows the pointer without a button too, so it does not stay where the
        // previous stroke ended.
        In.DragStart = In.LastPoint;
    }
    void Release(TToolInput& In, const TToolPointer& P, bool&) const override
    {
        const bool except = replacer() ? ColorReplacerExceptReleased : PenExceptReleased;
        // Makes up for SkipsMove, which may have held back the last pixel, so it runs under the
        // same zoom and factor conditions. It also requires UndoPending to be clear.
        if (desensitize() < 1.0 && except && In.View.Zoom >= 200 && !In.Tools.UndoPending) {
            // The stroke ends exactly where the button was released.
            const TPoint p = In.ImagePoint(P.Client, Number).Point;
            // A release on the last point or on the segment's start adds nothing, so no pixel is
            // stamped twice there. Otherwise one more segment joins the stroke to the released
            // pixel.
            const bool atLast = p.X == In.LastPoint.X && p.Y == In.LastPoint.Y;
            const bool atStart = p.X == In.DragStart.X && p.Y == In.DragStart.Y;
            if (!atLast && !atStart) {
                In.LastPoint = p;
                In.Tools.StrokeSegment(replacer(), Number, In.DragStart, p);
                In.DragStart = p;
            }
        }
        // Runs on each release, with or without the extra segment, to close what BeginStroke
        // opened in Press.
        In.Tools.EndStroke();
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        AddDragHints(In, Parts);
        AddPickHints(Parts);
    }

private:
    bool replacer() const { return Number == ToolColorReplacer; }
    double desensitize() const { return replacer() ? ColorReplacerDesensitize : PenDesensitize; }
};

// The connected line and the spline curve: figures of clicked vertices; the connected line also
// draws a freehand line when dragged from its first press.
class TFigureTool : public TTool {
public:
    explicit TFigureTool(int ANumber)
        : TTool(ANumber, TToolTrait::Picks | TToolTrait::Vertices | TToolTrait::DrawsWithPen |
                             (ANumber == ToolConnectLine ? TToolTrait::StraightDrag : TToolTrait::None))
    {
    }
    bool Press(TToolInput& In, const TToolPointer&, bool&) const override
    {
        if (!In.LayerChecks())
            return false;
        // The spline always works with clicked vertices, so it sets mode 1 on each press. The
        // connected line sets it only for a new figure and keeps the current mode while vertices
        // exist.
        if (spline() || !HasVertices(In))
            In.VertexMode = 1;
        return true;
    }
    bool Drag(TToolInput& In, const TToolPointer& P, bool& IsLine, TRect& Measure) const override
    {
        // The spline test comes first, so DragsFreehand cannot switch a spline to mode 2. IsLine
        // and Measure are filled only for a real line and stay untouched during a small wobble.
        if (!spline() && DragsFreehand(In, P)) {
            In.Tools.PreviewLine(In.DragStart, In.LastPoint);
            IsLine = true;
            Measure = LineMeasure(In.DragStart, In.LastPoint);
        }
        return true;
    }
    void Hover(TToolInput& In, const TToolPointer&, bool& IsLine, TRect& Measure) const override
    {
        if (HasVertices(In)) {
            In.Tools.DrawRubberBand(Number, In.LastPoint, Measure);
            IsLine = true;
        }
    }
    void Release(TToolInput& In, const TToolPointer&, bool&) const override
    {
        if (In.VertexMode == 1) {
            // The first click adds its point twice and later clicks add one each, so the count
            // goes 2, 3, 4 and a started figure has at least two points. The first vertex is taken
            // from DragStart, so moving within the threshold before the release does not shift it.
            if (!HasVertices(In)) {
                In.Tools.Vertices.AddPoint(In.DragStart);
                In.Tools.Vertices.AddPoint(In.DragStart);
            } else
                In.Tools.Vertices.AddPoint(In.LastPoint);
        } else if (In.VertexMode == 2 && !spline()) {
            // ToolToRestore is read before RestoreTool is called, because the commit has to know
            // whether the line was started from the colour replacer.
            In.Tools.CommitLine(In.DragStart, In.LastPoint, In.ToolToRestore == ToolColorReplacer);
            In.RestoreTool();
        }
    }
    // A right click draws the figure.
    void RightRelease(TToolInput& In, const TToolPointer& P) const override
    {
        if (!HasVertices(In)) {
            TTool::RightRelease(In, P);
            return;
        }
        // The figure is committed while this tool is still current, and only then does a temporary
        // connected line give way to the pen or colour replacer it came from.
        In.Tools.CommitFigure(Number);
        In.RestoreTool();
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        AddDragHints(In, Parts);
        const int n = In.Tools.Vertices.GetCount();
        const bool idle = In.DragState == dsIdle;
        // The connected line shows its hints during a drag as well, since that may be a freehand
        // line. The spline shows them only between clicks and never offers the stairstep. The idle
        // case needs two vertices, which the first click already provides.
        if ((!spline() && In.DragState == dsTool) || (idle && n >= 2)) {
            Parts.push_back("Shift: " + ToolHintText(TToolHint::VerticalOrHorizontalLine));
            if (!spline())
                Parts.push_back(ModifierHint(In, TToolHint::StairstepLine));
        }
        if (idle && n > 1)
            Parts.push_back("Esc: " + ToolHintText(TToolHint::CancelLastVertex));
    }

private:
    bool spline() const { return Number == ToolSplineCurve; }
};

// The rectangles and ovals, outlined and filled.
class TShapeTool : public TTool {
public:
    explicit TShapeTool(int ANumber)
        : TTool(ANumber, TToolTrait::Picks | TToolTrait::Corners | TToolTrait::DrawsWithPen |
                             (ANumber == ToolFilledRectangle ? TToolTrait::ClampsMarginPress : TToolTrait::None))
    {
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool&) const override
    {
        // The layer is checked before PressFramed, so a refused layer starts neither a shape nor a
        // drag of the selection frame.
        return In.LayerChecks() && PressFramed(In, P, false);
    }
    bool Drag(TToolInput& In, const TToolPointer&, bool&, TRect&) const override
    {
        // The guide is not cut to the image, for the filled rectangle included, unlike that of the
        // rectangle selection.
        In.SetGuide(Normalized(In.DragStart, In.LastPoint));
        return true;
    }
    void Hover(TToolInput& In, const TToolPointer&, bool&, TRect&) const override { CrosshairWithoutSelection(In); }
    void Release(TToolInput& In, const TToolPointer&, bool&) const override
    {
        // Hands over the two corners as they were dragged, not the ordered guide, so the start and
        // end points stay distinguishable.
        In.Tools.CommitShape(Number, In.DragStart, In.LastPoint);
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        if (In.DragState == dsTool)
            Parts.push_back(ModifierHint(In, TToolHint::InSquare));
        AddDragHints(In, Parts);
    }
};

class TFloodFillTool : public TTool {
public:
    TFloodFillTool() : TTool(ToolFloodFill, TToolTrait::Picks | TToolTrait::DrawsWithPen | TToolTrait::NoMarginPress)
    {
    }
    bool Press(TToolInput& In, const TToolPointer&, bool&) const override
    {
        // A press outside the image is accepted without effect, and before LayerChecks, so it
        // cannot be refused on account of the layer.
        if (!PointInRect(In.DragStart.X, In.DragStart.Y, In.Tools.ImageRect()))
            return true;
        if (!In.LayerChecks())
            return false;
        // The pen is fetched before the fill so that FloodFillAt works with the current settings.
        // Only NoColor refuses the press; other results let it complete.
        In.Tools.FetchPen();
        if (In.Tools.FloodFillAt(In.DragStart) == TDrawTools::TFillResult::NoColor) {
            In.DragState = dsIdle;
            return false;
        }
        return true;
    }
    void Hints(const TToolInput& In, std::vector<std::string>& Parts) const override
    {
        AddDragHints(In, Parts);
        AddPickHints(Parts);
    }
};

// The text tool: a press places the text, a press on the text moves it; while the font dialog
// is open a press elsewhere picks the text's colour.
class TTextTool : public TTool {
public:
    TTextTool() : TTool(ToolText, TToolTrait::Picks | TToolTrait::NoMarginPress) {}
    bool PicksAtPress(TToolInput& In, const TToolPointer& P) const override
    {
        // Text under the pointer takes precedence over picking, so it can still be moved while the
        // dialog is open.
        return fontDialogOpen(In) && In.PressHit(P.Client) != TSelectionHit::Inside;
    }
    bool Press(TToolInput& In, const TToolPointer& P, bool&) const override
    {
        if (!In.LayerChecks())
            return false;
        // The hit counts only with a text layer, because the inside of another floating selection
        // is not text. If some other selection is active the press does nothing, and no new text
        // is placed over it.
        if (In.Layers->HasTextLayer() && In.PressHit(P.Client) == TSelectionHit::Inside)
            In.StartSelectionDrag(TSelectionHit::Inside);
        else if (!In.SelectionActive() && In.Hooks.PlaceText)
            In.Hooks.PlaceText(In.DragStart);
        return true;
    }
    void RightPress(TToolInput& In, const TToolPointer&) const override { FinishAtRightPress(In); }
    void Hover(TToolInput& In, const TToolPointer& P, bool&, TRect&) const override
    {
        const bool onText = In.Layers->HasTextLayer() && In.SelectionHitAt(P.Client) == TSelectionHit::Inside;
        // The order matches the press: moving the text wins, then picking while the dialog is
        // open, then placing new text.
        In.SetPaintBoxCursor(onText ? crMove : fontDialogOpen(In) ? crPick : crIBeam);
    }

private:
    // Without the hook the dialog counts as closed.
    static bool fontDialogOpen(const TToolInput& In) { return In.Hooks.FontDialogOpen && In.Hooks.FontDialogOpen(); }
};

// What a tool number outside the table gets.
class TNoTool : public TTool {
public:
    // Its behaviour comes entirely from the TTool defaults. The number -1 matches no index of the
    // table.
    TNoTool() : TTool(-1, TToolTrait::NoMarginPress) {}
};

// Indexed by TToolHint, like the English texts and HintTexts in ToolHintText, so the order must
// match the enum in all three.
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

}  // namespace

std::string ToolHintText(TToolHint Hint)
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
    const size_t index = size_t(Hint);
    // The sources are tried in turn: the text in HintTexts, then the language manager if there is
    // one, then English. An empty string counts as not available, so a missing translation still
    // yields a readable hint.
    if (!TToolInput::HintTexts[index].empty())
        return TToolInput::HintTexts[index];
    if (LangManager) {
        const std::string t = LangManager->GetText("ToolHint", HintKeys[index]);
        if (!t.empty())
            return t;
    }
    return english[index];
}

// ---- The defaults of TTool --------------------------------------------------------------------

bool TTool::PicksAtPress(TToolInput&, const TToolPointer&) const { return false; }

bool TTool::Press(TToolInput&, const TToolPointer&, bool&) const { return true; }

void TTool::RightPress(TToolInput& In, const TToolPointer&) const
{
    // Marks the drag as a right drag. The pick itself waits for RightRelease, so the press only
    // prepares it.
    In.DragState = dsRight;
    // The brush preview at the press goes.
    In.Tools.FetchPen();
    // The rectangle covers the stamp at the press point. Compositing the layers there again draws
    // over the preview, and the hook shows the result. An empty rectangle skips both.
    const TRect r = In.Tools.StampSegmentRect(In.DragStart);
    if (!r.IsEmpty()) {
        In.Layers->Composite(r, -1);
        if (In.Hooks.RefreshRect)
            In.Hooks.RefreshRect(r, true);
    }
}

bool TTool::SkipsMove(const TToolInput&, const TImagePointFrac&) const { return false; }

bool TTool::Drag(TToolInput&, const TToolPointer&, bool&, TRect&) const { return true; }

void TTool::Hover(TToolInput&, const TToolPointer&, bool&, TRect&) const {}

void TTool::Release(TToolInput&, const TToolPointer&, bool&) const {}

void TTool::RightRelease(TToolInput& In, const TToolPointer& P) const { In.RightClickPick(P.Shift); }

int TTool::SelectionCursor(uint8_t) const { return crDefault; }

void TTool::Hints(const TToolInput& In, std::vector<std::string>& Parts) const { AddDragHints(In, Parts); }

void TTool::AddDragHints(const TToolInput& In, std::vector<std::string>& Parts)
{
    // The states are tested one after the other, so at most one hint is added. Handles form a
    // range from dsHandleFirst to dsHandleLast, both included, and other states add nothing.
    const uint8_t s = In.DragState;
    if (s == dsMove)
        Parts.push_back("Shift: " + ToolHintText(TToolHint::MoveVerticallyOrHorizontally));
    else if (s >= dsHandleFirst && s <= dsHandleLast)
        Parts.push_back("Shift: " + ToolHintText(TToolHint::KeepAspectRatio));
    else if (s == dsRotate)
        Parts.push_back("Shift: " + ToolHintText(TToolHint::RotateBy45Degrees));
}

std::string TTool::ModifierHint(const TToolInput& In, TToolHint Hint)
{
    // Popup setting 0 makes Alt the modifier key, and any other value makes it Space. The text in
    // front therefore has to be built at each call.
    return (In.GetHost().GetPopupSetting() == 0 ? "Alt: " : "Space: ") + ToolHintText(Hint);
}

// ---- The table --------------------------------------------------------------------------------

const TTool& ToolObject(int Tool)
{
    // Built once at the first call, and C++ makes that initialisation thread-safe. Later calls
    // hand out references to the same const objects, which stay valid until the program ends.
    static const std::array<std::unique_ptr<const TTool>, ToolCount> tools = [] {
        std::array<std::unique_ptr<const TTool>, ToolCount> t;
        // The constructor argument must equal the index, because shared classes such as
        // TStrokeTool and TFigureTool choose their behaviour by Number. Each index below ToolCount
        // needs an entry, since the lookup dereferences it without a null test.
        t[ToolMagnifier] = std::make_unique<TMagnifierTool>();
        t[ToolMover] = std::make_unique<TMoverTool>();
        t[ToolRectSelection] = std::make_unique<TFrameSelectionTool>(ToolRectSelection);
        t[ToolOvalSelection] = std::make_unique<TFrameSelectionTool>(ToolOvalSelection);
        t[ToolLasso] = std::make_unique<TLassoTool>();
        t[ToolMagicWand] = std::make_unique<TWandTool>(ToolMagicWand);
        t[ToolPen] = std::make_unique<TStrokeTool>(ToolPen);
        t[ToolConnectLine] = std::make_unique<TFigureTool>(ToolConnectLine);
        t[ToolRectangle] = std::make_unique<TShapeTool>(ToolRectangle);
        t[ToolFilledRectangle] = std::make_unique<TShapeTool>(ToolFilledRectangle);
        t[ToolOval] = std::make_unique<TShapeTool>(ToolOval);
        t[ToolFilledOval] = std::make_unique<TShapeTool>(ToolFilledOval);
        t[ToolFloodFill] = std::make_unique<TFloodFillTool>();
        t[ToolColorReplacer] = std::make_unique<TStrokeTool>(ToolColorReplacer);
        t[ToolText] = std::make_unique<TTextTool>();
        t[ToolSelectionByColor] = std::make_unique<TWandTool>(ToolSelectionByColor);
        t[ToolSplineCurve] = std::make_unique<TFigureTool>(ToolSplineCurve);
        return t;
    }();
    static const TNoTool none;
    // The range test comes before the conversion to size_t, so a negative number gets the fallback
    // object and never becomes a huge index.
    return Tool >= 0 && Tool < ToolCount ? *tools[size_t(Tool)] : none;
}

}  // namespace kv
