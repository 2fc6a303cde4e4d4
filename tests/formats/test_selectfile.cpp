// The file-selecting edit and combo controls: where the dialog starts from the text and the
// folder for relative names (a table over real folders), the button's events and kinds, the
// default extension a filter gives, and the combo's text, stepping and list width.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "formats/dialogs/openvasks.h"
#include "formats/dialogs/selectfile.h"
#include "formats/selectfilerules.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"

using namespace kv;
namespace fs = std::filesystem;

// Tests first the plain rule that splits a text into a start folder and a file name, then the edit
// and combo controls that use it. No real dialog runs in the control tests: ExecDialog is replaced
// by a lambda that inspects the prepared dialog, may select a file, and returns whether the choice
// was accepted. A button click goes through OnClicking, the dialog and OnSelected before the text
// changes, and the tests stop that path at each point.
TEST(SelectFileStart, FolderAndNameFromTheText)
{
    kvtest::TTempFolder tmp;
    const std::string root = tmp.Path();  // ends in "/"
    fs::create_directories(root + "work/sub");
    fs::create_directories(root + "x");
    // A folder in the text counts if it exists, else InitDir is used. In "deep/gone/sub/a.png" the
    // missing parts are passed over and work/sub is still found. Quotes are stripped. If InitDir
    // is missing as well, the folder is empty, and an empty text gives an empty folder even with a
    // good InitDir.
    const struct {
        std::string InitDir;
        std::string Text;
        std::string Folder;
        std::string Name;
    } cases[] = {
        {root + "work", "sub/a.png", root + "work/sub/", "a.png"},
        {root + "work", "gone/a.png", root + "work/", "a.png"},
        {root + "work/", "deep/gone/sub/a.png", root + "work/sub/", "a.png"},
        {root + "work", "a.png", root + "work/", "a.png"},
        {"", "\"" + root + "x/y.pal\"", root + "x/", "y.pal"},
        {root + "work", root + "missing/y.pal", root + "work/", "y.pal"},
        {root + "missing", "a.png", "", "a.png"},
        {"", "a.png", "", "a.png"},
        {root + "work", "", "", ""},
        {root + "work", "/", "/", ""},
    };
    for (const auto& c : cases) {
        const TSelectFileStart s = SelectFileStart(c.InitDir, c.Text);
        EXPECT_EQ(s.Folder, c.Folder) << c.InitDir << " + " << c.Text;
        EXPECT_EQ(s.FileName, c.Name) << c.InitDir << " + " << c.Text;
    }
    // With UseEsc doubled backslashes are one.
    EXPECT_EQ(SelectFileStart(root + "work", "a\\\\b.png", true).FileName, "a\\b.png");
    EXPECT_EQ(EscapeBackslashes("a\\b"), "a\\\\b");
}

namespace {

class SelectFileControls : public ::testing::Test {
protected:
    kvtest::TTempFolder tmp;
};

}  // namespace

TEST_F(SelectFileControls, TheButtonOpensTheDialogWhereTheTextPointsAndTakesTheChoice)
{
    fs::create_directories(tmp.Path() + "work/sub");
    TSelectFileEdit edit;
    edit.EditType = TSelectFileEditType::etOpen;
    edit.Mask = "Palette (*.pal)|*.pal|Colour table (*.act)|*.act";
    edit.InitDir = tmp.Path() + "work";
    edit.SetText("sub/a.pal");
    std::string shownFolder, shownExt;
    // Records how the dialog was set up before choosing a file, so the start folder and extension
    // seen are those the control gave it.
    edit.ExecDialog = [&](TCustomOpenVaskDialog& D) {
        shownFolder = D.directory().absolutePath().toStdString();
        shownExt = D.GetDefaultExt();
        D.selectFile(QString::fromStdString(tmp.Path() + "work/sub/b.pal"));
        return true;
    };
    int changes = 0;
    // Attached after SetText, so the count covers the click alone.
    edit.OnChange = [&changes](QObject*) { ++changes; };
    edit.ButtonClick();
    EXPECT_EQ(shownFolder, tmp.Path() + "work/sub");
    // The first type of the mask gives the extension, without its dot.
    EXPECT_EQ(shownExt, "pal");
    EXPECT_EQ(edit.GetText(), tmp.Path() + "work/sub/b.pal");
    EXPECT_EQ(changes, 1);
    // OnSelected may change the name or refuse it.
    edit.OnSelected = [](QObject*, std::string& Name, bool&) { Name += ".bak"; };
    edit.ButtonClick();
    EXPECT_EQ(edit.GetText(), tmp.Path() + "work/sub/b.pal.bak");
    edit.OnSelected = [](QObject*, std::string&, bool& Accept) { Accept = false; };
    edit.SetText("keep");
    edit.ButtonClick();
    EXPECT_EQ(edit.GetText(), "keep");
    // Cancel changes nothing; OnClicking may stop before any dialog.
    edit.OnSelected = nullptr;
    edit.ExecDialog = [](TCustomOpenVaskDialog&) { return false; };
    edit.ButtonClick();
    EXPECT_EQ(edit.GetText(), "keep");
    int dialogs = 0;
    // The comma operator counts the call and then returns false, as a cancelled dialog would.
    edit.ExecDialog = [&dialogs](TCustomOpenVaskDialog&) { return ++dialogs, false; };
    edit.OnClicking = [](QObject*, bool& GoOn) { GoOn = false; };
    edit.ButtonClick();
    EXPECT_EQ(dialogs, 0);
}

