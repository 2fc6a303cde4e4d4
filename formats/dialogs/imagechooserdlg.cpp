// The dialog that picks one image of a multi-image file, with its preview.
#include "formats/dialogs/imagechooserdlg.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "uibase/dxpaintbox.h"
#include "formats/filepreview.h"
#include "raster/dibsfc.h"

namespace kv {

namespace {

// Lets the user pick one image out of several and shows the chosen one in a square preview. A
// change of the list's row runs Preview: the line's ReadImage callback fills a temporary surface,
// DrawChoicePreview composes it on a white box, and the paint box takes that box. The lines are
// held by reference, so the caller's vector must outlive the dialog.
constexpr int BoxSide = 100;

void FillWhite(TDIBSurface& S)
{
    for (int y = 0; y < S.Height; ++y)
        std::memset(S.GetScanLine(y), 255, size_t(S.WidthBytes));
}

}  // namespace

void DrawChoicePreview(const TDIBSurface& Image, TDIBSurface& Box)
{
    Box.SetSize(BoxSide, BoxSide, 24);
    FillWhite(Box);
    // Box is already white here, so an empty image leaves a plain white square.
    if (Image.GetEmpty() || Image.Width <= 0 || Image.Height <= 0)
        return;
    const std::unique_ptr<TDIBSurface> flatImage = FlattenOnWhite(Image);
    const TDIBSurface& flat = *flatImage;
    const int w = flat.Width, h = flat.Height;
    const TRect all{0, 0, w, h};
    if (w > BoxSide || h > BoxSide) {
        // The smaller ratio of box to image side, the other side truncated: exact in integers.
        const int dw = w >= h ? BoxSide : int(int64_t(w) * BoxSide / h);
        // A 200 x 50 image gives dw = 100 and dh = 50 * 100 / 200 = 25, placed at x = 0, y = 37;
        // the 64-bit product keeps large sides from overflowing.
        const int dh = w >= h ? int(int64_t(h) * BoxSide / w) : BoxSide;
        const int x = (BoxSide - dw) / 2, y = (BoxSide - dh) / 2;
        Box.StretchDraw(TRect{x, y, x + dw, y + dh}, flat, all, false, false, 255);
    } else {
        Box.DrawDIB((BoxSide - w) / 2, (BoxSide - h) / 2, flat);
    }
}

TImageChooserDialog::TImageChooserDialog(const std::vector<TImageChoiceLine>& Lines, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), lines_(Lines)
{
    setWindowTitle(QStringLiteral("Select One from Multiple Icons"));
    setFixedSize(290, 180);
    list_ = new QListWidget(this);
    list_->setGeometry(8, 8, 150, 154);
    for (const TImageChoiceLine& l : Lines)
        list_->addItem(QString::fromStdString(l.Text));
    image_ = new TCustomDXPaintBox(this);
    image_->setObjectName(QStringLiteral("Image"));
    image_->setGeometry(180, 16, 100, 100);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(200, 140, 80, 26);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int Row) { Preview(Row); });
    // Comes after the connect above, so selecting row 0 also draws the first preview.
    if (!Lines.empty())
        SetSelected(0);
}

TImageChooserDialog::~TImageChooserDialog() = default;

// currentRow is -1 when no row is current; the answer is then 0, for an empty list too.
int TImageChooserDialog::GetSelected() const { return std::max(0, list_->currentRow()); }

void TImageChooserDialog::SetSelected(int Line)
{
    // Setting the row that is already current emits no currentRowChanged, so that case draws
    // directly.
    if (list_->currentRow() == Line)
        Preview(Line);
    else
        list_->setCurrentRow(Line);
}

const TDIB& TImageChooserDialog::GetPreview() const { return image_->GetDIB(); }

void TImageChooserDialog::Preview(int Line)
{
    TDIBSurface img;
    img.SetAllowSwap(false);
    // A row outside the lines, such as -1, or a line without a reader leaves img empty.
    if (Line >= 0 && size_t(Line) < lines_.size() && lines_[size_t(Line)].ReadImage) {
        try {
            lines_[size_t(Line)].ReadImage(img);
        } catch (const std::exception&) {
            img.Clear();  // a damaged image previews as white
        }
    }
    TDIBSurface box;
    DrawChoicePreview(img, box);
    image_->SetDIB(&box);
    image_->update();
}

void InstallImageChooserDialog()
{
    SetImageChooser([](const std::vector<TImageChoiceLine>& Lines) {
        TImageChooserDialog dialog(Lines, QApplication::activeWindow());
        dialog.exec();
        return dialog.GetSelected();
    });
}

}  // namespace kv
