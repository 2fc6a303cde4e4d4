// The File commands, the close question, Undo and Redo and the History list in the main window,
// offscreen, through the actions: files opened from the open dialog into windows, saved,
// saved under another name or as a copy, all saved, closed; dropped files that are missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinterInfo>
#include <QScreen>
#include <QTest>

#include "commands/qt/filecmdsqt.h"
#include "commands/qt/layercmdsqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/panelevents.h"
#include "commands/qt/undocmdsqt.h"
#include "commands/qt/viewcmdsqt.h"
#include "document/cgs.h"
#include "editor/qt/layerlist.h"
#include "editor/qt/edits.h"
#include "editor/qt/histlist.h"
#include "formats/filefilters.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"
#include "uibase/screengrab.h"

using namespace kv;
using namespace kvtest;

namespace {

class FileCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        StartProgramFolders(tmp);
        // These are globals that outlive a test. The counter starts again at 1 so that a new image
        // is called "Image1" whichever tests ran before.
        NewImageCounter = 1;
        LastCopyType.clear();
        form = std::make_unique<TFormMain>();
        InstallMainCommands(*form);
        // The lambdas read OpenAnswer and SaveAnswer when a dialog would open, so a test sets them
        // just before it triggers a command.
        oldOpen = SetOpenFilesDialog([this] { return OpenAnswer; });
        oldSave = SetSaveDialog([this](TSaveDialogRequest& R) {
            ++SaveDialogs;
            // An empty SaveAnswer plays the part of Cancel. Any other must have an extension,
            // because substr(1) takes the dot off what ExtractFileExt returns: ".bmp" becomes
            // "bmp".
            if (SaveAnswer.empty())
                return false;
            R.FileName = SaveAnswer;
            R.Type = ExtractFileExt(SaveAnswer).substr(1);
            return true;
        });
        form->resize(900, 700);
        form->show();
    }
    void TearDown() override
    {
        // Whatever is left closes without questions.
        for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList())
            if (auto* e = dynamic_cast<TFormEdit*>(s->widget()))
                e->Document->Modified = false;
        // The main window goes first, while the dialogs, the language and the settings it was
        // built with still exist. Clearing the Modified flags above keeps its image windows from
        // asking to be saved.
        form.reset();
        SetOpenFilesDialog(oldOpen);
        SetSaveDialog(oldSave);
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    std::string WriteBmp(const std::string& Name, uint32_t Colour)
    {
        TDIBSurface s;
        s.SetSize(4, 3, 24);
        s.FillRect(TRect{0, 0, 4, 3}, Colour);
        const std::string f = tmp.Path() + Name;
        s.SaveToFile(f);
        return f;
    }
    // The actions are updated after each command, so that the next one finds its enabled state in
    // line with the document.
    void Trigger(const char* Name)
    {
        TriggerAction(*form, Name);
        form->UpdateActions();
    }
    // Creation order makes the indexes steady: edits[0] is the window opened first, whichever is
    // active. Subwindows that are not image windows are left out.
    std::vector<TFormEdit*> Edits() const
    {
        std::vector<TFormEdit*> r;
        for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder))
            if (auto* e = dynamic_cast<TFormEdit*>(s->widget()))
                r.push_back(e);
        return r;
    }
    TFormEdit* Active() const { return dynamic_cast<TFormEdit*>(form->GetEditableChild()); }
    // a.bmp, b.bmp and c.bmp opened through File > Open, each changed at (0, 0).
    void OpenThreeChanged()
    {
        OpenAnswer = {WriteBmp("a.bmp", 0x0000FF), WriteBmp("b.bmp", 0x0000FF), WriteBmp("c.bmp", 0x0000FF)};
        Trigger("actFileOpen");
        const auto edits = Edits();
        // A failed ASSERT leaves just this helper, not the test that called it. Callers therefore
        // check HasFatalFailure before they go on.
        ASSERT_EQ(edits.size(), 3u);
        for (TFormEdit* e : edits)
            Draw(*e, 0, 0, 0x00FF00);
    }
    // One pen-like step on the active document: (X, Y) becomes Colour.
    void Draw(TFormEdit& E, int X, int Y, uint32_t Colour)
    {
        TCustomLayer& l = *E.Document->GetFrame(0)->Layers->GetRealLayer(0);
        // The step has to be recorded before the pixel is set, since it must hold the old colour
        // for Undo to bring back. The rectangle's right and bottom edges are exclusive, so X + 1
        // and Y + 1 cover one pixel.
        E.Document->AddDrawUndo(TRect{X, Y, X + 1, Y + 1}, l, "Pen");
        l.GetSurface()->SetPixel(X, Y, Colour);
        // The pixel was changed behind the layers' back, so they are marked dirty before the
        // composite is rebuilt.
        E.GetCurrentLayers()->Dirty = true;
        E.GetCurrentLayers()->UpdateComposite();
    }
    uint32_t FilePixel(const std::string& F, int X, int Y)
    {
        // The file is read again from disk, so this shows what was really saved, while DocPixel
        // shows the layer in memory. The save tests depend on the difference between the two.
        TDIBSurface s;
        s.LoadFromFile(F);
        return s.GetPixel(X, Y);
    }
    static uint32_t DocPixel(TFormEdit& E, int X, int Y)
    {
        return E.Document->GetFrame(0)->Layers->GetRealLayer(0)->GetSurface()->GetPixel(X, Y);
    }

    TTempFolder tmp;
    std::unique_ptr<TFormMain> form;
    TOpenFilesDialog oldOpen;
    TSaveDialogProc oldSave;
    std::vector<std::string> OpenAnswer;
    std::string SaveAnswer;
    int SaveDialogs = 0;
};

}  // namespace

