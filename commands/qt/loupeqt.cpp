// The loupe tool window and its menu.
#include "commands/qt/loupeqt.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/tick.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

// Shows a magnified view of the active image window in a tool window. Notifications from the image
// windows and the zoom and grid choices only schedule a repaint of the paint box; its paint event
// then calls RenderNow, which draws the layers into a surface kept between paints, and that
// surface is copied to the widget. Zoom, grid and coordinate display are held outside the object,
// so the menu reads them afresh each time it opens. Notifications are ignored while the tool
// window is hidden.
TMainLoupe* MainLoupe = nullptr;

namespace {

constexpr int LoupeZooms[] = {4, 8, 16, 24, 32};

}  // namespace

TLoupeBox::TLoupeBox(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("PaintLoupe");
    // Qt does not erase the background of an opaque widget, so OnPaint has to cover the whole
    // rectangle on each call or old pixels stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TLoupeBox::sizeHint() const { return QSize(ScaleByDpi(160), ScaleByDpi(120)); }

void TLoupeBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (OnPaint)
        OnPaint(p);
}

TMainLoupe::TMainLoupe(TFormMain& AForm) : QObject(&AForm), Form(AForm)
{
    Body = new QWidget;
    Body->setObjectName("LoupeBody");
    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PaintLoupe = new TLoupeBox(Body);
    PaintLoupe->setMinimumSize(ScaleByDpi(32), ScaleByDpi(32));
    PaintLoupe->OnPaint = [this](QPainter& P) { PaintLoupePaint(P); };
    BevelLoupe = new QFrame(Body);
    BevelLoupe->setObjectName("BevelLoupe");
    BevelLoupe->setFrameShape(QFrame::HLine);
    BevelLoupe->setFrameShadow(QFrame::Sunken);
    LabelLoupe = new QLabel(Body);
    LabelLoupe->setObjectName("LabelLoupe");
    layout->addWidget(PaintLoupe, 1);
    layout->addWidget(BevelLoupe);
    layout->addWidget(LabelLoupe);
    SetToolWindowBody(Form, TToolWindowId::Loupe, Body);
    Surface.SetAllowSwap(false);
    Clock = [] { return GetTickCount(); };
    BuildPopup();
    UpdateLoupeLabel();
}

TMainLoupe::~TMainLoupe()
{
    // The global is cleared only if it still points here, so destroying one loupe does not unhook
    // another that has taken its place.
    if (MainLoupe == this)
        MainLoupe = nullptr;
}

bool TMainLoupe::Shown() const
{
    const QDockWidget* d = Form.ToolWindows[size_t(TToolWindowId::Loupe)];
    return d && d->isVisible();
}

bool TMainLoupe::RenderNow()
{
    TFormEdit* edit = ActiveImageWindow(Form);
    TFastLayerList* stack = edit ? edit->GetCurrentLayers() : nullptr;
    // No image window, no layers or no tool input all mean there is nothing to magnify, and the
    // surface and Geometry keep their former contents.
    if (!stack || !edit->ToolInput)
        return false;
    TLoupeView v;
    v.Mouse = edit->ToolInput->LastPoint;
    // The menu offers 4 to 32, but the setting can hold other values: 0 is rendered as 1 and 100
    // as 64.
    v.Zoom = std::clamp(int(LoupeZoom), 1, 64);
    v.Grid = LoupeGrid;
    v.GridSet = edit->GetCustomGrid();
    v.GuideRect = edit->GuideRect;
    Geometry = RenderLoupe(*stack, Surface, PaintLoupe->width(), PaintLoupe->height(), v, Dash, Clock());
    return true;
}

void TMainLoupe::PaintLoupePaint(QPainter& Painter)
{
    if (!RenderNow()) {
        // Fills the box with the window colour, because the surface may still hold the last image
        // rendered.
        Painter.fillRect(PaintLoupe->rect(), PaintLoupe->palette().color(QPalette::Window));
        return;
    }
    Painter.drawImage(0, 0, DIBToQImage(Surface));
}

void TMainLoupe::UpdateLoupeLabel()
{
    BevelLoupe->setVisible(LoupeShowPos);
    LabelLoupe->setVisible(LoupeShowPos);
}

