// The main window's handlers of the View and Window commands.
#include "commands/qt/viewcmdsqt.h"

#include <QAction>
#include <functional>
#include <utility>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "commands/gridcmds.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/griddlgs.h"
#include "commands/viewcmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/pntbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/gridsets.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Connects the View and Window actions, and the zoom and snap drop-downs, to the active image
// window. InstallViewCommands registers a handler for each action, mostly with an update function
// that sets its enabled and checked state, and the handlers look up the active window when they
// run instead of keeping a pointer to it. BuildZoomMenu and BuildSnapMenu fill the drop-downs,
// whose check marks are set as they open. The sizing helpers work from the frame, the image and
// the viewport of the MDI area. InstallViewCommands also runs the timer that moves the selection
// outline.
QMdiSubWindow* SubOf(TFormEdit& Edit) { return qobject_cast<QMdiSubWindow*>(Edit.parentWidget()); }

// The width at which the sub-window's title bar shows its whole caption beside its icon and
// buttons.
int TitleWidth(QMdiSubWindow& Sub)
{
    QStyleOptionTitleBar opt;
    opt.initFrom(&Sub);
    const int height = Sub.style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, &Sub);
    // The bar is laid out at the current width, at least 1, so that the style has a real rectangle
    // to divide between label, icon and buttons.
    opt.rect = QRect(0, 0, std::max(Sub.width(), 1), height);
    opt.text = Sub.windowTitle();
    opt.icon = Sub.windowIcon();
    opt.titleBarFlags = Sub.windowFlags();
    opt.subControls = QStyle::SC_All;
    const QRect label = Sub.style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, &Sub);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);  // the active window's caption, the wider one
    const int text = QFontMetrics(font).horizontalAdvance(opt.text);
    // Bar width less label width is what the icon, buttons and margins take. With a bar of 300, a
    // label of 200 and a caption 250 pixels wide, the result is 300 - 200 + 250 + 8 = 358.
    return opt.rect.width() - label.width() + text + 8;
}

// Resizes the sub-window around the scrolled content at its present zoom without moving it.
// Minimised and maximised windows keep their size, since theirs is set by that state.
void FitToImage(TFormMain& Form, TFormEdit& Edit)
{
    QMdiSubWindow* sub = SubOf(Edit);
    if (!sub || sub->isMinimized() || sub->isMaximized())
        return;
    TFitInput in;
    in.WindowLeft = sub->x();
    in.WindowTop = sub->y();
    // The frame's share is measured, not asked of the style: the sub-window's size less that of
    // the form inside it, so title bar and borders are both counted.
    in.BorderWidth = sub->width() - Edit.width();
    in.BorderHeight = sub->height() - Edit.height();
    in.ContentWidth = Edit.View.ScrollBox.ContentWidth;
    in.ContentHeight = Edit.View.ScrollBox.ContentHeight;
    const QWidget* area = Form.GetMdiArea()->viewport();
    in.FreeWidth = area->width();
    in.FreeHeight = area->height();
    const TPoint size = FitWindowSize(in);
    // Never below the frame's own minimum (its title bar and buttons), as a desktop window
    // keeps its minimum tracking size, and wide enough for the whole caption while the area
    // has room for it.
    QSize minimum = sub->minimumSizeHint();
    // The caption's width counts only up to the room right of the window's left edge. With a
    // caption width of 358, a viewport of 800 and the window at 600, it asks for 200, and the
    // frame's own minimum still wins if it is larger.
    minimum.setWidth(std::max(minimum.width(), std::min(TitleWidth(*sub), in.FreeWidth - in.WindowLeft)));
    sub->resize(QSize(size.X, size.Y).expandedTo(minimum));
}

