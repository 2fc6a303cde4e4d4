// The dialogs of the whole-image transforms in the main window, offscreen, through their
// actions: Rotate with its quick buttons, its angle bar and edit and its position controls;
// Adjust Color previewing on its timer's tick, closed by the window manager after a preview,
// its presets saved to "ColorSet.ini", Preview off; Scroll, Slope and Remove Border with their
// ranges, presets and OK state. OK makes one step, Cancel and closing none; each dialog shown
// for real and answered by the test.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "commands/qt/brightsqt.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/scrollsqt.h"
#include "commands/qt/rotatesqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvmodules.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/document/doc_fixtures.h"
#include "tests/document/layer_fixtures.h"
#include "tests/shell/qt_app.h"
#include "uibase/dxpaintbox.h"

using namespace kv;
using namespace kvtest;

namespace {

class TransformDialogs : public TMainWindowTest {
protected:
    TransformDialogs() : TMainWindowTest(true) {}
    // A 10 x 20 document of one layer at Depth, every pixel its own.
    TFormEdit* OpenDoc(int Depth = 24, int Width = 10, int Height = 20)
    {
        auto d = std::make_unique<TFrameList>();
        d->AddFrame(false)->Layers->SetSize(Width, Height, Depth);
        TFastLayerList& s = *d->GetFrame(0)->Layers;
        Fill(*s.GetRealLayer(0)->GetSurface(), [&](int x, int y) { return Val(Depth, x, y, 3); });
        s.UpdateComposite();
        d->Modified = false;
        TFormEdit* e = CreateEditWindow(*form);
        e->SetDocument(std::move(d));
        e->Life.RememberedLayer = -1;
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }
    static TCustomLayer& Layer(TFormEdit& E) { return *E.Document->GetFrame(0)->Layers->GetRealLayer(0); }
};

}  // namespace

TEST_F(TransformDialogs, RotateDialogKeepsItsBarEditAndPositionInStep)
{
    TFormEdit* e = OpenDoc();
    ASSERT_TRUE(Enabled("actImgRotate"));
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormRotate>([](TFormRotate& d) {
        EXPECT_TRUE(d.CheckCenter->isEnabled());
        EXPECT_FALSE(d.ScrollX->isEnabled()) << "centred: the position bars are off";
        EXPECT_EQ(d.ScrollX->minimum(), -10);
        EXPECT_EQ(d.ScrollY->maximum(), 20);
        // The quick buttons set exactly 90, 270 and 180 degrees.
        for (auto [button, angle] : {std::pair{d.btn90, 90.0}, {d.ToolbarButton972, 270.0}, {d.ToolbarButton973, 180.0}}) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(d.GetAngle(), angle);
        }
        // A typed angle keeps its two decimals; the bar shows tenths.
        d.SpinAngle->setValue(12.34);
        EXPECT_EQ(d.ScrollAngle->value(), 123);
        EXPECT_DOUBLE_EQ(d.GetAngle(), 12.34);
        d.reject();
    });
    Trigger("actImgRotate");
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(*e->Document), before);

    // Not centred: the position is typed and dragged; OK turns the layer with one step.
    WhenShown<TFormRotate>([](TFormRotate& d) {
        QTest::mouseClick(d.btn90, Qt::LeftButton);
        d.CheckCenter->click();
        EXPECT_TRUE(d.ScrollX->isEnabled());
        d.SpinX->setValue(-5);
        EXPECT_EQ(d.ScrollX->value(), -5);
        // The 10 x 20 image fits the 240-pixel box at 12 preview pixels a pixel.
        auto send = [&](QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
            QMouseEvent m(Type, QPointF(At), d.PaintBox->mapToGlobal(QPointF(At)), Qt::LeftButton, Buttons, {});
            QApplication::sendEvent(d.PaintBox, &m);
        };
        send(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(100, 160), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(100, 160), Qt::NoButton);
        EXPECT_EQ(d.ScrollY->value(), 5);
        EXPECT_EQ(d.SpinY->value(), 5);
        d.accept();
    });
    Trigger("actImgRotate");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    // At (-5, 5) the turned 20 x 10 image's column u shows source row 19 - u.
    TDIBSurface& s = *Layer(*e).GetSurface();
    EXPECT_EQ(s.GetPixel(0, 5), Val(24, 0, 19 - 5, 3));
    EXPECT_EQ(s.GetPixel(9, 14), Val(24, 9, 19 - 14, 3));
    ExpectUndoThenRedo(*e->Document, before, "rotate");
}

TEST_F(TransformDialogs, AllFramesRotateGrowsThePreviewAndTheCanvas)
{
    TFormEdit* e = OpenDoc(8, 10, 20);
    ASSERT_TRUE(Enabled("actFormatRotate"));
    WhenShown<TFormRotate>([](TFormRotate& d) {
        EXPECT_FALSE(d.CheckCenter->isEnabled());
        QTest::mouseClick(d.btn90, Qt::LeftButton);
        EXPECT_EQ(d.GetPreview().Image.Width, d.GetPreview().Rotated.Width);
        EXPECT_GT(d.GetPreview().Image.Width, d.GetPreview().Image.Height);
        d.accept();
    });
    Trigger("actFormatRotate");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_EQ(e->Document->GetWidth(), 20);
    EXPECT_EQ(e->Document->GetHeight(), 10);
}

