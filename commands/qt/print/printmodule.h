// The printing module (PrintModuleName) beside the executable: every call of the toolkit's
// print support the program makes, behind one C entry (PrintModuleSymbol) that hands out a
// table of functions. The program loads the module, and through it the print support, on the
// first print or question about printers, so that a start maps none of it; the tests and the
// test tool link it. This header is all the two share.
#pragma once

#include <QString>

class QDialog;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace kv {

struct TPrintModule {
    // A printer at high resolution on the system's default printer; freed by DeletePrinter.
    QPrinter* (*NewPrinter)();
    void (*DeletePrinter)(QPrinter* Printer);
    // The printer as the paged device a painter draws on.
    QPagedPaintDevice* (*Device)(QPrinter* Printer);
    // The printer's resolution in dots per inch.
    int (*Resolution)(QPrinter* Printer);
    // Whether a job can start: a valid printer, or a file named to print to.
    bool (*CanPrint)(QPrinter* Printer);
    // Whether the system lists a printer (this loads the print system's plug-in and asks it).
    bool (*AnyPrinter)();
    // The toolkit's print dialog on Printer with the caption Title, shown modally through Exec;
    // true when it was accepted.
    bool (*SetupDialog)(QPrinter* Printer, QWidget* Parent, const QString& Title, int (*Exec)(QDialog&));
};

using TGetPrintModule = const TPrintModule* (*)();
inline constexpr const char* PrintModuleSymbol = "KorvellePrintModule";

}  // namespace kv
