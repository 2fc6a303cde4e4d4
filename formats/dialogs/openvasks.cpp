// The program's file dialogs.
#include "formats/dialogs/openvasks.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "formats/dialogs/jpgs.h"
#include "formats/dialogs/optdlgs.h"
#include "formats/filefilters.h"
#include "raster/dibsfc.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formlang.h"
#include "shell/qt/smalldlgs.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

// The preview box: the thumb where PreviewDrawRect puts it, or a text when there is none.
class TPreviewPaintBox : public QWidget {
public:
    // Builds the open and save dialogs on Qt's own file dialog and runs them modally. The base
    // class adds a bookmark bar, the open dialog a preview that a worker job reads and a polling
    // timer collects, and the save dialog an option page rebuilt whenever the file type changes.
    // Bookmarks are kept in FavFolderText, which is stored before each reload. Save options travel
    // in Fields: set before exec, shown by BuildPage and written back by done on acceptance. The
    // Execute functions create a dialog, seed it with the caller's values and hand back the choice
    // only when it was accepted.
    TPreviewPaintBox(TOpenVaskDialog* Dialog, QWidget* Parent) : QWidget(Parent), dialog_(Dialog)
    {
        setObjectName("PaintBox");
        setFixedSize(TOpenVaskDialog::PreviewBoxSide, TOpenVaskDialog::PreviewBoxSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QImage& thumb = dialog_->thumb_;
        if (thumb.isNull()) {
            // These three states mean a file was looked at but gives no picture; otherwise, as
            // with no file selected, the box says "(None)".
            const bool damaged = dialog_->preview_.State == TPreviewState::Damaged ||
                                 dialog_->preview_.State == TPreviewState::TooLarge ||
                                 dialog_->preview_.State == TPreviewState::Changing;
            const std::string text = damaged ? LangText("FileDialog", "NoPreview", "No preview")
                                             : "(" + LangText("Common", "None", "None") + ")";
            p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, Q(text));
            return;
        }
        // The rectangle is computed from the size in Facts, not from the thumb's own pixels;
        // drawImage scales the thumb to fill it.
        const TRect r = PreviewDrawRect(dialog_->preview_.Facts.Width, dialog_->preview_.Facts.Height, width(), height());
        p.drawImage(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), thumb);
    }

    void mouseDoubleClickEvent(QMouseEvent*) override { dialog_->ShowPreviewWindow(); }

private:
    TOpenVaskDialog* dialog_;
};

// ---- The bookmark bar -------------------------------------------------------------------------

