// The main window: its creation steps, menus, bars, tool windows, status bar and files.
#include "shell/qt/formmain.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "document/animeplay.h"
#include "document/cgs.h"
#include "document/dochost.h"
#include "formats/filefilters.h"
#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "shell/gridsets.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "services/mvsysutils.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formlang.h"
#include "shell/qt/hotkeys.h"
#include "shell/qt/keyseq.h"
#include "shell/qt/menubarwidth.h"
#include "shell/winplace.h"
#include "uibase/qshottimer.h"
#include "uibase/qtvalues.h"

namespace kv {

// The status bar's progress panel: a blue bar over Progress percent of its width.
class TProgressPanel : public QWidget {
public:
    explicit TProgressPanel(TFormMain* Owner) : QWidget(Owner), owner_(Owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        const int w = ProgressBarWidth(owner_->Progress, r.width());
        if (w < r.width())
            p.fillRect(QRect(r.left() + w, r.top(), r.width() - w, r.height()), palette().window());
        if (w > 0)
            p.fillRect(QRect(r.left(), r.top(), w, r.height()), QColor(0, 0, 255));
    }

private:
    TFormMain* owner_;
};

namespace {

const char* const SettingFile = "setting.ini";

// A box without a layout whose children fill it. A label inside gets its place from the box,
// so that a new text repaints the label without laying out the status bar and the main
// window again (the text's width never decides the label's place).
class TFillBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setGeometry(rect());
    }
};

// The screen cursors 5 to 19 with their hot spots (in the 32 x 32 picture).
struct TCursorResource {
    const char* Name;
    int HotX;
    int HotY;
};
constexpr TCursorResource CursorResources[15] = {
    {"ZOOM", 12, 12},      {"HAND", 16, 16},      {"SELECT", 15, 15},     {"MAGIC", 2, 2},
    {"FILL", 4, 28},       {"COPY", 2, 2},        {"SWAP", 2, 2},         {"PICK", 2, 29},
    {"PEN", 2, 29},        {"SELADD", 15, 15},    {"SELREMOVE", 15, 15},  {"SELPOLYADD", 15, 15},
    {"SELPOLYREMOVE", 15, 15}, {"SELWANDADD", 2, 2}, {"SELWANDREMOVE", 2, 2},
};

// The toolbars' buttons: action name and its picture in the button strip (-1: a separator).
struct TBarButton {
    const char* Action;
    int Image;
};
constexpr TBarButton MainButtons[] = {
    {"actFileNew", 0}, {"actFileOpen", 1}, {"actFileSave", 2}, {nullptr, -1}, {"actEditUndo", 3},
    {"actEditRedo", 4}, {nullptr, -1}, {"actEditCut", 5}, {"actEditCopy", 6}, {"actEditPaste", 7},
    {nullptr, -1}, {"actViewZoomin", 8}, {"actViewZoomOut", 9},
};
constexpr TBarButton ToolButtons[] = {
    {"actToolZoom", 10}, {"actToolMove", 11}, {"actToolSelRect", 12}, {"actToolSelCircle", 13},
    {"actToolSelPoly", 14}, {"actToolMagicWand", 15}, {"actToolColorWand", 16}, {nullptr, -1},
    {"actToolPen", 17}, {"actToolLine", 18}, {"actToolSpline", 19}, {"actToolRect", 20},
    {"actToolFillRect", 21}, {"actToolCircle", 22}, {"actToolFillCircle", 23}, {"actToolFill", 24},
    {"actToolReplace", 25}, {"actToolText", 26},
};
constexpr TBarButton FrameButtons[] = {
    {"actFrameAdd", 27}, {"actFrameDel", 28}, {nullptr, -1}, {"actFramePrev", 29}, {"actFrameNext", 30},
    {nullptr, -1}, {"actFramePlay", 31}, {"actFrameStop", 32},
};
constexpr TBarButton LayerButtons[] = {
    {"actLayerAdd", 33}, {"actLayerDel", 34}, {nullptr, -1}, {"actLayerMoveUp", 35}, {"actLayerMoveDown", 36},
};

// The tool windows: object name, title (section, key), default place, shown at first start.
struct TToolWindow {
    const char* Name;
    const char* Section;
    const char* Key;
    Qt::DockWidgetArea Area;
    bool Shown;
    const char* Dockable;
    const char* Lockable;
};

std::string QuitAccel(const QString& Text)
{
    // Text without accelerator marks: "&&" stays one "&".
    std::string s = Text.toStdString(), r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                r += '&';
                ++i;
            }
            continue;
        }
        r += s[i];
    }
    return r;
}

// The screen's colour depth for the guide-line pattern: 24 or 32 as it is, else 24.
int ScreenDepth()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    const int d = s ? s->depth() : 24;
    return d == 24 || d == 32 ? d : 24;
}

}  // namespace

