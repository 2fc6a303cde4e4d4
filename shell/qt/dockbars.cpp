// The main window's dockable bars, their menus, auto-hide and keep-away.
#include "shell/qt/dockbars.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Runs ten bars, four toolbars and six tool windows, from one table that ties each to its settings
// and menu name. The auto-hide index 0..7 links a bar to its stored places, collapsed flag, hide
// wait and watched strip. The watch poll finds the cursor over a strip and grows the bar, which
// starts a hide wait; the hide poll ends that wait and shrinks the bar again. Events of the bars
// feed moves and docking back into the stored places. ShowAutoHideBar does nothing before
// StartWatch or after StopAll, so growing and shrinking must happen between the two.
TRect ToTRect(const QRect& R) { return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

// The order top, bottom, left, right is shared with DockMenuNames, both Sides arrays and the
// result of DockSideAt, so a change to one must be made in all of them.
bool* const FloatableSides[4] = {&FloatableTop, &FloatableBottom, &FloatableLeft, &FloatableRight};
const char* const DockMenuNames[4] = {"PopupDockT", "popupDockB", "PopupDockL", "PopupDockR"};

// The sides whose docks take bars (Sides in the order top, bottom, left, right).
template <class TAreas, class TArea>
TAreas FloatableAreas(const TArea (&Sides)[4])
{
    // Starts from no area: with only top and left switched on the result is the top and left
    // flags, and with all four off it stays empty and bars may dock nowhere.
    TAreas a{};
    for (int i = 0; i < 4; ++i)
        if (*FloatableSides[i])
            a |= Sides[i];
    return a;
}

Qt::ToolBarAreas ToolbarSides()
{
    const Qt::ToolBarArea sides[4] = {Qt::TopToolBarArea, Qt::BottomToolBarArea, Qt::LeftToolBarArea,
                                      Qt::RightToolBarArea};
    return FloatableAreas<Qt::ToolBarAreas>(sides);
}

Qt::DockWidgetAreas WindowSides()
{
    const Qt::DockWidgetArea sides[4] = {Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea, Qt::LeftDockWidgetArea,
                                         Qt::RightDockWidgetArea};
    return FloatableAreas<Qt::DockWidgetAreas>(sides);
}

// Held: a mouse button is down, or a menu or a modal dialog is open.
bool DefaultHeld()
{
    return QGuiApplication::mouseButtons() != Qt::NoButton || QApplication::activePopupWidget() ||
           QApplication::activeModalWidget();
}

}  // namespace

