// The drawing state in the main window, offscreen: "default.pal" in the grid of a true-colour
// image, a palette image's entries picked with the mouse and read back through the tool host,
// the 17 tool actions with their cursors, the colour replacer at 1 bit, the swap label, the
// opacity bar per paint mode, the switches and the tool option dialogs with their settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "commands/qt/drawstateqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/toolcmdsqt.h"
#include "commands/qt/viewcmdsqt.h"
#include "document/cgs.h"
#include "document/griddata.h"
#include "editor/qt/edits.h"
#include "editor/qt/hslbars.h"
#include "editor/qt/paletbox.h"
#include "editor/qt/pntbox.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "shell/defaultpal.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "shell/qt/smalldlgs.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"
#include "tests/uibase/desktop_standin.h"

using namespace kv;
using namespace kvtest;

namespace {

// Fixture for the drawing state in a real main window. SetUp builds the window over a fresh
// program folder and keeps the drawing state in state; a test then opens an image, clicks or
// triggers actions, and reads the outcome through GetToolHost(), the grid model in state->State
// and the widgets in state->Window. Settings such as PalSize, FillVal and DrawPenPoint are globals
// outside the window, which is why TearDown resets settings as well as the form.
class DrawStateWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        // The folders come first because ConfigDir is used on the next statement, and
        // "default.pal" has to be on disk before the window and its commands are built. A test
        // that wants another start without the file has to rebuild the form.
        StartProgramFolders(tmp);
        // Three entries over the built-in table.
        std::ofstream(ConfigDir + "default.pal", std::ios::binary)
            << "JASC-PAL\r\n0100\r\n3\r\n10 20 30\r\n40 50 60\r\n255 0 128\r\n";
        form = std::make_unique<TFormMain>();
        state = &InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
    }
    void TearDown() override
    {
        // The window goes before the language manager, the settings and the work folders, so it is
        // torn down while what it was built with still exists.
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    // An image of Depth bits (palette entry i: red i, green 255 - i, blue 3 i).
    TFormEdit* Open(int Depth)
    {
        TDIBSurface s;
        s.SetSize(4, 4, Depth);
        if (Depth <= 8) {
            // TRGBQuad is filled blue, green, red. The bytes wrap: entry 35 gives blue 105, green
            // 220, red 35, while entry 100 gives blue 300 - 256 = 44. The whole table is filled
            // even at 1 and 4 bits, where only 2 or 16 entries can be addressed.
            for (int i = 0; i < 256; ++i)
                s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(3 * i), uint8_t(255 - i), uint8_t(i), 0};
            s.ApplyColorTable();
        }
        // The depth is part of the name, so a test that opens two depths gets two files and two
        // different documents.
        const std::string name = tmp.Path() + "/image" + std::to_string(Depth) + ".bmp";
        s.SaveToFile(name);
        EXPECT_TRUE(OpenEditWindow(*form, name));
        // Pending layout and activation events run before the actions are refreshed and the active
        // child is asked for.
        QApplication::processEvents();
        form->UpdateActions();
        // The cast yields null when the active child is no image window, which is why callers
        // assert the result before they use it.
        return dynamic_cast<TFormEdit*>(form->GetEditableChild());
    }
    QAction* Action(const char* Name)
    {
        // Refreshing first makes the enabled and checked flags match the state at the moment of
        // the call. Tests rely on this when they change a layer or a tool directly and then look
        // at the action.
        form->UpdateActions();
        return form->FindAction(Name);
    }
    // A black Width x Height 24-bit picture saved as Name, opened in a window of 300 x 300.
    TFormEdit* OpenInWindow(const std::string& Name, int Width, int Height)
    {
        TDIBSurface picture;
        picture.SetSize(Width, Height, 24);
        picture.SaveToFile(tmp.Path() + "/" + Name);
        EXPECT_TRUE(OpenEditWindow(*form, tmp.Path() + "/" + Name));
        QApplication::processEvents();
        auto* edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        if (edit) {
            // The parent is the MDI subwindow, so the 300 x 300 include its frame. A small picture
            // leaves a margin around itself at this size, and the margin tests need one.
            edit->parentWidget()->resize(300, 300);
            QApplication::processEvents();
        }
        return edit;
    }

    TTempFolder tmp;
    kvtest::TStandInDesktop desktop;
    std::unique_ptr<TFormMain> form;
    // Not owned here. It has to be set again whenever form is rebuilt, as the test of the start
    // without "default.pal" does.
    TMainDrawState* state = nullptr;
};

}  // namespace

