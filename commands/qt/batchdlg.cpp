// The batch conversion dialog and its command.
#include "commands/qt/batchdlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "commands/qt/dialogparts.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/guarded.h"
#include "formats/dialogs/selectfile.h"
#include "formats/filefilters.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvcommands.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// What the dialog keeps for the rest of the run.
TBatchDialogValues Remembered;

// Fills the combo box in the order of Items and gives it no item data, so an entry's position is
// its meaning. The dialog stores and reads these boxes by index, so reordering a list changes what
// a remembered value selects.
QComboBox* ListCombo(QWidget* Parent, const char* Name, const std::vector<std::string>& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(Name);
    for (const std::string& item : Items)
        c->addItem(Q(item));
    return c;
}

// Both limits are included. QSpinBox forces later values into the range, so with limits 1 and 100
// a setValue(120) leaves 100; the constructor relies on this when it restores remembered numbers.
QSpinBox* Spin(QWidget* Parent, const char* Name, int Low, int High)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Low, High);
    return s;
}

// Key is looked up in the "Common" language section, Fallback is the English text, and Letter is
// the shortcut letter passed on to LangCaption.
QCheckBox* Check(QWidget* Parent, const char* Name, const std::string& Key, const char* Fallback, char Letter)
{
    auto* c = new QCheckBox(Q(LangCaption("Common", Key, Fallback, Letter)), Parent);
    c->setObjectName(Name);
    return c;
}

QPushButton* Button(QWidget* Parent, const char* Name, const std::string& Text)
{
    return DialogButton(Parent, Name, Text);
}

// A folder edit with its two buttons in a row.
QWidget* FolderRow(QWidget* Parent, QLineEdit* Edit, QPushButton* Browse, QPushButton* Same)
{
    // The edit and the buttons were created on the tab page; adding them to this layout moves them
    // under the row widget, which then owns them. The pointers kept by the dialog stay valid. Only
    // the edit has a stretch factor, so it takes the spare width.
    auto* row = new QWidget(Parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(Edit, 1);
    l->addWidget(Browse);
    l->addWidget(Same);
    return row;
}

}  // namespace

