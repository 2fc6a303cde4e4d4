// File > Preferences: every page's controls to the settings and back, Cancel changing nothing,
// the key page's bindings and marks, and the pop-up menu's tree.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "commands/configrules.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/formconfig.h"
#include "editor/qt/hslbars.h"
#include "commands/qt/popupmenuqt.h"
#include "document/cgs.h"
#include "formats/dialogs/selectfile.h"
#include "services/kvcommands.h"
#include "services/kvsettings.h"
#include "shell/actions.h"
#include "shell/qt/keyseq.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/qt_app.h"

using namespace kv;
using kvtest::TRecordingBoxes;

namespace {

// Binary mode keeps line ends as they are on disk, so two results can be compared byte for byte. A
// file that cannot be opened yields an empty string.
std::string FileBytes(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Tests follow one pattern: set the global settings, build a TFormConfig over the fixture's main
// window so that its controls load them, work the controls, then end with done(1) for OK or
// done(0) for Cancel and look at the globals. The helpers below drive the dialog without real
// mouse or keyboard events.
class Preferences : public kvtest::TMainWindowTest {
protected:
    // Looks a control up by its Qt object name, so renaming a widget breaks the tests at run time
    // and not at compile time. EXPECT is used because gtest's ASSERT macros need a function
    // returning void; a missing control is reported by name and null is returned.
    template <class W>
    W* Find(TFormConfig& D, const char* Name)
    {
        W* w = D.findChild<W*>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // The row is searched by the command index kept in the item's user data, so tests do not rely
    // on the list order matching the command table. Returns -1 when the command has no row.
    int Line(TFormConfig& D, int Command)
    {
        for (int i = 0; i < D.ListKey->count(); ++i)
            if (D.ListKey->item(i)->data(Qt::UserRole).toInt() == Command)
                return i;
        return -1;
    }
    // The mark is the first character of the row's text. The command must be listed: for row -1
    // item() returns null.
    char Mark(TFormConfig& D, int Command) { return D.ListKey->item(Line(D, Command))->text().toStdString()[0]; }
    // Selecting a row from code emits no click, so the handler is called by hand. It works on the
    // command current in ListKey, which must be selected first.
    void ChooseKind(TFormConfig& D, int Kind)
    {
        D.ListKeyType->setCurrentRow(Kind);
        D.ListKeyTypeClick();
    }
    // Enters a shortcut for the command selected in ListKey. HotKeyExit is called directly, so the
    // result does not depend on focus events.
    void TypeKey(TFormConfig& D, uint32_t Shortcut)
    {
        D.HotKey->setKeySequence(ShortcutToKeySequence(Shortcut));
        D.HotKeyExit();
    }
};

// The pointer goes to the global setting itself, which lets the loop set it before a dialog opens
// and read it after that dialog is gone.
struct TCheckCase {
    const char* Control;
    bool* Setting;
};

struct TSpinCase {
    const char* Control;
    int32_t* Setting;
    int32_t Value;
};

}  // namespace

TEST_F(Preferences, CheckBoxesAndSpinsReachTheirSettings)
{
    const TCheckCase checks[] = {
        {"CheckHalf", &Halftone},         {"CheckFit", &Fit},
        {"CheckAutoZoom", &AutoZoom},     {"CheckZoomMouse", &ZoomAtMouse},
        {"CheckDrawPen", &DrawPenPoint},  {"CheckOnion", &OnionLoop},
        {"CheckPrevPri", &PrevTaskHigh},  {"CheckAutoStart", &PrevAutoStart},
        {"CheckLayerLoop", &LayerLoop},   {"CheckNoBG", &NotFillBG},
        {"CheckTr4", &LayerTrans4},       {"CheckTr8", &LayerTrans8},
        {"CheckTr24", &LayerTrans24},     {"CheckTrAlpha", &LayerAlpha},
        {"CheckLayerNoDialog", &LayerNoDialog}, {"CheckLayerDel", &NotAskDelLayer},
        {"CheckLayerCombine", &NotAskCombineLayer}, {"CheckDelAlpha", &DelAlphaOnCapture},
        {"CheckPasteColor", &UseCanvasSettingWhenPasting}, {"CheckFrmLoop", &FrameLoop},
        {"CheckFrameNoDialog", &FrameNoDialog}, {"CheckFrameDel", &NotAskDelFrame},
        {"CheckUseSCol", &UseSecondColor}, {"CheckNoFill", &DupliSelection},
        {"CheckPickCur", &PickCurLayer},  {"CheckRightSel", &SelRightDrag},
        {"CheckAltPick", &PickColorAltClick}, {"CheckPalGuide", &PalGuide},
        {"CheckSyncRGB", &PalSyncRGB},    {"CheckPalGrid", &PalShowGrid},
        {"CheckSusie", &Susie},           {"CheckLoadAlpha", &LoadAlpha},
        {"CheckGifOpt", &GifOptimized},   {"CheckWacom", &UseWacomTablet},
        {"CheckCheckUpdate", &CheckUpdate},
    };
    const TSpinCase spins[] = {
        {"SpinAutoZoomMin", &AutoZoomMin, 50},  {"SpinAutoZoomMax", &AutoZoomMax, 800},
        {"SpinToolWd", &AutoHideWidth, 40},     {"SpinToolTm", &AutoHideDelay, 1200},
        {"EditTr4", &LayerCol4, 3},             {"EditTr8", &LayerCol8, 77},
        {"SpinDelay", &DefDelay, 250},          {"SpinPalSize", &PalSize, 13},
        {"EditJQual", &JpgQualty, 42},          {"SpinUndo", &UndoMax, 500},
    };
    // Both directions: what is stored shows, what is changed is stored.
    for (bool start : {true, false}) {
        for (const TCheckCase& c : checks)
            *c.Setting = start;
        {
            // The settings must be in place before this line, since the controls are filled when
            // the dialog is built. The inner block destroys the dialog before the globals are
            // checked.
            TFormConfig d(*form);
            for (const TCheckCase& c : checks) {
                QCheckBox* box = Find<QCheckBox>(d, c.Control);
                EXPECT_EQ(box->isChecked(), start) << c.Control;
                // Each box is flipped away from its loaded state, so a setting that was never
                // written back would still equal start and fail below.
                box->setChecked(!start);
            }
            for (const TSpinCase& c : spins)
                Find<QSpinBox>(d, c.Control)->setValue(c.Value);
            d.done(1);
        }
        for (const TCheckCase& c : checks)
            EXPECT_EQ(*c.Setting, !start) << c.Control;
        for (const TSpinCase& c : spins)
            EXPECT_EQ(*c.Setting, c.Value) << c.Control;
    }
    // A fresh dialog tests the other direction for the spin boxes: for example LayerCol8, stored
    // as 77 above, must now show as 77 in EditTr8.
    TFormConfig d(*form);
    for (const TSpinCase& c : spins)
        EXPECT_EQ(Find<QSpinBox>(d, c.Control)->value(), c.Value) << c.Control;
}

TEST_F(Preferences, ListsTextsAndColours)
{
    // The setting holds the corner list's index plus one, with 0 for off: 3 ticks the box and
    // selects index 2.
    LayerSetTransInPaste = 3;
    GridMinZoom = 800;
    {
        TFormConfig d(*form);
        EXPECT_TRUE(d.CheckPasteTrans->isChecked());
        EXPECT_EQ(d.ComboPasteTrans->currentIndex(), 2);  // bottom left
        EXPECT_TRUE(d.ComboPasteTrans->isEnabled());
        EXPECT_EQ(d.ComboMinGrid->currentText().toStdString(), "800");
        d.ComboMinGrid->setCurrentIndex(d.ComboMinGrid->findText("3000"));
        d.ComboInvisibleLayer->setCurrentIndex(2);
        d.ComboIcoTr->setCurrentIndex(1);
        // This choice hides the icon colour button. It is still clicked further down, because
        // click() only needs a button to be enabled, and its colour is stored as well.
        EXPECT_TRUE(Find<QToolButton>(d, "ShapeIcoTr")->isHidden());
        d.ComboAutoSave->setCurrentIndex(1);
        d.ComboFrameName->setEditText("frame %frameindex%");
        d.EditPal4->SetText("/p/four.pal");
        d.EditPal8->SetText("/p/eight.pal");
        // Colour buttons: the dialog's answer, and the transparent entry of the grid colours.
        std::vector<int32_t> answers = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F};
        // Stands in for the colour dialog. Each call takes the next answer, so the five clicks
        // below must keep the order of the five values, and a further click would need a further
        // answer.
        d.AskColor = [&answers](int32_t& C) {
            C = answers.front();
            answers.erase(answers.begin());
            return true;
        };
        Find<QToolButton>(d, "ShapeTr24")->click();
        Find<QToolButton>(d, "ShapeBg")->click();
        Find<QToolButton>(d, "ShapePalGrid")->click();
        Find<QToolButton>(d, "ShapeIcoTr")->click();
        Find<QToolButton>(d, "BtnGridColor1")->click();
        // The transparent entry asks for no colour; it stores -1 directly, as the SnapCol2 check
        // shows.
        Find<QAction>(d, "BtnCustomGridColor2Trans")->trigger();
        d.CheckPasteTrans->setChecked(false);
        EXPECT_FALSE(d.ComboPasteTrans->isEnabled());
        d.done(1);
    }
    // Unticking the box stores 0, whatever corner the disabled list still shows.
    EXPECT_EQ(LayerSetTransInPaste, 0);
    EXPECT_EQ(GridMinZoom, 3000);
    EXPECT_EQ(LayerEditInvisibleLayer, 2);
    EXPECT_EQ(IcoTrans, 1);
    EXPECT_EQ(AutoSaveClosing, 1);
    EXPECT_EQ(DefFrameName, "frame %frameindex%");
    EXPECT_EQ(DefPal4, "/p/four.pal");
    EXPECT_EQ(DefPal8, "/p/eight.pal");
    EXPECT_EQ(LayerCol24, 0x010203);
    EXPECT_EQ(DefBGCol, 0x040506);
    EXPECT_EQ(PalGridColor, 0x070809);
    EXPECT_EQ(IcoTransColor, 0x0A0B0C);
    EXPECT_EQ(GridCol1, 0x0D0E0F);
    EXPECT_EQ(SnapCol2, -1);

    // A stored grid zoom outside the list leaves no choice; OK keeps the value.
    GridMinZoom = 250;
    {
        TFormConfig d(*form);
        // 250 matches no entry, so the index is -1 instead of the nearest zoom.
        EXPECT_EQ(d.ComboMinGrid->currentIndex(), -1);
        d.done(1);
    }
    EXPECT_EQ(GridMinZoom, 250);
    // Text that is not a number falls back to 200.
    EXPECT_EQ(GridMinZoomValue("lots"), 200);
}

TEST_F(Preferences, BackupAndAutoSaveCounts)
{
    // Zero means off for both counts. The dialog then shows the box unticked with a usable
    // starting number, 1 for backups and 100 for auto save, and ticking the box stores that
    // number.
    BackupGenerations = 0;
    AutoSaveUntil = 0;
    {
        TFormConfig d(*form);
        EXPECT_FALSE(d.CheckBackup->isChecked());
        EXPECT_EQ(d.SpinBackupGen->value(), 1);
        EXPECT_FALSE(d.SpinBackupGen->isEnabled());
        EXPECT_FALSE(d.CheckAutoSave->isChecked());
        EXPECT_EQ(d.SpinAutoSave->value(), 100);
        d.CheckBackup->setChecked(true);
        EXPECT_TRUE(d.SpinBackupGen->isEnabled());
        d.SpinBackupGen->setValue(5);
        // The open button follows the typed folder: enabled for the existing temporary folder,
        // disabled for a path that does not exist. The missing path is stored all the same.
        d.EditBackup->setText(QString::fromStdString(tmp.Path()));
        EXPECT_TRUE(d.btnBackupOpenFolder->isEnabled());
        d.EditAutoSave->setText("/no/such/folder");
        EXPECT_FALSE(d.BtnAutoSaveOpenFolder->isEnabled());
        d.CheckAutoSave->setChecked(true);
        d.done(1);
    }
    EXPECT_EQ(BackupGenerations, 5);
    EXPECT_EQ(BackupFolder, tmp.Path());
    EXPECT_EQ(AutoSaveUntil, 100);
    EXPECT_EQ(AutoSaveFolder, "/no/such/folder");
    {
        TFormConfig d(*form);
        // The count loads as 5 here, yet 0 is stored, because the unticked box overrides the
        // number beside it.
        d.CheckBackup->setChecked(false);
        d.done(1);
    }
    EXPECT_EQ(BackupGenerations, 0);
}

TEST_F(Preferences, CancelChangesNothing)
{
    // Saved once first so that the file already reflects the current globals; otherwise the second
    // save could differ for reasons unrelated to the dialog.
    SaveSettings();
    const std::string before = FileBytes(ConfigDir + "setting.ini");
    const auto keys = KeyBindings;
    const int onion = Onion;
    {
        TFormConfig d(*form);
        // Found by type, not by name, so controls added to the dialog later are covered without
        // touching this test.
        for (QCheckBox* c : d.findChildren<QCheckBox*>())
            c->setChecked(!c->isChecked());
        for (QSpinBox* s : d.findChildren<QSpinBox*>())
            s->setValue(s->minimum());
        // The slider writes to Onion while the dialog is open, so Cancel has to put the old value
        // back, not merely skip storing.
        d.TrackOnion->setValue(onion + 40);
        EXPECT_EQ(Onion, onion + 40);  // shown live
        d.ListKey->setCurrentRow(0);
        ChooseKind(d, kbMiddleButton);
        d.ComboLang->setCurrentIndex(d.ComboLang->count() - 1);
        d.AddSeparatorNode();
        d.done(0);
    }
    EXPECT_EQ(Onion, onion);
    EXPECT_EQ(KeyBindings, keys);
    // Most edits would show up only in the globals, so they are written out again before the files
    // are compared.
    SaveSettings();
    EXPECT_EQ(FileBytes(ConfigDir + "setting.ini"), before);
}

TEST_F(Preferences, LanguageAndInstancesAreWrittenAtOnce)
{
    {
        TFormConfig d(*form);
        // At least two languages are needed, or there would be nothing to change to.
        ASSERT_GE(d.ComboLang->count(), 2);
        EXPECT_EQ(d.ComboLang->currentData().toInt(), 0);
        EXPECT_TRUE(d.CheckMulti->isChecked());
        d.done(1);
    }
    // An OK with the language untouched leaves the key absent, so the read returns its default.
    EXPECT_EQ(ReadSettingString("Common", "Lang", "unset"), "unset");
    {
        TFormConfig d(*form);
        // Chosen by the language number stored with the entry, not by row. No SaveSettings
        // follows: the dialog itself must have written both values.
        d.ComboLang->setCurrentIndex(d.ComboLang->findData(1));
        d.CheckMulti->setChecked(false);
        d.done(1);
    }
    EXPECT_EQ(ReadSettingString("Common", "Lang", "unset"), "1");
    // The default passed is true, so false can only come from a stored value.
    EXPECT_FALSE(ReadSettingBool("Common", "AllowMultiInst", true));
}

TEST_F(Preferences, ReopensOnTheLastPage)
{
    {
        TFormConfig d(*form);
        d.PageControl->setCurrentIndex(5);
        // Closed with Cancel on purpose: the page is remembered however the dialog ends.
        d.done(0);
    }
    TFormConfig d(*form);
    EXPECT_EQ(d.PageControl->currentIndex(), 5);
}

TEST_F(Preferences, KeyBindingsAndTheirMarks)
{
    const int undo = CommandIndexOf("EditUndo");
    const int redo = CommandIndexOf("EditRedo");
    ASSERT_GE(undo, 0);
    ASSERT_GE(redo, 0);
    const uint32_t ctrlZ = KeyBindings[size_t(undo)];
    // Fixes the starting point, because the marks below depend on undo holding Ctrl+Z.
    ASSERT_EQ(ctrlZ, uint32_t(scCtrl | 'Z'));
    {
        TFormConfig d(*form);
        EXPECT_EQ(Mark(d, undo), '@');
        d.ListKey->setCurrentRow(Line(d, redo));
        EXPECT_FALSE(d.HotKey->isHidden());
        TypeKey(d, ctrlZ);
        // KeyWork is the dialog's own copy of the bindings; KeyBindings takes it over on OK.
        EXPECT_EQ(d.KeyWork[size_t(redo)], ctrlZ);
        EXPECT_EQ(Mark(d, undo), '*');
        EXPECT_EQ(Mark(d, redo), '*');
        // Clearing it again.
        ChooseKind(d, kbNone);
        EXPECT_TRUE(d.HotKey->isHidden());
        EXPECT_EQ(d.KeyWork[size_t(redo)], 0u);
        EXPECT_EQ(Mark(d, redo), ' ');
        // Freeing redo's key also changes undo's row, so the marks must be worked out over the
        // whole list after each change.
        EXPECT_EQ(Mark(d, undo), '@');
        // Two commands on the middle button.
        ChooseKind(d, kbMiddleButton);
        EXPECT_EQ(d.KeyWork[size_t(redo)], BindingMiddleButton);
        d.ListKey->setCurrentRow(Line(d, undo));
        // Undo still holds Ctrl+Z, so selecting its row moves the kind list from middle button
        // back to key.
        EXPECT_EQ(d.ListKeyType->currentRow(), int(kbKey));
        ChooseKind(d, kbMiddleButton);
        EXPECT_EQ(Mark(d, undo), '*');
        EXPECT_EQ(Mark(d, redo), '*');
        // Key chosen for an unbound command stores nothing until a key is typed.
        d.ListKey->setCurrentRow(Line(d, redo));
        // Goes through none first so that the word is 0 when the key kind is picked.
        ChooseKind(d, kbNone);
        ChooseKind(d, kbKey);
        EXPECT_EQ(d.KeyWork[size_t(redo)], 0u);
        TypeKey(d, scCtrl | scShift | 'Y');
        EXPECT_EQ(d.KeyWork[size_t(redo)], uint32_t(scCtrl | scShift | 'Y'));
        d.RadioAlt->setChecked(true);
        d.done(1);
    }
    EXPECT_EQ(KeyBindings[size_t(undo)], BindingMiddleButton);
    EXPECT_EQ(KeyBindings[size_t(redo)], uint32_t(scCtrl | scShift | 'Y'));
    EXPECT_EQ(KeyPopup, 1);
    // OK only stores the bindings; the window's actions take them over in ApplyConfig. The
    // temporary dialog lives until the call has finished.
    ApplyConfig(*form, *std::make_unique<TFormConfig>(*form), true);
    EXPECT_EQ(form->FindAction("actEditRedo")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Y));
    // A middle button binding is no keyboard shortcut, so the action ends up with none.
    EXPECT_TRUE(form->FindAction("actEditUndo")->shortcut().isEmpty());
}

