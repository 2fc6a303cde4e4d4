// Edit > Stroke's dialog and command: the contents offered by the layer, Inside only, OK's
// state for the pattern sources, what OK remembers, and the command painting the band with
// the dialog's values as one undo step.
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "commands/fillstroke.h"
#include "commands/qt/strokedlg.h"
#include "document/cgs.h"
#include "formats/dialogs/selectfile.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

using namespace kv;

namespace {

// Dialog tests build TFormStroke directly and call done() rather than showing it. Values pass
// between dialogs through the global StrokeSettings, so each test starts and ends with that global
// at its defaults.
class StrokeDialogTest : public kvtest::TMainWindowTest {
protected:
    void SetUp() override
    {
        kvtest::TMainWindowTest::SetUp();
        StrokeSettings = TStrokeSettings{};
        // An empty clipboard matters to PatternSourcesNeedTheirPattern, which expects contents 2
        // to have no pattern; a picture left by an earlier test could enable OK there.
        Clipboard().Clear();
    }
    void TearDown() override
    {
        StrokeSettings = TStrokeSettings{};
        Clipboard().Clear();
        kvtest::TMainWindowTest::TearDown();
    }
    // Writes a one-colour 24-bit bitmap and returns its path. Each call overwrites the same
    // pic.bmp, so a test can hold only one such picture at a time.
    std::string Picture(int W, int H)
    {
        TDIBSurface s;
        s.SetSize(W, H, 24);
        s.FillRect(TRect{0, 0, W, H}, 0x336699);
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        return f;
    }
};

TEST_F(StrokeDialogTest, WithoutAlphaThreeContentsAndNoOpacity)
{
    // Index 3 exists only in the four-entry list of a layer with alpha; it is set before the
    // dialog is built so that it arrives as a remembered value.
    StrokeSettings.Contents = 3;
    TFormStroke dlg;
    dlg.SetAlphaLayer(false);
    EXPECT_EQ(dlg.ComboMode->count(), 3);
    // A remembered Clear falls back to the current colour.
    EXPECT_EQ(dlg.GetContents(), 0);
    // The dialogs are not shown, so isVisible() would be false in both cases; isHidden() tells an
    // explicitly hidden slider from one whose parent is merely not open.
    EXPECT_TRUE(dlg.BarOpa->isHidden());
    TFormStroke withAlpha;
    withAlpha.SetAlphaLayer(true);
    EXPECT_EQ(withAlpha.ComboMode->count(), 4);
    EXPECT_FALSE(withAlpha.BarOpa->isHidden());
}

TEST_F(StrokeDialogTest, InsideOnlyAlwaysGivesInside)
{
    // Location counts 0 inside, 1 centre, 2 outside.
    StrokeSettings.Location = 2;
    TFormStroke dlg;
    EXPECT_TRUE(dlg.RadioOutside->isChecked());
    dlg.SetInsideOnly(true);
    EXPECT_FALSE(dlg.RadioOutside->isEnabled());
    dlg.done(QDialog::Accepted);
    EXPECT_EQ(StrokeSettings.Location, 0);
}

TEST_F(StrokeDialogTest, PatternSourcesNeedTheirPattern)
{
    TFormStroke dlg;
    dlg.SetAlphaLayer(true);
    dlg.SetContents(2);
    EXPECT_FALSE(dlg.BtnOk->isEnabled());
    EXPECT_FALSE(dlg.OkEnabled());
    // Without its pattern OK is refused even when pressed by other means.
    dlg.done(QDialog::Accepted);
    // Still the 0 from SetUp: the refused OK must not have stored contents 2.
    EXPECT_EQ(StrokeSettings.Contents, 0);
    dlg.SetContents(1);
    dlg.ComboFile->SetText(tmp.Path() + "missing.png");
    EXPECT_FALSE(dlg.OkEnabled());
    dlg.ComboFile->SetText(Picture(4, 4));
    EXPECT_TRUE(dlg.OkEnabled());
    dlg.SetContents(0);
    EXPECT_TRUE(dlg.BtnOk->isEnabled());
}

TEST_F(StrokeDialogTest, OkRemembersTheValuesAndThePatternList)
{
    const std::string pic = Picture(4, 4);
    // A blank line, a missing file and an existing one, separated by CRLF; of the three only pic
    // should reach the combo box.
    FillImageText = "  \r\n" + tmp.Path() + "gone.png\r\n" + pic;
    TFormStroke dlg;
    dlg.SetAlphaLayer(true);
    // Only existing files are listed.
    EXPECT_EQ(dlg.ComboFile->GetItems().size(), 1);
    dlg.SpinWd->setValue(5);
    dlg.RadioCenter->setChecked(true);
    dlg.SetContents(1);
    dlg.CheckTrans->setChecked(true);
    dlg.BarOpa->setValue(100);
    dlg.done(QDialog::Accepted);
    EXPECT_EQ(StrokeSettings.Width, 5);
    EXPECT_EQ(StrokeSettings.Location, 1);
    EXPECT_EQ(StrokeSettings.Contents, 1);
    EXPECT_TRUE(StrokeSettings.Preserve);
    EXPECT_EQ(StrokeSettings.Opacity, 100);
    // The test never sets the file text, so this path can only come from the list the dialog
    // loaded.
    EXPECT_EQ(StrokeSettings.FileName, pic);
    EXPECT_EQ(FillImageText, pic);
    // The next dialog shows them.
    TFormStroke next;
    EXPECT_EQ(next.SpinWd->value(), 5);
    EXPECT_TRUE(next.RadioCenter->isChecked());
}

// A match is moved to the front in its new spelling, so "/b.PNG" replaces "/B.png" and the count
// stays 3. A blank name changes nothing.
TEST(FillImageList, MoveToTopComparesWithoutCase)
{
    std::vector<std::string> list{"/a.png", "/B.png", "/c.png"};
    MoveFileToTop(list, "/b.PNG");
    EXPECT_EQ(list, (std::vector<std::string>{"/b.PNG", "/a.png", "/c.png"}));
    MoveFileToTop(list, "  ");
    EXPECT_EQ(list.size(), 3u);
    MoveFileToTop(list, "/d.png");
    EXPECT_EQ(list.front(), "/d.png");
    StoreFillImages({" /x.png ", "", "/y.png"});
    EXPECT_EQ(FillImageText, "/x.png\r\n/y.png");
    // The list is global and this test has no fixture to restore it.
    FillImageText.clear();
}

TEST_F(StrokeDialogTest, EditStrokePaintsTheBandWithTheDialogsValues)
{
    ASSERT_TRUE(OpenEditWindow(*form, Picture(12, 10)));
    QApplication::processEvents();
    TFormEdit* e = Edits().front();
    TFastLayerList& s = *e->GetCurrentLayers();
    EXPECT_FALSE(Enabled("actEditStroke"));
    s.Selection->SelectRect(TRect{2, 2, 8, 8});
    s.SetSelectionActive(true);
    ASSERT_TRUE(Enabled("actEditStroke"));
    StrokeSettings.Width = 2;
    // Without a user the dialog is answered with its values at once.
    Trigger("actEditStroke");
    ASSERT_EQ(e->Document->GetUndoCount(), 1);
    auto& surface = *static_cast<TFastLayer*>(s.GetLayer(0))->Surface;
    int changed = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // Width 2 at the default inside location: the 6 x 6 selection covers 2 to 7 on both
            // axes, and only the 2 x 2 core at 4 and 5 stays unpainted.
            const bool band = x >= 2 && x < 8 && y >= 2 && y < 8 && (x < 4 || x >= 6 || y < 4 || y >= 6);
            // Painted means different from the picture's colour, so the check does not depend on
            // which colour the stroke uses.
            changed += surface.GetPixel(x, y) != 0x336699;
            EXPECT_EQ(surface.GetPixel(x, y) != 0x336699, band) << x << "," << y;
        }
    EXPECT_EQ(changed, 36 - 4);
}

}  // namespace
