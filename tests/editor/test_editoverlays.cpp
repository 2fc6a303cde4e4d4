// The image window's overlays and the View and Window commands offscreen: the view shown from
// its own rows, guide lines XORed and the guide ellipse inverted on the way to the screen, the
// zoom and snap drop-downs, Duplicate Window, Arrange Icons, the tool window and toolbar
// switches, the wheel, and key bindings reaching their commands from an image window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "commands/qt/maincmds.h"
#include "commands/qt/viewcmdsqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/pntbox.h"
#include "editor/toolhost.h"
#include "platform/inifiles.h"
#include "raster/dibsfc.h"
#include "shell/gridsets.h"
#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Gives every pixel of the 40 x 30 picture its own value, so a pixel on the screen tells which
// image pixel it came from. The column goes into the high byte (at most 166) and the row into the
// middle one (at most 150), so neither overflows. Colour(2, 1) is 0x120A99.
uint32_t Colour(int X, int Y) { return 0x010000u * uint32_t(X * 4 + 10) + 0x000100u * uint32_t(Y * 5 + 5) + 0x99; }

// Runs each test with its own program folder, picture file and main window. The key bindings and
// settings are global, so they are saved or reset around a test, and a test may change them
// freely.
class EditOverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        // Has to come before the main window is created, which reads its settings from these
        // folders.
        StartProgramFolders(tmp);
        savedBindings = KeyBindings;
        TDIBSurface s;
        s.SetSize(40, 30, 24);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                s.SetPixel(x, y, Colour(x, y));
        picture = tmp.Path() + "/pic.bmp";
        s.SaveToFile(picture);
        CreateForm();
    }
    // The main window with its image windows and view commands, reading setting.ini as it starts.
    void CreateForm()
    {
        // The new window is built before the pointer lets go of the old one. A caller that already
        // has a window must reset the pointer first, or two main windows exist for a while.
        form = std::make_unique<TFormMain>();
        InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        form->activateWindow();
        // The tests send shortcuts and move the focus, which needs an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the bindings, languages, settings and folders it may use
        // are still there.
        form.reset();
        KeyBindings = savedBindings;
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    // Opens the picture in another image window and returns it, or null when the active child is
    // not one, so callers check the result before using it. Calling it repeatedly gives several
    // windows on the same file.
    TFormEdit* Open()
    {
        EXPECT_TRUE(OpenEditWindow(*form, picture));
        QApplication::processEvents();
        // Brings the state of the commands in line with the window just opened, since tests
        // trigger them right after this.
        form->UpdateActions();
        auto* edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        // Opening fits the window to the image at 100 %; the tests draw in a window of the
        // design's client size.
        if (QWidget* sub = edit ? edit->parentWidget() : nullptr) {
            // The difference of the two sizes is what the frame and title take. Adding 390 x 271
            // to it gives the image window exactly that client size, whatever the style's frame
            // measures.
            sub->resize(sub->size() - edit->size() + QSize(390, 271));
            QApplication::processEvents();
        }
        return edit;
    }
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
    }
    // Gives null both for a missing button and for a button without a menu.
    QMenu* MenuOf(const char* Button)
    {
        auto* b = form->findChild<QToolButton*>(Button);
        return b ? b->menu() : nullptr;
    }
    // Delta is in Qt's units, 120 for one notch, positive when turned up. The pixel delta stays
    // empty, so the angle is what the window has to go by.
    void Wheel(TFormEdit* Edit, int Delta, Qt::KeyboardModifiers Mods, bool Horizontal = false)
    {
        const QPointF at(10, 10);
        QWheelEvent e(at, Edit->PaintBox->mapToGlobal(at), QPoint(),
                      Horizontal ? QPoint(Delta, 0) : QPoint(0, Delta), Qt::NoButton, Mods, Qt::NoScrollPhase, false);
        // Sent to the window: an event that is not the system's does not climb from the paint box.
        QApplication::sendEvent(Edit, &e);
        QApplication::processEvents();
    }

    // Declared ahead of the window, so it is destroyed after it: members go in reverse order.
    TTempFolder tmp;
    std::array<uint32_t, CommandCount> savedBindings{};
    std::string picture;
    std::unique_ptr<TFormMain> form;
};

