// The preview tool window, its commands and pop-up menu, and the repeat section dialog.
#include "commands/qt/previewqt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "commands/panelevents.h"
#include "commands/previewcmds.h"
#include "commands/qt/guarded.h"
#include "document/animeplay.h"
#include "editor/qt/framestrip.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/dockbars.h"
#include "shell/qt/formmain.h"
#include "uibase/dxpaintbox.h"
#include "uibase/qtvalues.h"

namespace kv {

// Ties one animation player to a tool window: the player's paint callback turns its surface into
// frame_, and the box draws that image later, centred over a background fill. Changes in the image
// windows arrive through MainListsRebuilt and ViewRendered; they lead to SetupPreview, which hands
// the player the active window's document and view rectangle, and then to a wake, since the player
// may be asleep. Zoom, tile and box size changes also go through SetupPreview and are dropped
// while the player has no document. The repeat section dialog works on a TRepeatSection that is
// closed with the accepted or cancelled result. InstallPreviewCommands creates the preview and
// hooks its deletion into the form's OnDestroying.
TMainPreview* MainPreview = nullptr;

namespace {


// The background of the box without a document or a background fill: white diagonal cross
// hatch over the window colour.
QBrush HatchBrush() { return QBrush(Qt::white, Qt::DiagCrossPattern); }

// Surface pixels as a screen image (the player's surface is 24-bit).
QImage SurfaceImage(const TDIBSurface& Surface) { return DIBToQImage(const_cast<TDIBSurface&>(Surface)); }

// A frame's composite scaled into Box by the smaller of the two ratios (also enlarging),
// centred, smoothed.
void PaintFramePicture(QPainter& Painter, const QSize& Box, TFrameList* Document, int Index)
{
    // The caller sets the painter's background brush beforehand; it shows beside the picture and
    // fills the whole box when there is no frame.
    Painter.fillRect(QRect(QPoint(0, 0), Box), Painter.background());
    // An index of -1 (no active cell) or one past the last frame gives null, which leaves the
    // plain background.
    TFrame* f = Document && Index >= 0 && Index < Document->GetCount() ? Document->GetFrame(Index) : nullptr;
    if (!f)
        return;
    // The composite may lag behind the layers; without this step the picture would show the state
    // before the last change.
    if (f->Layers->Dirty)
        f->Layers->UpdateComposite();
    const QImage image = SurfaceImage(*f->Layers->Base->Surface);
    if (image.isNull())
        return;
    // A 162 x 100 image in an 81 x 81 box has the ratios 0.81 and 0.5; the smaller gives 81 x 50,
    // placed 15 pixels from the top.
    const double scale = std::min(double(Box.height()) / image.height(), double(Box.width()) / image.width());
    const int w = int(image.width() * scale + 0.5), h = int(image.height() * scale + 0.5);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    Painter.drawImage(QRect((Box.width() - w) / 2, (Box.height() - h) / 2, w, h), image);
}

}  // namespace

// ---- The box ----------------------------------------------------------------------------

TAnimeBox::TAnimeBox(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("AnimeBox");
    // Qt does not erase the box before painting, so the paint callback has to cover the whole
    // rectangle; AnimeBoxPaint fills it before it draws the frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize TAnimeBox::sizeHint() const { return QSize(ScaleByDpi(160), ScaleByDpi(120)); }

void TAnimeBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (OnPaint)
        OnPaint(p);
}

// The left button alone starts a pan; the right one is left to the pop-up menu.
void TAnimeBox::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && OnMouseDown)
        OnMouseDown(TPoint{Event->position().toPoint().x(), Event->position().toPoint().y()});
}

// Without mouse tracking Qt sends moves while a button is held, whichever it is, so the receiver
// checks its own drag flag.
void TAnimeBox::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove)
        OnMouseMove(TPoint{Event->position().toPoint().x(), Event->position().toPoint().y()});
}

void TAnimeBox::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && OnMouseUp)
        OnMouseUp();
}

// The widget already has its new size here, so the callback can read width() and height() to
// compute the view rectangle.
void TAnimeBox::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (OnResize)
        OnResize();
}

// ---- The preview --------------------------------------------------------------------------

