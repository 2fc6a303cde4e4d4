// The export dialog.
#include "formats/dialogs/exps.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "formats/dialogs/jpgs.h"
#include "formats/dialogs/optdlgs.h"
#include "formats/exportrules.h"
#include "formats/filetypes.h"
#include "raster/dibsfc.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The returned label belongs to Parent, which deletes it; the object name lets it be found with
// findChild.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const std::string& Text)
{
    auto* l = new QLabel(Q(Text), Parent);
    l->setObjectName(Name);
    return l;
}

// The range has to come before the value: a new QSpinBox accepts 0 to 99 and would cut a start
// value of 500 to 99.
QSpinBox* MakeSpin(QWidget* Parent, const char* Name, int Min, int Max, int Value)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->setValue(Value);
    s->setGroupSeparatorShown(false);
    return s;
}

std::string ExportText(const char* Key, const char* English) { return LangText("Export", Key, English); }

}  // namespace

// Works in three steps: build the controls, restore the saved choices, then connect the signals.
// The destructor writes the choices back, so the dialog reopens as it was left.
TFormExport::TFormExport(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle(Q(LangStripped("ActionName", "FileExport", "Export")));
    auto* top = new QVBoxLayout(this);

    auto* typeRow = new QHBoxLayout;
    LabelType = MakeLabel(this, "LabelType", ExportText("Type", "Type"));
    ComboType = new QComboBox(this);
    ComboType->setObjectName("ComboType");
    ComboType->addItem(Q(LangStripped("Export", "MultipleFiles", "Multiple files")));
    ComboType->addItem(Q(LangStripped("Export", "CombinedImage", "Combined image")));
    LabelType->setBuddy(ComboType);
    typeRow->addWidget(LabelType);
    typeRow->addWidget(ComboType, 1);
    top->addLayout(typeRow);

    // The page order matches the ComboType items: 0 for multiple files, 1 for the combined image.
    // ComboTypeClick switches between them by that index.
    Notebook = new QStackedWidget(this);
    Notebook->setObjectName("Notebook");
    top->addWidget(Notebook);

    // Page 1: multiple files.
    auto* page1 = new QWidget;
    // The page is created without a parent; Notebook takes ownership when it is added below.
    auto* g1 = new QGridLayout(page1);
    LabelName = MakeLabel(page1, "LabelName", LangCaption("Common", "FileName", "File name", 'F', true));
    ComboName = new QComboBox(page1);
    ComboName->setObjectName("ComboName");
    // The position is what ExpName stores, so changing the order of these two items would change
    // the meaning of saved settings.
    ComboName->addItem(Q(LangStripped("Common", "FrameNumber", "Frame number")));
    ComboName->addItem(Q(LangStripped("Common", "FrameName", "Frame name")));
    LabelDigits = MakeLabel(page1, "LabelDigits", ExportText("NumberOfDigits", "Number of digits"));
    SpinDigits = MakeSpin(page1, "SpinDigits", 0, 9, 0);
    LabelStartNo = MakeLabel(page1, "LabelStartNo", ExportText("StartNumber", "Start number"));
    SpinStartNo = MakeSpin(page1, "SpinStartNo", 0, 999999999, 1);
    LabelPre = MakeLabel(page1, "LabelPre", ExportText("Prefix", "Prefix"));
    EditPre = new QLineEdit(page1);
    EditPre->setObjectName("EditPre");
    LabelExt = MakeLabel(page1, "LabelExt", LangCaption("Common", "FileType", "File type", 'Y', true));
    ComboExt = new QComboBox(page1);
    ComboExt->setObjectName("ComboExt");
    // The items follow ExportTypeMasks, and ExpExt stores the position in that list.
    for (const char* mask : ExportTypeMasks)
        ComboExt->addItem(mask);
    btnOpt = new QPushButton(Q(LangCaption("Common", "Option", "Option", 'I')), page1);
    btnOpt->setObjectName("btnOpt");
    LabelAlpha = MakeLabel(page1, "LabelAlpha", LangTextColon("Common", "AlphaCh", "Alpha channel"));
    CheckAlpha = new QCheckBox(Q(ExportText("OutputBmp", "Output as BMP")), page1);
    CheckAlpha->setObjectName("CheckAlpha");
    LabelTrim = MakeLabel(page1, "LabelTrim", LangTextColon("Export", "Trim", "Trim"));
    CheckTrim = new QCheckBox(Q(ExportText("TrimTransparentPixels", "Trim transparent pixels")), page1);
    CheckTrim->setObjectName("CheckTrim");
    // A buddy receives the focus when the accelerator of its label is pressed.
    LabelName->setBuddy(ComboName);
    LabelDigits->setBuddy(SpinDigits);
    LabelStartNo->setBuddy(SpinStartNo);
    LabelPre->setBuddy(EditPre);
    LabelExt->setBuddy(ComboExt);
    // The row number is raised with the last widget of each row, so the widgets before it share
    // that row.
    int r = 0;
    g1->addWidget(LabelName, r, 0);
    g1->addWidget(ComboName, r++, 1, 1, 2);
    g1->addWidget(LabelDigits, r, 0);
    g1->addWidget(SpinDigits, r++, 1);
    g1->addWidget(LabelStartNo, r, 0);
    g1->addWidget(SpinStartNo, r++, 1);
    g1->addWidget(LabelPre, r, 0);
    g1->addWidget(EditPre, r++, 1, 1, 2);
    g1->addWidget(LabelExt, r, 0);
    g1->addWidget(ComboExt, r, 1);
    g1->addWidget(btnOpt, r++, 2);
    g1->addWidget(LabelAlpha, r, 0);
    g1->addWidget(CheckAlpha, r++, 1, 1, 2);
    g1->addWidget(LabelTrim, r, 0);
    g1->addWidget(CheckTrim, r++, 1, 1, 2);
    Notebook->addWidget(page1);

    // Page 2: the combined image.
    auto* page2 = new QWidget;
    auto* g2 = new QGridLayout(page2);
    LabelCol = MakeLabel(page2, "LabelCol", ExportText("Columns", "Columns"));
    UpDownCol = MakeSpin(page2, "UpDownCol", 1, 9999, 1);
    LabelPad = MakeLabel(page2, "LabelPad", ExportText("Padding", "Padding"));
    UpDownPad = MakeSpin(page2, "UpDownPad", 0, 100, 0);
    LabelCol->setBuddy(UpDownCol);
    LabelPad->setBuddy(UpDownPad);
    g2->addWidget(LabelCol, 0, 0);
    g2->addWidget(UpDownCol, 0, 1);
    g2->addWidget(LabelPad, 1, 0);
    g2->addWidget(UpDownPad, 1, 1);
    g2->setRowStretch(2, 1);
    Notebook->addWidget(page2);

    // Placed below the stacked pages and not inside one, so the CSV choice applies to both export
    // types.
    auto* csvRow = new QHBoxLayout;
    Labelcsv = MakeLabel(this, "Labelcsv", ExportText("FrameProperties", "Frame properties"));
    CheckCSV = new QCheckBox(Q(ExportText("OutputCSV", "Output CSV")), this);
    CheckCSV->setObjectName("CheckCSV");
    csvRow->addWidget(Labelcsv);
    csvRow->addWidget(CheckCSV, 1);
    top->addLayout(csvRow);
    ListCsv = new QListWidget(this);
    ListCsv->setObjectName("ListCsv");
    top->addWidget(ListCsv);

    auto* buttons = new QHBoxLayout;
    BtnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    // 1 equals QDialog::Accepted. Cancel ends with 2, which differs from the 0 (Rejected) that
    // Escape gives, so callers should test for 1 and not for a nonzero result.
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });

    // Restored in this order, each with its click.
    ComboType->setCurrentIndex(std::clamp(ExpType, 0, 1));
    // The handlers are called by hand because no signal is connected yet. Even a connected one
    // would stay silent when the restored value equals the current one.
    ComboTypeClick();
    UpDownCol->setValue(ExpCol);
    UpDownPad->setValue(ExpPad);
    ComboName->setCurrentIndex(std::clamp(ExpName, 0, 1));
    ComboNameClick();
    CheckCSV->setChecked(ExpCsv);
    CheckCSVClick();
    ComboExt->setCurrentIndex(std::clamp(ExpExt, 0, ExportTypeCount - 1));
    ComboExtClick();
    CheckAlpha->setChecked(ExpAlpha);
    CheckTrim->setChecked(ExpTrim);
    SpinDigits->setValue(ExpNameDigits);
    SpinStartNo->setValue(ExpNameStartNo);

    // Connected last, so that restoring the values does not run the handlers a second time.
    connect(ComboType, &QComboBox::currentIndexChanged, this, [this] { ComboTypeClick(); });
    connect(ComboName, &QComboBox::currentIndexChanged, this, [this] { ComboNameClick(); });
    connect(ComboExt, &QComboBox::currentIndexChanged, this, [this] { ComboExtClick(); });
    connect(CheckCSV, &QCheckBox::toggled, this, [this] { CheckCSVClick(); });
    connect(ListCsv, &QListWidget::itemChanged, this, [this] { ListCsvClickCheck(); });
    connect(btnOpt, &QPushButton::clicked, this, [this] { btnOptClick(); });
}