// Drops the alpha byte that QImage puts on top, so the value compares with the 24-bit values of a
// surface.
uint32_t Rgb(const QImage& I, int X, int Y) { return I.pixel(X, Y) & 0xFFFFFF; }

}  // namespace

TEST_F(EditOverlayTest, TheScreenShowsTheViewRowsAsTheyLie)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    // At 300 % an image pixel covers 3 x 3 view pixels, so view pixel (7, 4) shows image pixel (7
    // / 3, 4 / 3) = (2, 1).
    edit->SetZoom(300);
    const TDIBSurface& view = edit->PaintBox->OverlaySurface;
    // A positive step means the rows lie from top to bottom in memory, which is the order a QImage
    // over the same bytes expects.
    ASSERT_GT(view.RowStep, 0);
    const QImage rows = edit->PaintBox->ViewImage();
    EXPECT_EQ(rows.constBits(), view.GetTopLineReadOnly());  // wrapped, not copied
    EXPECT_EQ(rows.bytesPerLine(), view.RowStep);
    EXPECT_EQ(Rgb(rows, 7, 4), Colour(2, 1));
}

TEST_F(EditOverlayTest, GuideLinesAreXoredWithThePatternAndTheEllipseInverts)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(300);
    QApplication::processEvents();
    // The rectangle (2, 1) - (8, 7): lines at view x 6 and 24, y 3 and 21, one pixel thick.
    edit->SetGuideRect(Rect(2, 1, 8, 7));
    const int w = edit->PaintBox->width(), h = edit->PaintBox->height();
    // The order is top, left, bottom, right. Each line runs over the full width or height of the
    // paint box, not just along the rectangle.
    ASSERT_EQ(edit->GuideLines.size(), 4u);
    EXPECT_EQ(edit->GuideLines[0], Rect(0, 3, w, 4));
    EXPECT_EQ(edit->GuideLines[1], Rect(6, 0, 7, h));
    EXPECT_EQ(edit->GuideLines[2], Rect(0, 21, w, 22));
    EXPECT_EQ(edit->GuideLines[3], Rect(24, 0, 25, h));
    EXPECT_TRUE(edit->GuideEllipse.IsEmpty());
    // The lines are added while painting, so they are found in a grab of the widget and not in the
    // view surface.
    QImage shot = edit->PaintBox->grab().toImage();
    // On a line, white pattern pixels ((x - y) mod 4 other than 0) invert, black ones keep;
    // where two lines cross the pixel is XORed twice and shows as it is.
    for (int x = 0; x < 40; ++x) {
        // View row 3 shows image row 3 / 3 = 1. The columns from 0 to 39 include both crossings,
        // at 6 and 24.
        const uint32_t under = Colour(x / 3, 3 / 3);
        const bool twice = x == 6 || x == 24;
        // For x below 3 the remainder is negative in C++, but it is still 0 just at multiples of
        // 4, so comparing with 0 holds there too. Columns 3 and 7 keep their colour, 4 and 5 are
        // inverted, and 6 is a crossing.
        const bool inverted = !twice && (x - 3) % 4 != 0;
        ASSERT_EQ(Rgb(shot, x, 3), inverted ? (~under & 0xFFFFFF) : under) << x;
    }
    EXPECT_EQ(Rgb(shot, 12, 12), Colour(4, 4));  // inside, untouched
    // The view surface itself never shows the lines.
    EXPECT_EQ(edit->PaintBox->OverlaySurface.GetPixel(7, 3), Colour(2, 1));

    // Setting the same rectangle keeps the lines; a refresh keeps them, a render clears them.
    edit->SetGuideRect(Rect(2, 1, 8, 7));
    EXPECT_EQ(edit->GuideLines.size(), 4u);
    edit->RefreshView();
    EXPECT_EQ(edit->GuideRect, Rect(2, 1, 8, 7));
    EXPECT_EQ(edit->GuideLines.size(), 4u);
    // A render draws the view afresh and forgets the guide; a rectangle of -1 on all sides stands
    // for none.
    edit->RenderView();
    EXPECT_TRUE(edit->GuideLines.empty());
    EXPECT_EQ(edit->GuideRect, Rect(-1, -1, -1, -1));

    // With an oval tool the ellipse inverts its outline: its leftmost point, not its centre.
    edit->IsOvalTool = [] { return true; };
    edit->SetGuideRect(Rect(2, 2, 10, 8));
    // The image rectangle (2, 2)-(10, 8) times 3. Its centre in the view is (18, 15), which shows
    // image pixel (6, 5).
    EXPECT_EQ(edit->GuideEllipse, Rect(6, 6, 30, 24));
    shot = edit->PaintBox->grab().toImage();
    EXPECT_EQ(Rgb(shot, 18, 15), Colour(6, 5));
    bool outlineInverted = false;
    // One inverted pixel in these rows near the middle of the left edge is enough, so the check
    // does not depend on how exactly the ellipse is rasterised there.
    for (int y = 13; y <= 16; ++y)
        outlineInverted = outlineInverted || Rgb(shot, 6, y) == (~Colour(2, y / 3) & 0xFFFFFF);
    EXPECT_TRUE(outlineInverted);
}