TDockBars::TDockBars(TFormMain& Form) : QObject(&Form), form_(Form)
{
    setObjectName("DockBars");
    auto& w = Form.ToolWindows;
    // The settings are held as pointers, so a menu entry flips the program's own variable and no
    // copy has to be synchronised. AutoHide is the bar's index in places_, collapsed_ and waits_;
    // the preview and loupe have -1 there and a keep-away switch instead. The table is filled only
    // here, so pointers to its rows stay valid.
    bars_ = {
        {Form.ToolbarMain, 0, &DockableBarMain, &LockableBarMain, nullptr, "PopupDockBarMain"},
        {Form.ToolbarTool, 1, &DockableBarTool, &LockableBarTool, nullptr, "PopupDockBarTool"},
        {Form.ToolbarFrame, 2, &DockableBarFrame, &LockableBarFrame, nullptr, "PopupDockBarFrame"},
        {Form.ToolbarLayer, 3, &DockableBarLayer, &LockableBarLayer, nullptr, "PopupDockBarLayer"},
        {w[2], 4, &DockablePalette, &LockablePalette, nullptr, "PopupPalette"},
        {w[1], 5, &DockableFrame, &LockableFrame, nullptr, "PopupFrame"},
        {w[0], 6, &DockableLayer, &LockableLayer, nullptr, "PopupLayers"},
        {w[5], 7, &DockableHist, &LockableHist, nullptr, "PopupHist"},
        {w[4], -1, &DockablePreview, &LockablePreview, &PrevKeepAway, "PopupAnime"},
        {w[3], -1, &DockableLoupe, &LockableLoupe, &LoupeKeepAway, "PopupLoupe"},
    };
    QElapsedTimer* clock = new QElapsedTimer;
    clock->start();
    // std::function needs a copyable callable, so the clock is shared: it lives as long as some
    // copy of the lambda does. It counts milliseconds from the construction of the bars.
    std::shared_ptr<QElapsedTimer> owned(clock);
    Clock = [owned] { return owned->elapsed(); };
    CursorPos = [] { return QCursor::pos(); };
    ButtonsHeld = DefaultHeld;
    // Asks the platform for the keys held right now; the modifiers remembered from the last event
    // could be stale while another program has the focus.
    CtrlHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };

    // The timers are created stopped. UpdateTimers decides when each one runs.
    auto makeTimer = [this](int Period, void (TDockBars::*Poll)()) {
        auto* t = new QTimer(this);
        t->setInterval(Period);
        connect(t, &QTimer::timeout, this, Poll);
        return t;
    };
    watchTimer_ = makeTimer(20, &TDockBars::PollWatch);
    hideTimer_ = makeTimer(THideWait::PollPeriod, &TDockBars::PollHide);
    keepAwayTimer_ = makeTimer(200, &TDockBars::PollKeepAway);

    for (TBar& b : bars_) {
        if (!b.Widget)
            continue;
        // The filter delivers the move and resize events from which a floating bar's stored places
        // are kept up to date.
        b.Widget->installEventFilter(this);
        QWidget* bar = b.Widget;
        if (auto* t = qobject_cast<QToolBar*>(bar))
            connect(t, &QToolBar::topLevelChanged, this, [this, bar] { DockChanged(bar); });
        else if (auto* d = qobject_cast<QDockWidget*>(bar))
            connect(d, &QDockWidget::topLevelChanged, this, [this, bar] { DockChanged(bar); });
    }
    // The bars whose panels build no menu of their own open theirs on a right click: the
    // toolbars and the history window, each made by its first opening. The layer and frame
    // panels add the entries to their own menus.
    for (TBar& b : bars_)
        if (b.Widget && (qobject_cast<QToolBar*>(b.Widget) || b.Widget == w[5]))
            HookBarMenu(b);
    // Right clicks on the form itself open the dock sides' menus, see eventFilter.
    Form.installEventFilter(this);
}

TDockBars::~TDockBars() = default;

// ---- The bars ----

const TDockBars::TBar* TDockBars::Find(const QWidget* Bar) const
{
    // A null Bar finds nothing, even if a row holds a null widget because its window does not
    // exist.
    for (const TBar& b : bars_)
        if (Bar && b.Widget == Bar)
            return &b;
    return nullptr;
}

QWidget* TDockBars::IndexToBar(int Index) const
{
    // The test for Index >= 0 keeps -1 from matching the preview and loupe rows, whose AutoHide is
    // -1 too.
    for (const TBar& b : bars_)
        if (Index >= 0 && b.AutoHide == Index)
            return b.Widget;
    return nullptr;
}

int TDockBars::BarToIndex(const QWidget* Bar) const
{
    const TBar* b = Find(Bar);
    return b ? b->AutoHide : -1;
}

bool TDockBars::IsFloating(const QWidget* Bar)
{
    if (auto* t = qobject_cast<const QToolBar*>(Bar))
        return t->isFloating();
    if (auto* d = qobject_cast<const QDockWidget*>(Bar))
        return d->isFloating();
    return false;
}

void TDockBars::SetToolbarDockable(QToolBar* Bar, bool On)
{
    if (!Bar)
        return;
    // A toolbar floats only when the user drags it out; one that is not dockable, once
    // floating, docks nowhere again.
    Bar->setFloatable(true);
    Bar->setAllowedAreas(On ? ToolbarSides() : Qt::NoToolBarArea);
}

// A null or other widget passes both casts and is left alone, so ApplyDockability need not check
// its rows.
void TDockBars::SetBarLocked(QWidget* Bar, bool On)
{
    if (auto* t = qobject_cast<QToolBar*>(Bar))
        t->setMovable(!On);
    else if (auto* d = qobject_cast<QDockWidget*>(Bar))
        TFormMain::SetToolWindowLocked(d, On);
}

