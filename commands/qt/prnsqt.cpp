// The print dialog, its preview of the paper, printing and the two File commands.
#include "commands/qt/prnsqt.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>

#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/print/printmodule.h"
#include "document/cgs.h"
#include "platform/msgbox.h"
#include "services/kvmodules.h"
#include "services/langs.h"
#include "shell/programfiles.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Lays frames out on pages, previews the first page on a scaled picture of the paper and prints
// through a printer reached by the module's table. TFormPrint keeps the placement in printer dots:
// an edit changes the placement, then ShowPlacement writes the result back into the edits while
// updating_ mutes their signals. A change of frames or grid goes through RangeChanged, which
// rebuilds the pages first. FilePrint runs the whole: printer, paper, dialog, SetFrameList, then
// the job with the dialog's final values. The printer, the remembered values and the last answer
// about printers are shared for the run.
QPrinter* programPrinter = nullptr;

// The printing module's table: the module linked into this process (the tests, the test tool),
// else the one beside the executable, loaded by the first call; null without one.
const TPrintModule* PrintModule()
{
    // The static local runs the search once, so a failed load is remembered too and is not tried
    // again.
    static const TPrintModule* const module = []() -> const TPrintModule* {
        // RTLD_DEFAULT searches what the process has already loaded, so a linked-in module wins
        // over the file.
        auto get = reinterpret_cast<TGetPrintModule>(::dlsym(RTLD_DEFAULT, PrintModuleSymbol));
        if (!get) {
            // RTLD_LOCAL keeps the library's symbols out of later global searches. The handle is
            // not closed, because the table's functions must stay mapped while the program can
            // still call them.
            if (void* lib = ::dlopen((AppFolder() + PrintModuleName).c_str(), RTLD_NOW | RTLD_LOCAL))
                get = reinterpret_cast<TGetPrintModule>(::dlsym(lib, PrintModuleSymbol));
        }
        return get ? get() : nullptr;
    }();
    return module;
}

// Throws where PrintModule returns null. A caller that wants to handle a missing module itself
// tests PrintModule first, as FilePrint and AskPrinters do.
const TPrintModule& Module()
{
    const TPrintModule* m = PrintModule();
    if (!m)
        throw Exception(std::string("The printing module ") + PrintModuleName + " is missing");
    return *m;
}

}  // namespace

QPrinter& ProgramPrinter()
{
    // One printer is made on first use and then shared, so what Printer Setup chooses still holds
    // for the next print.
    if (!programPrinter) {
        programPrinter = Module().NewPrinter();
        // Freed with the application object, before the toolkit shuts down.
        qAddPostRoutine([] {
            Module().DeletePrinter(programPrinter);
            programPrinter = nullptr;
        });
    }
    return *programPrinter;
}

TPrintPaper PrinterPaper(QPrinter& Printer)
{
    TPrintPaper p;
    // A resolution below 1 is raised to 1, because it becomes the dpi of each conversion between
    // dots and units.
    const int dpi = std::max(Module().Resolution(&Printer), 1);
    const QPageLayout layout = Module().Device(&Printer)->pageLayout();
    // Example: at 600 dpi a page 8.5 inches wide is 5100 dots; margins of a quarter inch give an
    // offset of 150 and a printable width of 4800.
    const QRect full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
    p.PhysicalWidth = full.width();
    p.PhysicalHeight = full.height();
    p.PrintableWidth = paint.width();
    p.PrintableHeight = paint.height();
    p.OffsetX = paint.left();
    p.OffsetY = paint.top();
    p.DpiX = p.DpiY = dpi;
    return p;
}