TEST_F(FileCommandsTest, OpenWithThreeFilesOpensThreeWindowsInOrderAndRecordsEach)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF), WriteBmp("b.bmp", 0x00FF00), WriteBmp("c.bmp", 0xFF0000)};
    Trigger("actFileOpen");
    const auto edits = Edits();
    ASSERT_EQ(edits.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(edits[i]->Life.FileName, OpenAnswer[i]);
    // The files open in the order given, so the last one ends up active.
    EXPECT_EQ(Active(), edits[2]);
    EXPECT_EQ(edits[1]->windowTitle().toStdString(), "b.bmp 4x3x24");
    // The newest first in the recent files.
    ASSERT_GE(form->MRUList.GetItems().size(), 3u);
    EXPECT_EQ(form->MRUList.GetItems()[0], OpenAnswer[2]);
    EXPECT_EQ(form->MRUList.GetItems()[2], OpenAnswer[0]);
}

TEST_F(FileCommandsTest, SaveSaveAsAndSaveACopy)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF)};
    Trigger("actFileOpen");
    TFormEdit* e = Active();
    ASSERT_NE(e, nullptr);
    Draw(*e, 1, 1, 0x00FF00);
    form->UpdateActions();
    Trigger("actFileSave");
    // The document already has a file name, so Save writes there without asking.
    EXPECT_EQ(SaveDialogs, 0);
    EXPECT_FALSE(e->Document->Modified);
    EXPECT_EQ(FilePixel(OpenAnswer[0], 1, 1), 0x00FF00u);

    Draw(*e, 2, 2, 0xFFFFFF);
    SaveAnswer = tmp.Path() + "copy.bmp";
    Trigger("actFileSaveCopy");
    EXPECT_EQ(SaveDialogs, 1);
    EXPECT_EQ(FilePixel(SaveAnswer, 2, 2), 0xFFFFFFu);
    // A copy leaves the document as it was: still modified and still tied to its first file. Save
    // As below does the opposite and moves the document to the new name.
    EXPECT_TRUE(e->Document->Modified);
    EXPECT_EQ(e->Life.FileName, OpenAnswer[0]);

    SaveAnswer = tmp.Path() + "other.bmp";
    Trigger("actFileSaveAs");
    EXPECT_EQ(SaveDialogs, 2);
    EXPECT_FALSE(e->Document->Modified);
    EXPECT_EQ(e->Life.FileName, SaveAnswer);
    EXPECT_EQ(e->windowTitle().toStdString(), "other.bmp 4x3x24");
    EXPECT_EQ(form->MRUList.GetItems()[0], SaveAnswer);
    // The pixel at (2, 2) was drawn after the plain Save, so it may reach the copy and the new
    // file but not the first one.
    EXPECT_EQ(FilePixel(OpenAnswer[0], 2, 2), 0x0000FFu);  // the first file kept its content
}

