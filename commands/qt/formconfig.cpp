// The preferences dialog: its pages, the copy of the settings into the controls and back, and
// what the main window applies after OK.
#include "commands/qt/formconfig.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "commands/configrules.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/popupmenuqt.h"
#include "commands/qt/previewqt.h"
#include "commands/qt/transcolorbox.h"
#include "commands/qt/drawstateqt.h"
#include "document/animeplay.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/hslbars.h"
#include "formats/dialogs/selectfile.h"
#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/actions.h"
#include "shell/popupmenu.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/keyseq.h"
#include "uibase/desktop.h"
#include "uibase/qtvalues.h"

namespace kv {

// Builds a tabbed dialog over settings that live in shared variables and carries them through one
// edit. The constructor makes the pages, then LoadControls copies the settings into the controls;
// most edits stay in controls or work copies until OK, when done calls StoreControls, writes two
// settings straight to the settings store and rebuilds the pop-up menu if its tree was changed.
// The onion opacity is the exception: it is written while the slider moves, and done puts it back
// on Cancel. ExecuteConfig then calls ApplyConfig, which brings windows and panels in line with
// the new values, so it must run after the dialog has closed.
int ConfigLastPage = 0;

// ---- Colour buttons ----

class TConfigColorButton : public QToolButton {
public:
    // Only a button made with Transparent gets the drop-down part and a TransparentAction; for the
    // others the pointer stays null, so it must not be connected without knowing how the button
    // was made. What the action does is left to the owner, which has to call SetColor itself.
    TConfigColorButton(const char* Name, bool Transparent, QWidget* Parent) : QToolButton(Parent)
    {
        setObjectName(Name);
        setIconSize(QSize(ScaleByDpi(32), ScaleByDpi(14)));
        if (Transparent) {
            auto* menu = new QMenu(this);
            TransparentAction = menu->addAction(Q(LangText("Common", "TransparentColor", "Transparent color")));
            TransparentAction->setObjectName(QString(Name) + "Trans");
            setMenu(menu);
            setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    // Keeps the value and redraws the icon from it, so Color and the swatch agree as long as
    // changes come through here. A negative value means transparent; other values are read in
    // BBGGRR order. The pixmap starts with undefined contents, so both branches have to paint its
    // whole area.
    void SetColor(int32_t Value)
    {
        Color = Value;
        QPixmap swatch(iconSize());
        QPainter p(&swatch);
        if (Value < 0) {
            // A checker stands for the transparent colour.
            const int cell = std::max(2, swatch.height() / 2);
            // The cell is half the height, so two rows fit. With a 32 by 14 icon the cell is 7:
            // (0,0) gives 0 and is white, (7,0) and (0,7) give 1 and are grey, (7,7) gives 2 and
            // is white again. The column at 28 runs past the edge and is cut off by the pixmap.
            for (int y = 0; y < swatch.height(); y += cell)
                for (int x = 0; x < swatch.width(); x += cell)
                    p.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? Qt::lightGray : Qt::white);
        } else {
            p.fillRect(swatch.rect(), QColorFromBBGGRR(Value));
        }
        p.setPen(Qt::black);
        // A one pixel pen draws the right and bottom lines of a rectangle one pixel outside its
        // size, so without the adjustment those two sides of the frame would fall off the swatch.
        p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        // The painter has to let go of the pixmap before the pixmap is handed on as an icon.
        p.end();
        setIcon(QIcon(swatch));
    }
    // The value StoreControls reads for the buttons that have no separate work copy; the four grid
    // buttons are stored from GridColorWork instead.
    int32_t Color = 0;
    // Owned by the button's menu, and null when the button offers no transparent choice.
    QAction* TransparentAction = nullptr;
};

namespace {

std::string Pref(const char* Key, const char* Fallback, char Letter = 0, bool Colon = false)
{
    return LangCaption("Preferences", Key, Fallback, Letter, Colon);
}

std::string Com(const char* Key, const char* Fallback, char Letter = 0, bool Colon = false)
{
    return LangCaption("Common", Key, Fallback, Letter, Colon);
}

QCheckBox* Check(QWidget* Parent, const char* Name, const std::string& Text)
{
    auto* c = new QCheckBox(Q(Text), Parent);
    c->setObjectName(Name);
    return c;
}

// The range also limits what LoadControls puts in: a stored value outside it is shown as the
// nearest bound, and OK then stores that bound.
QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Step = 1)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->setSingleStep(Step);
    return s;
}

// The item order matters to callers that store the index itself. Adding the first item already
// makes index 0 current, so a handler connected after this call does not see that change.
QComboBox* Combo(QWidget* Parent, const char* Name, std::initializer_list<std::string> Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(Name);
    for (const std::string& i : Items)
        c->addItem(Q(i));
    return c;
}

// A label with its control (the buddy) right of it, in a row.
QHBoxLayout* Labelled(QWidget* Parent, const std::string& Text, QWidget* Control, QWidget* After = nullptr)
{
    // The row ends in a stretch that keeps the controls to the left. A caller that wants more
    // widgets beside them has to insert before that last item, as MakeViewPage does for the zoom
    // limits.
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(Q(Text), Parent);
    label->setBuddy(Control);
    row->addWidget(label);
    row->addWidget(Control);
    if (After)
        row->addWidget(After);
    row->addStretch();
    return row;
}

QVBoxLayout* Column(QWidget* Page, std::initializer_list<QWidget*> Widgets)
{
    auto* v = new QVBoxLayout(Page);
    for (QWidget* w : Widgets)
        v->addWidget(w);
    return v;
}

// The twelve categories the pop-up's Add menu offers, in their order, as command categories.
struct TPopupCategory {
    const char* Name;  // the category's name; its text key is the name without spaces
    const char* Key;
    uint8_t Category;
};
// FillAddMenu uses the position in this table as the index of its sub-menu list, so the order here
// is the order shown, and an entry can be added or moved without touching that code.
constexpr TPopupCategory PopupCategories[] = {
    {"File", "File", ccFile},          {"Edit", "Edit", ccEdit},         {"View", "View", ccView},
    {"Image", "Image", ccImage},       {"All Frames", "AllFrames", ccAllFrames},
    {"Capture", "Capture", ccCapture}, {"Window", "Window", ccWindow},   {"Tool", "Tool", ccTool},
    {"Frame", "Frame", ccFrame},       {"Layer", "Layer", ccLayer},     {"Palette", "Palette", ccPalette},
    {"Preview", "Preview", ccPreview},
};

std::string CategoryText(const TPopupCategory& C)
{
    // The inner lookup supplies the fallback of the outer one: the text from Common is preferred,
    // then the one from ActionCategory, and last the English name from the table.
    return LangText("Common", C.Key, LangText("ActionCategory", C.Key, C.Name));
}

// Column 0 of a pop-up tree item holds its node value under this role. done reads the value back
// from there when it turns the tree into menu nodes, so an item without it would be read as 0.
constexpr int NodeDataRole = Qt::UserRole;

// An empty answer from the folder dialog leaves the edit untouched. Otherwise setText emits
// textChanged, and through it the button that opens the folder is switched on or off for the new
// path.
bool BrowseFolder(QWidget* Parent, QLineEdit* Edit)
{
    const QString dir = ExecFolderDialog(Parent, QString(), Edit->text());
    if (dir.isEmpty())
        return false;
    Edit->setText(dir);
    return true;
}

bool FolderExists(const QString& Path)
{
    // With the error code overload a path that cannot be examined yields false instead of an
    // exception, which matters because this runs at every keystroke in the folder edits.
    std::error_code ec;
    return !Path.isEmpty() && std::filesystem::is_directory(Path.toStdString(), ec);
}

}  // namespace

// ---- The dialog ----

