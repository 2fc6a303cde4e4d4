// The printing module's table: the toolkit's printer, its print dialog and the system's
// printer list.
#include "commands/qt/print/printmodule.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Wraps the toolkit's print classes in plain functions and gathers their addresses in one constant
// table. The exported entry hands out that table, so a caller needs no direct link to the print
// classes.
QPrinter* NewPrinter() { return new QPrinter(QPrinter::HighResolution); }
void DeletePrinter(QPrinter* Printer) { delete Printer; }
QPagedPaintDevice* Device(QPrinter* Printer) { return Printer; }
int Resolution(QPrinter* Printer) { return Printer->resolution(); }
bool CanPrint(QPrinter* Printer) { return Printer->isValid() || !Printer->outputFileName().isEmpty(); }
bool AnyPrinter() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

bool SetupDialog(QPrinter* Printer, QWidget* Parent, const QString& Title, int (*Exec)(QDialog&))
{
    QPrintDialog dialog(Printer, Parent);
    dialog.setWindowTitle(Title);
    return Exec(dialog) == QDialog::Accepted;
}

// The initializers are positional, so their order must match the fields of TPrintModule.
constexpr kv::TPrintModule Table{NewPrinter, DeletePrinter, Device, Resolution, CanPrint, AnyPrinter, SetupDialog};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym can find it.
extern "C" const kv::TPrintModule* KorvellePrintModule() { return &Table; }