TCustomOpenVaskDialog::TCustomOpenVaskDialog(QWidget* Parent, const std::string& Filter, bool Save)
    : QFileDialog(Parent)
{
    // The bookmark bar, the preview and the lookups of children such as fileTypeCombo need Qt's
    // widget dialog; a native one has no layout to extend.
    setOption(QFileDialog::DontUseNativeDialog, true);
    ShowInProgramLocale(*this);
    setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // With this option off Qt itself asks before a save replaces an existing file.
    setOption(QFileDialog::DontConfirmOverwrite, false);
    const std::string filter = ToolkitFilter(Filter);
    // masks_ has to run parallel to the name filters set below: GetDefaultExt and
    // SelectFilterByExt use one index for both.
    masks_ = ToolkitFilterMasks(filter);
    QStringList names;
    for (const QString& n : Q(filter).split(";;", Qt::SkipEmptyParts))
        names << n;
    setNameFilters(names);
    ApplyFormLanguage(this);

    FolderPanel = new QWidget(this);
    FolderPanel->setObjectName("FolderPanel");
    auto* bar = new QHBoxLayout(FolderPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    FolderLabel = new QLabel(FolderPanel);
    FolderLabel->setObjectName("FolderLabel");
    FolderCombo = new QComboBox(FolderPanel);
    FolderCombo->setObjectName("FolderCombo");
    FolderCombo->setMinimumWidth(320);
    FolderAdd = new QToolButton(FolderPanel);
    FolderAdd->setObjectName("FolderAdd");
    FolderAdd->setText("+");
    FolderDel = new QToolButton(FolderPanel);
    FolderDel->setObjectName("FolderDel");
    FolderDel->setText("...");
    FolderLabel->setBuddy(FolderCombo);
    bar->addWidget(FolderLabel);
    bar->addWidget(FolderCombo, 1);
    bar->addWidget(FolderAdd);
    bar->addWidget(FolderDel);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Every item of the toolkit's grid moves one row down; the bar takes the first row.
        std::vector<std::tuple<QLayoutItem*, int, int, int, int>> items;
        // Goes from the end, so the indices of the items not yet taken stay valid. All items come
        // out before the first goes back, which keeps moved and unmoved rows from mixing.
        for (int i = grid->count() - 1; i >= 0; --i) {
            int r, c, rs, cs;
            // The position must be read before takeAt, which removes the item from the grid.
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            items.emplace_back(grid->takeAt(i), r, c, rs, cs);
        }
        // takeAt passed the items' ownership to this code; addItem gives it back to the grid.
        for (auto& [item, r, c, rs, cs] : items)
            grid->addItem(item, r + 1, c, rs, cs);
        grid->addWidget(FolderPanel, 0, 0, 1, std::max(1, grid->columnCount()));
    }
    connect(FolderCombo, &QComboBox::activated, this, [this](int Index) { GoToBookmark(Index); });
    connect(FolderAdd, &QToolButton::clicked, this, [this] { AddBookmark(); });
    connect(FolderDel, &QToolButton::clicked, this, [this] { EditBookmarks(); });
    // The type combo's own change is followed (the toolkit tells filterSelected only for some
    // ways of choosing an entry).
    if (auto* types = findChild<QComboBox*>("fileTypeCombo"))
        connect(types, &QComboBox::currentIndexChanged, this, [this] { TypeChange(); });
    else
        connect(this, &QFileDialog::filterSelected, this, [this] { TypeChange(); });
    if (width() < 507)
        resize(507, height());
    // Both calls fill widgets made above, so they have to stay after their creation.
    UpdateLanguage();
    LoadBookmarks();
}

TCustomOpenVaskDialog::~TCustomOpenVaskDialog() = default;

void TCustomOpenVaskDialog::UpdateLanguage()
{
    FolderLabel->setText(Q(LangTextColon("Common", "Folder", "Folder")));
    // The toolkit's own labels in the language, with keys that reach the name and the type.
    setLabelText(QFileDialog::FileName, Q(LangCaption("Common", "FileName", "File name", 'N', true)));
    setLabelText(QFileDialog::FileType, Q(LangCaption("Common", "FileType", "File type", 'T', true)));
    // A label's accelerator key works only through its buddy. The two names are those of Qt's own
    // dialog widgets; where one is absent, findChild returns null and nothing breaks.
    if (auto* typeLabel = findChild<QLabel*>("fileTypeLabel"))
        typeLabel->setBuddy(findChild<QComboBox*>("fileTypeCombo"));
    FolderAdd->setToolTip(Q(LangText("FileDialog", "BookmarkAdd", "Bookmark add")));
    FolderDel->setToolTip(Q(LangText("FileDialog", "BookmarkEdit", "Bookmark edit")));
}

// Looked up by text; indexOf gives -1 when the selected filter is not in the list, so users of the
// index must check it.
int TCustomOpenVaskDialog::GetFilterIndex() const { return int(nameFilters().indexOf(selectedNameFilter())); }

std::string TCustomOpenVaskDialog::GetDefaultExt() const
{
    const int i = GetFilterIndex();
    // An index of -1 or one past masks_ gives an empty extension, and with it no default suffix.
    return i >= 0 && i < int(masks_.size()) ? FilterDefaultExt(masks_[size_t(i)]) : std::string();
}

void TCustomOpenVaskDialog::SelectFilterByExt(const std::string& Ext)
{
    const int i = IndexOfFilterExt(masks_, Ext);
    if (i < 0 || i >= nameFilters().size())
        return;
    selectNameFilter(nameFilters().at(i));
    // Selecting the filter that is already current emits no change signal, so the suffix and
    // whatever else depends on the type are updated here explicitly.
    TypeChange();
}

// Qt appends the default suffix to a name typed without an extension, so it has to follow the
// chosen type.
void TCustomOpenVaskDialog::TypeChange() { setDefaultSuffix(Q(GetDefaultExt())); }

// Gives the text as it stands in the name field, unlike GetFileName, which returns the selected
// file with its path. Empty when the dialog has no such field.
std::string TCustomOpenVaskDialog::GetFileNameText() const
{
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        return edit->text().toStdString();
    return std::string();
}