TEST_F(DrawStateWindowTest, ImageWindowsAskTheMainWindowsState)
{
    // Compares addresses: installing the commands must have made this very object the global tool
    // host, since image windows reach the tool and the colours through GetToolHost().
    EXPECT_EQ(&GetToolHost(), static_cast<TToolHost*>(state));
    EXPECT_EQ(form->ToolWindows[2]->widget(), state->Window);
    EXPECT_EQ(GetToolHost().GetCurrentTool(), ToolMagnifier);
}

TEST_F(DrawStateWindowTest, DefaultPalFillsTheGridOfTrueColourImages)
{
    ASSERT_NE(Open(24), nullptr);
    const TPaletBoxGrid& grid = state->State.PaletBox;
    EXPECT_EQ(grid.GetColorCount(), 256);
    // The mask drops the top byte, so only the three colour channels are compared.
    EXPECT_EQ(grid.GetColor(0) & 0xFFFFFF, 0x0A141Eu);  // 10 20 30, blue low
    EXPECT_EQ(grid.GetColor(1) & 0xFFFFFF, 0x28323Cu);
    EXPECT_EQ(grid.GetColor(2) & 0xFFFFFF, 0xFF0080u);
    EXPECT_EQ(grid.GetColor(255) & 0xFFFFFF, 0xFFFFFFu);  // the built-in table beyond them
    // A click on entry 2 makes its colour the first colour: a pixel value at 24 bits.
    TPaletBox* box = state->Window->PaletBox;
    // The grid has 16 cells a row, so x = 2 cells + 3 pixels with y = 3 lies in column 2 of row 0,
    // which is entry 2. Using GetTipSize() keeps the point inside the cell at other screen
    // scalings.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(2 * grid.GetTipSize() + 3, 3));
    EXPECT_EQ(GetToolHost().GetFirstColor(), 0xFF0080);
}

