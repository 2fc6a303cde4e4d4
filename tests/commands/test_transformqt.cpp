// The Resample, Enlarge Canvas and Color Depth dialogs in the main window, offscreen: their
// edits linked as the rules say, OK doing the command on the image window's document with
// one undo step, Cancel doing nothing; Crop's enabled state, Fit to Image, and Separate
// Animated Area opening its two new windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "commands/qt/transformqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/qt_app.h"

using namespace kv;
using namespace kvtest;

namespace {

// Gives each test a main window with one image window on a three-frame, 10 x 6, 24-bit document. A
// 2 x 2 block on black moves one pixel to the right per frame; the sizes, pixels and colour counts
// checked below are all worked out from that picture.
class TransformInMainWindow : public TMainWindowTest {
protected:
    TransformInMainWindow() : TMainWindowTest(true) {}
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        edit = CreateEditWindow(*form);
        auto d = std::make_unique<TFrameList>();
        for (int i = 0; i < 3; ++i) {
            TFrame* f = d->AddFrame(false);
            // Only the first frame sets a size. The later frames are painted without one, so the
            // fixture relies on AddFrame giving them a layer to match.
            if (i == 0)
                f->Layers->SetSize(10, 6, 24);
            TDIBSurface& s = *f->Layers->GetRealLayer(0)->GetSurface();
            s.FillRect(TRect{0, 0, 10, 6}, 0x000000);
            // Right and bottom are exclusive: frame 0 has the block on columns 2 and 3, frame 2 on
            // columns 4 and 5, each on rows 1 and 2.
            s.FillRect(TRect{2 + i, 1, 4 + i, 3}, 0x204060u);
            // The layer was painted directly, so the composite is brought up to date before the
            // window gets the document.
            f->Layers->UpdateComposite();
        }
        edit->SetDocument(std::move(d));
        QApplication::processEvents();
        form->UpdateActions();
    }
    // Reads through the window on each call, because SetUp moves the document into it; usable only
    // once SetUp has run.
    TFrameList& Doc() { return *edit->Document; }
    TFormEdit* edit = nullptr;
};

TEST_F(TransformInMainWindow, ResampleDialogLinksItsEditsAndOkResamplesEveryFrame)
{
    // Both settings are globals that outlive a dialog, so they are set here rather than taken from
    // whatever ran earlier. OK writes the filter choice back, as checked after the dialog.
    ResampleKeepAspectRatio = true;
    ResampleAntialiasing = true;
    WhenShown<TFormResample>([](TFormResample& d) {
        EXPECT_EQ(d.UpDownWd->value(), 10);
        EXPECT_EQ(d.UpDownHt->value(), 6);
        EXPECT_FALSE(d.BtnOk->isEnabled());
        EXPECT_TRUE(d.CheckAspect->isChecked());
        EXPECT_FALSE(d.UpDownPercWd->isEnabled());
        // With the aspect kept, 15 / 10 is 150 percent, so the height follows as 6 * 1.5 = 9.
        d.UpDownWd->setValue(15);
        EXPECT_EQ(d.UpDownHt->value(), 9);
        EXPECT_EQ(d.UpDownPercWd->value(), 150);
        EXPECT_EQ(d.UpDownPercHt->value(), 150);
        EXPECT_TRUE(d.BtnOk->isEnabled());
        d.RadioPerc->click();
        EXPECT_TRUE(d.UpDownPercWd->isEnabled());
        EXPECT_FALSE(d.UpDownWd->isEnabled());
        // Percentages count from the document's 10 x 6, not from the 15 x 9 just entered: 200
        // gives 20 x 12, not 30 x 18.
        d.UpDownPercWd->setValue(200);
        EXPECT_EQ(d.UpDownWd->value(), 20);
        EXPECT_EQ(d.UpDownHt->value(), 12);
        d.CheckFilter->setChecked(false);
        d.BtnOk->click();
    });
    Trigger("actFormatResample");
    EXPECT_EQ(Doc().GetWidth(), 20);
    EXPECT_EQ(Doc().GetHeight(), 12);
    EXPECT_EQ(Doc().GetUndoCount(), 1);
    EXPECT_FALSE(ResampleAntialiasing);
    // By whole pixels: the block of frame 2 at (4, 1)-(6, 3) is now (8, 2)-(12, 6).
    TDIBSurface& s = *Doc().GetFrame(2)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(s.GetPixel(8, 2), 0x204060u);
    EXPECT_EQ(s.GetPixel(11, 5), 0x204060u);
    // Column 12 is the first one past the doubled block, so it must still be pure black, with no
    // blended edge.
    EXPECT_EQ(s.GetPixel(12, 5), 0u);
    // Cancel changes nothing.
    WhenShown<TFormResample>([](TFormResample& d) {
        d.UpDownWd->setValue(3);
        d.btnCancel->click();
    });
    Trigger("actFormatResample");
    EXPECT_EQ(Doc().GetWidth(), 20);
    EXPECT_EQ(Doc().GetUndoCount(), 1);
}