TEST_F(EditOverlayTest, TheZoomDropDownListsTheLevelsAndZoomsTheActiveWindow)
{
    QMenu* menu = MenuOf("ToolBtnViewZoom");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // The two extra entries are the separator and the setup command, so the highest level sits
    // third from the end.
    ASSERT_EQ(items.size(), qsizetype(DefaultZoomList.size()) + 2);
    EXPECT_EQ(items.front()->text().toStdString(), "10%");
    EXPECT_EQ(items[items.size() - 3]->text().toStdString(), "4000%");
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(items.back(), form->FindAction("actViewZoomSetup"));
    auto* button = form->findChild<QToolButton*>("ToolBtnViewZoom");
    EXPECT_EQ(button->toolTip().toStdString(), "100%");  // no window
    EXPECT_EQ(button->text().toStdString(), "100%");

    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    QAction* eight = nullptr;
    // Looked up by its text, so the test does not depend on the position of 800 % in the list.
    for (QAction* a : items)
        if (a->text() == "800%")
            eight = a;
    ASSERT_NE(eight, nullptr);
    eight->trigger();
    EXPECT_EQ(edit->View.Zoom, 800);
    EXPECT_EQ(button->text().toStdString(), "800%");
    // The check marks are refreshed when the menu is about to open. Emitting the signal does that
    // without showing a popup, which would wait for input.
    emit menu->aboutToShow();
    EXPECT_TRUE(eight->isChecked());
    EXPECT_FALSE(items.front()->isChecked());
    // Zooming out goes to the next lower level of the list, from 800 to 700, and the button must
    // show it although the drop-down was not used.
    Trigger("actViewZoomOut");
    EXPECT_EQ(button->text().toStdString(), "700%");  // the glyph follows every zoom
}

// With just 100 and 800 in the settings, one step in jumps from 100 straight to 800 and one step
// out comes back. The drop-down has to offer the same two levels.
TEST_F(EditOverlayTest, ZoomInOutAndTheDropDownStepThroughTheZoomListOfTheSettings)
{
    // The settings are read when the window starts, so the old one has to go before the file is
    // written and a new one created.
    form.reset();
    {
        TMemIniFile ini(ConfigDir + "setting.ini");
        ini.WriteInteger("Zoom", "Zoom0", 100);
        ini.WriteInteger("Zoom", "Zoom1", 800);
        // Writes the values to disk; until then they exist in memory only, where the new window
        // would not find them.
        ini.UpdateFile();
    }
    CreateForm();
    auto* button = form->findChild<QToolButton*>("ToolBtnViewZoom");
    ASSERT_NE(button, nullptr);
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->View.Zoom, 100);
    Trigger("actViewZoomin");
    EXPECT_EQ(edit->View.Zoom, 800);
    EXPECT_EQ(button->text().toStdString(), "800%");
    Trigger("actViewZoomOut");
    EXPECT_EQ(edit->View.Zoom, 100);
    EXPECT_EQ(button->text().toStdString(), "100%");

    QMenu* menu = MenuOf("ToolBtnViewZoom");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // Two levels, the separator and the setup command.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text().toStdString(), "100%");
    EXPECT_EQ(items[1]->text().toStdString(), "800%");
    items[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(edit->View.Zoom, 800);
    // Refreshes the commands after the zoom changed through the menu, so Zoom Out is triggered in
    // the state that belongs to 800 %.
    form->UpdateActions();
    Trigger("actViewZoomOut");
    EXPECT_EQ(edit->View.Zoom, 100);
}