// The documents' status and progress reports on the status bar.
class TMainWindowReports : public TDocumentReports {
public:
    explicit TMainWindowReports(TFormMain& Form) : form_(Form) {}
    void DocumentStatus(TFrameList*, const std::string& Text) override { form_.SetStatusText(Text); }
    void DocumentProgress(TFrameList*, int Percent) override { form_.SetProgress(Percent); }

private:
    TFormMain& form_;
};

TFormMain::TFormMain(QWidget* Parent, TCreateStepObserver* Steps) : QMainWindow(Parent)
{
    setObjectName("FormMain");
    setAttribute(Qt::WA_DeleteOnClose, false);
    try {
        FormCreate(Steps);
    } catch (const std::exception& e) {
        // As with any failed creation step, the window stays but nothing is saved at its end.
        ShowMessageBox(e.what(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk);
    }
}

TFormMain::~TFormMain()
{
    // The image windows go with the MDI area after this object is gone: their activation
    // signals must not reach it then.
    if (mdiArea_)
        disconnect(mdiArea_, nullptr, this, nullptr);
    try {
        FormDestroy();
    } catch (const std::exception& e) {
        AnswerWithoutUser(TMessageBoxRequest{e.what(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk});
    }
    if (reports_ && &DocumentReports() == reports_.get())
        SetDocumentReports(nullptr);
    emit ending();
}

void TFormMain::FormCreate(TCreateStepObserver* Steps)
{
    // The steps in order; each reports its number to Steps when it is done, so that a test can
    // fail any one of them.
    using TStep = void (TFormMain::*)();
    static constexpr std::pair<int, TStep> steps[] = {
        {2, &TFormMain::CreateWindowParts},
        {3, &TFormMain::KeepDesignLayout},
        {5, &TFormMain::LoadRecentFiles},
        {6, &TFormMain::ApplyLanguageFonts},
        {7, &TFormMain::ScaleStatusBar},
        {8, &TFormMain::SetTitles},
        {10, &TFormMain::LoadFileTypes},
        {11, &TFormMain::MakeGuideLinePattern},
        {13, &TFormMain::LoadButtonImages},
        {15, &TFormMain::CreatePreviewPlayer},
        {16, &TFormMain::LoadColorTables},
        {18, &TFormMain::LoadScreenCursors},
        {22, &TFormMain::LoadMainSettings},
        {23, &TFormMain::LockBars},
        {24, &TFormMain::RestoreBarLayout},
        {25, &TFormMain::InitAutoHidePlaces},
        {26, &TFormMain::SetMainFormCaptions},
        {27, &TFormMain::LoadModifierHints},
        {28, &TFormMain::RestoreWindowPlacement},
        {29, &TFormMain::InstallShortcuts},
        {32, &TFormMain::LoadGridSets},
        {33, &TFormMain::ApplyDockability},
        {34, &TFormMain::EnsureBackupFolder},
        {35, &TFormMain::CollapseAutoHideBars},
        {36, &TFormMain::StartBarWatch},
        {37, &TFormMain::FinishStartup},
    };
    for (const auto& [number, run] : steps) {
        (this->*run)();
        if (Steps)
            Steps->StepDone(number);
    }
    StartupDone = true;
}

// The main window's parts, and the documents' status and progress reports to it.
void TFormMain::CreateWindowParts()
{
    reports_ = std::make_unique<TMainWindowReports>(*this);
    SetDocumentReports(reports_.get());
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName("MdiArea");
    mdiArea_->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(mdiArea_);
    // The enabled states follow every change of what the commands read: a window switch and
    // the clipboard here, commands in SetActionHandler, the image windows' presses and
    // releases, history moves and frame marks where they happen. Each asks for one refresh
    // at the next turn of the event loop; nothing polls.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] { RequestUpdate(); });
    if (QClipboard* board = QGuiApplication::clipboard())
        connect(board, &QClipboard::dataChanged, this, [this] { RequestUpdate(); });
    setAcceptDrops(true);
    CreateActions();
    CreateMenus();
    CreateBars();
    Bars = new TDockBars(*this);
    CreateStatusBar();
    resize(ScaleByDpi(1000), ScaleByDpi(700));
}

// The design layout of the bars, kept in memory for resetting the tool positions.
void TFormMain::KeepDesignLayout()
{
    ToolPosIni = std::make_unique<TMemIniFile>();
    ToolPosIni->WriteString("ToolPos", "State", saveState().toBase64().toStdString());
}

// The recent files.
void TFormMain::LoadRecentFiles()
{
    {
        TMemIniFile ini(ConfigDir + SettingFile);
        MRUList.LoadFromIni(ini, "History");
    }
    UpdateRecentMenu();
}

// Fonts of the tool windows and of the menu and main bars.
void TFormMain::ApplyLanguageFonts()
{
    if (LangManager) {
        for (QDockWidget* d : ToolWindows)
            ApplyFormLanguage(d);
        QFont menuFont = menuBar()->font();
        if (!LangManager->MainMenuFont.empty())
            menuFont.setFamily(Q(LangManager->MainMenuFont));
        if (LangManager->MainMenuFontSize > 0)
            menuFont.setPixelSize(ScaleByDpi(LangManager->MainMenuFontSize));
        menuBar()->setFont(menuFont);
        ToolbarMain->setFont(menuFont);
    }
}

// Screen scaling of the status bar.
void TFormMain::ScaleStatusBar()
{
    statusBar()->setFixedHeight(std::max(ScaleByDpi(19), statusBar()->sizeHint().height()));
    hintPanel_->setFixedWidth(ScaleByDpi(400));
    progressPanel_->setFixedWidth(ScaleByDpi(100));
    infoPanel_->parentWidget()->setMinimumWidth(ScaleByDpi(50));
}

// Titles; a second start finds this window by its caption.
void TFormMain::SetTitles()
{
    QApplication::setApplicationName("Korvelle Portable");
    setWindowTitle(Q("Korvelle Portable ver." + GetAppVersionText()));
}

// The plug-in switch is read at once; then the file types and the plug-ins.
void TFormMain::LoadFileTypes()
{
    Susie = ReadSettingBool("Common", "Susie", true);
    InitFileTypes();
}

// The guide-line pattern: black where (x - y) is a multiple of 4.
void TFormMain::MakeGuideLinePattern()
{
    GuideLinePattern = std::make_unique<TDIBSurface>();
    GuideLinePattern->SetSize(32, 32, ScreenDepth());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            GuideLinePattern->SetPixel(x, y, (x - y) % 4 == 0 ? 0 : 0xFFFFFF);
}

// The preview player; it plays nothing until a document is shown.
void TFormMain::CreatePreviewPlayer()
{
    previewTimer_ = std::make_unique<TQtShotTimer>();
    previewPlayer_ = std::make_unique<TAnimePlay>(*previewTimer_);
}

// The colour table of images above 8 bits, then "default.pal" over it.
void TFormMain::LoadColorTables()
{
    HighColorTable = MakeHighColorTable();
    LoadDefaultPalette(ConfigDir + "default.pal", HighColorTable);
}

const QCursor& TScreenCursors::operator[](size_t Index) const
{
    if (Index >= 5 && Index < size_t(Count) && !loaded_[Index]) {
        const TCursorResource& c = CursorResources[Index - 5];
        const QPixmap pm(QString(":/images/%1.png").arg(c.Name));
        cursors_[Index] = pm.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pm, c.HotX, c.HotY);
        loaded_[Index] = true;
    }
    return cursors_[Index < size_t(Count) ? Index : 0];
}

// Screen cursors 5 to 19: made from their pictures when first asked for (TScreenCursors).
void TFormMain::LoadScreenCursors() {}

// The settings.
void TFormMain::LoadMainSettings()
{
    LoadSettings([this] { UpdateCombineCaptions(); });
}

// Locked bars cannot be moved.
void TFormMain::LockBars()
{
    const bool barLocks[] = {LockableBarMain, LockableBarTool, LockableBarFrame, LockableBarLayer};
    QToolBar* bars[] = {ToolbarMain, ToolbarTool, ToolbarFrame, ToolbarLayer};
    for (int i = 0; i < 4; ++i)
        Bars->SetBarLocked(bars[i], barLocks[i]);
}

// The bar layout of the last run.
void TFormMain::RestoreBarLayout()
{
    TMemIniFile ini(ConfigDir + SettingFile);
    const std::string state = ini.ReadString("Toolbar", "State", "");
    if (!state.empty())
        restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
}

// Where the auto-hide bars shrink to and grow back to: where they float now.
void TFormMain::InitAutoHidePlaces()
{
    Bars->InitAutoHidePlaces();
}

// The tools' modifier hints.
void TFormMain::LoadModifierHints()
{
    for (const char* key : {"AddSelection", "InSquare", "MoveVerticallyOrHorizontally", "KeepAspectRatio",
                            "RotateBy45Degrees", "VerticalOrHorizontalLine", "StairstepLine", "CancelLastVertex",
                            "PickUpColorFromCurrentLayer", "PickUpColorAsSecondColor", "SubtractSelection"})
        ModifierHints.push_back(LangText("ToolHint", key));
}

// The window placement of the last run.
void TFormMain::RestoreWindowPlacement()
{
    // Without a placement of its own the window is wide enough for the whole menu bar (the
    // captions of a CJK language carry their letters as "(&X)"), as far as the screen allows.
    const QScreen* screen = this->screen();
    const int available = screen ? screen->availableGeometry().width() : width();
    resize(std::max(width(), std::min(MenuBarNaturalWidth(*menuBar()), available)), height());
    TMemIniFile ini(ConfigDir + SettingFile);
    TWindowPlacement p;
    const QRect g = geometry();
    p.NormLeft = g.left();
    p.NormTop = g.top();
    p.NormRight = g.left() + g.width();
    p.NormBottom = g.top() + g.height();
    if (LoadWindowPlacement(ini, WinPlaceSection("FormMain"), p)) {
        const QRect r(p.NormLeft, p.NormTop, std::max(100, p.NormRight - p.NormLeft),
                      std::max(100, p.NormBottom - p.NormTop));
        setGeometry(r);
        maximizeOnShow_ = p.ShowCmd == SW_SHOWMAXIMIZED;
    }
}

// Shortcuts.
void TFormMain::InstallShortcuts()
{
    ApplyHotKeys();
    InstallShortcutGuard(*this);
    InstallHotKeyCommands(*this);
}

// The grid sets; the four built-in ones when "grid.xml" gives none.
void TFormMain::LoadGridSets()
{
    GridSets = std::make_unique<TGridDataSets>();
    try {
        GridSets->LoadFromFile(ConfigDir + "grid.xml");
    } catch (const Exception&) {
        GridSets->Clear();  // a damaged list is replaced by the built-in sets and left on disk
    }
    if (GridSets->GetCount() == 0)
        GridSets->LoadDefaults();
}

// Dockability of the bars and tool windows, and the sides they may go to.
void TFormMain::ApplyDockability()
{
    Bars->ApplyDockability();
}

// A backup folder is needed once backups are asked for.
void TFormMain::EnsureBackupFolder()
{
    if (BackupFolder.empty() && BackupGenerations > 0) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        BackupFolder = (docs.isEmpty() ? QDir::homePath() : docs).toStdString() + "/VaskBackup/";
        // The notice names the folder, on a line of its own when the text has no place for it.
        const std::string notice = LangText("Backup", "InitializeBackupFolder");
        ShowInformation(notice.find("%s") != std::string::npos ? Format(notice.c_str(), BackupFolder.c_str())
                                                               : notice + "\r\n" + BackupFolder,
                        LangText("Backup", "Caption"));
    }
}

