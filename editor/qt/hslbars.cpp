// The colour bar and panel widgets.
#include "editor/qt/hslbars.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "platform/pascal.h"
#include "services/kvmodules.h"

namespace kv {

namespace {

// Shows colour values as bars with arrows, a gradient, a marker and an edit, and stacks three such
// bars into a panel. Arrows, typing, keys and the mouse all end in UserValue, which raises
// OnChanged if SetValue reports a change. The panel answers by redrawing the gradients that depend
// on that bar, then passes the event on. The values live in the models; the widgets keep just the
// layout, the gradient image and the input state. resizeEvent computes the layout that painting
// and mouse hits rely on.
TBarMetrics ScreenMetrics() { return TBarMetrics::Scaled(ScaleByDpi(96)); }

// TRect's right and bottom edges lie outside the rectangle: Left 10 and Right 30 give a width of
// 20.
QRect ToQ(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

// The toolkit keeps this many pixels free inside each side of a line edit's text; the edit's
// text margins give them back, so that the text has the whole of the edit's narrow width.
constexpr int LineEditInnerMargin = 2;

// The edit's font: Arial at 13 pixels (scaled), smaller where the font the system gives for it
// is too wide for three digits (the widest value a bar shows, such as 255 or 359) to fit the
// edit's width with room for the cursor.
QFont EditFont(int EditWidth)
{
    QFont font("Arial");
    // Tries sizes downwards until three of the widest digit fit. With EditWidth 22, a digit 7
    // pixels wide gives 3 * 7 + 1 = 22 and fails, while 6 gives 19 and passes. If none passes,
    // size 2 stays set.
    for (int size = ScaleByDpi(13); size > 1; --size) {
        font.setPixelSize(size);
        const QFontMetrics m(font);
        int digit = 0;
        for (char c = '0'; c <= '9'; ++c)
            digit = std::max(digit, m.horizontalAdvance(QChar(c)));
        if (3 * digit + 1 < EditWidth)
            break;
    }
    return font;
}

}  // namespace

// Model is held by reference and Panel by pointer, so both must stay valid while the bar is in
// use; the metrics are copied.
TMvHslBar::TMvHslBar(TMvBarModel& AModel, const TMvPanelModel* Panel, const TBarMetrics& Metrics, QWidget* Parent)
    : QWidget(Parent), Model(AModel), panel_(Panel), metrics_(Metrics)
{
    LeftButton = new QToolButton(this);
    LeftButton->setArrowType(Qt::LeftArrow);
    LeftButton->setAutoRepeat(true);
    LeftButton->setFocusPolicy(Qt::NoFocus);
    RightButton = new QToolButton(this);
    RightButton->setArrowType(Qt::RightArrow);
    RightButton->setAutoRepeat(true);
    RightButton->setFocusPolicy(Qt::NoFocus);
    Edit = new QLineEdit("0", this);
    Edit->setFrame(false);
    Edit->setMaxLength(4);
    Edit->setTextMargins(-LineEditInnerMargin, 0, -LineEditInnerMargin, 0);
    Edit->setFont(EditFont(metrics_.EditWidth));
    Edit->installEventFilter(this);
    connect(LeftButton, &QToolButton::clicked, this, [this] { UserValue(Model.GetValue() - 1); });
    connect(RightButton, &QToolButton::clicked, this, [this] { UserValue(Model.GetValue() + 1); });
    // textEdited comes from the user's typing and not from setText, so ShowText does not lead back
    // here.
    connect(Edit, &QLineEdit::textEdited, this, [this](const QString& Text) {
        double v = 0;
        if (!Model.ValueFromText(Text.toStdString(), v))
            return;
        // While this flag is set, SetValue leaves the text alone; otherwise it would be rewritten
        // under the user's cursor. A clamped value therefore appears in the edit once it loses the
        // focus.
        editUpdating_ = true;
        UserValue(v);
        editUpdating_ = false;
    });
    setFixedHeight(metrics_.BarHeight);
    ShowText();
}

QSize TMvHslBar::sizeHint() const { return QSize(ScaleByDpi(200), metrics_.BarHeight); }

bool TMvHslBar::SetValue(double Value)
{
    // An unchanged value stops here, so UserValue raises no event for it.
    if (!Model.SetValue(Value))
        return false;
    if (!editUpdating_)
        ShowText();
    update(ToQ(layout_.GradientBox));
    return true;
}

void TMvHslBar::UserValue(double Value)
{
    if (SetValue(Value) && OnChanged)
        OnChanged();
}

// Trunc drops the fraction from the text only: 127.9 is shown as 127 while the model keeps 127.9.
void TMvHslBar::ShowText() { Edit->setText(QString::number(Trunc(Model.GetValue()))); }

void TMvHslBar::RepaintGradient()
{
    std::vector<uint32_t> row;
    // One row of pixels is computed and copied to every scan line, as the gradient varies only
    // from left to right.
    PaintGradient(Model, panel_, layout_.ImageWidth, row);
    const int w = layout_.ImageWidth, h = std::max(1, layout_.ImageHeight);
    if (w <= 0) {
        gradient_ = QImage();
        return;
    }
    gradient_ = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::copy(row.begin(), row.end(), reinterpret_cast<uint32_t*>(gradient_.scanLine(y)));
    update(ToQ(layout_.GradientBox));
}

void TMvHslBar::resizeEvent(QResizeEvent*)
{
    // The layout comes first, because the child geometry and the width of the gradient are both
    // read from it.
    layout_ = LayoutBar(width(), height(), metrics_);
    LeftButton->setGeometry(ToQ(layout_.LeftButton));
    RightButton->setGeometry(ToQ(layout_.RightButton));
    Edit->setGeometry(ToQ(layout_.Edit));
    RepaintGradient();
}

void TMvHslBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect box = ToQ(layout_.GradientBox);
    p.fillRect(box, palette().window());
    if (!gradient_.isNull())
        p.drawImage(box.left() + metrics_.Margin, box.top(), gradient_);
    // The marker: a triangle pointing up at the value, along the bottom of the box.
    const int x = box.left() + MarkerX();
    const int bottom = box.bottom();
    const QPoint tri[3] = {QPoint(x + metrics_.MarkerWidth / 2, bottom + 1 - metrics_.MarkerHeight),
                           QPoint(x, bottom), QPoint(x + metrics_.MarkerWidth - 1, bottom)};
    p.setPen(palette().color(QPalette::ButtonText));
    p.setBrush(palette().color(QPalette::ButtonText));
    p.drawPolygon(tri, 3);
}

void TMvHslBar::mousePressEvent(QMouseEvent* Event)
{
    const QPoint pos = Event->position().toPoint();
    if (Event->button() != Qt::LeftButton || !ToQ(layout_.GradientBox).contains(pos))
        return;
    // Once the press has begun inside the box, moves outside it still set the value until a button
    // is released.
    pressed_ = true;
    UserValue(Model.ValueAtX(pos.x() - layout_.GradientBox.Left, layout_.ImageWidth, metrics_));
}

void TMvHslBar::mouseMoveEvent(QMouseEvent* Event)
{
    if (pressed_)
        UserValue(Model.ValueAtX(Event->position().toPoint().x() - layout_.GradientBox.Left, layout_.ImageWidth,
                                 metrics_));
}

void TMvHslBar::mouseReleaseEvent(QMouseEvent*) { pressed_ = false; }

bool TMvHslBar::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != Edit)
        return false;
    // The text returns to the model's value, replacing unfinished or rejected input. The event
    // then goes on to the edit, since false is returned below.
    if (Event->type() == QEvent::FocusOut)
        ShowText();
    if (Event->type() != QEvent::KeyPress)
        return false;
    // Returning true keeps a handled key from the edit, even when no callback is set for it.
    switch (static_cast<QKeyEvent*>(Event)->key()) {
    case Qt::Key_Up: UserValue(Model.GetValue() + 1); return true;
    case Qt::Key_Down: UserValue(Model.GetValue() - 1); return true;
    case Qt::Key_PageUp:
        if (OnPageUp)
            OnPageUp();
        return true;
    case Qt::Key_PageDown:
        if (OnPageDown)
            OnPageDown();
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (OnKillFocus)
            OnKillFocus();
        return true;
    default: return false;
    }
}