TMainPreview::TMainPreview(TFormMain& AForm, TAnimePlay& APlayer) : QObject(&AForm), Form(AForm), Player(APlayer)
{
    AnimeBox = new TAnimeBox;
    // This minimum is also the lower limit FitPreviewWindow passes on for the size of the box.
    AnimeBox->setMinimumSize(ScaleByDpi(32), ScaleByDpi(32));
    AnimeBox->OnPaint = [this](QPainter& P) { AnimeBoxPaint(P); };
    AnimeBox->OnMouseDown = [this](TPoint P) { AnimeBoxMouseDown(P); };
    AnimeBox->OnMouseMove = [this](TPoint P) { AnimeBoxMouseMove(P); };
    AnimeBox->OnMouseUp = [this] { AnimeBoxMouseUp(); };
    // A new box size keeps the zoom: the view rectangle follows the box.
    AnimeBox->OnResize = [this] { SetPreviewZoom(GetPreviewZoom()); };
    // Both the dock window and the box are watched, because either can be shown again on its own
    // and must then wake the player.
    if (QDockWidget* d = SetToolWindowBody(Form, TToolWindowId::Preview, AnimeBox))
        d->installEventFilter(this);
    AnimeBox->installEventFilter(this);

    // Many refreshes in one turn of the event loop make one.
    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    // The time is taken first so that ViewRendered can space the refreshes of a drag, and the view
    // is set before the wake so that the player's next step uses it.
    connect(&refresh_, &QTimer::timeout, this, [this] {
        sinceRefresh_.start();
        SetupPreview(false);
        Player.Wake();
    });

    // The frame is taken as the player shows it: the player clears or restores its surface
    // for the next frame right after. A still image changes only through its window, whose
    // every drawing and list change wakes the player: after showing it the player sleeps
    // instead of stepping every 100 ms, so the idle program does not wake up.
    Player.OnPaint = [this](TAnimePlay& P) {
        frame_ = SurfaceImage(P.GetSurface());
        AnimeBox->update();
        if (P.GetFrameList() && P.GetFrameList()->GetCount() <= 1)
            P.SetSleeping(true);
    };
    // Hidden, its box hidden or squeezed to no size (nothing of a frame would show), or without
    // an active image window: the player sleeps until woken. The box shown again or given a
    // size again wakes it (eventFilter, and the new view rectangle of OnResize).
    Player.OnQueryHidden = [this](TAnimePlay&, bool& Hidden) {
        const QDockWidget* d = Window();
        Hidden = !d || !d->isVisible() || !AnimeBox->isVisible() || AnimeBox->width() <= 0 || AnimeBox->height() <= 0 ||
                 PreviewSkipQuery();
    };
    InstallCommands();
    BuildPopup();
}

TMainPreview::~TMainPreview()
{
    // Both callbacks capture this, and the player outlives the preview, so they are removed before
    // the members they use are gone.
    Player.OnPaint = nullptr;
    Player.OnQueryHidden = nullptr;
    if (MainPreview == this)
        MainPreview = nullptr;
}

// Looked up in the form at each call; the entry can be null, so callers test it.
QDockWidget* TMainPreview::Window() const { return Form.ToolWindows[size_t(TToolWindowId::Preview)]; }

// The active window's current stack, asked now (the command context may be a turn old).
TFastLayerList* TMainPreview::CurrentLayers() const
{
    TFormEdit* edit = ActiveImageWindow(Form);
    return edit ? edit->GetCurrentLayers() : nullptr;
}

bool TMainPreview::PreviewSkipQuery() const { return ActiveImageWindow(Form) == nullptr; }

void TMainPreview::Refresh()
{
    // A refresh already due at once is left alone, while one delayed by a drag is brought forward:
    // a timer with 25 ms left is restarted with 0.
    if (!refresh_.isActive() || refresh_.remainingTime() > 0)
        refresh_.start(0);
}

void TMainPreview::SetupPreview(bool Repaint)
{
    if (Repaint && Window())
        Window()->update();
    TFormEdit* edit = ActiveImageWindow(Form);
    TFastLayerList* stack = edit ? edit->GetCurrentLayers() : nullptr;
    // Without an active stack the player keeps its document and rectangle; the box is just
    // repainted, and with no active window it shows the background alone.
    if (!stack) {
        AnimeBox->update();
        return;
    }
    const int zoom = Player.GetZoom();
    // The preview looks at the same spot as the image window: the centre of its view, converted
    // from window to image coordinates.
    const TPoint centre = edit->View.ClientToImage(edit->View.ZoomCenter(edit->View.Zoom));
    Player.SetViewRect(PreviewViewRect(stack->GetWidth(), stack->GetHeight(), Player.GetTile(), AnimeBox->width(),
                                       AnimeBox->height(), zoom, centre));
    // The document is handed over when it differs from the played one, so the frequent refreshes
    // of a stroke neither pass it again nor renew the connection below.
    if (Player.GetFrameList() != edit->Document.get()) {
        Player.SetFrameList(edit->Document.get());
        // The player lets go of the document as its window goes.
        disconnect(playedGone_);
        // The earlier connection was cut above, else closing the window played before would take
        // the document of the present one away. The signal comes from the QObject destructor, when
        // the TFormEdit part is gone, so the lambda uses nothing of edit. Clearing frame_ keeps
        // the closed document's last picture off the box.
        playedGone_ = connect(edit, &QObject::destroyed, this, [this] {
            Player.SetFrameList(nullptr);
            frame_ = QImage();
            AnimeBox->update();
        });
    }
    // A fit that resizes the box comes back here through OnResize. It settles because the wanted
    // size depends on the image, tile and zoom and not on the box, and a resize to the present
    // size sends no event.
    AnimeBox->update();
    if (PrevAutoFitToImage)
        FitPreviewWindow();
}