TEST_F(DrawStateWindowTest, BeforeAnyDocumentTheGridShowsTheColouredTable)
{
    const THighColorTable builtIn = MakeHighColorTable();
    // Packs a table entry the way the grid reports its colours, blue in the low byte and red in
    // bits 16 to 23, so both sides can be compared as numbers.
    auto entry = [](const THighColorTable& T, int I) {
        const TRGBQuad& q = T[size_t(I)];
        return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
    };
    // With "default.pal" (three entries) and, as on the first start, without it.
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile);
        if (!withFile) {
            // The first pass uses the window from SetUp. For the second the old window is dropped,
            // the file removed and a new window built, because the palette is taken up when the
            // drawing state is installed. InstallDrawState is enough here, as no action is
            // triggered.
            form.reset();
            ASSERT_EQ(std::remove((ConfigDir + "default.pal").c_str()), 0);
            form = std::make_unique<TFormMain>();
            state = &InstallDrawState(*form);
        }
        const TPaletBoxGrid& grid = state->State.PaletBox;
        ASSERT_EQ(grid.GetColorCount(), 256);
        EXPECT_EQ(grid.GetColor(2) & 0xFFFFFF, withFile ? 0xFF0080u : entry(builtIn, 2));
        int black = 0;
        // Entries 0 to 2 may come from the file, so the comparison with the built-in table starts
        // at 3. Entry 2 is checked by itself above, with the value that belongs to the pass.
        for (int i = 3; i < 256; ++i) {
            EXPECT_EQ(grid.GetColor(i) & 0xFFFFFF, entry(builtIn, i)) << i;
            black += (grid.GetColor(i) & 0xFFFFFF) == 0;
        }
        // Guards against a table that was sized to 256 but left unfilled: its entries would read
        // as black.
        EXPECT_EQ(black, 0);
        EXPECT_EQ(grid.GetColor(255) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(DrawStateWindowTest, PaletteEntriesPickedWithTheMouse)
{
    ASSERT_NE(Open(8), nullptr);
    const TPaletBoxGrid& grid = state->State.PaletBox;
    ASSERT_EQ(grid.GetColorCount(), 256);
    EXPECT_EQ(grid.GetColor(5) & 0xFFFFFF, 0x05FA0Fu);
    TPaletBox* box = state->Window->PaletBox;
    const int t = grid.GetTipSize();
    // Column 3 of row 2 is 2 * 16 + 3 = 35, and column 15 of row 15 is 15 * 16 + 15 = 255. The
    // left button sets the first colour and the right button the second.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(3 * t + 2, 2 * t + 2));  // 35
    QTest::mouseClick(box, Qt::RightButton, Qt::NoModifier, QPoint(15 * t + 2, 15 * t + 2));  // 255
    // With a palette image the tool host hands out entry numbers; at 24 bits the same call gives a
    // pixel value.
    EXPECT_EQ(GetToolHost().GetFirstColor(), 35);
    EXPECT_EQ(GetToolHost().GetSecondColor(), 255);
    // A TColor has red in the low byte, the reverse of a pixel value. Entry 35 is red 35, green
    // 255 - 35 = 220 and blue 3 * 35 = 105.
    EXPECT_EQ(state->State.ShapeFirst.Color, TColor(35 | 220 << 8 | 105 << 16));
    // The last click was with the right button, so the second colour is the one being edited.
    EXPECT_EQ(state->State.ColorTarget, 1);
    // The swap label exchanges them; the second colour stays the edited one.
    QTest::mouseClick(state->Window->LabelSwap, Qt::LeftButton);
    EXPECT_EQ(GetToolHost().GetFirstColor(), 255);
    EXPECT_EQ(GetToolHost().GetSecondColor(), 35);
    EXPECT_EQ(state->State.ColorTarget, 1);
    // The transparent-colour item of the shapes' menu.
    state->State.ColorPopupTarget = 0;
    QAction* none = Action("actPalSelTransCol1");
    ASSERT_TRUE(none->isEnabled());
    none->trigger();
    // The transparent colour is -1, outside the range of palette entries, so code that uses the
    // value as an index has to test for it first.
    EXPECT_EQ(GetToolHost().GetFirstColor(), -1);
}

TEST_F(DrawStateWindowTest, TheOpacityBarsEditStepsThePaletteWithPageKeys)
{
    ASSERT_NE(Open(8), nullptr);
    const int t = state->State.PaletBox.GetTipSize();
    QTest::mouseClick(state->Window->PaletBox, Qt::LeftButton, Qt::NoModifier, QPoint(3 * t + 2, 2 * t + 2));  // 35
    ASSERT_EQ(GetToolHost().GetFirstColor(), 35);
    // The left click made the first colour the edited one, and the page keys below step that
    // colour.
    ASSERT_EQ(state->State.ColorTarget, 0);
    QLineEdit* edit = state->Window->BarOpa->Edit;
    // The key goes to the line edit inside the bar, because that is where the focus is while an
    // opacity is typed. Down adds one, 35 to 36, and the two Ups that follow lead through 35 to
    // 34.
    QTest::keyClick(edit, Qt::Key_PageDown);
    EXPECT_EQ(GetToolHost().GetFirstColor(), 36);
    QTest::keyClick(edit, Qt::Key_PageUp);
    QTest::keyClick(edit, Qt::Key_PageUp);
    EXPECT_EQ(GetToolHost().GetFirstColor(), 34);
    // The opacity stays where it was.
    EXPECT_EQ(state->Window->BarOpa->GetValue(), 255);
    // The RGB bars are painted in the colours they would give ("PalSyncRGB" is on by default).
    EXPECT_TRUE(state->Window->RGBPanel->Model.Chameleon);
}

TEST_F(DrawStateWindowTest, ThePaletteCellSizeFollowsPalSize)
{
    ASSERT_NE(Open(8), nullptr);
    // 16 cells of 10 pixels and the grid line: 161 pixels each way for 256 entries.
    ASSERT_EQ(PalSize, 10);
    EXPECT_EQ(state->Window->PaletBox->size(), QSize(ScaleByDpi(10) * 16 + 1, ScaleByDpi(10) * 16 + 1));
    PalSize = 14;
    // Changing the setting alone leaves the palette as it is; laying out the tool windows takes
    // the new size up. Unscaled, 14 * 16 + 1 gives 225 pixels each way.
    state->LayoutToolWindows();
    EXPECT_EQ(state->State.PaletBox.GetTipSize(), ScaleByDpi(14));
    EXPECT_EQ(state->Window->PaletBox->size(), QSize(ScaleByDpi(14) * 16 + 1, ScaleByDpi(14) * 16 + 1));
    // PalSize is a global, so the value asserted at the start is put back.
    PalSize = 10;
}

TEST_F(DrawStateWindowTest, EachToolActionSelectsItsToolAndCursor)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    // Hot spots of the tool cursors: 5 zoom, 6 hand, 7 select, 8 magic, 9 fill, 13 pen.
    const QPoint spots[] = {{12, 12}, {16, 16}, {15, 15}, {2, 2}, {4, 28}, {}, {}, {}, {2, 29}};
    // The order is the tool numbering itself: the loop index is compared with GetCurrentTool(), so
    // a new tool needs its place here and in the cursor table below.
    const char* names[ToolCount] = {
        "actToolZoom", "actToolMove",  "actToolSelRect", "actToolSelCircle", "actToolSelPoly", "actToolMagicWand",
        "actToolPen",  "actToolLine",  "actToolRect",    "actToolFillRect",  "actToolCircle",  "actToolFillCircle",
        "actToolFill", "actToolReplace", "actToolText",  "actToolColorWand", "actToolSpline",
    };
    // Cursor numbers by tool. A positive number picks a picture cursor, with its hot spot at
    // spots[number - 5], so 13 reads spots[8]. The negative one, for the text tool, stands for the
    // system's I-beam and has no entry in spots.
    const int cursors[ToolCount] = {5, 6, 7, 7, 13, 8, 13, 13, 7, 7, 7, 7, 9, 13, -4, 8, 13};
    for (int t = 0; t < ToolCount; ++t) {
        SCOPED_TRACE(names[t]);
        QAction* a = Action(names[t]);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        EXPECT_EQ(GetToolHost().GetCurrentTool(), t);
        EXPECT_EQ(GetToolHost().GetToolCursor(), cursors[t]);
        EXPECT_TRUE(Action(names[t])->isChecked());
        // The following tool's action must be unchecked, which shows that the choice is exclusive.
        // The modulo lets the last tool, 16, compare with tool 0.
        EXPECT_FALSE(Action(names[(t + 1) % ToolCount])->isChecked());
        // Read from the picture widget and not from the tool host, so that the test covers the
        // cursor reaching a window that was open before the tool changed.
        const QCursor c = edit->PaintBox->cursor();
        if (cursors[t] < 0) {
            EXPECT_EQ(c.shape(), Qt::IBeamCursor);
        } else {
            EXPECT_EQ(c.shape(), Qt::BitmapCursor);
            EXPECT_EQ(c.hotSpot(), spots[cursors[t] - 5]);
        }
    }
}

