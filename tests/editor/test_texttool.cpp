// The text tool in a real image window, offscreen: a click places a floating text with the
// font window open, typing shows it without touching the layer, OK merges exactly what the
// text drawing gives for the same string, Cancel and the close box end it as they should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/fontdlg.h"
#include "editor/qt/pntbox.h"
#include "editor/textpresets.h"
#include "editor/toolhost.h"
#include "platform/inifiles.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/fontlist.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/shell/screen_shot.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr int W = 48, H = 28;

// Events, then the windows given up for deletion.
void Flush()
{
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TextToolTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        TDIBSurface s;
        s.SetSize(W, H, Bits());
        // Palette pictures: paper index 0, ink the last index.
        const bool palette = Bits() <= 8;
        s.FillRect(TRect{0, 0, W, H}, palette ? 0 : s.ColorToPixel(0x996633));
        picture = tmp.Path() + "/paper.bmp";
        s.SaveToFile(picture);
        form = std::make_unique<TFormMain>();
        InstallEditWindows(*form);
        form->resize(900, 700);
        form->show();
        host.Tool = ToolText;
        host.FirstColor = palette ? (1 << Bits()) - 1 : s.ColorToPixel(0x0000FF);
        host.SecondColor = palette ? 0 : s.ColorToPixel(0xFFFFFF);
        SetToolHost(&host);
        ASSERT_TRUE(OpenEditWindow(*form, picture));
        QApplication::processEvents();
        edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        ASSERT_NE(edit, nullptr);
        edit->SetZoom(100);
        QApplication::processEvents();
        if (InstalledFontList.GetItems().empty())
            InstalledFontList.Refresh();
    }
    void TearDown() override
    {
        if (edit && edit->Document)
            edit->Document->Modified = false;
        SetToolHost(nullptr);
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    int Bits() const { return std::get<0>(GetParam()); }
    bool Antialias() const { return std::get<1>(GetParam()); }
    TDIBSurface& Surface() { return *static_cast<TFastLayer*>(edit->GetCurrentLayers()->GetLayer(0))->Surface; }
    // A click of the text tool at image pixel (X, Y), then the style and the text typed.
    TFormFont& Place(int X, int Y, const char* Text)
    {
        const QPoint at = edit->PaintBox->mapFrom(edit, QPoint(0, 0));
        (void)at;
        QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(X, Y));
        QApplication::processEvents();
        EXPECT_NE(edit->FontDialog, nullptr);
        TFormFont& f = *edit->FontDialog;
        if (!InstalledFontList.GetItems().empty())
            f.ComboFont->setCurrentIndex(f.ComboFont->findText(QString::fromStdString(FontName())));
        f.EditSize->setValue(16);
        f.EditBorder->setValue(0);
        f.CheckAnti->setChecked(Antialias());
        f.Memo->setPlainText(Text);
        QApplication::processEvents();
        return f;
    }
    static std::string FontName()
    {
        for (const TInstalledFont& f : InstalledFontList.GetItems())
            if (f.Name == "DejaVu Sans")
                return f.Name;
        return InstalledFontList.GetItems().empty() ? std::string() : InstalledFontList.GetItems().front().Name;
    }
    // What the text drawing itself gives for the same string on the original picture.
    std::unique_ptr<TDIBSurface> Expected(int X, int Y, const std::string& Text)
    {
        auto result = std::make_unique<TDIBSurface>();
        TDIBSurface& e = *result;
        e.Assign(&Surface());
        // A layer with alpha in effect takes smoothed edges into its alpha plane, so the
        // drawing goes onto a copy that has the plane too.
        if (Surface().HasAlphaPlane()) {
            e.CreateAlphaPlane();
            e.GetAlphaPlane()->DrawDIB(0, 0, *Surface().GetAlphaPlane());
        }
        TDIBFont font;
        font.Name = FontName();
        font.Height = 16;
        font.Color = int32_t(host.FirstColor);
        font.BorderColor = int32_t(host.SecondColor);
        font.Antialias = Antialias();
        TRect r;
        // Smoothed edges are mixed with the picture below, as the merge does.
        TFastLayerList& layers = *edit->GetCurrentLayers();
        // Alpha is drawn as the floating text has it (it follows the layer below).
        const int text = layers.IndexOfFloating(0);
        const bool alpha = text >= 0 ? layers.GetLayer(text)->HasAlpha() : layers.GetLayer(0)->HasAlpha();
        layers.CompositeUpTo(0);
        e.DrawText(X, Y, font, Text, 0, layers.Base->Surface.get(), 255, alpha, TrueTypeFontNames(), 0, 0, r);
        return result;
    }
    // Pixels that differ in colour or, where both have one, in the alpha plane.
    int Differences(TDIBSurface& A, TDIBSurface& B)
    {
        TDIBSurface* a = A.HasAlphaPlane() && B.HasAlphaPlane() ? A.GetAlphaPlane() : nullptr;
        TDIBSurface* b = a ? B.GetAlphaPlane() : nullptr;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                n += A.GetPixel(x, y) != B.GetPixel(x, y) || (a && a->GetPixel(x, y) != b->GetPixel(x, y));
        return n;
    }

    TTempFolder tmp;
    std::string picture;
    std::unique_ptr<TFormMain> form;
    TDefaultToolHost host;
    TFormEdit* edit = nullptr;
};