TEST_F(Preferences, KeyMarksAsATable)
{
    // One mark per word: blank for 0, '@' for a value used once, '*' for a repeated one. Zeros
    // never count as repeats of each other, so {5, 0, 5, 5} gives "* **".
    struct Case {
        std::vector<uint32_t> Words;
        std::string Marks;
    } cases[] = {
        {{0, 0}, "  "},
        {{1, 2, 3}, "@@@"},
        {{5, 0, 5, 5}, "* **"},
        {{0x10001, 7, 0x10001}, "*@*"},
    };
    for (const Case& c : cases) {
        const std::vector<char> m = KeyMarks(c.Words);
        EXPECT_EQ(std::string(m.begin(), m.end()), c.Marks);
    }
}

TEST_F(Preferences, PopupTreeEditing)
{
    TCanvasPopup* popup = GetCanvasPopup(*form);
    ASSERT_NE(popup, nullptr);
    const int zoomIn = ActionIndexOf("actViewZoomin");
    const int cut = ActionIndexOf("actEditCut");
    ASSERT_GE(zoomIn, 0);
    {
        TFormConfig d(*form);
        QTreeWidgetItem* root = d.TreePopup->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->childCount(), 27);
        EXPECT_FALSE(d.MenuAdd->actions().isEmpty());
        // A sub-menu before the selected top-level node, holding a command and a separator.
        d.TreePopup->setCurrentItem(root->child(0));
        // Replaces the entry dialog. A negative Action says that a sub-menu is being named;
        // Caption carries the text back, and true stands for OK.
        d.AskPopupEntry = [](int& Action, std::string& Caption) {
            EXPECT_LT(Action, 0);
            Caption = "More";
            return true;
        };
        d.AddParentNode();
        ASSERT_EQ(root->child(0)->text(0).toStdString(), "More");
        d.TreePopup->setCurrentItem(root->child(0));
        // With a level-1 sub-menu selected the new node goes inside it, at the end. The sub-menu
        // is selected again before each addition so that both land there.
        d.AddCommandNode(zoomIn);
        d.TreePopup->setCurrentItem(root->child(0));
        d.AddSeparatorNode();
        ASSERT_EQ(root->child(0)->childCount(), 2);
        // A command added while a level-2 node is selected goes before it.
        d.TreePopup->setCurrentItem(root->child(0)->child(1));
        // The selected node is the separator, so the order becomes zoom in, cut, separator.
        d.AddCommandNode(cut);
        EXPECT_EQ(root->child(0)->child(1)->data(0, Qt::UserRole).toInt(), cut);
        EXPECT_EQ(root->child(0)->childCount(), 3);
        // Edit, move and delete.
        d.TreePopup->setCurrentItem(root->child(0)->child(0));
        // This time an existing command is edited, so Action arrives as its index and only the
        // caption is replaced.
        d.AskPopupEntry = [](int& Action, std::string& Caption) {
            EXPECT_GE(Action, 0);
            Caption = "Closer";
            return true;
        };
        d.UpdateTreeActions();
        EXPECT_TRUE(d.actEdit->isEnabled());
        // The first child of its parent has nowhere to move up to.
        EXPECT_FALSE(d.actUp->isEnabled());
        d.EditNode();
        d.MoveNodeDown();
        EXPECT_EQ(root->child(0)->child(1)->text(0).toStdString(), "Closer");
        // No node is selected again between the two moves, so the selection must travel with the
        // moved node for this to bring it back.
        d.MoveNodeUp();
        EXPECT_EQ(root->child(0)->child(0)->text(0).toStdString(), "Closer");
        d.TreePopup->setCurrentItem(root->child(1));  // Cut, the first built-in entry
        d.DeleteNode();
        EXPECT_TRUE(d.PopupTreeChanged);
        d.done(1);
    }
    // The tree is stored flat, each parent directly before its children. The last field of an
    // entry is its number of children, so "More" with 3 owns items 1 to 3 and item 4 is top level
    // again.
    const auto& items = popup->Model.Items;
    ASSERT_EQ(items.size(), 30u);  // 27 - 1 deleted + sub-menu + 3 children
    EXPECT_EQ(items[0], (TPopupMenuData{-1, "More", 3}));
    EXPECT_EQ(items[1], (TPopupMenuData{zoomIn, "Closer", 0}));
    EXPECT_EQ(items[2].Action, cut);
    EXPECT_EQ(items[3], (TPopupMenuData{-1, "-", 0}));
    EXPECT_EQ(items[4].Action, ActionIndexOf("actEditCopy"));
    // The menu was rebuilt: its first item is the sub-menu.
    ASSERT_FALSE(popup->PopupMenu->actions().isEmpty());
    EXPECT_EQ(popup->PopupMenu->actions()[0]->text().toStdString(), "More");
}