void TCustomOpenVaskDialog::SetFileNameText(const std::string& Text)
{
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        edit->setText(Q(Text));
}

std::string TCustomOpenVaskDialog::GetFileName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}

// Refills the list and the combo from FavFolderText, so changes to Bookmarks not stored before are
// lost. The combo gets one entry per folder in the same order, missing ones included, because
// GoToBookmark uses the combo's index as the index into Folders.
void TCustomOpenVaskDialog::LoadBookmarks()
{
    Bookmarks.LoadText(FavFolderText);
    FolderCombo->clear();
    const std::string missing = LangText("FileDialog", "BookmarkMissing", "missing");
    for (const std::string& f : Bookmarks.Folders) {
        if (TFolderBookmarks::IsMissing(f)) {
            // Qt::UserRole - 1 is the role under which the combo's standard model keeps an item's
            // flags; the 0 written there takes away both enabled and selectable.
            FolderCombo->addItem(Q(f + " (" + missing + ")"), Q(f));
            // Shown, but greyed: it cannot be chosen.
            FolderCombo->setItemData(FolderCombo->count() - 1, QVariant(0), Qt::UserRole - 1);
        } else {
            FolderCombo->addItem(Q(f), Q(f));
        }
    }
    // The combo is a list of places to jump to, not a display of the present folder, so no entry
    // stays current.
    FolderCombo->setCurrentIndex(-1);
}

void TCustomOpenVaskDialog::StoreBookmarks() { FavFolderText = Bookmarks.StoreText(); }

void TCustomOpenVaskDialog::AddBookmark()
{
    Bookmarks.Add(directory().absolutePath().toStdString());
    // Storing must come before loading: LoadBookmarks rereads FavFolderText and would otherwise
    // drop the folder just added.
    StoreBookmarks();
    LoadBookmarks();
}

void TCustomOpenVaskDialog::GoToBookmark(int Index)
{
    if (Index < 0 || Index >= int(Bookmarks.Folders.size()))
        return;
    const std::string folder = Bookmarks.Folders[size_t(Index)];
    FolderCombo->setCurrentIndex(-1);
    // The folder may have vanished since the combo was filled. Reloading then shows it as missing,
    // and the dialog stays in its present folder.
    if (TFolderBookmarks::IsMissing(folder)) {
        LoadBookmarks();
        return;
    }
    // The typed name is saved and put back, so it survives whatever the change of folder does to
    // the name field.
    const std::string name = GetFileNameText();
    setDirectory(Q(folder));
    SetFileNameText(name);
}

void TCustomOpenVaskDialog::EditBookmarks()
{
    // The editor is given only its parent, not the list, so the present bookmarks are stored first
    // and the text is read again afterwards.
    StoreBookmarks();
    EditFolderBookmarks(this);
    LoadBookmarks();
}

void TCustomOpenVaskDialog::done(int Result)
{
    // Result is not looked at: bookmark changes are kept when the dialog is cancelled too.
    StoreBookmarks();
    QFileDialog::done(Result);
}

void TCustomOpenVaskDialog::AddBottomWidget(QWidget* Widget)
{
    // rowCount() is the first row past those in use, so the widget lands below everything else,
    // across the full width.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(Widget, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
}

// ---- The open dialog with the preview -------------------------------------------------------------

TOpenVaskDialog::TOpenVaskDialog(QWidget* Parent, const std::string& Filter, bool Save)
    : TCustomOpenVaskDialog(Parent, Filter, Save)
{
    PicturePanel = new QWidget(this);
    PicturePanel->setObjectName("PicturePanel");
    auto* row = new QHBoxLayout(PicturePanel);
    auto* paintPanel = new QFrame(PicturePanel);
    paintPanel->setObjectName("PaintPanel");
    paintPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    paintPanel->setLineWidth(2);
    auto* inner = new QVBoxLayout(paintPanel);
    inner->setContentsMargins(2, 2, 2, 2);
    PaintBox = new TPreviewPaintBox(this, paintPanel);
    inner->addWidget(PaintBox);
    row->addWidget(paintPanel, 0, Qt::AlignTop);
    auto* info = new QVBoxLayout;
    PreviewButton = new QPushButton(PicturePanel);
    PreviewButton->setObjectName("PreviewButton");
    PreviewButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    PreviewButton->setFixedSize(23, 22);
    PreviewButton->setEnabled(false);
    PreviewButton->setToolTip(Q(LangText("Common", "Preview", "Preview")));
    PictureLabel = new QLabel(PicturePanel);
    PictureLabel->setObjectName("PictureLabel");
    PictureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(PreviewButton);
    info->addWidget(PictureLabel);
    info->addStretch(1);
    row->addLayout(info, 1);
    AddBottomWidget(PicturePanel);
    connect(PreviewButton, &QPushButton::clicked, this, [this] { ShowPreviewWindow(); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& Path) { SelectionChange(Path); });
    // The timer is only set up here; SelectionChange starts it with a job and Poll stops it.
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
}

