// The fill dialog.
#include "commands/qt/filldlg.h"

#include <tuple>

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/fillstroke.h"
#include "commands/qt/dialogparts.h"
#include "commands/qt/guarded.h"
#include "commands/qt/livepreviewqt.h"
#include "commands/qt/strokedlg.h"
#include "commands/qt/transcolorbox.h"
#include "document/cgs.h"
#include "formats/dialogs/selectfile.h"
#include "formats/filefilters.h"
#include "platform/clipboard.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/smalldlgs.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {

// The range starts at 1, so an opacity of 0 cannot be chosen, and setValue(0) ends up as 1.
QSlider* Bar(QWidget* Parent, const char* Name)
{
    auto* b = new QSlider(Qt::Horizontal, Parent);
    b->setObjectName(Name);
    b->setRange(1, 255);
    return b;
}

std::string FillText(const char* Key, const std::string& Fallback) { return LangText("Fill", Key, Fallback); }

// The name of a nine-slice border (left, right, top, bottom), with the language's colon or without.
std::string BorderText(int Border, bool Colon)
{
    // The order Left, Right, Top, Bottom is also that of SpinBorder, LabelBorder and the values in
    // bordersDragged; changing it here alone would put names on the wrong borders.
    static const char* const keys[4] = {"BorderLeft", "BorderRight", "BorderTop", "BorderBottom"};
    static const char* const names[4] = {"Left", "Right", "Top", "Bottom"};
    return Colon ? LangTextColon("Fill", keys[Border], names[Border]) : FillText(keys[Border], names[Border]);
}

// The text of a snap position 0 (off) .. 9.
std::string SnapText(int Pos)
{
    static const char* const names[10] = {"None",        "Top left", "Top",         "Top right", "Left", "Centre",
                                          "Right",       "Bottom left", "Bottom",   "Bottom right"};
    // Clamping keeps the index inside names and the key within SnapMode0 to SnapMode9.
    const int p = std::clamp(Pos, 0, 9);
    return FillText(("SnapMode" + std::to_string(p)).c_str(), names[p]);
}

QToolButton* SmallButton(QWidget* Parent, const char* Name, bool Checkable)
{
    auto* b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setCheckable(Checkable);
    b->setFixedSize(22, 22);
    return b;
}

// A cell with a dot at snap position Pos (1 .. 9).
QImage SnapPlaceImage(int Pos)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, 15, 15);
    // Positions run row by row from 1, so position 6 gives column 5 % 3 = 2 and row 5 / 3 = 1, the
    // right-hand cell of the middle row.
    const int col = (Pos - 1) % 3, row = (Pos - 1) / 3;
    // The added col and row put one pixel between the dots, so their left and top edges fall at 2,
    // 7 or 12.
    p.fillRect(2 + col * 4 + (col > 0 ? col : 0), 2 + row * 4 + (row > 0 ? row : 0), 4, 4, Qt::black);
    return img;
}

// The gradient of a type as its button shows it.
QImage GradientTypeImage(int Type)
{
    QImage img(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // t runs from 0 for black to 1 for white. The divisor is 19, not 20, so that the last
            // of the 20 pixels reaches the full value.
            double t = 0;
            switch (Type) {
            case 0: t = y / 19.0; break;
            case 1: t = 1 - y / 19.0; break;
            case 2: t = x / 19.0; break;
            case 3: t = 1 - x / 19.0; break;
            default: {
                // The centre of 20 pixels lies between two of them, at 9.5. A corner pixel is
                // about 13.4 away, which gives 1.34 and is cut to 1, while the pixel at 9, 9 gives
                // about 0.07.
                const double d = std::min(1.0, std::hypot(x - 9.5, y - 9.5) / 10.0);
                t = Type == 4 ? d : 1 - d;
            }
            }
            const int g = int(t * 255);
            img.setPixelColor(x, y, QColor(g, g, g));
        }
    QPainter p(&img);
    p.setPen(Qt::darkGray);
    // A one-pixel outline reaches one pixel past the given width and height, so 19 draws it on the
    // last row and column of the 20.
    p.drawRect(0, 0, 19, 19);
    return img;
}

// The pick button's picture: a dropper over a pixel.
QImage PickerImage()
{
    QImage img(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before painting; transparent lets
    // the button's own background show around the dropper.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(4, 12, 12, 4);
    p.fillRect(10, 2, 4, 4, Qt::black);
    p.fillRect(1, 12, 3, 3, Qt::red);
    return img;
}

// The palette button's picture: four swatches.
QImage PaletteImage()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(1, 1, 6, 6, Qt::red);
    p.fillRect(9, 1, 6, 6, Qt::green);
    p.fillRect(1, 9, 6, 6, Qt::blue);
    p.fillRect(9, 9, 6, 6, Qt::yellow);
    return img;
}

}  // namespace

// ---- The pattern preview box --------------------------------------------------------------

TFillPatternBox::TFillPatternBox(QWidget* Parent) : QWidget(Parent) { setFixedSize(64, 64); }

// Pattern is borrowed from the dialog and read afresh at each paint, so the box shows a newly
// loaded pattern after an update() with no other call.
void TFillPatternBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    TDIBSurface* s = Pattern ? Pattern->GetSurface() : nullptr;
    // With no usable surface just the background remains. The test also keeps a zero width or
    // height out of the divisions below.
    if (!s || s->Width < 1 || s->Height < 1)
        return;
    // The limit of 1.0 keeps small patterns at their own size. In the 64 x 64 box a 128 x 32
    // pattern is drawn as 64 x 16 starting at y = 24, and a 16 x 16 one stays 16 x 16 in the
    // middle.
    const double scale = std::min({double(height()) / s->Height, double(width()) / s->Width, 1.0});
    // A long thin pattern would round down to nothing: 1000 x 4 scales to a height of 0.256, which
    // is raised to 1 so that it stays visible.
    const int w = std::max(1, int(s->Width * scale)), h = std::max(1, int(s->Height * scale));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect((width() - w) / 2, (height() - h) / 2, w, h), DIBToQImage(*s));
}

// ---- The border editor's picture ----------------------------------------------------------

namespace {

// Both sizes are odd, so taking off the integer half, 2 or 5, leaves the handle exactly centred on
// its border line.
constexpr int EdgeBar = 5, CornerBox = 11;

}  // namespace

TSliceBorderView::TSliceBorderView(QWidget* Parent) : QWidget(Parent) {}