TEST_F(DrawStateWindowTest, AToolCursorIsMadeFromItsPictureWhenFirstShown)
{
    // A start shows no tool cursor and makes none.
    for (size_t i = 0; i < size_t(TScreenCursors::Count); ++i)
        EXPECT_FALSE(form->ScreenCursors.Loaded(i)) << i;
    // An image window shows the current tool's cursor (the zoom tool's), which is made then.
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(GetToolHost().GetToolCursor(), 5);
    EXPECT_TRUE(form->ScreenCursors.Loaded(5));
    QCursor c = edit->PaintBox->cursor();
    EXPECT_EQ(c.shape(), Qt::BitmapCursor);
    EXPECT_EQ(c.hotSpot(), QPoint(12, 12));
    const QImage zoom = QImage(":/images/ZOOM.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(zoom.isNull());
    // Both images are converted to one format, since QImage equality would otherwise depend on how
    // the pixmap stores its pixels.
    EXPECT_EQ(c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32), zoom);
    // The selection tools' cursor is made when a selection tool is chosen.
    EXPECT_FALSE(form->ScreenCursors.Loaded(7));
    Action("actToolSelRect")->trigger();
    EXPECT_TRUE(form->ScreenCursors.Loaded(7));
    c = edit->PaintBox->cursor();
    EXPECT_EQ(c.hotSpot(), QPoint(15, 15));
    const QImage select = QImage(":/images/SELECT.png").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(c.pixmap().toImage().convertToFormat(QImage::Format_ARGB32), select);
    // The pen's cursor has not been shown in this test, so it must still be unmade: choosing one
    // tool loads its own picture only.
    EXPECT_FALSE(form->ScreenCursors.Loaded(13));
}

TEST_F(DrawStateWindowTest, ChoosingPenCommitsAFloatingSelection)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    TDIBSurface img;
    img.SetSize(2, 2, 24);
    img.FillRect(TRect{0, 0, 2, 2}, 0x00FF00);
    // Pasted at 1, 1 with a size of 2 x 2, the green block covers the pixels 1 and 2 both ways.
    // Pixel 2, 2 is therefore the one to look at after the commit.
    layers.PasteImageAsFloating(0, 1, 1, img, nullptr, NoPixelValue);
    ASSERT_TRUE(layers.SelectionActive);
    Action("actToolSelRect")->trigger();
    // Selection and text tools leave a floating selection alone; only the change to the pen below
    // commits it.
    Action("actToolText")->trigger();
    EXPECT_TRUE(layers.SelectionActive);
    Action("actToolPen")->trigger();
    EXPECT_FALSE(layers.SelectionActive);
    // A floating layer counts in GetCount() but not in GetRealCount(), so equal numbers mean none
    // is left. The pixel check that follows shows it was merged into the real layer and not just
    // dropped.
    EXPECT_EQ(layers.GetCount(), layers.GetRealCount());
    EXPECT_EQ(layers.GetRealLayer(0)->GetSurface()->GetPixel(2, 2), 0x00FF00u);
}