// The scaled 157 and 64 are lower limits: a layer body that needs 180 pixels where the scaled
// value is 157 gets 180. As the size is fixed, this has to run again when the contents change.
void TDockBars::FixPanelWindowSizes()
{
    // A body's layout reports what its contents need whatever the body's own limits are.
    if (const QDockWidget* d = form_.ToolWindows[size_t(TToolWindowId::Layer)]; d && d->widget())
        d->widget()->setFixedWidth(std::max(ScaleByDpi(157), d->widget()->minimumSizeHint().width()));
    if (const QDockWidget* d = form_.ToolWindows[size_t(TToolWindowId::Frame)]; d && d->widget())
        d->widget()->setFixedHeight(std::max(ScaleByDpi(64), d->widget()->minimumSizeHint().height()));
}

void TDockBars::ApplyDockability()
{
    FixPanelWindowSizes();
    for (const TBar& b : bars_) {
        if (auto* t = qobject_cast<QToolBar*>(b.Widget)) {
            SetToolbarDockable(t, *b.Dockable);
        } else if (auto* d = qobject_cast<QDockWidget*>(b.Widget)) {
            // The full feature set goes in first. The dockable and lock calls follow it, so
            // nothing they change in the features is overwritten here.
            d->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
            TFormMain::SetToolWindowDockable(d, *b.Dockable);
            if (*b.Dockable)
                d->setAllowedAreas(WindowSides());
        }
        SetBarLocked(b.Widget, *b.Lockable);
    }
}

// ---- Menus ----

QMenu* TDockBars::GetBarMenu(QWidget* Bar)
{
    // Find is const for the sake of its const callers; the row itself is not, and this method
    // writes BarMenu into it.
    TBar* b = const_cast<TBar*>(Find(Bar));
    if (!b)
        return nullptr;
    if (b->BarMenu)
        return b->BarMenu;
    b->BarMenu = new QMenu(&form_);
    b->BarMenu->setObjectName(b->Menu);
    // The bar entries go in at creation, so actions a panel adds later need the named separator to
    // get above them.
    AddBarEntries(*b->BarMenu, Bar);
    // Bars the constructor did not hook, such as the palette, get their right click here, with the
    // first request for their menu.
    HookBarMenu(*b);
    return b->BarMenu;
}

void TDockBars::HookBarMenu(TBar& B)
{
    // Both the constructor and GetBarMenu come here for the same bar; a second connection would
    // open the menu twice for one click.
    if (B.MenuHooked)
        return;
    B.MenuHooked = true;
    QWidget* bar = B.Widget;
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is fetched at the click, so a bar nobody right-clicks never builds one through this
    // path. The position comes in the bar's coordinates and popup needs screen ones.
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint& At) {
        if (QMenu* menu = GetBarMenu(bar))
            menu->popup(bar->mapToGlobal(At));
    });
}

void TDockBars::AddPanelActions(QWidget* Bar, const QList<QAction*>& Actions)
{
    QMenu* menu = GetBarMenu(Bar);
    if (!menu)
        return;
    // Inserting before the separator keeps the order of calls: a second batch lands below the
    // first and still above the bar entries. Without a separator the actions go to the end.
    QAction* before = menu->findChild<QAction*>("BarSeparator", Qt::FindDirectChildrenOnly);
    menu->insertActions(before, Actions);
}