// The floating auto-hide bars whose switch is on shrink.
void TFormMain::CollapseAutoHideBars()
{
    Bars->CollapseAutoHideBars();
}

// The watch over the collapsed bars and the keep-away start.
void TFormMain::StartBarWatch()
{
    Bars->StartWatch();
}

// The bars are ready: the actions take their state.
void TFormMain::FinishStartup()
{
    BarsReady = true;
    UpdateActions();
}

void TFormMain::CreateActions()
{
    Actions.reserve(MainActions.size());
    for (const TActionInfo& info : MainActions) {
        auto* a = new QAction(this);
        a->setObjectName(info.Name);
        a->setEnabled(false);
        addAction(a);  // shortcuts work without a menu too
        Actions.push_back(a);
    }
    // File > Exit closes the main window.
    connect(FindAction("actFileExit"), &QAction::triggered, this, &TFormMain::ExitExecute);
}

void TFormMain::SetToolWindowDockable(QDockWidget* Window, bool On)
{
    Window->setAllowedAreas(On ? Qt::AllDockWidgetAreas : Qt::NoDockWidgetArea);
    if (!On)
        Window->setFloating(true);
}

void TFormMain::SetToolWindowLocked(QDockWidget* Window, bool On)
{
    Window->setFeatures(On ? Window->features() & ~QDockWidget::DockWidgetMovable
                           : Window->features() | QDockWidget::DockWidgetMovable);
}

