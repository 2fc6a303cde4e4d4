// File > New in the main window, offscreen: the dialog filled from the keyboard, every depth,
// the preset menu and the preset editor with "size.ini", and sizes that cannot be made.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSpinBox>
#include <QTest>

#include "commands/qt/filecmdsqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/newimagedlg.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Runs File > New as a user would, from the action to the new edit window. A dialog takes its
// first values from DefWidth, DefHeight and DefBit and its preset menu from "size.ini"; accepting
// it makes the document and stores the values for the next one. Handlers for a dialog are
// registered with WhenShown before the step that opens it, and they end by accepting or rejecting
// it. The preset editor works in the same way from the menu's last item and reaches the file only
// when accepted.
std::vector<std::string> MenuTexts(const QMenu& Menu)
{
    std::vector<std::string> t;
    for (QAction* a : Menu.actions())
        t.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return t;
}

class NewImageTest : public TMainWindowTest {
protected:
    NewImageTest() : TMainWindowTest(true) {}
};

}  // namespace

TEST_F(NewImageTest, TheDialogIsFilledFromTheKeyboardAndOkMakesThatImageAndKeepsTheValues)
{
    form->UpdateActions();
    ASSERT_TRUE(form->FindAction("actFileNew")->isEnabled());
    // The handler must be in place before Trigger, since the checks after Trigger expect the
    // dialog to be finished.
    WhenShown<TFormNewImg>([](TFormNewImg& d) {
        d.activateWindow();
        // The width box has the focus; Tab goes to the height, then to the depth.
        EXPECT_EQ(d.focusWidget(), d.UpDownWidth);
        EXPECT_NE(d.UpDownWidth->findChild<QLineEdit*>("EditWidth"), nullptr);
        // Select all first, so that the typed digits replace the old number instead of being added
        // to it.
        QTest::keyClick(d.focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d.focusWidget(), "37");
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(d.focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(d.focusWidget(), "21");
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), d.ComboBit);
        // One line up from 24 bits in the depth list is 16, the depth expected below, so this step
        // relies on the dialog starting at 24.
        QTest::keyClick(d.focusWidget(), Qt::Key_Up);
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    });
    Trigger("actFileNew");
    ASSERT_EQ(Edits().size(), 1u);
    TFrameList& d = *Edits()[0]->Document;
    EXPECT_EQ(d.GetWidth(), 37);
    EXPECT_EQ(d.GetHeight(), 21);
    EXPECT_EQ(d.GetBpp(), 16);
    EXPECT_EQ(DefWidth, 37);
    EXPECT_EQ(DefHeight, 21);
    EXPECT_EQ(DefBit, 16);
    // The next dialog starts at those values; Cancel makes nothing and keeps them.
    WhenShown<TFormNewImg>([](TFormNewImg& d) {
        EXPECT_EQ(d.GetWidth(), 37);
        EXPECT_EQ(d.GetHeight(), 21);
        EXPECT_EQ(d.GetBitCount(), 16);
        // A changed width makes the Cancel case mean something: 5 must not reach DefWidth.
        d.SetWidth(5);
        d.reject();
    });
    Trigger("actFileNew");
    EXPECT_EQ(Edits().size(), 1u);
    EXPECT_EQ(DefWidth, 37);
}