void TMainPreview::SetPreviewZoom(int Percent)
{
    if (!Player.GetFrameList())
        return;
    // The zoom is set first because SetupPreview reads it back from the player; the resize handler
    // passes the unchanged zoom just to get the new rectangle.
    Player.SetZoom(Percent);
    SetupPreview(false);
}

// Without a document 100 is reported, whatever zoom the player holds.
int TMainPreview::GetPreviewZoom() const { return Player.GetFrameList() ? Player.GetZoom() : 100; }

void TMainPreview::SetPreviewTile(bool On)
{
    if (!Player.GetFrameList())
        return;
    // Tiling enters into the view rectangle, so it has to be set before SetupPreview computes
    // that.
    Player.SetTile(On);
    SetupPreview(false);
}

bool TMainPreview::GetPreviewTile() const { return Player.GetFrameList() && Player.GetTile(); }

void TMainPreview::FitPreviewWindow()
{
    QDockWidget* d = Window();
    TFastLayerList* stack = CurrentLayers();
    // A docked window gets its size from the main window's layout, so the fit applies to a visible
    // floating one.
    if (!stack || !d || !d->isVisible() || !d->isFloating())
        return;
    const int minW = AnimeBox->minimumWidth(), minH = AnimeBox->minimumHeight();
    const TPoint size = PreviewFitClientSize(stack->GetWidth(), stack->GetHeight(), Player.GetTile(),
                                             Player.GetZoom(), minW, minH);
    // The difference is what the dock window adds around the box. With a window of 170 x 150 and a
    // box of 160 x 120 it is 10 x 30, so a wanted box of 320 x 240 makes a window of 330 x 270.
    const QSize frame = d->size() - AnimeBox->size();
    d->resize(QSize(size.X, size.Y) + frame);
    // Set after the resize, because the resize can put in a rectangle centred on the image
    // window's view through OnResize; the fitted window shows the whole image, tiles included.
    const TPoint whole = PreviewImageSize(stack->GetWidth(), stack->GetHeight(), Player.GetTile());
    Player.SetViewRect(TRect{0, 0, whole.X, whole.Y});
    AnimeBox->update();
}

void TMainPreview::AnimeBoxPaint(QPainter& Painter)
{
    // While the application object is being destroyed, the form and the player are no longer asked
    // for anything.
    if (QCoreApplication::closingDown())
        return;
    const QRect box = AnimeBox->rect();
    // The played document and the active window's stack can belong to different windows until the
    // pending refresh has run, so each is tested by itself.
    TFrameList* doc = Player.GetFrameList();
    TFastLayerList* stack = CurrentLayers();
    if (doc && doc->GetBpp() != 0 && PrevFillWithBGColor) {
        uint32_t bg = uint32_t(doc->BGColor) & 0xFFFFFF;  // 0x00BBGGRR
        // In an image of up to 8 bits the background goes through the composite's colour table, so
        // the box gets a colour the image itself can show. The lowest byte of bg is red, hence the
        // shifts by 0, 8 and 16.
        if (stack && stack->Base && stack->Base->Surface && stack->Base->Surface->GetColorDepth() <= 8) {
            const TDIBSurface& composite = *stack->Base->Surface;
            const uint32_t i = composite.RGBToPixel(uint8_t(bg), uint8_t(bg >> 8), uint8_t(bg >> 16));
            const TRGBQuad& q = composite.ColorTable[size_t(i & 0xFF)];
            // Packed back with red lowest: red 0x10, green 0x20 and blue 0x30 give 0x302010.
            bg = uint32_t(q.rgbRed) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbBlue) << 16;
        }
        Painter.fillRect(box, QColorFromBBGGRR(bg));
    } else {
        // The hatch brush paints just its white lines and leaves the gaps as they are, so the
        // window colour has to go under it.
        Painter.fillRect(box, AnimeBox->palette().color(QPalette::Window));
        Painter.fillRect(box, HatchBrush());
    }
    // frame_ outlives the change to no active window, so the old picture is held back here.
    if (frame_.isNull() || !ActiveImageWindow(Form) || !doc)
        return;
    const int zoom = Player.GetZoom();
    // The product is taken in 64 bits so that it cannot overflow before the clamp. A frame 64 wide
    // at 200 gives 128; one 3 wide at 25 gives 0 and is raised to 1, so a tiny frame still shows.
    const int w = int(std::clamp<int64_t>(int64_t(zoom) * frame_.width() / 100, 1, MaxImageSide));
    const int h = int(std::clamp<int64_t>(int64_t(zoom) * frame_.height() / 100, 1, MaxImageSide));
    // Smoothing is for reduced frames; at 100 and above the pixels keep hard edges.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 100);
    // A picture larger than the box gets a negative offset and is cut evenly on both sides: 200 in
    // a box of 160 starts at -20.
    Painter.drawImage(QRect((box.width() - w) / 2, (box.height() - h) / 2, w, h), frame_);
}

