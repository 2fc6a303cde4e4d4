// The shared transparent colour controls of the property dialogs.
#include "commands/qt/transcolorbox.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/qt/selpal.h"
#include "raster/dib.h"
#include "services/kvsettings.h"
#include "uibase/dxpaintbox.h"
#include "services/langs.h"
#include "uibase/qtvalues.h"

namespace kv {

// Lets a property dialog choose a transparent colour by typing it into a colour dialog, picking a
// palette entry or clicking a pixel of the image. TTransColorBox holds the choice either as a
// palette index or as a pixel value, with Indexed deciding which one counts, and redraws its
// swatch after a change. Its pick button opens a TColorPicker, whose TPickView turns mouse
// positions into image pixels and reports them through callbacks. User actions end in OnChange,
// while the setters update the controls without calling it.
bool ChooseColor(QWidget* Parent, TColor& Color)
{
    QColorDialog dialog(QColorFromBBGGRR(Color), Parent);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QColor c = dialog.selectedColor();
    // TColor keeps red in the lowest byte: red 0x12, green 0x34 and blue 0x56 give 0x563412.
    Color = TColor(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
    return true;
}

// Index is both the entry shown at first and the result; Cancel leaves it unchanged.
bool ChoosePaletteIndex(QWidget* Parent, const TColorTable& Palette, int Count, int& Index)
{
    TFormSelPal dialog(Parent);
    dialog.setWindowTitle(Q(LangText("Common", "ColorPalette", "Color palette")));
    dialog.SetPalette(Palette);
    dialog.SetColorCount(Count);
    dialog.SetColorIndex(Index);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Index = dialog.GetColorIndex();
    return true;
}

QComboBox* MagnificationBox(QWidget* Parent, const char* Name, int Zoom, QLabel*& Label)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(Name);
    // Each item carries its factor as data, so ApplyZoom reads a number instead of parsing the
    // text.
    for (int f : {1, 2, 4, 8, 16})
        box->addItem(QString("x%1").arg(f), f);
    const int at = box->findText(QString("x%1").arg(Zoom));
    // A zoom that is not in the list, such as 3, falls back to the first entry, x1.
    box->setCurrentIndex(at >= 0 ? at : 0);
    Label = new QLabel(Q(LangCaption("Magnification", "Caption", "Magnification", 'M', true)), Parent);
    Label->setObjectName("LabelZoom");
    Label->setBuddy(box);
    return box;
}

// ---- The picker ----

TPickView::TPickView(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("PaintBox");
    // Without tracking, Qt sends move events only while a button is held, and the colour under the
    // cursor could not follow a plain hover.
    setMouseTracking(true);
}

void TPickView::SetImage(const QImage& Image, int Factor)
{
    image_ = Image;
    // Keeps the factor at 1 or more, since it scales the widget's size and divides the mouse
    // position.
    factor_ = std::max(1, Factor);
    // The scroll area takes its range from this size: a 32 x 32 image at factor 8 makes a 256 x
    // 256 widget.
    setFixedSize(image_.width() * factor_, image_.height() * factor_);
    update();
}

bool TPickView::PixelAt(QPoint P, int Factor, int Width, int Height, TPoint& Pixel)
{
    // Negative positions are refused before dividing, because integer division rounds toward zero:
    // -3 / 8 would give pixel 0.
    if (Factor < 1 || P.x() < 0 || P.y() < 0)
        return false;
    // At factor 8 the position (37, 5) is pixel (4, 0). Pixel is also written when the result is
    // false for a point past the right or bottom edge, so callers must test the result first.
    Pixel = TPoint{P.x() / Factor, P.y() / Factor};
    return Pixel.X < Width && Pixel.Y < Height;
}

void TPickView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(QRect(0, 0, image_.width() * factor_, image_.height() * factor_), image_);
}

void TPickView::mousePressEvent(QMouseEvent* Event)
{
    // A right click closes the picker even beside the image, as it is handled before the position
    // is checked. With no handler set it is reported through OnClick like the other buttons.
    if (Event->button() == Qt::RightButton && OnRightClick) {
        OnRightClick();
        return;
    }
    TPoint px{};
    if (PixelAt(Event->position().toPoint(), factor_, image_.width(), image_.height(), px) && OnClick)
        OnClick(px, Event->button());
}

void TPickView::mouseMoveEvent(QMouseEvent* Event)
{
    TPoint px{};
    if (PixelAt(Event->position().toPoint(), factor_, image_.width(), image_.height(), px) && OnMove)
        OnMove(px);
}