void TDockBars::AddBarEntries(QMenu& Menu, QWidget* Bar)
{
    const TBar* b = Find(Bar);
    if (!b)
        return;
    // RefreshBarEntries and AddPanelActions find these items by object name among the menu's
    // direct children, so the names must stay the same in all three places.
    Menu.addSeparator()->setObjectName("BarSeparator");
    bool* dockable = b->Dockable;
    bool* lockable = b->Lockable;
    QAction* dock = Menu.addAction(Q(LangText("Common", "Dockable", "Dockable")));
    dock->setObjectName("BarDockable");
    dock->setCheckable(true);
    // The setting decides, not the action's own check mark, which RefreshBarEntries sets again
    // from the setting at the next opening.
    connect(dock, &QAction::triggered, this, [this, Bar, dockable] {
        *dockable = !*dockable;
        if (auto* t = qobject_cast<QToolBar*>(Bar))
            SetToolbarDockable(t, *dockable);
        else if (auto* d = qobject_cast<QDockWidget*>(Bar)) {
            TFormMain::SetToolWindowDockable(d, *dockable);
            if (*dockable)
                d->setAllowedAreas(WindowSides());
        }
    });
    QAction* lock = Menu.addAction(Q(LangText("Common", "Lock", "Lock")));
    lock->setObjectName("BarLock");
    lock->setCheckable(true);
    connect(lock, &QAction::triggered, this, [this, Bar, lockable] {
        *lockable = !*lockable;
        SetBarLocked(Bar, *lockable);
    });
    if (b->AutoHide >= 0) {
        QAction* hide = Menu.addAction(Q(LangText("Common", "AutoHide", "Auto hide")));
        hide->setObjectName("BarAutoHide");
        hide->setCheckable(true);
        const int index = b->AutoHide;
        connect(hide, &QAction::triggered, this, [this, index] { ToggleAutoHide(index); });
    }
    if (bool* keep = b->KeepAway) {
        QAction* away = Menu.addAction(Q(LangText("Common", "KeepAwayFromCursor", "Keep away from cursor")));
        away->setObjectName("BarKeepAway");
        away->setCheckable(true);
        // The same handler serves both windows; which setting the pointer refers to selects the
        // message.
        const bool preview = keep == &PrevKeepAway;
        connect(away, &QAction::triggered, this, [this, keep, preview] {
            // The hint on how to reach the window is shown only when the setting is about to go
            // on, and before the timer is started for it.
            if (!*keep)
                ShowInformation(preview ? LangText("Message", "PreviewKeepAway",
                                                   "The preview moves away when the cursor comes near. Hold "
                                                   "Ctrl to reach it.")
                                        : LangText("Message", "LoupeKeepAway",
                                                   "The loupe moves away when the cursor comes near. Hold Ctrl "
                                                   "to reach it."),
                                "Korvelle");
            *keep = !*keep;
            UpdateKeepAway();
        });
    }
    QMenu* menu = &Menu;
    // Refreshing at each opening lets the entries follow changes made elsewhere, such as docking
    // the bar or a setting switched from another menu.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, Bar] { RefreshBarEntries(*menu, Bar); });
}

void TDockBars::RefreshBarEntries(QMenu& Menu, QWidget* Bar)
{
    const TBar* b = Find(Bar);
    if (!b)
        return;
    // Dockable and Auto hide are offered only while the bar floats, Lock only while it is docked.
    const bool floating = IsFloating(Bar);
    if (QAction* a = Menu.findChild<QAction*>("BarDockable", Qt::FindDirectChildrenOnly)) {
        a->setVisible(floating);
        a->setChecked(*b->Dockable);
    }
    if (QAction* a = Menu.findChild<QAction*>("BarLock", Qt::FindDirectChildrenOnly)) {
        a->setVisible(!floating);
        a->setChecked(*b->Lockable);
    }
    if (QAction* a = Menu.findChild<QAction*>("BarAutoHide", Qt::FindDirectChildrenOnly)) {
        a->setVisible(floating);
        a->setChecked(b->AutoHide >= 0 && AutoHide[size_t(b->AutoHide)]);
    }
    // AddBarEntries creates this entry only for rows with a KeepAway pointer, which is why it is
    // read without a check.
    if (QAction* a = Menu.findChild<QAction*>("BarKeepAway", Qt::FindDirectChildrenOnly))
        a->setChecked(*b->KeepAway);
}

QMenu* TDockBars::GetDockMenu(int Side)
{
    // DockSideAt gives -1 for points outside the dock areas; that yields no menu and eventFilter
    // lets the click pass on.
    if (Side < 0 || Side > 3)
        return nullptr;
    if (!dockMenus_[size_t(Side)]) {
        auto* m = new QMenu(&form_);
        m->setObjectName(DockMenuNames[Side]);
        QAction* a = m->addAction(Q(LangText("Common", "Floatable", "Floatable")));
        a->setObjectName("DockFloatable");
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, Side] {
            *FloatableSides[Side] = !*FloatableSides[Side];
            // The allowed areas of every bar are computed from the four switches, so one flipped
            // side means setting them all again.
            ApplyDockability();
        });
        connect(m, &QMenu::aboutToShow, this, [a, Side] { a->setChecked(*FloatableSides[Side]); });
        dockMenus_[size_t(Side)] = m;
    }
    return dockMenus_[size_t(Side)];
}