void TFormMain::PopupBelowButton(QWidget* Button, QMenu* Menu)
{
    if (!Button || !Menu)
        return;
    int h = 2;
    for (const QAction* a : Menu->actions())
        if (a->isVisible())
            h += a->isSeparator() ? 10 : 16;
    const QPoint bottomLeft = Button->mapToGlobal(QPoint(0, Button->height()));
    QScreen* screen = Button->screen() ? Button->screen() : QGuiApplication::primaryScreen();
    // The work area: the screen without the task bar.
    const int workBottom = screen ? screen->availableGeometry().bottom() + 1 : bottomLeft.y() + h;
    if (workBottom < bottomLeft.y() + h)
        Menu->popup(QPoint(bottomLeft.x(), Button->mapToGlobal(QPoint(0, 0)).y() - h));
    else
        Menu->popup(bottomLeft);
}

QAction* TFormMain::FindAction(const std::string& Name) const
{
    const int i = ActionIndexOf(Name);
    return i >= 0 ? Actions[size_t(i)] : nullptr;
}

void TFormMain::CreateMenus()
{
    for (int category : MenuCategoryOrder) {
        QMenu* m = menuBar()->addMenu(QString());
        m->setObjectName(QString("Menu") + CommandCategories[size_t(category)]);
        menus_.push_back(m);
        if (category == ccFile)
            fileMenu_ = m;
        // An action goes into its sub-menu, made where the sub-menu's first action stands.
        auto place = [this, m](size_t I) {
            const int s = SubMenuOf(MainActions[I]);
            if (s < 0) {
                m->addAction(Actions[I]);
                return;
            }
            QMenu* sub = m->findChild<QMenu*>(SubMenus[size_t(s)].Name, Qt::FindDirectChildrenOnly);
            if (!sub) {
                sub = m->addMenu(QString());
                sub->setObjectName(SubMenus[size_t(s)].Name);
            }
            sub->addAction(Actions[I]);
        };
        // The commands of the category in display order, then the actions outside the table.
        for (uint8_t c : CommandDisplayOrder)
            if (CommandCategoryOf[c] == category && IsActionInMenu(MainActions[c]))
                place(c);
        for (int i = CommandCount; i < ActionCount; ++i)
            if (ActionCategoryOf(MainActions[size_t(i)]) == category && IsActionInMenu(MainActions[size_t(i)]))
                place(size_t(i));
    }
    recentSeparator_ = fileMenu_->addSeparator();
    // Exit stays last in the File menu, below the recent files.
    QAction* exit = FindAction("actFileExit");
    fileMenu_->removeAction(exit);
    fileMenu_->addAction(exit);
}