TColorPicker::TColorPicker(QWidget* Parent) : TPopupPanel(Parent)
{
    setObjectName("PopupPanel");
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    // Created without a parent because the scroll area takes ownership in setWidget.
    PaintBox = new TPickView;
    ScrollBox->setWidget(PaintBox);
    QLabel* zoomLabel = nullptr;
    ComboZoom = MagnificationBox(this, "ComboZoom", BGColorZoom, zoomLabel);
    Shape = new QLabel(this);
    Shape->setObjectName("Shape");
    Shape->setFixedSize(24, 16);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(zoomLabel);
    bottom->addWidget(ComboZoom);
    bottom->addStretch();
    bottom->addWidget(Shape);
    auto* all = new QVBoxLayout(this);
    all->addWidget(ScrollBox, 1);
    all->addLayout(bottom);
    resize(240, 200);
    hide();
    // activated is sent for the user's choices only, so setting the index from code does not
    // change the remembered zoom.
    connect(ComboZoom, &QComboBox::activated, this, [this] { ApplyZoom(); });
    PaintBox->OnMove = [this](TPoint P) {
        // There is no image to read a colour from until PopupAt has set a surface.
        if (surface_)
            Shape->setStyleSheet(QString("background-color: %1;").arg(image_.pixelColor(P.X, P.Y).name()));
    };
    PaintBox->OnClick = [this](TPoint P, Qt::MouseButton Button) {
        if (Button != Qt::LeftButton)
            return;
        // The pick is delivered before the popup closes, so OnPick runs while the picker is still
        // open.
        if (OnPick)
            OnPick(P);
        ClosePopup();
    };
    PaintBox->OnRightClick = [this] { ClosePopup(); };
}

void TColorPicker::ApplyZoom()
{
    const int factor = ComboZoom->currentData().toInt();
    // Written to the global setting, so the next picker starts with the same zoom.
    BGColorZoom = factor;
    PaintBox->SetImage(image_, factor);
}

void TColorPicker::PopupAt(TDIBSurface& Surface, QWidget* Button)
{
    surface_ = &Surface;
    // copy() makes a deep copy, so the picture shown does not depend on the surface's pixel
    // memory.
    image_ = DIBToQImage(Surface).copy();
    ApplyZoom();
    const QPoint at = Button->mapToGlobal(QPoint(0, 0));
    const QRect screen = Button->screen() ? Button->screen()->geometry() : QRect(0, 0, 1024, 768);
    // Opens toward the larger part of the screen. On a screen 1920 wide, a 20 wide button at 300
    // puts the panel at 320, while one at 1500 puts a 240 wide panel at 1260. The next line does
    // the same vertically.
    const int x = at.x() - screen.left() < screen.width() / 2 ? at.x() + Button->width() : at.x() - width();
    const int y = at.y() - screen.top() < screen.height() / 2 ? at.y() + Button->height() : at.y() - height();
    Popup(x, y);
}

// ---- The transparent colour controls ----

TTransColorBox::TTransColorBox(QWidget* Parent) : QObject(Parent)
{
    CheckTrans = new QCheckBox(Q(LangCaption("Common", "TransparentColor", "Enabled", 'T')), Parent);
    CheckTrans->setObjectName("CheckTrans");
    ShapeTrans = new QToolButton(Parent);
    ShapeTrans->setObjectName("ShapeTrans");
    ShapeTrans->setCursor(Qt::PointingHandCursor);
    ShapeTrans->setFixedSize(40, 20);
    btnPick = new QToolButton(Parent);
    btnPick->setObjectName("btnPick");
    btnPick->setCheckable(true);
    btnPick->setText("...");
    // clicked is sent for user actions only. Were a state change signal used here, SetTransColor
    // would run CheckTransClick and have its value replaced by the top-left pixel.
    connect(CheckTrans, &QCheckBox::clicked, this, [this] { CheckTransClick(); });
    connect(ShapeTrans, &QToolButton::clicked, this, [this] { ShapeTransClick(); });
    connect(btnPick, &QToolButton::clicked, this, [this](bool Down) { btnPickClick(Down); });
    ShapeTrans->setVisible(false);
    btnPick->setVisible(false);
}

// Both unchecked and "no change" give NoPixelValue, so a caller that allows the third state must
// ask IsNoChange() to tell them apart.
TPixelKey TTransColorBox::GetTransColor() const
{
    if (CheckTrans->checkState() != Qt::Checked)
        return NoPixelValue;
    return Indexed ? TPixelKey(IndexValue) : TPixelKey(PixelValue);
}

void TTransColorBox::SetTransColor(TPixelKey Value)
{
    CheckTrans->setCheckState(Value >= 0 ? Qt::Checked : Qt::Unchecked);
    // A negative value only unchecks the box; the last colour stays stored. An index above 255 is
    // limited, so 300 becomes 255.
    if (Value >= 0) {
        if (Indexed)
            IndexValue = int(std::clamp<TPixelKey>(Value, 0, 255));
        else
            PixelValue = uint32_t(Value);
    }
    UpdateSwatch();
}

void TTransColorBox::SetAllowNoChange(bool Value)
{
    CheckTrans->setTristate(Value);
    // Turning tristate off does not alter the current state, so a box left partially checked is
    // cleared here.
    if (!Value && CheckTrans->checkState() == Qt::PartiallyChecked)
        CheckTrans->setCheckState(Qt::Unchecked);
    UpdateSwatch();
}