void TMainPreview::AnimeBoxMouseDown(TPoint P)
{
    // No drag begins without an active stack and a played document, as there would be nothing to
    // pan.
    if (!CurrentLayers() || !Player.GetFrameList())
        return;
    dragging_ = true;
    last_ = P;
}

void TMainPreview::AnimeBoxMouseMove(TPoint P)
{
    TFastLayerList* stack = CurrentLayers();
    if (!dragging_ || !stack)
        return;
    // The panned rectangle holds until the next SetupPreview, which centres it on the image
    // window's view again. The moved picture reaches the box with the player's next paint.
    Player.SetViewRect(PreviewPanRect(Player.GetViewRect(), stack->GetWidth(), stack->GetHeight(), Player.GetTile(),
                                      AnimeBox->width(), AnimeBox->height(), Player.GetZoom(), last_, P));
}

void TMainPreview::AnimeBoxMouseUp() { dragging_ = false; }

void TMainPreview::MainListsRebuilt(TFormEdit&)
{
    // Works on the active window, whichever window reported the change, and repaints the whole
    // dock window. The wake follows because a player showing a still image has gone to sleep.
    SetupPreview(true);
    Player.Wake();
}

void TMainPreview::ViewRendered(TFormEdit& Edit)
{
    // A window that is not active still counts when it shows the played document, since drawing
    // there changes the preview too.
    if (&Edit != ActiveImageWindow(Form) && Player.GetFrameList() != Edit.Document.get())
        return;
    // Outside a drag, or before the first refresh has started the clock, the refresh comes at
    // once. In a drag the rest of the interval is waited for: 15 ms after the last refresh the
    // timer gets 25 ms, after 70 ms it gets 0. A running timer is not restarted, so a steady
    // stroke cannot keep putting the refresh off.
    if (!Edit.IsDragging() || !sinceRefresh_.isValid()) {
        Refresh();
        return;
    }
    // During a drag the last refresh asked for comes at the end of the interval; the drag's
    // end renders the view again and so comes at latest then.
    if (!refresh_.isActive())
        refresh_.start(int(std::max<qint64>(0, DrawingRefreshInterval - sinceRefresh_.elapsed())));
}

bool TMainPreview::eventFilter(QObject* Watched, QEvent* Event)
{
    // The window or its box shown again: the sleeping player goes on.
    if ((Watched == Window() || Watched == AnimeBox) && Event->type() == QEvent::Show)
        Player.Wake();
    // The event is only observed; the base class returns false, so it still reaches its widget.
    return QObject::eventFilter(Watched, Event);
}

// ---- Commands ---------------------------------------------------------------------------

