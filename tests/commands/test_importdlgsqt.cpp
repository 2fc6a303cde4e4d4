// The batch conversion dialog and the two frame import dialogs in the main window, offscreen:
// the visibility rules, a run with its log, an existing output asked about, the import list's
// buttons, and new image windows made by both imports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include "commands/qt/batchdlg.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/importdlgs.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "formats/dialogs/selectfile.h"
#include "formats/surfacefile.h"
#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

namespace fs = std::filesystem;

// A 24-bit BMP of W x H in one colour.
void WriteBmp(const std::string& Path, int W, int H, uint32_t Colour)
{
    TDIBSurface s;
    s.SetSize(W, H, 24);
    s.FillRect(TRect{0, 0, W, H}, Colour);
    SaveSurfaceFile(s, Path);
}

class ImportDialogs : public TMainWindowTest {
protected:
    std::string In(const std::string& Name) const { return tmp.Path() + "in/" + Name; }
    std::string Out(const std::string& Name = "") const { return tmp.Path() + "out/" + Name; }
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        fs::create_directories(In(""));
        fs::create_directories(Out());
    }
};

TEST_F(ImportDialogs, BatchOptionsShowWhereTheyApply)
{
    TFormBatch dialog(form.get());
    dialog.ComboDepth->setCurrentIndex(6);  // 24 bits
    EXPECT_TRUE(dialog.CheckDither->isHidden());
    EXPECT_TRUE(dialog.EditPalFile->isHidden());
    dialog.ComboDepth->setCurrentIndex(5);  // 16 bits
    EXPECT_FALSE(dialog.CheckDither->isHidden());
    EXPECT_TRUE(dialog.EditPalFile->isHidden());
    dialog.ComboDepth->setCurrentIndex(3);  // 8 bits: the palette with dither off
    dialog.CheckDither->setChecked(false);
    EXPECT_FALSE(dialog.EditPalFile->isHidden());
    dialog.CheckGray->setChecked(true);
    EXPECT_TRUE(dialog.EditPalFile->isHidden());
    dialog.ComboResample->setCurrentIndex(0);
    EXPECT_TRUE(dialog.PanelSize->isHidden());
    EXPECT_TRUE(dialog.CheckSmooth->isHidden());
    dialog.ComboResample->setCurrentIndex(2);
    EXPECT_FALSE(dialog.PanelSize->isHidden());
    dialog.ComboResample->setCurrentIndex(3);
    EXPECT_FALSE(dialog.PanelPercent->isHidden());
    EXPECT_TRUE(dialog.PanelSize->isHidden());
    EXPECT_EQ(dialog.UpDownHt->maximum(), 1000);
    EXPECT_EQ(dialog.UpDownWd->maximum(), 9999);
    dialog.ComboTrans->setCurrentIndex(BatchTransValue);
    EXPECT_FALSE(dialog.PanelTrans->isHidden());
}

// Three files converted into the output folder, a line each in the log; the folders are kept
// in the settings and the options for the next opening.
TEST_F(ImportDialogs, BatchConvertsTheSelectedFilesWithItsLog)
{
    WriteBmp(In("a.bmp"), 6, 4, 0xFF0000);
    WriteBmp(In("b.bmp"), 5, 5, 0x00FF00);
    WriteBmp(In("c.bmp"), 3, 2, 0x0000FF);
    WriteBmp(Out("b.png"), 1, 1, 0);
    {
        TFormBatch dialog(form.get());
        dialog.DirList->setText(QString::fromStdString(In("")));
        ASSERT_EQ(dialog.FileList->count(), 3);
        dialog.DirOut->setText(QString::fromStdString(Out()));
        dialog.FilterOut->setCurrentIndex(6);  // PNG
        // Nothing selected: nothing runs.
        dialog.Run();
        EXPECT_TRUE(dialog.Memo->toPlainText().isEmpty());
        dialog.FileList->selectAll();
        std::vector<std::string> asked;
        dialog.AskOverwrite = [&](const std::string& Path) {
            asked.push_back(Path);
            return int(mrNo);
        };
        dialog.Run();
        EXPECT_EQ(dialog.Memo->toPlainText().toStdString(), "a.bmp --> a.png\nb.bmp <skip>\nc.bmp --> c.png");
        EXPECT_EQ(asked, std::vector<std::string>{Out("b.png")});
        EXPECT_FALSE(dialog.IsRunning());
        EXPECT_TRUE(dialog.btnRun->isEnabled());
        EXPECT_FALSE(dialog.btnAbort->isEnabled());
        dialog.done(QDialog::Rejected);
    }
    EXPECT_TRUE(fs::exists(Out("a.png")));
    EXPECT_TRUE(fs::exists(Out("c.png")));
    EXPECT_EQ(BatchInp, In(""));
    EXPECT_EQ(BatchOut, Out());
    TFormBatch again(form.get());
    EXPECT_EQ(again.FilterOut->currentIndex(), 6);
    EXPECT_EQ(again.DirOut->text().toStdString(), Out());
}

