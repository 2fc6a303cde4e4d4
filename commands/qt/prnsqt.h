// File > Print and File > Printer Setup: the print dialog that lays a range of frames out on
// pages and places the page image on the paper, and the printing of those pages through the
// toolkit's printer (one painter per job, a page per page and copy).
#pragma once

#include <functional>

#include "commands/prns.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace kv {

class TFormMain;
class TFrameList;

// The program's printer, chosen by File > Printer Setup (the system's default at first).
QPrinter& ProgramPrinter();
// The printer's paper and printable area in its own dots.
TPrintPaper PrinterPaper(QPrinter& Printer);

// Every page of Pages, Copies times (collated: 1, 2, 3, 1, 2, 3), as one job on Printer: each
// page image stretched to Placement inside the printable area. Progress gets the percent after
// each page printed, reaching 100 with the last. False when the printer cannot be started.
bool PrintFramePages(QPrinter& Printer, TFrameList& Document, const TPrintPages& Pages,
                     const TPrintPlacement& Placement, int Copies, const std::function<void(int)>& Progress = nullptr);

class TPrintPreview;

class TFormPrint : public TFormLang {
    Q_OBJECT
public:
    TFormPrint(const TPrintPaper& Paper, QWidget* Parent = nullptr);
    ~TFormPrint() override;

    // Binds the document and puts the remembered values in place.
    void SetFrameList(TFrameList& Document);
    // False when the page does not exist; else the page surface holds it.
    bool ComposePage(int Page);
    // Stores the values kept for the next opening in this run.
    void StoreValues();

    const TPrintPages& GetPages() const { return pages_; }
    const TPrintPlacement& GetPlacement() const { return placement_; }
    int GetCopies() const;
    const TDIBSurface& GetPageSurface() const { return page_; }

    QRadioButton* RadioInch;
    QRadioButton* RadioMm;
    QCheckBox* CheckAspect;
    QCheckBox* CheckFull;
    QCheckBox* CheckCenter;
    QDoubleSpinBox* spinWidth;
    QDoubleSpinBox* SpinHeight;
    QDoubleSpinBox* SpinLeft;
    QDoubleSpinBox* SpinTop;
    QSpinBox* SpinCopy;
    QSpinBox* EditSt;
    QSpinBox* EditEd;
    QSpinBox* EditCol;
    QSpinBox* EditRow;
    QLabel* LabelPg;
    TPrintPreview* PaintBox;
    QTimer* Timer;
    QPushButton* btnok;
    QPushButton* btnCancel;

private:
    bool Millimetres() const;
    double ToUnit(int Dots, bool Vertical) const;
    int ToDots(double Value, bool Vertical) const;
    // The placement's values into the edits, their limits and enabled states.
    void ShowPlacement();
    void RangeChanged();
    void MeasureChanged();

    TFrameList* document_ = nullptr;
    TPrintPaper paper_;
    TPrintPages pages_;
    TPrintPlacement placement_;
    TDIBSurface page_;
    bool updating_ = false;
    bool previewDirty_ = false;
    friend class TPrintPreview;
};

// Installs File > Print and File > Printer Setup.
void InstallPrintCommands(TFormMain& Form);

}  // namespace kv
