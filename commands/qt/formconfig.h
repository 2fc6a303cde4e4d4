// File > Preferences: TFormConfig edits a working copy of the settings on its pages (keys,
// view, layer, frame, tool, colour palette, load, save, system) and writes them back only when
// it closes with OK; the onion opacity shows live and returns on Cancel, and resetting the
// bar layout or clearing the recent files act at once. The System page edits the canvas pop-up
// menu as a tree (TFormPopup edits one entry).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "services/kvcommands.h"
#include "services/kvsettings.h"
#include "shell/qt/formlang.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TFormMain;
class TSelectFileEdit;

// A colour swatch button: a click chooses a colour, its menu sets the transparent one (-1) when
// it offers it.
class TConfigColorButton;

class TFormConfig : public TFormLang {
    Q_OBJECT
public:
    explicit TFormConfig(TFormMain& Form, QWidget* Parent = nullptr);
    ~TFormConfig() override;
    // Closing: with OK (1) every control's value goes to its setting; otherwise only the onion
    // opacity returns to what it was.
    void done(int Result) override;

    // ---- Working state ----
    std::array<uint32_t, CommandCount> KeyWork{};
    int OnionAtOpening = 0;
    // Grid colours 1 and 2 and custom-grid colours 1 and 2; -1 transparent.
    std::array<int32_t, 4> GridColorWork{};
    bool NoBGChanged = false;
    bool PopupTreeChanged = false;
    // Asks for a colour (tests answer it); the main window's colour dialog by default.
    std::function<bool(int32_t& Color)> AskColor;
    // Asks for a pop-up entry as EditPopupEntry does (tests answer it).
    std::function<bool(int& Action, std::string& Caption)> AskPopupEntry;

    // ---- Key page ----
    void UpdateKeyMarks();
    uint32_t GetEditedBinding() const;
    void ListKeyClick();
    void ListKeyTypeClick();
    void HotKeyExit();
    // The command of the selected key line; -1 when none.
    int SelectedCommand() const;

    // ---- Pop-up tree ----
    void AddCommandNode(int Action);
    void AddSeparatorNode();
    void AddParentNode();
    void EditNode();
    void MoveNodeUp();
    void MoveNodeDown();
    void DeleteNode();
    void UpdateTreeActions();

    // ---- Immediate buttons ----
    void ResetToolPositions();
    void ClearHistory();

    QTabWidget* PageControl;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;