// ---- Panels ----

TMvColorPanel::TMvColorPanel(TPanelKind Kind, QWidget* Parent) : QWidget(Parent), Model(Kind), metrics_(ScreenMetrics())
{
    for (int i = 0; i < 3; ++i) {
        Bars[i] = new TMvHslBar(Model.Bars[size_t(i)], &Model, metrics_, this);
        Bars[i]->setObjectName(QString("Bar%1").arg(i));
        // Dependent gradients are redrawn before the panel's own event goes out. The callbacks are
        // looked up at the time of the call, so they may be set after construction.
        Bars[i]->OnChanged = [this, i] {
            Follow(i);
            if (OnChanged)
                OnChanged();
        };
        Bars[i]->OnPageUp = [this] { if (OnPageUp) OnPageUp(); };
        Bars[i]->OnPageDown = [this] { if (OnPageDown) OnPageDown(); };
        Bars[i]->OnKillFocus = [this] { if (OnKillFocus) OnKillFocus(); };
    }
    setFixedHeight(3 * metrics_.BarHeight + 2 * metrics_.Space);
}

QSize TMvColorPanel::sizeHint() const { return QSize(ScaleByDpi(200), 3 * metrics_.BarHeight + 2 * metrics_.Space); }

void TMvColorPanel::resizeEvent(QResizeEvent*)
{
    for (int i = 0; i < 3; ++i)
        Bars[i]->setGeometry(0, i * (metrics_.BarHeight + metrics_.Space), width(), metrics_.BarHeight);
}

void TMvColorPanel::Follow(int Index)
{
    // Bit j stands for bar j: a mask of 5 redraws bars 0 and 2.
    const unsigned d = Model.Dependents(Index);
    for (int j = 0; j < 3; ++j)
        if (d & (1u << j))
            Bars[j]->RepaintGradient();
}

void TMvColorPanel::SetColor(TColor Color)
{
    double before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = Model.Bars[size_t(i)].GetValue();
    Model.SetColor(Color);
    // The models hold the new values: each bar shows its own, and the gradients follow.
    for (int i = 0; i < 3; ++i) {
        const double v = Model.Bars[size_t(i)].GetValue();
        // Model.SetColor has already stored the new value, so the bar would see no change and keep
        // its old text and marker. Putting the old value back first, say 10, lets SetValue(200)
        // count as a change.
        Model.Bars[size_t(i)].SetValue(before[i]);
        Bars[i]->SetValue(v);
    }
    // The gradients wait until all three models hold their final values, since a bar's gradient
    // depends on its siblings.
    for (int i = 0; i < 3; ++i)
        Bars[i]->RepaintGradient();
}

void TMvColorPanel::SetChameleon(bool Value)
{
    Model.Chameleon = Value;
    for (TMvHslBar* b : Bars)
        b->RepaintGradient();
}

}  // namespace kv