bool PrintFramePages(QPrinter& Printer, TFrameList& Document, const TPrintPages& Pages,
                     const TPrintPlacement& Placement, int Copies, const std::function<void(int)>& Progress)
{
    // Used for the early return and as the base of the percentage. Example: 3 pages in 2 copies
    // make 6, so after the fourth page Progress gets 400 / 6 = 66.
    const int total = std::max(Pages.Pages, 0) * std::max(Copies, 1);
    // Nothing to print counts as success, and no job is started for it.
    if (total <= 0)
        return true;
    QPagedPaintDevice* device = Module().Device(&Printer);
    QPainter painter;
    if (!painter.begin(device))
        return false;
    TDIBSurface page;
    int done = 0;
    // The inner loop ends when ComposePrintPage refuses a page number, not by counting up to
    // Pages.Pages. Starting again at page 0 for each copy is what collates the copies.
    for (int copy = 0; copy < std::max(Copies, 1); ++copy)
        for (int p = 0; ComposePrintPage(Document, Pages, p, page); ++p) {
            // begin() has already opened the first sheet, so a new one is needed only before the
            // later pages. Asking after each page instead would end the job with a blank sheet.
            if (done > 0)
                device->newPage();
            // The painter's origin is the printable area's corner.
            painter.drawImage(QRect(Placement.Left, Placement.Top, Placement.Width, Placement.Height), DIBToQImage(page));
            ++done;
            if (Progress)
                Progress(done * 100 / total);
        }
    painter.end();
    return true;
}

