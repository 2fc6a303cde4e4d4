// TFormEdit: the overlays of the view (guide lines, guide ellipse), the hatched margins, the
// marching ants, the colour timer and the mouse wheel.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "document/cgs.h"
#include "editor/editrender.h"
#include "editor/qt/edits.h"
#include "editor/qt/layerlist.h"
#include "editor/qt/pntbox.h"
#include "services/kvcommands.h"
#include "shell/qt/formmain.h"
#include "shell/qt/keyseq.h"

namespace kv {

namespace {

// Draws what lies over the picture in an image window and decides what the mouse wheel does there.
// The guides are built from GuideRect and painted on top by the paint box, through the callbacks
// that SetupOverlays gives it. The brush preview is stamped into the layers' composite instead,
// and brushRect_ keeps the stamped area so that the next stamp or HideBrushPreview can compose it
// away. Colour refreshes are gathered by RequestColorRefresh and carried out together when the
// one-shot timer ends.
constexpr int LayerListWheelStep = 36;

// The main window's guide pattern as a display image (the built-in one without it).
const QImage& GuidePattern(const TFormMain* Main)
{
    static const QImage built = MakeGuidePattern();
    // Both images are shared by all callers. The main window's pattern is copied by the first call
    // that finds one; until then the built-in image is returned.
    static QImage fromMain;
    if (fromMain.isNull() && Main && Main->GuideLinePattern && !Main->GuideLinePattern->GetEmpty()) {
        TDIBSurface& s = *Main->GuideLinePattern;
        fromMain = QImage(s.Width, s.Height, QImage::Format_RGB32);
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x)
                fromMain.setPixel(x, y, 0xFF000000u | (s.GetPixel(x, y) & 0xFFFFFF));
    }
    return fromMain.isNull() ? built : fromMain;
}

}  // namespace

void TFormEdit::SetupOverlays()
{
    PaintBox->OnOverlayPaint = [this](QPainter& P) { PaintOverlay(P); };
    PaintBox->HasOverlay = [this] { return !GuideLines.empty() || !GuideEllipse.IsEmpty(); };
    auto* timer = new QTimer(this);
    // RequestColorRefresh finds the timer by this name, so the two strings have to stay equal.
    timer->setObjectName("TimerColor");
    timer->setInterval(1000);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { TimerColorTimer(); });
}

void TFormEdit::RequestColorRefresh()
{
    // A timer already running is not started again, so requests at 0, 300 and 900 ms lead to one
    // refresh at about 1000 ms.
    ColorRefreshPending = true;
    if (auto* timer = findChild<QTimer*>("TimerColor", Qt::FindDirectChildrenOnly); timer && !timer->isActive())
        timer->start();
}

void TFormEdit::SetGridDataSet(const TGridDataSet& Set)
{
    GridSet.Assign(Set);
    RefreshView();
}

void TFormEdit::SetGuideRect(const TRect& R)
{
    if (R == GuideRect)
        return;
    GuideRect = R;
    GuideLines.clear();
    GuideEllipse = TRect{};
    BuildGuideLines();
    PaintBox->update();
}

void TFormEdit::ClearGuideLines()
{
    // The GuidesChanged hook copies the tool input's rectangle into the window, so that one is
    // reset too; otherwise the next notice would bring the old lines back.
    if (ToolInput)
        ToolInput->GuideRect = NoGuideRect;
    SetGuideRect(NoGuideRect);
}

void TFormEdit::BuildGuideLines()
{
    // A main grid step of at least 1 in one direction is enough to count as a shown grid. With
    // IsOvalTool unset the guides are built as for a tool that is not oval.
    const bool gridShown = View.PixelGrid != 0 || GridSet.Main.X >= 1 || GridSet.Main.Y >= 1;
    View.BuildGuideLines(GuideRect, IsOvalTool && IsOvalTool(), gridShown, GuideLines, GuideEllipse);
}

void TFormEdit::PaintOverlay(QPainter& Painter)
{
    if (GuideLines.empty() && GuideEllipse.IsEmpty())
        return;
    // Limited to the scroll box's size, in paint-box coordinates.
    const QRect limit(-PaintBox->x(), -PaintBox->y(), ScrollBox->width(), ScrollBox->height());
    // A paint box scrolled to x = -200 gives a limit that starts at 200, the column lying at the
    // scroll box's left edge.
    PaintGuides(Painter, GuideLines, GuideEllipse, GuidePattern(Main), limit);
}

void TFormEdit::PaintMargins()
{
    const TRect r = kv::PaintMargins(PaintBox->OverlaySurface, View);
    if (!r.IsEmpty())
        PaintBox->repaint(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TFormEdit::StepMarchingAnts()
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers || IsDragging() || PaintBox->OverlaySurface.GetEmpty())
        return;
    layers->AnimateOutline(PaintBox->OverlaySurface);
    PaintBox->update();
}

