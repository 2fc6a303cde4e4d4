// The JPEG options dialog with its live preview.
#include "formats/dialogs/jpgs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "formats/framefiles.h"
#include "formats/jpeg.h"
#include "formats/surfacefile.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

// Asks for the JPEG quality and the progressive switch while showing the picture as that quality
// leaves it. SetImage calls StartEncoding directly, a slider move reaches it through a single-shot
// timer; the worker job encodes and decodes, and a second timer runs Poll, which takes the result
// on the window's thread and stops when the job is idle. The worker shares jpeg_ as a const
// object, so a new image replaces the pointer and never the content. An event filter on the
// picture's label lets the user drag it inside the panel.
TFormJpeg::TFormJpeg(QWidget* Parent) : TFormLang(Parent)
{
    setWindowTitle("JPEG");
    setFixedSize(479, 188);
    Panel = new QWidget(this);
    Panel->setObjectName("Panel");
    Panel->setGeometry(8, 8, 189, 169);
    Image = new QLabel(Panel);
    Image->setObjectName("Image");
    Image->move(0, 0);
    Image->installEventFilter(this);
    Frame = new QGroupBox(this);
    Frame->setGeometry(204, 4, 261, 97);
    LabelQuality = new QLabel(Q(LangCaption("Common", "Quality", "Quality", 'Q', true)), this);
    LabelQuality->setObjectName("LabelQuality");
    LabelQuality->move(220, 18);
    LabelQuality->adjustSize();
    ScrollQ = new QScrollBar(Qt::Horizontal, this);
    ScrollQ->setObjectName("ScrollQ");
    ScrollQ->setGeometry(276, 19, 173, 13);
    ScrollQ->setRange(1, 100);
    ScrollQ->setPageStep(10);
    ScrollQ->setValue(70);
    LabelQuality->setBuddy(ScrollQ);
    LabelQ = new QLabel(this);
    LabelQ->setObjectName("LabelQ");
    LabelQ->setGeometry(276, 40, 185, 16);
    CheckProg = new QCheckBox(Q(LangCaption("Common", "Progressive", "Progressive", 'P')), this);
    CheckProg->setObjectName("CheckProg");
    CheckProg->move(276, 64);
    CheckProg->setChecked(true);
    CheckProg->adjustSize();
    BtnOk = new QPushButton(Q(LangText("Common", "Ok", "OK")), this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setGeometry(308, 151, 75, 25);
    BtnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangText("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(389, 151, 75, 25);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Runs while shownSize_ is still -1, so the label holds the quality alone.
    ShowLabel();

    debounce_.setSingleShot(true);
    debounce_.setInterval(DebounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { StartEncoding(); });
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    // Connected after setValue(70) above, so building the dialog does not count as a change.
    connect(ScrollQ, &QScrollBar::valueChanged, this, [this] { ScrollQChange(); });
}

TFormJpeg::~TFormJpeg() = default;

int TFormJpeg::GetQuality() const { return ScrollQ->value(); }
void TFormJpeg::SetQuality(int Value) { ScrollQ->setValue(std::clamp(Value, 1, 100)); }
bool TFormJpeg::GetProgressive() const { return CheckProg->isChecked(); }
void TFormJpeg::SetProgressive(bool Value) { CheckProg->setChecked(Value); }

void TFormJpeg::SetImage(const TDIBSurface* Source)
{
    if (!Source)
        return;
    // A new object each time: a job still running holds its own share of the earlier one, which
    // stays unchanged under it.
    auto jpeg = std::make_shared<TJPEGImage>();
    AssignToJPEG(*Source, *jpeg);
    jpeg_ = std::move(jpeg);
    StartEncoding();
}

bool TFormJpeg::IsEncoding() const { return debounce_.isActive() || job_.Busy(); }

void TFormJpeg::ScrollQChange()
{
    ShowLabel();
    // start() on a running timer restarts it, so changes less than DebounceMs apart end in one
    // encoding. Before SetImage there is nothing to encode and only the label changes.
    if (jpeg_)
        debounce_.start();
}

void TFormJpeg::StartEncoding()
{
    // SetImage comes here without the delay, so a pending one is dropped; it would start the same
    // encoding again.
    debounce_.stop();
    if (!jpeg_)
        return;
    // Read here on the window's thread, because the worker must not touch widgets; it gets the
    // number and a share of the image by value.
    const int quality = GetQuality();
    std::shared_ptr<const TJPEGImage> jpeg = jpeg_;
    // The worker encodes the image's bitmap, which no one changes while the job holds it, and
    // decodes the bytes back so the preview shows the artefacts of that quality.
    job_.Start([jpeg, quality](const std::atomic<bool>& Cancelled) {
        TEncoded out;
        out.Quality = quality;
        TMemoryStream bytes;
        WriteJpeg(jpeg->GetBitmap(), bytes, quality, false);
        out.Size = bytes.Size();
        // A cancelled job ends before the decoding, with Picture still null.
        if (Cancelled)
            return out;
        TDIBSurface decoded;
        decoded.SetAllowSwap(false);
        ReadJpeg(decoded, bytes.Memory(), size_t(bytes.Size()));
        // copy() gives the picture its own pixels, so it does not depend on decoded, which is gone
        // when the lambda returns.
        out.Picture = DIBToQImage(decoded).copy();
        return out;
    });
    poll_.start();
}

void TFormJpeg::Poll()
{
    if (std::optional<TEncoded> r = job_.Take()) {
        shown_ = std::move(r->Picture);
        shownSize_ = r->Size;
        shownQuality_ = r->Quality;
        Image->setPixmap(QPixmap::fromImage(shown_));
        Image->adjustSize();
        // A smaller picture stays at the top left corner.
        Image->move(std::min(0, std::max(Image->x(), Panel->width() - Image->width())),
                    std::min(0, std::max(Image->y(), Panel->height() - Image->height())));
        ShowLabel();
    }
    if (!job_.Busy())
        poll_.stop();
}

void TFormJpeg::ShowLabel()
{
    QString text = QString::number(GetQuality());
    // The size appears only beside the quality it was made with: after a move from 70 to 80 the
    // label reads "80" until that encoding has arrived.
    if (shownSize_ >= 0 && shownQuality_ == GetQuality())
        text += Q(" (Size: " + FormatThousands(shownSize_) + " bytes)");
    LabelQ->setText(text);
}

bool TFormJpeg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Image)
        return TFormLang::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
        dragging_ = true;
        // Global coordinates, because the label moves during the drag and its local ones would
        // move along.
        last_ = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        return true;
    case QEvent::MouseButtonRelease:
        dragging_ = false;
        return true;
    case QEvent::MouseMove: {
        if (!dragging_)
            return false;
        const QPoint now = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        const QPoint d = now - last_;
        // Only a side larger than the panel moves, never past the panel's edges.
        auto shift = [](int Pos, int Delta, int Size, int Room) {
            return Size > Room ? std::clamp(Pos + Delta, Room - Size, 0) : 0;
        };
        Image->move(shift(Image->x(), d.x(), Image->width(), Panel->width()),
                    shift(Image->y(), d.y(), Image->height(), Panel->height()));
        last_ = now;
        return true;
    }
    default: return TFormLang::eventFilter(Watched, Event);
    }
}

void InstallJpegOptionsDialog()
{
    SetJpegOptionsDialog([](const TDIBSurface& Image, int& Quality, bool& Progressive) {
        TFormJpeg form(QApplication::activeWindow());
        form.SetQuality(Quality > 0 ? Quality : JpgQualty);
        form.SetProgressive(Progressive);
        // Comes after SetQuality, so the first encoding already uses the caller's quality.
        form.SetImage(&Image);
        if (form.exec() != QDialog::Accepted)
            return false;
        Quality = form.GetQuality();
        Progressive = form.GetProgressive();
        return true;
    });
}

}  // namespace kv
