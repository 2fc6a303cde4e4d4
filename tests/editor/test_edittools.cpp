// The tools in a real image window, offscreen: a pen stroke and a rectangle dragged with mouse
// events over the paint box reach the layer and the screen, a selection is moved and
// committed, Edit > Stroke paints along a selection, and undo gives the picture back.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/edittools.h"
#include "editor/qt/pntbox.h"
#include "editor/stroke.h"
#include "editor/toolhost.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "commands/panelevents.h"
#include "commands/qt/undocmdsqt.h"
#include "commands/qt/viewcmdsqt.h"
#include "formats/gldpng.h"
#include "formats/surfacefile.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/shell/screen_shot.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr uint32_t Paper = 0x336699;
constexpr uint32_t Ink = 0xFF0000;

class ToolWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        TDIBSurface s;
        s.SetSize(12, 10, 24);
        s.FillRect(TRect{0, 0, 12, 10}, Paper);
        picture = tmp.Path() + "/paper.bmp";
        s.SaveToFile(picture);
        form = std::make_unique<TFormMain>();
        InstallEditWindows(*form);
        form->resize(900, 700);
        form->show();
        host.FirstColor = Ink;
        host.SecondColor = 0xFFFFFF;
        SetToolHost(&host);
        ASSERT_TRUE(OpenEditWindow(*form, picture));
        QApplication::processEvents();
        edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        ASSERT_NE(edit, nullptr);
        edit->SetZoom(800);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        SetToolHost(nullptr);
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    TDIBSurface& Surface() { return *static_cast<TFastLayer*>(edit->GetCurrentLayers()->GetLayer(0))->Surface; }
    // The centre of image pixel (X, Y) on the paint box at 800 %.
    static QPoint At(int X, int Y) { return QPoint(X * 8 + 4, Y * 8 + 4); }
    void Drag(const std::vector<QPoint>& Points)
    {
        QTest::mousePress(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, Points.front());
        for (size_t i = 1; i < Points.size(); ++i) {
            QTest::mouseMove(edit->PaintBox, Points[i]);
            QApplication::processEvents();
        }
        QTest::mouseRelease(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, Points.back());
        QApplication::processEvents();
    }
    std::vector<uint32_t> AllPixels()
    {
        std::vector<uint32_t> v;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                v.push_back(Surface().GetPixel(x, y));
        return v;
    }
    std::set<std::pair<int, int>> Inked()
    {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                if (Surface().GetPixel(x, y) == Ink)
                    s.insert({x, y});
                else
                    EXPECT_EQ(Surface().GetPixel(x, y), Paper) << x << "," << y;
        return s;
    }
    void ExpectScreen(const std::set<std::pair<int, int>>& Pixels)
    {
        const QImage shot = edit->PaintBox->grab().toImage();
        int wrong = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 96; ++x) {
                const uint32_t want = Pixels.count({x / 8, y / 8}) ? Ink : Paper;
                if ((shot.pixel(x, y) & 0xFFFFFF) != want && ++wrong < 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << shot.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }

    TTempFolder tmp;
    std::string picture;
    std::unique_ptr<TFormMain> form;
    TDefaultToolHost host;
    TFormEdit* edit = nullptr;
};

}  // namespace

TEST_F(ToolWindowTest, APenDragDrawsTheLineOnTheLayerAndTheScreen)
{
    host.Tool = ToolPen;
    Drag({At(0, 0), At(4, 0), At(4, 3)});
    // Two segments: along row 0, then down column 4.
    const std::set<std::pair<int, int>> line{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};
    EXPECT_EQ(Inked(), line);
    ExpectScreen(line);
    ASSERT_EQ(edit->Document->GetUndoCount(), 1);
    EXPECT_FALSE(edit->IsDragging());
    TUndoChanges changes = 0;
    edit->Document->Undo(changes);
    EXPECT_TRUE(Inked().empty());
}

