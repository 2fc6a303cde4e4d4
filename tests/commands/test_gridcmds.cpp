// The custom-grid dialogs and their rules: captions of further grids, the divided snap step,
// the colour swatches, and the list's add, edit, reorder and delete written to grid.xml only
// when something changed.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>

#include "commands/gridcmds.h"
#include "commands/qt/griddlgs.h"
#include "platform/msgbox.h"
#include "shell/gridsets.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// Checks the custom grids at three levels: the plain rules for captions, snap steps and swatches,
// the list editing behind the dialogs, and the dialogs themselves, driven through their widgets
// without being shown. The list editor and the list dialog work directly on the grid sets handed
// to them, and a file in a temporary folder is read back to prove what was written. An untouched
// list must leave no file behind. The simple dialog also shares its last divisions through two
// globals, which its test resets at both ends.
TEST(GridRules, FurtherGridCaptions)
{
    const struct {
        TGridData Grid;
        const char* Caption;
    } cases[] = {
        {TGridData{2, 3, 8, 8, true, 0x0000FF, -1}, "8x8 (2,3)  (1) 0000FF  (2) Transparent"},
        {TGridData{0, 0, 16, 4, false, 0x123456, 0}, "16x4 (0,0)"},
        {TGridData{1, 0, 5, 6, true, 0xABCDEF, 0}, "5x6 (1,0)  (1) ABCDEF  (2) 000000"},
    };
    // The start point comes first in the data but second in the caption. With the colour flag off
    // the colours are left out, even 0x123456; with it on, -1 gives the word passed in, while 0 is
    // plain black, "000000".
    for (const auto& c : cases)
        EXPECT_EQ(OtherGridCaption(c.Grid, "Transparent"), c.Caption);
}

TEST(GridRules, DividedSnapStep)
{
    const struct {
        int W, H, NX, NY, X, Y;
    } cases[] = {{100, 60, 10, 4, 10, 15}, {33, 20, 4, 0, 8, 0}, {10, 10, -1, 3, 0, 3}, {5, 5, 10, 10, 0, 0}};
    for (const auto& c : cases) {
        // The division drops the remainder: 33 into 4 parts gives 8. A count of 0 or less gives
        // step 0, and so do more parts than pixels, as 5 into 10.
        const TPoint p = DividedSnapStep(c.W, c.H, c.NX, c.NY);
        EXPECT_EQ(p.X, c.X);
        EXPECT_EQ(p.Y, c.Y);
    }
}

TEST(GridRules, SwatchesAreTheColourOrAChecker)
{
    // Cells of 24 div 4 = 6 by 16 div 3 = 5; grey where column and row parity agree.
    EXPECT_EQ(SwatchPixel(-1, 0, 0, 24, 16), 0xE0E0E0u);
    // x = 6 starts column 1 while the row is still 0, so the parities differ and the cell is
    // white.
    EXPECT_EQ(SwatchPixel(-1, 6, 0, 24, 16), 0xFFFFFFu);
    EXPECT_EQ(SwatchPixel(-1, 0, 5, 24, 16), 0xFFFFFFu);
    EXPECT_EQ(SwatchPixel(-1, 6, 5, 24, 16), 0xE0E0E0u);
    EXPECT_EQ(SwatchPixel(0x0000FF, 3, 3, 24, 16), 0x0000FFu);
    EXPECT_EQ(SwatchTextColor(-1), 0u);
    EXPECT_EQ(SwatchTextColor(0x000000), 0x7F7F7Fu);
    // The expected value matches adding 7F to each channel on its own: FF + 7F = 17E keeps 7E,
    // with no carry into the next channel.
    EXPECT_EQ(SwatchTextColor(0x0000FF), 0x7F7F7Eu);
    const QImage img = CreateColorSwatch(-1, 1);
    EXPECT_EQ(img.size(), QSize(24, 16));
    // The mask drops the alpha byte that QImage::pixel returns above the colour.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xE0E0E0u);
}