TEST_P(TextToolTest, OkMergesWhatTheTextDrawingGives)
{
    TDIBSurface before;
    before.Assign(&Surface());
    TFormFont& f = Place(3, 4, "Hi");
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.CompositeUpTo(layers.GetCount() - 1);
    TDIBSurface shown;
    shown.Assign(layers.Base->Surface.get());
    const auto expected = Expected(3, 4, "Hi");
    ASSERT_GT(Differences(before, *expected), 0);
    // The preview shows the text; the layer has not been touched.
    EXPECT_EQ(Differences(Surface(), before), 0);
    EXPECT_TRUE(edit->GetCurrentLayers()->HasTextLayer());
    QTest::mouseClick(f.btnOk, Qt::LeftButton);
    Flush();
    EXPECT_EQ(edit->FontDialog, nullptr);
    EXPECT_FALSE(edit->GetCurrentLayers()->HasTextLayer());
    EXPECT_EQ(Differences(Surface(), *expected), 0);
    // What the window shows stays as the preview showed it: smoothed edges that went into the
    // alpha plane composite to the colours the preview mixed, within a level of rounding.
    layers.CompositeUpTo(layers.GetCount() - 1);
    int off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t r1, g1, b1, r2, g2, b2;
            shown.PixelToRGB(shown.GetPixel(x, y), r1, g1, b1);
            layers.Base->Surface->PixelToRGB(layers.Base->Surface->GetPixel(x, y), r2, g2, b2);
            off += std::abs(r1 - r2) > 1 || std::abs(g1 - g2) > 1 || std::abs(b1 - b2) > 1;
        }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    // The text went to the history of the settings.
    EXPECT_EQ(TMemIniFile(ConfigDir + "setting.ini").ReadString("Font", "Text0", ""), "Hi");
}

TEST_P(TextToolTest, CancelLeavesThePictureAndTheHistory)
{
    TDIBSurface before;
    before.Assign(&Surface());
    TFormFont& f = Place(2, 2, "Gone");
    QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    Flush();
    EXPECT_EQ(edit->FontDialog, nullptr);
    EXPECT_FALSE(edit->GetCurrentLayers()->HasTextLayer());
    EXPECT_EQ(Differences(Surface(), before), 0);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
    EXPECT_FALSE(TMemIniFile(ConfigDir + "setting.ini").ValueExists("Font", "Text0"));
}

TEST_P(TextToolTest, TheFontDialogMakesTheFontListWhenItFirstOpens)
{
    // The start makes no font list; the dialog lists every family fontconfig reports.
    TInstalledFontList reported;
    reported.Refresh();
    InstalledFontList.Clear();
    TFormFont& f = Place(1, 1, "F");
    ASSERT_EQ(InstalledFontList.GetItems().size(), reported.GetItems().size());
    // The style's font comes first when the system lacks it.
    const int extra = f.ComboFont->count() - int(reported.GetItems().size());
    ASSERT_GE(extra, 0);
    ASSERT_LE(extra, 1);
    for (size_t i = 0; i < reported.GetItems().size(); ++i)
        EXPECT_EQ(f.ComboFont->itemText(extra + int(i)).toStdString(), reported.GetItems()[i].Name) << i;
    QTest::mouseClick(f.btnCancel, Qt::LeftButton);
    Flush();
}