int TDockBars::DockSideAt(QPoint At) const
{
    const QWidget* centre = form_.centralWidget();
    if (!centre)
        return -1;
    const QRect c = centre->geometry();
    if (c.contains(At))
        return -1;
    if (form_.menuBar() && form_.menuBar()->geometry().contains(At))
        return -1;
    if (form_.statusBar() && form_.statusBar()->geometry().contains(At))
        return -1;
    // Top and bottom are tested first and so own the corners. With a centre of x 100..899 and y
    // 80..679, the point (50, 40) is top (0), (50, 300) is left (2) and (950, 300) is right (3).
    if (At.y() < c.top())
        return 0;
    if (At.y() > c.bottom())
        return 1;
    return At.x() < c.left() ? 2 : 3;
}

// ---- Auto-hide ----

bool TDockBars::IsCollapsed(int Index) const
{
    return Index >= 0 && Index < BarWatchCount && collapsed_[size_t(Index)];
}

// The bar must have an auto-hide index if it is a toolbar, as hiddenActions_ is indexed by it;
// both callers return earlier on -1.
void TDockBars::SetCollapsedLook(QWidget* Bar, bool Collapsed)
{
    const int i = BarToIndex(Bar);
    if (auto* t = qobject_cast<QToolBar*>(Bar)) {
        // A collapsed toolbar gives its buttons up (the actions stay in the menus).
        QList<QAction*>& kept = hiddenActions_[size_t(i)];
        // A bar can be collapsed again while it is a strip, for example by ApplyAutoHideWidth.
        // Without the isEmpty test the second pass would store the now empty list and lose the
        // buttons.
        if (Collapsed && kept.isEmpty()) {
            kept = t->actions();
            for (QAction* a : kept)
                t->removeAction(a);
        } else if (!Collapsed && !kept.isEmpty()) {
            t->addActions(kept);
            kept.clear();
        }
    } else if (auto* d = qobject_cast<QDockWidget*>(Bar)) {
        if (QWidget* body = d->widget())
            body->setVisible(!Collapsed);
    }
}

void TDockBars::ShowAutoHideBar(QWidget* Bar, bool Expand)
{
    const int i = BarToIndex(Bar);
    if (i < 0 || !started_)
        return;
    // setGeometry below causes move and resize events that come back through eventFilter. While
    // busy_ is set BarMovedOrResized ignores them, otherwise the program's own resizing would be
    // stored as the user's.
    busy_ = true;
    const TAutoHidePlaces& p = places_[size_t(i)];
    const TRect r = Expand ? p.Expanded : p.Collapsed;
    // The contents leave before the window is shrunk to the strip, and return before it is grown.
    SetCollapsedLook(Bar, !Expand);
    collapsed_[size_t(i)] = !Expand;
    // A docked bar keeps the geometry the main window gives it, and an empty stored place is not
    // applied.
    if (IsFloating(Bar) && !r.IsEmpty()) {
        Bar->setGeometry(ToQRect(r));
    }
    if (Expand && !form_.IsClosing()) {
        Bar->raise();
        Bar->activateWindow();
        // The main window is activated last, so the focus goes back to it and does not stay with
        // the bar that was brought to the front.
        form_.activateWindow();
    }
    busy_ = false;
    // Has to follow the change of collapsed_, which decides whether there is a strip to watch; it
    // also brings the timers up to date.
    UpdateWatchRect(i);
}

void TDockBars::ApplyAutoHideWidth()
{
    for (int i = 0; i < AutoHideBarCount; ++i) {
        TRect& c = places_[size_t(i)].Collapsed;
        if (c.Left == 0 && c.Top == 0 && c.Right == 0 && c.Bottom == 0)
            continue;  // never floated
        // Only the right edge moves: a strip starting at 100 with a width of 40 ends at 140. A bar
        // at full size keeps its look and uses the new width at its next collapse.
        c.Right = c.Left + AutoHideWidth;
        AutoHideRects[size_t(i)] = c;
        if (QWidget* bar = IndexToBar(i); bar && collapsed_[size_t(i)])
            ShowAutoHideBar(bar, false);
    }
}