TEST_F(FileCommandsTest, SaveAllStopsAtTheFirstDocumentThatIsNotSaved)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF), WriteBmp("b.bmp", 0x0000FF)};
    Trigger("actFileOpen");
    // A new document first in the child order would need its dialog: open it before the others.
    auto edits = Edits();
    ASSERT_EQ(edits.size(), 2u);
    Draw(*edits[0], 0, 0, 0x00FF00);
    Draw(*edits[1], 0, 0, 0x00FF00);
    {
        // The box recorder answers the message boxes until its block ends. Each run of Save All
        // has its own, so the count starts from nothing.
        TRecordingBoxes boxes;
        boxes.Answer = mrCancel;
        Trigger("actFileSaveAll");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Buttons, mbOKCancel);
    }
    // Cancel at the question means that no file is written, although both documents were changed.
    EXPECT_EQ(FilePixel(OpenAnswer[0], 0, 0), 0x0000FFu);
    {
        TRecordingBoxes boxes;
        boxes.Answer = mrOk;
        Trigger("actFileSaveAll");
    }
    EXPECT_EQ(FilePixel(OpenAnswer[0], 0, 0), 0x00FF00u);
    EXPECT_EQ(FilePixel(OpenAnswer[1], 0, 0), 0x00FF00u);

    // An unnamed document whose dialog is cancelled stops the rest.
    for (QMdiSubWindow* s : form->GetMdiArea()->subWindowList())
        s->close();
    // Closed windows may be removed only once events run; the indexes below need the old ones
    // gone.
    QApplication::processEvents();
    TFormEdit* fresh = CreateEditWindow(*form);
    // The new image is made before the files are opened again, which puts it first in creation
    // order. Save All reaches it first, it has no file yet, and so the save dialog comes up.
    fresh->Life.NewImage(4, 4, 24);
    Trigger("actFileOpen");
    edits = Edits();
    ASSERT_EQ(edits.size(), 3u);
    ASSERT_EQ(edits[0], fresh);
    Draw(*edits[1], 1, 0, 0xFF0000);
    TRecordingBoxes boxes;
    boxes.Answer = mrOk;
    Trigger("actFileSaveAll");
    // SaveAnswer is still empty, so that dialog is cancelled. One dialog and an unchanged a.bmp
    // show that Save All stopped there and didn't go on to the next document.
    EXPECT_EQ(SaveDialogs, 1);
    EXPECT_EQ(FilePixel(OpenAnswer[0], 1, 0), 0x0000FFu);
}