// Walks through the states of the drop-down: no window, a window without a grid, a chosen grid
// set, a grid that matches no set, and none again. Exactly one kind of entry may be checked for a
// window, and the marks are renewed each time the menu is about to open.
TEST_F(EditOverlayTest, TheSnapDropDownChoosesGridSetsNoneAndShowsAPlainInput)
{
    QMenu* menu = MenuOf("ToolBtnViewSnap");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(form->GridSets);
    const int sets = form->GridSets->GetCount();
    std::vector<QAction*> items;
    QAction *none = nullptr, *input = nullptr;
    // None and Input are known by their object names, the grid sets by a data value of 1. Whatever
    // else the menu holds is passed over.
    for (QAction* a : menu->actions()) {
        if (a->objectName() == "ToolBtnViewSnapNone")
            none = a;
        else if (a->objectName() == "ToolBtnViewSnapInput")
            input = a;
        else if (a->data().toInt() == 1)
            items.push_back(a);
    }
    ASSERT_NE(none, nullptr);
    ASSERT_NE(input, nullptr);
    // The entries follow the order of the sets, so items[1] below stands for set 1. The test
    // therefore needs at least two sets.
    ASSERT_EQ(int(items.size()), sets);
    EXPECT_EQ(items[1]->text().toStdString(), GetGridDataSetCaption(*form->GridSets->GetItem(1)));
    emit menu->aboutToShow();
    EXPECT_FALSE(none->isEnabled());  // no window

    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    emit menu->aboutToShow();
    EXPECT_TRUE(none->isChecked());
    items[1]->trigger();
    EXPECT_TRUE(SameGridDataSet(edit->GridSet, *form->GridSets->GetItem(1)));
    emit menu->aboutToShow();
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(none->isChecked());
    EXPECT_FALSE(input->isChecked());
    // A plain grid of no set: Input is checked and shows its steps.
    edit->GridSet.Reset();
    edit->GridSet.Main.X = 5;
    edit->GridSet.Main.Y = 7;
    emit menu->aboutToShow();
    EXPECT_TRUE(input->isChecked());
    EXPECT_NE(input->text().toStdString().find(" 5 x 7"), std::string::npos) << input->text().toStdString();
    EXPECT_FALSE(none->isChecked());
    // Choosing None clears the 5 x 7 grid set above, which shows as a snap width of 0.
    none->trigger();
    EXPECT_EQ(edit->GetSnapWidth(), 0);
    emit menu->aboutToShow();
    EXPECT_TRUE(none->isChecked());
}

TEST_F(EditOverlayTest, DuplicateWindowCopiesTheWholeDocument)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    // Read after the picture was opened and before the command: the copy takes this number for its
    // name, and the counter then moves on by one.
    const int number = NewImageCounter;
    Trigger("actWinDupli");
    const QList<QMdiSubWindow*> subs = form->GetMdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 2);
    // The copy has become the active window, so the active child must now be another one than the
    // source.
    auto* copy = dynamic_cast<TFormEdit*>(form->GetEditableChild());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, edit);
    ASSERT_NE(copy->Document.get(), edit->Document.get());
    // A new document: named like every new one, not after the source's file.
    const std::string name = "Image" + std::to_string(number);
    EXPECT_EQ(copy->Life.FileName, name);
    EXPECT_EQ(copy->windowTitle().toStdString(), name + " 40x30x24");
    EXPECT_EQ(NewImageCounter, number + 1);
    EXPECT_NE(edit->Life.FileName, name);
    TFastLayerList& mine = *edit->GetCurrentLayers();
    TFastLayerList& theirs = *copy->GetCurrentLayers();
    EXPECT_EQ(theirs.GetWidth(), 40);
    TDIBSurface& original = *static_cast<TFastLayer*>(mine.GetLayer(0))->Surface;
    TDIBSurface& copied = *static_cast<TFastLayer*>(theirs.GetLayer(0))->Surface;
    EXPECT_EQ(copied.GetPixel(3, 4), Colour(3, 4));
    // Changing the source after the copy was made shows whether the two share pixel memory; the
    // copy has to keep its old colour.
    original.SetPixel(3, 4, 0x123456);
    EXPECT_EQ(copied.GetPixel(3, 4), Colour(3, 4));  // a copy, not a share
    // The copy's view has been rendered as well, not only its document filled.
    EXPECT_EQ(copy->PaintBox->OverlaySurface.GetPixel(0, 0), Colour(0, 0));
}

