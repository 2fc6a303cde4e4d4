// The sprite extraction window: its controls, the worker's reports on the window's thread,
// the list of sprites and the three ways of extracting them.
#include "commands/qt/sprextractsqt.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "commands/qt/filecmdsqt.h"
#include "commands/qt/guarded.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "platform/msgbox.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// Loads a sheet from a file or the clipboard, finds its sprites and turns the checked ones into
// documents or files. A detection has three stages: preparing_ copies the sheet in slices, worker_
// searches it on another thread while the preview's board is filled, and listing_ turns the
// results into sprites and rows. The timer work_ drives the slices on the window's thread.
// sprites_, thumbs_ and the list's rows share one index, so a change of order or number has to
// reach all three. filling_ marks changes to rows made by code.
TFormExtractSprites* theWindow = nullptr;
// The previews' zoom, kept between openings for the run.
double previewZoom = 1.0;
// The longest piece of work a turn of the event loop does during a detection, in ms: a
// quarter of a display frame, so that the window answers within one frame on a busy machine.
constexpr int SliceMs = 4;
// The list's items put into it at once: each insertion lays all of them out again.
constexpr size_t ItemsPerSlice = 2048;

// ExSprExt stores a position in this array, so a new order would change what a stored setting
// means. Extract cuts off the star: "*.png" becomes ".png".
const char* const ExtItems[] = {"*.vsk", "*.bmp", "*.dib", "*.jpg", "*.gif", "*.png",
                                "*.tga", "*.tif", "*.ico", "*.cur", "*.ani"};

QIcon ThumbIcon(const TSpriteThumb& T)
{
    constexpr int side = TSpriteThumb::Side;
    QImage img(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const size_t i = size_t(y) * side + x;
            // Three colour bytes but one mask byte per pixel, hence the two ways of indexing. A
            // mask byte other than 0 makes the pixel transparent.
            line[x] = qRgba(T.Rgb[i * 3], T.Rgb[i * 3 + 1], T.Rgb[i * 3 + 2], T.Mask[i] ? 0 : 255);
        }
    }
    return QIcon(QPixmap::fromImage(img));
}

QComboBox* Combo(QWidget* Parent, const char* Name, const std::vector<std::string>& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(Name);
    for (const std::string& i : Items)
        c->addItem(Q(i));
    return c;
}

QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Value)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    // A stored setting may lie outside the limits; a distance of 50, for example, becomes 20.
    s->setValue(std::clamp(Value, Min, Max));
    return s;
}

QPushButton* Button(QWidget* Parent, const char* Name, const std::string& Text)
{
    auto* b = new QPushButton(Q(Text), Parent);
    b->setObjectName(Name);
    // In a QDialog a push button with autoDefault becomes the default when it gets the focus, and
    // Enter would press it. Only btnExport turns this on again.
    b->setAutoDefault(false);
    return b;
}

// A surface as an image stretched by Zoom.
QImage Zoomed(TDIBSurface& S, double Zoom)
{
    QImage img = DIBToQImage(S);
    if (img.isNull())
        return img;
    // Rounded to the nearest pixel but at least 1: a width of 1 at 25 % would otherwise become 0.
    // StartPreviewCanvas rounds in the same way, so both previews have the same size.
    const int w = std::max(1, int(std::lround(img.width() * Zoom))), h = std::max(1, int(std::lround(img.height() * Zoom)));
    return img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

TFormExtractSprites* ExtractSpritesWindow() { return theWindow; }

TSpritePreview::TSpritePreview(QWidget* Parent) : QWidget(Parent) { resize(1, 1); }

QRgb TSpritePreview::BoardPixel(int X, int Y)
{
    // Squares of 8 pixels: (0, 0) is white, (8, 0) is grey and (8, 8) is white again. The
    // coordinates are expected to be 0 or more.
    return ((X / 8 + Y / 8) % 2) ? qRgb(0xE0, 0xE0, 0xE0) : qRgb(0xFF, 0xFF, 0xFF);
}

void TSpritePreview::ShowPicture(const QImage& Picture)
{
    // board_ may stay set, since paintEvent looks for a picture first.
    picture_ = Picture;
    resize(Picture.size());
    update();
}

void TSpritePreview::ShowBoard(const QSize& Size)
{
    picture_ = QImage();
    board_ = true;
    // Only the size is kept for a bare board and no image is made; paintEvent works out the
    // squares that are exposed.
    resize(Size);
    update();
}

void TSpritePreview::Clear()
{
    picture_ = QImage();
    board_ = false;
    resize(1, 1);
    update();
}

void TSpritePreview::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    const QRect r = Event->rect().intersected(rect());
    if (!picture_.isNull()) {
        // The widget has the picture's size, so the exposed rectangle is also the part of the
        // picture to copy.
        p.drawImage(r.topLeft(), picture_, r);
        return;
    }
    if (!board_)
        return;
    // The board's squares that meet the exposed part.
    p.fillRect(r, QColor(BoardPixel(0, 0)));
    // Starts at the square that holds the first exposed pixel: a top of 19 gives 16. The white is
    // already down, so only the grey squares are filled, cut to the exposed part.
    for (int y = r.top() / 8 * 8; y <= r.bottom(); y += 8)
        for (int x = r.left() / 8 * 8; x <= r.right(); x += 8)
            if (BoardPixel(x, y) != BoardPixel(0, 0))
                p.fillRect(QRect(x, y, 8, 8).intersected(r), QColor(BoardPixel(x, y)));
}