// A 24-bit PNG opened into a window shows its layer through the one pixel store the layer and
// the composite share; a pen stroke, its undo, a zoom and a scroll all show the right pixels.
TEST_F(ToolWindowTest, AnOpenedPngIsShownFromItsLayerAfterStrokeUndoZoomAndScroll)
{
    InstallUndoCommands(*form);
    InstallViewCommands(*form);
    constexpr int W = 40, H = 30;
    auto colour = [](int X, int Y) { return uint32_t(0x010000 * (X * 6 + 3) + 0x000100 * (Y * 8 + 1) + 0x5A); };
    {
        TDIBSurface s;
        s.SetSize(W, H, 24);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                s.SetPixel(x, y, colour(x, y));
        TGLDPNG png;
        std::unique_ptr<TDIB> alpha = AssignToPNG(s, png, NoPixelValue, nullptr, -1);
        png.SaveToFile(tmp.Path() + "/photo.png");
    }
    ASSERT_TRUE(OpenEditWindow(*form, tmp.Path() + "/photo.png"));
    QApplication::processEvents();
    form->UpdateActions();
    edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
    ASSERT_NE(edit, nullptr);
    edit->parentWidget()->resize(200, 160);  // smaller than the picture at 800 %: scroll bars
    edit->SetZoom(800);
    QApplication::processEvents();
    TFastLayerList& layers = *edit->GetCurrentLayers();
    EXPECT_EQ(layers.Base->Surface->GetImage(), Surface().GetImage());

    std::set<std::pair<int, int>> inked;
    // Every screen pixel of the paint box that shows the image has the colour of its pixel.
    auto expectScreen = [&](const char* When) {
        SCOPED_TRACE(When);
        const QImage shot = edit->PaintBox->grab().toImage();
        int wrong = 0, seen = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const TPoint p = edit->View.ClientToImage(TPoint{x, y});
                if (p.X < 0 || p.Y < 0 || p.X >= W || p.Y >= H)
                    continue;
                ++seen;
                const uint32_t want = inked.count({p.X, p.Y}) ? Ink : colour(p.X, p.Y);
                if ((shot.pixel(x, y) & 0xFFFFFF) != want && ++wrong < 5)
                    ADD_FAILURE() << x << "," << y << " (" << p.X << "," << p.Y << "): " << std::hex << shot.pixel(x, y);
            }
        EXPECT_GT(seen, 100 * 64);
        EXPECT_EQ(wrong, 0);
    };
    expectScreen("opened");

    host.Tool = ToolPen;
    auto at = [&](int X, int Y) {
        const TPoint c = edit->View.ImageToClient(TPoint{X, Y});
        return QPoint(c.X + 4, c.Y + 4);
    };
    Drag({at(1, 2), at(6, 2), at(6, 5)});
    inked = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}, {6, 5}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(Surface().GetPixel(x, y), inked.count({x, y}) ? Ink : colour(x, y)) << x << "," << y;
    expectScreen("after a pen stroke");

    TriggerAction(*form, "actEditUndo");
    QApplication::processEvents();
    inked.clear();
    expectScreen("after undo");

    TriggerAction(*form, "actViewZoomin");
    QApplication::processEvents();
    ASSERT_GT(edit->View.Zoom, 800);
    expectScreen("zoomed in");

    ASSERT_TRUE(edit->View.ScrollBox.VertBar.Visible);
    const int before = edit->View.ScrollBox.VertBar.Position;
    const QPointF where(10, 10);
    QWheelEvent wheel(where, edit->PaintBox->mapToGlobal(where), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &wheel);
    QApplication::processEvents();
    ASSERT_GT(edit->View.ScrollBox.VertBar.Position, before);
    expectScreen("scrolled");
}