TEST_F(EditOverlayTest, ArrangeIconsLinesTheMinimisedWindowsUpAtTheBottom)
{
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actWinIcon")->isEnabled());
    Open();
    Open();
    Open();
    const QList<QMdiSubWindow*> subs = form->GetMdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 3);
    subs[0]->showMinimized();
    subs[2]->showMinimized();
    // Scattered on purpose, with the first window to the right of the other. The row below still
    // starts with the first, so the order comes from the window list and not from where the
    // windows stood.
    subs[0]->move(300, 10);
    subs[2]->move(100, 50);
    const QRect normal = subs[1]->geometry();
    Trigger("actWinIcon");
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to compare it with the
    // height of the viewport.
    const int bottom = form->GetMdiArea()->viewport()->height();
    EXPECT_EQ(subs[0]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(subs[2]->geometry().bottom() + 1, bottom);
    EXPECT_EQ(subs[0]->x(), 0);
    // The second minimised window starts where the first one ends, with no gap between them.
    EXPECT_EQ(subs[2]->x(), subs[0]->width());
    EXPECT_EQ(subs[1]->geometry(), normal);  // a normal window stays
}

// Every command is run twice: the first run has to flip the window or toolbar and the check mark
// with it, the second to bring back the start, so the cases do not affect each other.
TEST_F(EditOverlayTest, ToolWindowsAndToolbarsToggleAndShowTheirState)
{
    struct Case {
        const char* Action;
        QWidget* Bar;
    };
    const Case cases[] = {
        {"actViewToolMain", form->ToolbarMain},
        {"actViewToolTool", form->ToolbarTool},
        {"actViewToolFrame", form->ToolbarFrame},
        {"actViewToolLayer", form->ToolbarLayer},
        {"actViewLayer", form->findChild<QDockWidget*>("TBWinLayer")},
        {"actViewFrame", form->findChild<QDockWidget*>("TBWinFrame")},
        {"actViewPalette", form->findChild<QDockWidget*>("TBWinPalette")},
        {"actViewPreview", form->findChild<QDockWidget*>("TBWinAnime")},
        {"actViewLoupe", form->findChild<QDockWidget*>("TBWinLoupe")},
        {"actViewHist", form->findChild<QDockWidget*>("TBWinHist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        ASSERT_NE(c.Bar, nullptr);
        QAction* a = form->FindAction(c.Action);
        // The starting state is read and not assumed, so the case works for windows that begin
        // shown as well as for hidden ones.
        const bool shown = c.Bar->isVisible();
        Trigger(c.Action);
        form->UpdateActions();
        EXPECT_EQ(c.Bar->isVisible(), !shown);
        EXPECT_EQ(a->isChecked(), !shown);
        Trigger(c.Action);
        EXPECT_EQ(c.Bar->isVisible(), shown);
    }
}

TEST_F(EditOverlayTest, TheWheelScrollsZoomsWithCtrlAndRunsItsBoundCommandFirst)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(2000);  // 800 x 600 of content: both bars
    ASSERT_TRUE(edit->View.ScrollBox.VertBar.Visible);
    // Starts from the top, so that the position after one notch is the distance scrolled.
    edit->View.ScrollBox.SetVertPosition(0);
    const int h = edit->View.ScrollBox.GetVisibleRect().Height();
    Wheel(edit, -120, Qt::NoModifier);  // turned down: scrolls down by an eighth
    EXPECT_EQ(edit->View.ScrollBox.VertBar.Position, h / 8);
    Wheel(edit, 120, Qt::NoModifier);
    EXPECT_EQ(edit->View.ScrollBox.VertBar.Position, 0);
    // The horizontal distance is the delta itself, 120 view pixels for a tilt of one notch, and
    // not a share of the visible width as for the vertical bar.
    const int x0 = edit->View.ScrollBox.HorzBar.Position;
    Wheel(edit, -120, Qt::NoModifier, true);  // tilted right
    EXPECT_EQ(edit->View.ScrollBox.HorzBar.Position, x0 + 120);
    Wheel(edit, 120, Qt::ControlModifier);
    // With Ctrl each notch is one step in the zoom list, here from 2000 to 2500 and back.
    EXPECT_EQ(edit->View.Zoom, 2500);
    Wheel(edit, -120, Qt::ControlModifier);
    EXPECT_EQ(edit->View.Zoom, 2000);
    // Bound to Zoom Out, the wheel turned up zooms out instead.
    KeyBindings[11] = BindingWheelUp;
    // Changing the table alone does nothing yet; the window has to take the bindings over before
    // the wheel is turned.
    form->ApplyHotKeys();
    form->UpdateActions();
    // The same turn scrolled up before. The binding is asked first, so it now goes from 2000 to
    // the next lower level, 1500.
    Wheel(edit, 120, Qt::NoModifier);
    EXPECT_EQ(edit->View.Zoom, 1500);
}

TEST_F(EditOverlayTest, KeyBindingsReachTheirCommandsFromAnImageWindow)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(100);
    // The table entry joins the Ctrl flag with the code of the letter I (0x49).
    KeyBindings[10] = 0x4000 | 0x49;  // ViewZoomIn on Ctrl+I
    form->ApplyHotKeys();
    form->UpdateActions();
    // The paint box must be able to take the focus for the key to start there. The command belongs
    // to the main window, so the key has to find its way up from the child.
    edit->PaintBox->setFocusPolicy(Qt::StrongFocus);
    edit->PaintBox->setFocus();
    QApplication::processEvents();
    QTest::keyClick(edit->PaintBox, Qt::Key_I, Qt::ControlModifier);
    // The next level above 100 in the default zoom list.
    EXPECT_EQ(edit->View.Zoom, 200);
}

