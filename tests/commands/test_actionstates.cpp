// The enabled and checked states of the main window's actions follow what the user does with
// real mouse and key events, offscreen, without the test refreshing them: Undo and Redo after
// strokes, fills, reverts and selections; the file commands while a spline is drawn; Reverse
// Frames after marking frames; Esc on the vertices of the connected line, the lasso and the
// spline; the tool buttons following a temporary tool. An action whose shown state is out of
// date checks its rule again when it fires.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QTest>

#include "commands/qt/filecmdsqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/pntbox.h"
#include "editor/toolhost.h"
#include "raster/dibsfc.h"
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

constexpr uint32_t Paper = 0x336699;

class ActionStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        oldOpen = SetOpenFilesDialog([this] {
            ++openDialogs;
            return std::vector<std::string>{};
        });
        form = std::make_unique<TFormMain>();
        InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        for (TFormEdit* e : {edit})
            if (e && e->Document)
                e->Document->Modified = false;
        form.reset();
        SetOpenFilesDialog(oldOpen);
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    // A 12 x 10 picture of one frame, or Frames frames, at 800 %.
    void Open(int Frames = 1)
    {
        TDIBSurface s;
        s.SetSize(12, 10, 24);
        s.FillRect(TRect{0, 0, 12, 10}, Paper);
        const std::string name = tmp.Path() + "/paper.bmp";
        s.SaveToFile(name);
        ASSERT_TRUE(OpenEditWindow(*form, name));
        QApplication::processEvents();
        edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        ASSERT_NE(edit, nullptr);
        for (int i = 1; i < Frames; ++i)
            TriggerAction(*form, "actFrameAdd");
        edit->SetZoom(800);
        // The whole image in sight: moves reach the view where the mouse is.
        edit->parentWidget()->resize(500, 400);
        QApplication::processEvents();
    }
    // The state the window shows now, as the user sees it: no refresh asked for by the test.
    bool Shown(const char* Name) const
    {
        QAction* a = form->FindAction(Name);
        EXPECT_NE(a, nullptr) << Name;
        return a && a->isEnabled();
    }
    bool Checked(const char* Name) const
    {
        QAction* a = form->FindAction(Name);
        return a && a->isChecked();
    }
    // The centre of image pixel (X, Y) on the paint box, wherever the view is scrolled.
    QPoint At(int X, int Y) const
    {
        const TPoint c = edit->View.ImageToClient(TPoint{X, Y});
        return QPoint(c.X + 4, c.Y + 4);
    }
    void Click(QPoint P, Qt::MouseButton Button = Qt::LeftButton, Qt::KeyboardModifiers M = {})
    {
        QTest::mouseClick(edit->PaintBox, Button, M, P);
        QApplication::processEvents();
    }
    void Drag(const std::vector<QPoint>& Points, Qt::MouseButton Button = Qt::LeftButton)
    {
        QTest::mousePress(edit->PaintBox, Button, {}, Points.front());
        for (size_t i = 1; i < Points.size(); ++i) {
            QTest::mouseMove(edit->PaintBox, Points[i]);
            QApplication::processEvents();
        }
        QTest::mouseRelease(edit->PaintBox, Button, {}, Points.back());
        QApplication::processEvents();
    }
    void Move(QPoint P)
    {
        QTest::mouseMove(edit->PaintBox, P);
        QApplication::processEvents();
    }
    void Key(int K, Qt::KeyboardModifiers M = {})
    {
        QTest::keyClick(edit->ScrollBox, Qt::Key(K), M);
        QApplication::processEvents();
    }
    void Tool(const char* Action) { TriggerAction(*form, Action); }

    TTempFolder tmp;
    std::unique_ptr<TFormMain> form;
    TFormEdit* edit = nullptr;
    TOpenFilesDialog oldOpen;
    int openDialogs = 0;
};

}  // namespace

