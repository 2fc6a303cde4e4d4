// The zoom list editor: the allowed steps, the moves and removals of selected lines, and the
// dialog offscreen editing the settings' ZoomList in place, written to [Zoom] and read back.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "platform/inifiles.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "shell/qt/formlang.h"
#include "shell/qt/zoomdlg.h"
#include "shell/zoomlist.h"
#include "tests/msgbox_recorder.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Answers every box with Answer and counts them.
class ZoomListDialog : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the display is set up before a test builds
    // a dialog.
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        // The folders are set up before the recorder and before the test body, which reads and
        // writes setting.ini under ConfigDir.
        StartProgramFolders(tmp);
        boxes.emplace();
    }
    void TearDown() override
    {
        // Ends the recorder first, then drops the language manager and resets the settings.
        // ZoomList lives outside the fixture, so a test's list could otherwise reach the next
        // test. The temporary folder outlasts these calls, as its destructor runs after TearDown.
        boxes.reset();
        LangManager.reset();
        ResetSettings();
    }
    // Makes the selection exactly Rows and the first of them the current line. Each row must
    // exist, because item() returns null outside the list.
    static void SelectRows(TFormZoom& D, const std::vector<int>& Rows)
    {
        D.ListBox->clearSelection();
        for (int r : Rows)
            D.ListBox->item(r)->setSelected(true);
        // The Select flag makes the row current without clearing the other selected rows.
        if (!Rows.empty())
            D.ListBox->setCurrentRow(Rows.front(), QItemSelectionModel::Select);
    }
    // Returns each line's text with * appended when it is selected, so one comparison covers
    // content, order and selection.
    static std::vector<std::string> Lines(const TFormZoom& D)
    {
        std::vector<std::string> out;
        for (int i = 0; i < D.ListBox->count(); ++i)
            out.push_back(D.ListBox->item(i)->text().toStdString() + (D.ListBox->item(i)->isSelected() ? "*" : ""));
        return out;
    }

    TTempFolder tmp;
    std::optional<kvtest::TRecordingBoxes> boxes;
};

}  // namespace