// The widget is sized to the pattern times the zoom. HandleRect depends on that, since it measures
// the right and bottom borders from the widget's far edges.
void TSliceBorderView::SetPattern(TDIBSurface* Pattern, int Zoom)
{
    // The zoom is kept at 1 or more because the mouse position is divided by it while dragging.
    zoom_ = std::max(1, Zoom);
    // The deep copy gives the view its own pixels, so it can go on painting after the pattern
    // surface is reloaded or freed.
    image_ = Pattern ? DIBToQImage(*Pattern).copy() : QImage();
    width_ = image_.width();
    height_ = image_.height();
    setFixedSize(std::max(1, width_ * zoom_), std::max(1, height_ * zoom_));
    update();
}

// Gives a handle's place in widget pixels, for both painting and hit tests, so what is drawn is
// what can be grabbed. With a pattern 32 wide at zoom 4 and Right = 8, rx is 128 - 32 = 96 and the
// bar covers x from 94 to 98.
QRect TSliceBorderView::HandleRect(TSliceHandle Handle) const
{
    const int bw = width(), bh = height();
    const int lx = zoom_ * Borders.Left, rx = bw - zoom_ * Borders.Right;
    const int ty = zoom_ * Borders.Top, by = bh - zoom_ * Borders.Bottom;
    const int e = EdgeBar / 2, c = CornerBox / 2;
    switch (Handle) {
    case TSliceHandle::Left: return QRect(lx - e, 0, EdgeBar, bh);
    case TSliceHandle::Right: return QRect(rx - e, 0, EdgeBar, bh);
    case TSliceHandle::Top: return QRect(0, ty - e, bw, EdgeBar);
    case TSliceHandle::Bottom: return QRect(0, by - e, bw, EdgeBar);
    case TSliceHandle::TopLeft: return QRect(lx - c, ty - c, CornerBox, CornerBox);
    case TSliceHandle::TopRight: return QRect(rx - c, ty - c, CornerBox, CornerBox);
    case TSliceHandle::BottomLeft: return QRect(lx - c, by - c, CornerBox, CornerBox);
    case TSliceHandle::BottomRight: return QRect(rx - c, by - c, CornerBox, CornerBox);
    }
    // A value outside the enumeration gets a null rectangle, which contains no point and so cannot
    // be hit.
    return QRect();
}

void TSliceBorderView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (image_.isNull())
        return;
    p.drawImage(QRect(0, 0, width_ * zoom_, height_ * zoom_), image_);
    // The cast relies on the order of TSliceHandle: 0 and 1 are the vertical bars, 2 and 3 the
    // horizontal ones, and 4 to 7 the corners, painted last so that they lie on top.
    for (int h = 0; h < 4; ++h) {
        const QRect r = HandleRect(TSliceHandle(h));
        p.fillRect(r, QColor(255, 0, 255, 120));
        p.setPen(Qt::black);
        if (h < 2)
            p.drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
        else
            p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
    }
    for (int h = 4; h < 8; ++h) {
        const QRect r = HandleRect(TSliceHandle(h));
        p.fillRect(r, Qt::white);
        p.setPen(Qt::black);
        // The outline would fall one pixel outside the box on the right and at the bottom, so its
        // rectangle is made one smaller.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TSliceBorderView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || image_.isNull())
        return;
    const QPoint at = Event->position().toPoint();
    // Corners lie over the edges: they are found first.
    for (int h : {4, 5, 6, 7, 0, 1, 2, 3}) {
        const QRect r = HandleRect(TSliceHandle(h));
        if (r.contains(at)) {
            dragging_ = h;
            // The offset inside the handle is kept so that the first move does not make the border
            // jump to the pointer.
            grab_ = at - r.topLeft();
            return;
        }
    }
}

// Turns the pointer into a border position, lets DragSliceBorder change Borders, then repaints and
// reports through OnChange. The pattern size is passed along with the position.
void TSliceBorderView::mouseMoveEvent(QMouseEvent* Event)
{
    if (dragging_ < 0)
        return;
    // The pointer less where the handle was grabbed, plus half the handle, in pattern pixels.
    const QRect r = HandleRect(TSliceHandle(dragging_));
    // With Left = 8 at zoom 4 the bar covers x from 30 to 34. Pressing at 31 stores 1, and 31 - 1
    // + 2 = 32, which divided by 4 is 8 again, so a press without movement changes nothing.
    const QPoint at = Event->position().toPoint() - grab_ + QPoint(r.width() / 2, r.height() / 2);
    DragSliceBorder(Borders, TSliceHandle(dragging_), TPoint{at.x() / zoom_, at.y() / zoom_}, width_, height_);
    update();
    if (OnChange)
        OnChange();
}

void TSliceBorderView::mouseReleaseEvent(QMouseEvent* Event)
{
    // Releasing another button does not end a drag, and a left release that follows no grabbed
    // handle reports nothing.
    if (dragging_ < 0 || Event->button() != Qt::LeftButton)
        return;
    // The drag is ended before the callback, so code run by OnRelease finds the view idle.
    dragging_ = -1;
    if (OnRelease)
        OnRelease();
}