void TFormMain::CreateBars()
{
    auto makeBar = [this](const char* Name, const TBarButton* Buttons, size_t Count) {
        QToolBar* bar = addToolBar(QString());
        bar->setObjectName(Name);
        for (size_t i = 0; i < Count; ++i) {
            if (!Buttons[i].Action)
                bar->addSeparator();
            else
                bar->addAction(FindAction(Buttons[i].Action));
        }
        return bar;
    };
    ToolbarMain = makeBar("TBToolbarMain", MainButtons, std::size(MainButtons));
    ToolbarTool = makeBar("TBToolbarTool", ToolButtons, std::size(ToolButtons));
    // The tools stand in a column at the left, as painters expect them.
    addToolBar(Qt::LeftToolBarArea, ToolbarTool);
    ToolbarFrame = makeBar("TBToolbarFrame", FrameButtons, std::size(FrameButtons));
    ToolbarLayer = makeBar("TBToolbarLayer", LayerButtons, std::size(LayerButtons));

    static const TToolWindow windows[6] = {
        {"TBWinLayer", "Common", "Layer", Qt::RightDockWidgetArea, true, "DockableLayer", "LockableLayer"},
        {"TBWinFrame", "Common", "Frame", Qt::BottomDockWidgetArea, true, "DockableFrame", "LockableFrame"},
        {"TBWinPalette", "Common", "ColorPalette", Qt::LeftDockWidgetArea, true, "DockablePalette", "LockablePalette"},
        {"TBWinLoupe", "ActionName", "ViewLoupe", Qt::RightDockWidgetArea, false, "DockableLoupe", "LockableLoupe"},
        {"TBWinAnime", "Common", "Preview", Qt::RightDockWidgetArea, true, "DockablePreview", "LockablePreview"},
        {"TBWinHist", "ActionName", "ViewHistory", Qt::RightDockWidgetArea, false, "DockableHist", "LockableHist"},
    };
    for (size_t i = 0; i < 6; ++i) {
        auto* d = new QDockWidget(this);
        d->setObjectName(windows[i].Name);
        auto* body = new QWidget(d);
        // Narrower than the layer window's fixed width, so that windows docked in its column
        // never ask for more.
        body->setMinimumSize(ScaleByDpi(120), ScaleByDpi(windows[i].Area == Qt::BottomDockWidgetArea ? 64 : 120));
        d->setWidget(body);
        addDockWidget(windows[i].Area, d);
        d->setVisible(windows[i].Shown);
        ToolWindows[i] = d;
    }
}

void TFormMain::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(true);
    hintPanel_ = new QLabel(bar);
    hintPanel_->setObjectName("StatusHint");
    progressPanel_ = new TProgressPanel(this);
    progressPanel_->setObjectName("StatusProgress");
    // The cursor information changes with every mouse move.
    auto* infoBox = new TFillBox(bar);
    infoBox->setObjectName("StatusInfoBox");
    infoPanel_ = new QLabel(infoBox);
    infoPanel_->setObjectName("StatusInfo");
    bar->addWidget(hintPanel_);
    bar->addWidget(progressPanel_);
    bar->addWidget(infoBox, 1);
}

void TFormMain::LoadButtonImages()
{
    const int s = ScaleByDpi(16);
    ButtonImageSize = s < 24 ? 16 : s < 32 ? 24 : s < 48 ? 32 : 48;
    const int g = ScaleByDpi(36);
    GradationFactor = g < 54 ? 1 : g < 72 ? 2 : g < 108 ? 3 : 4;
    const QImage strip(QString(":/images/BTN%1.png").arg(ButtonImageSize));
    auto setIcons = [&](const TBarButton* Buttons, size_t Count) {
        for (size_t i = 0; i < Count; ++i) {
            if (!Buttons[i].Action || strip.isNull())
                continue;
            const QImage img = strip.copy(Buttons[i].Image * ButtonImageSize, 0, ButtonImageSize, ButtonImageSize);
            FindAction(Buttons[i].Action)->setIcon(QIcon(QPixmap::fromImage(img)));
        }
    };
    setIcons(MainButtons, std::size(MainButtons));
    setIcons(ToolButtons, std::size(ToolButtons));
    setIcons(FrameButtons, std::size(FrameButtons));
    setIcons(LayerButtons, std::size(LayerButtons));
    for (QToolBar* bar : {ToolbarMain, ToolbarTool, ToolbarFrame, ToolbarLayer})
        bar->setIconSize(QSize(ButtonImageSize, ButtonImageSize));
}