// Changes only the zoom, not the window's size. A caller that wants both calls this before
// FitToImage, which reads the content size.
void AutoZoomWindow(TFormMain& Form, TFormEdit& Edit)
{
    QMdiSubWindow* sub = SubOf(Edit);
    // Nothing happens while the AutoZoom setting is off, or for an image without width or height,
    // which could give no percentage.
    if (!kv::AutoZoom || !sub || Edit.View.GetImageWidth() <= 0 || Edit.View.GetImageHeight() <= 0)
        return;
    const QWidget* area = Form.GetMdiArea()->viewport();
    // Room from the window's left edge to the viewport's right edge, less the frame and 8 pixels.
    // A viewport of 1000, a window at 50 and a frame of 10 leave 932. The result can be zero or
    // negative for a window near or past the edge, and AutoZoomPercent receives it as it is.
    const int64_t freeWidth = area->width() - sub->x() - (sub->width() - Edit.width()) - 8;
    const int64_t freeHeight = area->height() - sub->y() - (sub->height() - Edit.height()) - 8;
    Edit.SetZoom(AutoZoomPercent(freeWidth, freeHeight, Edit.View.GetImageWidth(), Edit.View.GetImageHeight(),
                                 AutoZoomMin, AutoZoomMax));
}

void ZoomCommand(TFormMain& Form, bool ZoomIn, bool Fit)
{
    TFormEdit* edit = ActiveImageWindow(Form);
    if (!edit)
        return;
    // The command can come from a menu or a key while the mouse is elsewhere, so the global cursor
    // position is mapped into the paint box and tested against its rectangle.
    const bool inside = edit->PaintBox->rect().contains(edit->PaintBox->mapFromGlobal(QCursor::pos()));
    // Runs before ZoomStep, while the view still has the old zoom and PrepareZoomCommand can work
    // from it.
    PrepareZoomCommand(edit->View, ZoomIn, ZoomAtMouse, inside);
    edit->ZoomStep(ZoomIn, Fit);
}

// Tiles the sub-windows that are not minimised in rows (Horizontal) or columns.
void Tile(QMdiArea& Area, bool Horizontal)
{
    // Minimised windows are left out before the rectangles are computed, so they take no share of
    // the area.
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : Area.subWindowList())
        if (!s->isMinimized())
            subs.push_back(s);
    const QRect r = Area.viewport()->rect();
    const std::vector<TRect> rects = TileRects(r.width(), r.height(), int(subs.size()), Horizontal);
    // Rectangle i belongs to window i, so TileRects must not return more rectangles than the
    // number of windows it was given.
    for (size_t i = 0; i < rects.size(); ++i) {
        // A maximised window returns to its normal state first, so that the rectangle is applied
        // to a normal window.
        subs[qsizetype(i)]->showNormal();
        subs[qsizetype(i)]->setGeometry(ToQRect(rects[i]));
    }
}

// Lays the minimised sub-windows out in rows from the bottom-left corner of the area.
void ArrangeIcons(QMdiArea& Area)
{
    // The two lists are filled in step: corner i computed from sizes[i] is where icons[i] goes.
    // Adding to one without the other would move the wrong window.
    QList<QMdiSubWindow*> icons;
    std::vector<TPoint> sizes;
    for (QMdiSubWindow* s : Area.subWindowList())
        if (s->isMinimized()) {
            icons.push_back(s);
            sizes.push_back(TPoint{s->width(), s->height()});
        }
    const QRect r = Area.viewport()->rect();
    const std::vector<TPoint> corners = IconPositions(r.width(), r.height(), sizes);
    for (size_t i = 0; i < corners.size(); ++i)
        icons[qsizetype(i)]->move(corners[i].X, corners[i].Y);
}

// A new image window with a copy of the active one's whole document, zoomed and fitted.
void DuplicateWindow(TFormMain& Form, TFormEdit& Source)
{
    // The source's selection is dealt with before the document is copied, so the copy is taken
    // from the state this call leaves. The source is redrawn only when the call reports true.
    if (EndSelectionForDuplicate(Source.GetCurrentLayers()))
        Source.RefreshView();
    TFormEdit* edit = CreateEditWindow(Form);
    DuplicateDocument(edit->Life, *Source.Document, Source.Life.RememberedFrame);
    edit->ScrollBoxResize();
    Form.UpdateActions();
    // Zoom first, then fit: FitToImage reads the content size, so the other order would size the
    // window for the zoom it had before.
    AutoZoomWindow(Form, *edit);
    FitToImage(Form, *edit);
}

// Finds the button by object name, and gives null until InstallViewCommands has made it. That
// function uses the null to build the toolbar part only once.
QToolButton* ZoomButton(TFormMain& Form) { return Form.findChild<QToolButton*>("ToolBtnViewZoom"); }
QToolButton* SnapButton(TFormMain& Form) { return Form.findChild<QToolButton*>("ToolBtnViewSnap"); }