TEST_F(ToolWindowTest, ARectangleDraggedBetweenPixelCornersIsOutlined)
{
    host.Tool = ToolRectangle;
    // Corners lie on pixel boundaries: the press and release at the top-left of pixels.
    Drag({QPoint(8, 8), QPoint(24, 24), QPoint(40, 32)});
    std::set<std::pair<int, int>> outline;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 4; ++x)
            if (y == 1 || y == 3 || x == 1 || x == 4)
                outline.insert({x, y});
    EXPECT_EQ(Inked(), outline);
    ExpectScreen(outline);
}

TEST_F(ToolWindowTest, ConnectedLineVerticesStayUntilTheRightClick)
{
    host.Tool = ToolConnectLine;
    QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, At(1, 1));
    QTest::mouseMove(edit->PaintBox, At(1, 6));
    QApplication::processEvents();
    EXPECT_TRUE(edit->HasSplineVertices());
    EXPECT_TRUE(Inked().empty());
    QTest::mouseClick(edit->PaintBox, Qt::RightButton, Qt::NoModifier, At(1, 6));
    QApplication::processEvents();
    EXPECT_FALSE(edit->HasSplineVertices());
    EXPECT_EQ(Inked(), (std::set<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}));
}

TEST_F(ToolWindowTest, EscapeTakesBackTheLastVertexThenTheFigure)
{
    host.Tool = ToolConnectLine;
    QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, At(1, 1));
    QTest::mouseMove(edit->PaintBox, At(5, 1));
    QApplication::processEvents();
    QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, At(5, 1));
    QTest::mouseMove(edit->PaintBox, At(5, 5));
    QApplication::processEvents();
    ASSERT_EQ(edit->ToolInput->Tools.Vertices.GetCount(), 3);
    CancelLastVertex(*edit);
    EXPECT_EQ(edit->ToolInput->Tools.Vertices.GetCount(), 2);
    CancelLastVertex(*edit);
    EXPECT_FALSE(edit->HasSplineVertices());
    EXPECT_TRUE(Inked().empty());
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
}

TEST_F(ToolWindowTest, ARectangleSelectionMovedByTheMouseIsCommittedByTheRightClick)
{
    Surface().FillRect(TRect{1, 1, 5, 5}, Ink);
    edit->GetCurrentLayers()->UpdateComposite();
    const std::vector<uint32_t> before = AllPixels();
    host.Tool = ToolRectSelection;
    // Corners on pixel boundaries: (1, 1) to (5, 5).
    Drag({QPoint(8, 8), QPoint(24, 24), QPoint(40, 40)});
    ASSERT_TRUE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_EQ(edit->GetCurrentLayers()->Selection->Bounds, (TRect{1, 1, 5, 5}));
    // Pressed inside at (3, 3) and moved to (6, 4): the floating part goes 3 right, 1 down.
    Drag({QPoint(24, 24), QPoint(32, 24), QPoint(48, 32)});
    TRect r{};
    ASSERT_TRUE(edit->GetCurrentLayers()->GetFloatingRect(r));
    EXPECT_EQ(r, (TRect{4, 2, 8, 6}));
    QTest::mouseClick(edit->PaintBox, Qt::RightButton, Qt::NoModifier, At(10, 8));
    QApplication::processEvents();
    EXPECT_FALSE(edit->GetCurrentLayers()->SelectionActive);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            uint32_t want = Paper;
            if (x >= 4 && x < 8 && y >= 2 && y < 6)
                want = Ink;
            else if (x >= 1 && x < 5 && y >= 1 && y < 5)
                want = 0xFFFFFF;  // the lifted hole of a layer without transparent colour
            EXPECT_EQ(Surface().GetPixel(x, y), want) << x << "," << y;
        }
    TUndoChanges changes = 0;
    edit->Document->Undo(changes);
    EXPECT_EQ(AllPixels(), before);
}