// The collapsed strip's on-screen rectangle, with the window's caption and frame; empty while
// the bar is not collapsed, hidden or docked.
void TDockBars::UpdateWatchRect(int Index)
{
    QWidget* bar = IndexToBar(Index);
    TRect r{};
    if (bar && !bar->isHidden() && IsFloating(bar) && collapsed_[size_t(Index)]) {
        const QRect frame = bar->frameGeometry();
        const QRect client = bar->geometry();
        const TRect& c = places_[size_t(Index)].Collapsed;
        // Collapsed holds the client area, but the cursor may enter by the caption as well, so
        // each edge is pushed out by its frame margin. With the frame's top at 100 and the
        // client's at 130, a strip top of 130 becomes 100.
        r = TRect{c.Left - (client.left() - frame.left()), c.Top - (client.top() - frame.top()),
                  c.Right + (frame.right() - client.right()), c.Bottom + (frame.bottom() - client.bottom())};
    }
    // An empty rectangle is passed on too, as it replaces the strip watched before the bar grew,
    // was hidden or docked.
    watch_.SetRect(Index, r);
    UpdateTimers();
}

void TDockBars::ExpandBar(int Index)
{
    if (form_.IsClosing() || !form_.BarsReady)
        return;
    QWidget* bar = IndexToBar(Index);
    if (!bar || !AutoHide[size_t(Index)])
        return;
    // An earlier wait was made for the bar's old frame, so it is dropped and a new one starts from
    // the present frame.
    waits_[size_t(Index)].reset();
    if (!CtrlHeld() && collapsed_[size_t(Index)])
        ShowAutoHideBar(bar, true);
    // Made after the bar has grown, so the wait covers the full window. With Ctrl held the bar
    // stays a strip, and the wait covers that strip.
    if (!bar->isHidden() && IsFloating(bar) && AutoHide[size_t(Index)])
        waits_[size_t(Index)] = std::make_unique<THideWait>(ToTRect(bar->frameGeometry()), AutoHideDelay);
    UpdateTimers();
}

// The auto-hide switch is not tested here. ExpandBar makes a wait only with the switch on,
// ToggleAutoHide drops the wait, and CollapseAutoHideBars tests the switch itself.
void TDockBars::CollapseBar(QWidget* Bar)
{
    if (form_.IsClosing())
        return;
    if (IsFloating(Bar))
        ShowAutoHideBar(Bar, false);
}

void TDockBars::ToggleAutoHide(int Index)
{
    QWidget* bar = IndexToBar(Index);
    if (!bar)
        return;
    waits_[size_t(Index)].reset();
    AutoHide[size_t(Index)] = !AutoHide[size_t(Index)];
    // Takes effect at once: switched on, the floating bar shrinks without waiting for the delay;
    // switched off, it grows back. A docked bar only has its setting changed.
    if (IsFloating(bar))
        ShowAutoHideBar(bar, !AutoHide[size_t(Index)]);
    UpdateTimers();
}

void TDockBars::KeepAwayMove(QWidget* Window, int NewLeft)
{
    if (!Window || (Window != form_.ToolWindows[4] && Window != form_.ToolWindows[3]))
        return;
    // move() positions a window by its frame, so the frame's top is passed. The client's top would
    // lower the window by its caption height at every move.
    Window->move(NewLeft, Window->frameGeometry().top());
}

void TDockBars::UpdateKeepAway() { UpdateTimers(); }

void TDockBars::InitAutoHidePlaces()
{
    for (int i = 0; i < BarWatchCount; ++i) {
        QWidget* bar = IndexToBar(i);
        if (!bar)
            continue;
        const TRect g = ToTRect(bar->geometry());
        // The strip is one pixel high inside the frame. A bar at (100, 200) of 180 by 300 with a
        // width of 40 gets the strip 100..140 by 200..201 and the full place 100..280 by 200..500,
        // right and bottom edges excluded.
        places_[size_t(i)].Collapsed = TRect{g.Left, g.Top, g.Left + AutoHideWidth, g.Top + 1};
        places_[size_t(i)].Expanded = g;
        AutoHideRects[size_t(i)] = places_[size_t(i)].Collapsed;
    }
}