TEST_F(ActionStates, UndoAndRedoFollowStrokesFillsAndReverts)
{
    Open();
    Tool("actToolPen");
    ASSERT_FALSE(Shown("actEditUndo"));
    Drag({At(1, 1), At(4, 1)});
    EXPECT_TRUE(Shown("actEditUndo"));
    EXPECT_FALSE(Shown("actEditRedo"));
    // The first Ctrl+Z undoes the stroke.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->Document->UndoPosition, 0);
    EXPECT_FALSE(Shown("actEditUndo"));
    EXPECT_TRUE(Shown("actEditRedo"));
    // A new stroke after the undo: Undo again, nothing to redo.
    Drag({At(2, 5), At(6, 5)});
    EXPECT_TRUE(Shown("actEditUndo"));
    EXPECT_FALSE(Shown("actEditRedo"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Shown("actEditUndo"));
    // A flood fill click.
    Tool("actToolFill");
    Click(At(8, 8));
    EXPECT_EQ(edit->Document->UndoPosition, 1);
    EXPECT_TRUE(Shown("actEditUndo"));
}

TEST_F(ActionStates, UndoAndRedoAreDisabledWhileASelectionIsActive)
{
    Open();
    Tool("actToolPen");
    Drag({At(1, 1), At(4, 1)});
    Drag({At(1, 3), At(4, 3)});
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(edit->Document->UndoPosition, 1);
    ASSERT_TRUE(Shown("actEditUndo"));
    ASSERT_TRUE(Shown("actEditRedo"));
    Tool("actToolSelRect");
    Drag({At(1, 1) - QPoint(4, 4), At(5, 5) - QPoint(4, 4)});
    ASSERT_TRUE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_FALSE(Shown("actEditUndo"));
    EXPECT_FALSE(Shown("actEditRedo"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(edit->Document->UndoPosition, 1);
    // The right click ends the selection: both come back.
    Click(At(10, 8), Qt::RightButton);
    ASSERT_FALSE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_TRUE(Shown("actEditUndo"));
    EXPECT_TRUE(Shown("actEditRedo"));
    // A selection made without any event the window sees: the action shown enabled still
    // checks its rule as it fires, and does nothing.
    TFastLayerList& layers = *edit->GetCurrentLayers();
    layers.Selection->SelectRect(TRect{1, 1, 4, 4});
    layers.SetSelectionActive(true);
    ASSERT_TRUE(Shown("actEditUndo"));
    form->FindAction("actEditUndo")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(edit->Document->UndoPosition, 1);
    EXPECT_FALSE(Shown("actEditUndo"));
}

TEST_F(ActionStates, FileCommandsWaitForASplineToEnd)
{
    Open();
    const char* const file[] = {"actFileOpen", "actFileSave", "actFileSaveAs", "actFileSaveAll"};
    for (const char* a : file)
        ASSERT_TRUE(Shown(a)) << a;
    Tool("actToolSpline");
    Click(At(1, 1));
    Move(At(6, 4));
    ASSERT_TRUE(edit->HasSplineVertices());
    for (const char* a : file)
        EXPECT_FALSE(Shown(a)) << a;
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(openDialogs, 0);
    // The right click draws the curve and ends it.
    Click(At(6, 4), Qt::RightButton);
    ASSERT_FALSE(edit->HasSplineVertices());
    for (const char* a : file)
        EXPECT_TRUE(Shown(a)) << a;
}

TEST_F(ActionStates, ReverseFramesFollowsTheMarkedFrames)
{
    Open(3);
    TMvFrameListBox& strip = *PanelsOf(*form)->FrameListBox;
    ASSERT_EQ(strip.Model.GetCount(), 3);
    QWidget* panel = strip.GetPanel();
    auto cell = [&](int I) { return QPoint(strip.Model.GetButton(I)->GetRect().Left + 30, 36); };
    QTest::mouseClick(panel, Qt::LeftButton, {}, cell(0));
    QApplication::processEvents();
    ASSERT_FALSE(Shown("actFrameReverse"));
    // A run of marked frames is reversed; a single frame is not.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ControlModifier, cell(1));
    QApplication::processEvents();
    EXPECT_TRUE(Shown("actFrameReverse"));
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ControlModifier, cell(1));
    QApplication::processEvents();
    EXPECT_FALSE(Shown("actFrameReverse"));
    QTest::mouseClick(panel, Qt::LeftButton, Qt::ShiftModifier, cell(2));
    QApplication::processEvents();
    EXPECT_TRUE(Shown("actFrameReverse"));
}

// Esc takes back the last fixed vertex; the rubber band follows the mouse from the one before.
TEST_F(ActionStates, EscTakesBackTheLastVertex)
{
    Open();
    const struct {
        const char* Tool;
    } cases[] = {{"actToolLine"}, {"actToolSelPoly"}, {"actToolSpline"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Tool);
        Tool(c.Tool);
        Click(At(1, 1));
        Move(At(6, 1));
        Click(At(6, 1));
        Move(At(6, 6));
        Click(At(6, 6));
        Move(At(2, 7));
        const TSpline& v = edit->ToolInput->Tools.Vertices;
        ASSERT_EQ(v.GetCount(), 4);
        Key(Qt::Key_Escape);
        ASSERT_EQ(v.GetCount(), 3);
        EXPECT_EQ(v.GetPoint(1), (TPoint{6, 1}));
        Key(Qt::Key_Escape);
        EXPECT_EQ(v.GetCount(), 2);
        Key(Qt::Key_Escape);
        EXPECT_EQ(v.GetCount(), 0);
        EXPECT_FALSE(Shown("actEditEsc"));
        EXPECT_EQ(edit->Document->GetUndoCount(), 0);
    }
}

TEST_F(ActionStates, TheToolButtonFollowsATemporaryTool)
{
    Open();
    Tool("actToolPen");
    ASSERT_TRUE(Checked("actToolPen"));
    // Shift + Pen: a connected line from here until its figure ends.
    Click(At(1, 1), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(Checked("actToolLine"));
    EXPECT_FALSE(Checked("actToolPen"));
    Move(At(5, 1));
    Click(At(5, 1), Qt::RightButton);
    EXPECT_TRUE(Checked("actToolPen"));
    EXPECT_FALSE(Checked("actToolLine"));
    // A right drag of the Pen: the rectangle selection while the button is held.
    QTest::mousePress(edit->PaintBox, Qt::RightButton, {}, At(2, 2));
    QTest::mouseMove(edit->PaintBox, At(4, 4));
    QApplication::processEvents();
    QTest::mouseMove(edit->PaintBox, At(6, 6));
    QApplication::processEvents();
    EXPECT_TRUE(Checked("actToolSelRect"));
    EXPECT_FALSE(Checked("actToolPen"));
    QTest::mouseRelease(edit->PaintBox, Qt::RightButton, {}, At(6, 6));
    QApplication::processEvents();
    // The selection made stays with its tool until a right click ends it.
    ASSERT_TRUE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_TRUE(Checked("actToolSelRect"));
    Click(At(9, 8), Qt::RightButton);
    EXPECT_FALSE(edit->GetCurrentLayers()->SelectionActive);
    EXPECT_TRUE(Checked("actToolPen"));
    EXPECT_FALSE(Checked("actToolSelRect"));
}