TEST_F(DrawStateWindowTest, ColorReplacerIsDisabledAtOneBit)
{
    ASSERT_NE(Open(1), nullptr);
    EXPECT_FALSE(Action("actToolReplace")->isEnabled());
    EXPECT_TRUE(Action("actToolPen")->isEnabled());
    EXPECT_EQ(state->State.PaletBox.GetColorCount(), 2);
    // The second image becomes the active document while the first stays open, so the action and
    // the grid must follow the active window: 2 entries at 1 bit, 16 at 4 bits.
    ASSERT_NE(Open(4), nullptr);
    EXPECT_TRUE(Action("actToolReplace")->isEnabled());
    EXPECT_EQ(state->State.PaletBox.GetColorCount(), 16);
}

TEST_F(DrawStateWindowTest, OpacityBarKeepsAValuePerPaintMode)
{
    TFormEdit* edit = Open(32);
    ASSERT_NE(edit, nullptr);
    TCustomLayer* layer = edit->GetCurrentLayers()->GetLayer(0);
    // The Clear mode needs alpha in effect, so the layer gets an alpha plane and has its alpha
    // switched on before the mode is chosen.
    layer->GetSurface()->CreateAlphaPlane();
    layer->SetAlphaOn(true);
    form->UpdateActions();
    TMvHslBar* bar = state->Window->BarOpa;
    Action("actToolModeClear")->trigger();
    EXPECT_EQ(GetToolHost().GetPaintMode(), PaintClear);
    EXPECT_TRUE(Action("actToolModeClear")->isChecked());
    // Typed into the bar's edit, as a user does.
    bar->Edit->selectAll();
    QTest::keyClicks(bar->Edit, "80");
    EXPECT_EQ(GetToolHost().GetOpacity(), 80);
    Action("actToolModeNormal")->trigger();
    // Normal still has its own 255. Stepping on to Clear below brings back the 80 typed there, in
    // the bar as well as in its edit.
    EXPECT_EQ(bar->GetValue(), 255);
    Action("actToolModeNext")->trigger();
    EXPECT_EQ(GetToolHost().GetPaintMode(), PaintClear);
    EXPECT_EQ(bar->GetValue(), 80);
    EXPECT_EQ(bar->Edit->text().toStdString(), "80");
    Action("actToolModePrev")->trigger();
    EXPECT_EQ(GetToolHost().GetPaintMode(), PaintNormal);
    // Without alpha in effect Clear cannot be chosen.
    layer->SetAlphaOn(false);
    EXPECT_FALSE(Action("actToolModeClear")->isEnabled());
    EXPECT_TRUE(Action("actToolModeNormal")->isEnabled());
}

TEST_F(DrawStateWindowTest, AntialiasAndTransparentSwitches)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    // The start values are kept and the checks ask for their opposite, so the test holds whatever
    // the defaults are.
    const bool anti = edit->Document->Antialias, trans = edit->Document->Transparent;
    Action("actToolAnti")->trigger();
    Action("actToolTrans")->trigger();
    EXPECT_EQ(edit->Document->Antialias, !anti);
    EXPECT_EQ(edit->Document->Transparent, !trans);
    EXPECT_EQ(Action("actToolAnti")->isChecked(), !anti);
    EXPECT_EQ(Action("actToolTrans")->isChecked(), !trans);
}

