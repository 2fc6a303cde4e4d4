// The icon save dialog, offscreen: the lines of a list, which actions the selections allow,
// moving lines up, down and between the lists, the preview, and what OK and Cancel leave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "formats/dialogs/formico.h"

using namespace kv;

namespace {

// These live at namespace scope because QApplication takes argc by reference and needs both for as
// long as it exists.
int argc = 1;
char arg0[] = "test_formico";
char* argv[] = {arg0, nullptr};

class FormIcoTest : public ::testing::Test {
protected:
    // The function-local static is built once, before the first test of the suite, and lives until
    // the program ends. SetUp below runs for each test, so each one starts with a fresh list.
    static void SetUpTestSuite() { static QApplication app(argc, argv); }

    void SetUp() override
    {
        // Three images told apart by their sizes; the second is the marked one.
        for (int i = 0; i < 3; ++i) {
            TIcoData* item = list.Add();
            // The widths 16, 32 and 48 identify the images after any reordering. The third is 8
            // bits deep, so its line shows another depth.
            item->Image->SetSize(16 * (i + 1), 8, i == 2 ? 8 : 24);
            item->Image->FillRect(TRect{0, 0, 16 * (i + 1), 8}, i == 2 ? 0 : 0x0000FF);
        }
        list.MarkedIndex = 1;
    }

    // Reads the list itself, not the dialog's lines, to show what OK or Cancel really left in it.
    std::vector<int> Widths() const
    {
        std::vector<int> w;
        for (int i = 0; i < list.GetCount(); ++i)
            w.push_back(list.GetItem(i)->Image->Width);
        return w;
    }

    static std::vector<std::string> Lines(QListWidget* L)
    {
        std::vector<std::string> out;
        for (int i = 0; i < L->count(); ++i)
            out.push_back(L->item(i)->text().toStdString());
        return out;
    }

    // Clears first, so exactly Rows end up selected; an empty Rows leaves no selection.
    static void Select(QListWidget* L, std::initializer_list<int> Rows)
    {
        L->clearSelection();
        for (int r : Rows)
            L->item(r)->setSelected(true);
    }

    TIcoList list;
};

}  // namespace

