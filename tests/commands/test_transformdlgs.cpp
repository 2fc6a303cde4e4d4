// The dialogs of the whole-image transforms in the main window, offscreen, through their
// actions: Rotate with its quick buttons, its angle bar and edit and its position controls, OK
// making one step and Cancel none; each shown for real and answered by the test.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "commands/qt/maincmds.h"
#include "commands/qt/rotatesqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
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