TEST_F(NewImageTest, EveryDepthMakesItsDocument)
{
    for (const int bpp : {1, 4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        WhenShown<TFormNewImg>([bpp](TFormNewImg& d) {
            d.SetWidth(9);
            d.SetHeight(7);
            d.SetBitCount(bpp);
            d.accept();
        });
        Trigger("actFileNew");
        ASSERT_FALSE(Edits().empty());
        // The windows of the earlier depths stay open, so the newest is the last in the list.
        TFrameList& doc = *Edits().back()->Document;
        EXPECT_EQ(doc.GetWidth(), 9);
        EXPECT_EQ(doc.GetHeight(), 7);
        const TCustomLayer& layer = *doc.GetFrame(0)->Layers->GetRealLayer(0);
        // A 32-bit image is held as a 24-bit surface with a separate alpha plane, so the document
        // reports 24. DefBit still keeps 32, the depth that was chosen.
        EXPECT_EQ(doc.GetBpp(), bpp == 32 ? 24 : bpp);
        EXPECT_EQ(layer.GetSurface()->GetAlphaPlane() != nullptr, bpp == 32);
        EXPECT_EQ(DefBit, bpp);
    }
}

TEST_F(NewImageTest, TheFirstDialogShowsTheBuiltInPresetsAndAPresetSetsSizeAndDepth)
{
    // The dialog is never shown in this test; constructing it is enough to load the presets and
    // write the missing file.
    TFormNewImg d(form.get());
    EXPECT_EQ(MenuTexts(*d.PopupMenu),
              (std::vector<std::string>{"320 x 240 (8bpp)", "640 x 480 (8bpp)", "800 x 600 (8bpp)", "-", "320 x 240 (24bpp)",
                                        "640 x 480 (24bpp)", "800 x 600 (24bpp)", "-", "&Edit..."}));
    EXPECT_TRUE(std::filesystem::exists(ConfigDir + "size.ini"));
    // Separators are actions too, so index 6 is the seventh line, 800 x 600 at 24 bits, and not
    // the seventh size.
    d.PopupMenu->actions()[6]->trigger();
    EXPECT_EQ(d.GetWidth(), 800);
    EXPECT_EQ(d.GetHeight(), 600);
    EXPECT_EQ(d.GetBitCount(), 24);
    d.PopupMenu->actions()[0]->trigger();
    EXPECT_EQ(d.GetBitCount(), 8);
    // A depth outside the table is not selected by SetBitCount, and applies as 24 bits from a preset.
    d.SetBitCount(2);
    EXPECT_EQ(d.GetBitCount(), 8);
    WriteFile(ConfigDir + "size.ini", "[X]\r\nWidth=12\r\nHeight=34\r\nbpp=2\r\n");
    TFormNewImg d2(form.get());
    // One preset, the separator and the Edit item.
    ASSERT_EQ(MenuTexts(*d2.PopupMenu).size(), 3u);
    d2.PopupMenu->actions()[0]->trigger();
    EXPECT_EQ(d2.GetWidth(), 12);
    EXPECT_EQ(d2.GetHeight(), 34);
    EXPECT_EQ(d2.GetBitCount(), 24);
}

TEST_F(NewImageTest, ThePresetEditorAddsEditsMovesAndWritesOnlyOnOk)
{
    const std::string file = ConfigDir + "size.ini";
    WriteFile(file, "[A]\r\nWidth=1\r\nHeight=1\r\nbpp=8\r\n[B]\r\nWidth=2\r\nHeight=2\r\nbpp=8\r\n[C]\r\nWidth=3\r\nHeight=3\r\nbpp=8\r\n");
    TFormNewImg dialog(form.get());
    WhenShown<TFormSizePreset>([](TFormSizePreset& e) {
        // With nothing selected there is nothing to edit or delete.
        EXPECT_FALSE(e.Panel->isVisible());
        EXPECT_FALSE(e.actDel->isEnabled());
        // Add appends 640 x 480 x 24, selected and shown in the panel; editing it renews its line.
        e.actAdd->trigger();
        ASSERT_EQ(e.ListBox->count(), 4);
        EXPECT_EQ(e.GetSelection(), (std::vector<bool>{false, false, false, true}));
        EXPECT_TRUE(e.Panel->isVisible());
        EXPECT_EQ(e.UpDownWidth->value(), 640);
        // Only the width and depth are changed, so the line keeps the height 480 it was added
        // with. Index 1 in the depth table is 4 bits.
        e.UpDownWidth->setValue(48);
        e.ComboBit->setCurrentIndex(1);
        EXPECT_EQ(e.ListBox->item(3)->text().toStdString(), "48 x 480 (4bpp)");
        // A separator hides the panel; two adjacent lines moved up stay adjacent and selected.
        e.actAddSep->trigger();
        EXPECT_FALSE(e.Panel->isVisible());
        // The panel edits a single size, so it stays hidden for two selected lines as it does for
        // a separator.
        e.SetSelection({false, true, true, false, false});
        EXPECT_FALSE(e.Panel->isVisible());
        e.actUp->trigger();
        EXPECT_EQ(e.GetSelection(), (std::vector<bool>{true, true, false, false, false}));
        EXPECT_FALSE(e.actUp->isEnabled());
        e.SetSelection({false, false, true, false, false});
        e.actDel->trigger();
        e.accept();
    });
    dialog.popEdit->trigger();
    EXPECT_EQ(ReadFile(file), "[Size1]\r\nWidth=2\r\nHeight=2\r\nbpp=8\r\n[Size2]\r\nWidth=3\r\nHeight=3\r\nbpp=8\r\n"
                              "[Size3]\r\nWidth=48\r\nHeight=480\r\nbpp=4\r\n[Size4]\r\nWidth=0\r\nHeight=0\r\nbpp=0\r\n");
    // The first dash is the preset separator added in the editor, the second the fixed one before
    // the Edit item.
    EXPECT_EQ(MenuTexts(*dialog.PopupMenu),
              (std::vector<std::string>{"2 x 2 (8bpp)", "3 x 3 (8bpp)", "48 x 480 (4bpp)", "-", "-", "&Edit..."}));
    // Cancel leaves the file as it was.
    const std::string before = ReadFile(file);
    WhenShown<TFormSizePreset>([](TFormSizePreset& e) {
        e.actAdd->trigger();
        e.reject();
    });
    dialog.popEdit->trigger();
    EXPECT_EQ(ReadFile(file), before);
    // The preset added before Cancel must not reach the dialog's own list either, not just the
    // file.
    EXPECT_EQ(dialog.GetPresets().Count(), 4);
}

TEST_F(NewImageTest, ASizeThatCannotBeMadeIsRefusedWithAMessageAndNoWindow)
{
    // Message boxes are recorded here, so the refusals can be counted and read afterwards.
    TRecordingBoxes boxes;
    EXPECT_EQ(NewImageWindow(*form, 40000, 10, 8), nullptr);
    // Each side is within its limit, but 20000 * 20000 = 400000000 is above the pixel budget of
    // 268435456. The first size fails on its width and the third on a depth that is not in the
    // table.
    EXPECT_EQ(NewImageWindow(*form, 20000, 20000, 32), nullptr);
    EXPECT_EQ(NewImageWindow(*form, 10, 10, 3), nullptr);
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_EQ(boxes.Shown[0].Type, TMsgDlgType::Warning);
    EXPECT_NE(boxes.Texts[1].find("20000 x 20000"), std::string::npos) << boxes.Texts[1];
    // Pending events are run first, so a window that appeared late would still be found.
    QApplication::processEvents();
    EXPECT_TRUE(Edits().empty());
    ASSERT_NE(NewImageWindow(*form, 16, 16, 32), nullptr);
    EXPECT_EQ(Edits().size(), 1u);
}