TOpenVaskDialog::~TOpenVaskDialog() = default;

void TOpenVaskDialog::SelectionChange(const QString& Path)
{
    const std::string file = PreviewFileName(Path.toStdString());
    // Answered at once: the old picture goes, the new one is decoded on a worker.
    thumb_ = QImage();
    preview_ = TFilePreview();
    // Names the file whose preview is wanted now; ShowResult compares against it.
    previewFile_ = file;
    PictureLabel->clear();
    PreviewButton->setEnabled(false);
    PaintBox->update();
    // With no file to preview, the job for the earlier selection is cancelled and no new one
    // starts, so the box stays at "(None)".
    if (file.empty()) {
        job_.Cancel();
        return;
    }
    int side = PreviewBoxSide;  // captured by value for the worker
    // The lambda captures copies only and returns its result by value, so the worker never touches
    // the dialog.
    job_.Start([file, side](const std::atomic<bool>& Cancelled) {
        TResult r;
        r.FileName = file;
        r.Preview = ReadFilePreview(file, &Cancelled, side, side);
        // Converted on the worker, which leaves the window's thread only a move. copy() detaches
        // the thumb from the surface's pixels.
        if (r.Preview.Thumb && !r.Preview.Thumb->GetEmpty())
            r.Thumb = DIBToQImage(*r.Preview.Thumb).copy();
        return r;
    });
    poll_.start();
}

void TOpenVaskDialog::Poll()
{
    if (std::optional<TResult> r = job_.Take())
        ShowResult(*r);
    if (!job_.Busy())
        poll_.stop();
}

void TOpenVaskDialog::ShowResult(TResult& Result)
{
    // The user may have selected another file while this one was being read; a late result must
    // not appear under the new name.
    if (Result.FileName != previewFile_)
        return;
    preview_ = std::move(Result.Preview);
    if (preview_.State == TPreviewState::Shown) {
        thumb_ = std::move(Result.Thumb);
        PictureLabel->setText(Q(PreviewInfoText(preview_.Facts)).replace("\r\n", "\n"));
        PreviewButton->setEnabled(true);
    } else {
        // preview_ was replaced above even without a picture, because the paint box picks its text
        // by preview_.State.
        thumb_ = QImage();
        PictureLabel->clear();
        PreviewButton->setEnabled(false);
    }
    PaintBox->update();
}

void TOpenVaskDialog::ShowPreviewWindow()
{
    // A double click on the paint box comes here as well, where no disabled button holds it back,
    // so the picture is checked again.
    if (!preview_.Picture || preview_.Picture->GetEmpty())
        return;
    QDialog form(this, Qt::Tool);
    form.setObjectName("PreviewForm");
    form.setWindowTitle(Q(LangText("Common", "Preview", "Preview")));
    auto* lay = new QVBoxLayout(&form);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(&form);
    panel->setObjectName("Panel");
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(5, 5, 5, 5);
    auto* image = new QLabel(panel);
    image->setObjectName("Image");
    image->setScaledContents(true);
    image->setPixmap(QPixmap::fromImage(DIBToQImage(*preview_.Picture)));
    pl->addWidget(image);
    lay->addWidget(panel);
    // 10 is the panel layout's two margins of 5 and 2 the frame's line on both sides: a 300 x 200
    // picture opens at 312 x 212 and so at its real size. Resizing the window then scales it.
    form.resize(preview_.Picture->Width + 10 + 2, preview_.Picture->Height + 10 + 2);
    form.exec();
}

// ---- The save dialog with the options -------------------------------------------------------------