// A 32-bit picture opens as 24 bits with its alpha plane in effect: smoothed edges go into the
// plane as coverage with the text's colour.
INSTANTIATE_TEST_SUITE_P(Depths, TextToolTest,
                         ::testing::Values(std::make_tuple(1, false), std::make_tuple(1, true),
                                           std::make_tuple(4, false), std::make_tuple(4, true),
                                           std::make_tuple(8, false), std::make_tuple(8, true),
                                           std::make_tuple(24, false), std::make_tuple(24, true),
                                           std::make_tuple(32, false), std::make_tuple(32, true)));

class TextToolWindowTest : public TextToolTest {};

TEST_P(TextToolWindowTest, TheCloseBoxMergesTheTextAndLeavesTheHistory)
{
    TFormFont& f = Place(1, 1, "Kept");
    const auto expected = Expected(1, 1, "Kept");
    f.close();
    Flush();
    EXPECT_EQ(edit->FontDialog, nullptr);
    EXPECT_EQ(Differences(Surface(), *expected), 0);
    EXPECT_FALSE(TMemIniFile(ConfigDir + "setting.ini").ValueExists("Font", "Text0"));
}

TEST_P(TextToolWindowTest, AHistoryEntryFillsTheTextAndAPresetRestoresTheStyle)
{
    {
        TMemIniFile ini(ConfigDir + "setting.ini");
        ini.WriteString("Font", "Text0", "two\\nlines");
        ini.UpdateFile();
        TFontTemps presets;
        TFontTemp& p = *presets.Add("Big");
        p.FontName = FontName();
        p.Size = 40;
        p.Style = 1;
        p.Alignment = 2;
        presets.SaveToFile(ConfigDir + "fonts.ini");
    }
    QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QApplication::processEvents();
    ASSERT_NE(edit->FontDialog, nullptr);
    TFormFont& f = *edit->FontDialog;
    // The most recent text is in the box, its first line in the list.
    EXPECT_EQ(f.Memo->toPlainText().toStdString(), "two\nlines");
    ASSERT_EQ(f.ComboText->count(), 2);
    EXPECT_EQ(f.ComboText->itemText(1).toStdString(), "two");
    ASSERT_EQ(f.ComboPreset->count(), 1);
    f.ApplyPreset(0);
    EXPECT_EQ(f.EditSize->value(), 40);
    EXPECT_TRUE(f.CheckBold->isChecked());
    EXPECT_EQ(f.GetAlignment(), 2);
    // A preset without colours leaves the current colours alone.
    EXPECT_EQ(host.FirstColor, int64_t(Surface().ColorToPixel(0x0000FF)));
    // The text layer took the preset's style at once.
    auto* text = dynamic_cast<TTextLayer*>(
        edit->GetCurrentLayers()->GetLayer(edit->GetCurrentLayers()->IndexOfFloating(0)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Font.Height, 40);
    EXPECT_EQ(text->Align, 2);
    // Adding under the same name overwrites it.
    f.EditSize->setValue(30);
    EXPECT_TRUE(f.StorePreset("Big", false, true, false));
    EXPECT_FALSE(f.StorePreset("bad]", false, false, false));
    EXPECT_EQ(f.Presets.GetCount(), 1);
    EXPECT_EQ(f.Presets.Get(0)->Size, 30);
    EXPECT_EQ(UnescapeText(f.Presets.Get(0)->Text), "two\r\nlines");
    edit->CloseFontDialog(false);
    Flush();
    TFontTemps back;
    back.LoadFromFile(ConfigDir + "fonts.ini");
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.Get(0)->Size, 30);
}

TEST_P(TextToolWindowTest, SavingKeepsTheTextAndClosesTheFontWindow)
{
    Place(2, 3, "Saved");
    const auto expected = Expected(2, 3, "Saved");
    edit->PrepareSave();
    Flush();
    EXPECT_EQ(edit->FontDialog, nullptr);
    EXPECT_FALSE(edit->GetCurrentLayers()->HasTextLayer());
    EXPECT_EQ(Differences(Surface(), *expected), 0);
    EXPECT_EQ(TMemIniFile(ConfigDir + "setting.ini").ReadString("Font", "Text0", ""), "Saved");
}