TEST_F(SelectFileControls, TheSecondTypeGivesTheSecondExtension)
{
    TSelectFileEdit edit;
    edit.EditType = TSelectFileEditType::etSave;
    edit.Mask = "Palette (*.pal)|*.pal|Colour table (*.act)|*.act";
    std::string ext;
    edit.ExecDialog = [&ext](TCustomOpenVaskDialog& D) {
        D.selectNameFilter(D.nameFilters().at(1));
        D.SelectFilterByExt(".act");
        ext = D.GetDefaultExt();
        // The extension is read while the dialog exists; returning false leaves the text alone.
        return false;
    };
    edit.ButtonClick();
    EXPECT_EQ(ext, "act");
}

TEST_F(SelectFileControls, TheCustomKindOnlyRaisesItsEvent)
{
    TSelectFileEdit edit;
    edit.EditType = TSelectFileEditType::etCustom;
    edit.SetText("as it was");
    int clicks = 0, dialogs = 0;
    edit.OnCustomClick = [&clicks](QObject*) { ++clicks; };
    edit.ExecDialog = [&dialogs](TCustomOpenVaskDialog&) { return ++dialogs, true; };
    // A real click on the button, so its connection to the control is tested along with the event.
    QTest::mouseClick(edit.Button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(edit.GetText(), "as it was");
}

TEST_F(SelectFileControls, LayoutFocusAndReadOnly)
{
    TSelectFileEdit edit;
    edit.resize(200, 40);
    edit.show();
    // Sizes are compared once the pending events have run and the layout is settled.
    QApplication::processEvents();
    // The button is one and a half font heights wide and sits at the right end; the edit takes the
    // rest of the 200 pixels. The height of 40 asked for gives way to the edit's own.
    const int bw = 3 * edit.fontMetrics().height() / 2;
    EXPECT_EQ(edit.height(), edit.Edit->sizeHint().height());
    EXPECT_EQ(edit.Button->width(), bw);
    EXPECT_EQ(edit.Button->x(), 200 - bw);
    EXPECT_EQ(edit.Edit->width(), 200 - bw);
    edit.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit.focusProxy(), edit.Edit);
    edit.SetReadOnly(true);
    EXPECT_TRUE(edit.Edit->isReadOnly());
    edit.setEnabled(false);
    // A disabled control shows its text on the button colour; enabling it must bring the normal
    // base colour back.
    EXPECT_EQ(edit.Edit->palette().color(QPalette::Base), edit.palette().color(QPalette::Button));
    edit.setEnabled(true);
    EXPECT_EQ(edit.Edit->palette().color(QPalette::Base), edit.palette().color(QPalette::Base));
}

TEST_F(SelectFileControls, ComboTextStepsAndListWidth)
{
    TSelectFileCombo combo;
    combo.SetItems({"a.pal", "b.pal", "a much longer name of a palette file.pal"});
    combo.SetText("b.pal");
    // Setting a text that equals an item also selects it.
    EXPECT_EQ(combo.GetItemIndex(), 1);
    combo.SetText("other.pal");
    EXPECT_EQ(combo.GetText(), "other.pal");
    // Double click steps cyclically; from no match to the first.
    combo.DblClickInc = true;
    int changes = 0;
    combo.OnChange = [&changes](QObject*) { ++changes; };
    // The text matches no item here, so the first step lands on 0. The next steps go to 1 and 2,
    // and the fourth wraps to 0.
    combo.StepItem();
    EXPECT_EQ(combo.GetItemIndex(), 0);
    combo.StepItem();
    combo.StepItem();
    EXPECT_EQ(combo.GetItemIndex(), 2);
    combo.StepItem();
    EXPECT_EQ(combo.GetItemIndex(), 0);
    // A lower bound: four steps report at least four changes, but a step may report more than one.
    EXPECT_GE(changes, 4);
    // The double click goes to the inner line edit and must step just as StepItem does, from 0 to
    // 1.
    QTest::mouseDClick(combo.Combo->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(combo.GetItemIndex(), 1);
    // A chosen file becomes the text; it keeps it across a new font.
    combo.ExecDialog = [this](TCustomOpenVaskDialog& D) {
        D.selectFile(QString::fromStdString(tmp.Path() + "c.pal"));
        return true;
    };
    combo.ButtonClick();
    EXPECT_EQ(combo.GetText(), tmp.Path() + "c.pal");
    QFont f = combo.font();
    // Taller text must also make the control taller, which the height check below confirms.
    f.setPointSize(f.pointSize() + 6);
    combo.setFont(f);
    EXPECT_EQ(combo.GetText(), tmp.Path() + "c.pal");
    EXPECT_EQ(combo.height(), combo.Combo->sizeHint().height());
    // The list is as wide as its widest item + 8.
    combo.show();
    combo.DropDown();
    const int widest = combo.Combo->fontMetrics().horizontalAdvance("a much longer name of a palette file.pal");
    EXPECT_GE(combo.Combo->view()->minimumWidth(), widest + 8);
    // Closes the popup before the combo is destroyed.
    combo.Combo->hidePopup();
}