TEST_F(DrawStateWindowTest, ToleranceDialogsKeepTheirSettings)
{
    // One tolerance dialog: the action that opens it, the global setting it edits, and the value
    // it should show the first time.
    struct TCase {
        const char* Action;
        int* Value;
        int Start;
    };
    const TCase cases[] = {
        {"actToolFloodFillOption", &FillVal, 0},
        {"actToolMagicWandOption", &MagicVal, 20},
        {"actToolColorWandOption", &SelColVal, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        // Starts at -1, which is none of the expected start values, so a dialog that was not
        // opened fails the check on shown.
        int shown = -1;
        desktop.OnDialog = [&](QDialog& D) {
            auto& f = dynamic_cast<TFormFill&>(D);
            shown = f.GetTolerance();
            f.SetTolerance(150);  // beyond the range: 100
            return int(QDialog::Accepted);
        };
        QAction* a = Action(c.Action);
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        EXPECT_EQ(shown, c.Start);
        EXPECT_EQ(*c.Value, 100);
        // Cancel keeps the setting.
        desktop.OnDialog = [](QDialog& D) {
            dynamic_cast<TFormFill&>(D).SetTolerance(7);
            return int(QDialog::Rejected);
        };
        a->trigger();
        EXPECT_EQ(*c.Value, 100);
    }
}

TEST_F(DrawStateWindowTest, StabiliserDialogsKeepTheirSettings)
{
    // A factor of 1.0 is the switched-off state, which the dialog must show as unchecked. Checking
    // it stores 0.5.
    PenDesensitize = 1.0;
    PenExceptReleased = true;
    desktop.OnDialog = [](QDialog& D) {
        auto& f = dynamic_cast<TFormPenOpt&>(D);
        EXPECT_FALSE(f.GetDesensitize());
        f.SetDesensitize(true);
        f.SetExceptReleased(false);
        // 1 is QDialog::Accepted, so the changes are taken over.
        return 1;
    };
    Action("actToolPenOption")->trigger();
    EXPECT_EQ(PenDesensitize, 0.5);
    EXPECT_FALSE(PenExceptReleased);
    // The colour replacer has its own factor, which the pen's dialog must leave alone.
    EXPECT_EQ(ColorReplacerDesensitize, 1.0);
}

TEST_F(DrawStateWindowTest, TheDropDownsShowTheBuiltInPensAndTiles)
{
    // Each opened list draws every row's picture: a pen's set pixels white on black, a
    // tile's in the first colour (black) on the second (white).
    struct Case {
        TThumbCombo* Combo;
        const std::vector<TThumbImage>* Images;
        int Row;
        bool SetIsBlack;
    };
    const Case cases[] = {{state->Window->ComboPen, &state->State.Pens, 7, false},
                          {state->Window->ComboPen, &state->State.Pens, 3, false},
                          {state->Window->ComboTile, &state->State.Tiles, 3, true},
                          {state->Window->ComboTile, &state->State.Tiles, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        ASSERT_EQ(c.Combo->count(), 8);
        ASSERT_EQ(c.Images->size(), 8u);
        // Counts the picture's non-zero pixels, the number that the black pixels on the screen are
        // checked against.
        int set = 0;
        for (uint32_t p : (*c.Images)[size_t(c.Row)].Pixels)
            set += (p & 0xFFFFFF) != 0;
        const int side = (*c.Images)[size_t(c.Row)].Width;
        QTest::mouseClick(c.Combo, Qt::LeftButton);
        QAbstractItemView* view = c.Combo->view();
        ASSERT_TRUE(view->isVisible());
        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect row = view->visualRect(view->model()->index(c.Row, 0));
        // A row lower than the picture would cut it off and make the count of black pixels too
        // small.
        ASSERT_GE(row.height(), side);
        int black = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
        // The rest of the row must hold no black, or the sums fail. With 5 set pixels in a 32 x 32
        // picture a tile shows 5 black pixels and a pen 1024 - 5 = 1019.
        EXPECT_EQ(black, c.SetIsBlack ? set : side * side - set);
        // Two cases in a row use the same combo box; its list has to be closed so that the next
        // click opens it again.
        c.Combo->hidePopup();
    }
}

TEST_F(DrawStateWindowTest, ReloadTakesThePenFolder)
{
    ForceDirectories(ConfigDir + "pen");
    TDIBSurface pen;
    pen.SetSize(32, 32, 24);
    // Two dots with a gap: they span x 15 to 17 on one line, so the pen's size must come out as 3
    // x 1, taken from the outline of the set pixels and not from the 32 x 32 file.
    pen.SetPixel(15, 15, 0xFFFFFF);
    pen.SetPixel(17, 15, 0xFFFFFF);
    pen.SaveToFile(ConfigDir + "pen/dots.bmp");
    // The file was written after the window was built, so the pen list has to be read again. The 8
    // built-in pens stay in front and the new one gets index 8.
    Action("actPalReload")->trigger();
    ASSERT_EQ(state->State.Pens.size(), 9u);
    EXPECT_EQ(state->Window->ComboPen->count(), 9);
    state->Window->ComboPen->setCurrentIndex(8);
    EXPECT_EQ(GetToolHost().GetPenSize(), (TPoint{3, 1}));
    EXPECT_EQ(GetToolHost().GetPenOffset(), (TPoint{0, 0}));
}

TEST_F(DrawStateWindowTest, TheIdlePenShowsItsBrushUnderTheMouseOnTheScreenOnly)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    edit->parentWidget()->resize(300, 300);
    QApplication::processEvents();
    edit->SetZoom(800);
    QApplication::processEvents();
    ASSERT_TRUE(DrawPenPoint);  // the default
    state->State.SetFirstColor(0x0000FF);
    state->Window->ComboPen->setCurrentIndex(2);  // the 3-pixel round pen
    Action("actToolPen")->trigger();
    QWidget* box = edit->PaintBox;
    // Grabs the widget and reads the middle of an image pixel. At 800 % a pixel takes 8 x 8 screen
    // pixels, so image point 1, 2 is read at 12, 20. The grab shows what is painted, preview
    // included, whereas GetPixel below reads the layer.
    auto shown = [&](int X, int Y) { return box->grab().toImage().pixel(X * 8 + 4, Y * 8 + 4) & 0xFFFFFF; };
    QTest::mouseMove(box, QPoint(1 * 8 + 4, 2 * 8 + 4));
    EXPECT_TRUE(edit->BrushPreviewShown);
    EXPECT_EQ(shown(1, 2), 0x0000FFu);
    EXPECT_EQ(shown(2, 2), 0x0000FFu);
    // The 3-pixel pen reaches one pixel to each side of the mouse, so from x = 1 it covers x = 2
    // but not x = 3.
    EXPECT_EQ(shown(3, 2), 0u);
    // The preview follows the mouse and leaves the old place as it was.
    QTest::mouseMove(box, QPoint(3 * 8 + 4, 3 * 8 + 4));
    EXPECT_EQ(shown(1, 2), 0u);
    EXPECT_EQ(shown(3, 3), 0x0000FFu);
    // Nothing of it reaches the layer or the history.
    TDIBSurface* s = edit->GetCurrentLayers()->GetLayer(0)->GetSurface();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(s->GetPixel(x, y), 0u) << x << "," << y;
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
    // Out of the picture into the margin: it goes.
    QTest::mouseMove(edit->ScrollBox, edit->ScrollBox->rect().bottomRight() - QPoint(4, 4));
    EXPECT_FALSE(edit->BrushPreviewShown);
    EXPECT_EQ(shown(3, 3), 0u);
    // Without the setting nothing is shown.
    DrawPenPoint = false;
    QTest::mouseMove(box, QPoint(1 * 8 + 4, 1 * 8 + 4));
    EXPECT_FALSE(edit->BrushPreviewShown);
    EXPECT_EQ(shown(1, 1), 0u);
}

TEST_F(DrawStateWindowTest, TheStatusBarShowsTheGridCellAndPointsInTheMargin)
{
    TFormEdit* edit = OpenInWindow("wide.bmp", 16, 8);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->View.Zoom, 100);
    // An 8 x 8 snap grid, as the snap drop-down's Input gives it.
    TGridDataSet grid;
    // With cells of 8 pixels, point 10, 4 falls into column 10 / 8 = 1 and row 4 / 8 = 0, the
    // [1,0] of the text below.
    grid.Main.X = 8;
    grid.Main.Y = 8;
    edit->SetGridDataSet(grid);
    QTest::mouseMove(edit->PaintBox, QPoint(10, 4));
    EXPECT_EQ(form->GetStatusText(), "( 10,4 [1,0] ) R:000 G:000 B:000  [000000h]  Frame:1/1");
    // Three pixels left of the picture, over the grey margin: a negative x, left of the grid.
    const QPoint margin = edit->PaintBox->mapTo(edit->ScrollBox, QPoint(-3, 4));
    // Makes sure the margin is at least three pixels wide, or the point would lie outside the
    // scroll box.
    ASSERT_GE(margin.x(), 0);
    QTest::mouseMove(edit->ScrollBox, margin);
    // Left of the grid the column is shown as *, while the row is still counted. Outside the
    // picture there is no pixel, so the colour part is missing.
    EXPECT_EQ(form->GetStatusText(), "( -3,4 [*,0] )  Frame:1/1");
}