// The snap drop-down's check marks and the Input item's caption for the active window.
void SnapPopup(TFormMain& Form, QMenu& Menu)
{
    TFormEdit* e = ActiveImageWindow(Form);
    bool anyChecked = false;
    int p = 0;
    QAction* none = nullptr;
    QAction* input = nullptr;
    // None and Input are recognised by object name, the grid sets by data 1. None carries data 1
    // as well, so its name must be tested first or it would be counted as a grid set. The
    // separator and Setup have no such data and are skipped.
    for (QAction* a : Menu.actions()) {
        if (a->objectName() == "ToolBtnViewSnapNone") {
            none = a;
            continue;
        }
        if (a->objectName() == "ToolBtnViewSnapInput") {
            input = a;
            continue;
        }
        if (a->data().toInt() != 1)
            continue;
        // Counts only the grid-set items. BuildSnapMenu adds them in the order of GridSets, so the
        // count is also the index of the set behind the item.
        const int index = p++;
        a->setEnabled(e != nullptr);
        const bool on = e && Form.GridSets && index < Form.GridSets->GetCount() &&
                        SameGridDataSet(e->GridSet, *Form.GridSets->GetItem(index));
        a->setChecked(on);
        anyChecked = anyChecked || on;
    }
    if (input) {
        const QString caption = QString::fromStdString(
            MarkAccelerator(LangText("Common", "Input"), 'I', false, LangManager && LangManager->GetCJK()));
        // Input takes the mark only when no listed set matches and the window has a plain grid
        // with a step above 0 in at least one direction.
        const bool on = !anyChecked && e && !IsCustomGridDataSet(e->GridSet) &&
                        (e->GetSnapWidth() > 0 || e->GetSnapHeight() > 0);
        input->setChecked(on);
        // While marked, the item shows the step, as in "Input 16 x 8"; otherwise it shows the
        // caption with dots.
        input->setText(on ? QString("%1 %2 x %3").arg(caption).arg(e->GetSnapWidth()).arg(e->GetSnapHeight())
                          : caption + "...");
        anyChecked = anyChecked || on;
    }
    if (none) {
        none->setEnabled(e != nullptr);
        // Decided last, because it depends on the marks of all the other items.
        none->setChecked(e && !anyChecked);
    }
}

// Position 0 is None and position n is grid set n - 1, so position 3 applies GetItem(2). A
// position past the end of the list clears the grid just as None does.
void SnapItemClick(TFormMain& Form, int Position)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e)
        return;
    if (Position > 0 && Form.GridSets && Position - 1 < Form.GridSets->GetCount()) {
        e->SetGridDataSet(*Form.GridSets->GetItem(Position - 1));
    } else {
        e->GridSet.Reset();
        e->RefreshView();
    }
    Form.RequestUpdate();
}

// The snap step last entered through Input, kept while the program runs.
TPoint LastSnapInput{};

// Snap > Input: the simple grid dialog with the window's step (or the last input); its size,
// or the canvas divided by its numbers, becomes the window's plain snap grid.
void SnapInputClick(TFormMain& Form)
{
    TFormEdit* e = ActiveImageWindow(Form);
    if (!e || !e->Document)
        return;
    TFormAddSnap dlg(&Form);
    dlg.SetDividedPageVisible(true);
    // With snap on, the dialog starts from the window's own step; with snap off, from the last one
    // entered, which is 0 x 0 until Input has been accepted once.
    dlg.SetGridX(e->SnapEnabled ? e->GetSnapWidth() : LastSnapInput.X);
    dlg.SetGridY(e->SnapEnabled ? e->GetSnapHeight() : LastSnapInput.Y);
    if (ExecDialog(dlg) != QDialog::Accepted)
        return;
    TPoint step{dlg.GetGridX(), dlg.GetGridY()};
    // In divided mode the numbers are parts of the canvas, not pixels: a canvas of 640 x 480
    // divided by 4 and 3 gives a step of 160 x 160.
    if (dlg.IsDividedMode())
        step = DividedSnapStep(e->Document->GetWidth(), e->Document->GetHeight(), dlg.GetDividedX(), dlg.GetDividedY());
    // The resulting step is kept, not the divisors, so the next dialog offers 160 x 160 in that
    // example.
    LastSnapInput = step;
    // The whole grid set is cleared before the main step is filled in, so that nothing of a former
    // custom grid stays beside it. SnapEnabled is not touched.
    e->GridSet.Reset();
    e->GridSet.Main.X = step.X;
    e->GridSet.Main.Y = step.Y;
    e->RefreshView();
    Form.RequestUpdate();
}