TEST_F(ToolWindowTest, EditStrokeFromTheWindowPaintsTheBandAlongTheSelection)
{
    host.Tool = ToolRectSelection;
    // Corners on pixel boundaries: (2, 2) to (8, 8).
    Drag({QPoint(16, 16), QPoint(40, 40), QPoint(64, 64)});
    ASSERT_TRUE(edit->GetCurrentLayers()->SelectionActive);
    ASSERT_TRUE(edit->StrokeSelection(1, StrokeSourceColor, {}, StrokeCentre, 255, false));
    std::set<std::pair<int, int>> ring;
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x)
            if (x == 2 || x == 7 || y == 2 || y == 7)
                ring.insert({x, y});
    EXPECT_EQ(Inked(), ring);
    ASSERT_EQ(edit->Document->GetUndoCount(), 1);
    EXPECT_EQ(edit->Document->GetLastUndo()->GetCaption(), "Stroke(Edit)");
    // The selection stays; ending it from the window leaves the pixels.
    edit->FinishFloating(true, true);
    EXPECT_FALSE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_EQ(Inked(), ring);
}

// Moved away and back, then a layer shown or hidden: the step between the lift and the commit
// does not lose the lifted pixels when the right click ends the selection.
TEST_F(ToolWindowTest, ALiftMovedBackSurvivesAStepBeforeTheRightClick)
{
    Surface().FillRect(TRect{1, 1, 5, 5}, Ink);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.AddLayer(true, false);
    edit->Life.RememberedLayer = 0;
    layers.UpdateComposite();
    const std::vector<uint32_t> before = AllPixels();
    host.Tool = ToolRectSelection;
    Drag({QPoint(8, 8), QPoint(24, 24), QPoint(40, 40)});
    ASSERT_TRUE(layers.SelectionActive);
    Drag({At(3, 3), At(6, 3), At(7, 4), At(3, 3)});
    ASSERT_GE(layers.IndexOfFloating(0), 0);
    ASSERT_TRUE(layers.IsFloatingUnchanged());
    // The eye button of the other layer (row 1) while row 0 is current.
    ASSERT_TRUE(LayerShowClick(*edit->Document, 0, 1, 0, true, false));
    QTest::mouseClick(edit->PaintBox, Qt::RightButton, Qt::NoModifier, At(10, 8));
    QApplication::processEvents();
    EXPECT_FALSE(layers.SelectionActive);
    EXPECT_EQ(layers.IndexOfFloating(0), -1);
    EXPECT_EQ(AllPixels(), before);
}

// A drag inside a selection of a locked layer: the lift is refused with its message and nothing
// is cut; the box took the button's release, and no drag is left behind: moves show no further
// message, a right click ends the selection and the Pen draws again.
TEST_F(ToolWindowTest, ALiftFromALockedLayerIsRefusedAndLeavesNoDragBehind)
{
    Surface().FillRect(TRect{1, 1, 5, 5}, Ink);
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.UpdateComposite();
    const std::vector<uint32_t> before = AllPixels();
    host.Tool = ToolRectSelection;
    Drag({QPoint(8, 8), QPoint(24, 24), QPoint(40, 40)});
    ASSERT_TRUE(layers.SelectionActive);
    layers.GetLayer(0)->Lock = LockAll;
    TRecordingBoxes boxes;
    QTest::mousePress(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, At(3, 3));
    QTest::mouseMove(edit->PaintBox, At(5, 3));
    QApplication::processEvents();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "The layer is locked.");
    // The release lands on the box, not on the image.
    QWidget elsewhere;
    QTest::mouseRelease(&elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(edit->IsDragging());
    EXPECT_EQ(layers.IndexOfFloating(0), -1);
    EXPECT_EQ(AllPixels(), before);
    QTest::mouseMove(edit->PaintBox, At(6, 4));
    QTest::mouseMove(edit->PaintBox, At(7, 5));
    QApplication::processEvents();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    QTest::mouseClick(edit->PaintBox, Qt::RightButton, Qt::NoModifier, At(10, 8));
    QApplication::processEvents();
    EXPECT_FALSE(layers.SelectionActive);
    layers.GetLayer(0)->Lock = LockNone;
    host.Tool = ToolPen;
    QTest::mouseClick(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, At(8, 8));
    QApplication::processEvents();
    EXPECT_EQ(Surface().GetPixel(8, 8), Ink);
}