TEST(GridList, EditsAreWrittenAndReadBackOnlyWhenChanged)
{
    kvtest::TTempFolder tmp;
    const std::string file = tmp.Path() + "grid.xml";
    TGridDataSets sets;
    sets.LoadDefaults();
    {
        // This editor makes no change, so saving must return false and create no file.
        TGridListEdit edit(sets);
        EXPECT_FALSE(edit.SaveIfModified(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    TGridListEdit edit(sets);
    // The defaults hold four sets, so the first added one gets index 4 and the next 5.
    EXPECT_EQ(edit.AddSimple(12, 6), 4);
    TGridDataSet named;
    named.Reset();
    named.Name = "Tiles";
    named.Main.X = 20;
    named.Main.Y = 10;
    named.Grids.push_back(TGridData{2, 3, 8, 8, true, 0x0000FF, -1});
    EXPECT_EQ(edit.AddSet(named), 5);
    EXPECT_TRUE(edit.SetSteps(0, 9, 7));
    EXPECT_TRUE(edit.Move(5, 1));
    // A move onto its own place or to an index outside the list is refused.
    EXPECT_FALSE(edit.Move(2, 2));
    EXPECT_FALSE(edit.Move(0, 9));
    // After the move the order is 9x7, Tiles, 16, 32, 64, 12x6, so index 2 is the 16 x 16 set. The
    // result is the line to select next, still 2 because another set moved up.
    EXPECT_EQ(edit.Delete(2), 2);  // the 16 x 16 set
    EXPECT_EQ(edit.Delete(9), -1);
    EXPECT_TRUE(edit.SaveIfModified(file));

    TGridDataSets back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.GetCount(), 5);
    EXPECT_EQ(back.GetItem(0)->Main.X, 9);
    EXPECT_EQ(back.GetItem(0)->Main.Y, 7);
    // The whole set is compared, so its name, further grid and transparent colour -1 must all
    // survive the file.
    EXPECT_TRUE(SameGridDataSet(*back.GetItem(1), named));
    EXPECT_EQ(back.GetItem(2)->Main.X, 32);
    EXPECT_EQ(back.GetItem(3)->Main.X, 64);
    EXPECT_EQ(back.GetItem(4)->Main.X, 12);
    EXPECT_EQ(back.GetItem(4)->Main.Y, 6);
}

TEST(GridList, DeletingTheLastLinesSelectsTheNewLastAndThenNone)
{
    TGridDataSets sets;
    sets.LoadDefaults();
    TGridListEdit edit(sets);
    // Deleting the last of four lines moves the selection to the new last one, 2; once the list is
    // empty the result is -1.
    EXPECT_EQ(edit.Delete(3), 2);
    EXPECT_EQ(edit.Delete(0), 0);
    EXPECT_EQ(edit.Delete(1), 0);
    EXPECT_EQ(edit.Delete(0), -1);
    EXPECT_EQ(sets.GetCount(), 0);
}

TEST(GridDialogs, SimpleDialogAxesAndRememberedDivisions)
{
    // The last divisions outlive a dialog, so they are cleared here for a known start and again at
    // the end for later tests.
    LastDividedX = LastDividedY = 0;
    {
        TFormAddSnap dlg;
        dlg.SetGridX(16);
        dlg.SetGridY(1);
        EXPECT_EQ(dlg.GetGridX(), 16);
        // A step of 1 or less is no grid: the axis' box is off.
        EXPECT_FALSE(dlg.CheckSizeY->isChecked());
        EXPECT_EQ(dlg.GetGridY(), 0);
        EXPECT_FALSE(dlg.CheckNumX->isChecked());
        EXPECT_EQ(dlg.GetDividedX(), 0);
        dlg.PageControl->setCurrentIndex(1);
        EXPECT_TRUE(dlg.IsDividedMode());
        dlg.CheckNumX->setChecked(true);
        dlg.SpinNumX->setValue(4);
        // On the divided page the getter follows that page's box, so it gives 4 and no longer the
        // 16 set on the first page.
        EXPECT_EQ(dlg.GetGridX(), 4);
        // The dialog has to be closed as accepted before the globals are checked; the unticked Y
        // axis is remembered as 0.
        dlg.done(QDialog::Accepted);
    }
    EXPECT_EQ(LastDividedX, 4);
    EXPECT_EQ(LastDividedY, 0);
    TFormAddSnap again;
    EXPECT_TRUE(again.CheckNumX->isChecked());
    EXPECT_EQ(again.SpinNumX->value(), 4);
    EXPECT_FALSE(again.CheckNumY->isChecked());
    // Hiding the page removes its tab, so the dialog can no longer be in divided mode.
    again.SetDividedPageVisible(false);
    EXPECT_EQ(again.PageControl->count(), 1);
    EXPECT_FALSE(again.IsDividedMode());
    LastDividedX = LastDividedY = 0;
}

TEST(GridDialogs, AdvancedDialogEditsItsWorkingSet)
{
    TGridDataSet set;
    set.Reset();
    set.Main.X = 16;
    set.Main.Y = 16;
    TFormAddSnapEx dlg;
    dlg.SetGridDataSet(&set);
    EXPECT_EQ(dlg.SpinMainX->value(), 16);
    EXPECT_FALSE(dlg.CheckName->isChecked());
    // Changing a box writes to the dialog's own working set at once, without a separate apply
    // step.
    dlg.SpinMainStartX->setValue(3);
    EXPECT_EQ(dlg.GridDataSet.Main.StartX, 3);
    dlg.SpinOtherX->setValue(8);
    dlg.SpinOtherY->setValue(8);
    dlg.SpinOtherStartX->setValue(2);
    dlg.SpinOtherStartY->setValue(3);
    dlg.CheckOtherColor->setChecked(true);
    // Colours 2 and 3 are the first and second colour of the further grid, as the caption below
    // shows.
    dlg.SetColor(2, 0x0000FF);
    dlg.SetColor(3, -1);
    dlg.AddOther();
    ASSERT_EQ(dlg.ListOther->count(), 1);
    EXPECT_EQ(dlg.ListOther->currentRow(), 0);
    // Only the start is compared, because the word for a transparent colour is the dialog's own
    // text.
    EXPECT_TRUE(dlg.ListOther->item(0)->text().startsWith("8x8 (2,3)  (1) 0000FF  (2) "));
    dlg.SpinOtherX->setValue(4);
    dlg.AddOther();
    dlg.MoveOther(1, 0);
    EXPECT_EQ(dlg.GridDataSet.Grids[0].X, 4);
    EXPECT_EQ(dlg.ListOther->currentRow(), 0);
    dlg.SpinOtherX->setValue(6);
    dlg.ReplaceOther();
    EXPECT_EQ(dlg.GridDataSet.Grids[0].X, 6);
    dlg.ListOther->setCurrentRow(1);
    dlg.DeleteOther();
    ASSERT_EQ(dlg.GridDataSet.Grids.size(), 1u);
    EXPECT_EQ(dlg.ListOther->currentRow(), 0);
    dlg.CheckName->setChecked(true);
    dlg.EditName->setText("Mine");
    dlg.done(QDialog::Accepted);
    EXPECT_EQ(dlg.GridDataSet.Name, "Mine");
    EXPECT_TRUE(IsCustomGridDataSet(dlg.GridDataSet));
}

TEST(GridDialogs, ListDialogAddsEditsDeletesAndWritesOnlyAChange)
{
    kvtest::TTempFolder tmp;
    const std::string file = tmp.Path() + "grid.xml";
    // Add and EditSelected open the simple dialog; without this they would wait for a user.
    SetNonInteractive(true);
    TGridDataSets sets;
    sets.LoadDefaults();
    {
        TFormSnap dlg(sets, file);
        EXPECT_EQ(dlg.ListBox->count(), 4);
        // Nothing can be edited right after opening, before a line is chosen.
        EXPECT_FALSE(dlg.actEditEdit->isEnabled());
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    {
        TFormSnap dlg(sets, file);
        // Without a user the simple dialog takes its defaults: 2 x 2.
        dlg.Add();
        ASSERT_EQ(sets.GetCount(), 5);
        EXPECT_EQ(sets.GetItem(4)->Main.X, 2);
        EXPECT_EQ(dlg.ListBox->currentRow(), 4);
        // A plain set is edited in the simple dialog, which keeps its steps.
        dlg.ListBox->setCurrentRow(1);
        dlg.EditSelected();
        EXPECT_EQ(sets.GetItem(1)->Main.X, 16);
        dlg.MoveLine(4, 0);
        EXPECT_EQ(dlg.ListBox->item(0)->text().toStdString(), "2x2");
        dlg.ListBox->setCurrentRow(4);
        dlg.DeleteSelected();
        EXPECT_EQ(sets.GetCount(), 4);
        EXPECT_EQ(dlg.ListBox->currentRow(), 3);
    }
    // No save is called here: the file is expected once the dialog has gone out of scope.
    TGridDataSets back;
    back.LoadFromFile(file);
    ASSERT_EQ(back.GetCount(), 4);
    EXPECT_EQ(back.GetItem(0)->Main.X, 2);
    EXPECT_EQ(back.GetItem(3)->Main.X, 32);
}

}  // namespace
