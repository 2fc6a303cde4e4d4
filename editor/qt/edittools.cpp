// The image window's tool input on its widgets.
#include "editor/qt/edittools.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTabletEvent>
#include <QTimer>

#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/fontdlg.h"
#include "editor/qt/pntbox.h"
#include "editor/stroke.h"
#include "editor/toolinput.h"
#include "services/kvsettings.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

unsigned ShiftState(Qt::KeyboardModifiers M)
{
    unsigned s = 0;
    if (M & Qt::ShiftModifier)
        s |= ssShift;
    if (M & Qt::AltModifier)
        s |= ssAlt;
    if (M & Qt::ControlModifier)
        s |= ssCtrl;
    return s;
}

TToolKey KeyOf(int Key)
{
    switch (Key) {
    case Qt::Key_Shift:
        return TToolKey::Shift;
    case Qt::Key_Alt:
        return TToolKey::Alt;
    case Qt::Key_Space:
        return TToolKey::Space;
    case Qt::Key_Escape:
        return TToolKey::Escape;
    default:
        return TToolKey::Other;
    }
}

QMdiSubWindow* SubWindowOf(TFormEdit& Edit) { return qobject_cast<QMdiSubWindow*>(Edit.parentWidget()); }


// Follows the keys while the window is the active one; Space by its own presses and releases,
// without the keyboard's repeats. Alt taken by the tools (the pick mode, the subtract mode) is
// kept from the menu bar. While the modifier key subtracts from the selection,
// a timer looks every 50 ms whether it is still down, since its release may go to another
// window; the program becoming active again ends that mode too. It also notes whether the
// tablet's pen is used with its eraser end, opens the view pop-up menu for a right click on the
// window's caption, takes the guide lines away when the program loses the keyboard while the
// window is the current one, and tells the main window of its sub-window's size changes.
class TToolKeyWatcher : public QObject {
public:
    explicit TToolKeyWatcher(TFormEdit& AEdit) : QObject(&AEdit), edit_(AEdit), keyTimer_(this)
    {
        keyTimer_.setInterval(50);
        connect(&keyTimer_, &QTimer::timeout, this, [this] { CheckModifierKey(); });
        qApp->installEventFilter(this);
    }
    bool Eraser = false;
    // The timer's step: the key's release ends the subtract mode.
    void CheckModifierKey()
    {
        if (!edit_.ToolInput || edit_.ToolInput->SelectionModifier != 2) {
            keyTimer_.stop();
            return;
        }
        if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)) {
            keyTimer_.stop();
            edit_.ToolInput->ModifierKeyReleased();
        }
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        const QEvent::Type t = Event->type();
        if (t == QEvent::ApplicationActivate && Watched == qApp) {
            ModifierKeyReleasedNotice();
            return false;
        }
        if (t == QEvent::WindowDeactivate && Watched == &edit_) {
            if (edit_.ToolInput && edit_.ToolInput->Hooks.IsCurrentDocument &&
                edit_.ToolInput->Hooks.IsCurrentDocument())
                edit_.ClearGuideLines();
            return false;
        }
        if (t == QEvent::Resize && Watched == SubWindowOf(edit_)) {
            SizeNotice(SubWindowOf(edit_)->windowState());
            return false;
        }
        if ((t == QEvent::TabletPress || t == QEvent::TabletMove) && Watched == edit_.PaintBox) {
            auto* tablet = static_cast<QTabletEvent*>(Event);
            Eraser = UseWacomTablet && tablet->pointerType() == QPointingDevice::PointerType::Eraser;
            return false;
        }
        if (t == QEvent::MouseButtonPress && Watched == SubWindowOf(edit_) &&
            static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton &&
            static_cast<QMouseEvent*>(Event)->position().y() < edit_.geometry().top()) {
            if (edit_.Main)
                if (QAction* popup = edit_.Main->FindAction("actViewPopup")) {
                    popup->trigger();
                    return true;
                }
            return false;
        }
        if ((t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) ||
            !Watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        auto* w = static_cast<QWidget*>(Watched);
        if (key->isAutoRepeat() || (w != &edit_ && !edit_.isAncestorOf(w)))
            return false;
        if (t == QEvent::ShortcutOverride) {
            // Alt that the tools take is answered here, before it travels up to the menu bar.
            if (key->key() != Qt::Key_Alt || !edit_.ToolInput)
                return false;
            edit_.SyncInput();
            if (!edit_.ToolInput->TakesAltKey())
                return false;
            key->accept();
            return true;
        }
        const TToolKey k = KeyOf(key->key());
        if (k == TToolKey::Other)
            return false;
        edit_.SyncInput();
        if (t == QEvent::KeyPress) {
            edit_.ToolInput->KeyDown(k, ShiftState(key->modifiers()));
            if (k == TToolKey::Alt && edit_.ToolInput->SelectionModifier == 2)
                keyTimer_.start();
        } else {
            edit_.ToolInput->KeyUp(k, ShiftState(key->modifiers()));
        }
        return false;
    }

