// The Palette menu's dialogs and commands on the main window: the load dialog's range selection,
// paste, All and Undo (model and mouse), its file and clipboard sources; the paste-way and
// uniform dialogs; and Load Palette, Copy and Paste RGB Value run from the actions.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "commands/loadpal.h"
#include "commands/palettecmds.h"
#include "commands/qt/drawstateqt.h"
#include "commands/qt/maincmds.h"
#include "commands/qt/paldlgs.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/edittools.h"
#include "editor/qt/hslbars.h"
#include "editor/qt/paletbox.h"
#include "editor/toolhost.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "tests/shell/app_fixtures.h"
#include "tests/shell/qt_app.h"
#include "tests/temp_folder.h"
#include "tests/uibase/desktop_standin.h"

using namespace kv;
using namespace kvtest;

namespace {

// Tests the palette dialogs at three levels: the selection and paste model alone, the dialogs
// driven by mouse events, and the menu actions on a main window with real documents. Colours flow
// from a palette file, the clipboard or the pixels of images into a dialog, and on accepting from
// there into the documents' colour tables, where each command must count as one undo step. Tables
// made by Ramp carry their seed in green, so an entry tells which table it came from. TRGBQuad
// lists blue first, whereas TColor has red in its low byte, so expected values appear in both
// orders.
TColorTable Ramp(int Seed)
{
    TColorTable t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(Seed), uint8_t(255 - i), 0};
    return t;
}

// Leaves out the fourth byte, so entries that differ only there count as equal; whole tables are
// compared with == instead.
bool Same(const TRGBQuad& A, const TRGBQuad& B)
{
    return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
}

// Runs Proc on the modal dialog that the next step opens.
void OnNextDialog(std::function<void(QWidget*)> Proc)
{
    // A zero timer set before the dialog opens fires inside the dialog's own event loop. Proc has
    // to accept or reject the dialog, because the step that opened it waits until then.
    QTimer::singleShot(0, [Proc] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        Proc(w);
    });
}

}  // namespace

TEST(LoadPalModel, RangeSelectionPasteAllAndUndo)
{
    TLoadPalModel m;
    m.SetDestPalette(Ramp(1), 256);
    m.SetSource(Ramp(2), 256);
    // Dragging backwards must give the same range as forwards: from 20 to 5 is start 5 and length
    // 20 - 5 + 1 = 16.
    m.SourcePress(20);
    m.SourceMove(5);
    m.SourceRelease();
    EXPECT_EQ(m.SelStart, 5);
    EXPECT_EQ(m.SelLength, 16);
    m.DestMove(250);
    // DestShown gives the preview of the paste at the hovered cell, while Dest itself stays
    // unchanged until the click.
    EXPECT_TRUE(Same(m.DestShown(250), Ramp(2)[5]));
    // Only 6 of the 16 colours fit from 250 on. Entry 250 gets source entry 5 and entry 255 gets
    // source entry 10, hence the offset of 245; the rest is cut off and does not wrap round.
    ASSERT_TRUE(m.DestClick());
    for (int i = 250; i < 256; ++i)
        EXPECT_TRUE(Same(m.Dest[size_t(i)], Ramp(2)[size_t(i - 245)])) << i;
    EXPECT_TRUE(Same(m.Dest[249], Ramp(1)[249]));
    EXPECT_EQ(m.SelLength, 0);
    EXPECT_EQ(m.PastePos, -1);
    EXPECT_FALSE(m.DestClick());  // nothing selected any more
    m.SourcePress(0);
    m.DestMove(0);
    m.DestClick();
    // One Undo returns to the table given to SetDestPalette and not to the state before the last
    // click: the paste at 250 is gone as well.
    m.Undo();
    EXPECT_EQ(m.Dest, Ramp(1));
    // All with a 4-colour source changes only entries 0 to 3.
    m.SetSource(Ramp(3), 4);
    m.All();
    EXPECT_TRUE(Same(m.Dest[3], Ramp(3)[3]));
    EXPECT_TRUE(Same(m.Dest[4], Ramp(1)[4]));
    // A shorter source does not shorten the destination.
    EXPECT_EQ(m.DestCount, 256);
    // The grid has 16 columns, so with cells of 12 pixels x = 192 is already outside. A negative x
    // needs its own test, as -1 / 12 would round to column 0. For (13, 25) the column is 1 and the
    // row 2, so the cell is 2 * 16 + 1 = 33, which exists among 256 colours but not among 20.
    EXPECT_EQ(PalBoxHitTest(-1, 0, 12, 256), -1);
    EXPECT_EQ(PalBoxHitTest(12 * 16, 0, 12, 256), -1);
    EXPECT_EQ(PalBoxHitTest(13, 25, 12, 256), 33);
    EXPECT_EQ(PalBoxHitTest(13, 25, 12, 20), -1);
}

