// The preview tool window in the main window, offscreen: the hatch without a document, the
// frames of the active document shown in turn, a still image letting the idle program sleep
// while its edits still show, a box squeezed or hidden letting it sleep, pause sleeping and
// play waking the player with the commands' states, zoom and tile through the commands, the
// pop-up's window entries, the repeat section dialog, and a closed window's document let go of.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "commands/qt/previewqt.h"
#include "document/animeplay.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/pntbox.h"
#include "services/kvsettings.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

const uint32_t FrameColors[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Three frames of 16 x 12 at 24 bits in red, green and blue, 30 ms each.
std::unique_ptr<TFrameList> MakeAnimation()
{
    auto d = std::make_unique<TFrameList>();
    for (int i = 0; i < 3; ++i) {
        TFrame* f = d->AddFrame(false);
        if (i == 0)
            f->Layers->SetSize(16, 12, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 16, 12}, FrameColors[i]);
        f->Layers->UpdateComposite();
        f->Delay = 30;
    }
    d->BGColor = 0x808080;
    return d;
}

class PreviewInMainWindow : public TMainWindowTest {
protected:
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        Window()->show();
        QApplication::processEvents();
    }
    QDockWidget* Window() { return form->ToolWindows[4]; }
    TAnimePlay& Player() { return *form->GetPreviewPlayer(); }
    TFormEdit* Open()
    {
        TFormEdit* e = CreateEditWindow(*form);
        e->SetDocument(MakeAnimation());
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        QApplication::processEvents();
        form->UpdateActions();
        return e;
    }
    // One still frame of 16 x 12 at 24 bits in Colour.
    TFormEdit* OpenStill(uint32_t Colour)
    {
        TFormEdit* e = CreateEditWindow(*form);
        auto d = std::make_unique<TFrameList>();
        TFrame* f = d->AddFrame(false);
        f->Layers->SetSize(16, 12, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 16, 12}, Colour);
        f->Layers->UpdateComposite();
        e->SetDocument(std::move(d));
        form->SetPreviewChild(nullptr);
        form->SetPreviewChild(e);
        QApplication::processEvents();
        return e;
    }
    // The times the event loop goes to sleep within Ms of an otherwise undisturbed wait: 1
    // when nothing but the wait's own end wakes it.
    int SleepsWithin(int Ms)
    {
        int sleeps = 0;
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        const QMetaObject::Connection c =
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [&] { ++sleeps; });
        QEventLoop loop;
        QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        return sleeps;
    }
    bool Enabled(const char* Name)
    {
        form->UpdateActions();
        QAction* a = form->FindAction(Name);
        return a && a->isEnabled();
    }
    // The box's pixel at its centre, as 0xRRGGBB.
    uint32_t BoxCentre()
    {
        const QImage shot = MainPreview->AnimeBox->grab().toImage();
        return shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF;
    }
    // The colours seen at the box's centre within Ms.
    std::set<uint32_t> ColoursSeen(int Ms)
    {
        std::set<uint32_t> seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < Ms) {
            QTest::qWait(5);
            seen.insert(BoxCentre());
        }
        return seen;
    }
};

}  // namespace