// The cases allow tens below 100 and whole hundreds from 100 up to 8000, so 90 and 1200 pass while
// 95, 110 and 8010 do not.
TEST(ZoomList, AllowedSteps)
{
    const struct {
        int Value;
        bool Allowed;
    } cases[] = {{10, true},    {90, true},  {95, false},   {100, true},  {110, false}, {150, false},
                 {200, true},   {1200, true}, {8000, true}, {8100, false}, {0, false},   {5, false},
                 {-100, false}, {8010, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedZoomStep(c.Value), c.Allowed) << c.Value;
}

TEST(ZoomList, SelectedRunsMoveTogether)
{
    // Step 1 moves towards the end and -1 towards the start. Selecting 2 and 3 and moving down
    // carries 4 over the pair, giving 1, 4, 2, 3, 5. A selection that already touches the edge
    // leaves the list as it was.
    const struct {
        std::vector<bool> Selected;
        int Step;
        std::vector<int32_t> List;
        std::vector<bool> After;
    } cases[] = {
        {{false, true, false, true, false}, 1, {1, 3, 2, 5, 4}, {false, false, true, false, true}},
        {{false, true, true, false, false}, 1, {1, 4, 2, 3, 5}, {false, false, true, true, false}},
        {{false, true, true, false, false}, -1, {2, 3, 1, 4, 5}, {true, true, false, false, false}},
        {{true, false, false, false, false}, -1, {1, 2, 3, 4, 5}, {true, false, false, false, false}},
        {{false, false, false, false, true}, 1, {1, 2, 3, 4, 5}, {false, false, false, false, true}},
        {{false, false, false, false, false}, 1, {1, 2, 3, 4, 5}, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> list{1, 2, 3, 4, 5};
        // The flags are changed in place to follow their entries, so each case works on a copy.
        std::vector<bool> s = c.Selected;
        MoveZoomEntries(list, s, c.Step);
        EXPECT_EQ(list, c.List);
        EXPECT_EQ(s, c.After);
    }
}

TEST(ZoomList, DeleteKeepsTheUnselectedAndNeverEmptiesTheList)
{
    // The flags match the list entry by entry, and the last argument is a row. The result is a row
    // of the shortened list, or -1 when the deletion is refused: here row 2 is gone and only 20
    // remains, so it is 0.
    std::vector<int32_t> list{10, 20, 30, 40};
    EXPECT_EQ(DeleteZoomEntries(list, {true, false, true, true}, 2), 0);
    EXPECT_EQ(list, (std::vector<int32_t>{20}));
    EXPECT_EQ(DeleteZoomEntries(list, {true}, 0), -1);  // the last one stays
    EXPECT_EQ(list, (std::vector<int32_t>{20}));
    list = {10, 20, 30, 40};
    EXPECT_EQ(DeleteZoomEntries(list, {false, true, true, true}, 1), 0);
    list = {10, 20, 30, 40};
    // Removing 20 at row 1 returns 1, which is now the row of 30.
    EXPECT_EQ(DeleteZoomEntries(list, {false, true, false, false}, 1), 1);
    EXPECT_EQ(list, (std::vector<int32_t>{10, 30, 40}));
    // The list holds three entries by now, all flagged, so nothing is removed.
    EXPECT_EQ(DeleteZoomEntries(list, {true, true, true}, 0), -1);
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(ZoomListDialog, TheValueDialogAcceptsOnlyAllowedSteps)
{
    TFormAddZoom d;
    EXPECT_EQ(d.GetValue(), 10);
    EXPECT_EQ(d.SpinX->minimum(), 10);
    EXPECT_EQ(d.SpinX->maximum(), 8000);
    // The spin box range alone would let 150 through, so the OK button and its action must both
    // follow the step rule.
    for (const auto& [v, ok] : std::vector<std::pair<int, bool>>{{150, false}, {95, false}, {90, true}, {1200, true}}) {
        d.SetValue(v);
        EXPECT_EQ(d.btnOk->isEnabled(), ok) << v;
        EXPECT_EQ(d.actOk->isEnabled(), ok) << v;
    }
    // The spin box clamps to its maximum, and 8000 is what comes back.
    d.SetValue(9000);
    EXPECT_EQ(d.GetValue(), 8000);
}

TEST_F(ZoomListDialog, AddEditDeleteMoveDefaultAndClearActOnTheListAtOnce)
{
    // Set before the dialog is built, since the dialog fills its lines from this list.
    ZoomList = {100, 200, 300, 400};
    TFormZoom d;
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"100%", "200%", "300%", "400%"}));
    int answer = 1200;
    // Takes the place of the value dialog. It captures answer by reference, so a later assignment
    // changes what the next Add or Edit receives; returning true means the value was accepted.
    d.AskValue = [&answer](int& V) {
        V = answer;
        return true;
    };
    // Add appends and selects the new last line.
    d.actAdd->trigger();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{100, 200, 300, 400, 1200}));
    EXPECT_EQ(Lines(d).back(), "1200%*");
    // Edit needs exactly one line and replaces it.
    SelectRows(d, {0, 1});
    EXPECT_FALSE(d.actEdit->isEnabled());
    SelectRows(d, {1});
    ASSERT_TRUE(d.actEdit->isEnabled());
    answer = 50;
    d.actEdit->trigger();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{100, 50, 300, 400, 1200}));
    EXPECT_EQ(Lines(d)[1], "50%*");
    // Two lines move down together.
    SelectRows(d, {1, 3});
    ASSERT_TRUE(d.actMoveDown->isEnabled());
    // 50 changes places with 300, and 400 with 1200; the selection moves along to rows 2 and 4.
    d.actMoveDown->trigger();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{100, 300, 50, 1200, 400}));
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"100%", "300%", "50%*", "1200%", "400%*"}));
    EXPECT_FALSE(d.actMoveDown->isEnabled());  // the last line is selected
    // Needs no new selection: the moved lines are still selected, so this undoes the move exactly.
    d.actMoveUp->trigger();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{100, 50, 300, 400, 1200}));
    // Delete: refused with every line selected; Cancel keeps them; OK removes the selected.
    SelectRows(d, {0, 1, 2, 3, 4});
    EXPECT_FALSE(d.actDelete->isEnabled());
    // Leaves out row 1, which holds 50, so one entry survives and deletion is allowed.
    SelectRows(d, {0, 2, 3, 4});
    ASSERT_TRUE(d.actDelete->isEnabled());
    boxes->Answer = mrCancel;
    d.actDelete->trigger();
    EXPECT_EQ(ZoomList.size(), 5u);
    boxes->Answer = mrOk;
    d.actDelete->trigger();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{50}));
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"50%*"}));
    // Default gives the 25 built-in steps, Clear the single 100.
    d.btnReset->click();
    EXPECT_EQ(ZoomList, DefaultZoomList);
    EXPECT_EQ(ZoomList.size(), 25u);
    d.btnClr->click();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{100}));
    // Two deletions, the reset and the clear account for the four boxes. The answer was still mrOk
    // for the last two.
    EXPECT_EQ(boxes->Shown.size(), 4u);
}

TEST_F(ZoomListDialog, TheEditedListIsWrittenToZoomAndReadBack)
{
    ZoomList = {10, 100, 250, 2000};
    SaveSettings();
    {
        // The keys are numbered from 0 in list order. The default of 0 differs from both expected
        // values, so a missing key fails the test.
        TMemIniFile ini(ConfigDir + "setting.ini");
        EXPECT_EQ(ini.ReadInteger("Zoom", "Zoom0", 0), 10);
        EXPECT_EQ(ini.ReadInteger("Zoom", "Zoom3", 0), 2000);
    }
    // Replaces the list in memory, so the comparison after loading can succeed only with values
    // from the file.
    ZoomList = DefaultZoomList;
    LoadSettings();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{10, 100, 250, 2000}));
    // Loading stops at the first value below 10.
    {
        TMemIniFile ini(ConfigDir + "setting.ini");
        ini.WriteInteger("Zoom", "Zoom2", 5);
        // Writes the changed value to disk, as TMemIniFile otherwise keeps it in memory where
        // LoadSettings would not see it.
        ini.UpdateFile();
    }
    // Zoom3 still holds 2000 in the file, but it comes after the 5 in Zoom2 and is dropped with
    // it.
    LoadSettings();
    EXPECT_EQ(ZoomList, (std::vector<int32_t>{10, 100}));
}