// The controls are built first, then the timer, then the stored settings are shown, and the change
// signals are connected last. Signals connected before ShowParams come from user clicks or
// choices, so showing the settings does not set them off.
TFormFillSel::TFormFillSel(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormFillSel");
    setWindowTitle(Q(StripAccelerator(LangText("Common", "Fill", "Fill"))));

    auto* groupContents = new QGroupBox(Q(FillText("Contents", "Contents")), this);
    ComboMode = new QComboBox(groupContents);
    ComboMode->setObjectName("ComboMode");
    // The position in this list is the value that contents() returns, so the order must match the
    // FillPatternFile, FillPatternClipboard, FillGradient and FillClear constants. Clear has to
    // stay last, because SetLayer removes it without moving the others.
    for (auto [key, text] : {std::pair{"CurrentColor", "Current Color"}, std::pair{"PatternFile", "Pattern(File)"},
                             std::pair{"PatternClipboard", "Pattern(Clipboard)"}, std::pair{"Gradient", "Gradation"},
                             std::pair{"Clear", "Clear"}})
        ComboMode->addItem(Q(StripAccelerator(FillText(key, text))));
    ComboFile = new TSelectFileCombo(groupContents);
    ComboFile->setObjectName("ComboFile");
    PaintPreview = new TFillPatternBox(groupContents);
    PaintPreview->setObjectName("PaintPreview");
    // The preview box points at the dialog's own Pattern, so the object must stay in place while
    // the box can paint.
    PaintPreview->Pattern = &Pattern;
    LabelSize = new QLabel(groupContents);
    LabelSize->setObjectName("LabelSize");
    auto* gc = new QVBoxLayout(groupContents);
    gc->addWidget(ComboMode);
    gc->addWidget(ComboFile);
    auto* patternRow = new QHBoxLayout;
    patternRow->addWidget(PaintPreview);
    patternRow->addWidget(LabelSize, 1);
    gc->addLayout(patternRow);

    // The arrangement of a pattern, one page each.
    auto* groupArrange = new QGroupBox(Q(FillText("Arrangement", "Arrangement")), this);
    ComboArrange = new QComboBox(groupArrange);
    ComboArrange->setObjectName("ComboArrange");
    // One index serves the combo box, the pages of NoteArrange and the Arrange setting, so the
    // pages below must be added in this same order.
    for (auto [key, text] : {std::pair{"Tile", "Tile"}, std::pair{"Brick", "Brick"}, std::pair{"Random", "Random"},
                             std::pair{"9slicing", "9-slicing"}})
        ComboArrange->addItem(Q(FillText(key, text)));
    NoteArrange = new QStackedWidget(groupArrange);
    const std::string clipText = FillText("AllowDrawingPartOfAnImage", "Clipping");
    // Tile and Brick have the same controls but a set each, so switching between them keeps both
    // sets of values.
    for (int i = 0; i < 2; ++i) {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        SpinSpaceX[i] = SpinEdit(page, -32767, 32767, 0);
        SpinSpaceY[i] = SpinEdit(page, -32767, 32767, 0);
        SpinOffsetX[i] = SpinEdit(page, -2000, 2000, 0);
        SpinOffsetY[i] = SpinEdit(page, -2000, 2000, 0);
        CheckClip[i] = new QCheckBox(Q(clipText), page);
        g->addWidget(new QLabel(Q(FillText("ColumnSpacing", "Column spacing")), page), 0, 0);
        g->addWidget(SpinSpaceX[i], 0, 1);
        g->addWidget(new QLabel(Q(FillText("RowSpacing", "Row spacing")), page), 0, 2);
        g->addWidget(SpinSpaceY[i], 0, 3);
        g->addWidget(new QLabel(Q(FillText("OffsetX", "Offset X")), page), 1, 0);
        g->addWidget(SpinOffsetX[i], 1, 1);
        g->addWidget(new QLabel(Q(FillText("OffsetY", "Offset Y")), page), 1, 2);
        g->addWidget(SpinOffsetY[i], 1, 3);
        g->addWidget(CheckClip[i], 2, 0, 1, 4);
        NoteArrange->addWidget(page);
    }
    {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        SpinRandomAmount = new QDoubleSpinBox(page);
        SpinRandomAmount->setObjectName("SpinRandomAmount");
        SpinRandomAmount->setRange(0, 1000);
        CheckClip[2] = new QCheckBox(Q(clipText), page);
        CheckRandomSnap = new QCheckBox(Q(FillText("Snap", "Snap")), page);
        CheckRandomSnap->setObjectName("CheckRandomSnap");
        EditRandomSnap = new QLineEdit(page);
        EditRandomSnap->setObjectName("EditRandomSnap");
        EditRandomSnap->setReadOnly(true);
        BtnRandomSnap = new QToolButton(page);
        BtnRandomSnap->setObjectName("BtnRandomSnap");
        BtnRandomSnap->setArrowType(Qt::DownArrow);
        // The nine places in the cell, in the order of their positions 1 .. 9.
        PopupSnap = new TPopupPanel(this);
        PopupSnap->setObjectName("PopupSnap");
        auto* places = new QGridLayout(PopupSnap);
        places->setSpacing(1);
        places->setContentsMargins(2, 2, 2, 2);
        const char* placeNames[9] = {"BtnPosTL", "BtnPosT", "BtnPosTR", "BtnPosL", "BtnPosC",
                                     "BtnPosR", "BtnPosBL", "BtnPosB", "BtnPosBR"};
        for (int i = 0; i < 9; ++i) {
            BtnPos[i] = new QToolButton(PopupSnap);
            BtnPos[i]->setObjectName(placeNames[i]);
            BtnPos[i]->setFixedSize(24, 24);
            BtnPos[i]->setIcon(QIcon(QPixmap::fromImage(SnapPlaceImage(i + 1))));
            BtnPos[i]->setToolTip(Q(SnapText(i + 1)));
            places->addWidget(BtnPos[i], i / 3, i % 3);
            connect(BtnPos[i], &QToolButton::clicked, this, [this, i] {
                // The position has to be stored before changed(), since the size test there reads
                // it through Params().
                SetSnapPos(i + 1);
                PopupSnap->ClosePopup();
                changed(true);
            });
        }
        PopupSnap->adjustSize();
        PopupSnap->hide();
        // The moment of closing is kept for OpenSnapPopup, which uses it to recognise the click
        // that closed the panel.
        PopupSnap->OnExit = [this](QWidget*) { snapClosed_.start(); };
        SpinSnapWidth = SpinEdit(page, 2, 1000, 32);
        SpinSnapHeight = SpinEdit(page, 2, 1000, 32);
        CheckRandomSnapEmptyOnly = new QCheckBox(Q(FillText("SnapEmptyCellOnly", "Empty cells only")), page);
        BtnRegenerate = DialogButton(page, "BtnRegenerate", FillText("Regenerate", "Re&generate"));
        g->addWidget(new QLabel(Q(FillText("Amount", "Amount")), page), 0, 0);
        g->addWidget(SpinRandomAmount, 0, 1);
        g->addWidget(CheckClip[2], 0, 2, 1, 2);
        g->addWidget(CheckRandomSnap, 1, 0);
        auto* snapRow = new QHBoxLayout;
        snapRow->setSpacing(0);
        snapRow->addWidget(EditRandomSnap);
        snapRow->addWidget(BtnRandomSnap);
        g->addLayout(snapRow, 1, 1, 1, 3);
        labelSnapWidth_ = new QLabel(Q(FillText("SnapGridWidth", "Grid width")), page);
        labelSnapHeight_ = new QLabel(Q(FillText("SnapGridHeight", "Grid height")), page);
        g->addWidget(labelSnapWidth_, 2, 0);
        g->addWidget(SpinSnapWidth, 2, 1);
        g->addWidget(labelSnapHeight_, 2, 2);
        g->addWidget(SpinSnapHeight, 2, 3);
        g->addWidget(CheckRandomSnapEmptyOnly, 3, 0, 1, 2);
        g->addWidget(BtnRegenerate, 3, 3);
        NoteArrange->addWidget(page);
    }
    {
        auto* page = new QWidget(NoteArrange);
        auto* g = new QGridLayout(page);
        const char* labelNames[4] = {"LabelSliceLeft", "LabelSliceRight", "LabelSliceTop", "LabelSliceBottom"};
        g->addWidget(new QLabel(Q(FillText("Borders", "Borders")), page), 0, 0);
        for (int i = 0; i < 4; ++i) {
            SpinBorder[i] = SpinEdit(page, 0, 32767, 0);
            auto* label = new QLabel(Q(BorderText(i, false)), page);
            label->setObjectName(labelNames[i]);
            // Two borders share a row: Left (0) has its label in row 1, column 0 and its box in
            // column 1, while Bottom (3) goes to row 2, columns 2 and 3.
            g->addWidget(label, 1 + i / 2, (i % 2) * 2);
            g->addWidget(SpinBorder[i], 1 + i / 2, (i % 2) * 2 + 1);
        }
        BtnEditBorders = DialogButton(page, "BtnEditBorders", FillText("Edit", "Edit &Borders..."));
        g->addWidget(BtnEditBorders, 0, 1, 1, 3);
        Combo9slicingMode = new QComboBox(page);
        Combo9slicingMode->addItem(Q(FillText("Stretch", "Stretch")));
        Combo9slicingMode->addItem(Q(FillText("Tiled", "Tiled")));
        g->addWidget(new QLabel(Q(FillText("DrawMode", "Draw mode")), page), 3, 0);
        g->addWidget(Combo9slicingMode, 3, 1);
        NoteArrange->addWidget(page);

        // The border editor: the pattern at its zoom with the border lines to drag.
        PopupBorder = new TPopupPanel(this);
        PopupBorder->setObjectName("PopupBorder");
        ScrollBorder = new QScrollArea(PopupBorder);
        ScrollBorder->setObjectName("ScrollBorder");
        ScrollBorder->setAlignment(Qt::AlignCenter);
        // The view is created without a parent because setWidget below hands its ownership to the
        // scroll area.
        BorderView = new TSliceBorderView;
        BorderView->setObjectName("BorderView");
        ScrollBorder->setWidget(BorderView);
        QLabel* zoomLabel = nullptr;
        ComboBorderZoom = MagnificationBox(PopupBorder, "ComboBorderZoom", NineSlicingBordersZoom, zoomLabel);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(zoomLabel);
        bottom->addWidget(ComboBorderZoom);
        for (int i = 0; i < 4; ++i) {
            LabelBorder[i] = new QLabel(PopupBorder);
            LabelBorder[i]->setObjectName(QString("LabelBorder%1").arg(i));
            bottom->addWidget(LabelBorder[i]);
        }
        bottom->addStretch();
        auto* all = new QVBoxLayout(PopupBorder);
        all->addWidget(ScrollBorder, 1);
        all->addLayout(bottom);
        PopupBorder->resize(600, 300);
        PopupBorder->hide();
        // activated is sent for a choice by the user and not for changes made by code. The zoom is
        // written to the shared setting, so the next dialog starts with it.
        connect(ComboBorderZoom, &QComboBox::activated, this, [this] {
            NineSlicingBordersZoom = ComboBorderZoom->currentData().toInt();
            BorderView->SetPattern(Pattern.GetSurface(), NineSlicingBordersZoom);
        });
        // Dragging updates the numbers at each move, but a render is requested just once, when the
        // button is released.
        BorderView->OnChange = [this] { bordersDragged(); };
        BorderView->OnRelease = [this] { changed(false); };
        connect(BtnEditBorders, &QPushButton::clicked, this, [this] { OpenBorderEditor(); });
    }
    auto* ga = new QVBoxLayout(groupArrange);
    ga->addWidget(ComboArrange);
    ga->addWidget(NoteArrange);

    GroupGradient = new QGroupBox(Q(FillText("Gradient", "Gradation")), this);
    BtnColor1 = new QToolButton(GroupGradient);
    BtnColor1->setObjectName("BtnColor1");
    BtnColor2 = new QToolButton(GroupGradient);
    BtnColor2->setObjectName("BtnColor2");
    BtnPick1 = SmallButton(GroupGradient, "BtnPick1", true);
    BtnPick2 = SmallButton(GroupGradient, "BtnPick2", true);
    BtnPal1 = SmallButton(GroupGradient, "BtnPal1", false);
    BtnPal2 = SmallButton(GroupGradient, "BtnPal2", false);
    for (QToolButton* b : {BtnPick1, BtnPick2})
        b->setIcon(QIcon(QPixmap::fromImage(PickerImage())));
    for (QToolButton* b : {BtnPal1, BtnPal2})
        b->setIcon(QIcon(QPixmap::fromImage(PaletteImage())));
    BarOpa1 = Bar(GroupGradient, "BarOpa1");
    BarOpa2 = Bar(GroupGradient, "BarOpa2");
    groupType_ = new QButtonGroup(this);
    groupType_->setExclusive(true);
    auto* types = new QHBoxLayout;
    types->setSpacing(2);
    const char* typeNames[6] = {"btnTypeTB", "BtnTypeBT", "BtnTypeLR", "BtnTypeRL", "BtnTypeIO", "BtnTypeOI"};
    const char* typeHintKeys[6] = {"HintTypeTB", "HintTypeBT", "HintTypeLR", "HintTypeRL", "HintTypeIO", "HintTypeOI"};
    const char* typeHints[6] = {"Top to bottom", "Bottom to top", "Left to right", "Right to left", "Centre outward",
                                "Outside inward"};
    for (int i = 0; i < 6; ++i) {
        BtnType[i] = new QToolButton(GroupGradient);
        BtnType[i]->setObjectName(typeNames[i]);
        BtnType[i]->setCheckable(true);
        BtnType[i]->setAutoRaise(true);
        BtnType[i]->setIcon(QIcon(QPixmap::fromImage(GradientTypeImage(i))));
        BtnType[i]->setIconSize(QSize(20, 20));
        BtnType[i]->setToolTip(Q(FillText(typeHintKeys[i], typeHints[i])));
        // The button's id is the GradientType value; Params() reads it back through checkedId().
        groupType_->addButton(BtnType[i], i);
        types->addWidget(BtnType[i]);
    }
    types->addStretch();
    auto* gg = new QGridLayout(GroupGradient);
    auto colourRow = [&](int Row, const char* Key, const char* Text, QToolButton* Colour, QToolButton* Pick,
                         QToolButton* Pal, const char* OpaKey, const char* OpaText, QSlider* Opa) {
        gg->addWidget(new QLabel(Q(FillText(Key, Text)), GroupGradient), Row, 0);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(1);
        buttons->addWidget(Colour);
        buttons->addWidget(Pick);
        buttons->addWidget(Pal);
        gg->addLayout(buttons, Row, 1);
        gg->addWidget(new QLabel(Q(FillText(OpaKey, OpaText)), GroupGradient), Row, 2);
        gg->addWidget(Opa, Row, 3);
    };
    colourRow(0, "Color1", "Color 1", BtnColor1, BtnPick1, BtnPal1, "Opacity1", "Opacity 1", BarOpa1);
    colourRow(1, "Color2", "Color 2", BtnColor2, BtnPick2, BtnPal2, "Opacity2", "Opacity 2", BarOpa2);
    gg->addWidget(new QLabel(Q(FillText("Type", "Type")), GroupGradient), 2, 0);
    gg->addLayout(types, 2, 1, 1, 3);

    auto* groupBlend = new QGroupBox(Q(FillText("Blending", "Blending")), this);
    CheckTrans = new QCheckBox(Q(LangCaption("Common", "PreserveTransparency", "Preserve Transparency", 'P')),
                               groupBlend);
    LabelOpa = new QLabel(Q(LangCaption("Common", "Opacity", "Opacity", 'O', true)), groupBlend);
    BarOpa = Bar(groupBlend, "BarOpa");
    auto* gb = new QGridLayout(groupBlend);
    gb->addWidget(CheckTrans, 0, 0, 1, 2);
    gb->addWidget(LabelOpa, 1, 0);
    gb->addWidget(BarOpa, 1, 1);

    CheckPreview = new QCheckBox(Q(FillText("Preview", "Preview")), this);
    CheckPreview->setObjectName("CheckPreview");
    std::tie(BtnOk, btnCancel) = OkCancelButtons(this, "BtnOk", "btnCancel");
    auto* main = new QVBoxLayout(this);
    main->addWidget(groupContents);
    main->addWidget(groupArrange);
    main->addWidget(GroupGradient);
    main->addWidget(groupBlend);
    main->addLayout(ButtonRow({CheckPreview}, {BtnOk, btnCancel}));

    // The timer must exist before ShowParams, which ends in a preview request. Its second function
    // tells it whether previews are wanted.
    timer_ = new TPreviewTimer(this, [this] { UpdatePreview(false); }, [this] { return PreviewEnabled(); });
    SetUpPatternFileCombo(*ComboFile);
    ShowParams(FillSettings);

    // Every change renders; the random placement's values only within the live limit.
    auto any = [this] { changed(false); };
    auto randomPart = [this] { changed(true); };
    connect(ComboMode, &QComboBox::currentIndexChanged, this, [this] { contentsChanged(); });
    connect(ComboArrange, &QComboBox::currentIndexChanged, this, [this] {
        // The page is switched before changed() and without looking at updating_, so page and
        // combo box agree while settings are being shown too.
        NoteArrange->setCurrentIndex(ComboArrange->currentIndex());
        changed(false);
    });
    for (int i = 0; i < 2; ++i)
        for (QSpinBox* s : {SpinSpaceX[i], SpinSpaceY[i], SpinOffsetX[i], SpinOffsetY[i]})
            connect(s, &QSpinBox::valueChanged, this, any);
    for (int i = 0; i < 2; ++i)
        connect(CheckClip[i], &QCheckBox::toggled, this, any);
    // The third clipping box belongs to the random page, so unlike the other two it goes through
    // the size limit.
    connect(CheckClip[2], &QCheckBox::toggled, this, randomPart);
    connect(SpinRandomAmount, &QDoubleSpinBox::valueChanged, this, randomPart);
    connect(CheckRandomSnap, &QCheckBox::toggled, this, [this](bool On) {
        // SetSnapPos ticks this box itself. Without the test, picking place 1 would come back here
        // and be replaced by 5, the centre.
        if (updating_)
            return;
        // Checking snaps to the centre of the cell.
        SetSnapPos(On ? 5 : 0);
        changed(true);
    });
    connect(BtnRandomSnap, &QToolButton::clicked, this, [this] { OpenSnapPopup(); });
    connect(SpinSnapWidth, &QSpinBox::valueChanged, this, randomPart);
    connect(SpinSnapHeight, &QSpinBox::valueChanged, this, randomPart);
    connect(CheckRandomSnapEmptyOnly, &QCheckBox::toggled, this, randomPart);
    // Regenerate calls the render directly, past both the timer and the size limit for random
    // changes, but it still does nothing while Preview is off.
    connect(BtnRegenerate, &QPushButton::clicked, this, [this] { UpdatePreview(false); });
    for (QSpinBox* s : SpinBorder)
        connect(s, &QSpinBox::valueChanged, this, [this] {
            // bordersDragged sets the four boxes one after another, and each change arrives here.
            // Without this test the first would copy the three boxes not yet set back into the
            // view and lose the dragged values.
            if (updating_)
                return;
            BorderView->Borders = Params().Borders;
            BorderView->update();
            bordersDragged();
            changed(false);
        });
    connect(Combo9slicingMode, &QComboBox::currentIndexChanged, this, any);
    for (QSlider* b : {BarOpa1, BarOpa2, BarOpa})
        connect(b, &QSlider::valueChanged, this, any);
    // idClicked is sent for user clicks alone, so the setChecked call in ShowParams does not
    // request a preview through it.
    connect(groupType_, &QButtonGroup::idClicked, this, any);
    // A checkable button passes its new state with clicked, so a second click on the same button
    // arrives as false and ends the picking.
    connect(BtnPick1, &QToolButton::clicked, this, [this](bool Down) { pickColor(1, Down); });
    connect(BtnPick2, &QToolButton::clicked, this, [this](bool Down) { pickColor(2, Down); });
    connect(BtnPal1, &QToolButton::clicked, this, [this] { paletteColor(1); });
    connect(BtnPal2, &QToolButton::clicked, this, [this] { paletteColor(2); });
    connect(CheckTrans, &QCheckBox::toggled, this, any);
    connect(BtnColor1, &QToolButton::clicked, this, [this] {
        if (ChooseColor(this, color1_)) {
            showColor(BtnColor1, color1_);
            changed(false);
        }
    });
    connect(BtnColor2, &QToolButton::clicked, this, [this] {
        if (ChooseColor(this, color2_)) {
            showColor(BtnColor2, color2_);
            changed(false);
        }
    });
    connect(CheckPreview, &QCheckBox::toggled, this, [this](bool On) {
        if (On) {
            UpdatePreview(false);
        } else {
            // Switching Preview off puts the target back at once, without waiting for the timer.
            if (OnRestore)
                OnRestore();
        }
    });
    ComboFile->OnChange = [this](QObject*) {
        // OK is settled and the new file loaded before the preview is requested, so the size label
        // and borders already fit the chosen pattern.
        updateOk();
        RefreshPattern();
        changed(false);
    };
    // Another program can put an image on the clipboard or take it away while the dialog is open,
    // which changes whether a clipboard pattern can be accepted.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateOk(); });
}