TEST_F(Preferences, PopupEntryRefusesAnEmptyCaption)
{
    TRecordingBoxes boxes;
    TFormPopup dialog;
    // "-" is refused along with the empty text because it is the caption that marks a separator in
    // the menu data.
    for (const char* bad : {"", "-"}) {
        dialog.EditCap->setText(bad);
        dialog.done(1);
        // The refused OK leaves the result at 0 and shows one message, hence two boxes after the
        // loop. The same dialog then accepts a proper caption.
        EXPECT_EQ(dialog.result(), 0) << bad;
    }
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Korvelle Portable");
    dialog.EditCap->setText("Fine");
    dialog.done(1);
    EXPECT_EQ(dialog.result(), 1);
}

TEST_F(Preferences, ImmediateButtons)
{
    form->AddRecentFile(tmp.Path() + "a.png");
    ASSERT_FALSE(form->MRUList.GetItems().empty());
    TRecordingBoxes boxes;
    // Answers are used in order: the first question is cancelled and keeps the list, the second is
    // confirmed and empties it.
    boxes.Answers = {mrCancel, mrOk};
    TFormConfig d(*form);
    d.ClearHistory();
    EXPECT_FALSE(form->MRUList.GetItems().empty());
    d.ClearHistory();
    EXPECT_TRUE(form->MRUList.GetItems().empty());
    d.done(0);  // not undone by Cancel
    EXPECT_TRUE(form->MRUList.GetItems().empty());
    EXPECT_EQ(boxes.Texts.size(), 2u);
}

TEST_F(Preferences, OkAppliesThePaletteWindowsSettings)
{
    TMainDrawState* state = DrawStateOf(*form);
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->Window, nullptr);
    // Running both values means that at least one pass changes each setting, whatever it was at
    // the start.
    for (bool on : {false, true}) {
        TFormConfig d(*form);
        d.CheckSyncRGB->setChecked(on);
        d.CheckPalGrid->setChecked(on);
        d.done(1);
        // Must come after done(1), which stores the settings; this call carries them on to the
        // open palette window.
        ApplyConfig(*form, d, true);
        EXPECT_EQ(state->Window->RGBPanel->Model.Chameleon, on);
        EXPECT_EQ(state->State.PaletBox.GetGrid(), on);
    }
}

TEST_F(Preferences, CommandRunsTheDialog)
{
    // The dialog answered with OK as it shows.
    desktop.OnDialog = [](QDialog& D) {
        // accept() ends in done(), so the dialog stores its settings just as a pressed OK button
        // would.
        D.accept();
        return D.result();
    };
    // A value set here must survive the trip through the spin box and back when the command opens
    // the dialog and OK is given.
    UndoMax = 123;
    Trigger("actFileConfig");
    EXPECT_EQ(UndoMax, 123);
}
