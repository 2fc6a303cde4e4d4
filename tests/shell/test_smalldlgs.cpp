// The small shared dialogs and controls offscreen: the confirmation box's answer and check
// box, the pen options' enabling rule, the bookmark editor's rows and actions, the font
// preset's refusal of an empty name, the thumbnail placement and colouring, the pop-up panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/smalldlgs.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/shell/qt_app.h"

using namespace kv;
using namespace kvtest;

namespace {

const std::string LangDir = std::string(KORVELLE_TEST_DATA) + "/../../resources/lang";

class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare English captions, so the global manager is built from the resource
        // folder before each of them. TearDown drops it again, which keeps one test's language
        // state from reaching the next.
        LangManager = std::make_unique<TLangManager>(LangDir);
        LangManager->ApplyLanguage();
    }
    void TearDown() override
    {
        LangManager.reset();
        // ConfirmKeepsTheCheckBoxWhateverTheAnswer switches this off to get a real modal box.
        // Setting it back here also covers a test that ends early on a failed assertion.
        SetNonInteractive(true);
    }
};

}  // namespace

TEST_F(SmallDialogs, ConfirmKeepsTheCheckBoxWhateverTheAnswer)
{
    SetNonInteractive(false);
    struct TCase {
        bool Tick;
        bool Ok;
        int Result;
        bool Checked;
    } cases[] = {{true, false, 2, true}, {false, true, 1, false}, {true, true, 1, true}};
    for (const TCase& c : cases) {
        bool checked = false;
        // ShowConfirm does not return until the box is answered, so the answer has to be queued
        // before the call. The zero timer fires inside the box's own event loop, where the form is
        // the active modal widget. The references it captures stay valid because the call ends
        // within the same pass of the loop.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TFormConfirm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle().toStdString(), "Confirmation");
            EXPECT_EQ(form->btnOk->text().toStdString(), "OK");
            EXPECT_EQ(form->btnCancel->text().toStdString(), "Cancel");
            // The layout: box below the text, buttons below the box, Cancel right of OK.
            EXPECT_EQ(form->CheckBox->y(), form->LabelMes->geometry().bottom() + 1 + 12);
            // QRect::bottom() is the last row inside the rectangle, that is y + height - 1. Adding
            // 1 gives the first free row, and 16 is the real gap. The same holds for right() in
            // the next check.
            EXPECT_EQ(form->btnOk->y(), form->CheckBox->geometry().bottom() + 1 + 16);
            EXPECT_EQ(form->btnCancel->x(), form->btnOk->geometry().right() + 1 + 4);
            form->CheckBox->setChecked(c.Tick);
            (c.Ok ? form->btnOk : form->btnCancel)->click();
        });
        EXPECT_EQ(ShowConfirm("Apply to every selected frame?", "Don't ask again", checked), c.Result);
        // The box's state is handed back on Cancel as well: the first case ticks it, cancels, and
        // expects result 2 with checked true.
        EXPECT_EQ(checked, c.Checked);
    }
    // Without a user: the default, and the box says so on stderr.
    SetNonInteractive(true);
    bool checked = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowConfirm("Go on?", "Don't ask again", checked), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Confirmation: Go on?\n");
    EXPECT_TRUE(checked);
}

TEST_F(SmallDialogs, PenOptionsReleaseFollowsDesensitize)
{
    TFormPenOpt form;
    EXPECT_EQ(form.CheckDesense->text().toStdString(), "Steady the stroke");
    form.SetExceptReleased(true);  // before Desensitize: no effect
    EXPECT_FALSE(form.CheckRelease->isChecked());
    form.SetDesensitize(true);
    EXPECT_TRUE(form.CheckRelease->isEnabled());
    form.SetExceptReleased(true);
    EXPECT_TRUE(form.GetExceptReleased());
    form.CheckDesense->click();  // untick
    EXPECT_FALSE(form.GetDesensitize());
    EXPECT_TRUE(form.CheckRelease->isChecked());
    // The getter needs both boxes. Unticking Desensitize leaves the release box ticked, yet the
    // option reads as false, so callers should ask the getter and not the check box.
    EXPECT_FALSE(form.GetExceptReleased());
}

TEST_F(SmallDialogs, BookmarkEditor)
{
    TFormDelFolder form("/b\r\n\r\n/a\r\n/c\n");
    ASSERT_EQ(form.ListView->count(), 3);  // empty lines are no rows
    EXPECT_FALSE(form.actDel->isEnabled());
    EXPECT_TRUE(form.actSort->isEnabled());
    form.ListView->setCurrentRow(0);
    EXPECT_FALSE(form.actUp->isEnabled());
    // With row 0 current, moving down swaps "/b" and "/a", and the selection goes with the moved
    // item to row 1. GetText joins the rows with CR LF, whatever line ends came in, and puts none
    // after the last.
    form.actDown->trigger();
    EXPECT_EQ(form.GetText(), "/a\r\n/b\r\n/c");
    EXPECT_EQ(form.ListView->currentRow(), 1);
    form.ListView->setCurrentRow(2);
    EXPECT_FALSE(form.actDown->isEnabled());
    form.actDel->trigger();  // the last row: the new last row is selected
    EXPECT_EQ(form.ListView->currentRow(), 1);
    form.actSort->trigger();
    EXPECT_EQ(form.GetText(), "/a\r\n/b");
    // Clear asks first; without a user the answer is Cancel.
    testing::internal::CaptureStderr();
    form.actClr->trigger();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korvelle: Remove every item?\n");
    EXPECT_EQ(form.ListView->count(), 2);
    // Closing with the window's close button stores the list.
    FavFolderText = "";
    form.show();
    form.close();
    EXPECT_EQ(FavFolderText, "/a\r\n/b");
}