void TMainLoupe::MainListsRebuilt(TFormEdit&)
{
    if (Shown())
        PaintLoupe->update();
}

void TMainLoupe::ViewRendered(TFormEdit& Edit)
{
    if (Shown() && &Edit == ActiveImageWindow(Form))
        PaintLoupe->update();
}

void TMainLoupe::PointerMoved(TFormEdit& Edit, const TPoint& P)
{
    // Movement over an image window that is not the active one must not change the label, since
    // the picture shows the active one.
    if (!Shown() || &Edit != ActiveImageWindow(Form))
        return;
    if (LoupeShowPos)
        LabelLoupe->setText(Q(LoupePositionText(P)));
    PaintLoupe->update();
}

void TMainLoupe::BuildPopup()
{
    PopupLoupe = new QMenu(&Form);
    PopupLoupe->setObjectName("PopupLoupe");
    QMenu* zoom = PopupLoupe->addMenu(Q(LangStripped("ActionName", "ToolZoom", "Zoom")));
    zoom->setObjectName("popLoupeZoom");
    for (int z : LoupeZooms) {
        QAction* a = zoom->addAction(QString("x%1").arg(z));
        a->setObjectName(QString("popLoupeZoom%1").arg(z));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, z] { popLoupeZoomClick(z); });
    }
    QAction* grid = PopupLoupe->addAction(Q(LangStripped("ActionName", "ViewGrid", "Grid")));
    grid->setObjectName("popLoupeGrid");
    grid->setCheckable(true);
    connect(grid, &QAction::triggered, this, [this] { popLoupeGridClick(); });
    QAction* pos = PopupLoupe->addAction(Q(LangStripped("Common", "CursorCoordinates", "Cursor coordinates")));
    pos->setObjectName("popLoupePos");
    pos->setCheckable(true);
    connect(pos, &QAction::triggered, this, [this] { popLoupePosClick(); });
    // The bar entries need both the dock bars and the loupe's tool window; PopupLoupePopup tests
    // the same pair before it refreshes them.
    if (Form.Bars && Form.ToolWindows[size_t(TToolWindowId::Loupe)])
        GetDockBars(Form).AddBarEntries(*PopupLoupe, Form.ToolWindows[size_t(TToolWindowId::Loupe)]);
    connect(PopupLoupe, &QMenu::aboutToShow, this, [this] { PopupLoupePopup(); });
    Body->setContextMenuPolicy(Qt::CustomContextMenu);
    // The requested position is relative to Body, while a pop-up menu is placed in screen
    // coordinates.
    connect(Body, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupLoupe->popup(Body->mapToGlobal(At)); });
}

void TMainLoupe::PopupLoupePopup()
{
    // At most one entry gets the check mark: with LoupeZoom 8 only x8 is checked, and with 10 none
    // is. This also corrects the mark that Qt toggles by itself when a checkable entry is clicked.
    for (int z : LoupeZooms)
        if (QAction* a = PopupLoupe->findChild<QAction*>(QString("popLoupeZoom%1").arg(z)))
            a->setChecked(LoupeZoom == z);
    if (QAction* a = PopupLoupe->findChild<QAction*>("popLoupeGrid"))
        a->setChecked(LoupeGrid);
    if (QAction* a = PopupLoupe->findChild<QAction*>("popLoupePos"))
        a->setChecked(LoupeShowPos);
    if (Form.Bars && Form.ToolWindows[size_t(TToolWindowId::Loupe)])
        GetDockBars(Form).RefreshBarEntries(*PopupLoupe, Form.ToolWindows[size_t(TToolWindowId::Loupe)]);
}

void TMainLoupe::popLoupeZoomClick(int Zoom)
{
    LoupeZoom = Zoom;
    PaintLoupe->update();
}

void TMainLoupe::popLoupeGridClick()
{
    LoupeGrid = !LoupeGrid;
    PaintLoupe->update();
}

void TMainLoupe::popLoupePosClick()
{
    LoupeShowPos = !LoupeShowPos;
    UpdateLoupeLabel();
}

// The form becomes the QObject parent and so deletes the loupe, whose destructor then resets the
// global.
void InstallLoupe(TFormMain& Form) { MainLoupe = new TMainLoupe(Form); }

}  // namespace kv