// The switch of a tool window or toolbar: toggles it; enabled, checked while it shows.
void InstallBarSwitch(TFormMain& Form, const char* Action, QWidget* Bar)
{
    // A missing bar gets no handler at all, so callers may pass the result of findChild unchecked.
    if (!Bar)
        return;
    // The handlers can outlive the bar. QPointer turns null when the widget is destroyed; a click
    // then does nothing and the update disables the action.
    QPointer<QWidget> bar = Bar;
    Form.SetActionHandler(Action, [bar](QAction&) {
        if (bar)
            bar->setVisible(!bar->isVisible());
    }, [bar](QAction& A) {
        A.setCheckable(true);
        A.setEnabled(bar != nullptr);
        A.setChecked(bar && bar->isVisible());
    });
}

}  // namespace

void BuildZoomMenu(TFormMain& Form)
{
    QToolButton* button = ZoomButton(Form);
    if (!button || !button->menu())
        return;
    QMenu* menu = button->menu();
    // A copy of the list, so removing actions from the menu below does not disturb the loop.
    const QList<QAction*> items = menu->actions();
    // All but the last two (the separator and the zoom-list item) go.
    for (qsizetype i = 0; i + 2 < items.size(); ++i) {
        menu->removeAction(items[i]);
        // Removing an action from the menu does not free it. These items are children of the menu
        // and would otherwise pile up with each rebuild. The zoom-list item, whose handler calls
        // this function, is among the two that stay.
        delete items[i];
    }
    // Now the separator is the first item. Inserting each level before it keeps the levels in the
    // order of ZoomList and above the separator.
    QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    TFormMain* form = &Form;
    for (int level : ZoomList) {
        auto* a = new QAction(QString("%1%").arg(level), menu);
        // The level is stored on the item so that the menu can mark the current zoom when it
        // opens.
        a->setData(level);
        a->setCheckable(true);
        QObject::connect(a, &QAction::triggered, form, [form, level] {
            if (TFormEdit* e = ActiveImageWindow(*form)) {
                e->SetZoom(level);
                UpdateZoomImage(*form);
            }
        });
        menu->insertAction(before, a);
    }
}

void UpdateZoomImage(TFormMain& Form)
{
    QToolButton* button = ZoomButton(Form);
    if (!button)
        return;
    // The glyph is the zoom as text, centred in the language's proportional font, in the
    // button-text colour on the bar's colour (the button draws it so at any bar size).
    TFormEdit* e = ActiveImageWindow(Form);
    if (LangManager && !LangManager->ProportionalFont.empty()) {
        QFont font = button->font();
        font.setFamily(QString::fromStdString(LangManager->ProportionalFont));
        button->setFont(font);
    }
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A least width of 34 lets short texts such as 50% share one button size.
    button->setMinimumWidth(34);
    const QString text = QString("%1%").arg(e ? e->View.Zoom : 100);
    button->setText(text);
    button->setToolTip(text);
}

void BuildSnapMenu(TFormMain& Form)
{
    QToolButton* button = SnapButton(Form);
    if (!button || !button->menu())
        return;
    QMenu* menu = button->menu();
    // Grid-set items have data 1 and no object name. None has the same data but also a name, which
    // is what keeps it in the menu through a rebuild.
    for (QAction* a : menu->actions())
        if (a->data().toInt() == 1 && a->objectName().isEmpty()) {
            menu->removeAction(a);
            delete a;
        }
    QAction* none = menu->findChild<QAction*>("ToolBtnViewSnapNone");
    const QList<QAction*> items = menu->actions();
    // The sets go directly below None. If None is not found, indexOf gives -1 and the items start
    // at index 0, the top of the menu.
    const qsizetype at = items.indexOf(none) + 1;
    // A null here makes insertAction append, for the case where nothing follows None.
    QAction* before = at < items.size() ? items[at] : nullptr;
    TFormMain* form = &Form;
    const int count = Form.GridSets ? Form.GridSets->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        auto* a = new QAction(QString::fromStdString(GetGridDataSetCaption(*Form.GridSets->GetItem(i))), menu);
        // Marks the item as a grid set, both for SnapPopup and for the next rebuild, which removes
        // items by this value.
        a->setData(1);
        a->setCheckable(true);
        // One more than the index, because SnapItemClick keeps 0 for None.
        const int position = i + 1;
        QObject::connect(a, &QAction::triggered, form, [form, position] { SnapItemClick(*form, position); });
        menu->insertAction(before, a);
    }
}