TEST(LoadPalDialog, FilesClipboardAndTheMouse)
{
    TTempFolder tmp;
    TFormLoadPal d;
    d.SetColorCount(16);
    d.SetDestPalette(Ramp(1));
    d.SetImageDepth(4);
    // OK stays disabled until a source with colours has been loaded.
    EXPECT_FALSE(d.BtnOk->isEnabled());
    // A palette file without colours leaves the source hidden.
    const std::string empty = tmp.Path() + "/empty.pal";
    std::ofstream(empty, std::ios::binary) << "JASC-PAL\r\n0100\r\n0\r\n";
    d.ImportFile(empty);
    EXPECT_FALSE(d.SourcePanel->isVisibleTo(&d));
    EXPECT_FALSE(d.BtnOk->isEnabled());
    const std::string pal = tmp.Path() + "/four.pal";
    std::ofstream(pal, std::ios::binary) << "JASC-PAL\r\n0100\r\n4\r\n10 20 30\r\n40 50 60\r\n70 80 90\r\n1 2 3\r\n";
    d.ImportFile(pal);
    EXPECT_TRUE(d.SourcePanel->isVisibleTo(&d));
    EXPECT_TRUE(d.BtnOk->isEnabled());
    EXPECT_EQ(d.Model.SourceCount, 4);
    d.show();
    // Drag over cells 1 to 3 of the source, then click destination cell 14: 2 of 3 fit.
    const int c = d.SourceGrid->Cell;
    // The drag runs from cell 3 back to cell 1, each point 2 pixels inside its cell. The move
    // event is built by hand with the left button held, which marks it as part of a drag.
    QTest::mousePress(d.SourceGrid, Qt::LeftButton, Qt::NoModifier, QPoint(3 * c + 2, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(c + 2, 2), d.SourceGrid->mapToGlobal(QPointF(c + 2, 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.SourceGrid, &move);
    QTest::mouseRelease(d.SourceGrid, Qt::LeftButton, Qt::NoModifier, QPoint(c + 2, 2));
    EXPECT_EQ(d.Model.SelStart, 1);
    EXPECT_EQ(d.Model.SelLength, 3);
    // The pointer passes over the destination with no button down first, as the model takes the
    // paste position from hovering and the click pastes there.
    QMouseEvent over(QEvent::MouseMove, QPointF(14 * c + 2, 2), d.DestGrid->mapToGlobal(QPointF(14 * c + 2, 2)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d.DestGrid, &over);
    QTest::mouseClick(d.DestGrid, Qt::LeftButton, Qt::NoModifier, QPoint(14 * c + 2, 2));
    // Source cell 1 is the file's second line, 40 50 60, so blue 60 comes first here. Cell 3 has
    // no room, because the destination ends at entry 15.
    EXPECT_TRUE(Same(d.GetPalette()[14], TRGBQuad{60, 50, 40, 0}));
    EXPECT_TRUE(Same(d.GetPalette()[15], TRGBQuad{90, 80, 70, 0}));
    EXPECT_TRUE(Same(d.GetPalette()[13], Ramp(1)[13]));
    QTest::mouseClick(d.BtnUndo, Qt::LeftButton);
    EXPECT_EQ(d.GetPalette(), Ramp(1));
    QTest::mouseClick(d.BtnAll, Qt::LeftButton);
    EXPECT_TRUE(Same(d.GetPalette()[0], TRGBQuad{30, 20, 10, 0}));
    // Matching is on without having been touched, at a depth of 4 bits.
    EXPECT_TRUE(d.GetMatchPixels());

    // The colour block on the clipboard as the source.
    TMemoryClipboard board;
    // SetClipboard returns the clipboard used until now. It is put back right after the import, so
    // the program does not go on using a board that ends with this test.
    TClipboard* old = SetClipboard(&board);
    CopyColors(board, {TColor(0x0000FF), TColor(0x00FF00)});
    d.ImportClipboard();
    SetClipboard(old);
    EXPECT_EQ(d.Model.SourceCount, 2);
    // TColor 0x0000FF is red, which is the third member of TRGBQuad.
    EXPECT_TRUE(Same(d.Model.Source[0], TRGBQuad{0, 0, 255, 0}));
    // Above 8 bits the match switch is not offered.
    d.SetImageDepth(24);
    EXPECT_FALSE(d.CheckMatch->isVisibleTo(&d));
}

TEST(PaletteDialogs, PasteWayAndUniform)
{
    TFormPasteColor paste(3);
    paste.show();
    // One click both chooses the way and accepts the dialog; the way is the button's index.
    QTest::mouseClick(paste.Buttons[2], Qt::LeftButton);
    EXPECT_EQ(paste.result(), QDialog::Accepted);
    EXPECT_EQ(paste.GetWay(), 2);

    TFrameList a, b;
    for (TFrameList* d : {&a, &b}) {
        d->AddFrame(false)->Layers->SetSize(4, 4, 4);
        TDIBSurface& s = *d->GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
        // The images use separate values, 0 and 1 in the first and 2 and 3 in the second.
        for (int i = 0; i < 16; ++i)
            s.SetPixel(i % 4, i / 4, uint32_t(d == &a ? i % 2 : 2 + i % 2));
    }
    TFormUniform u({TUniformItem{"/x/a.bmp", &a, nullptr}, TUniformItem{"/x/b.bmp", &b, nullptr}});
    // The list shows the file name without its folder, and the depth in the second column.
    EXPECT_EQ(u.List->topLevelItem(0)->text(0), "a.bmp");
    EXPECT_EQ(u.List->topLevelItem(0)->text(1), "4");
    EXPECT_FALSE(u.BtnExtract->isEnabled());
    u.List->topLevelItem(0)->setSelected(true);
    u.List->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(u.Info->text().contains("16"));
    EXPECT_FALSE(u.BtnApply->isEnabled());
    // Extract works as a switch. The first call builds the common palette, locks the list and
    // allows Apply; the next one goes back to selecting, so Apply can't run on a palette that no
    // longer fits the selection.
    u.Extract();
    EXPECT_TRUE(u.BtnApply->isEnabled());
    EXPECT_FALSE(u.List->isEnabled());
    EXPECT_EQ(u.PaletBox->Grid.GetColorCount(), 16);
    EXPECT_EQ(u.GetSelCount(), 2);
    EXPECT_EQ(u.GetSelectedDocument(1), &b);
    u.Extract();  // reselect
    EXPECT_FALSE(u.BtnApply->isEnabled());
    EXPECT_TRUE(u.List->isEnabled());
}

// The built palette is put in order by dragging a colour onto another, which exchange places; a
// press that moves less than 4 pixels, a drop on the same cell or beyond the colours changes
// nothing.
TEST(PaletteDialogs, UniformPaletteColoursExchangePlacesByDrag)
{
    TFrameList a;
    a.AddFrame(false)->Layers->SetSize(4, 4, 4);
    TDIBSurface& s = *a.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    for (int i = 0; i < 16; ++i)
        s.SetPixel(i % 4, i / 4, uint32_t(i % 3));
    TFormUniform u({TUniformItem{"/x/a.bmp", &a, nullptr}});
    u.show();
    u.List->topLevelItem(0)->setSelected(true);
    u.Extract();
    TPaletBoxGrid& g = u.PaletBox->Grid;
    ASSERT_EQ(g.GetColorCount(), 16);
    const int tip = g.GetTipSize();
    // Cells run row by row. With 16 columns and a tip of 10, cell 17 would be column 1 of row 1
    // and its centre (15, 15).
    auto centre = [&](int Cell) { return QPoint(Cell % g.GetColCount() * tip + tip / 2, Cell / g.GetColCount() * tip + tip / 2); };
    // Reads the palette back from the form and not from the grid, so the tests see what Apply
    // would be given.
    auto entries = [&] {
        TColorTable t{};
        u.GetPalette(t);
        return t;
    };
    auto drag = [&](int From, QPoint To) {
        QTest::mousePress(u.PaletBox, Qt::LeftButton, {}, centre(From));
        QTest::mouseMove(u.PaletBox, To);
        QTest::mouseRelease(u.PaletBox, Qt::LeftButton, {}, To);
    };
    const TColorTable before = entries();
    // The two colours must differ, or the exchange could not be told from no change at all.
    ASSERT_FALSE(Same(before[0], before[2]));

    QTest::mousePress(u.PaletBox, Qt::LeftButton, {}, centre(0));
    // Cells count from 0, so 16 is the first one after the 16 colours. The button stays down, and
    // moving back to a valid cell must allow the drop again.
    QTest::mouseMove(u.PaletBox, centre(16));
    EXPECT_EQ(u.PaletBox->cursor().shape(), Qt::ForbiddenCursor);  // no drop beyond the colours
    QTest::mouseMove(u.PaletBox, centre(2));
    EXPECT_EQ(u.PaletBox->cursor().shape(), CursorShape(crSwap).shape());
    QTest::mouseRelease(u.PaletBox, Qt::LeftButton, {}, centre(2));
    TColorTable after = entries();
    EXPECT_TRUE(Same(after[0], before[2]));
    EXPECT_TRUE(Same(after[2], before[0]));
    // Entry 1 lies between the two and keeps its colour: the drag swaps entries and does not shift
    // the ones in between.
    EXPECT_TRUE(Same(after[1], before[1]));
    EXPECT_EQ(u.PaletBox->cursor().shape(), Qt::ArrowCursor);  // the drag's cursor is gone

    const TColorTable swapped = entries();
    drag(1, centre(1) + QPoint(2, 1));      // under 4 pixels: a click, no drag
    // The centre is tip / 2 from the cell's edges, so a further tip / 3 moves far enough for a
    // drag but stays within the cell.
    drag(1, centre(1) + QPoint(tip / 3, tip / 3));  // a drag that ends on its own cell
    drag(1, centre(16));                   // beyond the 16 colours
    // One comparison covers all three drags, since none of them may change the table.
    EXPECT_EQ(entries(), swapped);
}

namespace {

// Gives each test a main window with the commands installed, a memory clipboard in place of the
// system's and a folder of its own. Images are opened from files through OpenEditWindow, so a test
// starts from the state a user would have.
class PaletteWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitShellDisplay(); }
    void SetUp() override
    {
        // The folders come before the form, and the commands are installed before it is shown. The
        // clipboard is swapped last and the old one kept for TearDown.
        StartProgramFolders(tmp);
        form = std::make_unique<TFormMain>();
        state = &InstallMainCommands(*form);
        form->resize(900, 700);
        form->show();
        old = SetClipboard(&board);
    }
    void TearDown() override
    {
        // The old clipboard goes back first, while board still exists. The form is destroyed
        // before the language manager, the settings and the work folders are cleared, so it never
        // outlives them.
        SetClipboard(old);
        form.reset();
        LangManager.reset();
        ResetSettings();
        CleanupWorkFolders();
    }
    // An 8-bit image of 4 x 4 pixels of values 0 .. 15 (entry i: red i, green 255 - i, blue 3 i).
    TFormEdit* Open()
    {
        TDIBSurface s;
        s.SetSize(4, 4, 8);
        for (int i = 0; i < 256; ++i)
            s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(3 * i), uint8_t(255 - i), uint8_t(i), 0};
        // The entries were written straight into ColorTable, so this call has to come after the
        // loop.
        s.ApplyColorTable();
        for (int i = 0; i < 16; ++i)
            s.SetPixel(i % 4, i / 4, uint32_t(i));
        const std::string name = tmp.Path() + "/image.bmp";
        s.SaveToFile(name);
        EXPECT_TRUE(OpenEditWindow(*form, name));
        QApplication::processEvents();
        form->UpdateActions();
        // The window just opened is expected to be the active one. The cast gives null if the
        // active child is no edit window, which the tests check before going on.
        return dynamic_cast<TFormEdit*>(form->GetEditableChild());
    }
    QAction* Action(const char* Name)
    {
        // Updating first makes the enabled state fit the present clipboard and selection when a
        // test asks for it.
        form->UpdateActions();
        return form->FindAction(Name);
    }
    // Returns the live table of the first frame's base layer. Tests that compare it later store it
    // in a TColorTable by value, as a reference would follow the change.
    TColorTable& Table(TFormEdit& E) { return E.Document->GetFrame(0)->Layers->Base->Surface->ColorTable; }

    TTempFolder tmp;
    TStandInDesktop desktop;
    std::unique_ptr<TFormMain> form;
    TMainDrawState* state = nullptr;
    TMemoryClipboard board;
    TClipboard* old = nullptr;
};

}  // namespace

TEST_F(PaletteWindowTest, LoadPaletteMatchingPixelsIsOneStep)
{
    TFormEdit* e = Open();
    ASSERT_NE(e, nullptr);
    const std::string pal = tmp.Path() + "/grey.pal";
    {
        // The inner block closes the stream, so the whole file is on disk before the dialog reads
        // it. Entry i is the grey 255 - i, which puts white at 0 and black at 255.
        std::ofstream f(pal, std::ios::binary);
        f << "JASC-PAL\r\n0100\r\n256\r\n";
        for (int i = 0; i < 256; ++i)
            f << 255 - i << ' ' << 255 - i << ' ' << 255 - i << "\r\n";
    }
    const int steps = e->Document->GetUndoCount();
    const TColorTable before = Table(*e);
    OnNextDialog([&](QWidget* W) {
        auto* d = dynamic_cast<TFormLoadPal*>(W);
        ASSERT_NE(d, nullptr);
        d->ImportFile(pal);
        d->Model.All();
        // Matching is switched off here, so the command replaces the table without fitting the
        // pixels to it.
        d->CheckMatch->setChecked(false);
        d->accept();
    });
    Action("actPalLoad")->trigger();
    EXPECT_EQ(e->Document->GetUndoCount(), steps + 1);
    EXPECT_TRUE(Same(Table(*e)[0], TRGBQuad{255, 255, 255, 0}));
    EXPECT_TRUE(Same(Table(*e)[255], TRGBQuad{0, 0, 0, 0}));
    // The palette box must follow the document at once, not only the table.
    EXPECT_EQ(state->State.PaletBox.GetColor(0) & 0xFFFFFF, 0xFFFFFFu);
    TUndoChanges changes = 0;
    e->Document->Undo(changes);
    // Undo has to bring back all 256 entries, so the whole table is compared and not just the two
    // checked above.
    EXPECT_EQ(Table(*e), before);
}

TEST_F(PaletteWindowTest, CopyAndPasteRgbValues)
{
    TFormEdit* e = Open();
    ASSERT_NE(e, nullptr);
    TPaletBoxGrid& g = state->State.PaletBox;
    // The first colour is 5 and the second 2, so the range runs backwards. The copy still covers
    // entries 2 to 5 in rising order, four colours with entry 2 in front.
    g.SetItemIndex(5);
    g.SetSecondIndex(2);
    Action("actPalCopyRGBs")->trigger();
    const std::vector<TColor> copied = ReadClipboardColors(board);
    ASSERT_EQ(copied.size(), 4u);
    EXPECT_EQ(copied.front(), TColor(2 | (253 << 8) | (6 << 16)));  // entry 2: red 2, green 253, blue 6
    const std::vector<uint8_t> text = board.GetData(std::string(ClipNameText));
    // Four colours stand on four lines with three line breaks, none after the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

    // One colour pastes into the first colour's entry as one step.
    board.Clear();
    const std::string one = "#abc";
    board.SetData(std::string(ClipNameText), std::vector<uint8_t>(one.begin(), one.end()));
    EXPECT_TRUE(Action("actPalPasteRGB")->isEnabled());
    g.SetItemIndex(7);
    const int steps = e->Document->GetUndoCount();
    Action("actPalPasteRGB")->trigger();
    EXPECT_EQ(e->Document->GetUndoCount(), steps + 1);
    // Each digit of the short form is doubled: aa is 170, bb 187 and cc 204, listed here as blue,
    // green, red.
    EXPECT_TRUE(Same(Table(*e)[7], TRGBQuad{204, 187, 170, 0}));
    board.Clear();
    const std::string junk = "no colour";
    board.SetData(std::string(ClipNameText), std::vector<uint8_t>(junk.begin(), junk.end()));
    // Text alone is not enough to enable the command; it must read as a colour.
    EXPECT_FALSE(Action("actPalPasteRGB")->isEnabled());
}

TEST_F(PaletteWindowTest, UniformColorsOverTwoOpenImages)
{
    TFormEdit* a = Open();
    ASSERT_NE(a, nullptr);
    // A second image of other colours.
    TDIBSurface s;
    // Its pixels use only entries 100 to 102, and their green of 9 occurs in none of the 16
    // colours used by the first image, so the two share no colour.
    s.SetSize(4, 4, 8);
    for (int i = 0; i < 256; ++i)
        s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(i), 9, uint8_t(255 - i), 0};
    s.ApplyColorTable();
    for (int i = 0; i < 16; ++i)
        s.SetPixel(i % 4, i / 4, uint32_t(100 + i % 3));
    const std::string name = tmp.Path() + "/second.bmp";
    s.SaveToFile(name);
    ASSERT_TRUE(OpenEditWindow(*form, name));
    QApplication::processEvents();
    auto* b = dynamic_cast<TFormEdit*>(form->GetEditableChild());
    ASSERT_NE(b, nullptr);
    // Both windows must be open and distinct, or the steps counted below would belong to one
    // document.
    ASSERT_NE(a, b);
    const TColorTable beforeA = Table(*a);
    const int stepsA = a->Document->GetUndoCount(), stepsB = b->Document->GetUndoCount();
    OnNextDialog([](QWidget* W) {
        auto* d = dynamic_cast<TFormUniform*>(W);
        ASSERT_NE(d, nullptr);
        // Selects every image in the list, as Extract gathers colours from the selected ones.
        for (int i = 0; i < d->List->topLevelItemCount(); ++i)
            d->List->topLevelItem(i)->setSelected(true);
        d->Extract();
        ASSERT_TRUE(d->BtnApply->isEnabled());
        d->accept();
    });
    Action("actPalUnify")->trigger();
    // The command spans two documents, but each has its own undo list and gets exactly one step.
    EXPECT_EQ(a->Document->GetUndoCount(), stepsA + 1);
    EXPECT_EQ(b->Document->GetUndoCount(), stepsB + 1);
    EXPECT_EQ(Table(*a), Table(*b));
    // 16 + 3 colours in all, the rest of the table zero.
    int used = 0;
    // Counts the entries that are not black. This equals the number of colours taken over, because
    // each of the 19 has some green.
    for (const TRGBQuad& q : Table(*a))
        used += q.rgbRed || q.rgbGreen || q.rgbBlue;
    EXPECT_EQ(used, 19);
    TUndoChanges changes = 0;
    // Undoing in the first document alone must restore its own table.
    a->Document->Undo(changes);
    EXPECT_EQ(Table(*a), beforeA);
}