    // Key
    QListWidget* ListKey;
    QLabel* LabelInfo;
    QListWidget* ListKeyType;
    QKeySequenceEdit* HotKey;
    QLabel* LabelKeyInfo;
    QGroupBox* Radio;
    QRadioButton* RadioSpace;
    QRadioButton* RadioAlt;
    // View
    QCheckBox* CheckHalf;
    QCheckBox* CheckFit;
    QCheckBox* CheckAutoZoom;
    QSpinBox* SpinAutoZoomMin;
    QSpinBox* SpinAutoZoomMax;
    QCheckBox* CheckZoomMouse;
    QCheckBox* CheckDrawPen;
    QSlider* TrackOnion;
    QCheckBox* CheckOnion;
    QComboBox* ComboMinGrid;
    TConfigColorButton* BtnGridColor1;
    TConfigColorButton* BtnGridColor2;
    TConfigColorButton* BtnCustomGridColor1;
    TConfigColorButton* BtnCustomGridColor2;
    QCheckBox* CheckPrevPri;
    QCheckBox* CheckAutoStart;
    QSpinBox* SpinToolWd;
    QSpinBox* SpinToolTm;
    QPushButton* btnResetToolPos;
    // Layer
    QCheckBox* CheckLayerLoop;
    QCheckBox* CheckNoBG;
    QSpinBox* EditTr4;
    QSpinBox* EditTr8;
    TConfigColorButton* ShapeTr24;
    QCheckBox* CheckTr4;
    QCheckBox* CheckTr8;
    QCheckBox* CheckTr24;
    QCheckBox* CheckTrAlpha;
    QCheckBox* CheckLayerNoDialog;
    QCheckBox* CheckLayerDel;
    QCheckBox* CheckLayerCombine;
    QCheckBox* CheckDelAlpha;
    QCheckBox* CheckPasteTrans;
    QComboBox* ComboPasteTrans;
    QCheckBox* CheckPasteColor;
    QComboBox* ComboInvisibleLayer;
    // Frame
    QCheckBox* CheckFrmLoop;
    QCheckBox* CheckFrameNoDialog;
    QCheckBox* CheckFrameDel;
    TConfigColorButton* ShapeBg;
    QSpinBox* SpinDelay;
    QComboBox* ComboFrameName;
    // Tool
    QCheckBox* CheckUseSCol;
    QCheckBox* CheckNoFill;
    QCheckBox* CheckPickCur;
    QCheckBox* CheckRightSel;
    QCheckBox* CheckAltPick;
    // Colour palette
    TSelectFileEdit* EditPal4;
    TSelectFileEdit* EditPal8;
    QCheckBox* CheckPalGuide;
    QCheckBox* CheckSyncRGB;
    QCheckBox* CheckPalGrid;
    TConfigColorButton* ShapePalGrid;
    QSpinBox* SpinPalSize;
    // Load
    QComboBox* ComboIcoTr;
    TConfigColorButton* ShapeIcoTr;
    QLabel* LabelIcoTrColor;
    QCheckBox* CheckSusie;
    QCheckBox* CheckLoadAlpha;
    QPushButton* btnClrHistory;
    // Save
    QSpinBox* EditJQual;
    QCheckBox* CheckGifOpt;
    QGroupBox* GroupBackup;
    QCheckBox* CheckBackup;
    QLineEdit* EditBackup;
    QToolButton* btnBackupFolder;
    QSpinBox* SpinBackupGen;
    QPushButton* btnBackupOpenFolder;
    QCheckBox* CheckAutoSave;
    QLineEdit* EditAutoSave;
    QToolButton* btnAutoSaveFolder;
    QSpinBox* SpinAutoSave;
    QComboBox* ComboAutoSave;
    QPushButton* BtnAutoSaveOpenFolder;
    // System
    QSpinBox* SpinUndo;
    QComboBox* ComboLang;
    QLabel* LabelRestart;
    QCheckBox* CheckMulti;
    QCheckBox* CheckWacom;
    QCheckBox* CheckCheckUpdate;
    QTreeWidget* TreePopup;
    QMenu* PopupMenu1;
    QMenu* MenuAdd;
    QAction* actAddSep;
    QAction* actAddParent;
    QAction* actEdit;
    QAction* actUp;
    QAction* actDown;
    QAction* actDelete;

private:
    QWidget* MakeKeyPage();
    QWidget* MakeViewPage();
    QWidget* MakeLayerPage();
    QWidget* MakeFramePage();
    QWidget* MakeToolPage();
    QWidget* MakePalettePage();
    QWidget* MakeLoadPage();
    QWidget* MakeSavePage();
    QWidget* MakeSystemPage();
    void FillAddMenu();
    // A click on the swatch asks for its colour.
    void ConnectColorButton(TConfigColorButton* Button);
    void LoadControls();
    void StoreControls();
    void UpdateEnabled();
    void OnionChanged(int Value);
    void RenderActive();
    QTreeWidgetItem* Root() const;
    QTreeWidgetItem* NewNode(int Data, const std::string& Text);
    void PlaceNode(QTreeWidgetItem* Node);
    std::string ActionText(int Action) const;

    TFormMain& form_;
    int currentLangID_ = 0;
};

// The last page shown, for the next opening in this run.
extern int ConfigLastPage;

// The pop-up entry dialog: a command (disabled for a sub-menu) and a caption.
class TFormPopup : public TFormLang {
    Q_OBJECT
public:
    explicit TFormPopup(QWidget* Parent = nullptr);
    // OK is refused while the caption is empty or "-".
    void done(int Result) override;

    QComboBox* ComboFunc;
    QLineEdit* EditCap;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// Shows TFormPopup for an entry: Action (below 0 for a sub-menu) and Caption go in and, on OK,
// come back; the command list is that of AddMenu's category menus, in their order.
bool EditPopupEntry(int& Action, std::string& Caption, QMenu* AddMenu, QWidget* Owner = nullptr);

// Shows the preferences over the main window and applies what OK changed.
void ExecuteConfig(TFormMain& Form);
// After the dialog: what its settings change on the screen (Accepted: OK was chosen).
void ApplyConfig(TFormMain& Form, TFormConfig& Dialog, bool Accepted);
void InstallConfigCommand(TFormMain& Form);

}  // namespace kv