TEST_F(TransformInMainWindow, EnlargeCanvasRefusesTheSameSizeAndPlacesAtTheAnchor)
{
    UseSecondColor = false;
    // The dialog's handler holds this by reference, so it must live until Trigger returns.
    TRecordingBoxes boxes;
    WhenShown<TFormExpand>([&boxes](TFormExpand& d) {
        EXPECT_EQ(d.GetAnchor(), 4);
        EXPECT_EQ(d.PosButtons[4]->text(), QString::fromUtf8("\u25CF"));
        EXPECT_EQ(d.PosButtons[0]->text(), QString::fromUtf8("\u2196"));
        // The canvas can only grow.
        d.UpDownWidth->setValue(4);
        EXPECT_EQ(d.GetWidth(), 10);
        // The size is still 10 x 6 here, so OK shows one message and leaves the dialog open for
        // the next steps.
        d.BtnOk->click();
        EXPECT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(d.isVisible());
        d.PosButtons[8]->click();
        EXPECT_EQ(d.GetAnchor(), 8);
        // The dot is now on button 8. The centre is its upper-left neighbour and takes that arrow,
        // while button 0 no longer touches it and goes blank.
        EXPECT_EQ(d.PosButtons[4]->text(), QString::fromUtf8("\u2196"));
        EXPECT_EQ(d.PosButtons[0]->text(), QString());
        // Growing by 3 each way with the bottom-right anchor puts all the new space to the left
        // and above, which moves the picture by (3, 3).
        d.UpDownWidth->setValue(13);
        d.UpDownHeight->setValue(9);
        d.BtnOk->click();
    });
    Trigger("actFormatExpand");
    EXPECT_EQ(Doc().GetWidth(), 13);
    EXPECT_EQ(Doc().GetHeight(), 9);
    EXPECT_EQ(Doc().GetUndoCount(), 1);
    TDIBSurface& s = *Doc().GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    EXPECT_EQ(s.GetPixel(5, 4), 0x204060u);  // (2, 1) moved by (3, 3)
}

TEST_F(TransformInMainWindow, ColorDepthDialogConvertsTheDocument)
{
    WhenShown<TFormConv>([](TFormConv& d) {
        EXPECT_TRUE(d.TypeButtons[0]->isChecked());
        EXPECT_EQ(d.GetBitCount(), 8);
        EXPECT_TRUE(d.UpDownCol->isEnabled());
        d.TypeButtons[2]->click();
        EXPECT_FALSE(d.FormatButtons[0]->isVisible());
        EXPECT_FALSE(d.UpDownCol->isEnabled());
        d.TypeButtons[0]->click();
        d.FormatButtons[1]->click();  // 4 bits
        // Four bits can index 2^4 = 16 colours, so the limit follows the chosen format.
        EXPECT_EQ(d.UpDownCol->maximum(), 16);
        d.UpDownCol->setValue(2);
        d.btnOk->click();
    });
    Trigger("actFormatFile");
    // Asking for two colours limits the palette only; the depth stays at the 4 bits chosen.
    EXPECT_EQ(Doc().GetBpp(), 4);
    EXPECT_EQ(Doc().GetUndoCount(), 1);
    EXPECT_LE(Doc().GetFrame(1)->Layers->GetRealLayer(0)->GetSurface()->CountColors(), 2);
    kv::TUndoChanges changes = 0;
    Doc().Undo(changes);
    EXPECT_EQ(Doc().GetBpp(), 24);
}

TEST_F(TransformInMainWindow, CropFollowsTheSelectionAndFitAndSeparateWork)
{
    EXPECT_FALSE(Enabled("actFormatTrim"));
    // Separate Animated Area: the block moves over (2, 1)-(6, 3) in three frames.
    const size_t windows = Edits().size();
    Trigger("actFormatSeparate");
    ASSERT_EQ(Edits().size(), windows + 2);
    // The new windows come after the existing ones: first the moving area with its three frames,
    // then a single full-size frame.
    EXPECT_EQ(Edits()[windows]->Document->GetCount(), 3);
    EXPECT_EQ(Edits()[windows]->Document->GetWidth(), 4);
    EXPECT_EQ(Edits()[windows]->Document->GetHeight(), 2);
    EXPECT_EQ(Edits()[windows + 1]->Document->GetCount(), 1);
    EXPECT_EQ(Edits()[windows + 1]->Document->GetWidth(), 10);
    EXPECT_EQ(Doc().GetUndoCount(), 0);
    // The actions work on the active image window, so the source is made active again before its
    // selection and crop are tested.
    form->GetMdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(edit->parentWidget()));
    QApplication::processEvents();
    TFastLayerList& s = *Doc().GetFrame(0)->Layers;
    // Exclusive edges again: 7 - 1 by 4 - 1 gives the 6 x 3 left after the crop.
    s.Selection->SelectRect(TRect{1, 1, 7, 4});
    EXPECT_TRUE(Enabled("actFormatTrim"));
    EXPECT_FALSE(Enabled("actFormatSeparate"));
    Trigger("actFormatTrim");
    EXPECT_EQ(Doc().GetWidth(), 6);
    EXPECT_EQ(Doc().GetHeight(), 3);
    EXPECT_EQ(Doc().GetUndoCount(), 1);
    // Fit to Image: the top-left colour is the background, the blocks the content.
    Trigger("actFormatCropAuto");
    // The crop moved the blocks by (-1, -1), so over the three frames they cover (1, 0)-(5, 2).
    // That leaves the corner pixel as background and gives 4 x 2; fitting to frame 0 alone would
    // give a width of 2.
    EXPECT_EQ(Doc().GetWidth(), 4);
    EXPECT_EQ(Doc().GetHeight(), 2);
    EXPECT_EQ(Doc().GetUndoCount(), 2);
}

}  // namespace