TEST_F(ToolWindowTest, AfterStrokesTheScreenIsWhatAWholeRedrawShows)
{
    // Strokes redraw only the rectangles they touch; with the pixel grid and a selection
    // outline shown, the screen after them equals the view rendered whole, at every zoom.
    host.Tool = ToolPen;
    edit->SetPixelGrid(1);
    edit->GetCurrentLayers()->Selection->SelectRect(TRect{2, 1, 9, 7});
    for (const int zoom : {100, 300, 800, 4000}) {
        edit->SetZoom(zoom);
        edit->RefreshView();
        QApplication::processEvents();
        auto at = [&](int X, int Y) {
            const TPoint c = edit->View.ImageToClient(TPoint{X, Y});
            return QPoint(c.X + zoom / 200, c.Y + zoom / 200);
        };
        Drag({at(1, 1), at(6, 2), at(3, 5), at(10, 8)});
        const QImage stroked = edit->PaintBox->grab().toImage();
        edit->RefreshView();
        QApplication::processEvents();
        const QImage whole = edit->PaintBox->grab().toImage();
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(stroked.size(), whole.size()) << zoom;
        EXPECT_TRUE(stroked == whole) << zoom;
        EXPECT_EQ(Surface().GetPixel(6, 2), Ink) << zoom;
    }
}

TEST_F(ToolWindowTest, WhileThePenDrawsOrHoversInASelectionTheScreenIsWhatAWholeRedrawShows)
{
    // The pen's segments and its brush preview show only their rectangles. The selection's
    // outline and handles inside such a rectangle are drawn where the whole view has them, and
    // the marching ants after a hover step where the whole view has them too.
    host.Tool = ToolPen;
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.Selection->SelectRect(TRect{2, 1, 9, 7});
    // What the window shows, not a fresh paint.
    auto shown = [&] { return ShownOnScreen(*edit->PaintBox); };
    auto whole = [&] {
        edit->RefreshView();
        return shown();
    };
    for (const int zoom : {100, 300, 800}) {
        edit->SetZoom(zoom);
        edit->RefreshView();
        auto at = [&](int X, int Y) {
            const TPoint c = edit->View.ImageToClient(TPoint{X, Y});
            return QPoint(c.X + zoom / 200, c.Y + zoom / 200);
        };
        QTest::mousePress(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, at(4, 3));
        QTest::mouseMove(edit->PaintBox, at(7, 4));
        const QImage drawing = shown();
        EXPECT_TRUE(drawing == whole()) << "drawing at " << zoom << " %";
        QTest::mouseRelease(edit->PaintBox, Qt::LeftButton, Qt::NoModifier, at(7, 4));
        QApplication::processEvents();
        ASSERT_FALSE(edit->IsDragging());
        // The brush preview under the idle pen, then a step of the ants.
        QTest::mouseMove(edit->PaintBox, at(5, 5));
        QTest::mouseMove(edit->PaintBox, at(6, 5));
        ASSERT_TRUE(edit->BrushPreviewShown) << zoom;
        const QImage hover = shown();
        EXPECT_TRUE(hover == whole()) << "hovering at " << zoom << " %";
        QTest::mouseMove(edit->PaintBox, at(5, 5));
        edit->StepMarchingAnts();
        const QImage ants = shown();
        EXPECT_TRUE(ants != hover) << "the ants did not move at " << zoom << " %";
        // The same step of the ants after a whole redraw: the hatch goes round once to the
        // phase it had before the step.
        ASSERT_NE(layers.GetHatch(), nullptr);
        for (int i = 1; i < layers.GetHatch()->Height; ++i)
            edit->StepMarchingAnts();
        edit->RefreshView();
        edit->StepMarchingAnts();
        EXPECT_TRUE(ants == shown()) << "the ants at " << zoom << " %";
    }
}
