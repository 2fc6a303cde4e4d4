// Printing to PDF files: the page count of layouts and copies, what the pages show (rendered
// by a PDF tool), the command-line tool's print, and the print dialog's coupled edits.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSpinBox>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/prns.h"
#include "commands/qt/prnsqt.h"
#include "document/cgs.h"
#include "tests/commands/print_fixtures.h"
#include "tests/document/doc_fixtures.h"
#include "tests/raster/command_fixtures.h"
#include "commands/qt/filecmdsqt.h"
#include "editor/qt/edits.h"
#include "shell/qt/formmain.h"
#include "tests/commands/main_window_fixture.h"
#include "tests/shell/qt_app.h"

namespace kv {
namespace {

const std::vector<uint32_t> Colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF};

void MakePdfPrinter(QPrinter& Printer, const std::string& File)
{
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(QString::fromStdString(File));
    // CellColour converts from 300 dots per inch, so the two values must change together.
    Printer.setResolution(300);
    Printer.setPageSize(QPageSize(QPageSize::A4));
    Printer.setPageOrientation(QPageLayout::Portrait);
}

// Takes the count from the pdfinfo line that starts with "Pages:"; that label is six characters
// long, and stoi skips the blanks after it. Without such a line the result is -1, which matches no
// expected count.
int PdfPages(const std::string& File)
{
    std::istringstream info(kvtest::Shell("pdfinfo " + kvtest::Quote(File)));
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::stoi(line.substr(6));
    return -1;
}

// One page rendered by the PDF tool at Dpi: width, height and RGB bytes.
struct TRendered {
    int Width = 0, Height = 0;
    std::string Rgb;
    uint32_t At(int X, int Y) const
    {
        // Rows follow one another at three bytes a pixel: on a page 200 wide, (2, 1) starts at
        // byte (200 + 2) * 3 = 606. X and Y must lie on the page.
        const size_t i = (size_t(Y) * Width + X) * 3;
        // A plain char may be signed; without the step through uint8_t a byte of 0xFF would become
        // 0xFFFFFFFF and flood the other channels.
        return uint32_t(uint8_t(Rgb[i])) << 16 | uint32_t(uint8_t(Rgb[i + 1])) << 8 | uint8_t(Rgb[i + 2]);
    }
};

// Has pdftoppm write one page as a binary PPM and reads it whole into memory. With -singlefile the
// name gets no page number, so each call for the same Dir overwrites page.ppm.
TRendered RenderPage(const std::string& File, int Page, int Dpi, const kvtest::TempDir& Dir)
{
    const std::string out = Dir.File("page");
    EXPECT_EQ(kvtest::Shell("pdftoppm -r " + std::to_string(Dpi) + " -f " + std::to_string(Page) + " -l " +
                            std::to_string(Page) + " -singlefile " + kvtest::Quote(File) + " " + kvtest::Quote(out)),
              "");
    std::ifstream in(out + ".ppm", std::ios::binary);
    std::string magic;
    TRendered r;
    int max = 0;
    in >> magic >> r.Width >> r.Height >> max;
    // One whitespace byte separates the header from the pixels. Left in the stream it would shift
    // every colour by a byte, and skipping more could swallow pixels that have the value of a
    // blank.
    in.get();
    r.Rgb.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(r.Rgb.size(), size_t(r.Width) * r.Height * 3);
    return r;
}

// The PDF may hold the page image compressed with loss: each channel within 8 of the frame's.
::testing::AssertionResult Near(uint32_t Got, uint32_t Want)
{
    // Compares blue, green and red in turn: against 0xFF0000 a red of 0xF7 still passes, being 8
    // away, while 0xF6 fails.
    for (int shift : {0, 8, 16})
        if (std::abs(int((Got >> shift) & 255) - int((Want >> shift) & 255)) > 8)
            return ::testing::AssertionFailure() << std::hex << Got << " is not near " << Want;
    return ::testing::AssertionSuccess();
}

bool HavePdfTools() { return kvtest::HaveCommands({"pdfinfo", "pdftoppm"}); }

// The colour at the centre of cell (Column, Row) of the printed page image, on a page rendered
// at Dpi from a printer of 300 dots per inch.
uint32_t CellColour(const TRendered& R, const TPrintPaper& Paper, const TPrintPlacement& P, const TPrintPages& Pages,
                    int Column, int Row, int Dpi)
{
    // Left and Top count from the printable area, so the paper's offset is added to count from the
    // sheet's corner. With a width of 2400 dots in 2 columns, the centre of column 1 lies 1.5 *
    // 2400 / 2 = 1800 dots past Left, which is 180 pixels at 30 dots per inch.
    const double x = Paper.OffsetX + P.Left + (Column + 0.5) * P.Width / Pages.Columns;
    const double y = Paper.OffsetY + P.Top + (Row + 0.5) * P.Height / Pages.Rows;
    return R.At(int(x * Dpi / 300), int(y * Dpi / 300));
}

TEST(PrintToPdf, TwoCopiesOfTwoPagesAreFourPagesInCollatedOrder)
{
    if (!HavePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm are not installed";
    kvtest::TempDir dir("print");
    const std::string pdf = dir.File("out.pdf");
    TFrameList doc;
    kvtest::MakeColourFrames(doc, Colours, 20, 10);
    QPrinter printer(QPrinter::HighResolution);
    MakePdfPrinter(printer, pdf);
    // The paper is read only after the printer is set up, because the placement is worked out from
    // its resolution and page size.
    const TPrintPaper paper = PrinterPaper(printer);
    EXPECT_EQ(paper.DpiX, 300);
    EXPECT_GT(paper.PrintableWidth, 2000);
    const TPrintPages pages = PrintPagesOf({5, 1, 5, 2, 2}, 20, 10);
    TPrintPlacement placement(paper, pages.PageWidth(), pages.PageHeight());
    placement.SetKeepAspect(true);
    placement.SetFull(true);
    std::vector<int> progress;
    ASSERT_TRUE(PrintFramePages(printer, doc, pages, placement, 2, [&](int P) { progress.push_back(P); }));
    // The percentage runs over all copies: two copies of two pages make four steps of 25.
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
    ASSERT_EQ(PdfPages(pdf), 4);
    const int dpi = 30;
    // Collated copies repeat the whole run, so sheets 1 and 3 show the first layout page, and
    // sheets 2 and 4 the second. Uncollated, sheets 1 and 2 would be alike.
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        const TRendered r = RenderPage(pdf, page, dpi, dir);
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 0, 0, dpi), Colours[0]));
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 1, 0, dpi), Colours[1]));
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 0, 1, dpi), Colours[2]));
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 1, 1, dpi), Colours[3]));
    }
    for (int page : {2, 4}) {
        SCOPED_TRACE(page);
        const TRendered r = RenderPage(pdf, page, dpi, dir);
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 0, 0, dpi), Colours[4]));
        EXPECT_TRUE(Near(CellColour(r, paper, placement, pages, 1, 1, dpi), 0xFFFFFFu));
        EXPECT_TRUE(Near(r.At(1, 1), 0xFFFFFF)) << "outside the page image the paper is white";
    }
}