namespace {

// The option group: at least 176 x 170, and taller where its page needs it (the GIF page's
// comment memo), which a fixed minimum size would clip.
class TOptionGroup : public QGroupBox {
public:
    using QGroupBox::QGroupBox;
    QSize minimumSizeHint() const override { return QGroupBox::minimumSizeHint().expandedTo(QSize(176, 170)); }
};

}  // namespace

TSaveVaskDialog::TSaveVaskDialog(QWidget* Parent, const std::string& Filter) : TOpenVaskDialog(Parent, Filter, true)
{
    OptionGroup = new TOptionGroup(PicturePanel);
    OptionGroup->setObjectName("OptionGroup");
    new QVBoxLayout(OptionGroup);
    // The cast relies on the horizontal layout that TOpenVaskDialog's constructor gives
    // PicturePanel.
    static_cast<QHBoxLayout*>(PicturePanel->layout())->addWidget(OptionGroup, 0, Qt::AlignTop);
    // Hidden until BuildPage knows the file type and whether it has options.
    OptionGroup->setVisible(false);
}

void TSaveVaskDialog::showEvent(QShowEvent* Event)
{
    OptionGroup->setTitle(Q(LangText("Common", "Option", "Option")));
    // Fields and PreviewSurface are set after construction, and the page depends on both, so it is
    // built at the latest when the dialog is shown.
    TypeChange();
    TOpenVaskDialog::showEvent(Event);
}

void TSaveVaskDialog::TypeChange()
{
    const std::string ext = GetDefaultExt();
    const std::string name = GetFileNameText();
    // A name that has an extension follows the type, so photo.bmp turns into photo.png when PNG is
    // chosen. A name without one stays as typed and gets the default suffix from Qt.
    if (!ExtractFileExt(name).empty())
        SetFileNameText(SwapFileExtension(name, ext));
    BuildPage(OptionPageOf(ext));
    TOpenVaskDialog::TypeChange();
}

namespace {

QCheckBox* PageCheck(QWidget* Page, const char* Name, const std::string& Text, bool Checked)
{
    auto* box = new QCheckBox(Q(Text), Page);
    // ReadPage finds the control by this name; a name changed in one place only would silently
    // leave its option unread.
    box->setObjectName(Name);
    box->setChecked(Checked);
    Page->layout()->addWidget(box);
    return box;
}

// Appends a row of label and box as the last item of the page's vertical layout. BuildPage counts
// on that place when it puts another control beside the box. An empty Label leaves the box alone
// in its row.
QSpinBox* PageSpin(QWidget* Page, const char* Name, const std::string& Label, int Min, int Max, int Value)
{
    auto* row = new QHBoxLayout;
    auto* s = new QSpinBox(Page);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->setValue(Value);
    s->setGroupSeparatorShown(false);
    if (!Label.empty()) {
        auto* l = new QLabel(Q(Label), Page);
        l->setBuddy(s);
        row->addWidget(l);
    }
    row->addWidget(s);
    static_cast<QVBoxLayout*>(Page->layout())->addLayout(row);
    return s;
}

}  // namespace