void TFormEdit::TimerColorTimer()
{
    if (!ColorRefreshPending)
        return;
    // Cleared before the work, so that a request made during the refresh counts as a new one.
    ColorRefreshPending = false;
    if (Document && Document->GetBpp() <= 8) {
        if (Document->SyncPal && Document->GetCount() > 1)
            Document->CopyPaletteToAll(Life.RememberedFrame);
        Document->InvalidateAll();
        // The layer over the base has a surface of its own. Without the base's colour table the
        // same index could show as two different colours.
        if (TFastLayerList* layers = GetCurrentLayers(); layers && layers->PeekOverLayer() && layers->Base) {
            TDIBSurface& overlay = *layers->PeekOverLayer()->Surface;
            overlay.ColorTable = layers->Base->Surface->ColorTable;
            overlay.ApplyColorTable();
        }
        RefreshView();
    }
}

void TFormEdit::HideBrushPreview()
{
    // Only the composite is put back here; RefreshCursorPreview refreshes the view itself
    // afterwards.
    TFastLayerList* layers = GetCurrentLayers();
    if (layers && !brushRect_.IsEmpty())
        layers->Composite(brushRect_, -1);
    brushRect_ = TRect{};
    BrushPreviewShown = false;
}

void TFormEdit::ShowBrushPreview(TPoint At, const TDIBSurface& Pen, TPoint PenOffset, const TTileDIB& Tile,
                                 int Opacity)
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers || !layers->Base || !Document || Pen.GetEmpty())
        return;
    TFrameList& doc = *Document;
    doc.PrepareWorkSurfaces();
    TDIBSurface& mask = *doc.WorkSurfaces[3];  // the preview mask
    // The previous stamp goes.
    const TRect old = brushRect_;
    // The old area is composed anew before the new stamp is drawn: the two may overlap, and
    // composing later would wipe part of the new one.
    if (!old.IsEmpty()) {
        layers->Composite(old, -1);
        RefreshRect(old, false);
        SetMaskBits(mask, old, false);
    }
    if (!brushDone_) {
        brushDone_ = std::make_shared<TDIBSurface>();
        MakeMask(*brushDone_, 1, 1, false);
    }
    const int x = At.X + PenOffset.X, y = At.Y + PenOffset.Y;
    // The stamp changes the composite only: the stack does not become dirty for it (a
    // recomposite would take it away again), it keeps where the stamp lies instead.
    const bool dirty = layers->Dirty;
    layers->Base->DrawPen(x, y, Pen, Tile, *brushDone_, PaintNormal, Opacity, false);
    layers->Dirty = dirty;
    // The stamp is cut to the canvas: a pen 10 wide at x = -3 covers columns 0 to 6, and px - x
    // then reads pen columns 3 to 9.
    const TRect r = IntersectRect(Rect(x, y, x + Pen.Width, y + Pen.Height), Rect(0, 0, layers->GetWidth(), layers->GetHeight()));
    layers->StampRect = UnionNonEmptyRects(layers->StampRect, r);
    if (!r.IsEmpty()) {
        // Cleared first, as the loop sets only the pixels where the pen is not 0.
        SetMaskBits(mask, r, false);
        for (int py = r.Top; py < r.Bottom; ++py)
            for (int px = r.Left; px < r.Right; ++px)
                if (const_cast<TDIBSurface&>(Pen).GetPixel(px - x, py - y) != 0)
                    mask.SetPixel(px, py, 1);
        doc.PreviewMaskOn = true;
    }
    brushRect_ = r;
    BrushPreviewShown = !r.IsEmpty();
    if (!r.IsEmpty())
        RefreshRect(r, true);
    else if (!old.IsEmpty())
        RefreshRect(old, true);
}

void TFormEdit::RefreshCursorPreview(bool PenTool)
{
    if (!GetCurrentLayers() || IsDragging())
        return;
    if (!ScrollBox->rect().contains(ScrollBox->mapFromGlobal(QCursor::pos()))) {
        SetGuideRect(NoGuideRect);
        RefreshView();
    }
    if (PenTool && BrushPreviewShown) {
        HideBrushPreview();
        RefreshView();
    }
}

void TFormEdit::wheelEvent(QWheelEvent* Event)
{
    Event->accept();
    const QPoint a = Event->angleDelta();
    if (a.y() != 0) {
        const bool up = a.y() > 0;
        if (Main && Main->ExecuteHotKey(up ? kbWheelUp : kbWheelDown, 0, ShiftBitsOf(Event->modifiers())))
            return;
        if (Event->modifiers() & Qt::ControlModifier) {
            ZoomStep(up, kv::Fit);
            return;
        }
        // Over the main window's layer list the wheel scrolls the list, 36 pixels a notch.
        if (TMvLayerListBox* list = Main ? Main->findChild<TMvLayerListBox*>() : nullptr;
            list && list->isVisible() && list->rect().contains(list->mapFromGlobal(Event->globalPosition().toPoint()))) {
            list->Model.SetScrollPos(list->Model.GetScrollPos() + (up ? -LayerListWheelStep : LayerListWheelStep));
            return;
        }
        const int h = View.ScrollBox.GetVisibleRect().Height();
        // The step is an eighth of the visible height whatever the size of the delta: with 800
        // pixels visible it is 100.
        View.ScrollBox.ScrollBy(0, up ? -(h / 8) : h / 8);
    } else if (a.x() != 0) {
        // Tilting right scrolls right: one notch (120) is 120 content pixels.
        View.ScrollBox.ScrollBy(-a.x(), 0);
    }
}

}  // namespace kv