void InstallViewCommands(TFormMain& Form)
{
    // The lambdas hold this pointer, so the main window must outlive the handlers. Signal
    // connections name it as their context and end with it.
    TFormMain* form = &Form;
    auto withChild = [form](QAction& A) { A.setEnabled(ActiveImageWindow(*form) != nullptr); };

    Form.SetActionHandler("actViewActual", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form))
            e->SetZoom(100);
    }, withChild);
    Form.SetActionHandler("actViewZoomin", [form](QAction&) { ZoomCommand(*form, true, false); }, withChild);
    Form.SetActionHandler("actViewZoomInFit", [form](QAction&) { ZoomCommand(*form, true, true); }, withChild);
    Form.SetActionHandler("actViewZoomOut", [form](QAction&) { ZoomCommand(*form, false, false); }, withChild);
    Form.SetActionHandler("actViewZoomOutFit", [form](QAction&) { ZoomCommand(*form, false, true); }, withChild);
    Form.SetActionHandler("actViewZoomSwap", [form](QAction&) {
        // A target of 0 means there is no zoom to swap to, and the view stays as it is.
        if (TFormEdit* e = ActiveImageWindow(*form))
            if (const int z = ZoomSwapTarget(e->View))
                e->SetZoom(z);
    }, withChild);
    Form.SetActionHandler("actWinAutoZoom", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form))
            AutoZoomWindow(*form, *e);
    }, withChild);
    Form.SetActionHandler("actWinFit", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form))
            FitToImage(*form, *e);
    }, withChild);
    Form.SetActionHandler("actViewGrid", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form)) {
            e->SetPixelGrid(e->View.PixelGrid ? 0 : 1);
            // The setting follows the window just switched, so the last choice is also held
            // outside that window.
            GridEnabled = e->View.PixelGrid != 0;
            form->RequestUpdate();
        }
    }, [form](QAction& A) {
        TFormEdit* e = ActiveImageWindow(*form);
        A.setCheckable(true);
        A.setEnabled(e != nullptr);
        A.setChecked(e && e->View.PixelGrid != 0);
    });
    // A switch of the active window: checked with it, enabled with a window.
    auto checkedBy = [form](std::function<bool(TFormEdit&)> On, std::function<bool(TFormEdit&)> Enabled = {}) {
        return [form, On, Enabled](QAction& A) {
            TFormEdit* e = ActiveImageWindow(*form);
            A.setCheckable(true);
            // On runs only after the window and the Enabled test have passed. The selection
            // outline's On relies on this: it uses GetCurrentLayers without a null test of its
            // own.
            const bool enabled = e && (!Enabled || Enabled(*e));
            A.setEnabled(enabled);
            A.setChecked(enabled && On(*e));
        };
    };
    Form.SetActionHandler("actViewCustomGrid", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form)) {
            e->SetCustomGridVisible(!e->CustomGridVisible);
            CustomGridVisible = e->CustomGridVisible;
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.CustomGridVisible; }));
    Form.SetActionHandler("actViewSnap", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form)) {
            // Unlike the two grid switches, this one changes only the window and writes no
            // setting.
            e->SnapEnabled = !e->SnapEnabled;
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.SnapEnabled; }));
    Form.SetActionHandler("actViewOnion", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form); e && e->Document) {
            e->Document->SetOnionSkin(ToggledOnionMode(e->Document->OnionMode));
            e->RefreshView();
            form->RequestUpdate();
        }
    }, checkedBy([](TFormEdit& E) { return E.Document && E.Document->OnionMode > 0; }));
    const std::pair<const char*, int> kinds[] = {
        {"actViewOnionBack", 1}, {"actViewOnionForward", 2}, {"actViewOnionBoth", 3}};
    for (const auto& [name, tag] : kinds) {
        // A plain copy for the lambdas, because C++17 does not let them capture a structured
        // binding.
        const int kind = tag;
        Form.SetActionHandler(name, [form, kind](QAction&) {
            if (TFormEdit* e = ActiveImageWindow(*form); e && e->Document) {
                e->Document->SetOnionSkin(kind);
                // The document takes the kind as a positive number, which counts as switched on,
                // while the setting stores it negated: Forward gives 2 in the document and -2 in
                // the setting.
                OnionMode = -kind;
                e->RefreshView();
                form->RequestUpdate();
            }
        }, checkedBy([kind](TFormEdit& E) { return E.Document && E.Document->OnionMode == kind; }));
    }
    Form.SetActionHandler("actViewSelLine", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form)) {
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
        form->CloseSubWindows();
        form->RequestUpdate();
    }, withChild);
    // Needs only some sub-window in the area, not an active image window as most of these actions
    // do.
    Form.SetActionHandler("actWinIcon", [form](QAction&) { ArrangeIcons(*form->GetMdiArea()); },
                          [form](QAction& A) { A.setEnabled(!form->GetMdiArea()->subWindowList().isEmpty()); });
    Form.SetActionHandler("actWinDupli", [form](QAction&) {
        if (TFormEdit* e = ActiveImageWindow(*form); e && e->Document)
            DuplicateWindow(*form, *e);
    }, [form](QAction& A) { A.setEnabled(ActiveImageWindow(*form) != nullptr && form->Context.NotSpline); });

    // The tool windows by Tag 0..5 and the toolbars by Tag 0..3.
    const std::pair<const char*, const char*> windows[] = {
        {"actViewFrame", "TBWinFrame"}, {"actViewLayer", "TBWinLayer"}, {"actViewPalette", "TBWinPalette"},
        {"actViewPreview", "TBWinAnime"}, {"actViewLoupe", "TBWinLoupe"}, {"actViewHist", "TBWinHist"}};
    // A dock that is not found gives null, and InstallBarSwitch then leaves its action alone.
    for (const auto& [action, name] : windows)
        InstallBarSwitch(Form, action, Form.findChild<QDockWidget*>(name));
    const std::pair<const char*, QWidget*> bars[] = {{"actViewToolMain", Form.ToolbarMain},
                                                     {"actViewToolTool", Form.ToolbarTool},
                                                     {"actViewToolFrame", Form.ToolbarFrame},
                                                     {"actViewToolLayer", Form.ToolbarLayer}};
    for (const auto& [action, bar] : bars)
        InstallBarSwitch(Form, action, bar);

    // The zoom and snap buttons of the main toolbar with their drop-downs.
    if (Form.ToolbarMain && !ZoomButton(Form)) {
        auto* zoom = new QToolButton(Form.ToolbarMain);
        zoom->setObjectName("ToolBtnViewZoom");
        zoom->setPopupMode(QToolButton::InstantPopup);
        auto* zoomMenu = new QMenu(zoom);
        // These two items must stay last and be in place before BuildZoomMenu runs, since it keeps
        // exactly the last two and inserts the levels above them.
        zoomMenu->addSeparator();
        zoomMenu->addAction(Form.FindAction("actViewZoomSetup"));
        zoom->setMenu(zoomMenu);
        // Marks are set at opening because the zoom and the active window can change while the
        // menu is closed. A zoom that is not in the list leaves every level unmarked.
        QObject::connect(zoomMenu, &QMenu::aboutToShow, form, [form, zoomMenu] {
            TFormEdit* e = ActiveImageWindow(*form);
            for (QAction* a : zoomMenu->actions())
                if (a->data().toInt() > 0)
                    a->setChecked(e && a->data().toInt() == e->View.Zoom);
        });
        Form.ToolbarMain->addWidget(zoom);

        auto* snap = new QToolButton(Form.ToolbarMain);
        snap->setObjectName("ToolBtnViewSnap");
        snap->setPopupMode(QToolButton::MenuButtonPopup);
        // The button's face runs the snap switch itself, and only the arrow beside it opens the
        // menu.
        snap->setDefaultAction(Form.FindAction("actViewSnap"));
        auto* snapMenu = new QMenu(snap);
        QAction* none = snapMenu->addAction(Q(LangText("Common", "None")).remove('&'));
        none->setObjectName("ToolBtnViewSnapNone");
        none->setData(1);
        none->setCheckable(true);
        QObject::connect(none, &QAction::triggered, form, [form] { SnapItemClick(*form, 0); });
        snapMenu->addSeparator();
        // Input and Setup open the custom-grid dialogs.
        QAction* input = snapMenu->addAction(Q(LangText("Common", "Input") + "..."));
        input->setObjectName("ToolBtnViewSnapInput");
        input->setCheckable(true);
        QObject::connect(input, &QAction::triggered, form, [form] { SnapInputClick(*form); });
        QAction* setup = snapMenu->addAction(Q(LangText("Common", "Setup") + "..."));
        setup->setObjectName("ToolBtnViewSnapSetup");
        QObject::connect(setup, &QAction::triggered, form, [form] {
            // The menu is rebuilt only when the dialog returns true. Setup has an object name and
            // no data 1, so the rebuild does not delete the item whose click is being handled.
            if (form->GridSets && EditGridSets(form, *form->GridSets, ConfigDir + "grid.xml"))
                BuildSnapMenu(*form);
        });
        snap->setMenu(snapMenu);
        QObject::connect(snapMenu, &QMenu::aboutToShow, form, [form, snapMenu] { SnapPopup(*form, *snapMenu); });
        Form.ToolbarMain->addWidget(snap);

        BuildZoomMenu(Form);
        BuildSnapMenu(Form);
        // The glyph follows the active window and its zoom.
        QObject::connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, form, [form](QMdiSubWindow* Sub) {
            // A window gets its callback the first time it is activated, and one already set is
            // kept. From then on its zoom changes reach the button directly.
            if (auto* e = Sub ? dynamic_cast<TFormEdit*>(Sub->widget()) : nullptr; e && !e->OnZoomChanged)
                e->OnZoomChanged = [form] { UpdateZoomImage(*form); };
            // Also runs with a null sub-window, when none is active any more, and the button goes
            // back to 100%.
            UpdateZoomImage(*form);
        });
        UpdateZoomImage(Form);
    }

    // The marching ants of the active window's selection, while the program is active. The
    // timer runs only while they move: a render that drew an outline or the program's coming
    // back starts it, and a tick that finds nothing to move stops it.
    auto* ants = new QTimer(form);
    ants->setObjectName("TimerSel");
    ants->setInterval(200);
    // Gives the window whose outline should move, or null when the program is in the background,
    // no image window is active or there is no active selection. Starting and stopping both rest
    // on this one test.
    const auto antsLayers = [form]() -> TFormEdit* {
        if (QApplication::applicationState() != Qt::ApplicationActive)
            return nullptr;
        TFormEdit* e = ActiveImageWindow(*form);
        TFastLayerList* layers = e ? e->GetCurrentLayers() : nullptr;
        return layers && layers->SelectionActive ? e : nullptr;
    };
    // A running timer is left alone: calling start again would begin its 200 ms anew, and renders
    // coming faster than that could hold back every tick.
    const auto startAnts = [ants, antsLayers] {
        if (!ants->isActive() && antsLayers())
            ants->start();
    };
    QObject::connect(ants, &QTimer::timeout, form, [ants, antsLayers] {
        if (TFormEdit* e = antsLayers())
            e->StepMarchingAnts();
        else
            ants->stop();
    });
    QObject::connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, form, [startAnts](QMdiSubWindow* Sub) {
        if (auto* e = Sub ? dynamic_cast<TFormEdit*>(Sub->widget()) : nullptr; e && !e->OnOutlineShown)
            e->OnOutlineShown = startAnts;
        startAnts();
    });
    // Fires on leaving the program too. Nothing starts then, because antsLayers gives null, and
    // the next tick stops the timer.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, form, [startAnts] { startAnts(); });
    // Asks for an update so that the newly installed handlers can set the state of their actions.
    form->RequestUpdate();
}

}  // namespace kv
