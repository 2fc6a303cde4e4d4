// The Image, All Frames and Edit commands in the main window, offscreen, through the actions:
// a picture opened into a window is flipped and inverted with one step each, All Frames
// Negative reaches the window's document, Select All and Copy put the layer on the clipboard,
// Paste floats it and does nothing once the clipboard holds nothing usable (a shortcut runs the
// action without its enabled state being looked at again by the user), Expand asks its dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>

#include "commands/qt/drawstateqt.h"
#include "commands/qt/editcmdsqt.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/maincmds.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

class EditCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        oldClipboard = SetClipboard(&board);
        form = std::make_unique<TFormMain>();
        InstallMainCommands(*form);
        oldOpen = SetOpenFilesDialog([this] { return OpenAnswer; });
        form->resize(900, 700);
        form->show();
        // 4 x 3: column x has the colour 0x100000 * (x + 1).
        TDIBSurface s;
        s.SetSize(4, 3, 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                s.SetPixel(x, y, 0x100000u * uint32_t(x + 1) + uint32_t(y));
        const std::string f = tmp.Path() + "pic.bmp";
        s.SaveToFile(f);
        OpenAnswer = {f};
        TriggerAction(*form, "actFileOpen");
        edit = dynamic_cast<TFormEdit*>(form->GetEditableChild());
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override
    {
        for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList())
            if (auto* e = dynamic_cast<TFormEdit*>(s->widget()))
                e->Document->Modified = false;
        form.reset();
        SetOpenFilesDialog(oldOpen);
        SetClipboard(oldClipboard);
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
        form->UpdateActions();
    }
    TCustomLayer& Layer() const { return *edit->Document->GetFrame(0)->Layers->GetRealLayer(0); }
    uint32_t Pixel(int X, int Y) const { return Layer().GetSurface()->GetPixel(X, Y); }

    TTempFolder tmp;
    TMemoryClipboard board;
    TClipboard* oldClipboard = nullptr;
    std::unique_ptr<TFormMain> form;
    TOpenFilesDialog oldOpen;
    std::vector<std::string> OpenAnswer;
    TFormEdit* edit = nullptr;
};

}  // namespace

TEST_F(EditCommandsTest, FlipAndNegativeOfTheLayerAreOneStepEach)
{
    Trigger("actImgFlipH");
    EXPECT_EQ(Pixel(0, 1), 0x400001u);
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    Trigger("actColNega");
    EXPECT_EQ(Pixel(0, 1), 0xBFFFFEu);
    EXPECT_EQ(edit->Document->GetUndoCount(), 2);
    Trigger("actEditUndo");
    Trigger("actEditUndo");
    EXPECT_EQ(Pixel(0, 1), 0x100001u);
    Trigger("actFormatNega");
    EXPECT_EQ(Pixel(3, 2), 0xBFFFFDu);
    Trigger("actFormatFlipV");
    EXPECT_EQ(Pixel(3, 0), 0xBFFFFDu);
}

TEST_F(EditCommandsTest, SelectAllCopyAndPasteThroughTheClipboard)
{
    Trigger("actEditSelAll");
    TFastLayerList& s = *edit->GetCurrentLayers();
    EXPECT_TRUE(s.SelectionActive);
    Trigger("actEditCopy");
    ASSERT_TRUE(board.HasFormat(std::string(ClipNameLayer)));
    ASSERT_TRUE(board.HasFormat(std::string(ClipNameDIB)));
    EXPECT_EQ(edit->Document->GetUndoCount(), 0);
    Trigger("actEditDeselect");
    EXPECT_FALSE(s.SelectionActive);
    Trigger("actEditPaste");
    EXPECT_GE(s.IndexOfFloating(0), 0);
    EXPECT_EQ(edit->Document->GetUndoCount(), 1);
    edit->FinishFloating(true, true);

    // The clipboard empties after the action was last shown enabled: a shortcut still runs it,
    // and it pastes nothing, the selection and the tool as they were.
    DrawStateOf(*form)->SelectTool(ToolPen);
    s.Selection->SelectRect(TRect{0, 0, 2, 2});
    ASSERT_TRUE(s.SelectionActive);
    form->UpdateActions();
    QAction* paste = form->FindAction("actEditPaste");
    ASSERT_TRUE(paste->isEnabled());
    board.Clear();
    const int steps = edit->Document->GetUndoCount();
    paste->trigger();
    QApplication::processEvents();
    EXPECT_EQ(edit->Document->GetUndoCount(), steps);
    EXPECT_LT(s.IndexOfFloating(0), 0);
    EXPECT_TRUE(s.SelectionActive);
    EXPECT_EQ(DrawStateOf(*form)->GetCurrentTool(), ToolPen);
    form->UpdateActions();
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(EditCommandsTest, ExpandAsksItsDialogAndCancelChangesNothing)
{
    std::vector<bool> asked;
    int answer = 0;
    const TExpandSelectionDialog old = SetExpandSelectionDialog([&](bool Contract, int& Pixels) {
        asked.push_back(Contract);
        Pixels = answer;
        return answer > 0;
    });
    TFastLayerList& s = *edit->GetCurrentLayers();
    s.Selection->SelectRect(TRect{1, 1, 2, 2});
    form->UpdateActions();
    Trigger("actEditSelExpand");
    EXPECT_EQ(s.Selection->Bounds, (TRect{1, 1, 2, 2}));
    answer = 1;
    Trigger("actEditSelExpand");
    EXPECT_EQ(s.Selection->Bounds, (TRect{0, 0, 3, 3}));
    Trigger("actEditSelContract");
    EXPECT_EQ(s.Selection->Bounds, (TRect{1, 1, 2, 2}));
    EXPECT_EQ(asked, (std::vector<bool>{false, false, true}));
    SetExpandSelectionDialog(old);

    // The dialog itself: each mode shows its own remembered amount.
    TFormExpandSelection dialog;
    dialog.SetContract(false);
    dialog.SpinPixel->setValue(7);
    dialog.done(QDialog::Accepted);
    TFormExpandSelection again;
    again.SetContract(true);
    EXPECT_EQ(again.GetPixels(), 1);
    again.SetContract(false);
    EXPECT_EQ(again.GetPixels(), 7);
}