void TMainPreview::InstallCommands()
{
    TFormMain& form = Form;
    // The two tests are copied into the handlers below, which run long after this function has
    // returned; a capture by reference would dangle.
    auto hasWindow = [this] { return ActiveImageWindow(Form) != nullptr; };
    auto hasDocument = [this] { return Form.GetActiveFrameList() != nullptr; };

    form.SetActionHandler(
        "actFramePlay",
        [this](QAction&) {
            // The player is pointed at the active document before it is released, so that play
            // starts with that one and not with the one played earlier.
            SetupPreview(true);
            Player.SetPaused(false);
            Player.Wake();
        },
        [this, hasWindow](QAction& A) {
            A.setEnabled(PreviewPlayEnabled(hasWindow(), Player.GetPaused(), Player.GetFrameList(),
                                            Form.GetActiveFrameList()));
        });
    // Shared by the pause command and the two commands that play from a given frame, so the three
    // are enabled together.
    auto pauseUpdate = [this, hasWindow](QAction& A) { A.setEnabled(PreviewPauseEnabled(hasWindow(), Player.GetPaused())); };
    form.SetActionHandler(
        "actFrameStop",
        [this](QAction&) {
            // The command toggles: run a second time, it resumes.
            Player.SetPaused(!Player.GetPaused());
            Player.Wake();
            AnimeBox->update();
        },
        pauseUpdate);
    form.SetActionHandler("actFramePlayFromFirstFrame", [this](QAction&) { Player.PlayFrom(RestartSection); },
                          pauseUpdate);
    form.SetActionHandler("actFramePlayFromCurrentFrame", [this](QAction&) { Player.PlayFrom(RestartActive); },
                          pauseUpdate);

    for (int zoom : {25, 50, 100, 200, 300, 400, 800}) {
        // The number is part of the action's name, so a new zoom step needs an action named to
        // match, such as "actPreviewZoom25" for 25.
        const std::string name = "actPreviewZoom" + std::to_string(zoom);
        if (QAction* a = form.FindAction(name))
            a->setCheckable(true);
        form.SetActionHandler(
            name,
            [this, zoom](QAction&) {
                SetPreviewZoom(zoom);
                if (PrevAutoFitToImage)
                    FitPreviewWindow();
            },
            [this, zoom, hasDocument](QAction& A) {
                A.setEnabled(hasDocument());
                // The mark follows the player's real zoom, so a zoom outside the list leaves all
                // the entries unmarked.
                A.setChecked(GetPreviewZoom() == zoom);
            });
    }
    // The values fall as the commands get faster: 300 for the slowest, 100 for the actual speed,
    // 50 for the fastest. PreviewSpeed is one setting for all documents, unlike the sequence
    // below.
    const std::pair<const char*, int> speeds[] = {{"actPreviewSpeedSlowest", 300}, {"actPreviewSpeedSlower", 200},
                                                  {"actPreviewSpeedActual", 100},  {"actPreviewSpeedFaster", 75},
                                                  {"actPreviewSpeedFastest", 50}};
    for (const auto& [name, speed] : speeds) {
        if (QAction* a = form.FindAction(name))
            a->setCheckable(true);
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int s = speed;
        form.SetActionHandler(
            name, [this, s](QAction&) { PreviewSpeed = s; Player.Wake(); },
            [s, hasDocument](QAction& A) {
                A.setEnabled(hasDocument());
                A.setChecked(PreviewSpeed == s);
            });
    }
    const std::pair<const char*, int> sequences[] = {{"actPreviewSequenceForward", 0},
                                                     {"actPreviewSequenceReverse", 1},
                                                     {"actPreviewSequenceForwardAndReverse", 2}};
    for (const auto& [name, mode] : sequences) {
        if (QAction* a = form.FindAction(name))
            a->setCheckable(true);
        const int m = mode;
        form.SetActionHandler(
            name,
            [this, m](QAction&) {
                // The sequence is stored in the document, which is looked up at the time of the
                // click, so each document keeps its own.
                if (TFrameList* doc = Form.GetActiveFrameList())
                    doc->PlayMode = uint8_t(m);
            },
            [this, m](QAction& A) {
                const TFrameList* doc = Form.GetActiveFrameList();
                A.setEnabled(doc != nullptr);
                A.setChecked(doc && doc->PlayMode == m);
            });
    }
    form.SetActionHandler(
        "actPreviewRepeatSection",
        [this](QAction&) {
            TFrameList* doc = Form.GetActiveFrameList();
            if (!doc)
                return;
            // SetFrameList has to come before exec, as the dialog ignores its controls until it
            // has a section. exec returns after the dialog is closed, and the dialog goes at the
            // end of this block.
            Guarded([&] {
                TFormRepeatSection dialog(&Form);
                dialog.SetFrameList(*doc);
                dialog.exec();
            });
            // Woken after Cancel as well, since that puts the earlier section back.
            Player.Wake();
        },
        [hasDocument](QAction& A) { A.setEnabled(hasDocument()); });
    form.SetActionHandler(
        "actPreviewDeleteRepeatSection",
        [this](QAction&) {
            if (TFrameList* doc = Form.GetActiveFrameList())
                DeleteRepeatSection(*doc);
        },
        [this](QAction& A) { A.setEnabled(DeleteRepeatSectionEnabled(Form.GetActiveFrameList())); });
    if (QAction* a = form.FindAction("actPreviewTile"))
        a->setCheckable(true);
    form.SetActionHandler("actPreviewTile", [this](QAction&) { SetPreviewTile(!GetPreviewTile()); },
                          [this, hasDocument](QAction& A) {
                              A.setEnabled(hasDocument());
                              A.setChecked(Player.GetTile());
                          });
    if (QAction* a = form.FindAction("actPreviewFillBGColor"))
        a->setCheckable(true);
    form.SetActionHandler(
        "actPreviewFillBGColor",
        [this](QAction&) {
            // The flag affects the painting of the box alone, so a repaint is enough and the
            // command stays enabled without a document.
            PrevFillWithBGColor = !PrevFillWithBGColor;
            AnimeBox->update();
        },
        [](QAction& A) {
            A.setEnabled(true);
            A.setChecked(PrevFillWithBGColor);
        });
}

