// File > Extract Sprites in the main window, offscreen: one window at a time, the transparency
// sources a source offers, a detection on the worker with its list and thumbnails, extraction
// into one image, an image each and numbered files, and closing the window during a run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <filesystem>

#include "commands/qt/filecmdsqt.h"
#include "commands/qt/sprextractsqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "services/kvsettings.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

namespace kv {
namespace {

class SpriteWindowTest : public kvtest::TMainWindowTest {
protected:
    void TearDown() override
    {
        if (TFormExtractSprites* w = ExtractSpritesWindow())
            delete w;
        kvtest::TMainWindowTest::TearDown();
    }
    // A 24-bit sheet on a grey background with three sprites, with or without alpha (then the
    // background is transparent), written as a PNG.
    std::string WriteSheet(const std::string& Name, bool Alpha)
    {
        TFrameList doc;
        TFrame* f = doc.AddFrame(false);
        f->Layers->SetSize(40, 30, 24);
        TDIBSurface& s = *f->Layers->GetRealLayer(0)->GetSurface();
        s.FillRect(Rect(0, 0, 40, 30), 0x808080);
        s.FillRect(Rect(2, 2, 12, 12), 0xFF0000);   // 10 x 10
        s.FillRect(Rect(20, 4, 38, 9), 0x00FF00);   // 18 x 5
        s.FillRect(Rect(5, 20, 15, 29), 0x0000FF);  // 10 x 9
        if (Alpha) {
            s.CreateAlphaPlane();
            TDIBSurface& a = *s.GetAlphaPlane();
            a.FillRect(Rect(0, 0, 40, 30), 0);
            for (const TRect& r : {Rect(2, 2, 12, 12), Rect(20, 4, 38, 9), Rect(5, 20, 15, 29)})
                a.FillRect(r, 255);
            f->Layers->GetRealLayer(0)->SetAlphaOn(true);
        }
        const std::string file = tmp.Path() + Name;
        TFrameSaveArgs args;
        args.Alpha = Alpha;
        int index = 0;
        f->Layers->Dirty = true;
        f->Layers->UpdateComposite();
        EXPECT_TRUE(SaveToImageFile(*f, file, "png", args, index));
        return file;
    }
    TFormExtractSprites& Open()
    {
        Trigger("actFileExtractSprites");
        TFormExtractSprites* w = ExtractSpritesWindow();
        EXPECT_NE(w, nullptr);
        return *w;
    }
    void DetectAndWait(TFormExtractSprites& W, int TimeoutMs = 20000)
    {
        QSignalSpy done(&W, &TFormExtractSprites::DetectionDone);
        W.Detect();
        EXPECT_TRUE(W.Detecting());
        ASSERT_TRUE(done.wait(TimeoutMs));
        EXPECT_FALSE(W.Detecting());
    }
};

TEST_F(SpriteWindowTest, OneWindowAtATimeAndTheSourcesItOffers)
{
    TFormExtractSprites& w = Open();
    Trigger("actFileExtractSprites");
    EXPECT_EQ(ExtractSpritesWindow(), &w);
    ASSERT_TRUE(w.LoadSource(WriteSheet("plain.png", false)));
    EXPECT_EQ(w.ComboTrans->count(), 4);
    EXPECT_EQ(w.TransparencySource(), 1);
    ASSERT_TRUE(w.LoadSource(WriteSheet("alpha.png", true)));
    EXPECT_EQ(w.ComboTrans->count(), 5);
    EXPECT_EQ(w.TransparencySource(), 0) << "the alpha channel is offered and chosen";
    EXPECT_FALSE(w.btnExport->isEnabled());
}

TEST_F(SpriteWindowTest, DetectionListsTheSpritesInReadingOrderChecked)
{
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        TFormExtractSprites& w = Open();
        ASSERT_TRUE(w.LoadSource(WriteSheet("sheet.png", alpha)));
        w.SpinMinWidth->setValue(8);
        w.SpinMinHeight->setValue(8);
        DetectAndWait(w);
        ASSERT_EQ(w.ListView->topLevelItemCount(), 3);
        EXPECT_EQ(w.ListView->topLevelItem(0)->text(1), "(2,2) 10x10");
        EXPECT_EQ(w.ListView->topLevelItem(1)->text(1), "(20,4) 18x5");
        EXPECT_EQ(w.ListView->topLevelItem(2)->text(1), "(5,20) 10x9");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.ListView->topLevelItem(i)->checkState(0), Qt::Checked);
            EXPECT_EQ(w.ListView->topLevelItem(i)->text(0), QString::number(i + 1));
            EXPECT_FALSE(w.ListView->topLevelItem(i)->icon(0).isNull());
        }
        EXPECT_EQ(w.Sprites()[0].Surface->HasAlphaPlane(), alpha);
        EXPECT_TRUE(w.btnExport->isEnabled());
        w.close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ExtractSpritesWindow(), nullptr);
    }
}