private:
    // The modifier key counts as released (the program became active again).
    void ModifierKeyReleasedNotice()
    {
        keyTimer_.stop();
        if (edit_.ToolInput)
            edit_.ToolInput->ModifierKeyReleased();
    }
    // What the main window does after a size change of the sub-window, a turn of the event
    // loop later: a restored one lays the others out again, then every kind updates the actions
    // and the preview.
    void SizeNotice(Qt::WindowStates State)
    {
        if (!edit_.Main)
            return;
        QPointer<TFormEdit> self(&edit_);
        TFormMain* main = edit_.Main;
        const bool restored = !(State & (Qt::WindowMinimized | Qt::WindowMaximized));
        QMetaObject::invokeMethod(
            main,
            [main, self, restored] {
                if (restored)
                    main->EditRestored(self.data());
                main->EditSized();
            },
            Qt::QueuedConnection);
    }

    TFormEdit& edit_;
    QTimer keyTimer_;
};

}  // namespace

namespace {
const TScreenCursors* ScreenCursorTable = nullptr;
}

void SetToolCursorTable(const TScreenCursors* Table) { ScreenCursorTable = Table; }

QCursor CursorShape(int Cursor)
{
    if (ScreenCursorTable && Cursor >= 5 && Cursor < TScreenCursors::Count)
        return (*ScreenCursorTable)[size_t(Cursor)];
    switch (Cursor) {
    case crDefault:
        return QCursor(Qt::ArrowCursor);
    case crSizeNWSE:
        return QCursor(Qt::SizeFDiagCursor);
    case crSizeNESW:
        return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
        return QCursor(Qt::SizeVerCursor);
    case crSizeWE:
        return QCursor(Qt::SizeHorCursor);
    case crHourGlass:
        return QCursor(Qt::WaitCursor);
    case crIBeam:
        return QCursor(Qt::IBeamCursor);
    case crMove:
        return QCursor(Qt::SizeAllCursor);
    case crRotate:
        return QCursor(Qt::PointingHandCursor);
    default:
        // A tool cursor before the main window has loaded its pictures.
        return QCursor(Qt::CrossCursor);
    }
}

void TFormEdit::FinishFloating(bool Accept, bool CloseFontDialog)
{
    if (!ToolInput || !SelectTools)
        return;
    SyncInput();
    SelectTools->FinishFloating(Accept, CloseFontDialog);
}

bool TFormEdit::StrokeSelection(int Width, int Source, const std::string& FileName, int Location, int Opacity,
                                bool Preserve)
{
    if (!ToolInput)
        return false;
    SyncInput();
    return kv::StrokeSelection(*ToolInput, Width, Source, FileName, Location, Opacity, Preserve);
}

bool TFormEdit::HasSplineVertices() const { return ToolInput && ToolInput->HasVertices(); }

bool TFormEdit::IsDragging() const { return ToolInput && ToolInput->DragState != dsIdle; }