TFormConfig::TFormConfig(TFormMain& Form, QWidget* Parent) : TFormLang(Parent), form_(Form)
{
    setObjectName("FormConfig");
    setWindowTitle(Q(LangStripped("ActionName", "FilePreferences", "Preferences")));
    // A transparent colour, stored as a negative number, cannot be shown in the colour dialog, so
    // the choice starts at 0, which is black. Color is written only after a choice was made; on
    // false the caller's value is unchanged. Both hooks are members, so another function can take
    // the place of the dialog.
    AskColor = [this](int32_t& Color) {
        TColor c = Color < 0 ? 0 : Color;
        if (!ChooseColor(this, c))
            return false;
        Color = c;
        return true;
    };
    // MenuAdd is read when the hook is called, not here; it is created only later, by
    // MakeSystemPage.
    AskPopupEntry = [this](int& Action, std::string& Caption) {
        return EditPopupEntry(Action, Caption, MenuAdd, this);
    };
    // Has to be known before LoadControls, which selects this language in the list, and done
    // compares against it to see whether the language was changed. Without a language manager it
    // is 0.
    currentLangID_ = LangManager ? LangManager->GetCurrentID() : 0;

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    // The tab order is what ConfigLastPage counts, and the focus rule at the end of the
    // constructor expects the key page at index 0.
    PageControl->addTab(MakeKeyPage(), Q(Com("Key", "Key")));
    PageControl->addTab(MakeViewPage(), Q(Com("View", "View")));
    PageControl->addTab(MakeLayerPage(), Q(Com("Layer", "Layer")));
    PageControl->addTab(MakeFramePage(), Q(Com("Frame", "Frame")));
    PageControl->addTab(MakeToolPage(), Q(Com("Tool", "Tool")));
    PageControl->addTab(MakePalettePage(), Q(Com("ColorPalette", "Color palette")));
    PageControl->addTab(MakeLoadPage(), Q(Com("Load", "Load")));
    PageControl->addTab(MakeSavePage(), Q(Com("Save", "Save")));
    PageControl->addTab(MakeSystemPage(), Q(Com("System", "System")));
    // The remembered index is forced into the existing tabs; with the nine pages added above that
    // is 0 to 8.
    PageControl->setCurrentIndex(std::clamp(ConfigLastPage, 0, PageControl->count() - 1));

    std::tie(BtnOk, BtnCancel) = OkCancelButtons(this, "BtnOk", "BtnCancel");
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(ButtonRow({}, {BtnOk, BtnCancel}));

    // The pages must be complete by now. Loading a check box can fire its toggled handler, which
    // calls UpdateEnabled, and that touches controls of the view, layer, palette, load and save
    // pages in one go.
    LoadControls();
    // Needed although the handlers call it too: a box that already had the loaded state emits no
    // signal. With backups off, for example, CheckBackup starts unchecked and stays so, and only
    // this call disables the backup folder and its generations.
    UpdateEnabled();
    if (PageControl->currentIndex() == 0)
        ListKey->setFocus();
}

// Runs after OK and Cancel alike, so the dialog reopens on the page last seen. PageControl can
// still be read here because child widgets are deleted by the base class destructor, after this
// body.
TFormConfig::~TFormConfig() { ConfigLastPage = PageControl->currentIndex(); }

QWidget* TFormConfig::MakeViewPage()
{
    auto* page = new QWidget;
    CheckHalf = Check(page, "CheckHalf", Pref("UseHalftone", "Smooth zoomed-out view", 'U'));
    CheckFit = Check(page, "CheckFit", Pref("FitWhenMagnifying", "Fit when magnifying", 'F'));
    CheckAutoZoom = Check(page, "CheckAutoZoom", Pref("AutoZoomOpening", "Fit the zoom when opening", 'A'));
    SpinAutoZoomMin = Spin(page, "SpinAutoZoomMin", 10, 10000, 10);
    SpinAutoZoomMax = Spin(page, "SpinAutoZoomMax", 10, 10000, 10);
    CheckZoomMouse = Check(page, "CheckZoomMouse", Pref("ZoomMouseCursor", "Zoom at the mouse cursor", 'Z'));
    CheckDrawPen = Check(page, "CheckDrawPen", Pref("DisplayPenpoint", "Show the pen point", 'D'));
    connect(CheckAutoZoom, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

    auto* groupOnion = new QGroupBox(Q(LangStripped("ActionName", "ViewOnionSkin", "Onion Skin")), page);
    groupOnion->setObjectName("GroupOnion");
    TrackOnion = new QSlider(Qt::Horizontal, groupOnion);
    TrackOnion->setObjectName("TrackOnion");
    // The slider works on the raw opacity from 16 to 192, so the loaned layers' opacity can be set
    // neither to nothing nor to full from here.
    TrackOnion->setRange(16, 192);
    TrackOnion->setTickInterval(8);
    TrackOnion->setTickPosition(QSlider::TicksBelow);
    CheckOnion = Check(groupOnion, "CheckOnion", Com("LoopFirstLast", "Loop first last", 'L'));
    auto* onion = new QVBoxLayout(groupOnion);
    onion->addLayout(Labelled(groupOnion, Com("Opacity", "Opacity", 'O', true), TrackOnion));
    onion->addWidget(CheckOnion);

    auto* groupGrid = new QGroupBox(Q(LangStripped("ActionName", "ViewGrid", "Grid")), page);
    groupGrid->setObjectName("GroupGrid");
    ComboMinGrid = new QComboBox(groupGrid);
    ComboMinGrid->setObjectName("ComboMinGrid");
    // The item text is the bare number because StoreControls turns the current text, not the
    // index, back into the zoom value.
    for (int z : GridMinZoomChoices)
        ComboMinGrid->addItem(QString::number(z));
    BtnGridColor1 = new TConfigColorButton("BtnGridColor1", true, groupGrid);
    BtnGridColor2 = new TConfigColorButton("BtnGridColor2", true, groupGrid);
    BtnCustomGridColor1 = new TConfigColorButton("BtnCustomGridColor1", true, groupGrid);
    BtnCustomGridColor2 = new TConfigColorButton("BtnCustomGridColor2", true, groupGrid);
    auto* grid = new QVBoxLayout(groupGrid);
    grid->addLayout(Labelled(groupGrid, Pref("MinMagnificationGrid", "Smallest zoom that shows the grid", 'M', true),
                             ComboMinGrid));
    grid->addLayout(Labelled(groupGrid, LangTextColon("Preferences", "GridColor", "Grid color"), BtnGridColor1,
                             BtnGridColor2));
    grid->addLayout(Labelled(groupGrid, LangTextColon("Preferences", "CustomGridColor", "Custom grid color"),
                             BtnCustomGridColor1, BtnCustomGridColor2));
    // The position in this array is also the index into GridColorWork, in the order LoadControls
    // fills it: the two grid colours, then the two custom grid colours. The array, LoadControls
    // and StoreControls have to keep the same order.
    TConfigColorButton* gridButtons[] = {BtnGridColor1, BtnGridColor2, BtnCustomGridColor1, BtnCustomGridColor2};
    for (size_t i = 0; i < 4; ++i) {
        TConfigColorButton* b = gridButtons[i];
        // The button and its index are captured by value, since both are gone when the loop has
        // ended. The colour goes into the work copy as well as the swatch, because the work copy
        // is what OK stores.
        connect(b, &QToolButton::clicked, this, [this, b, i] {
            int32_t c = GridColorWork[i];
            if (AskColor(c)) {
                GridColorWork[i] = c;
                b->SetColor(c);
            }
        });
        // Safe to connect without a test for null only because these four buttons were made with
        // the transparent choice. The value -1 is what SetColor draws as a checker.
        connect(b->TransparentAction, &QAction::triggered, this, [this, b, i] {
            GridColorWork[i] = -1;
            b->SetColor(-1);
        });
    }

    auto* groupPrev = new QGroupBox(Q(LangStripped("Common", "Preview", "Preview")), page);
    groupPrev->setObjectName("GroupPrev");
    CheckPrevPri = Check(groupPrev, "CheckPrevPri", Com("High", "High", 'H'));
    CheckAutoStart = Check(groupPrev, "CheckAutoStart", Pref("AutoStart", "Auto start", 'T'));
    auto* prev = new QVBoxLayout(groupPrev);
    auto* pri = new QHBoxLayout;
    pri->addWidget(new QLabel(Q(LangTextColon("Preferences", "TaskPriority", "Task priority")), groupPrev));
    pri->addWidget(CheckPrevPri);
    pri->addStretch();
    prev->addLayout(pri);
    prev->addWidget(CheckAutoStart);

    SpinToolWd = Spin(page, "SpinToolWd", 8, 1000);
    SpinToolTm = Spin(page, "SpinToolTm", 0, 10000);
    btnResetToolPos = DialogButton(page, "btnResetToolPos", Pref("ResetToolbarPositions", "Reset toolbar positions", 'R'));
    connect(btnResetToolPos, &QPushButton::clicked, this, [this] { ResetToolPositions(); });

    auto* v = Column(page, {CheckHalf, CheckFit, CheckAutoZoom});
    // The second limit is put into the same row ahead of its closing stretch. The row starts as
    // label, control and stretch, so the Max label goes in at 2; the row then has four items and
    // its spin box goes in at 3.
    auto* zoom = Labelled(page, Com("Min", "Min", 'I', true), SpinAutoZoomMin);
    zoom->insertWidget(zoom->count() - 1, new QLabel(Q(Com("Max", "Max", 'X', true)), page));
    zoom->insertWidget(zoom->count() - 1, SpinAutoZoomMax);
    v->addLayout(zoom);
    v->addWidget(CheckZoomMouse);
    v->addWidget(CheckDrawPen);
    v->addWidget(groupOnion);
    v->addWidget(groupGrid);
    v->addWidget(groupPrev);
    v->addLayout(Labelled(page, Pref("ToolbarWidthHidden", "Width of a hidden toolbar", 'W', true), SpinToolWd));
    v->addLayout(Labelled(page, Pref("ToolbarHideDelay", "Toolbar hide delay", 'E', true), SpinToolTm));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnResetToolPos);
    buttons->addStretch();
    v->addLayout(buttons);
    v->addStretch();
    // Connected only after the range was set. A new slider stands at 0, so setRange lifts it to 16
    // and emits valueChanged; with the handler already in place that would overwrite Onion before
    // LoadControls had read it.
    connect(TrackOnion, &QSlider::valueChanged, this, [this](int Value) { OnionChanged(Value); });
    return page;
}