TEST(PrintToPdf, TheToolPrintsEveryFrameOfADocument)
{
    if (!HavePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm are not installed";
    kvtest::TempDir dir("printtool");
    TFrameList doc;
    kvtest::MakeColourFrames(doc, Colours, 8, 8);
    const std::string vsk = dir.File("five.vsk"), pdf = dir.File("five.pdf");
    doc.SaveToFile(vsk);
    // The last two arguments are columns and rows: five frames at 1 x 2 take 3 pages, the number
    // the tool prints.
    EXPECT_EQ(kvtest::Shell(std::string(KORVELLE_RASTERTOOL) + " print " + kvtest::Quote(vsk) + " " + kvtest::Quote(pdf) +
                            " 1 2"),
              "3");
    EXPECT_EQ(PdfPages(pdf), 3);
    const TRendered last = RenderPage(pdf, 3, 20, dir);
    // One frame on the last page, in the upper half of the fitted page image.
    QPrinter printer(QPrinter::HighResolution);
    // Nothing is printed to this printer; it only supplies the paper, from which the test works
    // out where the tool must have put the cells when it fills the page with kept aspect.
    MakePdfPrinter(printer, dir.File("unused.pdf"));
    const TPrintPaper paper = PrinterPaper(printer);
    const TPrintPages pages = PrintPagesOf({5, 1, 5, 1, 2}, 8, 8);
    TPrintPlacement placement(paper, pages.PageWidth(), pages.PageHeight());
    placement.SetKeepAspect(true);
    placement.SetFull(true);
    EXPECT_TRUE(Near(CellColour(last, paper, placement, pages, 0, 0, 20), Colours[4]));
    EXPECT_TRUE(Near(CellColour(last, paper, placement, pages, 0, 1, 20), 0xFFFFFFu));
    // Zero columns make the tool fail, although PrintPagesOf would count them as one. The 2>&1
    // joins in the error output, and rfind from position 0 matches only at the very start.
    EXPECT_NE(kvtest::Shell(std::string(KORVELLE_RASTERTOOL) + " print " + kvtest::Quote(vsk) + " " +
                            kvtest::Quote(pdf) + " 0 2 2>&1")
                  .rfind("failed: ", 0),
              std::string::npos);
}

TEST(PrintDialog, TheRangeAndLayoutGiveThePageCount)
{
    TFrameList doc;
    kvtest::MakeColourFrames(doc, Colours, 10, 10);
    // Five more frames make ten; frames 3 to 10 at four a page then fill two pages, which
    // ComposePage numbers 0 and 1.
    for (int i = 0; i < 5; ++i)
        doc.AddFrame(true);
    TFormPrint dialog(kvtest::LetterPaper());
    dialog.SetFrameList(doc);
    EXPECT_EQ(dialog.EditEd->value(), 10);
    EXPECT_EQ(dialog.EditEd->maximum(), 10);
    dialog.EditSt->setValue(3);
    dialog.EditCol->setValue(2);
    dialog.EditRow->setValue(2);
    EXPECT_EQ(dialog.GetPages().Pages, 2);
    EXPECT_TRUE(dialog.LabelPg->text().endsWith(" 2")) << dialog.LabelPg->text().toStdString();
    ASSERT_TRUE(dialog.ComposePage(1));
    EXPECT_EQ(dialog.GetPageSurface().Width, 20);
    EXPECT_EQ(dialog.GetPageSurface().Height, 20);
    EXPECT_FALSE(dialog.ComposePage(2));
}

TEST(PrintDialog, EditsInInchesAndMillimetresMoveThePlacementInDots)
{
    TFrameList doc;
    kvtest::MakeColourFrames(doc, Colours, 100, 50);
    TFormPrint dialog(kvtest::LetterPaper());
    dialog.SetFrameList(doc);
    // StoreValues keeps settings for later dialogs of the run, so the test sets the unit and the
    // boxes itself. Full page must be off, since it locks the width.
    dialog.RadioInch->setChecked(true);
    dialog.CheckFull->setChecked(false);
    dialog.CheckCenter->setChecked(true);
    dialog.CheckAspect->setChecked(true);
    dialog.spinWidth->setValue(1.0);
    EXPECT_EQ(dialog.GetPlacement().Width, 300);
    EXPECT_EQ(dialog.GetPlacement().Height, 150) << "the kept aspect of the 100 x 50 frame";
    EXPECT_EQ(dialog.GetPlacement().Left, (2400 - 300) / 2) << "centred";
    EXPECT_FALSE(dialog.SpinLeft->isEnabled());
    dialog.RadioMm->setChecked(true);
    // Changing the unit converts the number shown: 300 dots read as 25.4 mm, and the 50.8 mm
    // entered next give 600 dots.
    EXPECT_NEAR(dialog.spinWidth->value(), 25.4, 0.005);
    dialog.spinWidth->setValue(50.8);
    EXPECT_EQ(dialog.GetPlacement().Width, 600);
    dialog.CheckFull->setChecked(true);
    EXPECT_FALSE(dialog.spinWidth->isEnabled());
    EXPECT_EQ(dialog.GetPlacement().Width, 2400);
    EXPECT_EQ(dialog.GetPlacement().Height, 1200);
    // The values are kept for the next dialog of the run.
    dialog.StoreValues();
    TFormPrint next(kvtest::LetterPaper());
    next.SetFrameList(doc);
    EXPECT_TRUE(next.RadioMm->isChecked());
    EXPECT_TRUE(next.CheckFull->isChecked());
    EXPECT_EQ(next.GetPlacement().Width, 2400);
}

class PrintCommandTest : public kvtest::TMainWindowTest {};

// Whether a library whose path holds Name is mapped into this process.
bool LibraryMapped(const std::string& Name)
{
    // Linux lists the mappings of the running process here, one a line, with the file's path at
    // the end.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(Name) != std::string::npos)
            return true;
    return false;
}

TEST_F(PrintCommandTest, PrinterSetupAsksForThePrintersOnlyWhenItsMenuOpensOrItRuns)
{
    // Refreshing the actions (at the start and after every change) leaves the print system
    // alone: its plug-in is not loaded and Printer Setup stays enabled.
    form->UpdateActions();
    QAction* setup = form->FindAction("actFilePrinter");
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->isEnabled());
    // This check must come before the test asks for printer names itself, as that loads the
    // plug-in. It also needs a process in which nothing has used printing before.
    EXPECT_FALSE(LibraryMapped("printsupport/"));
    // Opening the File menu asks the printer list and shows the answer.
    QMenu* menu = nullptr;
    // An action can sit in toolbars as well as menus, so only a QMenu counts, the last one found.
    for (QObject* o : setup->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o))
            menu = m;
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    const bool printers = !QPrinterInfo::availablePrinterNames().isEmpty();
    EXPECT_EQ(setup->isEnabled(), printers);
    // Later refreshes keep that answer.
    form->UpdateActions();
    EXPECT_EQ(setup->isEnabled(), printers);
}

TEST_F(PrintCommandTest, FilePrintPrintsTheActiveDocumentsFramesToTheChosenPrinter)
{
    if (!HavePdfTools())
        GTEST_SKIP() << "pdfinfo and pdftoppm are not installed";
    kvtest::TempDir dir("printcmd");
    TFrameList source;
    kvtest::MakeColourFrames(source, Colours, 6, 4);
    // The source frames reach the lambda through the untyped Sender pointer, the last argument
    // here, so its cast must match the type of source.
    ASSERT_NE(NewImageByCallback(*form, 0, [](void* Sender, TDocLife& Life, int) {
        Life.Document->Assign(*static_cast<TFrameList*>(Sender), true);
    }, &source), nullptr);
    const std::string pdf = dir.File("cmd.pdf");
    // The command prints to the program's shared printer, so pointing that at a PDF file before
    // the trigger gives pages that can be counted.
    MakePdfPrinter(ProgramPrinter(), pdf);
    form->UpdateActions();
    QAction* print = form->FindAction("actFilePrint");
    ASSERT_TRUE(print->isEnabled());
    print->trigger();  // the dialog answers OK at once without a user: every frame, one a page
    EXPECT_EQ(PdfPages(pdf), 5);
}

}  // namespace
}  // namespace kv
