// The main window's dockable bars: the four toolbars and six tool windows with their Dockable
// and Lock settings and the docks' Floatable switches, each bar's menu with those entries, the
// auto-hide of the eight auto-hide bars (a floating bar shrinks to a strip when the cursor has
// left it for the hide delay and grows back when the cursor enters the strip) and the preview
// and loupe windows that keep away from the cursor. The watching runs on timers of the main
// thread, each only while it has something to watch, so an idle program with nothing collapsed
// and keep-away off wakes up for none of them.
//
// How a panel docks through it: the panel puts its widget into its tool window
// (TFormMain::ToolWindows, e.g. SetToolWindowBody(Form, TToolWindowId::Palette, Widget)) and
// takes the window's menu from TDockBars::GetBarMenu (opened by a right click on the window):
// the panel's own commands go in with AddPanelActions, above the bar entries
// (Dockable, Lock, Auto Hide or Keep Away), which the menu refreshes itself as it opens. A
// panel that builds a menu of its own calls AddBarEntries on it instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

#include "shell/barwatch.h"

class QAction;
class QDockWidget;
class QMenu;
class QTimer;
class QToolBar;
class QWidget;

namespace kv {

class TFormMain;

// The tool windows, as indexes of TFormMain::ToolWindows.
enum class TToolWindowId { Layer = 0, Frame = 1, Palette = 2, Loupe = 3, Preview = 4, History = 5 };

class TDockBars : public QObject {
    Q_OBJECT
public:
    explicit TDockBars(TFormMain& Form);
    ~TDockBars() override;

    // ---- The bars ----
    // The auto-hide bar of Index 0..7 (main, tool, frame, layer toolbars; palette, frame, layer,
    // history windows), nullptr for other indexes; and back, -1 for a bar without auto-hide.
    QWidget* IndexToBar(int Index) const;
    int BarToIndex(const QWidget* Bar) const;
    static bool IsFloating(const QWidget* Bar);

    // Dockable: the bar may dock on every side the docks allow; not dockable: nowhere, and a
    // tool window floats. Locked: the bar cannot be moved.
    void SetToolbarDockable(QToolBar* Bar, bool On);
    void SetBarLocked(QWidget* Bar, bool On);
    // The layer window's client width is fixed at 157 pixels (scaled) and the frame window's
    // client height at 64, docked and floating, or at what their contents need when that is
    // more. Run at start, when a panel has filled its window and on every dock change.
    void FixPanelWindowSizes();
    // The Dockable and Lock settings of every bar and the docks' Floatable switches, applied.
    void ApplyDockability();

    // ---- Menus ----
    // The bar's menu, made on first use (objectName as the design's, e.g. "PopupPalette"),
    // with its bar entries at the end; a right click on the bar opens it.
    QMenu* GetBarMenu(QWidget* Bar);
    // Puts a panel's commands into its bar's menu, above the bar entries.
    void AddPanelActions(QWidget* Bar, const QList<QAction*>& Actions);
    // Appends Bar's entries to Menu (a separator, Dockable, Lock, then Auto Hide for the
    // auto-hide bars or Keep Away for the preview and loupe), shown and checked as the menu opens.
    void AddBarEntries(QMenu& Menu, QWidget* Bar);
    // Sets the entries' visibility and checks for the bar's state now.
    void RefreshBarEntries(QMenu& Menu, QWidget* Bar);
    // The dock sides' menu ("Floatable"), 0 top, 1 bottom, 2 left, 3 right.
    QMenu* GetDockMenu(int Side);
    // The side of the main window a point (its coordinates) lies in, outside the MDI area; -1 in it.
    int DockSideAt(QPoint At) const;

    // ---- Auto-hide ----
    // Shrinks (Expand false) or grows the bar to its stored place and updates its watch.
    void ShowAutoHideBar(QWidget* Bar, bool Expand);
    bool IsCollapsed(int Index) const;
    const TAutoHidePlaces& GetPlaces(int Index) const { return places_[size_t(Index)]; }
    // The cursor entered the strip of bar Index (or the bar was moved): grows it unless Ctrl is
    // held, then starts its hide wait.
    void ExpandBar(int Index);
    // The hide wait ended: a floating bar shrinks.
    void CollapseBar(QWidget* Bar);
    // "AutoHideWidth" changed: every bar's collapsed strip takes the new width.
    void ApplyAutoHideWidth();
    // Auto Hide switched from the bar's menu.
    void ToggleAutoHide(int Index);
    // Keep-away moved a window.
    void KeepAwayMove(QWidget* Window, int NewLeft);
    // The keep-away settings changed: its timer runs only while one is on.
    void UpdateKeepAway();

    // Start-up: the places from where the bars float now; every floating auto-hide bar whose
    // switch is on shrinks; the watch starts.
    void InitAutoHidePlaces();
    void CollapseAutoHideBars();
    void StartWatch();
    // Before the layout is saved: every bar at full size.
    void ExpandAll();
    // Stops every timer (the main window's end).
    void StopAll();

    // ---- What the timers run (a test runs them with its own clock and cursor) ----
    void PollWatch();
    void PollHide();
    void PollKeepAway();
    std::function<QPoint()> CursorPos;
    std::function<bool()> ButtonsHeld;  // a mouse button down, a menu or a modal dialog open
    std::function<bool()> CtrlHeld;
    std::function<int64_t()> Clock;     // milliseconds
    bool WatchRunning() const;
    bool HideRunning() const;
    bool KeepAwayRunning() const;
    // How often the timers woke up, for the measurements.
    int64_t Wakeups = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TBar {
        QWidget* Widget = nullptr;
        int AutoHide = -1;
        bool* Dockable = nullptr;
        bool* Lockable = nullptr;
        bool* KeepAway = nullptr;
        const char* Menu = nullptr;
        QMenu* BarMenu = nullptr;
        bool MenuHooked = false;
    };
    const TBar* Find(const QWidget* Bar) const;
    // A right click on the bar opens its menu, made then if not before.
    void HookBarMenu(TBar& B);
    void UpdateWatchRect(int Index);
    void BarMovedOrResized(QWidget* Bar, bool Resized);
    void DockChanged(QWidget* Bar);
    void SetCollapsedLook(QWidget* Bar, bool Collapsed);
    void UpdateTimers();
    bool Handled(QWidget* Bar) const;

    TFormMain& form_;
    std::vector<TBar> bars_;
    TBarWatch watch_;
    std::array<TAutoHidePlaces, BarWatchCount> places_{};
    std::array<bool, BarWatchCount> collapsed_{};
    std::array<std::unique_ptr<THideWait>, BarWatchCount> waits_;
    // The actions a collapsed toolbar gave up, to be put back as it grows.
    std::array<QList<QAction*>, BarWatchCount> hiddenActions_;
    std::array<QMenu*, 4> dockMenus_{};
    QTimer* watchTimer_ = nullptr;
    QTimer* hideTimer_ = nullptr;
    QTimer* keepAwayTimer_ = nullptr;
    bool busy_ = false;
    bool started_ = false;
};

// The main window's bars (made by its creation).
TDockBars& GetDockBars(TFormMain& Form);
// Puts Body into a tool window and returns the window.
QDockWidget* SetToolWindowBody(TFormMain& Form, TToolWindowId Window, QWidget* Body);

}  // namespace kv