// Runs however the dialog was closed, so the choices are kept after a cancel too. The controls
// still exist here, since Qt deletes child widgets in the base class destructor. The ticks of the
// CSV columns are not among these values; StoreCsvChecks saves them at each change.
TFormExport::~TFormExport()
{
    ExpType = ComboType->currentIndex();
    ExpCol = UpDownCol->value();
    ExpPad = UpDownPad->value();
    ExpCsv = CheckCSV->isChecked();
    ExpName = ComboName->currentIndex();
    ExpExt = ComboExt->currentIndex();
    ExpAlpha = CheckAlpha->isChecked();
    ExpTrim = CheckTrim->isChecked();
    ExpNameDigits = SpinDigits->value();
    ExpNameStartNo = SpinStartNo->value();
}

// Turns a mask such as "*.bmp" into ".bmp". Text without a leading star is returned as it is, and
// the test for empty text comes first so that mask[0] is only read when there is one.
std::string TFormExport::GetFileExt() const
{
    const std::string mask = ComboExt->currentText().toStdString();
    return mask.empty() || mask[0] != '*' ? mask : mask.substr(1);
}

// An N outside the list gives an empty key instead of an error.
std::string TFormExport::GetCsvColumnKey(int N) const
{
    return N >= 0 && N < int(keys_.size()) ? keys_[size_t(N)] : std::string();
}