TEST_F(TransformDialogs, AdjustColorPreviewsOnItsTickAndClosingTheWindowChangesNothing)
{
    TFormEdit* e = OpenDoc();
    ASSERT_TRUE(Enabled("actColBright"));
    const std::string before = NativeBytes(*e->Document);
    const std::vector<uint32_t> pixels = Pixels(*Layer(*e).GetSurface());
    WhenShown<TFormBright>([&](TFormBright& d) {
        EXPECT_EQ(d.LabelGamma->text(), "1");
        d.ScrollBright->setValue(120);
        EXPECT_EQ(d.LabelBright->text(), "120");
        EXPECT_EQ(Pixels(*Layer(*e).GetSurface()), pixels) << "nothing before the tick";
        d.GetPreviewTimer().Tick();
        EXPECT_NE(Pixels(*Layer(*e).GetSurface()), pixels) << "the tick shows it";
        d.GetPreviewTimer().Tick();
        d.ScrollGamma->setValue(1);
        EXPECT_EQ(d.LabelGamma->text(), "0.0001");
        d.GetPreviewTimer().Tick();
        d.close();  // as the window manager closes it
    });
    Trigger("actColBright");
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    EXPECT_EQ(NativeBytes(*e->Document), before);

    // A preset saved and OK with Preview off: the final values apply with one step.
    WhenShown<TFormBright>([&](TFormBright& d) {
        d.CheckPreview->setChecked(false);
        d.ScrollR->setValue(40);
        d.GetPreviewTimer().Tick();
        EXPECT_EQ(Pixels(*Layer(*e).GetSurface()), pixels) << "Preview is off";
        d.ComboTemplate->setEditText("Reddish");
        d.btnSave->click();
        EXPECT_EQ(d.ComboTemplate->count(), 1);
        d.btnReset->click();
        EXPECT_EQ(d.ScrollR->value(), 0);
        d.ChoosePreset(0);
        EXPECT_EQ(d.ScrollR->value(), 40);
        d.accept();
    });
    Trigger("actColBright");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    EXPECT_NE(Pixels(*Layer(*e).GetSurface()), pixels);
    TBrightPresets saved;
    saved.Load(ColorSetFile());
    ASSERT_EQ(saved.Items.size(), 1u);
    EXPECT_EQ(saved.Items[0].Name, "Reddish");
    EXPECT_EQ(saved.Items[0].Values.Red, 40);
    // The next dialog starts with Preview as it was left.
    WhenShown<TFormBright>([](TFormBright& d) {
        EXPECT_FALSE(d.CheckPreview->isChecked());
        d.CheckPreview->setChecked(true);
        d.reject();
    });
    Trigger("actColBright");
}

TEST_F(TransformDialogs, ScrollSlopeAndRemoveBorderDialogs)
{
    TFormEdit* e = OpenDoc(24, 16, 8);
    const std::string before = NativeBytes(*e->Document);
    WhenShown<TFormScroll>([&](TFormScroll& d) {
        EXPECT_EQ(d.ScrollX->minimum(), -15);
        EXPECT_EQ(d.ScrollX->maximum(), 15);
        d.ScrollX->setValue(15);
        EXPECT_EQ(d.LabelX->text(), "X: 15");
        d.GetPreviewTimer().Tick();
        EXPECT_NE(NativeBytes(*e->Document), before);
        d.close();
    });
    Trigger("actImgScroll");
    EXPECT_EQ(NativeBytes(*e->Document), before);
    EXPECT_EQ(e->Document->GetUndoCount(), 0);
    WhenShown<TFormScroll>([&](TFormScroll& d) {
        d.ScrollX->setValue(15);
        d.accept();
    });
    Trigger("actImgScroll");
    EXPECT_EQ(e->Document->GetUndoCount(), 1);
    // 15 on a width of 16 is a scroll by -1.
    EXPECT_EQ(Layer(*e).GetSurface()->GetPixel(0, 0), Val(24, 1, 0, 3));

    WhenShown<TFormSlope>([&](TFormSlope& d) {
        EXPECT_EQ(d.SpinStep->maximum(), 8);
        d.btnType2->click();
        EXPECT_EQ(d.GetSlopeType(), 1);
        EXPECT_EQ(d.SpinStep->maximum(), 4);
        const QList<QAction*> items = d.PopupMenu1->actions();
        ASSERT_EQ(items.size(), 7);
        items[4]->trigger();  // after the separator: 0.5
        EXPECT_DOUBLE_EQ(d.GetStep(), 0.5);
        d.GetPreviewTimer().Tick();
        d.reject();
    });
    Trigger("actImgSlope");
    EXPECT_EQ(e->Document->GetUndoCount(), 1) << "a cancelled slope leaves no step";

    WhenShown<TFormRemove>([&](TFormRemove& d) {
        EXPECT_EQ(d.SpinLeft->maximum(), 15);
        EXPECT_EQ(d.SpinTop->maximum(), 7);
        d.SpinLeft->setValue(8);
        d.SpinRight->setValue(8);
        EXPECT_FALSE(d.BtnOk->isEnabled()) << "nothing would remain";
        d.SpinRight->setValue(2);
        d.SpinBottom->setValue(3);
        EXPECT_TRUE(d.BtnOk->isEnabled());
        EXPECT_EQ(d.LabelInfo->text(), "Image size 6 x 5");
        d.GetPreviewTimer().Tick();
        d.BtnOk->click();
    });
    Trigger("actFormatRemove");
    EXPECT_EQ(e->Document->GetUndoCount(), 2);
    EXPECT_EQ(e->Document->GetWidth(), 6);
    EXPECT_EQ(e->Document->GetHeight(), 5);
    EXPECT_EQ(e->Document->GetFrame(0)->Layers->PeekOverLayer(), nullptr);
}