TEST_F(PreviewInMainWindow, WithoutADocumentTheBoxShowsAWhiteHatch)
{
    ASSERT_NE(MainPreview, nullptr);
    const QImage shot = MainPreview->AnimeBox->grab().toImage();
    std::set<uint32_t> colours;
    for (int y = 0; y < std::min(shot.height(), 20); ++y)
        for (int x = 0; x < std::min(shot.width(), 20); ++x)
            colours.insert(shot.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_TRUE(colours.count(0xFFFFFF));
    EXPECT_FALSE(Enabled("actFramePlay"));
    EXPECT_FALSE(Enabled("actPreviewZoom200"));
}

TEST_F(PreviewInMainWindow, TheActiveDocumentsFramesShowInTurn)
{
    TFormEdit* e = Open();
    ASSERT_EQ(Player().GetFrameList(), e->Document.get());
    const std::set<uint32_t> seen = ColoursSeen(1500);
    for (uint32_t c : FrameColors)
        EXPECT_TRUE(seen.count(c)) << std::hex << c;
    // The active document plays: Play is off, Pause on.
    EXPECT_FALSE(Enabled("actFramePlay"));
    EXPECT_TRUE(Enabled("actFrameStop"));
}

TEST_F(PreviewInMainWindow, AStrokeRedrawsThePreviewOncePerIntervalAndShowsItsEnd)
{
    // One still frame; a pen stroke across its middle row, one event-loop turn per move.
    TFormEdit* e = OpenStill(0x336699);
    TriggerAction(*form, "actToolPen");
    QTest::qWait(100);
    ASSERT_EQ(BoxCentre(), 0x336699u);
    int draws = 0;
    const auto paint = Player().OnPaint;
    Player().OnPaint = [&](TAnimePlay& P) {
        ++draws;
        paint(P);
    };
    auto at = [&](int X) {
        const TPoint c = e->View.ImageToClient(TPoint{X, 6});
        return QPoint(c.X, c.Y);
    };
    QElapsedTimer t;
    t.start();
    QTest::mousePress(e->PaintBox, Qt::LeftButton, Qt::NoModifier, at(0));
    for (int i = 0; i < 60; ++i) {
        QTest::mouseMove(e->PaintBox, at(i % 16));
        QApplication::processEvents();
    }
    const qint64 drawing = t.elapsed();
    const int drawsWhileDrawing = draws;
    QTest::mouseRelease(e->PaintBox, Qt::LeftButton, Qt::NoModifier, at(15));
    // While drawing: at most one draw per interval besides the still frame's own steps (one
    // per 100 ms); then the end of the stroke is shown.
    EXPECT_LE(drawsWhileDrawing, 3 + drawing / TMainPreview::DrawingRefreshInterval + drawing / 100);
    const uint32_t ink = e->GetCurrentLayers()->GetRealLayer(0)->GetSurface()->GetPixel(8, 6);
    EXPECT_NE(ink, 0x336699u);
    QElapsedTimer wait;
    wait.start();
    while (BoxCentre() != ink && wait.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_EQ(BoxCentre(), ink);
    EXPECT_GE(draws, 1);
    e->Document->Modified = false;
}

TEST_F(PreviewInMainWindow, AStillImageLetsTheIdleProgramSleepAndItsEditsStillShow)
{
    TFormEdit* e = OpenStill(0x336699);
    TriggerAction(*form, "actToolPen");
    QTest::qWait(300);
    ASSERT_EQ(BoxCentre(), 0x336699u);
    EXPECT_TRUE(Player().GetSleeping()) << "the player steps on a still image";
    EXPECT_LE(SleepsWithin(1000), 2) << "the idle program wakes up with an image open";

    // A click of the pen shows in the preview, and the player sleeps again.
    const TPoint c = e->View.ImageToClient(TPoint{8, 6});
    QTest::mouseClick(e->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(c.X, c.Y));
    const uint32_t ink = e->GetCurrentLayers()->GetRealLayer(0)->GetSurface()->GetPixel(8, 6);
    ASSERT_NE(ink, 0x336699u);
    QElapsedTimer wait;
    wait.start();
    while (BoxCentre() != ink && wait.elapsed() < 3000)
        QTest::qWait(10);
    EXPECT_EQ(BoxCentre(), ink);
    QTest::qWait(300);
    EXPECT_TRUE(Player().GetSleeping());
    EXPECT_LE(SleepsWithin(1000), 2);
    e->Document->Modified = false;
}

TEST_F(PreviewInMainWindow, ABoxThatShowsNothingLetsTheIdleProgramSleepAndPlaysWhenItShowsAgain)
{
    // The box squeezed to no size in its window, or hidden in it (as a collapsed window hides
    // it), shows nothing: with a still image or an animation the player sleeps and the idle
    // program with it; the box given its size back or shown again, the image shows again and
    // the animation plays on.
    TAnimeBox& box = *MainPreview->AnimeBox;
    const QSize least = box.minimumSize(), most = box.maximumSize();
    for (const bool squeeze : {true, false})
        for (const bool animation : {false, true}) {
            const std::string c = std::string(squeeze ? "squeezed" : "hidden") + (animation ? ", animation" : ", still");
            TFormEdit* e = animation ? Open() : OpenStill(0x336699);
            QTest::qWait(300);
            if (animation)
                ASSERT_EQ(ColoursSeen(300).size(), 3u) << c;
            else
                ASSERT_EQ(BoxCentre(), 0x336699u) << c;
            if (squeeze) {
                box.setMinimumSize(0, 0);
                box.setFixedSize(0, 0);
            } else
                box.hide();
            QTest::qWait(300);
            ASSERT_TRUE(squeeze ? box.size().isEmpty() : !box.isVisible()) << c;
            ASSERT_TRUE(Window()->isVisible()) << c;
            EXPECT_TRUE(Player().GetSleeping()) << "the player steps with nothing to show: " << c;
            EXPECT_LE(SleepsWithin(1000), 2) << "the idle program wakes up: " << c;

            if (squeeze) {
                box.setMinimumSize(least);
                box.setMaximumSize(most);
            } else
                box.show();
            QTest::qWait(100);
            ASSERT_FALSE(box.size().isEmpty()) << c;
            if (animation) {
                EXPECT_FALSE(Player().GetSleeping()) << c;
                EXPECT_EQ(ColoursSeen(300).size(), 3u) << "the animation does not play again: " << c;
            } else {
                EXPECT_EQ(BoxCentre(), 0x336699u) << c;
                EXPECT_TRUE(Player().GetSleeping()) << c;
            }
            e->Document->Modified = false;
            e->parentWidget()->close();
            QApplication::processEvents();
        }
}

TEST_F(PreviewInMainWindow, PauseSleepsAndPlayWakesThePlayer)
{
    Open();
    QTest::qWait(50);
    TriggerAction(*form, "actFrameStop");
    QTest::qWait(100);
    EXPECT_TRUE(Player().GetPaused());
    EXPECT_TRUE(Player().GetSleeping());
    EXPECT_FALSE(Enabled("actFrameStop"));
    EXPECT_FALSE(Enabled("actFramePlayFromFirstFrame"));
    EXPECT_TRUE(Enabled("actFramePlay"));
    // While paused nothing changes in the box.
    const uint32_t still = BoxCentre();
    EXPECT_EQ(ColoursSeen(200), std::set<uint32_t>{still});
    TriggerAction(*form, "actFramePlay");
    EXPECT_FALSE(Player().GetPaused());
    EXPECT_GE(ColoursSeen(1000).size(), 3u);
}

TEST_F(PreviewInMainWindow, ZoomTileAndBackgroundThroughTheCommands)
{
    Open();
    TriggerAction(*form, "actPreviewZoom200");
    EXPECT_EQ(Player().GetZoom(), 200);
    form->UpdateActions();
    EXPECT_TRUE(form->FindAction("actPreviewZoom200")->isChecked());
    EXPECT_FALSE(form->FindAction("actPreviewZoom100")->isChecked());
    const TRect v = Player().GetViewRect();
    EXPECT_EQ(v.Width(), std::min(16, MainPreview->AnimeBox->width() * 100 / 200));
    TriggerAction(*form, "actPreviewTile");
    EXPECT_TRUE(Player().GetTile());
    EXPECT_EQ(Player().GetViewRect().Width(), std::min(48, MainPreview->AnimeBox->width() * 100 / 200));
    TriggerAction(*form, "actPreviewSpeedSlowest");
    EXPECT_EQ(PreviewSpeed, 300);
    TriggerAction(*form, "actPreviewSequenceReverse");
    EXPECT_EQ(form->GetActiveFrameList()->PlayMode, 1);
    const bool fill = PrevFillWithBGColor;
    TriggerAction(*form, "actPreviewFillBGColor");
    EXPECT_NE(PrevFillWithBGColor, fill);
    PreviewSpeed = 100;
}

TEST_F(PreviewInMainWindow, ThePopupShowsTheWindowEntriesByPlace)
{
    Open();
    auto visible = [](const char* Name) {
        QAction* a = MainPreview->PopupAnime->findChild<QAction*>(Name);
        return a && a->isVisible();
    };
    Window()->setFloating(false);
    MainPreview->PopupAnimePopup();
    EXPECT_TRUE(visible("BarLock"));
    EXPECT_FALSE(visible("BarDockable"));
    EXPECT_FALSE(visible("popAnimeFitWindowtoToImage"));
    Window()->setFloating(true);
    QApplication::processEvents();
    MainPreview->PopupAnimePopup();
    EXPECT_FALSE(visible("BarLock"));
    EXPECT_TRUE(visible("BarDockable"));
    EXPECT_TRUE(visible("BarKeepAway"));
    EXPECT_TRUE(visible("popAnimeFitWindowtoToImage"));

    // Fit Window to Image on: the floating window takes the image's size at the zoom.
    TriggerAction(*form, "actPreviewZoom400");
    MainPreview->popAnimeFitWindowtoToImageClick();
    QApplication::processEvents();
    EXPECT_TRUE(PrevAutoFitToImage);
    EXPECT_EQ(MainPreview->AnimeBox->size(), QSize(64, 48));
    EXPECT_EQ(Player().GetViewRect(), (TRect{0, 0, 16, 12}));
}

TEST_F(PreviewInMainWindow, TheRepeatSectionDialogFollowsLiveAndCancelRestores)
{
    TFormEdit* e = Open();
    TFrameList& doc = *e->Document;
    {
        TFormRepeatSection dialog(form.get());
        dialog.SetFrameList(doc);
        EXPECT_TRUE(dialog.CheckLast->isChecked());
        EXPECT_EQ(dialog.FrameList2->Model.GetActiveIndex(), 2);
        dialog.show();
        dialog.FrameList1->Model.SetActiveButton(dialog.FrameList1->Model.GetButton(1));
        EXPECT_EQ(doc.LoopStart, 1);
        EXPECT_EQ(dialog.LabelInfo1->text(), "2/3");
        dialog.FrameList2->Model.SetActiveButton(dialog.FrameList2->Model.GetButton(1));
        EXPECT_FALSE(dialog.CheckLast->isChecked());
        EXPECT_EQ(doc.LoopEnd, 1);
        dialog.reject();
        EXPECT_EQ(doc.LoopStart, 0);
        EXPECT_EQ(doc.LoopEnd, -1);
    }
    {
        TFormRepeatSection dialog(form.get());
        dialog.SetFrameList(doc);
        dialog.show();
        dialog.FrameList2->Model.SetActiveButton(dialog.FrameList2->Model.GetButton(0));
        EXPECT_EQ(doc.LoopEnd, 0);
        dialog.CheckLast->click();
        EXPECT_EQ(doc.LoopEnd, -1);
        EXPECT_EQ(dialog.FrameList2->Model.GetActiveIndex(), 2);
        dialog.accept();
        EXPECT_EQ(doc.LoopEnd, -1);
    }
    EXPECT_FALSE(Enabled("actPreviewDeleteRepeatSection"));
    doc.LoopStart = 1;
    EXPECT_TRUE(Enabled("actPreviewDeleteRepeatSection"));
    TriggerAction(*form, "actPreviewDeleteRepeatSection");
    EXPECT_EQ(doc.LoopStart, 0);
}

TEST_F(PreviewInMainWindow, AClosedWindowsDocumentIsLetGo)
{
    TFormEdit* e = Open();
    QTest::qWait(50);
    ASSERT_NE(Player().GetFrameList(), nullptr);
    delete e->parentWidget();  // the sub-window and the image window with its document
    QTest::qWait(100);
    EXPECT_EQ(Player().GetFrameList(), nullptr);
    MainPreview->AnimeBox->grab();  // paints without the document
}