TEST_F(FormIcoTest, LinesCaptionAndLayout)
{
    TFormIco form(list, "cur");
    EXPECT_EQ(form.windowTitle().toStdString(), "Cursor");
    // The type is recognised in upper case and with a leading dot.
    EXPECT_EQ(TFormIco(list, ".ICO").windowTitle().toStdString(), "Icon");
    EXPECT_EQ(form.size(), QSize(504, 230));
    EXPECT_EQ(form.ListSave->geometry(), QRect(24, 40, 157, 105));
    EXPECT_EQ(form.PaintBox->geometry(), QRect(390, 42, 93, 93));
    // The star follows MarkedIndex, which is 1 here.
    EXPECT_EQ(Lines(form.ListSave), (std::vector<std::string>{"16 x 8  24 bpp", "32 x 8  24 bpp *", "48 x 8  8 bpp"}));
    EXPECT_EQ(form.ListSave->currentRow(), 0);
    EXPECT_EQ(form.LabelInfo->text().toStdString(), "16 x 8  24 bpp");
    EXPECT_EQ(form.LabelSave->text().toStdString(), "&Save:");
    EXPECT_EQ(form.btnDown->text().toStdString(), "M&ove down");
    // The preview: the 16 x 8 blue image centred on white, from (38, 42).
    TDIB& box = form.PaintBox->GetDIB();
    // The box is 93 x 93, so the image starts at ((93 - 16) div 2, (93 - 8) div 2) = (38, 42) and
    // covers x 38 to 53 and y 42 to 49. The two white probes further down lie just left of it and
    // just below it.
    EXPECT_EQ(box.GetPixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(box.GetPixel(46, 46), 0x0000FFu);
    EXPECT_EQ(box.GetPixel(38, 42), 0x0000FFu);
    EXPECT_EQ(box.GetPixel(37, 46), 0xFFFFFFu);
    EXPECT_EQ(box.GetPixel(53, 50), 0xFFFFFFu);
}

TEST_F(FormIcoTest, ActionsFollowTheSelections)
{
    TFormIco form(list, "ico");
    struct Case {
        std::initializer_list<int> Rows;
        bool Up, Down, Del;
    };
    // Moving needs exactly one selected line with room in that direction, so the first line can't
    // go up, the last can't go down, and two lines can't move at all. Deleting needs at least one
    // line.
    for (const Case& c : {Case{{0}, false, true, true}, Case{{1}, true, true, true}, Case{{2}, true, false, true},
                          Case{{0, 2}, false, false, true}, Case{{}, false, false, false}}) {
        Select(form.ListSave, c.Rows);
        EXPECT_EQ(form.ActUp->isEnabled(), c.Up);
        EXPECT_EQ(form.ActDown->isEnabled(), c.Down);
        EXPECT_EQ(form.ActDel->isEnabled(), c.Del);
        EXPECT_EQ(form.btnUp->isEnabled(), c.Up);
        // No line of ListDel is selected, so there is nothing to bring back.
        EXPECT_FALSE(form.ActAdd->isEnabled());
        EXPECT_TRUE(form.ActOk->isEnabled());
    }
    // Every line moved out: nothing left to save, OK is off.
    Select(form.ListSave, {0, 1, 2});
    form.ActDel->trigger();
    EXPECT_EQ(form.ListSave->count(), 0);
    EXPECT_EQ(form.ListDel->count(), 3);
    EXPECT_FALSE(form.ActOk->isEnabled());
    EXPECT_FALSE(form.BtnOk->isEnabled());
    Select(form.ListDel, {1});
    EXPECT_TRUE(form.ActAdd->isEnabled());
    form.ActAdd->trigger();
    // The star travelled with its line to ListDel and back.
    EXPECT_EQ(Lines(form.ListSave), (std::vector<std::string>{"32 x 8  24 bpp *"}));
    EXPECT_TRUE(form.ActOk->isEnabled());
}

TEST_F(FormIcoTest, OkRebuildsTheListInItsOrder)
{
    TFormIco form(list, "ico");
    Select(form.ListSave, {2});
    // The first trigger moves the line from row 2 to row 1. It must stay selected there, or the
    // second trigger would have no line to move to row 0.
    form.ActUp->trigger();
    form.ActUp->trigger();
    EXPECT_TRUE(form.ListSave->item(0)->isSelected());
    EXPECT_EQ(Lines(form.ListSave), (std::vector<std::string>{"48 x 8  8 bpp", "16 x 8  24 bpp", "32 x 8  24 bpp *"}));
    Select(form.ListSave, {1});
    form.ActDel->trigger();
    // The moved line is not yet current in ListDel, so the label is empty until row 0 is made
    // current.
    form.Preview(form.ListDel);
    EXPECT_EQ(form.LabelInfo->text().toStdString(), "");
    form.ListDel->setCurrentRow(0);
    form.Preview(form.ListDel);
    EXPECT_EQ(form.LabelInfo->text().toStdString(), "16 x 8  24 bpp");
    form.ActOk->trigger();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Widths(), (std::vector<int>{48, 32}));
    // The marked 32-wide image was last of three after the moves, at index 2; taking out the
    // 16-wide one brings it to 1.
    EXPECT_EQ(list.MarkedIndex, 1);
}

TEST_F(FormIcoTest, MarkedImageLeftOutAndCancel)
{
    {
        // The inner block destroys this dialog before a second one is built on the same list.
        TFormIco form(list, "ico");
        Select(form.ListSave, {1});
        form.ActDel->trigger();
        // The line had already left ListSave, yet the list keeps all its images: the edits reach
        // it on OK, not before.
        form.reject();
        EXPECT_EQ(Widths(), (std::vector<int>{16, 32, 48}));
        EXPECT_EQ(list.MarkedIndex, 1);
    }
    TFormIco form(list, "ico");
    Select(form.ListSave, {1});
    form.ActDel->trigger();
    form.accept();
    EXPECT_EQ(Widths(), (std::vector<int>{16, 48}));
    // The marked image was left out, so no image is marked any more.
    EXPECT_EQ(list.MarkedIndex, -1);
}

TEST_F(FormIcoTest, ShownModallyThroughTheHook)
{
    InstallIcoListDialog();
    // The zero timer fires once Execute runs the dialog's event loop, and the clicks inside it let
    // the call return.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormIco*>(w)) {
                f->ListSave->clearSelection();
                f->ListSave->item(0)->setSelected(true);
                f->ActDel->trigger();
                f->BtnOk->click();
            }
    });
    EXPECT_TRUE(list.Execute("ico"));
    SetIcoListDialog(nullptr);
    EXPECT_EQ(Widths(), (std::vector<int>{32, 48}));
    // Dropping the 16-wide image shifts the marked one from index 1 to index 0.
    EXPECT_EQ(list.MarkedIndex, 0);
}