TFormFillSel::~TFormFillSel() = default;

int TFormFillSel::contents() const
{
    // Without Clear in the list the indexes are the contents all the same (Clear is the last).
    return ComboMode->currentIndex();
}

// The upper limit follows the list: with Clear removed there are four entries, so a stored value
// of 4 selects index 3.
void TFormFillSel::setContents(int Value) { ComboMode->setCurrentIndex(std::clamp(Value, 0, ComboMode->count() - 1)); }

void TFormFillSel::showColor(QToolButton* Button, TColor Color)
{
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(QColorFromBBGGRR(Color));
    // A line of the inverted colour at the bottom.
    const QColor inverted = QColorFromBBGGRR(TColor(~uint32_t(Color) & 0xFFFFFF));
    for (int x = 0; x < img.width(); ++x)
        img.setPixelColor(x, img.height() - 1, inverted);
    Button->setIcon(QIcon(QPixmap::fromImage(img)));
    Button->setIconSize(img.size());
}

// Fills the controls from P while updating_ blocks the preview requests, then calls
// contentsChanged once, so that one request is made from the complete settings instead of one per
// control.
void TFormFillSel::ShowParams(const TFillParams& P)
{
    updating_ = true;
    setContents(P.Contents);
    CheckTrans->setChecked(P.Preserve);
    BarOpa->setValue(P.Opacity);
    // An empty name leaves the text already in the combo box as it is.
    if (!P.FileName.empty())
        ComboFile->SetText(P.FileName);
    ComboArrange->setCurrentIndex(std::clamp(P.Arrange, 0, 3));
    NoteArrange->setCurrentIndex(ComboArrange->currentIndex());
    for (int i = 0; i < 2; ++i) {
        SpinSpaceX[i]->setValue(P.SpaceX[i]);
        SpinSpaceY[i]->setValue(P.SpaceY[i]);
        SpinOffsetX[i]->setValue(P.OffsetX[i]);
        SpinOffsetY[i]->setValue(P.OffsetY[i]);
    }
    for (int i = 0; i < 3; ++i)
        CheckClip[i]->setChecked(P.Clip[i]);
    SpinRandomAmount->setValue(P.RandomAmount);
    // SetSnapPos puts updating_ back to what it found, so the flag is still set for the lines that
    // follow.
    SetSnapPos(std::clamp(P.SnapPos, 0, 9));
    SpinSnapWidth->setValue(P.SnapWidth);
    SpinSnapHeight->setValue(P.SnapHeight);
    CheckRandomSnapEmptyOnly->setChecked(P.EmptyOnly);
    color1_ = P.Color1;
    color2_ = P.Color2;
    showColor(BtnColor1, color1_);
    showColor(BtnColor2, color2_);
    BarOpa1->setValue(P.Opacity1);
    BarOpa2->setValue(P.Opacity2);
    BtnType[std::clamp(P.GradientType, 0, 5)]->setChecked(true);
    Combo9slicingMode->setCurrentIndex(P.SliceMode ? 1 : 0);
    // Borders are shown again only for the size of pattern they were set for.
    prevWidth_ = P.SliceWidth > 0 && P.SliceHeight > 0 ? P.SliceWidth : 0;
    // The two sizes are set to zero together, so an incomplete stored size counts as no earlier
    // pattern at all, and the borders are then shown as zero.
    prevHeight_ = prevWidth_ > 0 ? P.SliceHeight : 0;
    showBorders(prevWidth_ > 0 ? P.Borders : TSliceBorders{});
    CheckPreview->setChecked(P.Preview);
    updating_ = false;
    // This must follow the clearing of updating_; with the flag set, the pattern would not be
    // loaded and no preview requested.
    contentsChanged();
}