// Builds the three tabs, puts back the remembered values and only then connects the signals, so
// that restoring a value does not run a handler halfway through construction. The two refresh
// calls at the end make up for the signals that were not listened to.
TFormBatch::TFormBatch(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormBatch");
    setWindowTitle(Q(LangStripped("ActionName", "FileBatchConversion", "Batch Conversion")));
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");

    // ---- Input ----
    auto* input = new QWidget(PageControl);
    input->setObjectName("TabInput");
    DirList = new QLineEdit(input);
    DirList->setObjectName("DirList");
    btnInpBrowse = Button(input, "btnInpBrowse", LangText("Batch", "BrowseFolder", "Browse folder"));
    btnInpDirSame = Button(input, "btnInpDirSame", LangText("Batch", "SameAsOutput", "Same as output"));
    Filter = new QComboBox(input);
    Filter->setObjectName("Filter");
    // FileFilters may be null; the dialog then offers a single entry for all files.
    const std::string importFilter = FileFilters ? FileFilters->GetImportFilter() : std::string("All|*.*");
    // The masks travel as item data beside the visible name, and RefreshFileList reads them from
    // there. The visible text can thus be translated freely.
    for (const auto& [name, masks] : SplitFilterPairs(importFilter))
        Filter->addItem(Q(name), Q(masks));
    FileList = new QListWidget(input);
    FileList->setObjectName("FileList");
    // Extended selection allows ranges and single additions with Shift and Ctrl; Run converts just
    // the selected rows.
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* inForm = new QFormLayout(input);
    inForm->addRow(Q(LangCaption("Common", "Folder", "Folder", 'O', true)), FolderRow(input, DirList, btnInpBrowse, btnInpDirSame));
    inForm->addRow(Q(LangCaption("Common", "FileType", "File type", 'T', true)), Filter);
    inForm->addRow(Q(LangCaption("Common", "File", "File", 'F', true)), FileList);
    PageControl->addTab(input, Q(LangText("Batch", "Input", "Input")));

    // ---- Output ----
    auto* output = new QWidget(PageControl);
    output->setObjectName("TabOutput");
    DirOut = new QLineEdit(output);
    DirOut->setObjectName("DirOut");
    btnOutBrowse = Button(output, "btnOutBrowse", LangText("Batch", "BrowseFolder", "Browse folder"));
    btnOutDirSame = Button(output, "btnOutDirSame", LangText("Batch", "SameAsInput", "Same as input"));
    FilterOut = new QComboBox(output);
    FilterOut->setObjectName("FilterOut");
    // The position in this list is what GetValues returns as OutputType, so the order of
    // BatchOutputFilter matters here.
    for (const auto& [name, masks] : SplitFilterPairs(BatchOutputFilter))
        FilterOut->addItem(Q(name), Q(masks));
    // The index is the overwrite policy handed to BatchOverwriteAnswer: 0 asks, 1 skips, 2
    // overwrites.
    ComboOver = ListCombo(output, "ComboOver",
                          {LangText("Batch", "OverwriteConfirm", "Confirm"), LangText("Batch", "OverwriteSkip", "Skip"),
                           LangText("Batch", "OverwriteAny", "Overwrite any files")});
    btnRun = Button(output, "btnRun", LangCaption("Batch", "Convert", "Convert", 'N'));
    btnAbort = Button(output, "btnAbort", LangCaption("Common", "Abort", "Abort", 'A'));
    Progress = new QProgressBar(output);
    Progress->setObjectName("Progress");
    // OnProgress passes its percentage straight to this bar, hence the range of 0 to 100.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Memo = new QPlainTextEdit(output);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    auto* outForm = new QFormLayout(output);
    outForm->addRow(Q(LangCaption("Common", "Folder", "Folder", 'F', true)), FolderRow(output, DirOut, btnOutBrowse, btnOutDirSame));
    outForm->addRow(Q(LangCaption("Common", "FileType", "File type", 'T', true)), FilterOut);
    outForm->addRow(Q(LangCaption("Batch", "WhenOverwrite", "When overwriting", 'W', true)), ComboOver);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(btnRun);
    runRow->addWidget(btnAbort);
    runRow->addWidget(Progress, 1);
    outForm->addRow(runRow);
    outForm->addRow(Memo);
    PageControl->addTab(output, Q(LangText("Batch", "Output", "Output")));

    // ---- Options ----
    auto* options = new QWidget(PageControl);
    options->setObjectName("TabOption");
    auto* groupSize = new QGroupBox(Q(LangText("Common", "Size", "Size")), options);
    groupSize->setObjectName("GroupSize");
    // UpdateVisibility tests these positions as plain numbers: 0 keeps the size, 1 and 2 use width
    // and height, 3 uses the percentage.
    ComboResample = ListCombo(groupSize, "ComboResample",
                              {LangText("Batch", "ResampleOriginal", "Original size"),
                               LangText("Batch", "ResampleSize", "Size"),
                               LangText("Batch", "ResampleSizeAspect", "Size, keeping the aspect ratio"),
                               LangText("Batch", "ResamplePercent", "Percent")});
    // Width and height sit in a panel of their own, so a single setVisible call hides both spin
    // boxes along with their labels. The percent and transparent value panels work the same way.
    PanelSize = new QWidget(groupSize);
    PanelSize->setObjectName("PanelSize");
    UpDownWd = Spin(PanelSize, "UpDownWd", 1, 9999);
    UpDownHt = Spin(PanelSize, "UpDownHt", 1, 1000);
    auto* sizeRow = new QHBoxLayout(PanelSize);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->addWidget(new QLabel(Q(LangCaption("Common", "Width", "Width", 'W', true)), PanelSize));
    sizeRow->addWidget(UpDownWd);
    sizeRow->addWidget(new QLabel(Q(LangCaption("Common", "Height", "Height", 'H', true)), PanelSize));
    sizeRow->addWidget(UpDownHt);
    PanelPercent = new QWidget(groupSize);
    PanelPercent->setObjectName("PanelPercent");
    UpDownPer = Spin(PanelPercent, "UpDownPer", 1, 9999);
    UpDownPer->setSuffix(" %");
    auto* perRow = new QHBoxLayout(PanelPercent);
    perRow->setContentsMargins(0, 0, 0, 0);
    perRow->addWidget(UpDownPer);
    perRow->addStretch(1);
    CheckSmooth = new QCheckBox(Q(LangCaption("Resample", "Smooth", "Smooth", 'S')), groupSize);
    CheckSmooth->setObjectName("CheckSmooth");
    auto* sizeForm = new QFormLayout(groupSize);
    sizeForm->addRow(Q(LangCaption("ActionName", CommandNames[99], "Resample", 'R', true)), ComboResample);
    sizeForm->addRow(PanelSize);
    sizeForm->addRow(PanelPercent);
    sizeForm->addRow(CheckSmooth);

    auto* groupColor = new QGroupBox(Q(LangText("Common", "Color", "Color")), options);
    groupColor->setObjectName("GroupColor");
    // The first entry keeps the depth of the source, and the loop adds six more, so valid indices
    // run from 0 to 6. The language key serves as its own fallback text, which means a missing
    // translation shows "Format8" and the like.
    std::vector<std::string> depths{LangText("Batch", "ColorDepthOriginal", "Original depth")};
    for (const char* key : {"Format1", "Format4", "Format8", "Format15", "Format16", "Format24"})
        depths.push_back(LangText("ColorDepth", key, key));
    ComboDepth = ListCombo(groupColor, "ComboDepth", depths);
    CheckDither = Check(groupColor, "CheckDither", "Dither", "Dither", 'D');
    CheckGray = Check(groupColor, "CheckGray", "Grayscale", "Grayscale", 'G');
    CheckAlpha = Check(groupColor, "CheckAlpha", "AlphaCh", "Alpha channel", 'W');
    // The third, partially checked state is a choice of its own, stored as AlphaState 2. Without
    // the tristate setting a user who left that state could not click back to it.
    CheckAlpha->setTristate(true);
    LabelPalFile = new QLabel(Q(LangCaption("Common", "PaletteFile", "Palette file", 'A', true)), groupColor);
    LabelPalFile->setObjectName("LabelPalFile");
    EditPalFile = new TSelectFileEdit(groupColor);
    EditPalFile->setObjectName("EditPalFile");
    EditPalFile->EditType = TSelectFileEditType::etOpen;
    EditPalFile->Mask = "Palette File (*.pal)|*.pal";
    // The buddy is the inner edit, not the compound widget, so the label's shortcut puts the
    // cursor straight into the text field.
    LabelPalFile->setBuddy(EditPalFile->Edit);
    CheckPalMatch = Check(groupColor, "CheckPalMatch", "MatchPixels", "Match pixels", 'C');
    // Seven entries, indices 0 to 6, stored as TransMode. The one at BatchTransValue brings up
    // PanelTrans with its number field.
    ComboTrans = ListCombo(groupColor, "ComboTrans",
                           {LangText("Batch", "TransparentOriginal", "Original"), LangText("Batch", "TransparentNone", "None"),
                            LangText("Batch", "TransparentValue", "Value"),
                            LangText("Batch", "TransparentTopLeft", "Top left"),
                            LangText("Batch", "TransparentTopRight", "Top right"),
                            LangText("Batch", "TransparentBottomLeft", "Bottom left"),
                            LangText("Batch", "TransparentBottomRight", "Bottom right")});
    PanelTrans = new QWidget(groupColor);
    PanelTrans->setObjectName("PanelTrans");
    UpDownTrans = Spin(PanelTrans, "UpDownTrans", 0, 255);
    auto* transRow = new QHBoxLayout(PanelTrans);
    transRow->setContentsMargins(0, 0, 0, 0);
    transRow->addWidget(new QLabel(Q(LangCaption("Common", "Value", "Value", 'V', true)), PanelTrans));
    transRow->addWidget(UpDownTrans);
    transRow->addStretch(1);
    auto* colorForm = new QFormLayout(groupColor);
    colorForm->addRow(Q(LangCaption("Common", "ColorDepth", "Color depth", 'L', true)), ComboDepth);
    colorForm->addRow(CheckDither);
    colorForm->addRow(CheckGray);
    colorForm->addRow(CheckAlpha);
    colorForm->addRow(LabelPalFile, EditPalFile);
    colorForm->addRow(CheckPalMatch);
    colorForm->addRow(Q(LangCaption("Common", "TransparentColor", "Transparent color", 'T')), ComboTrans);
    colorForm->addRow(PanelTrans);

    UpDownQuality = Spin(options, "UpDownQuality", 1, 100);
    CheckProg = Check(options, "CheckProg", "Progressive", "Progressive", 'P');
    CheckComp = Check(options, "CheckComp", "Compressed", "Compressed", 'M');
    CheckGif = Check(options, "CheckGif", "Optimize", "Optimize", 'O');
    CheckInt = Check(options, "CheckInt", "Interlaced", "Interlaced", 'I');
    MemoCom = new QPlainTextEdit(options);
    MemoCom->setObjectName("MemoCom");
    MemoCom->setMaximumHeight(60);
    auto* rest = new QFormLayout;
    rest->addRow(Q("JPEG " + LangCaption("Common", "Quality", "Quality", 'Q', true)), UpDownQuality);
    rest->addRow(CheckProg);
    rest->addRow(Q("TGA"), CheckComp);
    rest->addRow(Q("GIF"), CheckGif);
    rest->addRow(CheckInt);
    rest->addRow(Q(LangTextColon("Common", "Comment", "Comment")), MemoCom);
    auto* optLayout = new QHBoxLayout(options);
    auto* leftCol = new QVBoxLayout;
    leftCol->addWidget(groupSize);
    leftCol->addLayout(rest);
    leftCol->addStretch(1);
    optLayout->addLayout(leftCol);
    optLayout->addWidget(groupColor);
    PageControl->addTab(options, Q(LangText("Common", "Option", "Option")));

    btnClose = Button(this, "btnClose", LangCaption("Common", "Close", "Close", 'C'));
    auto* main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(ButtonRow({}, {btnClose}));

    // The remembered values and the folders of the settings, where they exist.
    const TBatchDialogValues& v = Remembered;
    // A folder that has since been removed or renamed is not shown, and the edit stays empty; the
    // file list is then empty too.
    if (!BatchInp.empty() && QFileInfo(Q(BatchInp)).isDir())
        DirList->setText(Q(BatchInp));
    if (!BatchOut.empty() && QFileInfo(Q(BatchOut)).isDir())
        DirOut->setText(Q(BatchOut));
    // An index outside the list would leave a combo box with no selection, and GetValues would
    // then return -1. The clamp prevents that: for ComboResample, with entries 0 to 3, a stored 7
    // selects 3.
    FilterOut->setCurrentIndex(std::clamp(v.OutputType, 0, FilterOut->count() - 1));
    ComboOver->setCurrentIndex(std::clamp(v.Overwrite, 0, 2));
    ComboResample->setCurrentIndex(std::clamp(v.ResampleMode, 0, 3));
    // No clamp is needed for the numbers, because the spin boxes apply their own ranges.
    UpDownWd->setValue(v.Width);
    UpDownHt->setValue(v.Height);
    UpDownPer->setValue(v.Percent);
    CheckSmooth->setChecked(v.Smooth);
    ComboDepth->setCurrentIndex(std::clamp(v.DepthItem, 0, 6));
    CheckDither->setChecked(v.Dither);
    CheckGray->setChecked(v.Greyscale);
    // 1 is checked, 0 is unchecked and any other number becomes the partial state. GetValues does
    // the reverse and writes 2 for the partial state, so a value survives closing and reopening
    // the dialog.
    CheckAlpha->setCheckState(v.AlphaState == 1 ? Qt::Checked : v.AlphaState == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
    EditPalFile->SetText(v.PaletteFile);
    CheckPalMatch->setChecked(v.MatchPixels);
    ComboTrans->setCurrentIndex(std::clamp(v.TransMode, 0, 6));
    UpDownTrans->setValue(v.TransValue);
    CheckGif->setChecked(v.GifOptimize);
    CheckInt->setChecked(v.GifInterlaced);
    MemoCom->setPlainText(Q(v.GifComment));
    UpDownQuality->setValue(v.JpegQuality);
    CheckProg->setChecked(v.JpegProgressive);
    CheckComp->setChecked(v.TgaCompressed);
    btnAbort->setEnabled(false);

    // Each edit of the folder text, typed or set by Browse or the Same button, lists the folder
    // again. While a path is being typed and does not name a folder yet, the list is simply empty.
    connect(DirList, &QLineEdit::textChanged, this, [this] { RefreshFileList(); });
    connect(Filter, &QComboBox::currentIndexChanged, this, [this] { RefreshFileList(); });
    connect(btnInpBrowse, &QPushButton::clicked, this, [this] { Browse(DirList); });
    connect(btnOutBrowse, &QPushButton::clicked, this, [this] { Browse(DirOut); });
    // Copies the text as it is, without checking it. If the text differs, textChanged follows and
    // the files are listed again.
    connect(btnInpDirSame, &QPushButton::clicked, this, [this] { DirList->setText(DirOut->text()); });
    connect(btnOutDirSame, &QPushButton::clicked, this, [this] { DirOut->setText(DirList->text()); });
    connect(btnRun, &QPushButton::clicked, this, [this] { Run(); });
    // The click only raises a flag. The run learns of it through its callbacks, so it ends at the
    // next point where the conversion asks, not at once.
    connect(btnAbort, &QPushButton::clicked, this, [this] { abort_ = true; });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });
    // These five controls are the ones UpdateVisibility reads, so a new rule there that depends on
    // another control needs a connection here as well.
    connect(ComboResample, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    connect(ComboDepth, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    connect(ComboTrans, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    connect(CheckDither, &QCheckBox::toggled, this, [this] { UpdateVisibility(); });
    connect(CheckGray, &QCheckBox::toggled, this, [this] { UpdateVisibility(); });
    RefreshFileList();
    UpdateVisibility();
    // The dialog starts where the user picks the files.
    FileList->setFocus();
}

// The list is rebuilt from nothing, so any selection is lost. Clearing comes before the folder
// test, so that an empty or unknown folder does not keep showing the files of the previous one.
void TFormBatch::RefreshFileList()
{
    FileList->clear();
    const QString folder = DirList->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    // One file type can hold several masks: "*.jpg;*.jpeg" becomes two name filters. Empty parts
    // are dropped, so a trailing semicolon adds no blank filter.
    const QStringList masks = Filter->currentData().toString().split(';', Qt::SkipEmptyParts);
    QDir dir(folder);
    // Only names are stored in the list, without the folder; Run puts the path together from
    // DirList. Subfolders are not searched, and the sorting ignores case.
    for (const QString& name : dir.entryList(masks, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase))
        FileList->addItem(name);
}

// Works out the whole state from the controls each time, so it can be called in any order and
// repeatedly. Hiding a control does not change its value, and GetValues still reports it.
void TFormBatch::UpdateVisibility()
{
    const int mode = ComboResample->currentIndex();
    // With mode 2 the size panel and the smooth box are shown and the percent panel is hidden;
    // with mode 0 all three are hidden.
    PanelSize->setVisible(mode == 1 || mode == 2);
    PanelPercent->setVisible(mode == 3);
    CheckSmooth->setVisible(mode != 0);
    const int depth = ComboDepth->currentIndex();
    CheckDither->setVisible(BatchDitherShown(depth));
    // The check states count even when CheckDither has just been hidden, which is why the depth is
    // passed along with them.
    const bool palette = BatchPaletteShown(depth, CheckDither->isChecked(), CheckGray->isChecked());
    LabelPalFile->setVisible(palette);
    EditPalFile->setVisible(palette);
    CheckPalMatch->setVisible(palette);
    PanelTrans->setVisible(ComboTrans->currentIndex() == BatchTransValue);
}

// The counterpart of the restore block in the constructor. A new option has to be added in both
// places, or it is lost between two openings of the dialog. The folders are not part of it;
// StoreValues and Run read those from the edits.
TBatchDialogValues TFormBatch::GetValues() const
{
    TBatchDialogValues v;
    v.OutputType = FilterOut->currentIndex();
    v.Overwrite = ComboOver->currentIndex();
    v.ResampleMode = ComboResample->currentIndex();
    v.Width = UpDownWd->value();
    v.Height = UpDownHt->value();
    v.Percent = UpDownPer->value();
    v.Smooth = CheckSmooth->isChecked();
    v.DepthItem = ComboDepth->currentIndex();
    v.Dither = CheckDither->isChecked();
    v.Greyscale = CheckGray->isChecked();
    v.AlphaState = CheckAlpha->checkState() == Qt::Checked ? 1 : CheckAlpha->checkState() == Qt::Unchecked ? 0 : 2;
    v.PaletteFile = EditPalFile->GetText();
    v.MatchPixels = CheckPalMatch->isChecked();
    v.TransMode = ComboTrans->currentIndex();
    v.TransValue = UpDownTrans->value();
    v.GifOptimize = CheckGif->isChecked();
    v.GifInterlaced = CheckInt->isChecked();
    v.GifComment = MemoCom->toPlainText().toStdString();
    v.JpegQuality = UpDownQuality->value();
    v.JpegProgressive = CheckProg->isChecked();
    v.TgaCompressed = CheckComp->isChecked();
    return v;
}

// Switches the controls between idle and running. Events are processed during a run, so whatever
// stays enabled can be used in the middle of it; Abort is the one button enabled only then.
// Disabling the tab bar keeps it from leading to the input and option pages.
void TFormBatch::SetRunning(bool Value)
{
    running_ = Value;
    btnRun->setEnabled(!Value);
    DirOut->setEnabled(!Value);
    btnOutBrowse->setEnabled(!Value);
    btnOutDirSame->setEnabled(!Value);
    FilterOut->setEnabled(!Value);
    btnClose->setEnabled(!Value);
    PageControl->tabBar()->setEnabled(!Value);
    btnAbort->setEnabled(Value);
}

// Runs the whole conversion inside this call, on the thread of the dialog. Events come in through
// OnIdle meanwhile, so the running_ test is needed to stop a second run from starting inside the
// first.
void TFormBatch::Run()
{
    if (running_)
        return;
    SetRunning(true);
    // Cleared for each run; otherwise an abort of the previous run would stop this one at its
    // first callback.
    abort_ = false;
    Memo->clear();
    Guarded([&] {
        TBatchConv conv;
        const std::string folder = DirList->text().toStdString();
        // A slash is added only where it is missing: "/in" and "/in/" both give "/in/a.png" for
        // a.png. With an empty folder the name stands alone.
        for (int i = 0; i < FileList->count(); ++i)
            if (FileList->item(i)->isSelected())
                conv.FileList.push_back(folder + (folder.empty() || folder.back() == '/' ? "" : "/") +
                                        FileList->item(i)->text().toStdString());
        // Leaves only the lambda, so SetRunning(false) below still runs and the dialog becomes
        // usable again.
        if (conv.FileList.empty())
            return;
        conv.SetOutputFolder(DirOut->text().toStdString());
        // The options are read once, before the start.
        ApplyBatchValues(GetValues(), conv);
        // Copied into the callback by value, because ComboOver stays enabled during the run: a
        // change made there counts from the next run on.
        const int policy = ComboOver->currentIndex();
        conv.OnOverwrite = [this, policy](TBatchConv&, const std::string& Path, bool WrittenInRun, bool& Abort,
                                          bool& Skip) {
            // The question is passed as a function, so a message box appears only if
            // BatchOverwriteAnswer calls it. That function gets the policy, whether this run wrote
            // the file itself, and the abort flag, and it fills Abort and Skip.
            BatchOverwriteAnswer(policy, WrittenInRun, abort_, [&] {
                if (AskOverwrite)
                    return AskOverwrite(Path);
                std::string text = LangText("Batch", "Overwrite", "%s already exists. Overwrite it?");
                // Only the first "%s" is replaced; a translation without it is shown unchanged
                // instead of failing. The path is inserted as plain text, so percent signs in a
                // file name do no harm.
                if (const size_t at = text.find("%s"); at != std::string::npos)
                    text.replace(at, 2, Path);
                return ShowMessageBox(text, "Korvelle", TMsgDlgType::Confirmation, mbYesNoCancel, mrNo);
            }, Abort, Skip);
        };
        // Carries news both ways: percentage and text go to the dialog, and the abort flag goes
        // back to the conversion.
        conv.OnProgress = [this](TBatchConv&, const std::string& Text, bool& Abort, int Percent) {
            Progress->setValue(Percent);
            Memo->appendPlainText(Q(Text));
            Abort = abort_;
        };
        // The loop occupies the main thread, so without this the window would not repaint and the
        // click on Abort would not reach its handler. It is also the way other clicks can arrive
        // during a run, which SetRunning and done guard against.
        conv.OnIdle = [] { QApplication::processEvents(); };
        conv.Run();
    });
    SetRunning(false);
    Progress->setValue(0);
    // Convert had the focus; it goes back there from wherever the disabled buttons sent it.
    btnRun->setFocus();
}

// Serves both folder edits. Cancelling leaves the edit as it was, and so does a choice that is not
// a folder in the end.
void TFormBatch::Browse(QLineEdit* Edit)
{
    std::string chosen = BrowseForFolder(LangStripped("Batch", "BrowseFolder", "Browse folder"), Edit->text().toStdString());
    if (chosen.empty())
        return;
    // An empty result means there is nothing to resolve, and the chosen path itself is kept. The
    // folder test comes after this step, since a link may lead to a file.
    if (const std::string target = ResolveShellLink(chosen); !target.empty())
        chosen = target;
    if (QFileInfo(Q(chosen)).isDir())
        Edit->setText(Q(chosen));
}

// Const for the dialog, but it writes the namespace variables that the next TFormBatch reads in
// its constructor. The folders are stored unchecked; the constructor tests them.
void TFormBatch::StoreValues() const
{
    Remembered = GetValues();
    BatchInp = DirList->text().toStdString();
    BatchOut = DirOut->text().toStdString();
}

void TFormBatch::done(int Result)
{
    // No closing while a run goes on: the run's loop lives on this dialog.
    if (running_)
        return;
    // Stored for any result, because the dialog has no OK: Close calls reject, and the choices
    // should outlast it.
    StoreValues();
    TFormLang::done(Result);
}

void InstallBatchCommand(TFormMain& Form)
{
    // The handler outlives this call, so it holds a copy of the pointer. Form must exist for as
    // long as the action can be triggered.
    TFormMain* form = &Form;
    Form.SetActionHandler("actFileBatch", [form](QAction&) {
        TFormBatch dialog(form);
        // The dialog lives on the stack until ExecDialog returns. The second function keeps the
        // action enabled without a condition, since the command needs no open image.
        ExecDialog(dialog);
    }, [](QAction& A) { A.setEnabled(true); });
}

}  // namespace kv