void TFormMain::SetMainFormCaptions()
{
    // Bars and tool windows.
    ToolbarMain->setWindowTitle(Q(LangStripped("Common", "Main")));
    ToolbarTool->setWindowTitle(Q(LangStripped("ActionCategory", "Tool")));
    ToolbarFrame->setWindowTitle(Q(LangStripped("ActionCategory", "Frame")));
    ToolbarLayer->setWindowTitle(Q(LangStripped("ActionCategory", "Layer")));
    static const char* const titles[6][2] = {{"Common", "Layer"},   {"Common", "Frame"},
                                             {"Common", "ColorPalette"}, {"ActionName", "ViewLoupe"},
                                             {"Common", "Preview"}, {"ActionName", "ViewHistory"}};
    for (size_t i = 0; i < 6; ++i)
        ToolWindows[i]->setWindowTitle(Q(LangStripped(titles[i][0], titles[i][1])));
    // Menus.
    for (size_t i = 0; i < menus_.size(); ++i)
        menus_[i]->setTitle(Q(GetMenuCaption(MenuCategoryOrder[i])));
    for (int i = 0; i < SubMenuCount; ++i)
        if (QMenu* sub = findChild<QMenu*>(SubMenus[size_t(i)].Name))
            sub->setTitle(Q(GetSubMenuCaption(i)));
    // Actions.
    for (size_t i = 0; i < Actions.size(); ++i) {
        const std::string hint = GetActionHint(MainActions[i]);
        Actions[i]->setText(Q(GetActionCaption(MainActions[i])));
        const size_t bar = hint.find('|');
        Actions[i]->setToolTip(Q(bar == std::string::npos ? hint : hint.substr(0, bar)));
        Actions[i]->setStatusTip(Q(LongHint(hint)));
    }
    UpdateCombineCaptions();
}

void TFormMain::UpdateCombineCaptions()
{
    if (Actions.size() < size_t(CommandCount))
        return;
    for (int c : {135, 194})
        Actions[size_t(c)]->setText(Q(GetActionCaption(MainActions[size_t(c)])));
}

void TFormMain::ApplyHotKeys()
{
    for (size_t i = 0; i < Actions.size(); ++i) {
        if (MainActions[i].Command >= 0)
            CommandActions[size_t(MainActions[i].Command)] = Actions[i];
        Actions[i]->setShortcut(ShortcutToKeySequence(ActionShortcut(MainActions[i])));
    }
}

std::string TFormMain::DumpActions() const
{
    std::string out;
    for (size_t i = 0; i < Actions.size(); ++i) {
        const QAction* a = Actions[i];
        out += a->objectName().toStdString() + "\t" + std::to_string(MainActions[i].Command) + "\t" +
               QuitAccel(a->text()) + "\t" + a->shortcut().toString(QKeySequence::PortableText).toStdString() + "\t" +
               (a->isEnabled() ? "1" : "0") + "\n";
    }
    return out;
}

// ---- Command context ----

TEditChild* TFormMain::GetEditableChild() const
{
    QMdiSubWindow* sub = mdiArea_ ? mdiArea_->currentSubWindow() : nullptr;
    if (!sub || sub->isMinimized())
        return nullptr;
    return dynamic_cast<TEditChild*>(sub->widget());
}

void TFormMain::UpdateActions()
{
    updateRequested_ = false;
    RefreshContext(Context, GetEditableChild());
    if (Context.Handled)
        return;  // a drag in the image window: the actions keep their states
    for (size_t i = 0; i < Actions.size(); ++i) {
        const std::string_view name = MainActions[i].Name;
        // Only handlers of this build may enable their action.
        const bool built = name == "actFileExit" || (i < actionBuilt_.size() && actionBuilt_[i]);
        if (built && i < actionUpdates_.size() && actionUpdates_[i])
            actionUpdates_[i](*Actions[i]);
        else
            Actions[i]->setEnabled(built && IsEnabledBy(MainActions[i].Rule, Context));
    }
}

void TFormMain::SetActionHandler(const std::string& Name, std::function<void(QAction&)> Execute,
                                 std::function<void(QAction&)> Update)
{
    for (size_t i = 0; i < Actions.size(); ++i) {
        if (MainActions[i].Name != Name)
            continue;
        actionBuilt_.resize(Actions.size(), false);
        actionUpdates_.resize(Actions.size());
        actionBuilt_[i] = true;
        actionUpdates_[i] = std::move(Update);
        QAction* a = Actions[i];
        connect(a, &QAction::triggered, this, [this, a, Execute] {
            // The rule once more as the action fires: its shown state may be older than the
            // last change (a key pressed before the refresh ran).
            UpdateActions();
            if (!a->isEnabled())
                return;
            if (Execute)
                Execute(*a);
            RequestUpdate();
        });
    }
    RequestUpdate();
}