TEST_F(FileCommandsTest, TheCloseQuestionYesSavesNoDiscardsCancelKeepsTheWindowAndStopsCloseAll)
{
    OpenThreeChanged();
    ASSERT_FALSE(HasFatalFailure());
    {
        // Close All goes from the last window: Yes saves c, Cancel on b stops before a.
        TRecordingBoxes boxes;
        // The answers in the list are used up in turn, then the single Answer serves the rest: Yes
        // for c, Cancel for b.
        boxes.Answers = {mrYes};
        boxes.Answer = mrCancel;
        CloseAllCancelled = false;
        Trigger("actWinClose");
        ASSERT_EQ(boxes.Shown.size(), 2u);
        // Searching backwards from position 0 tests for a match at the very start: the second
        // question must open with the path of b.bmp.
        EXPECT_EQ(boxes.Shown[1].Text.rfind(OpenAnswer[1] + "\r\n", 0), 0u);
        EXPECT_TRUE(CloseAllCancelled);
    }
    EXPECT_EQ(FilePixel(OpenAnswer[2], 0, 0), 0x00FF00u);
    const auto edits = Edits();
    ASSERT_EQ(edits.size(), 2u);
    // The cancelled window keeps its changes as well as its place, so the No below has something
    // to discard.
    EXPECT_TRUE(edits[1]->Document->Modified);
    // No discards.
    TRecordingBoxes boxes;
    boxes.Answer = mrNo;
    // Close works on the active window, so b is made active first. Two windows are left, and index
    // 1 is b.
    form->GetMdiArea()->setActiveSubWindow(form->GetMdiArea()->subWindowList(QMdiArea::CreationOrder)[1]);
    Trigger("actFileClose");
    EXPECT_EQ(Edits().size(), 1u);
    EXPECT_EQ(FilePixel(OpenAnswer[1], 0, 0), 0x0000FFu);
}

TEST_F(FileCommandsTest, ExitStopsAtTheFirstCancelOfTheCloseQuestion)
{
    // The answers given in turn, how many questions were asked, the windows left, whether the
    // main window stays.
    struct TCase {
        std::vector<int> Answers;
        size_t Questions;
        size_t WindowsLeft;
        bool StaysOpen;
    };
    // Each No closes one window without saving, and a Cancel ends the exit there. With No then
    // Cancel, two questions are asked and two of the three windows stay; only three times No lets
    // the main window close.
    const TCase cases[] = {
        {{mrCancel}, 1, 3, true},
        {{mrNo, mrCancel}, 2, 2, true},
        {{mrNo, mrNo, mrNo}, 3, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answers.size());
        form->show();
        OpenThreeChanged();
        ASSERT_FALSE(HasFatalFailure());
        TRecordingBoxes boxes;
        boxes.Answers = c.Answers;
        // Should more questions come than the case lists, Cancel answers them, and the count below
        // shows the surplus.
        boxes.Answer = mrCancel;
        Trigger("actFileExit");
        EXPECT_EQ(boxes.Shown.size(), c.Questions);
        EXPECT_EQ(Edits().size(), c.WindowsLeft);
        EXPECT_EQ(form->isVisible(), c.StaysOpen);
        for (TFormEdit* e : Edits())
            EXPECT_TRUE(e->Document->Modified);
        // The flags are cleared so that closing the leftover windows asks nothing, and the next
        // case starts with none open.
        for (TFormEdit* e : Edits())
            e->Document->Modified = false;
        form->GetMdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

TEST_F(FileCommandsTest, UndoRedoAndTheHistoryListKeepTheDocumentAndTheListInStep)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF)};
    Trigger("actFileOpen");
    TFormEdit* e = Active();
    ASSERT_NE(e, nullptr);
    THistoryList* history = HistoryListOf(*form);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->count(), 1);  // the start line
    Draw(*e, 0, 0, 0x111111);
    Draw(*e, 1, 0, 0x222222);
    Draw(*e, 2, 0, 0x333333);
    // The list has the start line and one line for each step, so its current row always equals the
    // undo position in the checks that follow.
    ASSERT_EQ(history->count(), 4);
    EXPECT_EQ(history->currentRow(), 3);
    Trigger("actEditUndo");
    EXPECT_EQ(DocPixel(*e, 2, 0), 0x0000FFu);
    EXPECT_EQ(history->currentRow(), 2);
    Trigger("actEditRedo");
    EXPECT_EQ(DocPixel(*e, 2, 0), 0x333333u);
    // The start line reverts everything.
    history->OnLineClick(0);
    EXPECT_EQ(e->Document->UndoPosition, 0);
    EXPECT_EQ(DocPixel(*e, 0, 0), 0x0000FFu);
    EXPECT_EQ(history->currentRow(), 0);
    EXPECT_FALSE(e->Document->Modified);
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actEditUndo")->isEnabled());
    // A line below redoes up to and including it.
    history->OnLineClick(2);
    EXPECT_EQ(e->Document->UndoPosition, 2);
    // Two steps are redone, so the pixel of the second is back while that of the third still has
    // the file's colour.
    EXPECT_EQ(DocPixel(*e, 1, 0), 0x222222u);
    EXPECT_EQ(DocPixel(*e, 2, 0), 0x0000FFu);
    // Grouped undo takes every "Pen" step back.
    Trigger("actEditUndoBulk");
    // Both steps done at this point carry the same name, so one grouped undo takes the position
    // from 2 to 0.
    EXPECT_EQ(e->Document->UndoPosition, 0);
    // A new step after undoing drops the steps that were undone, and their lines.
    Draw(*e, 3, 0, 0x444444);
    // Three undone steps are dropped and one is added, which leaves the start line and the new
    // step.
    EXPECT_EQ(history->count(), 2);
    // With an active selection the list refuses and keeps the current line.
    e->GetCurrentLayers()->SelectionActive = true;
    history->OnLineClick(0);
    EXPECT_EQ(e->Document->UndoPosition, 1);
    EXPECT_EQ(history->currentRow(), 1);
    form->UpdateActions();
    EXPECT_FALSE(form->FindAction("actEditUndo")->isEnabled());
    e->GetCurrentLayers()->SelectionActive = false;
}