// Collects the settings from the controls. The colours and the snap position come from members,
// because their buttons and text field merely display them.
TFillParams TFormFillSel::Params() const
{
    TFillParams p;
    p.Contents = contents();
    p.Preserve = CheckTrans->isChecked();
    p.Opacity = BarOpa->value();
    p.FileName = ComboFile->GetText();
    p.Arrange = ComboArrange->currentIndex();
    for (int i = 0; i < 2; ++i) {
        p.SpaceX[i] = SpinSpaceX[i]->value();
        p.SpaceY[i] = SpinSpaceY[i]->value();
        p.OffsetX[i] = SpinOffsetX[i]->value();
        p.OffsetY[i] = SpinOffsetY[i]->value();
    }
    for (int i = 0; i < 3; ++i)
        p.Clip[i] = CheckClip[i]->isChecked();
    p.RandomAmount = SpinRandomAmount->value();
    p.SnapPos = snapPos_;
    p.SnapWidth = SpinSnapWidth->value();
    p.SnapHeight = SpinSnapHeight->value();
    p.EmptyOnly = CheckRandomSnapEmptyOnly->isChecked();
    p.Color1 = color1_;
    p.Color2 = color2_;
    p.Opacity1 = BarOpa1->value();
    p.Opacity2 = BarOpa2->value();
    // checkedId() is -1 when no button is checked, which becomes type 0.
    p.GradientType = std::max(0, groupType_->checkedId());
    p.SliceMode = Combo9slicingMode->currentIndex();
    p.Borders = TSliceBorders{SpinBorder[0]->value(), SpinBorder[1]->value(), SpinBorder[2]->value(),
                              SpinBorder[3]->value()};
    // The pattern size the borders belong to: only for a loaded pattern in nine slices.
    const bool slices = Pattern.IsLoaded() && (p.Contents == FillPatternFile || p.Contents == FillPatternClipboard) &&
                        p.Arrange == ArrangeNineSlice;
    // A size of 0 x 0 marks the borders as belonging to no pattern, and ShowParams then ignores
    // them.
    p.SliceWidth = slices ? Pattern.GetWidth() : 0;
    p.SliceHeight = slices ? Pattern.GetHeight() : 0;
    p.Preview = CheckPreview->isChecked();
    return p;
}