TFormExtractSprites::TFormExtractSprites(TFormMain& Main) : QDialog(&Main), main_(Main)
{
    theWindow = this;
    setObjectName("FormExtractSprites");
    // close() deletes the window. The destructor then clears theWindow, and the next command makes
    // a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(Q(LangStripped("ActionName", "FileExtractSprites", "Extract Sprites")));
    setMinimumSize(600, 440);
    const std::string es = "ExtractSprites";
    btnFile = Button(this, "btnFile", LangCaption(es, "File", "File", 'F'));
    btnClip = Button(this, "btnClip", LangCaption(es, "Clipboard", "Clipboard", 'C'));
    ComboTrans = Combo(this, "ComboTrans", {});
    SpinDistance = Spin(this, "SpinDistance", 1, 20, ExSprDistance);
    SpinMinWidth = Spin(this, "SpinMinWidth", 1, 5000, ExSprMinWidth);
    SpinMinHeight = Spin(this, "SpinMinHeight", 1, 5000, ExSprMinHeight);
    btnDetect = Button(this, "btnDetect", LangCaption(es, "DetectSprites", "Detect sprites", 'D'));
    ComboAfter = Combo(this, "ComboAfter",
                       {LangText(es, "OpenAsAMultiFrameFile", "Open as a multi frame file"),
                        LangText(es, "OpenEachSpriteAsANewFile", "Open each sprite as a new file"),
                        LangText(es, "ExportToFiles", "Export to files")});
    // The stored position is cut to the three entries, as with the alignments and the file type
    // below.
    ComboAfter->setCurrentIndex(std::clamp(int(ExSprAfter), 0, 2));
    Notebook = new QStackedWidget(this);
    auto* frames = new QWidget(Notebook);
    ComboAlignX = Combo(frames, "ComboAlignX",
                        {LangText("Common", "AlignmentLeft", "Left"), LangText("Common", "AlignmentCenter", "Centre"),
                         LangText("Common", "AlignmentRight", "Right")});
    ComboAlignY = Combo(frames, "ComboAlignY",
                        {LangText("Common", "AlignmentTop", "Top"), LangText("Common", "AlignmentMiddle", "Middle"),
                         LangText("Common", "AlignmentBottom", "Bottom")});
    ComboAlignX->setCurrentIndex(std::clamp(int(ExSprAlignHorz), 0, 2));
    ComboAlignY->setCurrentIndex(std::clamp(int(ExSprAlignVert), 0, 2));
    auto* fl = new QFormLayout(frames);
    fl->addRow(Q(LangText(es, "HorizontalAlignment", "Horizontal alignment")), ComboAlignX);
    fl->addRow(Q(LangText(es, "VerticalAlignment", "Vertical alignment")), ComboAlignY);
    auto* exportPage = new QWidget(Notebook);
    EditPre = new QLineEdit(exportPage);
    EditPre->setObjectName("EditPre");
    ComboExt = Combo(exportPage, "ComboExt", {std::begin(ExtItems), std::end(ExtItems)});
    ComboExt->setCurrentIndex(std::clamp(ExSprExt, 0, int(std::size(ExtItems)) - 1));
    SpinDigits = Spin(exportPage, "SpinDigits", 0, 9, ExSprDigits);
    SpinStartNo = Spin(exportPage, "SpinStartNo", 0, 999999999, ExSprStartNo);
    auto* el = new QFormLayout(exportPage);
    el->addRow(Q(LangText(es, "Prefix", "Prefix")), EditPre);
    el->addRow(Q(LangText(es, "FileType", "File type")), ComboExt);
    el->addRow(Q(LangText(es, "NumberOfDigits", "Number of digits")), SpinDigits);
    el->addRow(Q(LangText(es, "StartNumber", "Start number")), SpinStartNo);
    Notebook->addWidget(frames);
    Notebook->addWidget(exportPage);
    btnExport = Button(this, "btnExport", LangCaption(es, "Extract", "Extract", 'X'));
    btnExport->setAutoDefault(true);
    btnExport->setDefault(true);
    btnClose = Button(this, "btnClose", LangCaption("Common", "Close", "Close", 'L'));

    ListView = new QTreeWidget(this);
    ListView->setObjectName("ListView");
    ListView->setColumnCount(2);
    ListView->setHeaderLabels({"ID", Q(LangText("Common", "Position", "Position"))});
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setIconSize(QSize(TSpriteThumb::Side, TSpriteThumb::Side));
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    PageControl = new QTabWidget(this);
    // Box is deduced from the member passed in, so the same code makes the label of the source and
    // the painted board of the sprites. The menu is put on the scroll area and so also opens
    // beside a small picture.
    auto preview = [&](const char* Name, auto*& Box) {
        auto* area = new QScrollArea(PageControl);
        Box = new std::remove_reference_t<decltype(*Box)>(area);
        Box->setObjectName(Name);
        area->setWidget(Box);
        area->setContextMenuPolicy(Qt::ActionsContextMenu);
        return area;
    };
    QScrollArea* a1 = preview("PaintBox1", PaintBox1);
    QScrollArea* a2 = preview("PaintBox2", PaintBox2);
    PageControl->addTab(a1, Q(LangText(es, "Source", "Source")));
    PageControl->addTab(a2, Q(LangText(es, "Sprites", "Sprites")));
    auto* status = new QStatusBar(this);
    StatusSize = new QLabel(status);
    StatusProgress = new QProgressBar(status);
    StatusProgress->setRange(0, 100);
    StatusProgress->setTextVisible(false);
    status->addWidget(StatusSize, 1);
    status->addWidget(StatusProgress, 1);
    status->setSizeGripEnabled(false);

    auto* left = new QFormLayout;
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(btnFile);
    sourceRow->addWidget(btnClip);
    left->addRow(Q(LangText(es, "Source", "Source") + ":"), sourceRow);
    left->addRow(Q(LangText(es, "TransparentColorSource", "Transparent color source")), ComboTrans);
    left->addRow(Q(LangText(es, "MergeDistance", "Merge distance")), SpinDistance);
    left->addRow(Q(LangText(es, "MinimumWidth", "Minimum width")), SpinMinWidth);
    left->addRow(Q(LangText(es, "MinimumHeight", "Minimum height")), SpinMinHeight);
    left->addRow(btnDetect);
    left->addRow(Q(LangText(es, "AfterExtraction", "After extraction")), ComboAfter);
    left->addRow(Notebook);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnExport);
    buttons->addWidget(btnClose);
    left->addRow(buttons);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(ListView, 1);
    body->addWidget(PageControl, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addWidget(status);

    // The action is attached to the widget, whose context menu is made of its actions. A shortcut
    // works with the focus anywhere in the window, not just on the list.
    auto addAction = [&](QWidget* On, const std::string& Text, const QKeySequence& Key, auto Run) {
        auto* a = new QAction(Q(Text), On);
        if (!Key.isEmpty()) {
            a->setShortcut(Key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, Run);
        On->addAction(a);
        return a;
    };
    addAction(ListView, LangText(es, "CheckSelectedItems", "Check selected items"), {}, [this] { CheckSelected(true); });
    addAction(ListView, LangText(es, "UncheckSelectedItems", "Uncheck selected items"), {}, [this] { CheckSelected(false); });
    addAction(ListView, LangText("Common", "MoveUp", "Move up"), QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { MoveSelected(false); });
    addAction(ListView, LangText("Common", "MoveDown", "Move down"), QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { MoveSelected(true); });
    addAction(ListView, LangText(es, "Merge", "Merge"), {}, [this] { Merge(); });
    // Both previews offer the same zooms, and a choice in either one applies to both. The tags are
    // per cent, so 25 becomes a factor of 0.25.
    for (QScrollArea* a : {a1, a2})
        for (int tag : {100, 200, 50, 25})
            addAction(a, std::to_string(tag) + " %", {}, [this, tag] { SetZoom(tag / 100.0); });

    connect(btnFile, &QPushButton::clicked, this, [this] {
        // The file dialog can return several names; the first one is loaded and the others are
        // ignored.
        const std::vector<std::string> files = RunOpenFilesDialog();
        if (!files.empty())
            LoadSource(files.front());
    });
    connect(btnClip, &QPushButton::clicked, this, [this] { LoadSourceFromClipboard(); });
    connect(btnDetect, &QPushButton::clicked, this, [this] { Detect(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { Extract(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // Only entry 2, the export to files, has options of its own on page 1; the two choices that
    // open documents share the alignments on page 0.
    connect(ComboAfter, &QComboBox::currentIndexChanged, this, [this](int I) { Notebook->setCurrentIndex(I == 2 ? 1 : 0); });
    // ComboAfter got its stored entry before the signal was connected, so the matching page has to
    // be chosen here once.
    Notebook->setCurrentIndex(ComboAfter->currentIndex() == 2 ? 1 : 0);
    connect(ListView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        // itemChanged is also sent when code sets a text, an icon or a check mark. Without this
        // test each of those would draw the whole preview again.
        if (filling_)
            return;
        const int i = ListView->indexOfTopLevelItem(Item);
        if (i >= 0 && i < int(sprites_.size())) {
            sprites_[size_t(i)].Checked = Item->checkState(0) == Qt::Checked;
            DrawSpritesPreview();
            UpdateControls();
        }
    });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });

    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableSize() : QSize(4096, 4096);
    // A stored size is used only if both sides are set and fit the present screen; otherwise the
    // window opens with the default size.
    if (ExSprWindowWidth > 0 && ExSprWindowHeight > 0 && ExSprWindowWidth <= screen.width() &&
        ExSprWindowHeight <= screen.height())
        resize(ExSprWindowWidth, ExSprWindowHeight);
    else
        resize(900, 560);
    work_ = new QTimer(this);
    // With an interval of 0 the timer fires whenever the event loop has dealt with what was
    // waiting, so input and painting get their turn between two slices.
    work_->setInterval(0);
    connect(work_, &QTimer::timeout, this, [this] { WorkSome(); });
    // Also runs with no source yet: it fills ComboTrans, empties the previews and sets the state
    // of the buttons. It uses nearly all of the controls and so comes last.
    SourceLoaded();
}

TFormExtractSprites::~TFormExtractSprites()
{
    // The worker stops and is joined before anything it reports to goes.
    worker_.reset();
    // Cleared only while it still names this window, so that another one that has registered
    // itself is not forgotten.
    if (theWindow == this)
        theWindow = nullptr;
}

void TFormExtractSprites::closeEvent(QCloseEvent* Event)
{
    StoreSettings();
    // Ends a running search now and not only when the window is deleted. Reports already in the
    // event queue then find worker_ empty and do nothing.
    worker_.reset();
    QDialog::closeEvent(Event);
}

void TFormExtractSprites::keyPressEvent(QKeyEvent* Event)
{
    // Escape takes the way through close(), so that closeEvent stores the settings and ends the
    // worker.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TFormExtractSprites::StoreSettings()
{
    // Called on closing and before an extraction. The prefix and the source of the transparent
    // colour are not among the values kept.
    ExSprWindowWidth = width();
    ExSprWindowHeight = height();
    ExSprDistance = SpinDistance->value();
    ExSprMinWidth = SpinMinWidth->value();
    ExSprMinHeight = SpinMinHeight->value();
    ExSprAfter = uint8_t(ComboAfter->currentIndex());
    ExSprExt = ComboExt->currentIndex();
    ExSprAlignHorz = uint8_t(ComboAlignX->currentIndex());
    ExSprAlignVert = uint8_t(ComboAlignY->currentIndex());
    ExSprDigits = SpinDigits->value();
    ExSprStartNo = SpinStartNo->value();
}

int TFormExtractSprites::TransparencySource() const
{
    // The entry's data counts and not its position, because the alpha entry is there only for a
    // source with an alpha plane. Top left is 1 in either case, though it is the second entry with
    // a plane and the first without. With no entry chosen, 1 is used.
    const QVariant v = ComboTrans->currentData();
    return v.isValid() ? v.toInt() : 1;
}

void TFormExtractSprites::SourceLoaded()
{
    // The old sprites belong to the old picture and go first. Callers must have put the new
    // picture into source_ already, since the preview drawn in this call takes its size from it.
    ClearSprites();
    ComboTrans->clear();
    const std::string es = "ExtractSprites";
    if (source_.HasAlphaPlane())
        ComboTrans->addItem(Q(LangText(es, "SourceAlphaChannel", "Source alpha channel")), 0);
    ComboTrans->addItem(Q(LangText(es, "SourceTopLeft", "Source top left")), 1);
    ComboTrans->addItem(Q(LangText(es, "SourceTopRight", "Source top right")), 2);
    ComboTrans->addItem(Q(LangText(es, "SourceBottomLeft", "Source bottom left")), 3);
    ComboTrans->addItem(Q(LangText(es, "SourceBottomRight", "Source bottom right")), 4);
    // Chooses the alpha channel whenever the source has one, as that entry is added first, and the
    // top left pixel otherwise.
    ComboTrans->setCurrentIndex(0);
    if (!source_.GetEmpty())
        StatusSize->setText(Q(Format("%s %dx%d", LangText("ImportCombined", "SourceSize", "Source size").c_str(),
                                     source_.Width, source_.Height)));
    else
        StatusSize->clear();
    DrawSourcePreview();
    PageControl->setCurrentIndex(0);
    UpdateControls();
}

bool TFormExtractSprites::LoadSource(const std::string& FileName)
{
    // Loaded into a surface of its own, so that a failed load leaves the present source, its name
    // and its sprites as they are.
    TDIBSurface loaded;
    if (!Guarded([&] { LoadSpriteSourceFile(FileName, loaded); }))
        return false;
    source_.AssignDIB(loaded);
    sourceName_ = FileName;
    SourceLoaded();
    return true;
}

bool TFormExtractSprites::LoadSourceFromClipboard()
{
    TFrameList doc;
    doc.QuietLoad = true;
    bool loaded = false;
    // Three cases end here: the load threw, it reported no image, or it gave a document without
    // frames. The last test also protects the access to frame 0 below.
    if (!Guarded([&] { loaded = doc.LoadFromClipboard(); }) || !loaded || doc.GetCount() == 0) {
        sourceName_.clear();
        return false;
    }
    // Only layer 0 of the first frame becomes the source, however much the clipboard's document
    // holds.
    source_.AssignDIB(*doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface());
    sourceName_ = "/Clipboard";
    SourceLoaded();
    return true;
}

void TFormExtractSprites::ClearSprites()
{
    // items_ owns just the rows that have not been handed to the list yet; those in the list are
    // deleted by its clear(). Each row is thus freed once, even in the middle of a listing.
    filling_ = true;
    ListView->clear();
    filling_ = false;
    items_.clear();
    itemsNext_ = 0;
    sprites_.clear();
    thumbs_.clear();
    DrawSpritesPreview();
}

void TFormExtractSprites::Detect()
{
    // The one button both starts and aborts. Once the results are being listed, a click has no
    // effect.
    if (listing_)
        return;
    // No thread exists yet at this stage, so the run can be ended directly.
    if (preparing_) {
        aborting_ = true;
        EndDetection();
        return;
    }
    if (worker_) {
        aborting_ = true;
        // The worker is asked to stop and the click returns; the window stays in its running state
        // until OnDone takes over.
        worker_->Terminate();
        return;
    }
    if (source_.GetEmpty())
        return;
    // Has to come before preparing_ is set: it draws the preview, and DrawSpritesPreview goes
    // another way during a detection.
    ClearSprites();
    aborting_ = false;
    StatusProgress->setValue(0);
    btnDetect->setText(Q(LangCaption("Common", "Abort", "Abort", 'D')));
    // The sheet is copied, and the preview's board filled, a slice at a time while the event
    // loop keeps turning; the board goes on while the worker runs.
    sheet_ = StartSpriteSheet(source_);
    preparing_ = true;
    StartPreviewCanvas();
    UpdateControls();
    work_->start();
}

// One slice of the run's work: the sheet is copied; then, while the worker runs, the preview's
// board is filled; then the sprites are listed.
void TFormExtractSprites::WorkSome()
{
    QElapsedTimer slice;
    slice.start();
    // In the last case the timer stops once the board is whole, or it would keep the event loop
    // spinning for the rest of the search. OnDone starts it again for the listing.
    if (preparing_)
        PrepareSome(slice);
    else if (listing_)
        ListSome(slice);
    else if (!worker_ || FillPreviewCanvas(&slice))
        work_->stop();
}

void TFormExtractSprites::PrepareSome(const QElapsedTimer& Slice)
{
    // About 128 KiB at a time between looks at the clock.
    const int rows = std::max(1, (1 << 17) / std::max(1, sheet_.Width * sheet_.Bytes));
    while (SpriteSheetRowsDone(sheet_) < sheet_.Height && Slice.elapsed() < SliceMs)
        CopySpriteSheetRows(source_, sheet_, rows);
    // Out of time: the rows done so far are counted in sheet_, and the next tick goes on from
    // there.
    if (SpriteSheetRowsDone(sheet_) < sheet_.Height)
        return;
    // The worker is made within the same call, so no other event can find the run between two
    // stages.
    preparing_ = false;
    StartWorker();
}

void TFormExtractSprites::StartWorker()
{
    // Everything the search needs is read here on the window's thread, so the worker touches no
    // widgets. Settings changed while the sheet was being copied still count; later changes wait
    // for the next run.
    TExtractRequest r;
    r.Sheet = std::move(sheet_);
    sheet_ = TSpriteSheet{};
    r.Depth = source_.GetColorDepth();
    r.Palette = source_.ColorTable;
    r.Source = TransparencySource();
    r.Distance = SpinDistance->value();
    r.MinWidth = SpinMinWidth->value();
    r.MinHeight = SpinMinHeight->value();
    r.WindowColour = uint32_t(palette().color(QPalette::Base).rgb() & 0xFFFFFF);
    // Both callbacks are called by the worker and do nothing but post an event. With this as the
    // context the posted code runs on the window's thread, and it is dropped if the window has
    // gone.
    worker_ = std::make_unique<TExtractThread>(
        std::move(r),
        [this](int Percent) { QMetaObject::invokeMethod(this, [this, Percent] { OnProgress(Percent); }, Qt::QueuedConnection); },
        [this] { QMetaObject::invokeMethod(this, [this] { OnDone(); }, Qt::QueuedConnection); });
    UpdateControls();
}

// An abort before the worker started: nothing is listed.
void TFormExtractSprites::EndDetection()
{
    preparing_ = false;
    sheet_ = TSpriteSheet{};
    // With nothing pending, the listing has only the board to finish and then its closing steps.
    // An abort so resets the button and emits DetectionDone in the same place as a full run.
    pending_.clear();
    pendingNext_ = 0;
    listing_ = true;
    work_->start();
}

void TFormExtractSprites::OnProgress(int Percent)
{
    // A report may arrive after OnDone has released the worker; the bar then belongs to the
    // listing and must not jump back.
    if (worker_)
        StatusProgress->setValue(Percent);
}

void TFormExtractSprites::OnDone()
{
    if (!worker_)
        return;
    // The results and the key have to be taken before the worker is destroyed. key_ and alphaMode_
    // stay valid after the run, for drawing, merging and extracting.
    pending_ = worker_->TakeResults();
    pendingNext_ = 0;
    key_ = worker_->KeyValue();
    alphaMode_ = worker_->AlphaMode();
    worker_.reset();
    listing_ = true;
    work_->start();
}

// The sprites become surfaces, list items and parts of the preview a slice at a time, so that
// the window stays responsive with thousands of them.
void TFormExtractSprites::ListSome(const QElapsedTimer& Slice)
{
    // The board first, whole, under the sprites.
    if (!FillPreviewCanvas(&Slice))
        return;
    const int depth = source_.GetColorDepth();
    QPainter painter(&canvas_);
    // If the board has used up the slice, no sprite is handled in this turn; the next one finds
    // the board whole and starts here at once.
    while (pendingNext_ < pending_.size() && Slice.elapsed() < SliceMs) {
        TExtractedSprite& found = pending_[pendingNext_++];
        TSprite sprite;
        sprite.Rect = found.Rect;
        sprite.Surface = SpriteSurfaceOf(found, depth, source_.ColorTable);
        sprites_.push_back(std::move(sprite));
        thumbs_.push_back(std::move(found.Thumb));
        // The surface has been made, so the found pixels are released now; otherwise they would be
        // held twice for all the sprites until the end of the listing.
        found.Image = TSpriteImage{};
        // The row belongs to no list yet, so filling it in sends no itemChanged and causes no
        // layout.
        items_.push_back(std::make_unique<QTreeWidgetItem>());
        items_.back()->setFlags(items_.back()->flags() | Qt::ItemIsUserCheckable);
        SetItem(items_.back().get(), int(sprites_.size()) - 1);
        DrawSpriteOnCanvas(painter, int(sprites_.size()) - 1);
    }
    painter.end();
    // The test avoids a division by zero when nothing was found. With 3 of 8 sprites done the bar
    // stands at 37.
    StatusProgress->setValue(pending_.empty() ? 100 : int(pendingNext_ * 100 / pending_.size()));
    if (pendingNext_ < pending_.size())
        return;
    // The items go into the list a part per slice.
    if (itemsNext_ < items_.size()) {
        // With 5000 rows the parts end at 2048, 4096 and 5000. The tick after the last part goes
        // on to the closing steps.
        const size_t end = std::min(items_.size(), itemsNext_ + ItemsPerSlice);
        QList<QTreeWidgetItem*> part;
        part.reserve(qsizetype(end - itemsNext_));
        // release() gives each row to the list, which deletes it from then on, and leaves an empty
        // pointer in items_.
        for (size_t i = itemsNext_; i < end; ++i)
            part.append(items_[i].release());
        itemsNext_ = end;
        filling_ = true;
        ListView->addTopLevelItems(part);
        filling_ = false;
        return;
    }
    work_->stop();
    items_.clear();
    itemsNext_ = 0;
    pending_.clear();
    // Cleared before the controls are updated, as they would otherwise be set for a running
    // detection.
    listing_ = false;
    ShowPreviewCanvas();
    StatusProgress->setValue(0);
    btnDetect->setText(Q(LangCaption("ExtractSprites", "DetectSprites", "Detect sprites", 'D')));
    PageControl->setCurrentIndex(1);
    UpdateControls();
    // Sent last, after an aborted run as well, so that a receiver finds the list complete and the
    // controls usable.
    emit DetectionDone();
}

// Works only for a row already in the list. ListSome uses the other form, because its rows are
// filled in before they are inserted.
void TFormExtractSprites::SetItem(int Index) { SetItem(ListView->topLevelItem(Index), Index); }

void TFormExtractSprites::SetItem(QTreeWidgetItem* Item, int Index)
{
    const TSprite& s = sprites_[size_t(Index)];
    // The number shown starts at 1 and is the same as the one drawn on the sprite in the preview.
    Item->setText(0, QString::number(Index + 1));
    Item->setText(1, Q(SpriteRectText(s.Rect)));
    Item->setCheckState(0, s.Checked ? Qt::Checked : Qt::Unchecked);
    Item->setIcon(0, ThumbIcon(thumbs_[size_t(Index)]));
}

void TFormExtractSprites::FillList()
{
    filling_ = true;
    ListView->clear();
    for (size_t i = 0; i < sprites_.size(); ++i) {
        // Made with the list as its parent, the item is appended at once, so SetItem finds it at
        // row i. The rebuild loses the selection, which the caller has to set again.
        auto* item = new QTreeWidgetItem(ListView);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        SetItem(int(i));
    }
    filling_ = false;
}

void TFormExtractSprites::Renumber()
{
    filling_ = true;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ListView->topLevelItem(i)->setText(0, QString::number(i + 1));
    filling_ = false;
}

std::vector<int> TFormExtractSprites::SelectedRows() const
{
    // The rows come out in rising order. MoveSelected takes the first and the last of them as the
    // ends of the selection, and Merge removes thumbnails from the back.
    std::vector<int> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (ListView->topLevelItem(i)->isSelected())
            rows.push_back(i);
    return rows;
}

void TFormExtractSprites::CheckSelected(bool Check)
{
    // Keeps the itemChanged handler from drawing the preview once per row; it is drawn once after
    // the loop.
    filling_ = true;
    for (int i : SelectedRows()) {
        sprites_[size_t(i)].Checked = Check;
        ListView->topLevelItem(i)->setCheckState(0, Check ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
    DrawSpritesPreview();
    UpdateControls();
}

void TFormExtractSprites::MoveSelected(bool Down)
{
    if (Detecting())
        return;
    const int n = int(sprites_.size());
    const std::vector<int> rows = SelectedRows();
    // If the outermost selected row is already at the end, nothing moves at all, so the other
    // selected rows cannot close up to it.
    if (rows.empty() || (!Down && rows.front() == 0) || (Down && rows.back() == n - 1))
        return;
    std::vector<bool> selected(size_t(n), false);
    for (int i : rows)
        selected[size_t(i)] = true;
    // Moves the sprite, its thumbnail and its selection mark together. The marks are exchanged by
    // hand because the elements of a vector<bool> are proxies.
    auto swapRows = [&](int A, int B) {
        std::swap(sprites_[size_t(A)], sprites_[size_t(B)]);
        std::swap(thumbs_[size_t(A)], thumbs_[size_t(B)]);
        const bool s = selected[size_t(A)];
        selected[size_t(A)] = selected[size_t(B)];
        selected[size_t(B)] = s;
    };
    if (!Down) {
        // From the top down, so that each selected row moves by one. With rows 2 and 3 selected, 2
        // changes places with 1 and then 3 with the freed 2, which leaves 1 and 2 selected.
        for (int i = 1; i < n; ++i)
            if (selected[size_t(i)])
                swapRows(i - 1, i);
    } else {
        // From the bottom up for the same reason: in the other direction the loop would meet the
        // row it has just moved again and carry it on to the end.
        for (int i = n - 2; i >= 0; --i)
            if (selected[size_t(i)])
                swapRows(i, i + 1);
    }
    filling_ = true;
    for (int i = 0; i < n; ++i) {
        SetItem(i);
        ListView->topLevelItem(i)->setSelected(selected[size_t(i)]);
    }
    filling_ = false;
    DrawSpritesPreview();
    UpdateControls();
}

void TFormExtractSprites::Merge()
{
    if (Detecting())
        return;
    const std::vector<int> rows = SelectedRows();
    if (rows.size() < 2)
        return;
    // Gathered before the merge, which changes sprites_ and with it the row numbers. Of the chosen
    // rows 2, 5 and 7, the thumbnails 7 and 5 are erased in that order, so the smaller index still
    // fits, and 2 stays for the merged sprite.
    std::vector<int> chosen;
    for (int i : rows)
        if (sprites_[size_t(i)].Checked)
            chosen.push_back(i);
    const int target = MergeSprites(sprites_, rows, key_);
    // A negative target means that nothing was merged; the thumbnails must then stay as they are.
    if (target < 0)
        return;
    // The thumbnails follow the sprites: the merged ones' go, the target's is made again.
    for (auto it = chosen.rbegin(); it + 1 != chosen.rend(); ++it)
        thumbs_.erase(thumbs_.begin() + *it);
    TSprite& t = sprites_[size_t(target)];
    TSpriteImage image;
    image.Width = t.Surface->Width, image.Height = t.Surface->Height;
    const TSpriteSheet sheet = SpriteSheetOf(*t.Surface);
    image.Bytes = sheet.Bytes;
    image.Data = sheet.Data;
    image.Alpha = sheet.Alpha;
    TSpriteKey key;
    key.Value = key_;
    key.ByAlpha = alphaMode_;
    // With alpha the key is compared in the top byte alone, otherwise in the three colour bytes.
    key.Mask = alphaMode_ ? 0xFF000000 : 0xFFFFFF;
    thumbs_[size_t(target)] =
        MakeSpriteThumbnail(image, t.Surface->GetColorDepth(), t.Surface->ColorTable, key, uint32_t(palette().color(QPalette::Base).rgb() & 0xFFFFFF));
    FillList();
    ListView->topLevelItem(target)->setSelected(true);
    DrawSpritesPreview();
    UpdateControls();
}

void TFormExtractSprites::Extract()
{
    if (Detecting())
        return;
    int checked = 0;
    for (const TSprite& s : sprites_)
        checked += s.Checked ? 1 : 0;
    if (checked == 0)
        return;
    StoreSettings();
    // Captures nothing and gets the window through Sender. Index is handed on to
    // FillSpriteDocument and says which sprites go into the document.
    auto fill = [](void* Sender, TDocLife& Life, int Index) {
        auto* w = static_cast<TFormExtractSprites*>(Sender);
        FillSpriteDocument(*Life.Document, w->sprites_, Index, w->ComboAlignX->currentIndex(), w->ComboAlignY->currentIndex(),
                           w->key_, w->alphaMode_, TColor(DefBGCol));
    };
    switch (ComboAfter->currentIndex()) {
    case 0:
        // The index -1 asks for a single document with all the checked sprites as its frames.
        NewImageByCallback(main_, -1, fill, this);
        return;
    case 1:
        // k counts the checked sprites and not the rows: with rows 0, 2 and 5 checked it runs from
        // 0 to 2.
        for (int k = 0; k < checked; ++k)
            NewImageByCallback(main_, k, fill, this);
        return;
    default:
        break;
    }
    // Checked before the folder is asked for, so that the user does not choose one in vain.
    if (!SpritePrefixValid(EditPre->text().toStdString())) {
        ShowWarning(MessageText("SpritePrefixInvalid"), "Korvelle");
        return;
    }
    if (!SelectOutputFolder(main_, folder_))
        return;
    TSpriteExportArgs a;
    a.Folder = folder_;
    a.Prefix = EditPre->text().toStdString();
    a.Ext = ComboExt->currentText().toStdString().substr(1);
    a.Digits = SpinDigits->value();
    a.StartNumber = SpinStartNo->value();
    a.BackupFolder = BackupFolder;
    a.BackupGenerations = BackupGenerations;
    a.AlignX = ComboAlignX->currentIndex();
    a.AlignY = ComboAlignY->currentIndex();
    a.Key = key_;
    a.AlphaMode = alphaMode_;
    a.Save.JpegQuality = ExSprJpgQuality;
    a.Save.JpegProgressive = ExSprJpgProgre;
    a.Save.GifInterlaced = ExSprGifInterlaced;
    a.Save.GifComment = ExSprGifComment;
    a.Save.TgaCompressed = ExSprTgaCompressed;
    a.Save.HotSpot = TPoint{ExSprCurSpotX, ExSprCurSpotY};
    a.Save.BackgroundColor = TColor(DefBGCol);
    // Decided by the first sprite for the whole export.
    a.Save.Alpha = !sprites_.empty() && sprites_.front().Surface->HasAlphaPlane();
    a.Save.CompLevel = 0;
    const TSpriteExportResult r = ExportSprites(sprites_, a);
    if (!r.Error.empty())
        ShowWarning(r.Error, "Korvelle");
}

void TFormExtractSprites::SetZoom(double Zoom)
{
    // Both previews are made again from the unscaled pixels, so going back and forth between zooms
    // loses nothing.
    previewZoom = Zoom;
    DrawSourcePreview();
    DrawSpritesPreview();
}

void TFormExtractSprites::DrawSourcePreview()
{
    if (source_.GetEmpty()) {
        PaintBox1->clear();
        PaintBox1->resize(1, 1);
        return;
    }
    const QImage img = Zoomed(source_, previewZoom);
    PaintBox1->setPixmap(QPixmap::fromImage(img));
    PaintBox1->resize(img.size());
}

void TFormExtractSprites::StartPreviewCanvas()
{
    const int w = std::max(1, int(std::lround(source_.Width * previewZoom)));
    const int h = std::max(1, int(std::lround(source_.Height * previewZoom)));
    // The new image has undefined pixels. canvasRow_ tells how many rows of the board are valid,
    // and no sprite may be drawn before all of them are.
    canvas_ = QImage(w, h, QImage::Format_RGB32);
    canvasRow_ = 0;
}

// Fills the board's rows of the canvas, all of them or as many as the slice has time for;
// true when the board is whole.
bool TFormExtractSprites::FillPreviewCanvas(const QElapsedTimer* Slice)
{
    const int w = canvas_.width(), h = canvas_.height();
    if (canvasRow_ >= h)
        return true;
    // The two rows of the board, each 8 rows high.
    std::vector<QRgb> rows[2];
    for (int k = 0; k < 2; ++k) {
        rows[k].resize(size_t(w));
        for (int x = 0; x < w; ++x)
            rows[k][size_t(x)] = TSpritePreview::BoardPixel(x, 8 * k);
    }
    // About 128 KiB at a time between looks at the clock.
    const int step = std::max(1, (1 << 15) / std::max(1, w));
    while (canvasRow_ < h) {
        const int end = std::min(h, canvasRow_ + step);
        // The pattern repeats every 16 rows: row 19 is in band 2 and takes the first line, row 9
        // is in band 1 and takes the second.
        for (int y = canvasRow_; y < end; ++y)
            std::memcpy(canvas_.scanLine(y), rows[(y / 8) % 2].data(), size_t(w) * sizeof(QRgb));
        canvasRow_ = end;
        // The clock is read after a step and not before, so each call makes progress even if the
        // slice is already used up. Without a slice the loop runs to the end.
        if (Slice && Slice->elapsed() >= SliceMs)
            break;
    }
    return canvasRow_ >= h;
}

void TFormExtractSprites::DrawSpriteOnCanvas(QPainter& Painter, int Index)
{
    const TSprite& s = sprites_[size_t(Index)];
    // An unchecked sprite is left out, and the board shows in its place.
    if (!s.Checked)
        return;
    // The sprite with alpha: its own alpha plane, else 0 where a pixel is the key.
    QImage img = DIBToQImage(*s.Surface).convertToFormat(QImage::Format_ARGB32);
    // Left empty in alpha mode; its width of 0 then switches off the comparison with the key
    // below.
    const TSpriteSheet raw = alphaMode_ ? TSpriteSheet{} : SpriteSheetOf(*s.Surface);
    const TDIBSurface* alpha = s.Surface->GetAlphaPlane();
    TRowsInUse pin;
    if (alpha)
        pin = TRowsInUse(*alpha);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const uint8_t* a = alpha ? alpha->GetScanLineReadOnly(y) : nullptr;
        for (int x = 0; x < img.width(); ++x) {
            const bool keyed = raw.Width > 0 && (raw.Pixel(x, y) & 0xFFFFFF) == key_;
            // The key comes before the alpha plane: a keyed pixel is transparent whatever the
            // plane holds. With neither of them the pixel is opaque.
            const int value = keyed ? 0 : a ? a[x] : 255;
            line[x] = (line[x] & 0xFFFFFF) | (QRgb(value) << 24);
        }
    }
    const QRectF r(s.Rect.Left * previewZoom, s.Rect.Top * previewZoom, s.Rect.Width() * previewZoom,
                   s.Rect.Height() * previewZoom);
    Painter.drawImage(r, img);
    Painter.setPen(Qt::blue);
    Painter.drawText(r.topLeft() + QPointF(1, 10), QString::number(Index + 1));
}

void TFormExtractSprites::ShowPreviewCanvas()
{
    PaintBox2->ShowPicture(canvas_);
    // The preview holds the picture now, so the canvas is given up. Code that still has to draw on
    // canvas_ must not use this method.
    canvas_ = QImage();
}

void TFormExtractSprites::DrawSpritesPreview()
{
    if (source_.GetEmpty()) {
        canvas_ = QImage();
        PaintBox2->Clear();
        return;
    }
    StartPreviewCanvas();
    if (Detecting()) {
        // A new zoom during a run: the listing goes on drawing on the new canvas.
        FillPreviewCanvas(nullptr);
        QPainter p(&canvas_);
        for (size_t i = 0; i < sprites_.size(); ++i)
            DrawSpriteOnCanvas(p, int(i));
        p.end();
        // canvas_ is kept here because ListSome goes on painting on it. QImage copies on write, so
        // the picture on show does not change with it.
        PaintBox2->ShowPicture(canvas_);
        return;
    }
    if (sprites_.empty()) {
        // The board alone is painted where it shows.
        PaintBox2->ShowBoard(canvas_.size());
        canvas_ = QImage();
        return;
    }
    FillPreviewCanvas(nullptr);
    QPainter p(&canvas_);
    // Drawn in the order of the list: where two sprites overlap, the lower row is on top, and
    // moving a row can change that.
    for (size_t i = 0; i < sprites_.size(); ++i)
        DrawSpriteOnCanvas(p, int(i));
    p.end();
    ShowPreviewCanvas();
}

void TFormExtractSprites::UpdateControls()
{
    const bool running = Detecting();
    const bool any = !sprites_.empty();
    int checked = 0;
    for (const TSprite& s : sprites_)
        checked += s.Checked ? 1 : 0;
    // A new source must wait for the end of a run, since source_ is read again and again while the
    // sheet is copied and the sprites are listed.
    btnFile->setEnabled(!running);
    btnClip->setEnabled(!running);
    // Stays enabled during a run because the same button aborts it.
    btnDetect->setEnabled(running || !source_.GetEmpty());
    ComboAfter->setEnabled(!running && any);
    Notebook->setEnabled(!running && any);
    btnExport->setEnabled(!running && checked > 0);
    // Rows must not be checked or moved while the listing is still adding to them.
    ListView->setEnabled(!running);
}

void InstallSpriteCommands(TFormMain& Form)
{
    TFormMain* form = &Form;
    Form.SetActionHandler("actFileExtractSprites", [form](QAction&) {
        // There is one window at a time: a second call brings the open one to the front, with its
        // source and its sprites.
        if (TFormExtractSprites* w = ExtractSpritesWindow()) {
            w->raise();
            w->activateWindow();
            return;
        }
        (new TFormExtractSprites(*form))->show();
    });
}

}  // namespace kv