TEST_F(SpriteWindowTest, ExtractionIntoOneImageAnImageEachAndNumberedFiles)
{
    TFormExtractSprites& w = Open();
    ASSERT_TRUE(w.LoadSource(WriteSheet("sheet.png", false)));
    DetectAndWait(w);
    ASSERT_EQ(w.Sprites().size(), 3u);
    w.ListView->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(w.Sprites()[1].Checked);

    w.ComboAfter->setCurrentIndex(0);
    w.Extract();
    ASSERT_EQ(Edits().size(), 1u);
    TFrameList& one = *Edits()[0]->Document;
    EXPECT_EQ(one.GetCount(), 2);
    EXPECT_EQ(one.GetWidth(), 10);
    EXPECT_EQ(one.GetHeight(), 10);
    EXPECT_EQ(one.GetFrame(1)->Layers->GetRealLayer(0)->GetSurface()->GetPixel(5, 5), 0x0000FFu);

    w.ComboAfter->setCurrentIndex(1);
    w.Extract();
    ASSERT_EQ(Edits().size(), 3u);
    EXPECT_EQ(Edits()[2]->Document->GetHeight(), 9);

    const std::string out = tmp.Path() + "out";
    std::filesystem::create_directories(out);
    const TFolderBrowser old = SetFolderBrowser([&](const std::string&, const std::string&) { return out; });
    w.ComboAfter->setCurrentIndex(2);
    w.EditPre->setText("sp");
    w.SpinDigits->setValue(3);
    w.SpinStartNo->setValue(1);
    w.ComboExt->setCurrentIndex(w.ComboExt->findText("*.bmp"));
    w.Extract();
    EXPECT_TRUE(std::filesystem::exists(out + "/sp001.bmp"));
    EXPECT_TRUE(std::filesystem::exists(out + "/sp002.bmp"));
    EXPECT_FALSE(std::filesystem::exists(out + "/sp003.bmp"));
    // A prefix that leaves the folder is refused before the folder is asked for.
    w.EditPre->setText("../sp");
    w.Extract();
    EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "sp001.bmp"));
    SetFolderBrowser(old);
}

// The board of 8 x 8 squares, white at the top-left, light grey beside it.
QRgb Board(int X, int Y) { return ((X / 8 + Y / 8) % 2) ? qRgb(0xE0, 0xE0, 0xE0) : qRgb(0xFF, 0xFF, 0xFF); }