void TSaveVaskDialog::BuildPage(TOptionPage Page)
{
    // The controls of the earlier type go; only the chosen type's exist.
    delete OptionPage;
    // A page without options returns early below, and ReadPage and done take a null OptionPage to
    // mean that there is nothing to read.
    OptionPage = nullptr;
    page_ = Page;
    // The Vsk page holds nothing but the alpha switch, so it appears only when
    // Fields.NativeAlphaSwitch allows it.
    const bool shown = Page != TOptionPage::None && (Page != TOptionPage::Vsk || Fields.NativeAlphaSwitch);
    OptionGroup->setVisible(shown);
    if (!shown)
        return;
    // The controls start from Fields, not from the page just deleted; Fields itself changes only
    // when done accepts.
    const TOptionPageValues v = PageValuesFrom(Fields, Page);
    OptionPage = new QWidget(OptionGroup);
    OptionPage->setObjectName("OptionPage");
    auto* lay = new QVBoxLayout(OptionPage);
    lay->setContentsMargins(0, 0, 0, 0);
    OptionGroup->layout()->addWidget(OptionPage);
    const std::string alpha = LangCaption("Common", "WithAlphaCh", "With alpha channel", 'A');
    auto overwrite = [&] {
        auto* row = new QHBoxLayout;
        auto* l = new QLabel(Q(LangText("FileDialog", "Overwrite", "Overwrite")), OptionPage);
        auto* c = new QComboBox(OptionPage);
        c->setObjectName("ComboOverwrite");
        // The order of the three entries is the stored value: indices 0, 1 and 2 go in and out as
        // IconSaveMode, so entries must not be reordered.
        c->addItem(Q(LangStripped("FileDialog", "IconSaveNew", "Icon save new")));
        c->addItem(Q(LangStripped("FileDialog", "IconSaveUpdate", "Icon save update")));
        c->addItem(Q(LangStripped("FileDialog", "IconSaveCustomize", "Icon save customize")));
        c->setCurrentIndex(v.IconSaveMode);
        l->setBuddy(c);
        row->addWidget(l);
        row->addWidget(c, 1);
        lay->addLayout(row);
    };
    auto hotSpot = [&] {
        // The last pixel is the highest hot spot: a picture 32 wide allows 0 to 31. Without a
        // picture the limit is 100. PageSpin sets the range before the value, so a larger stored
        // value is cut to the limit.
        const int maxX = PreviewSurface ? std::max(0, PreviewSurface->Width - 1) : 100;
        const int maxY = PreviewSurface ? std::max(0, PreviewSurface->Height - 1) : 100;
        auto stripped = [](const char* Key, const char* English) {
            return StripAccelerator(LangText("Cursor", Key, English));
        };
        PageSpin(OptionPage, "EditHotSpotX", stripped("HotSpotX", "Hot spot x"), 0, maxX, v.HotSpotX);
        PageSpin(OptionPage, "EditHotSpotY", stripped("HotSpotY", "Hot spot y"), 0, maxY, v.HotSpotY);
    };
    switch (Page) {
    case TOptionPage::Vsk:
    case TOptionPage::Bmp:
    case TOptionPage::Png:
    case TOptionPage::Tiff: PageCheck(OptionPage, "CheckAlpha", alpha, v.Alpha); break;
    case TOptionPage::Tga:
        PageCheck(OptionPage, "CheckCompressed", LangCaption("Common", "Compressed", "Compressed", 'R'), v.TgaCompressed);
        PageCheck(OptionPage, "CheckAlpha", alpha, v.Alpha);
        break;
    case TOptionPage::Gif: {
        PageCheck(OptionPage, "CheckOptimize", LangCaption("Common", "Optimize", "Optimize", 'O'), v.GifOptimize);
        PageCheck(OptionPage, "CheckInterlaced", LangCaption("Common", "Interlaced", "Interlaced", 'I'), v.GifInterlaced);
        QCheckBox* loop = PageCheck(OptionPage, "CheckLoop", LangCaption("Common", "Loop", "Loop", 'L', true), v.GifLoop);
        QSpinBox* count = PageSpin(OptionPage, "SpinLoopCount", "", 0, 65535, v.GifLoopCount);
        // Sets the starting state by hand, since toggled fires only on a later change of the box.
        count->setEnabled(v.GifLoop);
        connect(loop, &QCheckBox::toggled, count, &QSpinBox::setEnabled);
        // The count stands on its box's row, right of it.
        lay->removeWidget(loop);
        // The last item of the layout is the row PageSpin has just appended. Nothing may be added
        // to lay between that call and this line, or the cast would take a wrong item.
        auto* loopRow = static_cast<QHBoxLayout*>(lay->itemAt(lay->count() - 1)->layout());
        loopRow->insertWidget(0, loop);
        loopRow->addStretch(1);
        lay->addWidget(new QLabel(Q(LangTextColon("Common", "Comment", "Comment")), OptionPage));
        auto* memo = new TVaskMemo(OptionPage);
        memo->setObjectName("MemoComment");
        memo->SetText(v.Comment);
        // Room for three lines above the horizontal scroll bar, however little the group is.
        memo->setMinimumHeight(3 * memo->fontMetrics().lineSpacing() + 2 * int(memo->document()->documentMargin()) +
                               memo->horizontalScrollBar()->sizeHint().height() + 2 * memo->frameWidth());
        lay->addWidget(memo, 1);
        break;
    }
    case TOptionPage::Jpeg: {
        QSpinBox* quality = PageSpin(OptionPage, "EditQuality", LangCaption("Common", "Quality", "Quality", 'Q', true), 1, 100,
                                     v.JpegQuality);
        auto* more = new QPushButton("...", OptionPage);
        more->setObjectName("BtnJpegOptions");
        more->setFixedSize(20, 20);
        // Again the row made by PageSpin is the last item, so the button lands beside the quality.
        static_cast<QHBoxLayout*>(lay->itemAt(lay->count() - 1)->layout())->addWidget(more);
        // quality and the button are children of the same page and are deleted together, so the
        // captured pointer is valid whenever the button can be clicked.
        connect(more, &QPushButton::clicked, this, [this, quality] {
            TFormJpeg form(this);
            form.SetQuality(quality->value());
            // The page has its own progressive box, so the switch is hidden here and only the
            // quality is taken over.
            form.CheckProg->setVisible(false);
            // PreviewSurface may be null; SetImage then does nothing and the form works without a
            // picture.
            form.SetImage(PreviewSurface);
            if (form.exec() == QDialog::Accepted)
                quality->setValue(form.GetQuality());
        });
        PageCheck(OptionPage, "CheckProgressive", LangCaption("Common", "Progressive", "Progressive", 'G'), v.JpegProgressive);
        break;
    }
    case TOptionPage::Ico:
        overwrite();
        PageCheck(OptionPage, "CheckAlpha", alpha, v.Alpha);
        break;
    case TOptionPage::Cur:
        overwrite();
        hotSpot();
        PageCheck(OptionPage, "CheckAlpha", alpha, v.Alpha);
        break;
    case TOptionPage::Ani:
        hotSpot();
        PageCheck(OptionPage, "CheckAlpha", alpha, v.Alpha);
        break;
    case TOptionPage::None: break;
    }
    // Takes up the spare height, so the controls stay together at the top of the page.
    lay->addStretch(1);
    // The options come right after the type list in the tab order.
    QWidget* previous = findChild<QComboBox*>("fileTypeCombo");
    // Each setTabOrder call links one pair, so previous moves along with the chain. Widgets that
    // Tab does not reach or that pass their focus on are skipped; without the type combo, previous
    // is null and the order stays as built.
    for (QWidget* w : OptionPage->findChildren<QWidget*>()) {
        if (!previous || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        setTabOrder(previous, w);
        previous = w;
    }
}

// Starts from the values in Fields and replaces those whose control is found by name. A control
// the page does not have leaves its value alone, so one run of lookups serves every type.
TOptionPageValues TSaveVaskDialog::ReadPage() const
{
    TOptionPageValues v = PageValuesFrom(Fields, page_);
    if (!OptionPage)
        return v;
    auto check = [&](const char* Name, bool& Out) {
        if (auto* c = OptionPage->findChild<QCheckBox*>(Name))
            Out = c->isChecked();
    };
    auto spin = [&](const char* Name, int& Out) {
        if (auto* s = OptionPage->findChild<QSpinBox*>(Name))
            Out = s->value();
    };
    check("CheckAlpha", v.Alpha);
    check("CheckOptimize", v.GifOptimize);
    check("CheckInterlaced", v.GifInterlaced);
    check("CheckLoop", v.GifLoop);
    spin("SpinLoopCount", v.GifLoopCount);
    if (auto* memo = OptionPage->findChild<TVaskMemo*>("MemoComment"))
        v.Comment = memo->GetText();
    spin("EditQuality", v.JpegQuality);
    check("CheckProgressive", v.JpegProgressive);
    check("CheckCompressed", v.TgaCompressed);
    spin("EditHotSpotX", v.HotSpotX);
    spin("EditHotSpotY", v.HotSpotY);
    if (auto* c = OptionPage->findChild<QComboBox*>("ComboOverwrite"))
        v.IconSaveMode = c->currentIndex();
    return v;
}

void TSaveVaskDialog::done(int Result)
{
    // Runs before the base class closes the dialog and only on acceptance, so after a cancel
    // Fields still holds what the caller put in.
    if (Result == QDialog::Accepted && OptionPage)
        PageValuesTo(ReadPage(), page_, Fields);
    TOpenVaskDialog::done(Result);
}

// ---- The plain dialogs ---------------------------------------------------------------------------

TMvOpenDialog::TMvOpenDialog(QWidget* Parent, const std::string& Filter, bool Save)
    : TCustomOpenVaskDialog(Parent, Filter, Save)
{
}

TMvSaveDialog::TMvSaveDialog(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt)
    : TMvOpenDialog(Parent, Filter, true)
{
    // The caller's extension holds until the user changes the type; TypeChange then sets the one
    // of the chosen filter.
    setDefaultSuffix(Q(DefaultExt));
}

// ---- Execute ----------------------------------------------------------------------------------------

namespace {

// The active window may be null as well; the dialog is then a window of its own.
QWidget* Owner(QWidget* Parent) { return Parent ? Parent : QApplication::activeWindow(); }

void StartAt(QFileDialog& Dialog, const std::string& FileName)
{
    if (FileName.empty())
        return;
    // A name with a path also takes the dialog to that folder; with an empty name Qt's own
    // starting folder stays.
    Dialog.selectFile(Q(FileName));
}

}  // namespace

bool ExecuteOpenImageDialog(QWidget* Parent, std::string& FileName, int& FilterIndex)
{
    // Without a filter list the dialog still opens and accepts any file.
    const std::string filter = FileFilters ? FileFilters->GetOpenFilter() : std::string("All|*.*");
    TOpenVaskDialog dialog(Owner(Parent), filter);
    // An index outside the list, such as -1, leaves the dialog's first filter selected.
    if (FilterIndex >= 0 && FilterIndex < dialog.nameFilters().size())
        dialog.selectNameFilter(dialog.nameFilters().at(FilterIndex));
    StartAt(dialog, FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    FileName = dialog.GetFileName();
    FilterIndex = dialog.GetFilterIndex();
    return !FileName.empty();
}

bool ExecuteSaveImageDialog(QWidget* Parent, TSaveImageChoice& Choice, const TDIBSurface* Preview)
{
    TVaskFileFilterList builtIn;
    const std::string filter = (FileFilters ? *FileFilters : builtIn).GetSaveFilter();
    TSaveVaskDialog dialog(Owner(Parent), filter);
    // Both fields are set before a filter is selected, since a change of type may already build
    // the option page from them.
    dialog.Fields = Choice.Options;
    dialog.PreviewSurface = Preview;
    // A given extension takes precedence over the filter index. Choice.Ext is kept without the
    // dot, so "png" is looked up as ".png".
    if (!Choice.Ext.empty())
        dialog.SelectFilterByExt("." + Choice.Ext);
    else if (Choice.FilterIndex >= 0 && Choice.FilterIndex < dialog.nameFilters().size())
        dialog.selectNameFilter(dialog.nameFilters().at(Choice.FilterIndex));
    StartAt(dialog, Choice.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const std::string file = dialog.GetFileName();
    // Choice is written only past this point, so a result of false leaves all of it as it was.
    if (file.empty())
        return false;
    Choice.FileName = file;
    Choice.FilterIndex = dialog.GetFilterIndex();
    Choice.Ext = dialog.GetDefaultExt();
    // done has already copied the page's controls into Fields by the time exec returns.
    Choice.Options = dialog.Fields;
    return true;
}

bool ExecuteOpenFileDialog(QWidget* Parent, const std::string& Filter, std::string& FileName)
{
    TMvOpenDialog dialog(Owner(Parent), Filter);
    StartAt(dialog, FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // After an acceptance FileName is replaced in any case; an empty name then counts as no
    // choice.
    FileName = dialog.GetFileName();
    return !FileName.empty();
}

bool ExecuteSaveFileDialog(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt,
                           std::string& FileName)
{
    TMvSaveDialog dialog(Owner(Parent), Filter, DefaultExt);
    StartAt(dialog, FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    FileName = dialog.GetFileName();
    return !FileName.empty();
}

std::string PaletteSaveFilter()
{
    const std::string palette = LangText("Common", "Palette", "Palette");
    const std::string table = LangText("Common", "ColorTable", "Color table");
    // Texts and masks alternate between the bars, the form the dialogs' constructor turns into
    // Qt's filters. Only the words are translated; a bar inside one of them would shift every pair
    // after it.
    return palette + " (*.pal)|*.pal|Adobe " + table + " (*.act)|*.act|D-Pixed " + palette + " (*.dpf)|*.dpf";
}

}  // namespace kv