// Adapts the choices to the target. Layer and Saved are kept as plain pointers, so they must stay
// valid while the dialog uses them: Layer for the size test, Saved for picking colours.
void TFormFillSel::SetLayer(const TCustomLayer* Layer, TDIBSurface* Saved)
{
    layer_ = Layer;
    saved_ = Saved;
    alpha_ = Layer && Layer->HasAlpha();
    // The count test makes the removal happen once: with Clear gone the count equals FillClear,
    // and a second call for a layer without alpha skips the block.
    if (!alpha_ && ComboMode->count() > FillClear) {
        const bool wasClear = contents() == FillClear;
        // removeItem can change the current index and so call contentsChanged. The flag keeps that
        // call from loading a pattern or requesting a preview; the call at the end of SetLayer
        // does both once.
        updating_ = true;
        ComboMode->removeItem(FillClear);
        if (wasClear)
            ComboMode->setCurrentIndex(0);
        updating_ = false;
    }
    // Finding empty cells takes some mark for empty pixels, so the layer needs either alpha or a
    // transparent colour.
    CheckRandomSnapEmptyOnly->setEnabled(Layer && (alpha_ || Layer->GetTransColor() != NoPixelValue));
    // Depths up to 8 bits use a colour table, the same limit that paletteColor tests.
    const bool palette = Saved && Saved->BitCount < 9;
    BtnPal1->setEnabled(palette);
    BtnPal2->setEnabled(palette);
    BtnPick1->setEnabled(Saved != nullptr);
    BtnPick2->setEnabled(Saved != nullptr);
    contentsChanged();
}