TEST_F(DrawStateWindowTest, APenAsLargeAsItsImageFromThePenFolderPaintsAndRecordsItsStep)
{
    // A full 32 x 32 pen and a 31 x 31 one in a 32 x 32 file.
    for (const int side : {32, 31}) {
        SCOPED_TRACE(side);
        ForceDirectories(ConfigDir + "pen");
        TDIBSurface pen;
        pen.SetSize(32, 32, 24);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pen.SetPixel(x, y, 0xFFFFFF);
        // Both passes write the same file name, so the folder holds one pen at a time and it has
        // index 8 each time.
        pen.SaveToFile(ConfigDir + "pen/full.bmp");
        Action("actPalReload")->trigger();
        state->Window->ComboPen->setCurrentIndex(8);
        // OpenInWindow makes a black picture whatever the file is called, which is why an
        // untouched pixel is expected to be 0 below.
        TFormEdit* edit = OpenInWindow("white.bmp", 64, 64);
        ASSERT_NE(edit, nullptr);
        state->State.SetFirstColor(0x0000FF);
        Action("actToolPen")->trigger();
        QWidget* box = edit->PaintBox;
        const QPoint at(20, 20);  // image point 20, 20 at 100 %
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(box, at + QPoint(10, 10));
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, at + QPoint(10, 10));
        EXPECT_EQ(GetToolHost().GetPenSize(), (TPoint{side, side}));
        // Press, move and release together make a single undo step.
        EXPECT_EQ(edit->Document->GetUndoCount(), 1);
        TDIBSurface* s = edit->GetCurrentLayers()->GetLayer(0)->GetSurface();
        EXPECT_EQ(s->GetPixel(5, 5), 0x0000FFu);                        // 15 up and left of the press
        // The stroke ends at 30, 30. The 32-pixel pen reaches 16 further, to 46, and the 31-pixel
        // pen 15 further, to 45. The next column, 47 or 46, must stay black.
        EXPECT_EQ(s->GetPixel(30 + side - 16, 30 + side - 16), 0x0000FFu);  // the far corner
        EXPECT_EQ(s->GetPixel(30 + side - 15, 30), 0u);
    }
}