TEST_F(PaletteWindowTest, TheColourPagesEditTheFirstColoursEntryAsOneStep)
{
    TFormEdit* e = Open();
    ASSERT_NE(e, nullptr);
    TPaletteWindow* w = state->Window;
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->RGBPanel, nullptr);
    // The grid's index is set directly, so the two calls after it are needed to make entry 3 the
    // edited target before the pages are read.
    state->State.PaletBox.SetItemIndex(3);
    state->State.ChangeIndex(ciFirst);
    state->State.SelectTarget(0);
    // The pages show entry 3: red 3, green 252, blue 9.
    EXPECT_EQ(w->RGBPanel->GetColor(), TColor(3 | 252 << 8 | 9 << 16));
    // The HSL page shows it too, on its scales: lightness (252 + 3) / 510 of 100.
    EXPECT_EQ(w->HslPanel->Bars[2]->GetValue(), 50);
    const int steps = e->Document->GetUndoCount();
    // Each number is typed over the selected old one, two keystrokes at a time. All these edits of
    // the same entry must join into a single undo step.
    for (int v : {10, 20, 30}) {
        w->RGBPanel->Bars[0]->Edit->setFocus();
        w->RGBPanel->Bars[0]->Edit->selectAll();
        QTest::keyClicks(w->RGBPanel->Bars[0]->Edit, QString::number(v));
    }
    EXPECT_EQ(e->Document->GetUndoCount(), steps + 1);
    EXPECT_EQ(Table(*e)[3].rgbRed, 30);
    // The other pages follow: lightness (252 + 9) / 510 of 100, value 252 / 255 of 100.
    EXPECT_EQ(w->HslPanel->Bars[2]->GetValue(), 51);
    // The exact values are about 51.2 and 98.8, so the bars show the nearest whole number; cutting
    // off would give 98 here.
    EXPECT_EQ(w->HSVPanel->Bars[2]->GetValue(), 99);
}