// Each main window has panels and a History list of its own, and its image windows ask it
// alone: a second window's end leaves the first one's lists and commands working.
TEST_F(FileCommandsTest, EachMainWindowKeepsItsOwnPanelsAndHistoryList)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF)};
    Trigger("actFileOpen");
    TFormEdit* e = Active();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Main, form.get());
    THistoryList* history = HistoryListOf(*form);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(e->History, history);
    TMainPanels* panels = PanelsOf(*form);
    ASSERT_NE(panels, nullptr);
    {
        // The parts of a main window that the layer commands and the History list use.
        auto second = std::make_unique<TFormMain>();
        InstallEditWindows(*second);
        InstallUndoCommands(*second);
        // The layer commands need the panels, so InstallPanelEvents runs as their argument and
        // hands them over. The History list comes from the undo commands installed just before.
        InstallLayerCommands(*second, InstallPanelEvents(*second));
        ASSERT_NE(PanelsOf(*second), nullptr);
        EXPECT_NE(PanelsOf(*second), panels);
        ASSERT_NE(HistoryListOf(*second), nullptr);
        EXPECT_NE(HistoryListOf(*second), history);
        TFormEdit* other = CreateEditWindow(*second);
        EXPECT_EQ(other->Main, second.get());
        EXPECT_EQ(other->History, HistoryListOf(*second));
    }
    // The second main window is gone by now. Adding a layer goes through the first window's
    // action, panel and History list, and would fail here if any of them had been tied to the
    // second.
    Trigger("actLayerAdd");
    EXPECT_EQ(e->GetCurrentLayers()->GetRealCount(), 2);
    EXPECT_EQ(panels->GetEdit(), e);
    EXPECT_EQ(panels->LayerListBox->Model.GetCount(), 2);
    EXPECT_EQ(history->count(), 2);  // the start line and the new layer's step
}

