// The two frame import dialogs and their commands.
#include "commands/qt/importdlgs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/guarded.h"
#include "editor/qt/edits.h"
#include "platform/clipboard.h"
#include "platform/sysutils.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The alignment items chosen last, for the rest of the run (centre at the start).
int RememberedHAlign = 1;
// Both values are combo box rows, not the codes that ImportAlignCode makes from them, so they
// depend on the order in which the constructor adds the items.
int RememberedVAlign = 1;

// The range starts as the single value Low, which pins the box until LoadSource knows the
// picture's size and widens it.
QSpinBox* SpinEdit(QWidget* Parent, const char* Name, int Low)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Low, Low);
    return s;
}

}  // namespace

// ---- Import from several files --------------------------------------------------------------

TFormImportMulti::TFormImportMulti(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormImportMulti");
    setWindowTitle(Q(LangStripped("ActionName", "FileImportFromMultiFiles", "Import from Multiple Files")));
    ListView = new QTreeWidget(this);
    ListView->setObjectName("ListView");
    ListView->setColumnCount(1);
    ListView->setHeaderLabels({Q(LangText("Common", "Path", "Path"))});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAdd = DialogButton(this, "btnAdd", LangCaption("Common", "Add", "Add", 'A') + "...");
    btnDel = DialogButton(this, "btnDel", LangCaption("Common", "Delete", "Delete", 'D'));
    btnClear = DialogButton(this, "btnClear", LangCaption("Common", "Clear", "Clear", 'C'));
    btnUp = DialogButton(this, "btnUp", LangCaption("Common", "MoveUp", "Move up", 'U'));
    btnDown = DialogButton(this, "btnDown", LangCaption("Common", "MoveDown", "Move down", 'O'));
    btnSort = DialogButton(this, "btnSort", LangCaption("Common", "Sort", "Sort", 'S'));
    btnOk = DialogButton(this, "btnOk", LangText("Common", "Ok", "OK"));
    btnCancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    btnOk->setDefault(true);
    ComboHAlign = new QComboBox(this);
    ComboHAlign->setObjectName("ComboHAlign");
    // Rows 0, 1 and 2 are left, centre and right, and the vertical box runs top, centre, bottom.
    // ImportAlignCode receives the row number, so a new order here needs a matching change there.
    for (const auto& [key, text] : {std::pair{"AlignmentLeft", "Left"}, {"AlignmentCenter", "Center"}, {"AlignmentRight", "Right"}})
        ComboHAlign->addItem(Q(LangText("Common", key, text)));
    ComboVAlign = new QComboBox(this);
    ComboVAlign->setObjectName("ComboVAlign");
    for (const auto& [key, text] : {std::pair{"AlignmentTop", "Top"}, {"AlignmentMiddle", "Center"}, {"AlignmentBottom", "Bottom"}})
        ComboVAlign->addItem(Q(LangText("Common", key, text)));
    ComboHAlign->setCurrentIndex(RememberedHAlign);
    ComboVAlign->setCurrentIndex(RememberedVAlign);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {btnAdd, btnDel, btnClear, btnUp, btnDown, btnSort})
        side->addWidget(b);
    side->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(ListView, 1);
    listRow->addLayout(side);
    auto* align = new QFormLayout;
    align->addRow(Q(LangTextColon("ImportMultiple", "HorizontalAlignment", "Horizontal alignment")), ComboHAlign);
    align->addRow(Q(LangTextColon("ImportMultiple", "VerticalAlignment", "Vertical alignment")), ComboVAlign);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel(Q(LangText("ImportMultiple", "ImportFiles", "Import files")), this));
    main->addLayout(listRow, 1);
    main->addLayout(align);
    main->addLayout(ButtonRow({}, {btnOk, btnCancel}));
    resize(520, 380);

    connect(btnAdd, &QPushButton::clicked, this, [this] { Add(); });
    connect(btnDel, &QPushButton::clicked, this, [this] { Delete(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { Clear(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { Move(true); });
    connect(btnDown, &QPushButton::clicked, this, [this] { Move(false); });
    connect(btnSort, &QPushButton::clicked, this, [this] { Sort(); });
    // The count is checked again on the click, so this button cannot accept an empty list whatever
    // its enabled state.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (ListView->topLevelItemCount() > 0)
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// Returns the paths from top to bottom. Entry i belongs to the same row as entry i of
// GetSelection, which Move relies on when it shifts both lists together.
std::vector<std::string> TFormImportMulti::GetItems() const
{
    std::vector<std::string> items;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        items.push_back(ListView->topLevelItem(i)->text(0).toStdString());
    return items;
}

// The rows are rebuilt from scratch, so the previous selection is lost. Row counts have changed
// too, hence the explicit button update.
void TFormImportMulti::SetItems(const std::vector<std::string>& Paths)
{
    ListView->clear();
    for (const std::string& p : Paths)
        ListView->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(p)}));
    UpdateActions();
}

std::vector<bool> TFormImportMulti::GetSelection() const
{
    std::vector<bool> sel;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        sel.push_back(ListView->topLevelItem(i)->isSelected());
    return sel;
}

// Stops at the shorter of the two lengths: with five rows and three flags, the last two rows keep
// their state.
void TFormImportMulti::SetSelection(const std::vector<bool>& Selected)
{
    for (int i = 0; i < ListView->topLevelItemCount() && size_t(i) < Selected.size(); ++i)
        ListView->topLevelItem(i)->setSelected(Selected[size_t(i)]);
}

int TFormImportMulti::GetHorzAlign() const { return ImportAlignCode(true, ComboHAlign->currentIndex()); }
int TFormImportMulti::GetVertAlign() const { return ImportAlignCode(false, ComboVAlign->currentIndex()); }

// Up needs a selection that leaves out the first row, Down one that leaves out the last. With A,
// B, C and only A selected, Up is off and Down is on; with A and C selected both are off.
void TFormImportMulti::UpdateActions()
{
    const int n = ListView->topLevelItemCount();
    const std::vector<bool> sel = GetSelection();
    const bool any = std::find(sel.begin(), sel.end(), true) != sel.end();
    btnDel->setEnabled(any);
    btnClear->setEnabled(n > 0);
    // any is tested first because front() and back() must not be called on the empty vector that
    // an empty list gives.
    btnUp->setEnabled(any && !sel.front());
    btnDown->setEnabled(any && !sel.back());
    btnSort->setEnabled(n >= 2);
    btnOk->setEnabled(n > 0);
}

// New paths go to the end without a check for duplicates, so a file chosen twice gets two rows and
// is listed twice in the result.
void TFormImportMulti::Add()
{
    for (const std::string& f : RunOpenFilesDialog())
        ListView->addTopLevelItem(new QTreeWidgetItem(QStringList{Q(f)}));
    UpdateActions();
}

void TFormImportMulti::Delete()
{
    // Runs from the last row up so that a removal does not shift rows still to be visited. Going
    // forward with rows 1 and 2 selected, taking row 1 would move row 2 into its place and skip
    // it. takeTopLevelItem hands the item over, so it is deleted here.
    for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
        if (ListView->topLevelItem(i)->isSelected())
            delete ListView->takeTopLevelItem(i);
    UpdateActions();
}

void TFormImportMulti::Clear()
{
    ListView->clear();
    UpdateActions();
}

// The move is worked out on copies of the paths and flags by MoveSelectedItems. A negative result
// means that nothing is written back; otherwise it is the row to bring into view.
void TFormImportMulti::Move(bool Up)
{
    std::vector<std::string> items = GetItems();
    std::vector<bool> sel = GetSelection();
    const int reached = MoveSelectedItems(items, sel, Up);
    if (reached < 0)
        return;
    // The row items stay where they are and only their texts change, so the selection has to be
    // set again afterwards to follow the moved paths.
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ListView->topLevelItem(i)->setText(0, Q(items[size_t(i)]));
    SetSelection(sel);
    ListView->scrollToItem(ListView->topLevelItem(reached));
    UpdateActions();
}

// Sorting goes through SetItems, so no row is selected afterwards.
void TFormImportMulti::Sort()
{
    std::vector<std::string> items = GetItems();
    SortNaturalFileNames(items);
    SetItems(items);
}

// The paths and alignment rows are taken over only on acceptance; a cancelled dialog leaves Files
// empty and the remembered alignment as it was. This comes before the base call, so Files is ready
// once the dialog has ended.
void TFormImportMulti::done(int Result)
{
    if (Result == QDialog::Accepted) {
        Files = GetItems();
        RememberedHAlign = ComboHAlign->currentIndex();
        RememberedVAlign = ComboVAlign->currentIndex();
    }
    TFormLang::done(Result);
}

// ---- Import from a combined image -----------------------------------------------------------

TFormImportCombined::TFormImportCombined(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormImportCombined");
    setWindowTitle(Q(LangStripped("ActionName", "FileImportFromCombinedImage", "Import from Combined Image")));
    source_.SetAllowSwap(false);
    LabelSource = new QLabel(Q(LangTextColon("ImportCombined", "Source", "Source")), this);
    LabelSource->setObjectName("LabelSource");
    btnFile = DialogButton(this, "btnFile", LangText("ImportCombined", "File", "File") + "...");
    btnClip = DialogButton(this, "btnClip", LangText("ImportCombined", "Clipboard", "Clipboard"));
    // Made without a parent because setWidget below hands the label to the scroll area, which then
    // owns it.
    PaintBox = new QLabel;
    PaintBox->setObjectName("PaintBox");
    PaintBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setWidget(PaintBox);
    // The scroll area must not stretch the label: ShowCut sizes it to the picture, and scroll bars
    // appear when that is larger than the view.
    ScrollBox->setWidgetResizable(false);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    auto* divided = new QWidget(PageControl);
    divided->setObjectName("TabDivided");
    SpinX = SpinEdit(divided, "SpinX", 1);
    SpinY = SpinEdit(divided, "SpinY", 1);
    auto* dForm = new QFormLayout(divided);
    dForm->addRow(Q(LangCaption("Common", "Width", "Width", 'W', true)), SpinX);
    dForm->addRow(Q(LangCaption("Common", "Height", "Height", 'H', true)), SpinY);
    auto* piece = new QWidget(PageControl);
    piece->setObjectName("TabPiece");
    SpinWd = SpinEdit(piece, "SpinWd", 1);
    SpinHt = SpinEdit(piece, "SpinHt", 1);
    auto* pForm = new QFormLayout(piece);
    pForm->addRow(Q(LangCaption("Common", "Width", "Width", 'W', true)), SpinWd);
    pForm->addRow(Q(LangCaption("Common", "Height", "Height", 'H', true)), SpinHt);
    // The tab order carries meaning: UpdateCut takes index 1 as the piece size page and anything
    // else as the divided number page.
    PageControl->addTab(divided, Q(LangText("ImportCombined", "DividedNum", "Divided number")));
    PageControl->addTab(piece, Q(LangText("ImportCombined", "PieceSize", "Piece size")));
    // Both pages stay disabled until LoadSource has loaded a picture and set real ranges.
    PageControl->setEnabled(false);
    SpinPad = SpinEdit(this, "SpinPad", 0);
    btnOk = DialogButton(this, "btnOk", LangText("Common", "Ok", "OK"));
    btnCancel = DialogButton(this, "btnCancel", LangText("Common", "Cancel", "Cancel"));
    btnOk->setDefault(true);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    StatusSize = new QLabel(StatusBar);
    StatusFrames = new QLabel(StatusBar);
    StatusSize->setMinimumWidth(150);
    StatusFrames->setMinimumWidth(150);
    StatusBar->addWidget(StatusSize);
    StatusBar->addWidget(StatusFrames);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(LabelSource);
    sourceRow->addWidget(btnFile);
    sourceRow->addWidget(btnClip);
    sourceRow->addStretch(1);
    auto* padRow = new QFormLayout;
    padRow->addRow(Q(LangTextColon("Export", "Padding", "Padding")), SpinPad);
    auto* side = new QVBoxLayout;
    side->addWidget(PageControl);
    side->addLayout(padRow);
    side->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(ScrollBox, 1);
    middle->addLayout(side);
    auto* main = new QVBoxLayout(this);
    main->addLayout(sourceRow);
    main->addLayout(middle, 1);
    main->addLayout(ButtonRow({}, {btnOk, btnCancel}));
    main->addWidget(StatusBar);
    resize(560, 420);

    connect(btnFile, &QPushButton::clicked, this, [this] {
        const std::vector<std::string> files = RunOpenFilesDialog();
        // Only the first of the chosen files is used; an empty choice leaves the present source
        // alone.
        if (!files.empty())
            Guarded([&] { LoadSource(files.front()); });
    });
    connect(btnClip, &QPushButton::clicked, this, [this] { Guarded([&] { LoadSource("/Clipboard"); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (!sourceName_.empty())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    // One handler serves all five boxes and reads the open page to tell which pair leads. A change
    // of page alone recalculates nothing.
    for (QSpinBox* s : {SpinX, SpinY, SpinWd, SpinHt, SpinPad})
        connect(s, &QSpinBox::valueChanged, this, [this] { UpdateCut(); });
    UpdateButtons();
}

// sourceName_ doubles as the sign that a source is loaded, so OK follows it. The clipboard button
// needs either a DIB or the program's own document format on the clipboard, as found at the time
// of this call.
void TFormImportCombined::UpdateButtons()
{
    btnOk->setEnabled(!sourceName_.empty());
    btnClip->setEnabled(Clipboard().HasFormat(std::string(ClipNameDIB)) || Clipboard().HasFormat(std::string(ClipNameDoc)));
}

// Takes a file path or the literal "/Clipboard". The picture is loaded into a local surface first,
// so source_ keeps its old content until the load has succeeded.
bool TFormImportCombined::LoadSource(const std::string& Name)
{
    TDIBSurface loaded;
    loaded.SetAllowSwap(false);
    if (!LoadCombinedSource(Name, loaded) || loaded.GetEmpty()) {
        // A failed clipboard load drops the current source name, which disables OK. A failed file
        // load keeps the name, so the picture loaded before can still be imported.
        if (Name == "/Clipboard")
            sourceName_.clear();
        UpdateButtons();
        return false;
    }
    source_.AssignDIB(loaded);
    sourceName_ = Name;
    cut_.SetSource(source_.Width, source_.Height);
    StatusSize->setText(Q(Format("%s %dx%d", LangText("ImportCombined", "SourceSize", "Source size").c_str(),
                                 source_.Width, source_.Height)));
    // Each range or value change below can fire valueChanged. With the flag set, UpdateCut returns
    // at once and does not calculate from a mix of old and new limits.
    updating_ = true;
    SpinX->setRange(1, source_.Width);
    // A 2 by 2 division is the starting point; the box clamps it to 1 when the picture is only one
    // pixel wide.
    SpinX->setValue(2);
    SpinY->setRange(1, source_.Height);
    SpinY->setValue(2);
    SpinWd->setRange(1, source_.Width);
    SpinHt->setRange(1, source_.Height);
    // Padding goes up to half the shorter side: a 100x60 picture allows 0 to 30, and a larger
    // value left from an earlier source is clamped to 30.
    SpinPad->setRange(0, std::max(0, std::min(source_.Width, source_.Height) / 2));
    updating_ = false;
    PageControl->setEnabled(true);
    UpdateButtons();
    // Must follow the clearing of updating_ and the setting of sourceName_, since UpdateCut
    // returns early on either; it then fills the dependent boxes and draws the preview.
    UpdateCut();
    return true;
}

// Copies all five boxes into cut_, lets the open page's pair determine the other pair, and writes
// that other pair back. updating_ stops those setValue calls from starting the calculation again.
void TFormImportCombined::UpdateCut()
{
    if (updating_ || sourceName_.empty())
        return;
    updating_ = true;
    cut_.DividedX = SpinX->value();
    cut_.DividedY = SpinY->value();
    cut_.PieceWidth = SpinWd->value();
    cut_.PieceHeight = SpinHt->value();
    cut_.Padding = SpinPad->value();
    if (PageControl->currentIndex() == 1) {
        cut_.FromPiece();
        SpinX->setValue(cut_.DividedX);
        SpinY->setValue(cut_.DividedY);
    } else {
        cut_.FromDivided();
        SpinWd->setValue(cut_.PieceWidth);
        SpinHt->setValue(cut_.PieceHeight);
    }
    updating_ = false;
    ShowCut();
}

// Draws the cut lines on a copy of the source, leaving source_ itself unmarked for the import.
// Without a loaded source the plain conversion is returned.
QImage TFormImportCombined::PreviewImage() const
{
    QImage image = DIBToQImage(const_cast<TDIBSurface&>(source_));
    if (image.isNull() || sourceName_.empty())
        return image;
    // The lambdas below treat each scan line as an array of 32-bit QRgb values, so the picture
    // must be in a 32-bit format whatever the source depth.
    image = image.convertToFormat(QImage::Format_RGB32);
    const TPoint cell = cut_.GetCellSize();
    const int pad = std::max(cut_.Padding, 0);
    const TPoint piece = cut_.GetPieceSize();
    // Inverting makes a line stand out on light and dark pictures alike: white turns black, and
    // the top byte is untouched. Rows outside the picture are ignored. Where a row and a column
    // cross, the pixel is inverted twice and shows its own colour again.
    auto invertRow = [&](int Y) {
        if (Y < 0 || Y >= image.height())
            return;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(Y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= 0x00FFFFFF;
    };
    auto invertColumn = [&](int X) {
        if (X < 0 || X >= image.width())
            return;
        for (int y = 0; y < image.height(); ++y)
            reinterpret_cast<QRgb*>(image.scanLine(y))[X] ^= 0x00FFFFFF;
    };
    // The boundary of every piece: without padding the lines between cells, with it both
    // edges of each piece.
    for (int y = cell.Y; y < image.height(); y += cell.Y)
        invertRow(y);
    for (int x = cell.X; x < image.width(); x += cell.X)
        invertColumn(x);
    // With padding, the lines lie just outside each piece. For a cell 20 wide, padding 2 and a
    // piece 16 wide, the first cell has columns 1 and 18 inverted around the piece's columns 2 to
    // 17. Cells that do not fit whole get no such lines.
    if (pad > 0) {
        for (int y = 0; y + cell.Y <= image.height(); y += cell.Y) {
            invertRow(y + pad - 1);
            invertRow(y + pad + piece.Y);
        }
        for (int x = 0; x + cell.X <= image.width(); x += cell.X) {
            invertColumn(x + pad - 1);
            invertColumn(x + pad + piece.X);
        }
    }
    return image;
}

// Shows the frame count and the marked picture. The label is resized by hand because the scroll
// area does not do it.
void TFormImportCombined::ShowCut()
{
    StatusFrames->setText(Q(Format("%d %s", cut_.FrameCount(), LangText("Common", "Frames", "Frames").c_str())));
    const QImage image = PreviewImage();
    PaintBox->setPixmap(QPixmap::fromImage(image));
    PaintBox->resize(image.size());
}

// ---- The commands ---------------------------------------------------------------------------

void InstallImportCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    // Shared by both commands as their update handler: it enables the action while the context's
    // NotSpline holds.
    auto notSpline = [form](QAction& A) { A.setEnabled(form->Context.NotSpline); };
    Form.SetActionHandler("actFileOpenMulti", [form](QAction&) {
        std::vector<std::string> files;
        int h = 0, v = 0;
        {
            TFormImportMulti dialog(form);
            if (ExecDialog(dialog) != QDialog::Accepted || dialog.Files.empty())
                return;
            // The results are copied out so that the dialog is gone before the new window is made
            // and the files are opened.
            files = dialog.Files;
            h = dialog.GetHorzAlign();
            v = dialog.GetVertAlign();
        }
        // An error or a false result from OpenMulti skips the preview and zoom steps, but
        // RequestUpdate below still runs, as a window may have been made by then.
        Guarded([&] {
            TFormEdit* edit = CreateEditWindow(*form);
            if (!edit->Life.OpenMulti(files, h, v))
                return;
            form->SetPreviewChild(edit);
            AutoZoomAndFit(*form);
        });
        form->RequestUpdate();
    }, notSpline);
    Form.SetActionHandler("actFileOpenCombined", [form](QAction&) {
        // Unlike the dialog above, this one stays alive through the import, because OpenCombined
        // is given a pointer to the surface it holds.
        TFormImportCombined dialog(form);
        if (ExecDialog(dialog) != QDialog::Accepted || dialog.GetSourceName().empty())
            return;
        // The same literal that LoadSource stores marks a clipboard source. It is no file path, so
        // OpenCombined gets an empty name for it, and the picture comes from the dialog's surface.
        const bool clip = dialog.GetSourceName() == "/Clipboard";
        Guarded([&] {
            TFormEdit* edit = CreateEditWindow(*form);
            if (!edit->Life.OpenCombined(clip ? std::string() : dialog.GetSourceName(), &dialog.GetSource(),
                                         dialog.GetPieceSize(), dialog.GetPadding()))
                return;
            form->SetPreviewChild(edit);
            AutoZoomAndFit(*form);
        });
        form->RequestUpdate();
    }, notSpline);
}

}  // namespace kv