void TFormMain::RequestUpdate()
{
    if (updateRequested_)
        return;
    updateRequested_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateRequested_)
            UpdateActions();
    });
}

bool TFormMain::CheckLayerLocked(bool ShowMessage, const TRefuseProc& OnRefuse)
{
    return kv::CheckLayerLocked(Context, ShowMessage, OnRefuse);
}

bool TFormMain::CheckFramesLocked(bool ShowMessage, const TRefuseProc& OnRefuse)
{
    return kv::CheckFramesLocked(Context, ShowMessage, OnRefuse);
}

bool TFormMain::CheckLayerInvisible(bool ShowMessage, bool MayAsk, const TRefuseProc& OnRefuse)
{
    return kv::CheckLayerInvisible(Context, ShowMessage, MayAsk, OnRefuse);
}

bool TFormMain::AskEditInvisibleLayers(bool& EditHidden) { return kv::AskEditInvisibleLayers(Context, EditHidden); }

namespace {

bool IsChildOf(const QMdiArea* Area, const TEditChild* Child)
{
    if (!Child)
        return false;
    for (const QMdiSubWindow* sub : Area->subWindowList())
        if (dynamic_cast<const TEditChild*>(sub->widget()) == Child)
            return true;
    return false;
}

}  // namespace

void TFormMain::SetPreviewChild(TEditChild* Child)
{
    if (Child == PreviewChild)
        return;
    if (IsChildOf(mdiArea_, PreviewChild))
        PreviewChild->SaveMainState();
    PreviewChild = Child;
    if (IsChildOf(mdiArea_, Child))
        Child->RebuildMainLists();
}

void TFormMain::EditClosed()
{
    if (GetEditableChild() || closing_)
        return;
    // The last usable window went away: the lists show nothing.
    UpdateActions();
}

void TFormMain::EditSized()
{
    UpdateActions();
    SetPreviewChild(GetEditableChild());
    EditClosed();
}

void TFormMain::EditRestored(QWidget* Restored)
{
    for (QMdiSubWindow* sub : mdiArea_->subWindowList())
        if (sub->widget() != Restored && dynamic_cast<TEditChild*>(sub->widget()))
            sub->widget()->updateGeometry();
}

// ---- Status bar ----

void TFormMain::SetHintText(const std::string& Text)
{
    const QString t = Q(Text);
    if (hintPanel_->text() != t)
        hintPanel_->setText(t);
}

void TFormMain::SetProgress(int Percent)
{
    if (Percent == Progress)
        return;
    Progress = Percent;
    progressPanel_->repaint();
    if (Percent == 0)
        statusBar()->update();
}

void TFormMain::SetStatusText(const std::string& Text) { infoPanel_->setText(Q(Text)); }

void TFormMain::ShowCursorInfo(TEditChild* Sender, const TCursorInfo& Info, const TCursorGrid& Grid)
{
    if (!Sender)
        return;
    const TFastLayerList* layers = Sender->GetCurrentLayers();
    SetStatusText(FormatCursorInfo(Info, Grid, layers ? layers->GetBpp() : 24, LangText("Common", "Frame"),
                                   Sender->GetCurrentFrameIndex(), Sender->GetFrameCellCount()));
}

std::string TFormMain::GetHintText() const { return hintPanel_->text().toStdString(); }
std::string TFormMain::GetStatusText() const { return infoPanel_->text().toStdString(); }
int TFormMain::GetHintPanelWidth() const { return hintPanel_->width() > 0 ? hintPanel_->maximumWidth() : 0; }
QWidget* TFormMain::GetProgressPanel() const { return progressPanel_; }

bool TFormMain::event(QEvent* Event)
{
    if (Event->type() == QEvent::StatusTip) {
        // Hints go to panel 0 and leave the other panels in place.
        SetHintText(static_cast<QStatusTipEvent*>(Event)->tip().toStdString());
        return true;
    }
    return QMainWindow::event(Event);
}

void TFormMain::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    if (hintPanel_)
        hintPanel_->setFixedWidth(HintPanelWidth(width()));
}

// ---- Files ----

// Files from outside are opened only when they exist; each missing one is reported once. A
// name holding a NUL names no file.
bool TFormMain::ExistingFile(const std::string& FileName)
{
    if (!FileNameHoldsNul(FileName) && QFileInfo(Q(FileName)).isFile())
        return true;
    ShowMessageBox(TMessageBoxRequest{FileName + "\r\n" + LangText("Message", "FileNotFound"), "Korvelle Portable",
                                      TMsgDlgType::Warning, mbOK, mrOk});
    return false;
}

void TFormMain::OpenFile(const std::string& FileName)
{
    emit documentRequested(Q(FileName));
    if (Host)
        Host->OpenDocument(*this, FileName);
    MRUList.Add(FileName);
}

void TFormMain::OpenCommandLineFiles(const std::vector<std::string>& Files)
{
    for (const std::string& f : Files) {
        QApplication::processEvents();
        OpenFile(f);
    }
    UpdateRecentMenu();
    RequestUpdate();
}

