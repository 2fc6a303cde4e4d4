// TFormMain: the program's main window, a QMainWindow holding the image windows in a QMdiArea,
// with the menus, the four toolbars, the six tool windows and the status bar. Every command of
// the command table and the fifteen further actions are QActions named as the actions of the
// design; a command whose handler is not in this build is listed and disabled. Creation runs
// the fixed steps of start-up; nothing is saved at the end unless they all ran (StartupDone).
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QMainWindow>
#include <QStringList>

#include "shell/context.h"
#include "shell/defaultpal.h"
#include "shell/mrulist.h"
#include "shell/statusinfo.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMimeData;
class QMenu;
class QToolBar;

namespace kv {

class TAnimePlay;
class TDockBars;
class TMainWindowReports;
class TDIBSurface;
class TGridDataSets;
class TMemIniFile;
class TQtShotTimer;
class TProgressPanel;

class TFormMain;

// What the main window asks the libraries above it: opening a document in an image window and
// taking a layer row or frame cell of the panels dropped on the window. The one install
// function puts it in place (commands/qt/maincmds.h); without one, opened files are only
// recorded in the recent files and no panel drag is taken.
class TMainWindowHost {
public:
    virtual ~TMainWindowHost() = default;
    // Opens one document in a new image window.
    virtual bool OpenDocument(TFormMain& Form, const std::string& FileName) = 0;
    // Whether a drag over the window is a layer row or frame cell the panels take (Drop false),
    // and taking it at the drop (Drop true; it opens as a new image).
    virtual bool PanelDrop(TFormMain& Form, const QMimeData* Data, bool Drop) = 0;
};

// Told of each step of the main window's creation as it ends, by the step's number; a test
// makes one raise.
class TCreateStepObserver {
public:
    virtual ~TCreateStepObserver() = default;
    virtual void StepDone(int Step) = 0;
};

// The tools' screen cursors 5 to 19, each made from its picture in the program's resources
// when it is first asked for (a start shows none of them); others are the arrow.
class TScreenCursors {
public:
    static constexpr int Count = 20;
    const QCursor& operator[](size_t Index) const;
    bool Loaded(size_t Index) const { return Index < size_t(Count) && loaded_[Index]; }

private:
    mutable std::array<QCursor, Count> cursors_;
    mutable std::bitset<Count> loaded_;
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* Parent = nullptr, TCreateStepObserver* Steps = nullptr);
    ~TFormMain() override;

    // ---- Creation ----
    bool StartupDone = false;
    bool FirstShowDone = false;
    bool BarsReady = false;
    // True from the start of closing.
    bool IsClosing() const { return closing_; }

    // ---- Actions ----
    std::vector<QAction*> Actions;  // index as MainActions
    std::array<QAction*, CommandCount> CommandActions{};
    QAction* FindAction(const std::string& Name) const;
    // Shortcuts from the key bindings.
    void ApplyHotKeys();
    // Runs the command bound to a key binding kind (2 middle button, 3 wheel up, 4 wheel down)
    // with key and shift state; false when none is bound or the focus is in a text field.
    bool ExecuteHotKey(uint8_t Kind, uint16_t Key, uint16_t Shift);
    // Captions and hints from the language.
    void SetMainFormCaptions();
    void UpdateCombineCaptions();
    // One line per action: name, number, text without "&", shortcut, enabled (tab separated).
    std::string DumpActions() const;

    // ---- Command context ----
    TCommandContext Context;
    TEditChild* PreviewChild = nullptr;
    TEditChild* GetEditableChild() const;
    TFastLayerList* GetActiveLayers() const { return Context.ActiveLayers; }
    TFrameList* GetActiveFrameList() const { return Context.ActiveFrames; }
    // Recomputes the context and every action's enabled state at once.
    void UpdateActions();
    // Installs the handler of an action from a library above the shell: Execute runs on its
    // trigger; Update (when given) sets its enabled and checked states in UpdateActions in place
    // of the action's shared rule. An action with a handler counts as built.
    void SetActionHandler(const std::string& Name, std::function<void(QAction&)> Execute,
                          std::function<void(QAction&)> Update = {});
    // Asks for that at the next turn of the event loop (requests are merged).
    void RequestUpdate();
    bool CheckLayerLocked(bool ShowMessage, const TRefuseProc& OnRefuse = {});
    bool CheckFramesLocked(bool ShowMessage, const TRefuseProc& OnRefuse = {});
    bool CheckLayerInvisible(bool ShowMessage, bool MayAsk, const TRefuseProc& OnRefuse = {});
    bool AskEditInvisibleLayers(bool& EditHidden);
    void SetPreviewChild(TEditChild* Child);
    // From the image windows: closed, minimised/restored/maximised, restored.
    void EditClosed();
    void EditSized();
    void EditRestored(QWidget* Restored);
    QMdiArea* GetMdiArea() const { return mdiArea_; }
    // Closes the image windows from the last one opened; stops at the first that refuses (its
    // close question was cancelled) and leaves it and the rest open. True when none is left.
    bool CloseSubWindows();