void TDockBars::CollapseAutoHideBars()
{
    // Like a posted message: the bars shrink once the watch runs.
    QTimer::singleShot(0, this, [this] {
        for (int i = 0; i < BarWatchCount; ++i)
            if (AutoHide[size_t(i)] && IndexToBar(i) && IsFloating(IndexToBar(i)))
                CollapseBar(IndexToBar(i));
    });
}

void TDockBars::StartWatch()
{
    started_ = true;
    for (int i = 0; i < BarWatchCount; ++i)
        UpdateWatchRect(i);
    UpdateTimers();
}

// Must come before StopAll, after which ShowAutoHideBar no longer grows anything. The auto-hide
// switches stay as they are, so only the sizes change.
void TDockBars::ExpandAll()
{
    for (int i = 0; i < BarWatchCount; ++i) {
        waits_[size_t(i)].reset();
        if (collapsed_[size_t(i)])
            ShowAutoHideBar(IndexToBar(i), true);
    }
    UpdateTimers();
}

void TDockBars::StopAll()
{
    // Cleared first and left so: a later UpdateTimers then finds no reason to start a timer again.
    started_ = false;
    for (auto& w : waits_)
        w.reset();
    watchTimer_->stop();
    hideTimer_->stop();
    keepAwayTimer_->stop();
}

void TDockBars::UpdateTimers()
{
    // Starting a running QTimer begins its interval anew. This method is called at each bar move,
    // so without the isActive test a stream of moves could keep putting off the next poll.
    auto run = [](QTimer* T, bool On) {
        if (On && !T->isActive())
            T->start();
        else if (!On && T->isActive())
            T->stop();
    };
    bool waiting = false;
    for (const auto& w : waits_)
        waiting = waiting || w;
    run(watchTimer_, started_ && !watch_.NothingToWatch());
    run(hideTimer_, started_ && waiting);
    run(keepAwayTimer_, started_ && (PrevKeepAway || LoupeKeepAway));
}

bool TDockBars::WatchRunning() const { return watchTimer_->isActive(); }
bool TDockBars::HideRunning() const { return hideTimer_->isActive(); }
bool TDockBars::KeepAwayRunning() const { return keepAwayTimer_->isActive(); }

// ---- The timers ----

void TDockBars::PollWatch()
{
    ++Wakeups;
    const QPoint p = CursorPos();
    const int hit = watch_.HitTest(TPoint{p.x(), p.y()});
    if (hit < 0)
        return;
    // Marked before ExpandBar, because growing the bar sets its watched rectangle again through
    // UpdateWatchRect.
    watch_.MarkExpanded();
    ExpandBar(hit);
}

void TDockBars::PollHide()
{
    ++Wakeups;
    // Time, cursor and buttons are read once, so all waits in this round are judged by the same
    // values.
    const int64_t now = Clock();
    const QPoint p = CursorPos();
    const bool held = ButtonsHeld();
    for (int i = 0; i < BarWatchCount; ++i) {
        auto& w = waits_[size_t(i)];
        if (!w)
            continue;
        if (w->Tick(now, TPoint{p.x(), p.y()}, held))
            CollapseBar(IndexToBar(i));
        // w refers to the slot itself, so it is tested again after CollapseBar. Finished waits are
        // cleared here, which lets UpdateTimers stop this timer once none is left.
        if (w && w->Done())
            w.reset();
    }
    UpdateTimers();
}

void TDockBars::PollKeepAway()
{
    ++Wakeups;
    if (!(PrevKeepAway || LoupeKeepAway) || CtrlHeld())
        return;
    const QMdiArea* area = form_.GetMdiArea();
    if (!area)
        return;
    // The MDI area's left and right edges in screen coordinates bound the move: an area starting
    // at 200 and 1000 wide gives 200 and 1200.
    const int a = area->mapToGlobal(QPoint(0, 0)).x();
    const int b = a + area->width();
    const QPoint p = CursorPos();
    const std::pair<bool, QDockWidget*> windows[] = {{PrevKeepAway, form_.ToolWindows[4]},
                                                     {LoupeKeepAway, form_.ToolWindows[3]}};
    for (const auto& [on, w] : windows) {
        // A held button or an open menu stops the evasion, so the user can drag the window while
        // the cursor is on it.
        if (!on || !w || !w->isVisible() || !w->isFloating() || ButtonsHeld())
            continue;
        int left = 0;
        if (KeepAwayLeft(ToTRect(w->frameGeometry()), TPoint{p.x(), p.y()}, a, b, left))
            KeepAwayMove(w, left);
    }
}