QWidget* TFormConfig::MakeLayerPage()
{
    auto* page = new QWidget;
    CheckLayerLoop = Check(page, "CheckLayerLoop", Com("LoopFirstLast", "Loop first last", 'L'));
    CheckNoBG = Check(page, "CheckNoBG", Pref("DisableTransparency", "Disable transparency", 'D'));
    auto* group = new QGroupBox(Q(Pref("DefaultCanvasColor", "Default canvas color", 'F')), page);
    group->setObjectName("GroupLayCol");
    // The 4 and 8 bit defaults are palette indexes, hence the limits 15 and 255, while deeper
    // images take a real colour from the button in the third row.
    EditTr4 = Spin(group, "EditTr4", 0, 15);
    EditTr8 = Spin(group, "EditTr8", 0, 255);
    ShapeTr24 = new TConfigColorButton("ShapeTr24", false, group);
    ConnectColorButton(ShapeTr24);
    // One caption serves three check boxes; each gets its own accelerator letter so that the
    // keyboard can tell them apart.
    const std::string trans = LangText("Common", "TransparentColor", "Transparent color");
    CheckTr4 = Check(group, "CheckTr4", MarkAccelerator(trans, 'R', false, false));
    CheckTr8 = Check(group, "CheckTr8", MarkAccelerator(trans, 'A', false, false));
    CheckTr24 = Check(group, "CheckTr24", MarkAccelerator(trans, 'N', false, false));
    CheckTrAlpha = Check(group, "CheckTrAlpha", Com("AlphaCh", "Alpha channel", 'P'));
    auto* g = new QGridLayout(group);
    auto addRow = [&](int Row, const std::string& Text, QWidget* Control, QWidget* Box) {
        auto* label = new QLabel(Q(Text), group);
        label->setBuddy(Control);
        g->addWidget(label, Row, 0);
        g->addWidget(Control, Row, 1);
        g->addWidget(Box, Row, 2);
    };
    addRow(0, Pref("Colors4bpp", "4 bits", '4', true), EditTr4, CheckTr4);
    addRow(1, Pref("Colors8bpp", "8 bits", '8', true), EditTr8, CheckTr8);
    addRow(2, LangTextColon("Preferences", "Colors15or16or24bpp", "15, 16 or 24 bits"), ShapeTr24, CheckTr24);
    g->addWidget(CheckTrAlpha, 3, 2);
    CheckLayerNoDialog = Check(page, "CheckLayerNoDialog", Pref("NotDialogAddLayer", "Add layers without the dialog", 'O'));
    CheckLayerDel = Check(page, "CheckLayerDel", Pref("NotAskDeleteLayer", "Delete layers without asking", 'E'));
    CheckLayerCombine = Check(page, "CheckLayerCombine", Pref("NotAskCombineLayer", "Combine layers without asking", 'C'));
    CheckDelAlpha = Check(page, "CheckDelAlpha", Pref("DeleteAlphaChCapture", "Delete the alpha channel on capture", 'T'));
    CheckPasteTrans = Check(page, "CheckPasteTrans", Pref("SetTransparentPaste", "Set the transparent colour when pasting", 'S'));
    // The order of the corners has to match the index that PasteTransCorner returns and
    // PasteTransValue takes.
    ComboPasteTrans = Combo(page, "ComboPasteTrans",
                            {LangText("Batch", "TransparentTopLeft", "Top left"), LangText("Batch", "TransparentTopRight", "Top right"),
                             LangText("Batch", "TransparentBottomLeft", "Bottom left"),
                             LangText("Batch", "TransparentBottomRight", "Bottom right")});
    connect(CheckPasteTrans, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    CheckPasteColor = Check(page, "CheckPasteColor", Pref("ApplySettingPasteNew", "Apply these settings to pasted new images", 'Y'));
    // The index is stored as it is in LayerEditInvisibleLayer: 0 refuses, 1 allows and 2 asks.
    // Inserting an item in the middle would change the meaning of settings already stored.
    ComboInvisibleLayer = Combo(page, "ComboInvisibleLayer",
                                {LangText("Preferences", "EditInvisibleLayerDisable", "Refuse"),
                                 LangText("Preferences", "EditInvisibleLayerEnable", "Allow"),
                                 LangText("Preferences", "EditInvisibleLayerConfirm", "Ask")});
    auto* v = Column(page, {CheckLayerLoop, CheckNoBG, group, CheckLayerNoDialog, CheckLayerDel, CheckLayerCombine,
                            CheckDelAlpha});
    auto* paste = new QHBoxLayout;
    paste->addWidget(CheckPasteTrans);
    paste->addSpacing(8);
    paste->addWidget(ComboPasteTrans);
    paste->addStretch();
    v->addLayout(paste);
    v->addWidget(CheckPasteColor);
    v->addLayout(Labelled(page, Pref("EditInvisibleLayer", "Edit invisible layer", 'I', true), ComboInvisibleLayer));
    v->addStretch();
    return page;
}

QWidget* TFormConfig::MakeFramePage()
{
    auto* page = new QWidget;
    CheckFrmLoop = Check(page, "CheckFrmLoop", Com("LoopFirstLast", "Loop first last", 'L'));
    CheckFrameNoDialog = Check(page, "CheckFrameNoDialog", Pref("NotDialogAddFrame", "Add frames without the dialog", 'D'));
    CheckFrameDel = Check(page, "CheckFrameDel", Pref("NotAskDeleteFrame", "Delete frames without asking", 'O'));
    ShapeBg = new TConfigColorButton("ShapeBg", false, page);
    ConnectColorButton(ShapeBg);
    // The lower limit is 0 and LoadControls raises a negative stored delay to it, so OK cannot
    // store a negative delay.
    SpinDelay = Spin(page, "SpinDelay", 0, 0x7FFFFFFF);
    // The items are only suggestions. The box is editable, and StoreControls takes its text rather
    // than an index, so a name that mixes placeholders with other text is kept.
    ComboFrameName = Combo(page, "ComboFrameName", {"%framenumber%", "%framenumber_zero%", "%frameindex%", "%frameindex_zero%"});
    ComboFrameName->setEditable(true);
    auto* v = Column(page, {CheckFrmLoop, CheckFrameNoDialog, CheckFrameDel});
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(Q(LangTextColon("Preferences", "DefaultBGColor", "Default background colour")), page), 0, 0);
    g->addWidget(ShapeBg, 0, 1, Qt::AlignLeft);
    auto* delay = new QLabel(Q(Pref("DefaultDelay", "Default delay", 'E', true)), page);
    delay->setBuddy(SpinDelay);
    g->addWidget(delay, 1, 0);
    auto* d = new QHBoxLayout;
    d->addWidget(SpinDelay);
    d->addWidget(new QLabel(Q(LangText("FrameProperties", "Delay1000", "1/1000 s")), page));
    d->addStretch();
    g->addLayout(d, 1, 1);
    auto* name = new QLabel(Q(Pref("DefaultName", "Default name", 'N', true)), page);
    name->setBuddy(ComboFrameName);
    g->addWidget(name, 2, 0);
    g->addWidget(ComboFrameName, 2, 1);
    v->addLayout(g);
    v->addStretch();
    return page;
}