    // ---- Status bar ----
    int Progress = 0;
    void SetHintText(const std::string& Text);
    void SetProgress(int Percent);
    void SetStatusText(const std::string& Text);
    void ShowCursorInfo(TEditChild* Sender, const TCursorInfo& Info, const TCursorGrid& Grid);
    std::string GetHintText() const;
    std::string GetStatusText() const;
    int GetHintPanelWidth() const;
    QWidget* GetProgressPanel() const;

    // ---- Panel buttons ----
    // Pops Menu up at Button's bottom-left corner, or above the button when the menu's
    // estimated height (2, 16 per item, 10 per separator) would pass the work area's bottom.
    void PopupBelowButton(QWidget* Button, QMenu* Menu);
    // A dockable tool window may dock on every side; one that is not docks nowhere and floats.
    static void SetToolWindowDockable(QDockWidget* Window, bool On);
    // A locked tool window cannot be moved.
    static void SetToolWindowLocked(QDockWidget* Window, bool On);

    // ---- Files ----
    TMRUList MRUList;
    // The host the main window asks (not owned; it outlives the window).
    TMainWindowHost* Host = nullptr;
    void OpenCommandLineFiles(const std::vector<std::string>& Files);
    // A second start's files (absolute paths); missing ones are reported and skipped.
    void ReceiveFiles(const QStringList& Files);
    // Files dropped on the window, in the order of the drop; links are followed.
    void FileDropFileDrop(const QStringList& Files);
    // Adds a file to the recent files and their menu entries.
    void AddRecentFile(const std::string& FileName);
    // Removes every recent file and its menu entry.
    void ClearRecentFiles();
    // The host's answer for a drag of the panels; false without a host.
    bool PanelDrop(const QMimeData* Data, bool Drop);

    // ---- State kept for other commands ----
    THighColorTable HighColorTable{};
    std::unique_ptr<TGridDataSets> GridSets;
    std::unique_ptr<TMemIniFile> ToolPosIni;
    std::unique_ptr<TDIBSurface> GuideLinePattern;
    std::vector<std::string> ModifierHints;
    // The screen cursors 5 to 19 of the tools (0 to 4 unused), each made from its picture
    // when first asked for.
    TScreenCursors ScreenCursors;
    int ButtonImageSize = 16;
    int GradationFactor = 1;
    QToolBar* ToolbarMain = nullptr;
    QToolBar* ToolbarTool = nullptr;
    QToolBar* ToolbarFrame = nullptr;
    QToolBar* ToolbarLayer = nullptr;
    std::array<QDockWidget*, 6> ToolWindows{};  // layer, frame, palette, loupe, preview, history
    // The bars' dockability, menus, auto-hide and keep-away (shell/qt/dockbars.h).
    TDockBars* Bars = nullptr;
    // The preview player (null before creation step 5 and after the window's end).
    TAnimePlay* GetPreviewPlayer() const { return previewPlayer_.get(); }
    // Called first as the window is destroyed, while the player and the image windows still
    // exist: what a library above installed on them goes first.
    std::function<void()> OnDestroying;

signals:
    // A document was asked for, in the order of the request.
    void documentRequested(const QString& FileName);
    // Sent last as the window is destroyed, before its image windows, panels and tool windows
    // go with it: from then on they ask it nothing.
    void ending();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool event(QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    void FormCreate(TCreateStepObserver* Steps);
    // The steps of FormCreate, in their order.
    void CreateWindowParts();
    void KeepDesignLayout();
    void LoadRecentFiles();
    void ApplyLanguageFonts();
    void ScaleStatusBar();
    void SetTitles();
    void LoadFileTypes();
    void MakeGuideLinePattern();
    void CreatePreviewPlayer();
    void LoadColorTables();
    void LoadScreenCursors();
    void LoadMainSettings();
    void LockBars();
    void RestoreBarLayout();
    void InitAutoHidePlaces();
    void LoadModifierHints();
    void RestoreWindowPlacement();
    void InstallShortcuts();
    void LoadGridSets();
    void ApplyDockability();
    void EnsureBackupFolder();
    void CollapseAutoHideBars();
    void StartBarWatch();
    void FinishStartup();
    void FormClose();
    void FormDestroy();
    void CreateActions();
    void CreateMenus();
    void CreateBars();
    void CreateStatusBar();
    void LoadButtonImages();
    void UpdateRecentMenu();
    void OpenFile(const std::string& FileName);
    bool ExistingFile(const std::string& FileName);
    void ExitExecute();

    QMdiArea* mdiArea_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* recentSeparator_ = nullptr;
    std::vector<QAction*> recentActions_;
    std::vector<QMenu*> menus_;
    QLabel* hintPanel_ = nullptr;
    TProgressPanel* progressPanel_ = nullptr;
    QLabel* infoPanel_ = nullptr;
    std::vector<std::function<void(QAction&)>> actionUpdates_;  // index as MainActions
    std::vector<bool> actionBuilt_;
    bool updateRequested_ = false;
    bool closing_ = false;
    bool maximizeOnShow_ = false;
    std::unique_ptr<TQtShotTimer> previewTimer_;
    std::unique_ptr<TAnimePlay> previewPlayer_;
    std::unique_ptr<TMainWindowReports> reports_;
};

}  // namespace kv