// Import from Multiple Files: the list's buttons, then a new window of the files' frames.
TEST_F(ImportDialogs, ImportMultiListsSortsMovesAndOpens)
{
    WriteBmp(In("f10.bmp"), 4, 4, 0xFF0000);
    WriteBmp(In("f2.bmp"), 2, 2, 0x00FF00);
    TFormImportMulti dialog(form.get());
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    SetOpenFilesDialog([&] { return std::vector<std::string>{In("f10.bmp"), In("f2.bmp")}; });
    dialog.btnAdd->click();
    EXPECT_EQ(dialog.GetItems(), (std::vector<std::string>{In("f10.bmp"), In("f2.bmp")}));
    dialog.btnSort->click();
    EXPECT_EQ(dialog.GetItems(), (std::vector<std::string>{In("f2.bmp"), In("f10.bmp")}));
    dialog.ListView->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(dialog.btnUp->isEnabled());
    EXPECT_FALSE(dialog.btnDown->isEnabled());
    dialog.btnUp->click();
    EXPECT_EQ(dialog.GetItems(), (std::vector<std::string>{In("f10.bmp"), In("f2.bmp")}));
    EXPECT_TRUE(dialog.ListView->topLevelItem(0)->isSelected());
    dialog.ComboHAlign->setCurrentIndex(2);
    dialog.ComboVAlign->setCurrentIndex(0);
    EXPECT_EQ(dialog.GetHorzAlign(), 1);
    EXPECT_EQ(dialog.GetVertAlign(), 2);
    dialog.btnOk->click();
    EXPECT_EQ(dialog.Files, (std::vector<std::string>{In("f10.bmp"), In("f2.bmp")}));
    // Through the command: the chosen files become the frames of a new image.
    SetNonInteractive(false);
    WhenShown<TFormImportMulti>([&](TFormImportMulti& D) {
        D.SetItems({In("f2.bmp"), In("f10.bmp")});
        D.btnOk->click();
    });
    form->findChild<QAction*>("actFileOpenMulti")->trigger();
    SetNonInteractive(true);
    ASSERT_EQ(Edits().size(), 1u);
    EXPECT_EQ(Edits()[0]->Document->GetCount(), 2);
    EXPECT_EQ(Edits()[0]->Document->GetWidth(), 4);
    SetOpenFilesDialog({});
}

// Import from a Combined Image: the cut shown in the status bar, then the frames of a new image.
TEST_F(ImportDialogs, ImportCombinedCutsTheSourceIntoFrames)
{
    WriteBmp(In("sheet.bmp"), 100, 40, 0x336699);
    TFormImportCombined dialog(form.get());
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    ASSERT_TRUE(dialog.LoadSource(In("sheet.bmp")));
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    EXPECT_EQ(dialog.SpinX->value(), 2);
    EXPECT_EQ(dialog.SpinWd->value(), 50);
    dialog.SpinX->setValue(3);
    EXPECT_EQ(dialog.SpinWd->value(), 33);
    EXPECT_EQ(dialog.StatusFrames->text().toStdString(), "6 Frames");
    EXPECT_NE(dialog.StatusSize->text().toStdString().find("100x40"), std::string::npos);
    // The grid inverts the boundary columns of the preview.
    const QImage preview = dialog.PreviewImage();
    EXPECT_EQ(preview.pixel(33, 5) & 0xFFFFFF, 0xFFFFFFu ^ 0x336699u);
    EXPECT_EQ(preview.pixel(32, 5) & 0xFFFFFF, 0x336699u);
    dialog.PageControl->setCurrentIndex(1);
    dialog.SpinWd->setValue(500);  // clamped to the source's width
    EXPECT_EQ(dialog.SpinX->value(), 1);
    SetNonInteractive(false);
    WhenShown<TFormImportCombined>([&](TFormImportCombined& D) {
        D.LoadSource(In("sheet.bmp"));
        D.PageControl->setCurrentIndex(1);
        D.SpinWd->setValue(20);
        D.SpinHt->setValue(10);
        D.btnOk->click();
    });
    form->findChild<QAction*>("actFileOpenCombined")->trigger();
    SetNonInteractive(true);
    ASSERT_EQ(Edits().size(), 1u);
    EXPECT_EQ(Edits()[0]->Document->GetCount(), 20);
    EXPECT_EQ(Edits()[0]->Document->GetWidth(), 20);
}

}  // namespace
