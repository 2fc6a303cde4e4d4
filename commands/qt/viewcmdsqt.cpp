// The main window's handlers of the View and Window commands.
#include "commands/qt/viewcmdsqt.h"

#include <QAction>
#include <functional>
#include <utility>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "commands/viewcmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/pntbox.h"
#include "shell/kvsettings.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

TFormEdit* ActiveEdit(TFormMain& Form) { return dynamic_cast<TFormEdit*>(Form.GetEditableChild()); }

QMdiSubWindow* SubOf(TFormEdit& Edit) { return qobject_cast<QMdiSubWindow*>(Edit.parentWidget()); }

void FitToImage(TFormMain& Form, TFormEdit& Edit)
{
    QMdiSubWindow* sub = SubOf(Edit);
    if (!sub || sub->isMinimized() || sub->isMaximized())
        return;
    TFitInput in;
    in.WindowLeft = sub->x();
    in.WindowTop = sub->y();
    in.BorderWidth = sub->width() - Edit.width();
    in.BorderHeight = sub->height() - Edit.height();
    in.ContentWidth = Edit.View.ScrollBox.ContentWidth;
    in.ContentHeight = Edit.View.ScrollBox.ContentHeight;
    const QWidget* area = Form.GetMdiArea()->viewport();
    in.FreeWidth = area->width();
    in.FreeHeight = area->height();
    const TPoint size = FitWindowSize(in);
    sub->resize(size.X, size.Y);
}

void AutoZoomWindow(TFormMain& Form, TFormEdit& Edit)
{
    QMdiSubWindow* sub = SubOf(Edit);
    if (!kv::AutoZoom || !sub || Edit.View.GetImageWidth() <= 0 || Edit.View.GetImageHeight() <= 0)
        return;
    const QWidget* area = Form.GetMdiArea()->viewport();
    const int64_t freeWidth = area->width() - sub->x() - (sub->width() - Edit.width()) - 8;
    const int64_t freeHeight = area->height() - sub->y() - (sub->height() - Edit.height()) - 8;
    Edit.SetZoom(AutoZoomPercent(freeWidth, freeHeight, Edit.View.GetImageWidth(), Edit.View.GetImageHeight(),
                                 AutoZoomMin, AutoZoomMax));
}

void ZoomCommand(TFormMain& Form, bool ZoomIn, bool Fit)
{
    TFormEdit* edit = ActiveEdit(Form);
    if (!edit)
        return;
    const bool inside = edit->PaintBox->rect().contains(edit->PaintBox->mapFromGlobal(QCursor::pos()));
    PrepareZoomCommand(edit->View, ZoomIn, ZoomAtMouse, inside);
    edit->ZoomStep(ZoomIn, Fit);
}

// Tiles the sub-windows in rows (Horizontal) or columns.
void Tile(QMdiArea& Area, bool Horizontal)
{
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : Area.subWindowList())
        if (!s->isMinimized())
            subs.push_back(s);
    if (subs.isEmpty())
        return;
    const QRect r = Area.viewport()->rect();
    const int n = int(subs.size());
    for (int i = 0; i < n; ++i) {
        subs[i]->showNormal();
        if (Horizontal)
            subs[i]->setGeometry(0, r.height() * i / n, r.width(), r.height() * (i + 1) / n - r.height() * i / n);
        else
            subs[i]->setGeometry(r.width() * i / n, 0, r.width() * (i + 1) / n - r.width() * i / n, r.height());
    }
}

}  // namespace

void InstallViewCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    auto withChild = [form](QAction& A) { A.setEnabled(ActiveEdit(*form) != nullptr); };

    Form.SetActionHandler("actViewActual", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form))
            e->SetZoom(100);
    }, withChild);
    Form.SetActionHandler("actViewZoomin", [form](QAction&) { ZoomCommand(*form, true, false); }, withChild);
    Form.SetActionHandler("actViewZoomInFit", [form](QAction&) { ZoomCommand(*form, true, true); }, withChild);
    Form.SetActionHandler("actViewZoomOut", [form](QAction&) { ZoomCommand(*form, false, false); }, withChild);
    Form.SetActionHandler("actViewZoomOutFit", [form](QAction&) { ZoomCommand(*form, false, true); }, withChild);
    Form.SetActionHandler("actViewZoomSwap", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form))
            if (const int z = ZoomSwapTarget(e->View))
                e->SetZoom(z);
    }, withChild);
    Form.SetActionHandler("actWinAutoZoom", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form))
            AutoZoomWindow(*form, *e);
    }, withChild);
    Form.SetActionHandler("actWinFit", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form))
            FitToImage(*form, *e);
    }, withChild);
    Form.SetActionHandler("actViewGrid", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form)) {
            e->SetPixelGrid(e->View.PixelGrid ? 0 : 1);
            GridEnabled = e->View.PixelGrid != 0;
            form->RequestUpdate();
        }
    }, [form](QAction& A) {
        TFormEdit* e = ActiveEdit(*form);
        A.setCheckable(true);
        A.setEnabled(e != nullptr);
        A.setChecked(e && e->View.PixelGrid != 0);
    });
    // A switch of the active window: checked with it, enabled with a window.
    auto checkedBy = [form](std::function<bool(TFormEdit&)> On, std::function<bool(TFormEdit&)> Enabled = {}) {
        return [form, On, Enabled](QAction& A) {
            TFormEdit* e = ActiveEdit(*form);
            A.setCheckable(true);
            const bool enabled = e && (!Enabled || Enabled(*e));
            A.setEnabled(enabled);
            A.setChecked(enabled && On(*e));
        };
    };
    Form.SetActionHandler("actViewCustomGrid", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form)) {
            e->SetCustomGridVisible(!e->CustomGridVisible);
            CustomGridVisible = e->CustomGridVisible;
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.CustomGridVisible; }));
    Form.SetActionHandler("actViewSnap", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form)) {
            e->SnapEnabled = !e->SnapEnabled;
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.SnapEnabled; }));
    Form.SetActionHandler("actViewOnion", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form); e && e->Document) {
            e->Document->SetOnionSkin(ToggledOnionMode(e->Document->OnionMode));
            e->RefreshView();
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.Document && E.Document->OnionMode > 0; }));
    const std::pair<const char*, int> kinds[] = {
        {"actViewOnionBack", 1}, {"actViewOnionForward", 2}, {"actViewOnionBoth", 3}};
    for (const auto& [name, tag] : kinds) {
        const int kind = tag;
        Form.SetActionHandler(name, [form, kind](QAction&) {
            if (TFormEdit* e = ActiveEdit(*form); e && e->Document) {
                e->Document->SetOnionSkin(kind);
                OnionMode = -kind;
                e->RefreshView();
                form->RequestUpdate();
            }
        }, checkedBy([kind](TFormEdit& E) { return E.Document && E.Document->OnionMode == kind; }));
    }
    Form.SetActionHandler("actViewSelLine", [form](QAction&) {
        if (TFormEdit* e = ActiveEdit(*form)) {
            if (TFastLayerList* layers = e->GetCurrentLayers()) {
                layers->OutlineVisible = !layers->OutlineVisible;
                e->RefreshView();
                form->RequestUpdate();
            }
        }
    }, checkedBy([](TFormEdit& E) { return E.GetCurrentLayers()->OutlineVisible; },
                 [](TFormEdit& E) { return E.GetCurrentLayers() && E.GetCurrentLayers()->SelectionActive; }));
    Form.SetActionHandler("actWinCascade", [form](QAction&) { form->GetMdiArea()->cascadeSubWindows(); }, withChild);
    Form.SetActionHandler("actWinTileH", [form](QAction&) { Tile(*form->GetMdiArea(), true); }, withChild);
    Form.SetActionHandler("actWinTileV", [form](QAction&) { Tile(*form->GetMdiArea(), false); }, withChild);
    Form.SetActionHandler("actWinClose", [form](QAction&) {
        const QList<QMdiSubWindow*> subs = form->GetMdiArea()->subWindowList();
        for (qsizetype i = subs.size() - 1; i >= 0; --i)
            if (dynamic_cast<TFormEdit*>(subs[i]->widget()) && !subs[i]->close())
                break;
        form->RequestUpdate();
    }, withChild);
    form->RequestUpdate();
}

}  // namespace kv