// Returns the keys in list order. Row i of ListCsv belongs to keys_[i], because BuildCsvColumns
// fills both together.
std::vector<std::string> TFormExport::GetCheckedCsvKeys() const
{
    std::vector<std::string> keys;
    for (int i = 0; i < ListCsv->count(); ++i)
        if (ListCsv->item(i)->checkState() == Qt::Checked)
            keys.push_back(GetCsvColumnKey(i));
    return keys;
}

std::string TFormExport::GetFrameFileName(int Index, const std::string& FrameName) const
{
    return ExportFrameFileName(GetPrefix(), GetNameByFrameName(), FrameName, Index, GetNumberOfDigits(),
                               GetStartNumber(), GetFileExt());
}

// The columns on offer depend on the export type, so the list is rebuilt along with the page
// change.
void TFormExport::ComboTypeClick()
{
    const bool combined = GetExportType() == 1;
    UpDownCol->setEnabled(combined);
    Notebook->setCurrentIndex(combined ? 1 : 0);
    BuildCsvColumns();
}

// Refills the list for the current type and ticks it from the mask saved for that type, so each
// type keeps its own selection.
void TFormExport::BuildCsvColumns()
{
    // Each item is already in the list when its flags and tick are set, so itemChanged fires
    // during the loop. Without this guard ListCsvClickCheck would save the half-filled list over
    // the stored mask.
    building_ = true;
    keys_.clear();
    ListCsv->clear();
    const int type = GetExportType();
    const int checks = CsvChecksOf(type, ExpCsvMultiCheck, ExpCsvComboCheck, 0);
    for (int n = 0; n < CsvColumnsOfType(type); ++n) {
        keys_.emplace_back(CsvColumnKeys[n]);
        auto* item = new QListWidgetItem(Q(CsvColumnCaption(n)), ListCsv);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Bit n of the mask belongs to column n: a mask of 5 ticks columns 0 and 2. A negative
        // mask ticks nothing.
        item->setCheckState(checks >= 0 && (checks >> n & 1) ? Qt::Checked : Qt::Unchecked);
    }
    building_ = false;
}

// Builds the mask anew from the ticks, the reverse of BuildCsvColumns: rows 0 and 2 give 1 + 4 =
// 5. It goes to the setting of the type shown, so the list must already match ComboType. The mask
// is an int, which limits how many columns it can hold.
void TFormExport::StoreCsvChecks()
{
    int bits = 0;
    for (int i = 0; i < ListCsv->count(); ++i)
        if (ListCsv->item(i)->checkState() == Qt::Checked)
            bits |= 1 << i;
    (GetExportType() == 1 ? ExpCsvComboCheck : ExpCsvMultiCheck) = bits;
}

void TFormExport::ListCsvClickCheck()
{
    if (!building_)
        StoreCsvChecks();
}