// Shows the controls that fit the chosen contents, reloads the pattern, and then updates OK and
// the preview. Both the combo box and code that changes the layer or the settings end up here.
void TFormFillSel::contentsChanged()
{
    const int c = contents();
    ComboFile->setVisible(c == FillPatternFile);
    CheckTrans->setVisible(c != FillClear);
    // The arrangement group has no member of its own, so it is reached as the parent of its combo
    // box.
    ComboArrange->parentWidget()->setVisible(c == FillPatternFile || c == FillPatternClipboard);
    GroupGradient->setVisible(c == FillGradient);
    // A gradient brings an opacity for each of its two colours, so the common slider is hidden for
    // it, and also for a layer without alpha.
    LabelOpa->setVisible(alpha_ && c != FillGradient);
    BarOpa->setVisible(alpha_ && c != FillGradient);
    if (!updating_)
        RefreshPattern();
    updateOk();
    changed(false);
}

// The common end of the control handlers. For changes to the random placement it first asks
// RandomChangeRenders with the current settings and the layer's size, and drops the request when
// the answer is no. Without a layer or surface that question is skipped.
void TFormFillSel::changed(bool RandomPart)
{
    if (updating_)
        return;
    if (RandomPart && layer_ && layer_->GetSurface() &&
        !RandomChangeRenders(Params(), layer_->GetSurface()->Width, layer_->GetSurface()->Height))
        return;
    RequestPreview();
}

void TFormFillSel::RequestPreview() { timer_->Request(); }

bool TFormFillSel::PreviewEnabled() const { return CheckPreview->isChecked(); }

bool TFormFillSel::OkEnabled() const
{
    // UpdatePreview asks the same function, so OK is enabled by the same condition that lets a
    // preview be rendered.
    return FillContentsReady(contents(), ComboFile->GetText(), Clipboard().HasFormat(std::string(ClipNameDIB)));
}

void TFormFillSel::updateOk() { BtnOk->setEnabled(OkEnabled()); }

// Renders at once through OnPreview. Force overrides the Preview box but not a missing OnPreview,
// so a caller that set no handler gets no render.
void TFormFillSel::UpdatePreview(bool Force)
{
    if (!OnPreview || (!Force && !PreviewEnabled()))
        return;
    // The clock starts before the pattern is loaded, so LastRenderTime covers loading as well as
    // drawing; done() compares it with one second.
    QElapsedTimer clock;
    clock.start();
    // This goes before Params(), because loading a pattern of another size can change the borders
    // that Params() reads.
    RefreshPattern();
    const TFillParams p = Params();
    Guarded([&] {
        // A pattern that is not there shows the target as it was.
        if (FillContentsReady(p.Contents, p.FileName, Clipboard().HasFormat(std::string(ClipNameDIB))))
            OnPreview(p);
        else if (OnRestore)
            OnRestore();
    });
    LastRenderTime = clock.elapsed();
}

void TFormFillSel::SetSnapPos(int Value)
{
    snapPos_ = std::clamp(Value, 0, 9);
    // The earlier state is saved instead of simply cleared afterwards, since ShowParams calls this
    // with updating_ already set.
    const bool was = updating_;
    updating_ = true;
    CheckRandomSnap->setChecked(snapPos_ != 0);
    updating_ = was;
    EditRandomSnap->setText(Q(SnapText(snapPos_)));
    // The snap's own controls show only while it is on.
    const bool on = snapPos_ != 0;
    // The element type is written out because the pointers are of different widget classes, from
    // which no common type would be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{EditRandomSnap, BtnRandomSnap, labelSnapWidth_, SpinSnapWidth,
                                                       labelSnapHeight_, SpinSnapHeight, CheckRandomSnapEmptyOnly})
        w->setVisible(on);
}

void TFormFillSel::OpenSnapPopup()
{
    // The click that closed the pop-up does not open it again.
    if (PopupSnap->IsPoppedUp() || (snapClosed_.isValid() && snapClosed_.elapsed() < 100))
        return;
    // The panel must have its final size before its width is used to place it.
    PopupSnap->adjustSize();
    const QPoint below = BtnRandomSnap->mapToGlobal(QPoint(BtnRandomSnap->width(), BtnRandomSnap->height()));
    // The panel's right edge lines up with the button's: if the button ends at x = 300 and the
    // panel is 80 wide, the panel starts at 220.
    PopupSnap->Popup(below.x() - PopupSnap->width(), below.y());
}

void TFormFillSel::showBorders(const TSliceBorders& B)
{
    BorderView->Borders = B;
    BorderView->update();
    bordersDragged();
}