void TMainPreview::BuildPopup()
{
    // The form owns the menu; the connections below name this as their receiver, so Qt drops them
    // when the preview goes.
    PopupAnime = new QMenu(&Form);
    PopupAnime->setObjectName("PopupAnime");
    // The menu shares the form's actions, so their enabled and checked states appear here without
    // extra work; a name the form does not know is skipped.
    auto add = [this](QMenu* M, const char* Name) {
        if (QAction* a = Form.FindAction(Name))
            M->addAction(a);
    };
    for (const char* n : {"actPreviewZoom25", "actPreviewZoom50", "actPreviewZoom100", "actPreviewZoom200",
                          "actPreviewZoom300", "actPreviewZoom400", "actPreviewZoom800"})
        add(PopupAnime, n);
    PopupAnime->addSeparator();
    for (const char* n : {"actPreviewSpeedSlowest", "actPreviewSpeedSlower", "actPreviewSpeedActual",
                          "actPreviewSpeedFaster", "actPreviewSpeedFastest"})
        add(PopupAnime, n);
    PopupAnime->addSeparator();
    QMenu* sequence = PopupAnime->addMenu(Q(LangStripped("Preview", "PlaybackSequence", "Playback sequence")));
    sequence->setObjectName("popAnimeSequence");
    for (const char* n : {"actPreviewSequenceForward", "actPreviewSequenceReverse", "actPreviewSequenceForwardAndReverse"})
        add(sequence, n);
    sequence->addSeparator();
    add(sequence, "actPreviewRepeatSection");
    add(sequence, "actPreviewDeleteRepeatSection");
    add(PopupAnime, "actPreviewTile");
    add(PopupAnime, "actPreviewFillBGColor");
    PopupAnime->addSeparator();
    for (const char* n : {"actFramePlay", "actFrameStop", "actFramePlayFromFirstFrame", "actFramePlayFromCurrentFrame"})
        add(PopupAnime, n);
    PopupAnime->addSeparator();
    // These entries belong to the menu and not to the form, so UpdateActions does not reach them
    // and PopupAnimePopup sets their state.
    auto item = [this](const char* Name, const std::string& Caption, auto Click) {
        QAction* a = PopupAnime->addAction(Q(Caption));
        a->setObjectName(Name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, Click);
        return a;
    };
    // PopupAnimePopup finds this entry by its object name, so the two strings must stay equal.
    item("popAnimeFitWindowtoToImage", LangStripped("Preview", "FitWindowToImage", "Fit window to image"),
         [this] { popAnimeFitWindowtoToImageClick(); });
    // Dockable, Lock and Keep Away are the window's bar entries.
    if (Form.Bars && Window())
        GetDockBars(Form).AddBarEntries(*PopupAnime, Window());
    connect(PopupAnime, &QMenu::aboutToShow, this, [this] { PopupAnimePopup(); });
    // With this policy Qt reports a context menu request as a signal; its position is relative to
    // the box and is mapped to the screen for the menu.
    AnimeBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AnimeBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupAnime->popup(AnimeBox->mapToGlobal(At)); });
}

void TMainPreview::PopupAnimePopup()
{
    // Renews the shared actions first, so that the menu opens with the present zoom, speed and
    // pause state.
    Form.UpdateActions();
    const QDockWidget* d = Window();
    if (QAction* a = PopupAnime->findChild<QAction*>("popAnimeFitWindowtoToImage", Qt::FindDirectChildrenOnly)) {
        // Hidden while docked, where FitPreviewWindow would do nothing.
        a->setVisible(d && d->isFloating());
        a->setChecked(PrevAutoFitToImage);
    }
    if (Form.Bars && Window())
        GetDockBars(Form).RefreshBarEntries(*PopupAnime, Window());
}