// ---- Events of the bars ----

void TDockBars::BarMovedOrResized(QWidget* Bar, bool Resized)
{
    const int i = BarToIndex(Bar);
    // Leaves out bars without auto-hide, the program's own resizing (busy_), docked bars, whose
    // geometry belongs to the main window, and anything before StartWatch or during closing.
    if (i < 0 || busy_ || form_.IsClosing() || !IsFloating(Bar) || !started_)
        return;
    TAutoHidePlaces& p = places_[size_t(i)];
    const TRect now = ToTRect(Bar->geometry());
    if (collapsed_[size_t(i)]) {
        // A collapsed strip only moves; its size is ours.
        if (Resized || (now.Left == p.Collapsed.Left && now.Top == p.Collapsed.Top))
            return;
        MoveAutoHidePlaces(p, now, false, AutoHideWidth, CtrlHeld());
    } else {
        // An event that repeats the stored place is no move by the user; going on would restart
        // the hide wait for nothing.
        if (!Resized && now.Left == p.Expanded.Left && now.Top == p.Expanded.Top)
            return;
        if (Resized && now.Width() == p.Expanded.Width() && now.Height() == p.Expanded.Height())
            return;
        MoveAutoHidePlaces(p, now, Resized, AutoHideWidth, CtrlHeld());
    }
    AutoHideRects[size_t(i)] = p.Collapsed;
    UpdateWatchRect(i);
    // With auto-hide on, a strip that was dragged grows at its new place, unless Ctrl is held, and
    // the hide wait starts afresh. With it off, only the places are updated.
    ExpandBar(i);
}

void TDockBars::DockChanged(QWidget* Bar)
{
    FixPanelWindowSizes();
    const int i = BarToIndex(Bar);
    if (i < 0)
        return;
    if (!IsFloating(Bar)) {
        // Docked: full size, and it never collapses there.
        waits_[size_t(i)].reset();
        if (collapsed_[size_t(i)]) {
            // Only the contents are restored, not the stored size, as the main window's layout now
            // sets the geometry.
            SetCollapsedLook(Bar, false);
            collapsed_[size_t(i)] = false;
        }
    } else {
        // A bar that has just come loose takes its present geometry as its full place, replacing
        // whatever was stored from an earlier time it floated.
        const TRect g = ToTRect(Bar->geometry());
        places_[size_t(i)].Expanded = g;
        places_[size_t(i)].Collapsed = TRect{g.Left, g.Top, g.Left + AutoHideWidth, g.Top + 1};
        AutoHideRects[size_t(i)] = places_[size_t(i)].Collapsed;
    }
    // For a bar now docked this clears the watched strip, so the cursor passing its old place does
    // nothing.
    UpdateWatchRect(i);
}

bool TDockBars::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == &form_) {
        if (Event->type() == QEvent::ContextMenu) {
            const auto* e = static_cast<QContextMenuEvent*>(Event);
            if (QMenu* m = GetDockMenu(DockSideAt(e->pos()))) {
                m->popup(e->globalPos());
                // Stops the event here, otherwise QMainWindow would also open its own menu of
                // toolbars and dock windows.
                return true;
            }
        }
        return false;
    }
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) {
        auto* bar = qobject_cast<QWidget*>(Watched);
        // A docked bar is no window of its own; its moves come from the layout and must not change
        // the floating places.
        if (bar && bar->isWindow())
            BarMovedOrResized(bar, Event->type() == QEvent::Resize);
    }
    return false;
}

// Form.Bars must already be set, as it is dereferenced without a check.
TDockBars& GetDockBars(TFormMain& Form) { return *Form.Bars; }

QDockWidget* SetToolWindowBody(TFormMain& Form, TToolWindowId Window, QWidget* Body)
{
    QDockWidget* d = Form.ToolWindows[size_t(Window)];
    // A null Body leaves the present contents in place, and the result is null if the form has no
    // such window.
    if (d && Body)
        d->setWidget(Body);
    return d;
}

}  // namespace kv