TEST_P(TextToolWindowTest, EscapeInTheFontWindowIsCancel)
{
    TDIBSurface before;
    before.Assign(&Surface());
    TFormFont& f = Place(2, 3, "Esc");
    f.reject();
    Flush();
    EXPECT_EQ(edit->FontDialog, nullptr);
    EXPECT_EQ(Differences(Surface(), before), 0);
}

INSTANTIATE_TEST_SUITE_P(Truecolour, TextToolWindowTest, ::testing::Values(std::make_tuple(24, false)));

class TextToolScreenTest : public TextToolTest {};

TEST_P(TextToolScreenTest, AfterEachChangeOfTheTextTheScreenIsWhatAWholeRedrawShows)
{
    // A change of the text composes and shows only where the text was and is now; with the
    // picture in stripes, anything left behind or drawn twice shows. After each step the
    // screen must equal the picture composed and shown whole, at 100 % and zoomed in.
    TDIBSurface& s = Surface();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            s.SetPixel(x, y, s.ColorToPixel(TColor(((x * 37 + y * 11) & 0xFF) | ((x * 5) & 0xFF) << 8 | 0x400000)));
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.UpdateComposite();
    TDIBSurface picture;
    picture.Assign(&s);
    // What the window shows, not a fresh paint.
    auto screen = [&] { return ShownOnScreen(*edit->PaintBox); };
    auto expectWhole = [&](const char* Step, int Zoom) {
        const QImage shown = screen();
        TDIBSurface composite;
        composite.Assign(layers.Base->Surface.get());
        layers.SetDirty();
        edit->RefreshView();
        const QImage whole = screen();
        ASSERT_FALSE(whole.isNull());
        EXPECT_TRUE(shown == whole) << Step << " at " << Zoom << " %";
        int off = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                off += composite.GetPixel(x, y) != layers.Base->Surface->GetPixel(x, y);
        EXPECT_EQ(off, 0) << Step << " at " << Zoom << " %";
    };
    for (const int zoom : {100, 300}) {
        edit->SetZoom(zoom);
        edit->RefreshView();
        const TPoint at = edit->View.ImageToClient(TPoint{3, 4});
        TFormFont& f = Place(at.X, at.Y, "");
        for (const char c : std::string("Hello"))
            QTest::keyClick(f.Memo, c);
        expectWhole("typing", zoom);
        QTest::keyClick(f.Memo, Qt::Key_Return);
        QTest::keyClicks(f.Memo, "Ky");
        expectWhole("a second line", zoom);
        QTest::keyClick(f.Memo, Qt::Key_Backspace);
        QTest::keyClick(f.Memo, Qt::Key_Backspace);
        QTest::keyClick(f.Memo, Qt::Key_Backspace);
        QTest::keyClick(f.Memo, Qt::Key_Backspace);
        expectWhole("deleting", zoom);
        f.EditSize->setValue(24);
        expectWhole("a larger font", zoom);
        f.EditSize->setValue(10);
        expectWhole("a smaller font", zoom);
        // The text is dragged 6 pixels right and 3 down, then typed into again.
        const TPoint grip = edit->View.ImageToClient(TPoint{5, 7});
        const TPoint to = edit->View.ImageToClient(TPoint{11, 10});
        QTest::mousePress(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(grip.X, grip.Y));
        QTest::mouseMove(edit->PaintBox, QPoint(grip.X + zoom / 100, grip.Y));
        QTest::mouseMove(edit->PaintBox, QPoint(to.X, to.Y));
        QTest::mouseRelease(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(to.X, to.Y));
        TRect moved;
        ASSERT_TRUE(layers.GetFloatingRect(moved));
        EXPECT_EQ(moved.Left, 3 + 6) << zoom;
        expectWhole("moving", zoom);
        QTest::keyClick(f.Memo, Qt::Key_Backspace);
        QTest::keyClick(f.Memo, 'W');
        expectWhole("typing after the move", zoom);
        QTest::mouseClick(f.btnCancel, Qt::LeftButton);
        Flush();
        ASSERT_EQ(edit->FontDialog, nullptr);
        EXPECT_EQ(Differences(s, picture), 0) << zoom;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, TextToolScreenTest,
                         ::testing::Values(std::make_tuple(8, true), std::make_tuple(24, false),
                                           std::make_tuple(24, true), std::make_tuple(32, true)));

}  // namespace