TEST_F(SmallDialogs, FontPresetNeedsAName)
{
    TRecordingBoxes boxes;
    TFormFontPreset form;
    form.show();
    // Accepting with an empty name must leave the form open after one message. The second done(1),
    // made once the name is set, closes it with result 1.
    form.done(1);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Korvelle");
    EXPECT_EQ(boxes.Shown[0].Text, "Specify at least one item.");
    form.EditName->setText("Title");
    form.done(1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), 1);
}

TEST_F(SmallDialogs, ThumbnailsAndTheirColours)
{
    // 16-pixel images in 40-pixel items: factor 2, centred.
    EXPECT_EQ(TThumbCombo::ThumbRect(QRect(0, 0, 40, 40), QSize(16, 16), 40), QRect(4, 4, 32, 32));
    // Here 10 / 16 would give factor 0, but the image is never shrunk, so it stays 16 by 16.
    // Across, it is centred: 10 + (20 - 16) / 2 = 12. Downwards, centring would give 5 + (10 - 16)
    // / 2 = 2, above the item, so the top stays at 5.
    EXPECT_EQ(TThumbCombo::ThumbRect(QRect(10, 5, 20, 10), QSize(16, 16), 10), QRect(12, 5, 16, 16));
    // Only the blue part of a pixel chooses its colour. The second pixel is bright yellow, yet its
    // blue is 0, so it takes the second colour; the first is almost black, but its blue of 1
    // selects the first colour.
    QImage pen(2, 1, QImage::Format_RGB32);
    pen.setPixel(0, 0, qRgb(0, 0, 1));
    pen.setPixel(1, 0, qRgb(255, 255, 0));
    TThumbCombo combo;
    combo.SetImages({pen, pen});
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.GetItemHeight(), 1);
    combo.SetFirstColor(QColor(10, 20, 30));
    combo.SetSecondColor(QColor(200, 100, 50));
    combo.setCurrentIndex(1);
    const QImage coloured = combo.GetColoredBitmap();
    EXPECT_EQ(coloured.pixelColor(0, 0), QColor(10, 20, 30));   // blue not 0
    EXPECT_EQ(coloured.pixelColor(1, 0), QColor(200, 100, 50));  // blue 0
    combo.SetImages({});
    EXPECT_EQ(combo.count(), 0);
    EXPECT_TRUE(combo.GetBitmap().isNull());
}

TEST_F(SmallDialogs, AThumbnailComboMakesItsListWhenItFirstOpens)
{
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(Qt::white);
    QWidget host;
    auto* combo = new TThumbCombo(&host);
    combo->SetImages({tile, tile, tile});
    combo->setCurrentIndex(2);
    host.show();
    QApplication::processEvents();
    // Shown closed, the box has no list yet.
    EXPECT_EQ(combo->findChild<QAbstractItemView*>(), nullptr);
    combo->showPopup();
    QApplication::processEvents();
    // QComboBox::view() builds the list when there is none, so it is asked only now. The check on
    // the closed box uses findChild, which creates nothing.
    QAbstractItemView* view = combo->view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // Its rows are the thumbnails' height and the margin.
    EXPECT_EQ(view->visualRect(view->model()->index(0, 0)).height(), 8 + 4);
    combo->hidePopup();
    combo->showPopup();
    EXPECT_EQ(view->visualRect(view->model()->index(1, 0)).height(), 8 + 4);
    combo->hidePopup();
    EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(SmallDialogs, PopupPanelClosesOnceAndStartsAfresh)
{
    QWidget host;
    auto* panel = new TPopupPanel(&host);
    panel->resize(60, 40);
    int exits = 0;
    QWidget* exitedFrom = nullptr;
    panel->OnExit = [&](QWidget* Sender) {
        ++exits;
        exitedFrom = Sender;
    };
    panel->Popup(100, 120);
    QWidget* first = panel->GetPopupForm();
    ASSERT_NE(first, nullptr);
    // While it is popped up, the panel is a child of the pop-up form, which takes the panel's
    // size. ClosePopup must give it back to its host and hide it, as checked below.
    EXPECT_EQ(panel->parentWidget(), first);
    EXPECT_TRUE(panel->IsPoppedUp());
    EXPECT_EQ(first->size(), QSize(60, 40));
    panel->KeepOpen = true;  // its dialog shows another window: the pop-up stays
    panel->ClosePopup();
    EXPECT_TRUE(panel->IsPoppedUp());
    panel->KeepOpen = false;
    // The second call finds nothing open and must not report again, so exits stays at 1. A new
    // Popup afterwards counts afresh and ends with its own report.
    panel->ClosePopup();
    panel->ClosePopup();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitedFrom, first);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_FALSE(panel->isVisible());
    QApplication::processEvents();
    panel->Popup(0, 0);
    EXPECT_NE(panel->GetPopupForm(), nullptr);
    EXPECT_TRUE(panel->IsPoppedUp());
    panel->ClosePopup();
    EXPECT_EQ(exits, 2);
}
