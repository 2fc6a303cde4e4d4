// rastertool print IN.vsk OUT.pdf COLUMNS ROWS: every frame of the document printed through
// the print dialog's layout to a PDF file (A4 portrait at 300 dots per inch), each page image
// fitted to the printable area with its aspect kept and centred, one copy. Runs without a
// display: the offscreen platform is used when none is named.
#include <QApplication>
#include <QPageSize>
#include <QPrinter>

#include <cstdio>
#include <memory>

#include "commands/prns.h"
#include "commands/qt/prnsqt.h"
#include "document/cgs.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int Print(const Args& args)
{
    if (args.size() != 4)
        throw kv::EInvalidArgument("usage: rastertool print IN.vsk OUT.pdf COLUMNS ROWS");
    const int columns = ParseDecimal(args[2]), rows = ParseDecimal(args[3]);
    if (columns < 1 || rows < 1)
        throw kv::EInvalidArgument("columns and rows start at 1");
    static int argc = 1;
    static char name[] = "rastertool";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    kv::TFrameList doc;
    doc.LoadFromFile(args[0]);
    const kv::TPrintPages pages =
        kv::PrintPagesOf({doc.GetCount(), 1, doc.GetCount(), columns, rows}, doc.GetWidth(), doc.GetHeight());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(args[1]));
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    kv::TPrintPlacement placement(kv::PrinterPaper(printer), pages.PageWidth(), pages.PageHeight());
    placement.SetKeepAspect(true);
    placement.SetCenter(true);
    placement.SetFull(true);
    if (!kv::PrintFramePages(printer, doc, pages, placement, 1))
        throw kv::EWriteError("cannot print to " + args[1]);
    std::printf("%d\n", pages.Pages);
    return 0;
}

const Registrar reg("print", "IN.vsk OUT.pdf COLUMNS ROWS  (every frame to a PDF, pages fitted; prints the page count)",
                    Print);

}  // namespace
}  // namespace rastertool