void TFormMain::ReceiveFiles(const QStringList& Files)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    for (const QString& f : Files)
        if (ExistingFile(f.toStdString()))
            OpenFile(f.toStdString());
    UpdateRecentMenu();
    RequestUpdate();
}

void TFormMain::AddRecentFile(const std::string& FileName)
{
    MRUList.Add(FileName);
    UpdateRecentMenu();
}

void TFormMain::ClearRecentFiles()
{
    MRUList.Clear();
    UpdateRecentMenu();
}

void TFormMain::UpdateRecentMenu()
{
    for (QAction* a : recentActions_)
        delete a;
    recentActions_.clear();
    int n = 0;
    for (const std::string& f : MRUList.GetItems()) {
        auto* a = new QAction(QString("&%1 %2").arg(++n).arg(Q(f)), this);
        a->setObjectName(QString("MRUList%1").arg(n));
        // Opening needs the image window; without it the entry is shown but cannot run.
        a->setEnabled(Host != nullptr);
        connect(a, &QAction::triggered, this, [this, f] {
            if (QFileInfo::exists(Q(f)) && Host)
                Host->OpenDocument(*this, f);
        });
        fileMenu_->insertAction(FindAction("actFileExit"), a);
        recentActions_.push_back(a);
    }
    if (!recentActions_.empty())
        fileMenu_->insertSeparator(FindAction("actFileExit"));
}

bool TFormMain::PanelDrop(const QMimeData* Data, bool Drop) { return Host && Host->PanelDrop(*this, Data, Drop); }

void TFormMain::dragEnterEvent(QDragEnterEvent* Event)
{
    if (PanelDrop(Event->mimeData(), false))
        Event->acceptProposedAction();
    else if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* Event)
{
    if (PanelDrop(Event->mimeData(), true)) {
        Event->acceptProposedAction();
        return;
    }
    QStringList files;
    for (const QUrl& url : Event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    FileDropFileDrop(files);
    Event->acceptProposedAction();
}

void TFormMain::FileDropFileDrop(const QStringList& Files)
{
    raise();
    activateWindow();
    for (const QString& f : Files) {
        std::string path = f.toStdString();
        const std::string target = GetShortcutTarget(path);
        if (!target.empty())
            path = target;
        else if (QFileInfo(f).isSymLink())
            continue;  // a link to nothing is skipped silently
        if (ExistingFile(path))
            OpenFile(path);
    }
    UpdateRecentMenu();
}

// ---- Life cycle ----

void TFormMain::ExitExecute() { close(); }

void TFormMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FirstShowDone) {
        FirstShowDone = true;
        if (maximizeOnShow_)
            QTimer::singleShot(0, this, [this] { showMaximized(); });
    }
}

bool TFormMain::CloseSubWindows()
{
    const QList<QMdiSubWindow*> subs = mdiArea_->subWindowList();
    for (qsizetype i = subs.size() - 1; i >= 0; --i)
        if (!subs[i]->close())
            return false;
    return mdiArea_->subWindowList().isEmpty();
}

void TFormMain::closeEvent(QCloseEvent* Event)
{
    if (!CloseSubWindows()) {
        Event->ignore();  // an image window refused to close
        return;
    }
    closing_ = true;
    try {
        FormClose();
    } catch (const std::exception& e) {
        ShowMessageBox(e.what(), "Korvelle", TMsgDlgType::Error, mbOK, mrOk);
    }
    Event->accept();
}

void TFormMain::FormClose()
{
    // The layout is saved with every bar at its full size.
    if (Bars)
        Bars->ExpandAll();
    if (!StartupDone)
        return;
    {
        TMemIniFile ini(ConfigDir + SettingFile);
        ini.WriteString("Toolbar", "State", saveState().toBase64().toStdString());
        ini.UpdateFile();
    }
    SaveSettings();
    TMemIniFile ini(ConfigDir + SettingFile);
    MRUList.SaveToIni(ini, "History");
    ini.UpdateFile();
}

void TFormMain::FormDestroy()
{
    if (OnDestroying)
        std::exchange(OnDestroying, nullptr)();
    ToolPosIni.reset();
    if (Bars)
        Bars->StopAll();
    if (StartupDone)
        SaveDefaultPalette(ConfigDir + "default.pal", HighColorTable);
    previewPlayer_.reset();
    previewTimer_.reset();
    if (StartupDone) {
        TMemIniFile ini(ConfigDir + SettingFile);
        TWindowPlacement p;
        const QRect g = isMaximized() || isMinimized() ? normalGeometry() : geometry();
        p.ShowCmd = isMaximized() ? SW_SHOWMAXIMIZED : isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        p.NormLeft = g.left();
        p.NormTop = g.top();
        p.NormRight = g.left() + g.width();
        p.NormBottom = g.top() + g.height();
        SaveWindowPlacement(ini, WinPlaceSection("FormMain"), p);
        ini.UpdateFile();
    }
    DoneFileTypes();
    GuideLinePattern.reset();
    GridSets.reset();
}

}  // namespace kv