TEST_F(FileCommandsTest, DroppedFilesThatAreMissingAreReportedOnceAndTheOthersOpen)
{
    const std::string a = WriteBmp("a.bmp", 0x0000FF), c = WriteBmp("c.bmp", 0x0000FF);
    TRecordingBoxes boxes;
    // The missing file stands between two good ones, so the test also shows that the file after it
    // still opens.
    form->FileDropFileDrop({QString::fromStdString(a), QString::fromStdString(tmp.Path() + "gone.bmp"),
                            QString::fromStdString(c)});
    QApplication::processEvents();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    const auto edits = Edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[1]->Life.FileName, c);
    // A dropped file that cannot be read: one message, its window gone, the next still opens.
    std::ofstream(tmp.Path() + "bad.png") << "no picture";
    boxes.Shown.clear();
    form->FileDropFileDrop({QString::fromStdString(tmp.Path() + "bad.png"), QString::fromStdString(a)});
    QApplication::processEvents();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    // The two windows from before and the one for a.bmp make three; the window of the unreadable
    // file must not be among them.
    EXPECT_EQ(Edits().size(), 3u);
    // A second start's hand-over: the same.
    boxes.Shown.clear();
    form->ReceiveFiles({QString::fromStdString(tmp.Path() + "gone.bmp"), QString::fromStdString(c)});
    QApplication::processEvents();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    // c.bmp is already open, yet it gets another window, and opening it again moves it to the top
    // of the recent files.
    EXPECT_EQ(Edits().size(), 4u);
    EXPECT_EQ(form->MRUList.GetItems()[0], c);
}

TEST_F(FileCommandsTest, ANameHoldingANulNamesNoFile)
{
    // The system would take each name up to its NUL: a.bmp read as a PNG, notes.txt written.
    const std::string nul(1, '\0');
    const std::string a = WriteBmp("a.bmp", 0x0000FF);
    std::ofstream(tmp.Path() + "notes.txt") << "keep";
    const QString dropped = QString::fromStdString(a + nul + ".png");
    // This makes sure that the NUL survives the trip through QString. Without it the calls below
    // would be tested with an ordinary name.
    ASSERT_EQ(dropped.toStdString(), a + nul + ".png");
    TRecordingBoxes boxes;
    OpenAnswer = {a + nul + ".png"};
    // The same name comes in by three ways, the open dialog, a drop and a hand-over from a second
    // start. Each must show one message and open no window.
    Trigger("actFileOpen");
    form->FileDropFileDrop({dropped});
    form->ReceiveFiles({dropped});
    QApplication::processEvents();
    EXPECT_TRUE(Edits().empty());
    ASSERT_EQ(boxes.Shown.size(), 3u);
    EXPECT_NE(boxes.Shown[0].Text.find("holds a NUL byte"), std::string::npos) << boxes.Shown[0].Text;
    for (size_t i : {1, 2})
        EXPECT_NE(boxes.Shown[i].Text.find("The file was not found."), std::string::npos) << boxes.Shown[i].Text;
    // A name typed into the save dialog.
    OpenAnswer = {a};
    Trigger("actFileOpen");
    ASSERT_EQ(Edits().size(), 1u);
    TFormEdit& e = *Edits()[0];
    Draw(e, 0, 0, 0x00FF00);
    boxes.Shown.clear();
    // The part after the NUL gives the save dialog a valid type, so the name itself is what has to
    // be refused. Cut at the NUL it would be notes.txt, which must still hold "keep".
    SaveAnswer = tmp.Path() + "notes.txt" + nul + ".bmp";
    Trigger("actFileSaveAs");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(boxes.Shown[0].Text.find("holds a NUL byte"), std::string::npos) << boxes.Shown[0].Text;
    std::ifstream notes(tmp.Path() + "notes.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "keep");
    // The refused Save As leaves the document modified and under its old name, so the change can
    // still be saved elsewhere.
    EXPECT_TRUE(e.Document->Modified);
    EXPECT_EQ(e.Life.FileName, a);
}

TEST_F(FileCommandsTest, TheCommandsWithoutTheirDialogsStayDisabled)
{
    OpenAnswer = {WriteBmp("a.bmp", 0x0000FF)};
    Trigger("actFileOpen");
    form->UpdateActions();
    for (const char* name : {"actFileBrowse", "actFileScan", "actFileSource"})
        EXPECT_FALSE(form->FindAction(name)->isEnabled()) << name;
    // An image is open at this point, so the commands that need a document are enabled along with
    // those that don't.
    for (const char* name : {"actFileNew", "actFileProperty", "actFileOpen", "actFileSave", "actFileSaveAs", "actFileSaveCopy", "actFileSaveAll",
                             "actFileClose", "actFileExit", "actCapScreen", "actCapWindow", "actFilePrint",
                             "actFileExtractSprites", "actFileOpenMulti", "actFileOpenCombined", "actFileBatch"})
        EXPECT_TRUE(form->FindAction(name)->isEnabled()) << name;
    // Printer Setup needs a printer of the system, asked when its menu opens.
    QAction* setup = form->FindAction("actFilePrinter");
    // No menu is really opened here, so the signal is sent by hand to each menu that holds the
    // action. The state expected then depends on the printers of the machine that runs the test.
    for (QObject* o : setup->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o))
            emit menu->aboutToShow();
    EXPECT_EQ(setup->isEnabled(), !QPrinterInfo::availablePrinterNames().isEmpty());
}