// The sprites' preview as it shows on the screen.
QImage Shown(TFormExtractSprites& W) { return W.PaintBox2->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(SpriteWindowTest, ThePreviewAfterARunIsThePreviewDrawnAtOnce)
{
    TFormExtractSprites& w = Open();
    // A sheet large enough for the copy, the board and the listing to take several slices.
    TFrameList doc;
    TFrame* f = doc.AddFrame(false);
    f->Layers->SetSize(1500, 1100, 24);
    TDIBSurface& s = *f->Layers->GetRealLayer(0)->GetSurface();
    s.FillRect(Rect(0, 0, 1500, 1100), 0x808080);
    for (int y = 4; y + 12 < 1100; y += 50)
        for (int x = 4; x + 12 < 1500; x += 60)
            s.FillRect(Rect(x, y, x + 12, y + 12), uint32_t(x * 977 + y * 131) & 0xFFFFFF);
    const std::string file = tmp.Path() + "many.bmp";
    s.SaveToFile(file);
    ASSERT_TRUE(w.LoadSource(file));
    // Before a run the preview is the empty board of the sheet's size.
    QImage board = Shown(w);
    ASSERT_EQ(board.size(), QSize(1500, 1100));
    for (int y = 0; y < 1100; y += 7)
        for (int x = 0; x < 1500; x += 3)
            ASSERT_EQ(board.pixel(x, y), Board(x, y)) << x << "," << y;
    w.SpinMinWidth->setValue(1);
    w.SpinMinHeight->setValue(1);
    DetectAndWait(w);
    ASSERT_EQ(w.Sprites().size(), size_t(22 * 25));
    const QImage afterRun = Shown(w);
    ASSERT_EQ(afterRun.size(), QSize(1500, 1100));
    EXPECT_EQ(afterRun.pixel(1, 1), Board(1, 1));
    EXPECT_EQ(afterRun.pixel(9, 1), Board(9, 1));
    EXPECT_EQ(afterRun.pixel(15, 5) & 0xFFFFFF, uint32_t(4 * 977 + 4 * 131) & 0xFFFFFF);
    w.SetZoom(1.0);  // drawn again at once
    EXPECT_TRUE(Shown(w) == afterRun);
}

// Thousands of sprites go into the list in several parts after the run: each sprite once, in
// reading order, numbered, checked, with its thumbnail, and a check box of the last part
// answers as the others do.
TEST_F(SpriteWindowTest, TheListAfterALongRunHoldsEverySpriteOnceInOrder)
{
    TFormExtractSprites& w = Open();
    TFrameList doc;
    TFrame* f = doc.AddFrame(false);
    f->Layers->SetSize(1400, 1210, 8);
    TDIBSurface& s = *f->Layers->GetRealLayer(0)->GetSurface();
    s.FillRect(Rect(0, 0, 1400, 1210), 0);
    for (int y = 5; y + 12 <= 1210; y += 20)
        for (int x = 3; x + 12 <= 1400; x += 20)
            s.FillRect(Rect(x, y, x + 12, y + 12), 1);  // 70 x 60 squares of 12 x 12
    const std::string file = tmp.Path() + "squares.bmp";
    s.SaveToFile(file);
    ASSERT_TRUE(w.LoadSource(file));
    w.SpinMinWidth->setValue(1);
    w.SpinMinHeight->setValue(1);
    // Thousands of thumbnails take a while under the sanitizers on a busy machine.
    DetectAndWait(w, 180000);
    ASSERT_EQ(w.Sprites().size(), size_t(70 * 60));
    ASSERT_EQ(w.ListView->topLevelItemCount(), 70 * 60);
    for (int i = 0; i < 70 * 60; ++i) {
        const int x = 3 + 20 * (i % 70), y = 5 + 20 * (i / 70);
        QTreeWidgetItem* item = w.ListView->topLevelItem(i);
        ASSERT_EQ(item->text(0), QString::number(i + 1)) << i;
        ASSERT_EQ(item->text(1), QString("(%1,%2) 12x12").arg(x).arg(y)) << i;
        ASSERT_EQ(w.Sprites()[size_t(i)].Rect, Rect(x, y, x + 12, y + 12)) << i;
        ASSERT_EQ(item->checkState(0), Qt::Checked) << i;
        ASSERT_FALSE(item->icon(0).isNull()) << i;
    }
    EXPECT_TRUE(w.ListView->isEnabled());
    w.ListView->topLevelItem(70 * 60 - 1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(w.Sprites().back().Checked);
    EXPECT_TRUE(w.Sprites().front().Checked);
}

TEST_F(SpriteWindowTest, MoveAndMergeKeepTheListAndTheSpritesTogether)
{
    TFormExtractSprites& w = Open();
    ASSERT_TRUE(w.LoadSource(WriteSheet("sheet.png", false)));
    DetectAndWait(w);
    w.ListView->topLevelItem(2)->setSelected(true);
    w.MoveSelected(false);
    EXPECT_EQ(w.ListView->topLevelItem(1)->text(1), "(5,20) 10x9");
    EXPECT_EQ(w.Sprites()[1].Rect, Rect(5, 20, 15, 29));
    EXPECT_TRUE(w.ListView->topLevelItem(1)->isSelected());
    w.ListView->topLevelItem(0)->setSelected(true);
    w.Merge();
    ASSERT_EQ(w.ListView->topLevelItemCount(), 2);
    EXPECT_EQ(w.ListView->topLevelItem(0)->text(1), "(2,2) 13x27");
    EXPECT_EQ(w.ListView->topLevelItem(1)->text(0), "2");
}

TEST_F(SpriteWindowTest, AbortingAndClosingDuringARun)
{
    // A sheet large enough that the detection is still running when it is aborted.
    TFormExtractSprites& w = Open();
    TFrameList doc;
    TFrame* f = doc.AddFrame(false);
    f->Layers->SetSize(3000, 3000, 8);
    TDIBSurface& s = *f->Layers->GetRealLayer(0)->GetSurface();
    for (int y = 0; y < 3000; y += 3)
        for (int x = 0; x < 3000; x += 3)
            s.SetPixel(x, y, 1);
    const std::string file = tmp.Path() + "big.bmp";
    s.SaveToFile(file);
    ASSERT_TRUE(w.LoadSource(file));
    w.SpinMinWidth->setValue(1);
    w.SpinMinHeight->setValue(1);
    QSignalSpy done(&w, &TFormExtractSprites::DetectionDone);
    w.Detect();
    w.Detect();  // the same button aborts
    ASSERT_TRUE(done.wait(60000));
    EXPECT_LT(w.Sprites().size(), size_t(1000000));
    // A second run closed at once: the worker is stopped and joined with the window.
    w.Detect();
    EXPECT_TRUE(w.Detecting());
    w.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ExtractSpritesWindow(), nullptr);
    QApplication::processEvents();
}

}  // namespace
}  // namespace kv