TEST_F(DrawStateWindowTest, ExecuteFloodFillFillsUnderTheCursorOnly)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    edit->parentWidget()->resize(300, 300);
    QApplication::processEvents();
    edit->SetZoom(800);
    QApplication::processEvents();
    ASSERT_EQ(edit->PaintBox->size(), QSize(32, 32));
    state->State.SetFirstColor(0x00FF00);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    const TDIBSurface* surface = layers.GetLayer(0)->GetSurface();
    const uint32_t before = const_cast<TDIBSurface*>(surface)->GetPixel(1, 1);
    ASSERT_NE(before, 0x00FF00u);
    // Outside the view: nothing.
    QPoint at = edit->PaintBox->mapToGlobal(QPoint(-50, -50));
    // The handler holds at by reference, so assigning a new point to at moves the cursor without
    // installing another handler.
    desktop.OnCursor = [&at] { return at; };
    QAction* a = Action("actToolExecuteFloodFill");
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_EQ(const_cast<TDIBSurface*>(surface)->GetPixel(1, 1), before);
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
    // Over image pixel (1, 1): the one-colour image is filled, one undo step.
    at = edit->PaintBox->mapToGlobal(QPoint(8 + 4, 8 + 4));
    a->trigger();
    EXPECT_EQ(const_cast<TDIBSurface*>(surface)->GetPixel(1, 1), 0x00FF00u);
    EXPECT_EQ(const_cast<TDIBSurface*>(surface)->GetPixel(3, 3), 0x00FF00u);
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
}

TEST_F(DrawStateWindowTest, ColourTipFollowsTheCursorOverTheGrid)
{
    ASSERT_NE(Open(8), nullptr);
    TPaletBox* box = state->Window->PaletBox;
    const int t = state->State.PaletBox.GetTipSize();
    QTest::mouseMove(box, QPoint(5 * t + 2, 2));
    QLabel* tip = state->Window->PaletteTip;
    ASSERT_NE(tip, nullptr);
    // Entry 5: red 5, green 250, blue 15.
    EXPECT_EQ(tip->text().toStdString(), "Index:005 (05h)\nR:005 G:250 B:015");
    EXPECT_TRUE(state->Window->TimerPaletIndex->isActive());
    // The guide switched off: no new tip.
    PalGuide = false;
    // The mouse is now over entry 6, whose text would differ, so the unchanged text of entry 5
    // shows that no tip was made.
    QTest::mouseMove(box, QPoint(6 * t + 2, 2));
    EXPECT_EQ(tip->text().toStdString(), "Index:005 (05h)\nR:005 G:250 B:015");
}

TEST_F(DrawStateWindowTest, APenStrokePaintsTheFirstColour)
{
    TFormEdit* edit = Open(24);
    ASSERT_NE(edit, nullptr);
    edit->parentWidget()->resize(300, 300);
    QApplication::processEvents();
    edit->SetZoom(800);
    QApplication::processEvents();
    state->State.SetFirstColor(0x0000FF);
    Action("actToolPen")->trigger();
    ASSERT_EQ(GetToolHost().GetCurrentTool(), ToolPen);
    QWidget* box = edit->PaintBox;
    // At 800 % the points 4, 12 and 20 on the x axis are image pixels 0, 1 and 2, and y = 12 is
    // row 1. The stroke thus runs from 0, 1 to 2, 1 and must leave row 2 alone.
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, 12));
    QTest::mouseMove(box, QPoint(12, 12));
    QTest::mouseMove(box, QPoint(20, 12));
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    TDIBSurface* s = edit->GetCurrentLayers()->GetLayer(0)->GetSurface();
    EXPECT_EQ(s->GetPixel(0, 1), 0x0000FFu);
    EXPECT_EQ(s->GetPixel(2, 1), 0x0000FFu);
    EXPECT_EQ(s->GetPixel(0, 2), 0u);
}