QWidget* TFormConfig::MakeToolPage()
{
    auto* page = new QWidget;
    CheckUseSCol = Check(page, "CheckUseSCol", Pref("FillSelectionSecondColor", "Fill a lifted selection's area with the second colour", 'F'));
    CheckNoFill = Check(page, "CheckNoFill", Pref("NotEraseSelection", "Leave the area under a lifted selection", 'N'));
    CheckPickCur = Check(page, "CheckPickCur", Pref("PickColorCurrentLayer", "Pick colours from the current layer", 'P'));
    CheckRightSel = Check(page, "CheckRightSel", Pref("SelectionWithRightDrag", "Selection with right drag", 'S'));
    CheckAltPick = Check(page, "CheckAltPick", Pref("PickColorByAltClick", "Pick colours with Alt+click", 'I'));
    Column(page, {CheckUseSCol, CheckNoFill, CheckPickCur, CheckRightSel, CheckAltPick})->addStretch();
    return page;
}

QWidget* TFormConfig::MakePalettePage()
{
    auto* page = new QWidget;
    auto* group = new QGroupBox(Q(LangStripped("Preferences", "DefaultColorPalette", "Default color palette")), page);
    group->setObjectName("GroupDefPal");
    const std::string mask = LangText("Common", "Palette", "Palette") + " (*.pal)|*.pal";
    EditPal4 = new TSelectFileEdit(group);
    EditPal4->setObjectName("EditPal4");
    EditPal8 = new TSelectFileEdit(group);
    EditPal8->setObjectName("EditPal8");
    for (TSelectFileEdit* e : {EditPal4, EditPal8}) {
        e->EditType = TSelectFileEditType::etOpen;
        e->Mask = mask;
        e->setMinimumWidth(ScaleByDpi(240));
    }
    auto* g = new QVBoxLayout(group);
    g->addLayout(Labelled(group, Pref("Colors4bpp", "4 bits", '4', true), EditPal4));
    g->addLayout(Labelled(group, Pref("Colors8bpp", "8 bits", '8', true), EditPal8));
    CheckPalGuide = Check(page, "CheckPalGuide", Pref("ShowColorBalloon", "Show color balloon", 'S'));
    CheckSyncRGB = Check(page, "CheckSyncRGB", Pref("SyncRGBBar", "Sync RGB bar", 'Y'));
    CheckPalGrid = Check(page, "CheckPalGrid", Pref("ShowGrid", "Show grid", 'G'));
    ShapePalGrid = new TConfigColorButton("ShapePalGrid", false, page);
    ShapePalGrid->setText("...");
    ConnectColorButton(ShapePalGrid);
    connect(CheckPalGrid, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // The size is stored before any screen scaling; ApplyConfig scales it when it compares it with
    // the size the palette has now.
    SpinPalSize = Spin(page, "SpinPalSize", 10, 16);
    auto* v = Column(page, {group, CheckPalGuide, CheckSyncRGB});
    auto* grid = new QHBoxLayout;
    grid->addWidget(CheckPalGrid);
    grid->addSpacing(8);
    grid->addWidget(ShapePalGrid);
    grid->addStretch();
    v->addLayout(grid);
    v->addLayout(Labelled(page, Pref("PaletteSize", "Palette size", 'P', true), SpinPalSize));
    v->addStretch();
    return page;
}

QWidget* TFormConfig::MakeLoadPage()
{
    auto* page = new QWidget;
    auto* group = new QGroupBox(Q(Pref("UsageICOTransparency", "Icon transparency", 'U')), page);
    group->setObjectName("GroupIcoTr");
    // The index is the stored IcoTrans value. UpdateEnabled shows the replacement colour for index
    // 0 only, so the first item has to stay the one that uses a colour.
    ComboIcoTr = Combo(group, "ComboIcoTr", {LangText("Preferences", "TransparentColorFrame", "Transparent color frame"),
                                             LangText("Preferences", "AlphaChLayer", "Alpha ch layer")});
    ShapeIcoTr = new TConfigColorButton("ShapeIcoTr", false, group);
    ConnectColorButton(ShapeIcoTr);
    // Connected after the items were added, as adding the first one changes the current index. An
    // earlier connection would run UpdateEnabled while the colour label below and the controls of
    // the save page do not exist yet.
    connect(ComboIcoTr, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
    LabelIcoTrColor = new QLabel(Q(LangTextColon("Preferences", "ReplacementColor", "Replacement color")), group);
    auto* g = new QHBoxLayout(group);
    g->addWidget(ComboIcoTr);
    g->addWidget(LabelIcoTrColor);
    g->addWidget(ShapeIcoTr);
    g->addStretch();
    CheckSusie = Check(page, "CheckSusie", Pref("SupportSusiePlugin", "Use Susie plug-ins", 'S'));
    CheckLoadAlpha = Check(page, "CheckLoadAlpha", Pref("SetAlphaChHiFulleColor", "Give high- and full-colour images an alpha channel", 'E'));
    btnClrHistory = DialogButton(page, "btnClrHistory", Pref("ClearRecentFilenames", "Clear recent filenames", 'C') + "...");
    connect(btnClrHistory, &QPushButton::clicked, this, [this] { ClearHistory(); });
    auto* v = Column(page, {group, CheckSusie, CheckLoadAlpha});
    auto* b = new QHBoxLayout;
    b->addWidget(btnClrHistory);
    b->addStretch();
    v->addLayout(b);
    v->addStretch();
    return page;
}

QWidget* TFormConfig::MakeSavePage()
{
    auto* page = new QWidget;
    EditJQual = Spin(page, "EditJQual", 1, 100);
    CheckGifOpt = Check(page, "CheckGifOpt", Pref("OptimizeGIF", "Optimize GIF", 'O'));

    // Makes the edit, the browse button and the open button of one folder and hands them back
    // through the references, so the backup and auto save groups behave alike. It only creates and
    // connects them; each group places them in its own grid.
    auto folderRow = [this](QGroupBox* Group, const char* EditName, const char* BrowseName, const char* OpenName,
                            QLineEdit*& Edit, QToolButton*& Browse, QPushButton*& Open) {
        Edit = new QLineEdit(Group);
        Edit->setObjectName(EditName);
        Browse = new QToolButton(Group);
        Browse->setObjectName(BrowseName);
        Browse->setText("...");
        Open = DialogButton(Group, OpenName, "");
        Open->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        // The handlers below keep copies of these pointers, so they do not depend on the reference
        // parameters after the call has returned.
        QLineEdit* edit = Edit;
        QPushButton* open = Open;
        connect(Browse, &QToolButton::clicked, this, [this, edit] { BrowseFolder(this, edit); });
        // The folder is tested again at the click, because it may have been removed since the text
        // last changed; then nothing is opened.
        connect(Open, &QPushButton::clicked, this, [edit] {
            if (FolderExists(edit->text()))
                Desktop().OpenUrl(QUrl::fromLocalFile(edit->text()));
        });
        connect(Edit, &QLineEdit::textChanged, this, [open, edit] { open->setEnabled(FolderExists(edit->text())); });
    };

    GroupBackup = new QGroupBox(Q(LangStripped("Backup", "Caption", "Backup")), page);
    GroupBackup->setObjectName("GroupBackup");
    CheckBackup = Check(GroupBackup, "CheckBackup", LangCaption("Backup", "CreateBackup", "Create backups", 'C'));
    folderRow(GroupBackup, "EditBackup", "btnBackupFolder", "btnBackupOpenFolder", EditBackup, btnBackupFolder,
              btnBackupOpenFolder);
    // Starts at 1 because 0 is not a count here: whether backups are made is the check box's part,
    // and SwitchedCount joins the two into one stored number.
    SpinBackupGen = Spin(GroupBackup, "SpinBackupGen", 1, 99);
    connect(CheckBackup, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    auto* gb = new QGridLayout(GroupBackup);
    gb->addWidget(CheckBackup, 0, 0, 1, 4);
    gb->addWidget(new QLabel(Q(LangCaption("Backup", "FolderForBackup", "Folder for backups", 'F', true)), GroupBackup), 1, 0);
    gb->addWidget(EditBackup, 1, 1);
    gb->addWidget(btnBackupFolder, 1, 2);
    gb->addWidget(btnBackupOpenFolder, 1, 3);
    gb->addWidget(new QLabel(Q(LangCaption("Backup", "Generations", "Generations", 'G', true)), GroupBackup), 2, 0);
    gb->addWidget(SpinBackupGen, 2, 1, Qt::AlignLeft);

    auto* groupAuto = new QGroupBox(Q(LangStripped("AutoSave", "Caption", "Auto save")), page);
    groupAuto->setObjectName("GroupAutoSave");
    CheckAutoSave = Check(groupAuto, "CheckAutoSave", LangCaption("AutoSave", "SavesAutomaticallyInEdting", "Save automatically while editing", 'S'));
    folderRow(groupAuto, "EditAutoSave", "btnAutoSaveFolder", "BtnAutoSaveOpenFolder", EditAutoSave, btnAutoSaveFolder,
              BtnAutoSaveOpenFolder);
    SpinAutoSave = Spin(groupAuto, "SpinAutoSave", 1, 9999999);
    ComboAutoSave = Combo(groupAuto, "ComboAutoSave",
                          {LangText("AutoSave", "DoesNotSave", "Does not save"), LangText("AutoSave", "SavesAll", "Save all"),
                           LangText("AutoSave", "SavesExistentFilesOnly", "Save existing files only")});
    connect(CheckAutoSave, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    auto* ga = new QGridLayout(groupAuto);
    ga->addWidget(CheckAutoSave, 0, 0, 1, 4);
    ga->addWidget(new QLabel(Q(LangCaption("AutoSave", "FolderForAutoSave", "Folder for auto save", 'L', true)), groupAuto), 1, 0);
    ga->addWidget(EditAutoSave, 1, 1);
    ga->addWidget(btnAutoSaveFolder, 1, 2);
    ga->addWidget(BtnAutoSaveOpenFolder, 1, 3);
    ga->addWidget(new QLabel(Q(LangCaption("AutoSave", "CountOfActionsUntilSave", "Changes until a save", 'U', true)), groupAuto), 2, 0);
    ga->addWidget(SpinAutoSave, 2, 1, Qt::AlignLeft);
    ga->addWidget(new QLabel(Q(LangCaption("AutoSave", "InClosingAFile", "On closing a file", 'I', true)), groupAuto), 3, 0);
    ga->addWidget(ComboAutoSave, 3, 1, Qt::AlignLeft);

    auto* v = new QVBoxLayout(page);
    v->addLayout(Labelled(page, Pref("JPGQuality", "JPEG quality", 'J', true), EditJQual));
    v->addWidget(CheckGifOpt);
    v->addWidget(GroupBackup);
    v->addWidget(groupAuto);
    v->addStretch();
    return page;
}

QWidget* TFormConfig::MakeSystemPage()
{
    auto* page = new QWidget;
    // Uses the same bounds for the user's input that the rules for the undo setting define;
    // ClampUndoMax is still applied on loading and storing.
    SpinUndo = Spin(page, "SpinUndo", MinUndoMax, MaxUndoMax);
    ComboLang = new QComboBox(page);
    ComboLang->setObjectName("ComboLang");
    LabelRestart = new QLabel(Q(LangText("Preferences", "RestartRequired", "Takes effect after a restart")), page);
    LabelRestart->setObjectName("LabelRestart");
    QPalette blue = LabelRestart->palette();
    // The value is in BBGGRR order, so the high byte is blue and 0xFF0000 gives blue, not red.
    blue.setColor(QPalette::WindowText, QColorFromBBGGRR(0xFF0000));
    LabelRestart->setPalette(blue);
    CheckMulti = Check(page, "CheckMulti", Pref("AllowMultipleInstances", "Allow multiple instances", 'A'));
    CheckWacom = Check(page, "CheckWacom", Pref("UseWacomTablet", "Use the pen tablet", 'U'));
    CheckCheckUpdate = Check(page, "CheckCheckUpdate", Pref("AutomaticallyCheckForUpdate", "Automatically check for update", 'T'));
    // Without an update server the box cannot be changed, but it is still loaded and stored, so
    // the user's setting survives OK.
    CheckCheckUpdate->setEnabled(!UpdateServer.empty());

    auto* group = new QGroupBox(Q(Com("PopupMenu", "Popup menu", 'P')), page);
    group->setObjectName("GroupPopup");
    TreePopup = new QTreeWidget(group);
    TreePopup->setObjectName("TreePopup");
    TreePopup->setHeaderHidden(true);
    // With this policy the tree emits customContextMenuRequested instead of handling the event
    // itself; the handler further down relies on it.
    TreePopup->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    MenuAdd = PopupMenu1->addMenu(Q(Com("Add", "Add", 'A')));
    MenuAdd->setObjectName("MenuAdd");
    // Makes one entry of the tree's context menu and connects it to a member function. The
    // returned actions also serve as the record of what is allowed for the current node, which the
    // double click and the two move buttons consult.
    auto act = [this](const char* Name, const std::string& Text, void (TFormConfig::*Slot)()) {
        auto* a = PopupMenu1->addAction(Q(Text));
        a->setObjectName(Name);
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    actAddSep = act("actAddSep", Pref("AddSeparator", "Add separator", 'S'), &TFormConfig::AddSeparatorNode);
    actAddParent = act("actAddParent", Pref("AddParent", "Add parent", 'P'), &TFormConfig::AddParentNode);
    actEdit = act("actEdit", Com("Edit", "Edit", 'E'), &TFormConfig::EditNode);
    actDelete = act("actDelete", Com("Delete", "Delete", 'D'), &TFormConfig::DeleteNode);
    actUp = act("actUp", Com("MoveUp", "Move up", 'U'), &TFormConfig::MoveNodeUp);
    actDown = act("actDown", Com("MoveDown", "Move down", 'D'), &TFormConfig::MoveNodeDown);
    // Must follow the creation of MenuAdd, which it fills.
    FillAddMenu();
    // The actions work on the current item, so the item under the pointer is made current first. A
    // click on empty space keeps the former one. The enabled states are refreshed before the menu
    // opens, as they depend on that item.
    connect(TreePopup, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (QTreeWidgetItem* item = TreePopup->itemAt(At))
            TreePopup->setCurrentItem(item);
        UpdateTreeActions();
        PopupMenu1->popup(TreePopup->viewport()->mapToGlobal(At));
    });
    // Goes by the state of actEdit, so a node that cannot be edited from the menu cannot be edited
    // by a double click either.
    connect(TreePopup, &QTreeWidget::itemDoubleClicked, this, [this] {
        UpdateTreeActions();
        if (actEdit->isEnabled())
            EditNode();
    });
    connect(TreePopup, &QTreeWidget::currentItemChanged, this, [this] { UpdateTreeActions(); });
    auto* up = DialogButton(group, "btnUp", Com("MoveUp", "Move up", 'U'));
    auto* down = DialogButton(group, "btnDown", Com("MoveDown", "Move down", 'D'));
    // The buttons stay enabled and test the matching action at the click instead, so the rule for
    // what may move is kept in one place, UpdateTreeActions.
    connect(up, &QPushButton::clicked, this, [this] {
        UpdateTreeActions();
        if (actUp->isEnabled())
            MoveNodeUp();
    });
    connect(down, &QPushButton::clicked, this, [this] {
        UpdateTreeActions();
        if (actDown->isEnabled())
            MoveNodeDown();
    });
    auto* gp = new QHBoxLayout(group);
    gp->addWidget(TreePopup, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    gp->addLayout(side);

    auto* v = new QVBoxLayout(page);
    v->addLayout(Labelled(page, Pref("MaximumUndoLevels", "Maximum undo levels", 'M', true), SpinUndo));
    v->addLayout(Labelled(page, Pref("Language", "Language", 'L', true), ComboLang, LabelRestart));
    v->addWidget(CheckMulti);
    v->addWidget(CheckWacom);
    v->addWidget(CheckCheckUpdate);
    v->addWidget(group, 1);
    return page;
}

void TFormConfig::FillAddMenu()
{
    // One sub-menu per category that holds a visible command, in the categories' order.
    std::vector<QMenu*> menus(std::size(PopupCategories), nullptr);
    // Actions and MainActions are parallel: the same index means the same command. The loop stops
    // at the shorter one. That index is also what AddCommandNode receives and what ActionText
    // expects.
    for (size_t i = 0; i < form_.Actions.size() && i < MainActions.size(); ++i) {
        QAction* action = form_.Actions[i];
        // Empty slots, hidden commands and those not meant for a menu are passed over before a
        // sub-menu is made, so no category appears with nothing in it.
        if (!action || !action->isVisible() || !IsActionInMenu(MainActions[i]))
            continue;
        const int category = ActionCategoryOf(MainActions[i]);
        for (size_t c = 0; c < std::size(PopupCategories); ++c) {
            if (PopupCategories[c].Category != category)
                continue;
            // The sub-menu is made when its first command turns up. It is not attached yet,
            // because commands may come in a different order from the categories.
            if (!menus[c]) {
                menus[c] = new QMenu(Q(CategoryText(PopupCategories[c])), MenuAdd);
                menus[c]->setObjectName(QString("MenuAdd") + PopupCategories[c].Key);
                menus[c]->setProperty("Tag", int(c));
            }
            // A new action with the same icon and text is made instead of reusing the command's
            // own: choosing it has to add a node to the tree, not run the command.
            QAction* item = menus[c]->addAction(action->icon(), action->text());
            item->setData(int(i));
            connect(item, &QAction::triggered, this, [this, i] { AddCommandNode(int(i)); });
        }
    }
    // Attaching here, in table order, makes the result independent of the command order: File
    // comes before Layer even if a Layer command was met first.
    for (QMenu* m : menus)
        if (m)
            MenuAdd->addMenu(m);
}

// For buttons whose colour is kept in the button itself until StoreControls reads it, so Cancel
// drops the choice without further work. The button is captured as a pointer and must live as long
// as the dialog's connection.
void TFormConfig::ConnectColorButton(TConfigColorButton* Button)
{
    connect(Button, &QToolButton::clicked, this, [this, Button] {
        int32_t c = Button->Color;
        if (AskColor(c))
            Button->SetColor(c);
    });
}

// Gives the command's caption without its accelerator mark. A negative number, one past the end or
// an empty slot gives an empty string, so node values that are not commands can be passed in.
std::string TFormConfig::ActionText(int Action) const
{
    if (Action < 0 || size_t(Action) >= form_.Actions.size() || !form_.Actions[size_t(Action)])
        return {};
    return StripAccelerator(form_.Actions[size_t(Action)]->text().toStdString());
}

// ---- Settings in and out ----

void TFormConfig::LoadControls()
{
    // Keys.
    KeyWork = KeyBindings;
    // Taken before the slider can move, because OnionChanged writes Onion directly; done restores
    // this value on Cancel.
    OnionAtOpening = Onion;
    // View.
    CheckHalf->setChecked(Halftone);
    CheckFit->setChecked(Fit);
    CheckAutoZoom->setChecked(AutoZoom);
    SpinAutoZoomMin->setValue(AutoZoomMin);
    SpinAutoZoomMax->setValue(AutoZoomMax);
    CheckZoomMouse->setChecked(ZoomAtMouse);
    CheckDrawPen->setChecked(DrawPenPoint);
    {
        // Setting the slider would otherwise call OnionChanged, which redraws the image and writes
        // the limited value back. A stored 255, for instance, shows as 192 while Onion itself
        // stays 255 until the user moves the slider or presses OK.
        const QSignalBlocker quiet(TrackOnion);
        TrackOnion->setValue(Onion);
    }
    CheckOnion->setChecked(OnionLoop);
    ComboMinGrid->setCurrentIndex(GridMinZoomIndex(GridMinZoom));
    // The grid colours are edited in this copy, so the real ones do not change before OK.
    GridColorWork = {GridCol1, GridCol2, SnapCol1, SnapCol2};
    BtnGridColor1->SetColor(GridColorWork[0]);
    BtnGridColor2->SetColor(GridColorWork[1]);
    BtnCustomGridColor1->SetColor(GridColorWork[2]);
    BtnCustomGridColor2->SetColor(GridColorWork[3]);
    CheckPrevPri->setChecked(PrevTaskHigh);
    CheckAutoStart->setChecked(PrevAutoStart);
    SpinToolWd->setValue(AutoHideWidth);
    SpinToolTm->setValue(AutoHideDelay);
    // Layer.
    CheckLayerLoop->setChecked(LayerLoop);
    CheckNoBG->setChecked(NotFillBG);
    EditTr4->setValue(LayerCol4);
    EditTr8->setValue(LayerCol8);
    ShapeTr24->SetColor(LayerCol24);
    CheckTr4->setChecked(LayerTrans4);
    CheckTr8->setChecked(LayerTrans8);
    CheckTr24->setChecked(LayerTrans24);
    CheckTrAlpha->setChecked(LayerAlpha);
    CheckLayerNoDialog->setChecked(LayerNoDialog);
    CheckLayerDel->setChecked(NotAskDelLayer);
    CheckLayerCombine->setChecked(NotAskCombineLayer);
    CheckDelAlpha->setChecked(DelAlphaOnCapture);
    // One setting holds both the switch and the corner: above zero means switched on, and
    // PasteTransCorner gets the corner from the same number. PasteTransValue joins the two again
    // in StoreControls.
    CheckPasteTrans->setChecked(LayerSetTransInPaste > 0);
    ComboPasteTrans->setCurrentIndex(PasteTransCorner(LayerSetTransInPaste));
    CheckPasteColor->setChecked(UseCanvasSettingWhenPasting);
    // A stored number beyond the list is shown as the last choice, so 7 selects item 2; without
    // the limit the combo box would end up with no selection.
    ComboInvisibleLayer->setCurrentIndex(std::clamp(int(LayerEditInvisibleLayer), 0, 2));
    // Frame.
    CheckFrmLoop->setChecked(FrameLoop);
    CheckFrameNoDialog->setChecked(FrameNoDialog);
    CheckFrameDel->setChecked(NotAskDelFrame);
    ShapeBg->SetColor(DefBGCol);
    SpinDelay->setValue(std::max(0, DefDelay));
    ComboFrameName->setEditText(Q(DefFrameName));
    // Tool.
    CheckUseSCol->setChecked(UseSecondColor);
    CheckNoFill->setChecked(DupliSelection);
    CheckPickCur->setChecked(PickCurLayer);
    CheckRightSel->setChecked(SelRightDrag);
    CheckAltPick->setChecked(PickColorAltClick);
    // Colour palette.
    EditPal4->SetText(DefPal4);
    EditPal8->SetText(DefPal8);
    CheckPalGuide->setChecked(PalGuide);
    CheckSyncRGB->setChecked(PalSyncRGB);
    CheckPalGrid->setChecked(PalShowGrid);
    ShapePalGrid->SetColor(PalGridColor);
    SpinPalSize->setValue(PalSize);
    // Load.
    ComboIcoTr->setCurrentIndex(std::clamp(int(IcoTrans), 0, 1));
    ShapeIcoTr->SetColor(IcoTransColor);
    CheckSusie->setChecked(Susie);
    CheckLoadAlpha->setChecked(LoadAlpha);
    // Save.
    EditJQual->setValue(JpgQualty);
    CheckGifOpt->setChecked(GifOptimized);
    CheckBackup->setChecked(BackupGenerations > 0);
    EditBackup->setText(Q(BackupFolder));
    // Set by hand because setText emits textChanged only when the text differs. With an empty
    // folder setting the edit is already empty, no signal comes, and the button would stay
    // enabled.
    btnBackupOpenFolder->setEnabled(FolderExists(EditBackup->text()));
    // A value above zero means backups are on. GenerationsShown turns the stored number into one
    // for the spin box, which has to show something even while backups are off. Auto save is
    // handled the same way below.
    SpinBackupGen->setValue(GenerationsShown(BackupGenerations));
    CheckAutoSave->setChecked(AutoSaveUntil > 0);
    EditAutoSave->setText(Q(AutoSaveFolder));
    BtnAutoSaveOpenFolder->setEnabled(FolderExists(EditAutoSave->text()));
    SpinAutoSave->setValue(AutoSaveCountShown(AutoSaveUntil));
    ComboAutoSave->setCurrentIndex(std::clamp(int(AutoSaveClosing), 0, 2));
    // System.
    SpinUndo->setValue(ClampUndoMax(UndoMax));
    // Without a language manager the list stays empty and has no current index, a case that done
    // answers by keeping the current language.
    if (LangManager) {
        std::vector<std::pair<std::string, int>> list;
        LangManager->GetLanguageList(list);
        for (const auto& [caption, id] : list) {
            // The language's number travels as item data, so done does not depend on the order of
            // the list.
            ComboLang->addItem(Q(caption), id);
            if (id == currentLangID_)
                ComboLang->setCurrentIndex(ComboLang->count() - 1);
        }
    }
    // This setting has no shared variable: it is read from the settings here and written back in
    // done, not in StoreControls.
    bool multi = true;
    try {
        multi = ReadSettingBool("Common", "AllowMultiInst", true);
    } catch (const Exception&) {
        // An unreadable file keeps the default.
    }
    CheckMulti->setChecked(multi);
    CheckWacom->setChecked(UseWacomTablet);
    CheckCheckUpdate->setChecked(CheckUpdate);
    // Without a canvas pop-up the tree stays empty and has no root item, which is why done tests
    // the root before it walks the children.
    if (TCanvasPopup* popup = GetCanvasPopup(form_)) {
        TreePopup->clear();
        // The root stands for the menu itself and is not part of the model; its children are the
        // top-level entries. The tree is filled two levels deep, and done reads back the same two
        // levels.
        auto* root = new QTreeWidgetItem(TreePopup, QStringList("Menus"));
        root->setData(0, NodeDataRole, PopupNodeSubmenu);
        for (const TPopupTreeNode& n : popup->Model.ToTree()) {
            QTreeWidgetItem* item = NewNode(n.Data, n.Text);
            root->addChild(item);
            for (const TPopupTreeNode& c : n.Children)
                item->addChild(NewNode(c.Data, c.Text));
        }
        root->setExpanded(true);
    }
    UpdateTreeActions();
    // The key page.
    UpdateKeyMarks();
    if (ListKey->count() > 0) {
        // Selecting a row from code is not a click, so the handler is called by hand to bring the
        // rest of the key page in line with the first row.
        ListKey->setCurrentRow(0);
        ListKeyClick();
    }
    (KeyPopup == 1 ? RadioAlt : RadioSpace)->setChecked(true);
}

// The counterpart of LoadControls, called by done for OK only. It writes to the shared settings
// and redraws nothing; ApplyConfig does that afterwards. A new setting needs a line in both
// methods, or OK would either ignore the control or overwrite the setting with the control's
// initial state.
void TFormConfig::StoreControls()
{
    KeyBindings = KeyWork;
    KeyPopup = RadioAlt->isChecked() ? 1 : 0;
    // View.
    Halftone = CheckHalf->isChecked();
    Fit = CheckFit->isChecked();
    AutoZoom = CheckAutoZoom->isChecked();
    AutoZoomMin = SpinAutoZoomMin->value();
    AutoZoomMax = SpinAutoZoomMax->value();
    ZoomAtMouse = CheckZoomMouse->isChecked();
    DrawPenPoint = CheckDrawPen->isChecked();
    Onion = TrackOnion->value();
    OnionLoop = CheckOnion->isChecked();
    // Without a choice the stored value stays when it is one, else 200.
    GridMinZoom = ComboMinGrid->currentIndex() >= 0 ? GridMinZoomValue(ComboMinGrid->currentText().toStdString())
                                                    : GridMinZoomValue(std::to_string(GridMinZoom));
    GridCol1 = GridColorWork[0];
    GridCol2 = GridColorWork[1];
    SnapCol1 = GridColorWork[2];
    SnapCol2 = GridColorWork[3];
    PrevTaskHigh = CheckPrevPri->isChecked();
    PrevAutoStart = CheckAutoStart->isChecked();
    AutoHideWidth = SpinToolWd->value();
    AutoHideDelay = SpinToolTm->value();
    // Layer.
    LayerLoop = CheckLayerLoop->isChecked();
    // Has to come before the next assignment, since it compares the old setting with the box. If
    // NotFillBG is false and the box is ticked the result is true, and ApplyConfig then repaints
    // the documents; in the reverse order the two would be equal each time.
    NoBGChanged = NotFillBG != CheckNoBG->isChecked();
    NotFillBG = CheckNoBG->isChecked();
    LayerCol4 = EditTr4->value();
    LayerCol8 = EditTr8->value();
    LayerCol24 = ShapeTr24->Color;
    LayerTrans4 = CheckTr4->isChecked();
    LayerTrans8 = CheckTr8->isChecked();
    LayerTrans24 = CheckTr24->isChecked();
    LayerAlpha = CheckTrAlpha->isChecked();
    LayerNoDialog = CheckLayerNoDialog->isChecked();
    NotAskDelLayer = CheckLayerDel->isChecked();
    NotAskCombineLayer = CheckLayerCombine->isChecked();
    DelAlphaOnCapture = CheckDelAlpha->isChecked();
    LayerSetTransInPaste = PasteTransValue(CheckPasteTrans->isChecked(), ComboPasteTrans->currentIndex());
    UseCanvasSettingWhenPasting = CheckPasteColor->isChecked();
    // A combo box without a selection reports -1, which would become 255 in the unsigned byte; it
    // is raised to 0 first. The other choices stored as a byte are treated the same way.
    LayerEditInvisibleLayer = uint8_t(std::max(0, ComboInvisibleLayer->currentIndex()));
    // Frame.
    FrameLoop = CheckFrmLoop->isChecked();
    FrameNoDialog = CheckFrameNoDialog->isChecked();
    NotAskDelFrame = CheckFrameDel->isChecked();
    DefBGCol = ShapeBg->Color;
    DefDelay = SpinDelay->value();
    DefFrameName = ComboFrameName->currentText().toStdString();
    // Tool.
    UseSecondColor = CheckUseSCol->isChecked();
    DupliSelection = CheckNoFill->isChecked();
    PickCurLayer = CheckPickCur->isChecked();
    SelRightDrag = CheckRightSel->isChecked();
    PickColorAltClick = CheckAltPick->isChecked();
    // Colour palette.
    DefPal4 = EditPal4->GetText();
    DefPal8 = EditPal8->GetText();
    PalGuide = CheckPalGuide->isChecked();
    PalSyncRGB = CheckSyncRGB->isChecked();
    PalShowGrid = CheckPalGrid->isChecked();
    PalGridColor = ShapePalGrid->Color;
    PalSize = SpinPalSize->value();
    // Load.
    IcoTrans = uint8_t(std::max(0, ComboIcoTr->currentIndex()));
    IcoTransColor = ShapeIcoTr->Color;
    Susie = CheckSusie->isChecked();
    LoadAlpha = CheckLoadAlpha->isChecked();
    // Save.
    JpgQualty = EditJQual->value();
    GifOptimized = CheckGifOpt->isChecked();
    BackupFolder = EditBackup->text().toStdString();
    // The switch and the count go into one number that is above zero only when backups are on, as
    // LoadControls expects.
    BackupGenerations = SwitchedCount(CheckBackup->isChecked(), SpinBackupGen->value());
    AutoSaveFolder = EditAutoSave->text().toStdString();
    AutoSaveUntil = SwitchedCount(CheckAutoSave->isChecked(), SpinAutoSave->value());
    AutoSaveClosing = uint8_t(std::max(0, ComboAutoSave->currentIndex()));
    // System.
    UndoMax = ClampUndoMax(SpinUndo->value());
    UseWacomTablet = CheckWacom->isChecked();
    CheckUpdate = CheckCheckUpdate->isChecked();
}

// Closes the dialog for OK, Cancel and the window's close button alike, with 1 meaning accepted.
// The settings are stored before the base class closes the dialog, so they are in place when
// ExecDialog returns and ApplyConfig reads them.
void TFormConfig::done(int Result)
{
    if (Result != 1) {
        // The slider has been changing Onion while the dialog was open, so Cancel must undo it
        // here. The image is redrawn with the old value by ApplyConfig, which renders the active
        // window after Cancel too.
        Onion = OnionAtOpening;
        TFormLang::done(Result);
        return;
    }
    StoreControls();
    try {
        // With nothing selected the current language is taken, so the comparison below finds no
        // change and nothing is written.
        const int id = ComboLang->currentIndex() >= 0 ? ComboLang->currentData().toInt() : currentLangID_;
        if (id != currentLangID_)
            WriteSettingInteger("Common", "Lang", id);
        WriteSettingBool("Common", "AllowMultiInst", CheckMulti->isChecked());
    } catch (const Exception& E) {
        // A failed write is reported but does not keep the dialog open: the values already stored
        // in memory stay, and the pop-up menu is still rebuilt. If the language fails, the setting
        // for multiple instances is not tried.
        ShowWarning(E.what(), "Korvelle");
    }
    // The menu is rebuilt only after an edit of the tree; otherwise the model is left as it was.
    if (PopupTreeChanged)
        if (TCanvasPopup* popup = GetCanvasPopup(form_)) {
            std::vector<TPopupTreeNode> nodes;
            const QTreeWidgetItem* root = Root();
            for (int i = 0; root && i < root->childCount(); ++i) {
                const QTreeWidgetItem* n = root->child(i);
                // Each node is read back as its value and its shown text, the pair LoadControls
                // passed to NewNode. The children are taken one level down only.
                TPopupTreeNode node{n->data(0, NodeDataRole).toInt(), n->text(0).toStdString(), {}};
                for (int j = 0; j < n->childCount(); ++j)
                    node.Children.push_back(
                        {n->child(j)->data(0, NodeDataRole).toInt(), n->child(j)->text(0).toStdString(), {}});
                nodes.push_back(std::move(node));
            }
            // The model has to be replaced first, as the menu is then built from it.
            popup->Model.FromTree(nodes);
            popup->BuildMenu();
        }
    form_.UpdateCombineCaptions();
    TFormLang::done(Result);
}

// Works out each state from the controls alone and keeps none of its own, so it can be called at
// any time and any number of times once the pages exist.
void TFormConfig::UpdateEnabled()
{
    const bool autoZoom = CheckAutoZoom->isChecked();
    SpinAutoZoomMin->setEnabled(autoZoom);
    SpinAutoZoomMax->setEnabled(autoZoom);
    ComboPasteTrans->setEnabled(CheckPasteTrans->isChecked());
    ShapePalGrid->setEnabled(CheckPalGrid->isChecked());
    // Index 0 turns the transparent part of an icon into a colour, so the colour button and its
    // label are hidden, not just disabled, for the alpha choice.
    const bool replace = ComboIcoTr->currentIndex() == 0;
    ShapeIcoTr->setVisible(replace);
    LabelIcoTrColor->setVisible(replace);
    // The button that opens the folder is left out on purpose of this list: it depends on whether
    // the folder exists, not on the switch, and is handled where the edit's text changes.
    for (QWidget* w : std::initializer_list<QWidget*>{EditBackup, btnBackupFolder, SpinBackupGen})
        w->setEnabled(CheckBackup->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{EditAutoSave, btnAutoSaveFolder, SpinAutoSave, ComboAutoSave})
        w->setEnabled(CheckAutoSave->isChecked());
}

// ---- Onion opacity ----

void TFormConfig::OnionChanged(int Value)
{
    // Takes effect at once so that the user can judge the opacity on the image while dragging. It
    // writes the real setting, which is why done has to restore it on Cancel.
    Onion = Value;
    RenderActive();
}

void TFormConfig::RenderActive()
{
    // There may be no image window, or one without a document; then there is nothing to draw.
    // FullRedraw is set before RenderView so that the whole view is drawn anew with the changed
    // setting.
    if (TFormEdit* e = ActiveImageWindow(form_); e && e->Document) {
        e->Document->FullRedraw = true;
        e->RenderView();
    }
}

// ---- Immediate buttons ----

void TFormConfig::ResetToolPositions()
{
    // Acts as soon as the question is confirmed, whatever button closes the dialog later.
    if (ShowMessageBox(MessageText("WouldYouLikeToResetTheToolbarPositions"), "Korvelle", TMsgDlgType::Confirmation,
                       mbOKCancel, mrCancel) != mrOk)
        return;
    // The state is kept as base64 text because restoreState needs binary data, which an ini file
    // cannot hold as it is. Without an ini file or a stored state the bars stay where they are.
    if (form_.ToolPosIni) {
        const std::string state = form_.ToolPosIni->ReadString("ToolPos", "State", "");
        if (!state.empty())
            form_.restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
    }
    // Done after the restore, so that the rule is applied to the bars in their final arrangement.
    if (form_.Bars)
        form_.Bars->ApplyDockability();
    // The main window's bars have just been rearranged, so the dialog is brought back to the front
    // and made active for the user to go on.
    raise();
    activateWindow();
}

void TFormConfig::ClearHistory()
{
    // The list is cleared right after the confirmation and does not come back when the dialog is
    // cancelled.
    if (ShowMessageBox(MessageText("PreferencesDeleteHistory"), "Korvelle", TMsgDlgType::Confirmation, mbOKCancel,
                       mrCancel) != mrOk)
        return;
    form_.ClearRecentFiles();
}

// ---- Running it ----

void ApplyConfig(TFormMain& Form, TFormConfig& Dialog, bool Accepted)
{
    // These steps read the settings that StoreControls has just written, so they make sense only
    // after OK. The player, the preview, the bars and the draw state may each be absent and are
    // tested one by one.
    if (Accepted) {
        Form.ApplyHotKeys();
        if (TAnimePlay* player = Form.GetPreviewPlayer())
            player->SetPrecise(PrevTaskHigh);
        if (PrevAutoStart && MainPreview)
            MainPreview->SetupPreview();
        if (Form.Bars)
            Form.Bars->ApplyAutoHideWidth();
        if (TMainDrawState* state = DrawStateOf(Form)) {
            state->State.PaletBox.SetGrid(PalShowGrid);
            state->State.PaletBox.SetGridColor(PalGridColor);
            // A new layout of the tool windows is needed only when the palette's cell size really
            // changes, so the wanted size is scaled for the screen and compared with the present
            // one. The grid and its colour need just the repaint below.
            if (state->State.PaletBox.GetTipSize() != ScaleByDpi(PalSize))
                state->LayoutToolWindows();
            if (state->Window) {
                if (state->Window->RGBPanel)
                    state->Window->RGBPanel->SetChameleon(PalSyncRGB);
                state->Window->update();
            }
        }
    }
    // Runs after Cancel as well: the image may still show the opacity tried with the slider, while
    // done has already put the old value back.
    if (TFormEdit* e = ActiveImageWindow(Form); e && e->Document) {
        e->Document->FullRedraw = true;
        e->RenderView();
    }
    if (Dialog.NoBGChanged) {
        // The background setting concerns every open image, not just the active one drawn above.
        // Sub-windows that hold something else fail the cast and are skipped.
        for (QMdiSubWindow* s : Form.GetMdiArea()->subWindowList())
            if (auto* e = dynamic_cast<TFormEdit*>(s->widget()); e && e->Document) {
                e->Document->InvalidateAll();
                e->RenderView();
            }
        // Cleared so that a second call with the same dialog does not repaint everything again.
        Dialog.NoBGChanged = false;
        if (TMainPanels* panels = PanelsOf(Form))
            panels->RefreshThumbnails();
    }
}

// The dialog lives until the end of this function because ApplyConfig still reads NoBGChanged from
// it after it has closed. Its destructor then remembers the page.
void ExecuteConfig(TFormMain& Form)
{
    TFormConfig dialog(Form, &Form);
    const bool ok = ExecDialog(dialog) == 1;
    ApplyConfig(Form, dialog, ok);
}

void InstallConfigCommand(TFormMain& Form)
{
    // The handler keeps a copy of this pointer and runs long after this function has returned, so
    // the form has to outlive the handler it is given.
    TFormMain* form = &Form;
    Form.SetActionHandler("actFileConfig", [form](QAction&) { ExecuteConfig(*form); });
}

}  // namespace kv
