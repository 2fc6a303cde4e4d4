// File > Export in the main window, offscreen: numbered files with their index into the
// folder chosen, the combined image through the save dialog with the cells in its index, the
// prefix kept by the image window, and Cancel writing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "commands/qt/filecmdsqt.h"
#include "document/cgs.h"
#include "editor/doclife.h"
#include "editor/qt/edits.h"
#include "formats/dialogs/exps.h"
#include "platform/classes.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

namespace fs = std::filesystem;

class ExportInMainWindow : public TMainWindowTest {
protected:
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        oldBrowser = SetFolderBrowser([this](const std::string&, const std::string&) { return out; });
        fs::create_directory(out);
        edit = CreateEditWindow(*form);
        auto d = std::make_unique<TFrameList>();
        for (int i = 0; i < 3; ++i) {
            TFrame* f = d->AddFrame(false);
            if (i == 0)
                f->Layers->SetSize(8, 6, 24);
            f->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 8, 6}, 0x204060u * uint32_t(i + 1));
            f->Layers->UpdateComposite();
            f->Name = "f" + std::to_string(i);
        }
        // The document moves into the window, which owns it from here on. The child is then taken
        // from the main window and set again, so that the form takes it up with its three frames
        // in place.
        edit->SetDocument(std::move(d));
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(edit);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        SetFolderBrowser(oldBrowser);
        TMainWindowTest::TearDown();
    }
    // Runs File > Export with the dialog filled by Fill, then OK (or Cancel).
    void Export(const std::function<void(TFormExport&)>& Fill, bool Ok = true)
    {
        // The dialog is modal, so TriggerAction doesn't return until it closes. The timer is
        // therefore queued first and fires inside the dialog's own event loop, where it fills the
        // fields and clicks. The references it captures stay valid because this call is still
        // waiting.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TFormExport*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            Fill(*d);
            (Ok ? d->BtnOk : d->btnCancel)->click();
        });
        TriggerAction(*form, "actFileExport");
    }
    static void CheckColumns(TFormExport& D, std::set<std::string> Keys)
    {
        D.CheckCSV->setChecked(true);
        // Each item is set one way or the other, so columns left checked by an earlier export
        // can't slip into the index.
        for (int i = 0; i < D.ListCsv->count(); ++i)
            D.ListCsv->item(i)->setCheckState(Keys.count(D.GetCsvColumnKey(i)) ? Qt::Checked : Qt::Unchecked);
    }

    // The tests append file names directly, so the slash at the end is needed. The folder tmp
    // belongs to the base class and exists before this member is set.
    std::string out = tmp.Path() + "out/";
    TFormEdit* edit = nullptr;
    TFolderBrowser oldBrowser;
};

}  // namespace

TEST_F(ExportInMainWindow, NumberedFilesWithTheirIndexIntoTheChosenFolder)
{
    Export([](TFormExport& D) {
        D.ComboType->setCurrentIndex(0);
        D.ComboExt->setCurrentIndex(D.ComboExt->findText("*.bmp"));
        D.ComboName->setCurrentIndex(0);
        // Two digits from 9 cross into two-figure numbers: 09, 10, 11.
        D.SpinDigits->setValue(2);
        D.SpinStartNo->setValue(9);
        D.EditPre->setText("w");
        CheckColumns(D, {"Name", "FileName", "Width"});
    });
    EXPECT_EQ(FileNamesIn(out), (std::set<std::string>{"w09.bmp", "w10.bmp", "w11.bmp", "w.csv"}));
    // The columns follow the order of the dialog's list. The set passed to CheckColumns sorts
    // "FileName" before "Name", yet the index has the name first.
    EXPECT_EQ(ReadFile(out + "w.csv"), "\"Name\",\"File name\",\"Width\"\r\n"
                                       "\"f0\",\"w09.bmp\",\"8\"\r\n\"f1\",\"w10.bmp\",\"8\"\r\n\"f2\",\"w11.bmp\",\"8\"\r\n");
    TDIB back;
    TFileStream in(out + "w10.bmp", TFileMode::fmOpenRead);
    back.LoadFromStream(in);
    EXPECT_EQ(back.GetPixel(3, 3), 0x204060u * 2);

    // The window keeps its prefix for the next export.
    Export([](TFormExport& D) {
        EXPECT_EQ(D.GetPrefix(), "w");
    }, false);
}

TEST_F(ExportInMainWindow, TheCombinedImageGoesThroughTheSaveDialog)
{
    const std::string sheet = out + "sheet";
    // The answer has no extension, just a type, so the export has to build "sheet.bmp" and put
    // "sheet.csv" next to it.
    TSaveDialogProc old = SetSaveDialog([&](TSaveDialogRequest& R) {
        R.FileName = sheet;
        R.Type = "bmp";
        return true;
    });
    Export([](TFormExport& D) {
        D.ComboType->setCurrentIndex(1);
        D.UpDownCol->setValue(2);
        D.UpDownPad->setValue(1);
        CheckColumns(D, {"X", "Y", "Column", "Row"});
    });
    SetSaveDialog(old);
    EXPECT_EQ(FileNamesIn(out), (std::set<std::string>{"sheet.bmp", "sheet.csv"}));
    // Cells of 8 x 6 with a padding of 1 repeat every 10 pixels across and every 8 down. The
    // second frame starts at x = 11, the third in the next row at y = 9.
    EXPECT_EQ(ReadFile(out + "sheet.csv"), "\"X\",\"Y\",\"Column\",\"Row\"\r\n"
                                           "\"1\",\"1\",\"0\",\"0\"\r\n\"11\",\"1\",\"1\",\"0\"\r\n\"1\",\"9\",\"0\",\"1\"\r\n");
    TDIB back;
    TFileStream in(out + "sheet.bmp", TFileMode::fmOpenRead);
    back.LoadFromStream(in);
    // Two columns of 10 make 20, and two rows of 8 make 16; the empty fourth cell still takes its
    // room.
    EXPECT_EQ(back.Width, 20);
    EXPECT_EQ(back.Height, 16);
}

TEST_F(ExportInMainWindow, CancelWritesNothing)
{
    Export([](TFormExport& D) { CheckColumns(D, {"Name"}); }, false);
    EXPECT_TRUE(FileNamesIn(out).empty());
    // The folder browser cancelled.
    SetFolderBrowser([](const std::string&, const std::string&) { return std::string(); });
    // OK is clicked this time, and the empty path from the browser is what stops the export.
    Export([](TFormExport& D) { D.ComboType->setCurrentIndex(0); });
    EXPECT_TRUE(FileNamesIn(out).empty());
}