TEST_F(FileCommandsTest, ACaptureOfA32BitScreenKeepsItsAlphaOnlyWithoutDelAlphaOnCapture)
{
    if (ScreenColorDepth() <= 24)
        GTEST_SKIP() << "the screen has " << ScreenColorDepth() << " bits per pixel";
    for (const bool delAlpha : {true, false}) {
        SCOPED_TRACE(delAlpha);
        DelAlphaOnCapture = delAlpha;
        const size_t before = Edits().size();
        CaptureScreen(*form, false);
        QApplication::processEvents();
        ASSERT_EQ(Edits().size(), before + 1);
        TFormEdit* e = Edits().back();
        // The document has 24 bits in both cases. A kept alpha sits in a plane of its own, which
        // is what the next check looks for.
        EXPECT_EQ(e->Document->GetBpp(), 24);
        TCustomLayer& l = *e->Document->GetFrame(0)->Layers->GetRealLayer(0);
        EXPECT_EQ(l.GetSurface()->HasAlphaPlane(), !delAlpha);
        EXPECT_EQ(e->Document->GetWidth(), form->screen()->geometry().width());
        // The counter starts at 1 for each test and no other image is made here, so the two
        // captures are named "Image1" and "Image2".
        EXPECT_EQ(e->Life.FileName, "Image" + std::to_string(before + 1));
    }
}

TEST_F(FileCommandsTest, TheSpriteDialogsServicesANewImageByCallbackAndTheOutputFolder)
{
    TFrameList source;
    source.AddFrame(false)->Layers->SetSize(5, 4, 24);
    source.AddFrame(false);
    // The source travels as an untyped pointer and comes back as Sender, so the cast must name the
    // very type passed in. The index, 3, is handed through unchanged.
    TFormEdit* e = NewImageByCallback(*form, 3, [](void* Sender, TDocLife& Life, int Index) {
        EXPECT_EQ(Index, 3);
        Life.Document->Assign(*static_cast<TFrameList*>(Sender), true);
    }, &source);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Document->GetCount(), 2);
    EXPECT_EQ(e->Life.FileName, "Image1");
    EXPECT_EQ(Active(), e);

    std::vector<std::string> starts;
    std::string answer = tmp.Path() + "out";
    std::filesystem::create_directories(answer);
    // The lambda refers to answer and doesn't copy it, so clearing answer later turns the same
    // browser into one that is cancelled.
    const TFolderBrowser old = SetFolderBrowser([&](const std::string& Title, const std::string& Start) {
        EXPECT_FALSE(Title.empty());
        // An ampersand marks a shortcut key in a menu caption and has no place in a window title.
        EXPECT_EQ(Title.find('&'), std::string::npos);
        starts.push_back(Start);
        return answer;
    });
    std::string folder = "kept";
    ASSERT_TRUE(SelectOutputFolder(*form, folder));
    // The browser's answer has no slash at its end; the stored folder does, so that file names can
    // be appended to it.
    EXPECT_EQ(folder, answer + "/");
    answer.clear();  // cancelled: the folder stays, the next browse starts at the last choice
    EXPECT_FALSE(SelectOutputFolder(*form, folder));
    EXPECT_EQ(folder, tmp.Path() + "out/");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], tmp.Path() + "out/");
    SetFolderBrowser(old);
}
