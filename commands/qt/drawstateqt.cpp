// The palette tool window's contents, the drawing state's actions and the tool host.
#include "commands/qt/drawstateqt.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

#include "commands/qt/toolcmdsqt.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/edittools.h"
#include "editor/qt/hslbars.h"
#include "editor/qt/paletbox.h"
#include "editor/qt/pntbox.h"
#include "editor/toolinput.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"
#include "shell/qt/smalldlgs.h"
#include "uibase/qtvalues.h"

namespace kv {

namespace {



// Puts the drawing state's colours, pens, tiles, opacity and tools on the main window. Input in
// the palette window goes to the shared TDrawState, which calls back so that the controls show the
// new state; a flag keeps values set by code from counting as user input. TMainDrawState is also
// the tool host: it passes tool choices to the active image window and cursors to the open image
// windows. InstallDrawState builds the state first, because the palette window refers to it, then
// loads the pens, picks the first tool and registers the action handlers.
QVector<QImage> ToImages(const std::vector<TThumbImage>& List)
{
    QVector<QImage> out;
    for (const TThumbImage& t : List) {
        QImage img(t.Width, t.Height, QImage::Format_RGB32);
        // setPixel takes 0xAARRGGBB, so the top byte is filled in to make the pixel opaque:
        // 0x0000FF is stored as 0xFF0000FF, plain blue.
        for (int y = 0; y < t.Height; ++y)
            for (int x = 0; x < t.Width; ++x)
                img.setPixel(x, y, 0xFF000000u | t.At(x, y));
        out.push_back(img);
    }
    return out;
}

// What choosing a tool does to an image window, through its tool input.
class TEditToolWindow : public TToolWindow {
public:
    explicit TEditToolWindow(TFormEdit& Edit) : edit_(Edit) {}
    TFastLayerList* GetToolLayers() override { return edit_.GetCurrentLayers(); }
    void HideBrushPreview() override
    {
        if (edit_.ToolInput && edit_.ToolInput->Hooks.BrushPreview)
            edit_.ToolInput->Hooks.BrushPreview(TPoint{}, false);
    }
    void RefreshView() override { edit_.RefreshView(); }
    void ClearGuideRect() override
    {
        // The guide rectangle is held twice, by the tool input and by the window. Both are reset,
        // or one of them would still have the old rectangle.
        if (edit_.ToolInput)
            edit_.ToolInput->GuideRect = TRect{-1, -1, -1, -1};
        edit_.SetGuideRect(TRect{-1, -1, -1, -1});
    }
    void CloseFontDialog() override { edit_.CloseFontDialog(false); }
    void ClearVertices() override
    {
        if (edit_.ToolInput)
            edit_.ToolInput->ClearVertices();
    }

private:
    TFormEdit& edit_;
};

// Runs Proc with the window's tool operations: its own when it brings them, else the plain ones.
void WithToolWindow(TFormEdit* Edit, const std::function<void(TToolWindow*)>& Proc)
{
    // Proc runs without a window too and then gets null, so a callback has to test the pointer or
    // pass it to something that does.
    if (!Edit) {
        Proc(nullptr);
        return;
    }
    if (auto* own = dynamic_cast<TToolWindow*>(Edit)) {
        Proc(own);
        return;
    }
    // The wrapper lives on the stack for this one call; Proc must not keep the pointer.
    TEditToolWindow plain(*Edit);
    Proc(&plain);
}

// The tools by number: the actions' names (their Tag is the number).
constexpr const char* ToolActions[ToolCount] = {
    "actToolZoom",  "actToolMove",     "actToolSelRect",  "actToolSelCircle", "actToolSelPoly", "actToolMagicWand",
    "actToolPen",   "actToolLine",     "actToolRect",     "actToolFillRect",  "actToolCircle",  "actToolFillCircle",
    "actToolFill",  "actToolReplace",  "actToolText",     "actToolColorWand", "actToolSpline",
};

}  // namespace

// ---- Colour shapes ----

TColorShapes::TColorShapes(TDrawState& State, QWidget* Parent) : QWidget(Parent), state_(State)
{
    setObjectName("PanelPalShapes");
    // Without tracking, Qt sends move events only while a button is held, and OnHover would not
    // run for a plain hover.
    setMouseTracking(true);
    setFixedSize(sizeHint());
}

QSize TColorShapes::sizeHint() const { return QSize(ScaleByDpi(46), ScaleByDpi(38)); }

QRect TColorShapes::ShapeRect(int Shape) const
{
    // Where ScaleByDpi leaves the numbers as they are, the 22 by 18 rectangles start at (2, 2),
    // (12, 10) and (22, 18): a step is 10 across and 10 * 8 / 10 = 8 down. The last one ends at 44
    // by 36, which leaves the same margin of 2 inside the 46 by 38 widget.
    const int w = ScaleByDpi(22), h = ScaleByDpi(18), step = ScaleByDpi(10);
    // First in front at the top left, second behind it, the background behind both.
    const int k = Shape == 0 ? 0 : Shape == 1 ? 1 : 2;
    return QRect(ScaleByDpi(2) + k * step, ScaleByDpi(2) + k * step * 8 / 10, w, h);
}

int TColorShapes::ShapeAt(const QPoint& P) const
{
    // The front shape is tested first and so wins where the two overlap: at unscaled size the
    // point (15, 12) lies in both and gives 0. The background is not tested; a point on it alone
    // gives -1, and the mouse handlers then do nothing.
    for (int s : {0, 1})
        if (ShapeRect(s).contains(P))
            return s;
    return -1;
}

void TColorShapes::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const TColorShape* shapes[3] = {&state_.ShapeFirst, &state_.ShapeSecond, &state_.ShapeBack};
    // Painted from back to front, so that each shape covers part of the one behind it.
    for (int s : {2, 1, 0}) {
        const TColorShape& shape = *shapes[s];
        const QRect r = ShapeRect(s);
        // The diagonal pattern of an empty shape leaves gaps; the white underneath keeps the shape
        // behind from showing through them.
        p.fillRect(r, Qt::white);
        if (shape.None)
            p.fillRect(r, QBrush(Qt::black, Qt::BDiagPattern));
        else
            p.fillRect(r, QColorFromBBGGRR(shape.Color));
        QPen pen(Qt::black);
        pen.setWidth(shape.PenWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // With a pen one pixel wide, drawRect reaches one pixel past the rectangle's width and
        // height. Taking one off each keeps the frame on the filled area.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void TColorShapes::mousePressEvent(QMouseEvent* Event)
{
    const QPoint pos = Event->position().toPoint();
    const int s = ShapeAt(pos);
    if (s >= 0 && OnPress)
        OnPress(s, Event->button(), pos);
}

void TColorShapes::mouseMoveEvent(QMouseEvent* Event)
{
    const int s = ShapeAt(Event->position().toPoint());
    if (s >= 0 && OnHover)
        OnHover(s);
}

// ---- The palette tool window ----

TPaletteWindow::TPaletteWindow(TMainDrawState& Owner, QWidget* Parent) : QWidget(Parent), owner_(Owner)
{
    setObjectName("PaletteWindow");
    TDrawState& state = Owner.State;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    PaletBox = new TPaletBox(this, &state.PaletBox);
    column->addWidget(PaletBox, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* control = new QWidget(this);
    control->setObjectName("PanelPalControl");
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    Shapes = new TColorShapes(state, control);
    row->addWidget(Shapes);
    LabelSwap = new QLabel("X", control);
    LabelSwap->setObjectName("LabelSwap");
    // A QLabel has no click signal, so eventFilter catches the press and swaps the colours.
    LabelSwap->installEventFilter(this);
    row->addWidget(LabelSwap);
    ComboPen = new TThumbCombo(control);
    ComboPen->setObjectName("ComboPen");
    ComboPen->SetUseColor(true);
    ComboPen->SetFirstColor(Qt::white);
    ComboPen->SetSecondColor(Qt::black);
    row->addWidget(ComboPen);
    ComboTile = new TThumbCombo(control);
    ComboTile->setObjectName("ComboTile");
    ComboTile->SetUseColor(true);
    row->addWidget(ComboTile);
    // The palette commands' menu, opened below its button.
    auto* edit = new QToolButton(control);
    edit->setObjectName("btnPaletEdit");
    edit->setText("...");
    edit->setPopupMode(QToolButton::InstantPopup);
    auto* popup = new QMenu(edit);
    popup->setObjectName("PopupPalette");
    static const char* const popupActions[] = {"actPalCopyRGB", "actPalCopyRGBs", "actPalPasteRGB", nullptr,
                                               "actPalLoad",    "actPalSave",     "actPalInit",     "actPalGrad",
                                               nullptr,         "actPalUnused",   "actPalDupli",    "actPalUnify",
                                               "actPalMergeColor"};
    // A null entry becomes a separator. A name the form has no action for is left out of the menu.
    for (const char* name : popupActions) {
        if (!name)
            popup->addSeparator();
        else if (QAction* a = Owner.Form.FindAction(name))
            popup->addAction(a);
    }
    connect(popup, &QMenu::aboutToShow, this, [this] { owner_.Form.UpdateActions(); });
    edit->setMenu(popup);
    row->addWidget(edit);
    row->addStretch(1);
    column->addWidget(control);
    BarOpaModel.MaxVal = 255;
    BarOpaModel.LeftColor = 0xC0C0C0;
    BarOpaModel.RightColor = 0;
    BarOpa = new TMvHslBar(BarOpaModel, nullptr, TBarMetrics::Scaled(ScaleByDpi(96)), this);
    BarOpa->setObjectName("BarOpa");
    // OnChanged is not set yet, so this starting value does not reach the state; ShowState at the
    // end of the constructor puts the state's own opacity here.
    BarOpa->SetValue(255);
    column->addWidget(BarOpa);
    PageRGB = new QTabWidget(this);
    PageRGB->setObjectName("PageRGB");
    HslPanel = new TMvColorPanel(TPanelKind::Hsl, PageRGB);
    HslPanel->setObjectName("HslPanel");
    HSVPanel = new TMvColorPanel(TPanelKind::Hsv, PageRGB);
    HSVPanel->setObjectName("HSVPanel");
    RGBPanel = new TMvColorPanel(TPanelKind::Rgb, PageRGB);
    RGBPanel->setObjectName("RGBPanel");
    RGBPanel->SetChameleon(PalSyncRGB);
    PageRGB->addTab(HslPanel, "HSL");
    PageRGB->addTab(HSVPanel, "HSV");
    PageRGB->addTab(RGBPanel, "RGB");
    column->addWidget(PageRGB);
    column->addStretch(1);
    // In the opacity bar's and the pages' edits, page up and down step through the palette; Esc
    // and Enter give the keyboard back to the image window.
    const auto pageUp = [this] { owner_.State.PageUp(); };
    const auto pageDown = [this] { owner_.State.PageDown(); };
    const auto toImage = [this] {
        if (TFormEdit* e = owner_.ActiveImageWindow())
            e->ScrollBox->setFocus();
    };
    for (TMvColorPanel* panel : {HslPanel, HSVPanel, RGBPanel}) {
        // The page being edited is passed as the exception: the other two take over its colour,
        // while its own values stay as the user entered them. Only then does the state learn of
        // the colour.
        panel->OnChanged = [this, panel] {
            const TColor c = panel->GetColor();
            ShowPanelColor(c, panel);
            owner_.State.PanelChanged(c);
        };
        panel->OnPageUp = pageUp;
        panel->OnPageDown = pageDown;
        panel->OnKillFocus = toImage;
    }
    BarOpa->OnPageUp = pageUp;
    BarOpa->OnPageDown = pageDown;
    BarOpa->OnKillFocus = toImage;
    state.OnPanelColor = [this](TColor Color) { ShowPanelColor(Color); };
    // The state belongs to Owner and can outlive this window, so the callback that captured the
    // window is removed when the window goes. With Owner as the context object, the connection
    // ends by itself if Owner goes first.
    connect(this, &QObject::destroyed, &Owner, [s = &state] { s->OnPanelColor = nullptr; });

    TimerPaletIndex = new QTimer(this);
    TimerPaletIndex->setInterval(300);
    // The tip is taken down by polling: every 300 ms the cursor's position is compared with the
    // grid and the shapes, and the first tick that finds it elsewhere ends both the tip and the
    // timer.
    connect(TimerPaletIndex, &QTimer::timeout, this, [this] {
        // The tip stays while the cursor is over the grid or a colour shape.
        const QPoint g = QCursor::pos();
        if (PaletBox->rect().contains(PaletBox->mapFromGlobal(g)) ||
            Shapes->ShapeAt(Shapes->mapFromGlobal(g)) >= 0)
            return;
        TimerPaletIndex->stop();
        // ShowPaletteTip makes a new label only while this pointer is null, so it has to be
        // cleared together with the delete.
        delete PaletteTip;
        PaletteTip = nullptr;
        owner_.State.ForgetTip();
    });

    PaletBox->OnMouseMove = [this](int X, int Y) {
        TDrawState& s = owner_.State;
        if (!s.Context.ActiveLayers)
            return;
        const int i = s.PaletBox.IndexAt(X, Y);
        ShowPaletteTip(true, i, TColor(RGBQuadToColor(s.PaletBox.GetColor(i))));
    };
    Shapes->OnHover = [this](int Shape) {
        TDrawState& s = owner_.State;
        if (!s.Context.ActiveLayers)
            return;
        const TColorShape& shape = Shape == 0 ? s.ShapeFirst : s.ShapeSecond;
        // Above 8 bits per pixel the tip gets the shape's own colour and -1 for the index.
        // Otherwise the index comes from the grid's first or second selection and the colour from
        // that palette entry; an empty shape or a missing selection shows no tip.
        if (s.GetDepth() > 8) {
            ShowPaletteTip(false, -1, shape.Color);
            return;
        }
        const int i = Shape == 0 ? s.PaletBox.GetItemIndex() : s.PaletBox.GetSecondIndex();
        if (shape.None || i < 0)
            return;
        ShowPaletteTip(false, i, TColor(RGBQuadToColor(s.PaletBox.GetColor(i))));
    };
    Shapes->OnPress = [this](int Shape, Qt::MouseButton Button, const QPoint& Pos) {
        TDrawState& s = owner_.State;
        if (Button == Qt::LeftButton) {
            s.SelectTarget(Shape);
        } else if (Button == Qt::RightButton) {
            // Noted before the menu opens, because the handler of actPalSelTransCol1 reads the
            // target from the state. exec() returns only when the menu has closed, so the local
            // menu lives long enough.
            s.ColorPopupTarget = Shape;
            QMenu menu(this);
            menu.addAction(owner_.Form.FindAction("actPalSelTransCol1"));
            menu.exec(Shapes->mapToGlobal(Pos));
        }
    };
    connect(ComboPen, &QComboBox::currentIndexChanged, this, [this](int Index) {
        // Skips the changes SetLists makes itself, and the index of -1 that Qt reports for a combo
        // with nothing selected.
        if (showing_ || Index < 0)
            return;
        const int tool = owner_.Tools.GetCurrentTool();
        // For these two tools the outline of the old pen is taken off the image before the new
        // index is set. The lambda tests W because WithToolWindow may pass null.
        if (TFormEdit* e = owner_.ActiveImageWindow(); e && (tool == ToolPen || tool == ToolColorReplacer))
            WithToolWindow(e, [](TToolWindow* W) {
                if (W) {
                    W->HideBrushPreview();
                    W->RefreshView();
                }
            });
        owner_.State.SetPenIndex(Index);
        // Moves the keyboard away from the combo, which would otherwise take the next arrow key as
        // another choice of pen.
        owner_.Form.setFocus();
    });
    connect(ComboTile, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (showing_ || Index < 0)
            return;
        owner_.State.SetTileIndex(Index);
        owner_.Form.setFocus();
    });
    BarOpa->OnChanged = [this] {
        // ShowState sets the bar as well; the flag keeps that value from coming back as a change
        // by the user.
        if (!showing_)
            owner_.State.OpacityChanged(int(BarOpa->GetValue()));
    };

    // The handlers are connected by now, but both calls raise showing_ while they set the
    // controls, so the first fill leaves the state's pen, tile and opacity alone.
    SetLists();
    ShowState();
}

void TPaletteWindow::SetLists()
{
    const TDrawState& s = owner_.State;
    // Without the flag, an index change during the fill would go to SetPenIndex or SetTileIndex as
    // if the user had made it, before the saved indexes are put back below.
    showing_ = true;
    ComboPen->SetImages(ToImages(s.Pens));
    ComboTile->SetImages(ToImages(s.Tiles));
    ComboPen->setCurrentIndex(s.PenIndex);
    ComboTile->setCurrentIndex(s.TileIndex);
    ComboPen->setFixedSize(ScaleByDpi(57), ScaleByDpi(38));
    ComboPen->SetItemHeight(ScaleByDpi(32));
    ComboTile->setFixedSize(ScaleByDpi(57), ScaleByDpi(22));
    ComboTile->SetItemHeight(ScaleByDpi(16));
    showing_ = false;
}

// Brings the colours and the opacity bar in line with the state, but not the chosen pen and tile,
// which SetLists handles. The shapes read the state as they paint, so asking for a repaint is
// enough for them.
void TPaletteWindow::ShowState()
{
    const TDrawState& s = owner_.State;
    showing_ = true;
    ComboTile->SetFirstColor(QColorFromBBGGRR(s.TileFirstColor));
    ComboTile->SetSecondColor(QColorFromBBGGRR(s.TileSecondColor));
    BarOpa->SetValue(s.GetOpacity());
    showing_ = false;
    Shapes->update();
    PaletBox->update();
}

// Except is the page the colour came from. Null matches none of the three, so then they are all
// set, as when the state reports a colour through OnPanelColor.
void TPaletteWindow::ShowPanelColor(TColor Color, const TMvColorPanel* Except)
{
    for (TMvColorPanel* panel : {HslPanel, HSVPanel, RGBPanel})
        if (panel != Except)
            panel->SetColor(Color);
}

void TPaletteWindow::ShowPaletteTip(bool Grid, int Index, TColor Color)
{
    std::string text;
    if (owner_.State.PaletteTip(PalGuide, Index, Color, text)) {
        if (!PaletteTip) {
            PaletteTip = new QLabel(this);
            PaletteTip->setObjectName("PaletteTip");
            PaletteTip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            PaletteTip->setAutoFillBackground(true);
            QPalette pal = PaletteTip->palette();
            pal.setColor(QPalette::Window, QColor(192, 192, 192));
            pal.setColor(QPalette::WindowText, Qt::black);
            PaletteTip->setPalette(pal);
            QFont font("Courier New");
            font.setPixelSize(ScaleByDpi(14));
            PaletteTip->setFont(font);
        }
        const QString t = QString::fromStdString(text).replace("\r\n", "\n");
        PaletteTip->setText(t);
        const QFontMetrics m(PaletteTip->font());
        int w = 0;
        for (const QString& line : t.split('\n'))
            w = std::max(w, m.horizontalAdvance(line.trimmed()));
        // The widest line plus 4, by the height of two text lines plus 4: a font of 14 pixels
        // gives 2 * 14 + 4 = 32. The height stays the same for a text of one line.
        const int width = w + 4, height = 2 * std::abs(PaletteTip->font().pixelSize()) + 4;
        const QWidget* control = Shapes->parentWidget();
        // QRect::bottom() is the last row inside the grid, hence the + 1: a grid ending at row 129
        // puts its tip at 160. A shape's tip goes above the control row instead: with that row at
        // 200 and a height of 32 it starts at 166. Either way the tip ends 2 pixels short of the
        // window's right edge.
        const int top = Grid ? PaletBox->geometry().bottom() + 1 + 30 : control->geometry().top() - 2 - height;
        PaletteTip->setGeometry(this->width() - width - 2, top, width, height);
        PaletteTip->show();
        PaletteTip->raise();
    }
    // Runs even when the state gave no text. start() on a running timer begins the 300 ms anew, so
    // the check of the cursor follows the last request.
    TimerPaletIndex->start();
}

bool TPaletteWindow::eventFilter(QObject* Watched, QEvent* Event)
{
    // The type is tested before the cast, since only mouse events may be read as QMouseEvent. A
    // press that swaps is used up here; everything else goes on to the base class.
    if (Watched == LabelSwap && Event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && owner_.State.Context.ActiveLayers) {
        owner_.State.Swap();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- The state on the main window ----

TMainDrawState::TMainDrawState(TFormMain& AForm) : QObject(&AForm), Form(AForm), State(AForm.Context)
{
    setObjectName("DrawState");
    // The main window takes its image windows down after its own end: nothing is asked of it then.
    connect(&AForm, &TFormMain::ending, this, [this] { formAlive_ = false; });
    State.HighColorTable = &Form.HighColorTable;
    // The cursor table is borrowed from the form, so the destructor takes the pointer back.
    SetToolCursorTable(&Form.ScreenCursors);
    // The palette window is made later, by InstallDrawState, so here only the size of the grid's
    // cells is set.
    LayoutToolWindows();
    State.PaletBox.SetGrid(PalShowGrid);
    State.PaletBox.SetGridColor(PalGridColor);
    State.ShowHighColorTable();
    // The state may call this before the palette window exists, hence the test.
    State.OnShapesChanged = [this] {
        if (Window)
            Window->ShowState();
    };
    State.OnPaintModeShown = State.OnShapesChanged;
    State.OnColorTimer = [this] {
        if (TFormEdit* e = ActiveImageWindow())
            e->RequestColorRefresh();
    };
    Tools.OnCursor = [this](int Cursor) { ApplyCursor(Cursor); };
}

TMainDrawState::~TMainDrawState()
{
    // The order matters: the observer and the tool host are withdrawn first, so that neither leads
    // into a state that is being taken down. The window is deleted here and not left to its Qt
    // parent, because it refers to State; its destroyed signal still clears OnPanelColor while
    // that member exists.
    listsObserver_.reset();
    SetToolHost(nullptr);
    SetToolCursorTable(nullptr);
    delete Window;  // it shows this state's grid
}

TFormEdit* TMainDrawState::ActiveImageWindow() const
{
    // Gives null once the form is no longer alive, so callers need just the one test. The kv::
    // prefix picks the free function; the bare name would be this method calling itself.
    return Alive() ? kv::ActiveImageWindow(Form) : nullptr;
}

void TMainDrawState::RefreshContext() { kv::RefreshContext(Form.Context, Form.GetEditableChild()); }

void TMainDrawState::UpdatePaletteBox(bool Reselect)
{
    if (!Alive())
        return;
    // State was built on Form.Context, so the context has to describe the current child before the
    // grid is fitted to it.
    RefreshContext();
    State.UpdatePaletteBox(Reselect);
    if (Window)
        Window->ShowState();
}

void TMainDrawState::SelectTool(int Tool)
{
    // The choice is made without an image window as well, with W null; InstallDrawState relies on
    // that for the tool at start.
    WithToolWindow(ActiveImageWindow(), [&](TToolWindow* W) { Tools.SelectTool(Tool, W); });
    // The tool buttons follow at once, a temporary tool chosen by the image window too (the
    // actions' refresh leaves their states alone while a drag goes on).
    if (!Alive())
        return;
    // With no image window no button is checked, although Tools keeps the chosen tool.
    const bool window = ActiveImageWindow() != nullptr;
    for (int t = 0; t < ToolCount; ++t)
        if (QAction* a = Form.FindAction(ToolActions[t])) {
            a->setCheckable(true);
            a->setChecked(window && Tools.GetCurrentTool() == t);
        }
}

void TMainDrawState::ApplyCursor(int Cursor)
{
    if (!Alive())
        return;
    // The cursor is made only for a window that shows it.
    std::optional<QCursor> c;
    for (QMdiSubWindow* sub : Form.GetMdiArea()->subWindowList())
        if (auto* e = dynamic_cast<TFormEdit*>(sub->widget())) {
            // The shape is made at the first image window found and shared by the rest;
            // sub-windows that hold something else are passed over.
            if (!c)
                c = CursorShape(Cursor);
            e->PaintBox->setCursor(*c);
        }
}

void TMainDrawState::ReloadPens()
{
    State.ReloadPens(ConfigDir + "pen/");
    // The combos hold images converted from the old lists, so they have to be filled again after a
    // reload.
    if (Window)
        Window->SetLists();
}

int TMainDrawState::GetPopupSetting() const { return KeyPopup; }

// A colour picked while a text floats re-colours it.
void TMainDrawState::SetFirstColor(int64_t Value)
{
    State.SetFirstColor(Value);
    if (TFormEdit* e = ActiveImageWindow())
        e->TextColorsChanged();
}

void TMainDrawState::SetSecondColor(int64_t Value)
{
    State.SetSecondColor(Value);
    if (TFormEdit* e = ActiveImageWindow())
        e->TextColorsChanged();
}

void TMainDrawState::SetOpacity(int Value)
{
    // The value comes from outside the bar here, so the palette window is told to show it; its
    // flag stops the bar from reporting it back.
    State.OpacityChanged(Value);
    if (Window)
        Window->ShowState();
}

const TTileDIB* TMainDrawState::BuildTileDIB(int64_t First, int64_t Second, bool Force)
{
    return State.BuildTileDIB(First, Second, Force);
}

bool TMainDrawState::CheckLayerLocked(const TToolRefuseProc& OnRefuse) { return Form.CheckLayerLocked(true, OnRefuse); }

bool TMainDrawState::CheckLayerInvisible(const TToolRefuseProc& OnRefuse)
{
    return Form.CheckLayerInvisible(true, true, OnRefuse);
}

bool TMainDrawState::ExecuteHotKey(uint8_t Kind, unsigned Shift) { return Form.ExecuteHotKey(Kind, 0, uint16_t(Shift)); }

void TMainDrawState::SetHintText(const std::string& Text) { Form.SetHintText(Text); }

void TMainDrawState::ShowCursorInfo(const TCursorInfo& Info)
{
    TFormEdit* e = ActiveImageWindow();
    if (!e)
        return;
    // The cells of the window's own grid, its snap grid.
    const TCursorGrid grid{e->GetSnapWidth(), e->GetSnapHeight(), e->GetSnapStartX(), e->GetSnapStartY(), e->SnapEnabled};
    Form.ShowCursorInfo(e, Info, grid);
}

std::string TMainDrawState::GetToolCaption(int Tool) const { return captions_.GetToolCaption(Tool); }

TMainDrawState* DrawStateOf(const TFormMain& Form)
{
    // The constructor makes the form the state's parent, so a search of the direct children is
    // enough. The result is null as long as InstallDrawState has not run for this form.
    return Form.findChild<TMainDrawState*>(QString(), Qt::FindDirectChildrenOnly);
}

namespace {

// The palette grid fits the palette of the image window that rebuilt the main window's lists,
// for as long as the drawing state lives.
class TDrawStateListsObserver : public TMainListsObserver {
public:
    explicit TDrawStateListsObserver(TMainDrawState& State) : state_(State) {}
    // Only the windows of the state's own main window.
    void MainListsRebuilt(TFormEdit& Edit) override
    {
        if (Edit.Main == &state_.Form)
            state_.UpdatePaletteBox(false);
    }

private:
    TMainDrawState& state_;
};

}  // namespace

void TMainDrawState::LayoutToolWindows()
{
    // A palette cell is "PalSize" pixels at 96 dots per inch; the palette window then takes
    // the size its contents need.
    State.PaletBox.SetTipSize(ScaleByDpi(PalSize));
    if (Window) {
        Window->updateGeometry();
        // A tool window that stands alone is fitted to its contents. Inside another window the
        // surrounding layout decides the size, and updateGeometry above is its notice.
        if (QWidget* w = Window->parentWidget(); w && w->isWindow())
            w->adjustSize();
    }
}

TMainDrawState& InstallDrawState(TFormMain& Form)
{
    // The form owns the state as its QObject parent, so the reference returned, and the pointer
    // the handlers capture, last no longer than the form's children do.
    auto* owner = new TMainDrawState(Form);
    TFormMain* form = &Form;

    // The palette tool window's contents.
    owner->Window = new TPaletteWindow(*owner, Form.ToolWindows[size_t(TToolWindowId::Palette)]);
    SetToolWindowBody(Form, TToolWindowId::Palette, owner->Window);

    // Reload Pen/Tile runs once at creation; the tool at start is the magnifier.
    owner->ReloadPens();
    owner->SelectTool(ToolMagnifier);
    SetToolHost(owner);

    // A document shown, or another window active: the grid fits its palette.
    QObject::connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, owner, [owner] {
        owner->UpdatePaletteBox(false);
        // ApplyCursor reaches just the windows open when it runs. Sending the current cursor again
        // gives it to a window opened since then.
        owner->Tools.OnCursor(owner->Tools.GetToolCursor());
    });
    owner->listsObserver_ = std::make_unique<TDrawStateListsObserver>(*owner);

    auto withChild = [form](QAction& A) { A.setEnabled(form->GetEditableChild() != nullptr); };
    auto withLayers = [form](QAction& A) { A.setEnabled(form->Context.ActiveLayers != nullptr); };

    // Tools.
    for (int t = 0; t < ToolCount; ++t) {
        const int tool = t;
        Form.SetActionHandler(ToolActions[t], [owner, tool](QAction&) {
            owner->SelectTool(tool);
            // No temporary tool switch goes back to the tool before this choice.
            for (QMdiSubWindow* sub : owner->Form.GetMdiArea()->subWindowList())
                if (auto* e = dynamic_cast<TFormEdit*>(sub->widget()); e && e->ToolInput)
                    e->ToolInput->ToolToRestore = ToolRectSelection;
            // The cursor and brush outline follow at once.
            if (TFormEdit* e = owner->ActiveImageWindow()) {
                const QPoint p = e->PaintBox->mapFromGlobal(QCursor::pos());
                if (e->PaintBox->rect().contains(p)) {
                    // A tool chosen by key leaves the mouse at rest, and Qt then sends no move.
                    // This made-up one, sent only if the cursor is over the picture, lets the
                    // window react as to a real move. sendEvent delivers it before returning, so
                    // it may live on the stack.
                    QMouseEvent move(QEvent::MouseMove, QPointF(p), QCursor::pos(), Qt::NoButton,
                                     QApplication::mouseButtons(), QApplication::keyboardModifiers());
                    QApplication::sendEvent(e->PaintBox, &move);
                }
            }
            owner->Form.RequestUpdate();
        }, [owner, tool](QAction& A) {
            const TCommandContext& c = owner->Form.Context;
            A.setCheckable(true);
            bool enabled = c.ActiveEdit != nullptr;
            // Besides a window, this tool needs layers of more than 3 bits per pixel: a 1-bit
            // image disables it, a 4-bit one does not.
            if (tool == ToolColorReplacer)
                enabled = enabled && c.ActiveLayers && c.ActiveLayers->GetBpp() > 3;
            A.setEnabled(enabled);
            A.setChecked(c.ActiveEdit && owner->Tools.GetCurrentTool() == tool);
        });
    }

    // Paint modes.
    const char* modes[3] = {"actToolModeNormal", "actToolModeClear", "actToolModeOpacity"};
    // Any missing link, be it the window, the layers or the current layer, counts as no alpha, so
    // the actions that ask here are disabled and not left in their last state.
    auto hasAlpha = [form] {
        const TFastLayerList* l = form->Context.ActiveLayers;
        const TCustomLayer* layer = form->Context.ActiveEdit && l ? l->GetLayer(form->Context.CurLayerIndex) : nullptr;
        return layer && layer->HasAlpha();
    };
    for (int m = 0; m < 3; ++m) {
        const int mode = m;
        Form.SetActionHandler(modes[m], [owner, mode](QAction&) {
            owner->State.SetPaintModeAction(mode);
            owner->Form.RequestUpdate();
        }, [owner, mode, hasAlpha](QAction& A) {
            A.setCheckable(true);
            // The normal mode stays available without alpha, so the user can go back to it after
            // moving to a layer that has none.
            A.setEnabled(mode == PaintNormal || hasAlpha());
            A.setChecked(owner->State.GetPaintMode() == mode);
        });
    }
    for (bool forward : {true, false}) {
        Form.SetActionHandler(forward ? "actToolModeNext" : "actToolModePrev", [owner, forward](QAction&) {
            // Stepping sets the mode through the same call as the three mode actions, so both ways
            // have the same effect.
            owner->State.SetPaintModeAction(owner->State.NextPaintMode(forward));
            owner->Form.RequestUpdate();
        }, [hasAlpha](QAction& A) { A.setEnabled(hasAlpha()); });
    }

    // Palette window commands.
    Form.SetActionHandler("actPalSwap", [owner](QAction&) { owner->State.Swap(); }, withLayers);
    Form.SetActionHandler("actPalSelTransCol1", [owner](QAction&) {
        // Tested again here, since the enabled state is only as fresh as the last update of the
        // actions.
        if (owner->Form.GetEditableChild())
            owner->State.SetTransparent(owner->State.ColorPopupTarget);
    }, withChild);
    Form.SetActionHandler("actPalReload", [owner](QAction&) { owner->ReloadPens(); });
    Form.SetActionHandler("actPalOpenPenFolder", [](QAction&) {
        const std::string dir = ConfigDir + "pen";
        // The folder is created first, so that the file manager has something to open before the
        // user has any pens of their own.
        ForceDirectories(dir);
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(dir)));
    });

    InstallToolCommands(Form, *owner);
    // The update callbacks set the actions' enabled and checked states, so a refresh is asked for
    // once all the handlers are in place.
    Form.RequestUpdate();
    return *owner;
}

}  // namespace kv