// Switching the output off only disables the list; the ticks stay for when it is switched on
// again.
void TFormExport::CheckCSVClick() { ListCsv->setEnabled(CheckCSV->isChecked()); }

// Digits and start number only matter for names made from numbers, so they are disabled when frame
// names are used.
void TFormExport::ComboNameClick()
{
    const bool byNumber = !GetNameByFrameName();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelDigits, SpinDigits, LabelStartNo, SpinStartNo})
        w->setEnabled(byNumber);
}

void TFormExport::ComboExtClick() { btnOpt->setEnabled(ExportTypeHasOptions(ComboExt->currentText().toStdString())); }

// Opens the option page for the chosen file type. Each case loads the export settings into the
// page and writes them back only when it was accepted, so cancelling changes nothing.
void TFormExport::btnOptClick()
{
    const TFileType* type = FindFileType(GetFileExt());
    // An extension that no known type has leaves the button without effect.
    if (!type)
        return;
    // The alpha switch of the types whose page is that switch alone.
    auto alphaPage = [&](std::unique_ptr<TFormAlphaOption> Page, bool& Setting) {
        // Setting is a reference to the export setting itself, so the assignment below stores the
        // choice directly. The page is destroyed when the lambda returns.
        Page->SetWithAlpha(Setting);
        if (Page->exec() == 1)
            Setting = Page->GetWithAlpha();
    };
    switch (type->Id) {
    case TFileTypeId::Vask: {
        TFormVsk f(this);
        // Without an image the page is set up for 24 bits.
        f.SetImageDepth(Image ? Image->GetColorDepth() : 24);
        f.SetCompression(ExpVskComp);
        f.SetQuality(ExpVskLevel);
        // The setting is signed and the page's value unsigned. The casts keep the bits, so -1 goes
        // in as 4294967295 and comes back as -1.
        f.SetCode(uint32_t(ExpVskCode));
        if (f.exec() == 1) {
            ExpVskComp = f.GetCompression();
            ExpVskLevel = uint8_t(f.GetQuality());
            ExpVskCode = int32_t(f.GetCode());
        }
        break;
    }
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib:
        alphaPage(std::make_unique<TFormBmp>(this), ExpBmpAlpha);
        break;
    case TFileTypeId::Ico:
        alphaPage(std::make_unique<TFormIcoOpt>(this), ExpIcoAlpha);
        break;
    case TFileTypeId::Png:
        alphaPage(std::make_unique<TFormPng>(this), ExpPngAlpha);
        break;
    case TFileTypeId::Tiff:
        alphaPage(std::make_unique<TFormTiff>(this), ExpTiffAlpha);
        break;
    case TFileTypeId::Cur:
    case TFileTypeId::Ani: {
        TFormCur f(this);
        // The limit is the last pixel, not the size: an image 32 pixels wide allows 0 to 31.
        // Without an image no limit is set here.
        if (Image)
            f.SetHotSpotLimit(Image->Width - 1, Image->Height - 1);
        f.SetWithAlpha(ExpCurAlpha);
        f.SetHotSpot(TPoint{ExpCurSpotX, ExpCurSpotY});
        if (f.exec() == 1) {
            ExpCurAlpha = f.GetWithAlpha();
            ExpCurSpotX = f.GetHotSpot().X;
            ExpCurSpotY = f.GetHotSpot().Y;
        }
        break;
    }
    case TFileTypeId::Jpeg: {
        TFormJpeg f(this);
        f.SetQuality(ExpJpgQty);
        f.SetProgressive(ExpJpgProg);
        f.SetImage(Image);
        // QDialog::Accepted is 1, so this is the same test as in the other cases.
        if (f.exec() == QDialog::Accepted) {
            ExpJpgQty = f.GetQuality();
            ExpJpgProg = f.GetProgressive();
        }
        break;
    }
    case TFileTypeId::Gif: {
        TFormGif f(this);
        f.SetInterlaced(ExpGifInt);
        f.SetComment(ExpGifComment);
        if (f.exec() == 1) {
            ExpGifInt = f.GetInterlaced();
            ExpGifComment = f.GetComment();
        }
        break;
    }
    case TFileTypeId::Tga: {
        TFormTga f(this);
        f.SetCompressed(ExpTgaComp);
        f.SetWithAlpha(ExpTgaAlpha);
        if (f.exec() == 1) {
            ExpTgaComp = f.GetCompressed();
            ExpTgaAlpha = f.GetWithAlpha();
        }
        break;
    }
    case TFileTypeId::Avi:
        break;  // not exported
    }
}

}  // namespace kv