// Copies the view's borders to the boxes and labels, whether they come from a drag, from typed
// values or from a new pattern. It requests no preview; callers do that when they need one.
void TFormFillSel::bordersDragged()
{
    // This refers to the view's own borders and is not a copy, so nothing called below may change
    // them before the last box is set.
    const TSliceBorders& b = BorderView->Borders;
    const bool was = updating_;
    updating_ = true;
    SpinBorder[0]->setValue(b.Left);
    SpinBorder[1]->setValue(b.Right);
    SpinBorder[2]->setValue(b.Top);
    SpinBorder[3]->setValue(b.Bottom);
    updating_ = was;
    const int values[4] = {b.Left, b.Right, b.Top, b.Bottom};
    for (int i = 0; i < 4; ++i)
        LabelBorder[i]->setText(Q(BorderText(i, true) + " " + std::to_string(values[i])));
}

void TFormFillSel::OpenBorderEditor()
{
    if (!Pattern.IsLoaded())
        return;
    // The boxes hold the current values, so the view takes its borders from them each time the
    // editor opens.
    BorderView->Borders = Params().Borders;
    BorderView->SetPattern(Pattern.GetSurface(), ComboBorderZoom->currentData().toInt());
    bordersDragged();
    // Centred over the dialog, just below the button.
    const QPoint centre = mapToGlobal(QPoint(width() / 2, 0));
    const QPoint below = BtnEditBorders->mapToGlobal(QPoint(0, BtnEditBorders->height()));
    // With the dialog's middle at x = 500 and a panel 600 wide, the panel starts at x = 200.
    PopupBorder->Popup(centre.x() - PopupBorder->width() / 2, below.y());
}

// Loads the pattern for the current contents and brings the borders, size label and preview box
// into line with it. It runs on changes of contents and file and again before each render.
void TFormFillSel::RefreshPattern()
{
    if (Pattern.Load(contents(), ComboFile->GetText()) && Pattern.IsLoaded()) {
        TSliceBorders b = Params().Borders;
        // The earlier size is compared with the new one, and b may be rewritten on the way; the
        // controls are touched only when the function reports new borders.
        if (NewPatternBorders(prevWidth_, prevHeight_, Pattern.GetWidth(), Pattern.GetHeight(), b))
            showBorders(b);
        // The remembered size is replaced after the comparison, which needs the old one.
        prevWidth_ = Pattern.GetWidth();
        prevHeight_ = Pattern.GetHeight();
        LabelSize->setText(Q(LangTextColon("Common", "Size", "Size") +
                             Format(" %d x %d  %d bpp", Pattern.GetWidth(), Pattern.GetHeight(), Pattern.GetBitCount())));
    }
    // These lines stand outside the block above so that the controls are also hidden or disabled
    // when loading leaves no pattern.
    PaintPreview->setVisible(Pattern.IsLoaded());
    LabelSize->setVisible(Pattern.IsLoaded());
    BtnEditBorders->setEnabled(Pattern.IsLoaded());
    PaintPreview->update();
}

// Starts or ends picking for colour 1 or 2. Both buttons share one picker panel, and picking_
// tells its callback which colour to set.
void TFormFillSel::pickColor(int Which, bool Down)
{
    QToolButton* button = Which == 1 ? BtnPick1 : BtnPick2;
    if (!Down || !saved_) {
        if (Picker && Picker->IsPoppedUp())
            Picker->ClosePopup();
        // setChecked does not send clicked, so this does not lead back into pickColor. It also
        // releases the button when there is no surface to pick from.
        button->setChecked(false);
        return;
    }
    (Which == 1 ? BtnPick2 : BtnPick1)->setChecked(false);
    // The picker is created at the first use and then reused, with the dialog as its Qt parent.
    if (!Picker) {
        Picker = new TColorPicker(this);
        Picker->setObjectName("PickPanel");
        // Picking ends with the panel, whichever button opened it.
        Picker->OnExit = [this](QWidget*) {
            BtnPick1->setChecked(false);
            BtnPick2->setChecked(false);
        };
        Picker->OnPick = [this](TPoint P) {
            // The surface is tested again because SetLayer can replace it between the opening of
            // the panel and the pick.
            if (!saved_)
                return;
            uint8_t r = 0, g = 0, b = 0;
            saved_->PixelToRGB(saved_->GetPixel(P.X, P.Y), r, g, b);
            // Red goes in the lowest byte: r = 255, g = 128, b = 0 gives 0x0080FF.
            const TColor c = TColor(r | uint32_t(g) << 8 | uint32_t(b) << 16);
            (picking_ == 1 ? color1_ : color2_) = c;
            showColor(picking_ == 1 ? BtnColor1 : BtnColor2, c);
            changed(false);
        };
    }
    // picking_ is set before the panel opens, so that a pick already finds the right target.
    picking_ = Which;
    Picker->PopupAt(*saved_, button);
}

void TFormFillSel::paletteColor(int Which)
{
    if (!saved_ || saved_->BitCount > 8)
        return;
    int index = 0;
    // The shift gives the number of table entries, for example 16 at 4 bits and 256 at 8. A false
    // result leaves the colour as it was.
    if (!ChoosePaletteIndex(this, saved_->ColorTable, 1 << saved_->BitCount, index))
        return;
    // The clamp bounds the index to 0 to 255 before it is used on the table.
    const TRGBQuad& q = saved_->ColorTable[size_t(std::clamp(index, 0, 255))];
    const TColor c = TColor(q.rgbRed | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16);
    (Which == 1 ? color1_ : color2_) = c;
    showColor(Which == 1 ? BtnColor1 : BtnColor2, c);
    changed(false);
}

// Both OK and Cancel end here. Accepting stores the settings and the list of pattern files;
// cancelling leaves FillSettings untouched.
void TFormFillSel::done(int Result)
{
    if (Result == QDialog::Accepted) {
        // Returning without calling the base class keeps the dialog open, with its timer still
        // running, when the contents are not ready.
        if (!OkEnabled())
            return;
        TFillParams p = Params();
        // The box allows up to 1000, but at most 100 is stored: an amount of 250 comes back as 100
        // in the next dialog.
        p.RandomAmount = std::min(p.RandomAmount, 100.0);
        // A slow render starts the next dialog with Preview off.
        p.Preview = p.Preview && LastRenderTime < 1000;
        FillSettings = p;
        // The list is stored on every accepted fill, but its order changes only when a pattern
        // file was used, which then moves to the top.
        std::vector<std::string> list = PatternFiles(*ComboFile);
        if (p.Contents == FillPatternFile)
            MoveFileToTop(list, p.FileName);
        StoreFillImages(list);
    }
    // A preview request may still be waiting; stopping the timer keeps it from drawing on the
    // target after the dialog has ended.
    timer_->Stop();
    TFormLang::done(Result);
}

}  // namespace kv
