// The AVI dialogs: the range dialog's limits, echo between track bars and spin edits, OK only
// while the end is not before the start, the single-frame switch, the step, the preview timer;
// the wait window's Abort; the compressor choice; the hooks they install.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "formats/dialogs/formavi.h"
#include "raster/dibsfc.h"
#include "uibase/dxpaintbox.h"

using namespace kv;

namespace {

// The QApplication is built on the first call and then shared; each test calls App() before it
// makes a widget, because Qt widgets need an application object. argc and argv are static since
// QApplication keeps using them after its constructor returns.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_formavi";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The platform plugin is picked while QApplication is constructed, so the variable has to
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace

TEST(FormAVI, LimitsAndEcho)
{
    App();
    TFormAVI form;
    form.SetFirstFrame(5);
    form.SetLastFrame(105);
    EXPECT_EQ(form.TrackSt->minimum(), 5);
    EXPECT_EQ(form.TrackSt->value(), 5);
    EXPECT_EQ(form.SpinEd->value(), 105);
    EXPECT_EQ(form.TrackEd->value(), 105);
    EXPECT_EQ(form.TrackSt->tickInterval(), 5);  // (105 - 5) div 20
    EXPECT_EQ(form.TrackEd->pageStep(), 5);
    // Moving the track bar is enough: its signal carries 40 to the spin edit and to TimerTag. The
    // next lines go the other way, from spin edit to track bar.
    form.TrackSt->setValue(40);
    EXPECT_EQ(form.SpinSt->value(), 40);
    EXPECT_EQ(form.TimerTag, 40);
    form.SpinEd->setValue(60);
    EXPECT_EQ(form.TrackEd->value(), 60);
    EXPECT_EQ(form.GetStartFrame(), 40);
    EXPECT_EQ(form.GetEndFrame(), 60);
    // OK stays disabled while the end frame is before the start frame.
    EXPECT_TRUE(form.BtnOk->isEnabled());
    // 39 is one below the start of 40. The value 40 set next is accepted, since a range of one
    // frame is valid.
    form.SpinEd->setValue(39);
    EXPECT_FALSE(form.BtnOk->isEnabled());
    form.SpinEd->setValue(40);
    EXPECT_TRUE(form.BtnOk->isEnabled());
    // A short stream still steps by 1.
    TFormAVI shortForm;
    shortForm.SetFirstFrame(0);
    // 7 div 20 is 0, so the interval of 1 expected below comes from a lower bound.
    shortForm.SetLastFrame(7);
    EXPECT_EQ(shortForm.TrackEd->tickInterval(), 1);
}

TEST(FormAVI, StepAndSingleFrame)
{
    App();
    TFormAVI form;
    form.SetFirstFrame(0);
    form.SetLastFrame(30);
    EXPECT_EQ(form.SpinRate->value(), 100);
    EXPECT_FLOAT_EQ(form.GetFrameStep(), 1.0f);
    // The spin edit holds a percentage and the step is that value over 100, so 50 gives 0.5.
    form.SpinRate->setValue(50);
    EXPECT_FLOAT_EQ(form.GetFrameStep(), 0.5f);
    form.SpinRate->setValue(0);  // the spin edit stops at 1
    EXPECT_FLOAT_EQ(form.GetFrameStep(), 0.01f);
    form.SetSingleFrame(true);
    // In single-frame mode the end follows the start: both are 12 although the last frame is 30,
    // and OK stays enabled.
    form.TrackSt->setValue(12);
    EXPECT_EQ(form.GetEndFrame(), 12);
    EXPECT_FALSE(form.TrackEd->isEnabled());
    EXPECT_FALSE(form.SpinRate->isEnabled());
    EXPECT_TRUE(form.BtnOk->isEnabled());
}

TEST(FormAVI, TimerShowsTheChosenFrameOnce)
{
    App();
    TFormAVI form;
    form.SetFirstFrame(0);
    form.SetLastFrame(9);
    std::vector<int> fetched;
    form.SetFrameSource([&](int Frame, TDIB& Image) {
        fetched.push_back(Frame);
        Image.SetSize(16, 8, 24);
        return true;
    });
    // The handler is called by hand because no event loop runs here. The second call finds frame 0
    // already shown and fetches nothing, so two entries are expected after three calls.
    form.TimerTimer();
    form.TimerTimer();
    form.TrackSt->setValue(4);
    form.TimerTimer();
    EXPECT_EQ(fetched, (std::vector<int>{0, 4}));
    EXPECT_EQ(form.GetLastShown(), 4);
    EXPECT_EQ(form.PaintBox->GetDIB().Width, 16);
}

TEST(FormAVI, WaitWindowAndCompressorChoice)
{
    App();
    TFormWait wait;
    EXPECT_FALSE(wait.Aborted);
    // QProgressBar ignores values outside its range, so reading 100 shows that 140 was limited on
    // the way in.
    wait.SetProgress(140);
    EXPECT_EQ(wait.ProgressBar->value(), 100);
    wait.BtnAbort->click();
    EXPECT_TRUE(wait.Aborted);

    TAviCompressorChoice start;
    start.Compressor = TAviCompressor::acMJPEG;
    start.Quality = 60;
    TFormAviCompressor form(start);
    EXPECT_EQ(form.Compressor->currentIndex(), 1);
    EXPECT_TRUE(form.Quality->isEnabled());
    form.KeyFrames->setChecked(true);
    form.KeyFrameRate->setValue(15);
    TAviCompressorChoice c = form.GetChoice();
    EXPECT_EQ(c.Compressor, TAviCompressor::acMJPEG);
    EXPECT_EQ(c.Quality, 60);
    EXPECT_EQ(c.KeyFrameRate, 15);
    EXPECT_EQ(c.DataRate, 0);
    // Index 0 stands for acDIB and index 1 for acMJPEG. Quality is disabled for the uncompressed
    // choice.
    form.Compressor->setCurrentIndex(0);
    EXPECT_FALSE(form.Quality->isEnabled());
    EXPECT_EQ(form.GetChoice().Compressor, TAviCompressor::acDIB);
}

TEST(FormAVI, InstalledHooksAnswerThroughTheDialogs)
{
    App();
    InstallAviDialogs();
    // The range dialog: OK with the start moved; cancelled.
    for (bool ok : {true, false}) {
        // Queued before AskAviRange, this runs inside the modal dialog's event loop; without it
        // the call would wait for a user. ok is captured by value because the lambda runs later.
        QTimer::singleShot(0, [ok] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TFormAVI*>(w); f && f->isVisible()) {
                    f->TrackSt->setValue(3);
                    f->SpinRate->setValue(25);
                    (ok ? f->BtnOk : f->BtnCancel)->click();
                }
        });
        TAviRangeRequest request;
        request.First = 0;
        request.Last = 9;
        TAviRange range;
        EXPECT_EQ(AskAviRange(request, range), ok);
        if (ok) {
            // Only the start was moved, so the end is still the requested last frame, and 25
            // percent becomes 0.25.
            EXPECT_EQ(range.Start, 3);
            EXPECT_EQ(range.End, 9);
            EXPECT_FLOAT_EQ(range.Step, 0.25f);
        }
    }
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormAviCompressor*>(w); f && f->isVisible()) {
                f->Compressor->setCurrentIndex(1);
                f->accept();
            }
    });
    TAviCompressorChoice choice;
    EXPECT_TRUE(ChooseAviCompressor(choice));
    EXPECT_EQ(choice.Compressor, TAviCompressor::acMJPEG);
    // The hooks outlast this test, so they are cleared to keep later code from opening real
    // dialogs.
    SetAviRangeDialog(nullptr);
    SetAviWaitFactory(nullptr);
    SetAviCompressorDialog(nullptr);
}