// The paper at the box's scale: white, the printable area's borders in grey and the first page
// at its place.
class TPrintPreview : public QWidget {
public:
    explicit TPrintPreview(TFormPrint* Owner) : QWidget(Owner), form_(Owner)
    {
        setObjectName("PaintBox");
        setFixedSize(240, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const TPrintPaper& paper = form_->paper_;
        // A paper without a size would divide by zero below, so nothing is drawn.
        if (paper.PhysicalWidth <= 0 || paper.PhysicalHeight <= 0)
            return;
        // The smaller ratio makes the whole paper fit. Example: 5100 by 6600 dots in 240 by 240
        // gives min(0.047, 0.036), so the paper is about 185 by 240 and starts about 27 from the
        // left.
        const double scale =
            std::min(double(width()) / paper.PhysicalWidth, double(height()) / paper.PhysicalHeight);
        const double w = paper.PhysicalWidth * scale, h = paper.PhysicalHeight * scale;
        const QPointF origin((width() - w) / 2, (height() - h) / 2);
        p.fillRect(QRectF(origin, QSizeF(w, h)), Qt::white);
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        // The printable area's corner, from which both the grey lines and the page image are
        // measured.
        const double l = origin.x() + paper.OffsetX * scale, t = origin.y() + paper.OffsetY * scale;
        const double r = l + paper.PrintableWidth * scale, b = t + paper.PrintableHeight * scale;
        p.drawLine(QPointF(l, origin.y()), QPointF(l, origin.y() + h));
        p.drawLine(QPointF(r, origin.y()), QPointF(r, origin.y() + h));
        p.drawLine(QPointF(origin.x(), t), QPointF(origin.x() + w, t));
        p.drawLine(QPointF(origin.x(), b), QPointF(origin.x() + w, b));
        // The page is empty when no page could be composed; the paper and its borders are still
        // shown.
        if (form_->page_.GetEmpty())
            return;
        const TPrintPlacement& pl = form_->placement_;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The placement counts from the printable corner, as it does for the painter in
        // PrintFramePages, so l and t are added here to match the print.
        p.drawImage(QRectF(l + pl.Left * scale, t + pl.Top * scale, pl.Width * scale, pl.Height * scale),
                    DIBToQImage(form_->page_));
    }

private:
    // Not owned: the form is this widget's parent and deletes it.
    TFormPrint* form_;
};

namespace {

// Kept from one closing of the dialog to the next for the run.
struct TRemembered {
    bool Millimetres = false;
    bool KeepAspect = true;
    bool Full = false;
    bool Center = true;
    // In printer dots. A width or height of 0 means none is remembered yet, and SetFrameList then
    // takes the frame's own size.
    int Width = 0, Height = 0, Left = 0, Top = 0;
};
TRemembered& Remembered()
{
    static TRemembered r;
    return r;
}

QDoubleSpinBox* MeasureEdit(QWidget* Parent, const char* Name)
{
    auto* e = new QDoubleSpinBox(Parent);
    e->setObjectName(Name);
    e->setDecimals(2);
    // Holds only 0 until ShowPlacement sets the limit that the placement allows.
    e->setRange(0, 0);
    return e;
}

QSpinBox* NumberEdit(QWidget* Parent, const char* Name, int Min, int Max)
{
    auto* e = new QSpinBox(Parent);
    e->setObjectName(Name);
    e->setRange(Min, Max);
    return e;
}

// Limits shown with two decimals, truncated.
double Truncated2(double V) { return double(int64_t(V * 100)) / 100; }

}  // namespace

// The placement starts from a 1 by 1 image; RangeChanged gives it the real page size once a
// document is bound.
TFormPrint::TFormPrint(const TPrintPaper& Paper, QWidget* Parent)
    : TFormLang(Parent), paper_(Paper), placement_(Paper, 1, 1)
{
    setObjectName("FormPrint");
    setWindowTitle(Q(LangStripped("ActionName", "FilePrint", "Print")));
    auto* measure = new QGroupBox(Q(LangText("Print", "Measure", "Measure")), this);
    RadioInch = new QRadioButton("inch", measure);
    RadioInch->setObjectName("RadioInch");
    RadioMm = new QRadioButton("mm", measure);
    RadioMm->setObjectName("RadioMm");
    auto* ml = new QHBoxLayout(measure);
    ml->addWidget(RadioInch);
    ml->addWidget(RadioMm);
    CheckAspect = new QCheckBox(Q(LangCaption("Common", "KeepAspect", "Keep aspect", 'K', false)), this);
    CheckAspect->setObjectName("CheckAspect");
    CheckFull = new QCheckBox(Q(LangText("Print", "FitPage", "Fit page")), this);
    CheckFull->setObjectName("CheckFull");
    CheckCenter = new QCheckBox(Q(LangText("Print", "PutCenter", "Centre on the page")), this);
    CheckCenter->setObjectName("CheckCenter");
    spinWidth = MeasureEdit(this, "spinWidth");
    SpinHeight = MeasureEdit(this, "SpinHeight");
    SpinLeft = MeasureEdit(this, "SpinLeft");
    SpinTop = MeasureEdit(this, "SpinTop");
    SpinCopy = NumberEdit(this, "SpinCopy", 1, 999);
    // Frame numbers start at 1 here; SetFrameList widens both ranges to the document's count.
    EditSt = NumberEdit(this, "EditSt", 1, 1);
    EditEd = NumberEdit(this, "EditEd", 1, 1);
    EditCol = NumberEdit(this, "EditCol", 1, 9999);
    EditRow = NumberEdit(this, "EditRow", 1, 9999);
    LabelPg = new QLabel(this);
    LabelPg->setObjectName("LabelPg");
    PaintBox = new TPrintPreview(this);
    Timer = new QTimer(this);
    // Edits only mark the preview as dirty, and this timer repaints it at most once per 100 ms, so
    // a held spin button does not redraw the page at each step.
    Timer->setInterval(100);
    std::tie(btnok, btnCancel) = OkCancelButtons(this, "btnok", "btnCancel");

    auto* size = new QGridLayout;
    auto label = [&](int Row, int Column, const std::string& Text, QWidget* Buddy) {
        auto* l = new QLabel(Q(Text), this);
        l->setBuddy(Buddy);
        size->addWidget(l, Row, Column);
        size->addWidget(Buddy, Row, Column + 1);
    };
    label(0, 0, LangCaption("Common", "Width", "Width", 'W', true), spinWidth);
    label(1, 0, LangCaption("Common", "Height", "Height", 'H', true), SpinHeight);
    label(0, 2, LangCaption("Common", "Left", "Left", 'L', true), SpinLeft);
    label(1, 2, LangCaption("Common", "Top", "Top", 'T', true), SpinTop);
    auto* layout = new QGroupBox(Q(LangText("Print", "Layout", "Layout")), this);
    auto* ll = new QGridLayout(layout);
    ll->addWidget(new QLabel(Q(LangCaption("Common", "Frame", "Frame", 'F', true)), layout), 0, 0);
    ll->addWidget(EditSt, 0, 1);
    ll->addWidget(new QLabel(Q(LangStripped("Print", "To", "to")), layout), 0, 2);
    ll->addWidget(EditEd, 0, 3);
    ll->addWidget(EditCol, 1, 1);
    ll->addWidget(new QLabel("x", layout), 1, 2);
    ll->addWidget(EditRow, 1, 3);
    ll->addWidget(LabelPg, 2, 0, 1, 4);
    auto* copies = new QHBoxLayout;
    copies->addWidget(new QLabel(Q(LangText("Print", "Copies", "Copies")), this));
    copies->addWidget(SpinCopy);
    auto* left = new QVBoxLayout;
    left->addWidget(measure);
    left->addWidget(CheckAspect);
    left->addWidget(CheckFull);
    left->addWidget(CheckCenter);
    left->addLayout(size);
    left->addWidget(layout);
    left->addLayout(copies);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(PaintBox);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(ButtonRow({}, {btnok, btnCancel}));

    // Wraps a change of the placement as a slot. All the edits are rewritten afterwards, because
    // one change can move other values and limits, such as the height when the aspect is kept.
    auto placed = [this](auto Apply) {
        return [this, Apply] {
            // Without this test the setValue calls in ShowPlacement would come back here and store
            // values rounded to two decimals in the placement.
            if (updating_)
                return;
            Apply();
            ShowPlacement();
            previewDirty_ = true;
        };
    };
    connect(spinWidth, &QDoubleSpinBox::valueChanged, this,
            placed([this] { placement_.SetWidth(ToDots(spinWidth->value(), false)); }));
    connect(SpinHeight, &QDoubleSpinBox::valueChanged, this,
            placed([this] { placement_.SetHeight(ToDots(SpinHeight->value(), true)); }));
    connect(SpinLeft, &QDoubleSpinBox::valueChanged, this,
            placed([this] { placement_.SetLeft(ToDots(SpinLeft->value(), false)); }));
    connect(SpinTop, &QDoubleSpinBox::valueChanged, this,
            placed([this] { placement_.SetTop(ToDots(SpinTop->value(), true)); }));
    connect(CheckAspect, &QCheckBox::toggled, this, placed([this] { placement_.SetKeepAspect(CheckAspect->isChecked()); }));
    connect(CheckFull, &QCheckBox::toggled, this, placed([this] { placement_.SetFull(CheckFull->isChecked()); }));
    connect(CheckCenter, &QCheckBox::toggled, this, placed([this] { placement_.SetCenter(CheckCenter->isChecked()); }));
    // One button is enough to watch: the two exclude each other, so this one toggles at every
    // switch of the unit.
    connect(RadioMm, &QRadioButton::toggled, this, [this] {
        if (!updating_)
            MeasureChanged();
    });
    for (QSpinBox* e : {EditSt, EditEd, EditCol, EditRow})
        connect(e, &QSpinBox::valueChanged, this, [this] {
            if (!updating_)
                RangeChanged();
        });
    connect(Timer, &QTimer::timeout, this, [this] {
        // The flag is cleared before the update, so changes made since the last tick cost one
        // repaint together.
        if (previewDirty_) {
            previewDirty_ = false;
            PaintBox->update();
        }
    });
    // finished comes after Cancel as well as after OK, so the values are remembered either way.
    connect(this, &QDialog::finished, this, [this] { StoreValues(); });
    Timer->start();
}

TFormPrint::~TFormPrint() = default;

bool TFormPrint::Millimetres() const { return RadioMm->isChecked(); }

double TFormPrint::ToUnit(int Dots, bool Vertical) const
{
    const int dpi = Vertical ? paper_.DpiY : paper_.DpiX;
    return Millimetres() ? DotsToMillimetres(Dots, dpi) : DotsToInches(Dots, dpi);
}

int TFormPrint::ToDots(double Value, bool Vertical) const
{
    const int dpi = Vertical ? paper_.DpiY : paper_.DpiX;
    return Millimetres() ? MillimetresToDots(Value, dpi) : InchesToDots(Value, dpi);
}

int TFormPrint::GetCopies() const { return SpinCopy->value(); }

void TFormPrint::ShowPlacement()
{
    // Covers the ranges as well as the values, since setRange can clamp an old value and so emit
    // valueChanged.
    updating_ = true;
    const double step = Millimetres() ? 1 : 0.1;
    // Example: a limit of 4999 dots at 600 dpi is 8.3316 inches, cut to 8.33, which gives only
    // 4998 dots. With 0.01 added the edit goes up to 8.34, or 5004 dots, and the limit can be
    // reached.
    auto show = [&](QDoubleSpinBox* Edit, int Dots, int Limit, bool Vertical) {
        Edit->setSingleStep(step);
        // A little above the limit, so that the dots of the truncated value still reach it.
        Edit->setRange(0, std::max(Truncated2(ToUnit(Limit, Vertical)), 0.0) + 0.01);
        // The range is set before the value, because setValue clamps to the range in force.
        Edit->setValue(ToUnit(Dots, Vertical));
    };
    show(spinWidth, placement_.Width, placement_.WidthLimit(), false);
    show(SpinHeight, placement_.Height, placement_.HeightLimit(), true);
    show(SpinLeft, placement_.Left, placement_.LeftLimit(), false);
    show(SpinTop, placement_.Top, placement_.TopLimit(), true);
    // The boxes are read back from the placement, so they show what its setters left and not just
    // what was clicked.
    CheckAspect->setChecked(placement_.KeepAspect);
    CheckFull->setChecked(placement_.Full);
    CheckCenter->setChecked(placement_.Center);
    // Full fixes all four measures, so each edit is locked; Center fixes only the corner and
    // leaves the size free.
    spinWidth->setEnabled(!placement_.Full);
    SpinHeight->setEnabled(!placement_.Full);
    SpinLeft->setEnabled(!placement_.Full && !placement_.Center);
    SpinTop->setEnabled(!placement_.Full && !placement_.Center);
    updating_ = false;
}

// The placement stays in dots, so switching the unit only changes the numbers shown and loses no
// precision.
void TFormPrint::MeasureChanged()
{
    ShowPlacement();
    previewDirty_ = true;
}

void TFormPrint::RangeChanged()
{
    // There is nothing to lay out until SetFrameList has bound a document.
    if (!document_)
        return;
    const TPrintRange range{document_->GetCount(), EditSt->value(), EditEd->value(), EditCol->value(), EditRow->value()};
    // The lambda itself returns true, so false means that the layout failed. The pages are then
    // emptied, so that neither the preview nor a print uses the layout of an earlier range.
    if (!Guarded([&] {
            pages_ = PrintPagesOf(range, document_->GetWidth(), document_->GetHeight());
            return true;
        })) {
        pages_ = TPrintPages{};
    }
    LabelPg->setText(Q(LangStripped("Print", "NumberOfPages", "Number of pages") + " " + std::to_string(pages_.Pages)));
    // The preview shows page 0 only. Clearing the surface keeps an old page from staying on the
    // paper.
    if (!ComposePage(0))
        page_.Clear();
    // An empty layout counts as a 1 by 1 image, so no zero size reaches the placement.
    placement_.SetImage(std::max(pages_.PageWidth(), 1), std::max(pages_.PageHeight(), 1));
    ShowPlacement();
    PaintBox->update();
}

bool TFormPrint::ComposePage(int Page)
{
    if (!document_)
        return false;
    return ComposePrintPage(*document_, pages_, Page, page_);
}

void TFormPrint::SetFrameList(TFrameList& Document)
{
    // Only the address is kept, so the document must outlive the dialog.
    document_ = &Document;
    const int count = std::max(Document.GetCount(), 1);
    // The new ranges, the end frame and the unit would each set off a handler; muted, they lead to
    // the single RangeChanged call below.
    updating_ = true;
    EditSt->setRange(1, count);
    EditEd->setRange(1, count);
    EditEd->setValue(count);
    const TRemembered& r = Remembered();
    (r.Millimetres ? RadioMm : RadioInch)->setChecked(true);
    updating_ = false;
    // The three rules are off while the size and corner are restored, so that they do not alter
    // the numbers being set. They are switched on last, from the remembered flags.
    placement_.KeepAspect = false;
    placement_.Full = false;
    placement_.Center = false;
    // Must come before the remembered values, because it gives the placement the page size that
    // they are applied to.
    RangeChanged();
    // The remembered size, or the frame's pixels as dots.
    placement_.SetWidth(r.Width > 0 ? r.Width : Document.GetWidth());
    placement_.SetHeight(r.Height > 0 ? r.Height : Document.GetHeight());
    placement_.SetLeft(r.Left);
    placement_.SetTop(r.Top);
    placement_.SetKeepAspect(r.KeepAspect);
    placement_.SetFull(r.Full);
    placement_.SetCenter(r.Center);
    // The setters above were called directly and not through the edits, so the edits still show
    // the old values until this call.
    ShowPlacement();
}

// Takes the measures from the placement in dots, not from the rounded edits, so repeated openings
// do not shift them. The frame range, the grid and the number of copies are not kept.
void TFormPrint::StoreValues()
{
    TRemembered& r = Remembered();
    r.Millimetres = Millimetres();
    r.KeepAspect = placement_.KeepAspect;
    r.Full = placement_.Full;
    r.Center = placement_.Center;
    r.Width = placement_.Width;
    r.Height = placement_.Height;
    r.Left = placement_.Left;
    r.Top = placement_.Top;
}

namespace {

// Whether the system lists a printer, as last asked. Asking loads the print system's plug-in and
// asks its server, which neither the start nor every refresh of the actions should pay for:
// the list is asked when a menu holding Printer Setup opens and when the command runs; until
// then Printer Setup stays enabled.
std::optional<bool> printersListed;

bool AskPrinters()
{
    const TPrintModule* m = PrintModule();
    // A missing module counts as no printer, which disables Printer Setup instead of throwing.
    printersListed = m && m->AnyPrinter();
    return *printersListed;
}

// Printer Setup's state from the printer list, asked afresh each time a menu holding the
// action opens (menus made later are hooked by the first refresh after them).
void UpdatePrinterSetup(QAction& A)
{
    // An action can sit in several menus and in other widgets such as toolbars; only menus have an
    // opening to hook.
    for (QObject* o : A.associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(o);
        // This function runs at each refresh, so a hooked menu is marked with a property;
        // otherwise each refresh would add one more connection and one more query per opening.
        if (!menu || menu->property("kvAsksPrinters").toBool())
            continue;
        menu->setProperty("kvAsksPrinters", true);
        // With the action as context object the connection ends when the action is destroyed, so
        // the captured pointer is not used after that.
        QObject::connect(menu, &QMenu::aboutToShow, &A, [a = &A] { a->setEnabled(AskPrinters()); });
    }
    // Uses the last answer without asking again; before the first answer the value is empty and
    // counts as true.
    A.setEnabled(printersListed.value_or(true));
}

bool PrinterSetup(TFormMain& Form)
{
    // Works on the shared printer, so an accepted choice is what FilePrint finds there later.
    return Module().SetupDialog(&ProgramPrinter(), &Form,
                                Q(LangStripped("ActionName", "FilePrinterSetup", "Printer Setup")), ExecDialog);
}

void FilePrint(TFormMain& Form)
{
    TFrameList* doc = Form.GetActiveFrameList();
    if (!doc || doc->GetCount() == 0)
        return;
    // Checked before ProgramPrinter, which would throw without the module; here the user gets a
    // warning instead.
    if (!PrintModule()) {
        ShowWarning(MessageText("PrintFailed"), "Korvelle");
        return;
    }
    QPrinter& printer = ProgramPrinter();
    // Without a printer chosen or a file to print to, the print dialog asks for one first.
    if (!Module().CanPrint(&printer) && !PrinterSetup(Form))
        return;
    // The paper is read after a possible Printer Setup, since that can change the paper size and
    // the resolution.
    TFormPrint dialog(PrinterPaper(printer), &Form);
    dialog.SetFrameList(*doc);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // Only a false from PrintFramePages clears this. An exception during the job leaves it true,
    // so the warning below is for a printer that could not be started.
    bool started = true;
    Guarded([&] {
        started = PrintFramePages(printer, *doc, dialog.GetPages(), dialog.GetPlacement(), dialog.GetCopies(),
                                  [&](int Percent) { Form.SetProgress(Percent); });
    });
    // Puts the progress display back to 0, also after a job that did not reach 100.
    Form.SetProgress(0);
    if (!started)
        ShowWarning(MessageText("PrintFailed"), "Korvelle");
}

}  // namespace

void InstallPrintCommands(TFormMain& Form)
{
    // The handlers keep this pointer, so the form must outlive them.
    TFormMain* form = &Form;
    Form.SetActionHandler("actFilePrint", [form](QAction&) { FilePrint(*form); });
    Form.SetActionHandler("actFilePrinter",
                          [form](QAction&) {
                              // Without a printer (a key pressed before any menu asked) nothing runs.
                              if (AskPrinters())
                                  PrinterSetup(*form);
                          },
                          UpdatePrinterSetup);
}

}  // namespace kv