bool TTransColorBox::IsNoChange() const { return CheckTrans->checkState() == Qt::PartiallyChecked; }

void TTransColorBox::SetNoChange()
{
    CheckTrans->setTristate(true);
    CheckTrans->setCheckState(Qt::PartiallyChecked);
    UpdateSwatch();
}

// Finds a surface whose pixel format defines what PixelValue means: the image to pick from, then
// the fallback, then a small scratch surface of the wanted depth.
const TDIBSurface* TTransColorBox::ConvertSurface() const
{
    if (PickSurface)
        return PickSurface;
    if (Fallback)
        return Fallback;
    // The scratch surface is kept between calls and set up again only when it is unused so far or
    // Depth has changed.
    if (scratch_.Width != 8 || scratch_.BitCount != Depth) {
        scratch_.SetAllowSwap(false);
        scratch_.SetSize(8, 8, Depth);
    }
    return &scratch_;
}

// Returns 0xRRGGBB in both modes; a palette entry of 255, 128, 0 gives 0xFF8000. The index is
// limited to 255 before the palette is read.
uint32_t TTransColorBox::ColourOf(uint32_t Value) const
{
    if (Indexed) {
        const TRGBQuad& q = Palette[size_t(std::min<uint32_t>(Value, 255))];
        return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
    uint8_t r = 0, g = 0, b = 0;
    ConvertSurface()->PixelToRGB(Value, r, g, b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

void TTransColorBox::UpdateSwatch()
{
    const bool on = CheckTrans->checkState() == Qt::Checked;
    ShapeTrans->setVisible(on);
    btnPick->setVisible(on);
    // Worked out even while the swatch is hidden, so it has the right colour as soon as it
    // appears.
    const QColor c = QColorFromRRGGBB(ColourOf(Indexed ? uint32_t(IndexValue) : PixelValue));
    ShapeTrans->setStyleSheet(QString("background-color: %1; border: 1px solid black;").arg(c.name()));
}

void TTransColorBox::CheckTransClick()
{
    if (CheckTrans->checkState() == Qt::Checked) {
        // The colour of the top-left pixel of the image, when there is one to take it from.
        if (TDIBSurface* s = PickSurface ? PickSurface : Fallback) {
            // Keeps the low 24 bits: 0xFF123456 becomes 0x123456.
            const uint32_t p = s->GetPixel(0, 0) & 0xFFFFFF;
            if (Indexed)
                IndexValue = int(std::min<uint32_t>(p, 255));
            else
                PixelValue = p;
        }
    }
    // Runs for unchecking as well, which hides the swatch and the pick button.
    UpdateSwatch();
    if (OnChange)
        OnChange();
}

void TTransColorBox::btnPickClick(bool Down)
{
    // The button is checkable, so a second click arrives with Down false and closes the popup.
    // Without a surface to pick from, the button is released at once.
    if (!Down || !PickSurface) {
        if (Picker && Picker->IsPoppedUp())
            Picker->ClosePopup();
        btnPick->setChecked(false);
        return;
    }
    // Created at the first use and then reused, so its callbacks are set once.
    if (!Picker) {
        Picker = new TColorPicker(qobject_cast<QWidget*>(parent()));
        Picker->OnExit = [this](QWidget*) { btnPick->setChecked(false); };
        Picker->OnPick = [this](TPoint P) {
            // Reads PickSurface when the pixel is clicked, not when the picker is created, so a
            // surface assigned later is the one used.
            const uint32_t v = PickSurface->GetPixel(P.X, P.Y);
            if (Indexed)
                IndexValue = int(std::min<uint32_t>(v, 255));
            else
                PixelValue = v;
            UpdateSwatch();
            if (OnChange)
                OnChange();
        };
    }
    Picker->PopupAt(*PickSurface, btnPick);
}

void TTransColorBox::ShapeTransClick()
{
    QWidget* parent = qobject_cast<QWidget*>(this->parent());
    if (Indexed) {
        // Works on a copy, so a cancelled dialog leaves IndexValue alone.
        int index = IndexValue;
        if (!ChoosePaletteIndex(parent, Palette, PaletteSize, index))
            return;
        IndexValue = index;
    } else {
        const uint32_t rgb = ColourOf(PixelValue);
        // Swaps red and blue, since ColourOf has red on top and TColor has it at the bottom:
        // 0x123456 becomes 0x563412.
        TColor c = TColor((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
        if (!ChooseColor(parent, c))
            return;
        // Goes back through the same surface that ColourOf used, so the stored value is in that
        // surface's pixel format.
        PixelValue = ConvertSurface()->RGBToPixel(uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF));
    }
    UpdateSwatch();
    if (OnChange)
        OnChange();
}

}  // namespace kv