void TMainPreview::popAnimeFitWindowtoToImageClick()
{
    // Turning the option on fits the window at once, through the end of SetupPreview; turning it
    // off leaves the window at its present size.
    const bool was = PrevAutoFitToImage;
    PrevAutoFitToImage = !PrevAutoFitToImage;
    if (!was)
        SetupPreview(true);
}

// ---- The repeat section dialog ------------------------------------------------------------

namespace {

// Holds no frame of its own: the owner's function paints it, reading the current choice at each
// paint.
class TFramePictureBox : public QWidget {
public:
    TFramePictureBox(QWidget* Parent, std::function<void(QPainter&, const QSize&)> APaint)
        : QWidget(Parent), paint_(std::move(APaint))
    {
        setFixedSize(81, 81);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // PaintFramePicture fills the box with this background before it draws.
        p.setBackground(palette().color(QPalette::Window));
        paint_(p, size());
    }

private:
    std::function<void(QPainter&, const QSize&)> paint_;
};

}  // namespace

TFormRepeatSection::TFormRepeatSection(QWidget* Parent) : TFormLang(Parent)
{
    setObjectName("FormRepeatSection");
    setWindowTitle(Q(LangStripped("Preview", "RepeatSection", "Repeat Section")));
    auto* top = new QVBoxLayout(this);
    // Builds one half of the dialog. The pointers come in by reference so that the members
    // themselves are set, and Half picks the object names and the strip the picture follows.
    auto makeHalf = [this, top](QLabel*& Label, const char* Key, const char* English, TMvFrameListBox*& Strip,
                                QLabel*& Info, QWidget*& Box, int Half) {
        Label = new QLabel(Q(LangStripped("Preview", Key, English)), this);
        top->addWidget(Label);
        auto* row = new QHBoxLayout;
        Strip = new TMvFrameListBox(this);
        Strip->setObjectName(Half == 1 ? "FrameList1" : "FrameList2");
        Strip->Model.MultiSelect = false;
        Strip->Model.ConfigButton = false;
        // Thumbnails are drawn on demand from the document; before SetFrameList there is no
        // section, and a cell stays without one.
        Strip->Model.OnDraw = [this](TMvFrameBtn& Cell, const TRect&, TDIBSurface& Target) {
            if (section_)
                DrawFrameThumbnail(section_->Document, Cell.GetIndex(), Target);
        };
        row->addWidget(Strip, 1);
        auto* side = new QVBoxLayout;
        Info = new QLabel(this);
        Info->setObjectName(Half == 1 ? "LabelInfo1" : "LabelInfo2");
        side->addWidget(Info);
        TFormRepeatSection* self = this;
        Box = new TFramePictureBox(this, [self, Half](QPainter& P, const QSize& S) {
            if (!self->section_)
                return;
            // The strip's active cell is read when painting, so an update() of the box is enough
            // to follow a new choice.
            TMvFrameListBox* strip = Half == 1 ? self->FrameList1 : self->FrameList2;
            PaintFramePicture(P, S, &self->section_->Document, strip->Model.GetActiveIndex());
        });
        Box->setObjectName(Half == 1 ? "PaintBox1" : "PaintBox2");
        side->addWidget(Box);
        row->addLayout(side);
        top->addLayout(row);
    };
    makeHalf(LabelStart, "StartFrame", "Start Frame:", FrameList1, LabelInfo1, PaintBox1, 1);
    makeHalf(LabelEnd, "EndFrame", "End Frame:", FrameList2, LabelInfo2, PaintBox2, 2);
    CheckLast = new QCheckBox(Q(LangStripped("Preview", "LastFrame", "Last Frame")), this);
    CheckLast->setObjectName("CheckLast");
    top->addWidget(CheckLast);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(Q(LangStripped("Common", "Ok", "OK")), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(Q(LangStripped("Common", "Cancel", "Cancel")), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked comes from the user alone: setChecked in code does not send it, so the end strip can
    // clear the box without running CheckLastClick.
    connect(CheckLast, &QCheckBox::clicked, this, [this] { CheckLastClick(); });
    FrameList1->Model.OnActiveChanged = [this]() {
        if (!filling_)
            StartChosen(FrameList1->Model.GetActiveIndex());
    };
    FrameList2->Model.OnActiveChanged = [this]() {
        if (filling_)
            return;
        // Picking an end frame by hand drops "last frame", even when the pick is the last one. It
        // is cleared before EndChosen, which passes the box's state on.
        CheckLast->setChecked(false);
        EndChosen(FrameList2->Model.GetActiveIndex());
    };
    resize(420, 300);
}

TFormRepeatSection::~TFormRepeatSection() = default;

void TFormRepeatSection::SetFrameList(TFrameList& Document)
{
    // The new section comes before the strips are filled, because their drawing and starting cells
    // are taken from it.
    section_ = std::make_unique<TRepeatSection>(Document);
    // While this is set, activating a cell counts as no choice; otherwise the initial cells would
    // be written back as choices and the end strip would clear CheckLast.
    filling_ = true;
    for (TMvFrameListBox* strip : {FrameList1, FrameList2}) {
        strip->Model.Clear();
        for (int i = 0; i < Document.GetCount(); ++i)
            strip->Model.AddButton(false)->SetCaption(Document.GetFrame(i)->GetDisplayName());
        strip->Model.Arrange();
    }
    FrameList1->Model.SetActiveButton(FrameList1->Model.GetButton(section_->StartCell()));
    FrameList2->Model.SetActiveButton(FrameList2->Model.GetButton(section_->EndCell()));
    CheckLast->setChecked(section_->LastChecked());
    filling_ = false;
}

void TFormRepeatSection::showEvent(QShowEvent* Event)
{
    TFormLang::showEvent(Event);
    if (!section_)
        return;
    // The strips are scrolled as the dialog is shown, and the labels are filled here because the
    // handlers were silent during SetFrameList. Cells count from 0 and labels from 1: cell 0 of 5
    // reads "1/5".
    FrameList1->Model.MakeVisible(FrameList1->Model.GetActiveButton());
    FrameList2->Model.MakeVisible(FrameList2->Model.GetActiveButton());
    const int count = section_->Document.GetCount();
    LabelInfo1->setText(QString("%1/%2").arg(FrameList1->Model.GetActiveIndex() + 1).arg(count));
    LabelInfo2->setText(QString("%1/%2").arg(FrameList2->Model.GetActiveIndex() + 1).arg(count));
}

void TFormRepeatSection::StartChosen(int Index)
{
    if (!section_ || Index < 0)
        return;
    // update() only queues the painting, so the picture is drawn after this method has passed the
    // choice on.
    PaintBox1->update();
    LabelInfo1->setText(QString("%1/%2").arg(Index + 1).arg(section_->Document.GetCount()));
    section_->ChooseStart(Index);
}

void TFormRepeatSection::EndChosen(int Index)
{
    if (!section_ || Index < 0)
        return;
    PaintBox2->update();
    LabelInfo2->setText(QString("%1/%2").arg(Index + 1).arg(section_->Document.GetCount()));
    // The section is told both the cell and whether the end stands for the last frame.
    section_->ChooseEnd(Index, CheckLast->isChecked());
}

void TFormRepeatSection::CheckLastClick()
{
    if (!section_)
        return;
    // The last cell is activated under filling_, since its handler would uncheck the box again,
    // and EndChosen is then called directly. With 5 frames this picks cell 4 and the label reads
    // "5/5". Unchecking keeps the cell but passes false.
    if (CheckLast->isChecked()) {
        filling_ = true;
        FrameList2->Model.SetActiveButton(FrameList2->Model.GetButton(FrameList2->Model.GetCount() - 1));
        filling_ = false;
        EndChosen(FrameList2->Model.GetActiveIndex());
    } else
        section_->ChooseEnd(FrameList2->Model.GetActiveIndex(), false);
}

void TFormRepeatSection::done(int Result)
{
    // OK, Cancel and Escape all end here. The section is closed before the base class ends exec,
    // with true for OK alone.
    if (section_)
        section_->Close(Result == QDialog::Accepted);
    TFormLang::done(Result);
}

// ---- Installation -------------------------------------------------------------------------

void InstallPreviewCommands(TFormMain& Form)
{
    TAnimePlay* player = Form.GetPreviewPlayer();
    // Without a player no preview is made and MainPreview stays null.
    if (!player)
        return;
    MainPreview = new TMainPreview(Form, *player);
    // The preview goes before the player and the image windows it watches.
    Form.OnDestroying = [previous = std::move(Form.OnDestroying)] {
        // The earlier handler was moved into the lambda before OnDestroying was overwritten, and
        // it runs after the preview is gone. The destructor sets MainPreview back to null.
        delete MainPreview;
        if (previous)
            previous();
    };
    // Started last, when the constructor has set the paint and hidden callbacks.
    player->Start();
}

}  // namespace kv