// At 100 % the 40 x 30 picture fits into the client area and needs no bars. At 4000 % it measures
// 1600 x 1200, both bars appear and the grip between them becomes active.
TEST_F(EditOverlayTest, TheGripSizesOnlyWithBothBars)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    auto* grip = dynamic_cast<TGripPanel*>(edit->findChild<QWidget*>("Grip"));
    ASSERT_NE(grip, nullptr);
    edit->SetZoom(100);
    QApplication::processEvents();
    EXPECT_FALSE(grip->GripActive);
    edit->SetZoom(4000);
    QApplication::processEvents();
    EXPECT_TRUE(grip->GripActive);
    EXPECT_TRUE(grip->isVisible());
    // A drag from the grip sizes the sub-window.
    auto* sub = qobject_cast<QMdiSubWindow*>(edit->parentWidget());
    ASSERT_NE(sub, nullptr);
    const QSize before = sub->size();
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(2, 2));
    // Built by hand to state both facts of a drag: no button caused this event, but the left one
    // is held. From (2, 2) to (22, 12) the mouse travels 20 x 10, and the window has to grow by
    // just that.
    QMouseEvent move(QEvent::MouseMove, QPointF(22, 12), grip->mapToGlobal(QPointF(22, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(22, 12));
    EXPECT_EQ(sub->size(), before + QSize(20, 10));
}

// The preview is stamped into the composite while the layer keeps its pixels. That is what lets a
// stamp be taken back: the colours under it can be restored from the layer when the brush moves or
// is hidden.
TEST_F(EditOverlayTest, TheBrushPreviewStampsTheCompositeOnlyAndMovesWithTheMouse)
{
    TFormEdit* edit = Open();
    ASSERT_NE(edit, nullptr);
    edit->SetZoom(300);
    TDefaultToolHost host;
    host.TileDepth = 24;
    host.FirstColor = 0x00FF00;
    const TTileDIB* tile = host.BuildTileDIB(0x00FF00, 0xFFFFFF, true);
    ASSERT_NE(tile, nullptr);
    TDIBSurface pen;
    // A solid 3 x 3 pen, which placed at (5, 5) covers the pixels 4 to 6 both ways.
    MakeMask(pen, 3, 3, true);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    TDIBSurface& layer = *static_cast<TFastLayer*>(layers.GetLayer(0))->Surface;
    TDIBSurface& composite = *layers.Base->Surface;

    edit->ShowBrushPreview(TPoint{5, 5}, pen, TPoint{-1, -1}, *tile, 255);
    EXPECT_TRUE(edit->BrushPreviewShown);
    // The window is one pixel wider than the stamp on each side, so a stamp that is too large or
    // shifted is noticed.
    for (int y = 3; y <= 7; ++y)
        for (int x = 3; x <= 7; ++x) {
            const bool stamped = x >= 4 && x <= 6 && y >= 4 && y <= 6;
            ASSERT_EQ(composite.GetPixel(x, y), stamped ? 0x00FF00u : Colour(x, y)) << x << "," << y;
            ASSERT_EQ(layer.GetPixel(x, y), Colour(x, y));  // never into the layer
        }
    // On the screen at once: image pixel (5, 5) is view pixels 15 .. 17.
    EXPECT_EQ(Rgb(edit->PaintBox->grab().toImage(), 16, 16), 0x00FF00u);

    // Moved: the old stamp goes, the new one shows.
    edit->ShowBrushPreview(TPoint{12, 9}, pen, TPoint{-1, -1}, *tile, 255);
    // Moving has to restore the old place in the composite and on the screen. At 300 % the new
    // stamp's centre (12, 9) covers view pixels 36 to 38 and 27 to 29, so (37, 28) is its middle.
    EXPECT_EQ(composite.GetPixel(5, 5), Colour(5, 5));
    EXPECT_EQ(composite.GetPixel(12, 9), 0x00FF00u);
    const QImage shot = edit->PaintBox->grab().toImage();
    EXPECT_EQ(Rgb(shot, 16, 16), Colour(5, 5));
    EXPECT_EQ(Rgb(shot, 37, 28), 0x00FF00u);

    edit->HideBrushPreview();
    EXPECT_FALSE(edit->BrushPreviewShown);
    EXPECT_EQ(composite.GetPixel(12, 9), Colour(12, 9));
}

// Follows both timers through their life: at rest without work, started by a selection or a colour
// edit, and stopped again by themselves once that work has ended.
TEST_F(EditOverlayTest, TimersRunOnlyWhileTheyHaveWork)
{
    TFormEdit* e = Open();
    ASSERT_TRUE(e);
    auto* ants = form->findChild<QTimer*>("TimerSel");
    auto* colour = e->findChild<QTimer*>("TimerColor");
    ASSERT_TRUE(ants && colour);
    // Gives timers that were started while opening the time to tick and find that they have
    // nothing to do.
    QTest::qWait(250);
    EXPECT_FALSE(ants->isActive()) << "the ants' timer runs without a selection";
    EXPECT_FALSE(colour->isActive()) << "the colour timer runs with nothing to refresh";
    // A selection shows: its outline moves.
    TFastLayerList* layers = e->GetCurrentLayers();
    layers->Selection->SelectRect(TRect{4, 4, 30, 20});
    e->RefreshView();
    EXPECT_TRUE(ants->isActive());
    // Samples view row 4, where the top edge of the selection lies at 100 %. As the pattern of the
    // outline moves, the colours in this row change.
    const auto outline = [&] {
        TDIBSurface& v = e->PaintBox->OverlaySurface;
        std::vector<uint32_t> px;
        for (int x = 0; x < v.Width && x < 200; ++x)
            px.push_back(v.GetPixel(x, 4));
        return px;
    };
    const std::vector<uint32_t> before = outline();
    QTest::qWait(450);
    EXPECT_NE(outline(), before) << "the ants do not move";
    // The selection ends: the next tick stops the timer.
    layers->SetSelectionActive(false);
    // Ending the selection does not have to stop the timer at once, so the test waits for a tick
    // before it looks.
    e->RefreshView();
    QTest::qWait(450);
    EXPECT_FALSE(ants->isActive());
    // A colour edit starts the colour timer for one refresh.
    e->RequestColorRefresh();
    // The request starts the timer but does not refresh yet. After the wait the one refresh is
    // done, the pending mark is cleared and the timer rests.
    EXPECT_TRUE(colour->isActive());
    QTest::qWait(1200);
    EXPECT_FALSE(colour->isActive());
    EXPECT_FALSE(e->ColorRefreshPending);
}