void ConnectToolInput(TFormEdit& Edit)
{
    Edit.ToolInput = std::make_unique<TToolInput>(Edit.View);
    TToolWindowHooks& h = Edit.ToolInput->Hooks;
    TFormEdit* e = &Edit;
    // The main window's current document, also while another program is the active window
    // (the area then has no active sub-window, yet keeps its current one).
    h.IsCurrentDocument = [e] {
        QMdiSubWindow* sub = SubWindowOf(*e);
        return !sub || !sub->mdiArea() || sub->mdiArea()->currentSubWindow() == sub;
    };
    h.BringToFront = [e] {
        if (QMdiSubWindow* sub = SubWindowOf(*e); sub && sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    };
    h.FocusScrollBox = [e] { e->ScrollBox->setFocus(Qt::MouseFocusReason); };
    h.ZoomStep = [e](bool In, bool Fit) { e->ZoomStep(In, Fit); };
    h.RefreshRect = [e](const TRect& R, bool CopyNow) { e->RefreshRect(R, CopyNow); };
    h.RefreshView = [e] { e->RefreshView(); };
    h.SetPaintBoxCursor = [e](int Cursor) { e->PaintBox->setCursor(CursorShape(Cursor)); };
    h.SetScreenCursor = [](int Cursor) {
        QApplication::restoreOverrideCursor();
        if (Cursor != crDefault)
            QApplication::setOverrideCursor(CursorShape(Cursor));
    };
    h.ReplayMove = [e] {
        const QPoint p = e->PaintBox->mapFromGlobal(QCursor::pos());
        TToolPointer ptr;
        ptr.Client = TPoint{p.x(), p.y()};
        ptr.Screen = TPoint{QCursor::pos().x(), QCursor::pos().y()};
        ptr.Shift = ShiftState(QApplication::keyboardModifiers());
        e->SyncInput();
        e->ToolInput->MouseMove(ptr, false);
    };
    h.GuidesChanged = [e] { e->SetGuideRect(e->ToolInput->GuideRect); };
    h.Loupe = [e](const TPoint& P) { e->PointerMoved(P); };
    // The pen under the idle mouse ("DrawPenPoint"), with the main window's pen, tile and
    // opacity; taken away again before a press, a pick or a change of pen.
    h.BrushPreview = [e](const TPoint& P, bool Show) {
        TToolHost& host = e->ToolInput->GetHost();
        if (!Show) {
            e->HideBrushPreview();
            return;
        }
        const TDIBSurface* pen = host.GetPenDIB();
        const TTileDIB* tile = host.GetTileDIB();
        if (pen && tile)
            e->ShowBrushPreview(P, *pen, host.GetPenOffset(), *tile, host.GetOpacity());
    };
    h.AutoSave = [e] { e->Life.AutoSave(false); };
    h.FontDialogOpen = [e] { return e->FontDialog != nullptr; };
    h.PlaceText = [e](const TPoint& P) { e->PlaceText(P); };
    Edit.SelectTools = std::make_unique<TSelectionTools>(*Edit.ToolInput);
    Edit.SelectTools->Connect();
    Edit.SelectTools->CloseFontDialog = [e](bool Accept) { e->CloseFontDialog(Accept); };
    e->IsOvalTool = [e] {
        const int tool = e->ToolInput->CurrentTool();
        return tool == ToolOvalSelection || tool == ToolOval || tool == ToolFilledOval;
    };
    Edit.ScrollBox->setFocusPolicy(Qt::StrongFocus);
    Edit.ScrollBox->installEventFilter(&Edit);
    // Moves over the margin report their point too, not only those over the picture.
    Edit.ScrollBox->setMouseTracking(true);
    auto* watcher = new TToolKeyWatcher(Edit);
    watcher->setObjectName("ToolKeyWatcher");
    h.TabletEraser = [watcher] { return watcher->Eraser; };
}

bool ToolInputEvent(TFormEdit& Edit, QObject* Watched, QEvent* Event)
{
    const QEvent::Type t = Event->type();
    if (!Edit.ToolInput ||
        (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease &&
         t != QEvent::MouseButtonDblClick) ||
        (Watched != Edit.PaintBox && Watched != Edit.ScrollBox))
        return false;
    auto* m = static_cast<QMouseEvent*>(Event);
    TToolPointer p;
    const QPoint local = m->position().toPoint(), global = m->globalPosition().toPoint();
    p.Client = TPoint{local.x(), local.y()};
    p.Screen = TPoint{global.x(), global.y()};
    p.Shift = ShiftState(m->modifiers());
    p.Time = m->timestamp();
    TToolButton button = TToolButton::Left;
    if (m->button() == Qt::RightButton)
        button = TToolButton::Right;
    else if (m->button() == Qt::MiddleButton)
        button = TToolButton::Middle;
    else if (m->button() != Qt::LeftButton && t != QEvent::MouseMove)
        return false;
    Edit.SyncInput();
    TToolInput& in = *Edit.ToolInput;
    const bool margin = Watched == Edit.ScrollBox;
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // One button at a time: a second button during a drag is left alone.
        if (in.DragState != dsIdle)
            return true;
        margin ? in.MarginMouseDown(button, p) : in.MouseDown(button, p);
        break;
    case QEvent::MouseMove:
        margin ? in.MarginMouseMove(p) : in.MouseMove(p);
        break;
    default:
        // The release of the button that started the drag (a right drag turned into a
        // selection ends with the right button).
        if (m->buttons() != Qt::NoButton)
            return true;
        in.SwallowRightRelease = false;
        if (in.Host)
            in.Host->SetRightDragging(false);
        else
            GetToolHost().SetRightDragging(false);
        margin ? in.MarginMouseUp(button, p) : in.MouseUp(button, p);
        break;
    }
    // A press or release may have changed what the commands read (steps, selection, vertices,
    // a temporary tool): their enabled states follow.
    if (t != QEvent::MouseMove && Edit.Main)
        Edit.Main->RequestUpdate();
    return true;
}

void CancelLastVertex(TFormEdit& Edit)
{
    if (!Edit.ToolInput || !Edit.ToolInput->HasVertices())
        return;
    Edit.SyncInput();
    Edit.ToolInput->CancelLastVertex();
}

void ClearVertices(TFormEdit& Edit)
{
    if (!Edit.ToolInput || !Edit.ToolInput->HasVertices())
        return;
    Edit.SyncInput();
    Edit.ToolInput->ClearVertices();
}

}  // namespace kv
