// TFormEdit: the image window as an MDI sub-window of the main window.
#include "editor/qt/edits.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

#include "document/cgs.h"
#include "editor/editrender.h"
#include "editor/qt/histlist.h"
#include "editor/qt/edittools.h"
#include "editor/qt/pntbox.h"
#include "formats/dialogs/openvasks.h"
#include "formats/filefilters.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The observers, the one added last at the end.
std::vector<TMainListsObserver*>& MainListsObservers()
{
    // Built on the first call, so an observer constructed during static initialisation already
    // finds the list.
    static std::vector<TMainListsObserver*> observers;
    return observers;
}

// Each observer, the one added last first; one removed on the way is skipped.
template <typename F>
void TellMainListsObservers(F Tell)
{
    // The loop runs over a copy because Tell may create or destroy observers. The live list is
    // looked up before each call so that no destroyed observer is reached; one added meanwhile is
    // not told this time.
    const std::vector<TMainListsObserver*> observers = MainListsObservers();
    for (auto it = observers.rbegin(); it != observers.rend(); ++it) {
        const std::vector<TMainListsObserver*>& now = MainListsObservers();
        if (std::find(now.begin(), now.end(), *it) != now.end())
            Tell(**it);
    }
}

}  // namespace

TMainListsObserver::TMainListsObserver() { MainListsObservers().push_back(this); }

TMainListsObserver::~TMainListsObserver()
{
    std::vector<TMainListsObserver*>& observers = MainListsObservers();
    observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
}

// TDocLifeHost stands before TEditSession in the base list, so the host passed to the session is
// already constructed. The body builds the widgets first, then routes the view's and scroll box's
// callbacks to this window, and binds the document last.
TFormEdit::TFormEdit(QWidget* Parent) : QWidget(Parent), TEditSession(static_cast<TDocLifeHost&>(*this))
{
    setWindowTitle("Image");
    resize(390, 271);
    ScrollBox = new TBigScrollBox(View.ScrollBox, this);
    PaintBox = new TDXPaintBoxEx(ScrollBox);
    PaintBox->installEventFilter(this);
    ConnectToolInput(*this);
    SetupOverlays();
    // The wrapper looks at OnFit when it is called, not now, so the handler can be assigned after
    // construction, as CreateEditWindow does, or stay empty.
    View.OnFit = [this] {
        if (OnFit)
            OnFit();
    };
    View.OnZoomChanged = [this] {
        if (OnZoomChanged)
            OnZoomChanged();
    };
    View.OnRefresh = [this] { RefreshView(); };
    ScrollBox->OnScroll = [this] { RenderView(); };
    ScrollBox->OnResize = [this] {
        Relayout(-1, -1);
        RefreshView();
    };
    // BindDocument dereferences Document without a test, so the session base must have supplied
    // one by now.
    BindDocument();
}

TFormEdit::~TFormEdit()
{
    // The document goes with the window's session, after the window: its layers tell it no more.
    if (Document) {
        // These handlers capture this window. Each frame's layer list holds its own copy, so
        // clearing only the document's would leave the others pointing at a destroyed window.
        Document->OnLayerChange = nullptr;
        for (int i = 0; i < Document->GetCount(); ++i)
            Document->PeekFrame(i)->Layers->OnChange = nullptr;
    }
    CloseFontDialog(false);
    // The list is emptied only if it shows this document; otherwise it belongs to another window
    // and must stay.
    if (ShowsHistory())
        History->Rebuild(nullptr);
    if (Main && Main->PreviewChild == this)
        Main->PreviewChild = nullptr;
}

void TFormEdit::SetDocument(std::unique_ptr<TFrameList> Value)
{
    // The document is replaced before binding, because BindDocument attaches the handlers to
    // whatever Document holds at that moment.
    TakeDocument(std::move(Value));
    BindDocument();
    ScrollBoxResize();
}

// The document's events keep the history list in step, and tell the main window's lists when
// a frame's layers were composited again (a change of any layer, or of a selection floating
// over one), so that the rows' thumbnails follow whatever changed the layers.
void TFormEdit::BindDocument()
{
    Document->OnLayerChange = [this](TFastLayerList* Stack, bool All) {
        if (Stack)
            TellMainListsObservers([this, Stack, All](TMainListsObserver& O) { O.LayersChanged(*this, *Stack, All); });
    };
    // The event goes to each new frame's layers; the frames there are already get it here.
    for (int i = 0; i < Document->GetCount(); ++i)
        Document->PeekFrame(i)->Layers->OnChange = Document->OnLayerChange;
    Document->OnUndoAdd = [this](TFrameList*, TCustomUndo* Step) { AddHistoryEntry(Step); };
    Document->OnUndoDelete = [this](TFrameList*, TCustomUndo* Step) { RemoveHistoryEntry(Step); };
    Document->OnUndo = [this](TFrameList*, int) { SelectHistoryEntry(); };
    Document->OnRedo = [this](TFrameList*, int) { SelectHistoryEntry(); };
}

// ---- The main window's lists ----

bool TFormEdit::ShowsHistory() const { return History && History->Document == Document.get(); }

void TFormEdit::RebuildHistoryList()
{
    // No ShowsHistory test here: this call is what makes the list switch to this window's
    // document.
    if (History)
        History->Rebuild(Document.get());
}

void TFormEdit::AddHistoryEntry(TCustomUndo* Step)
{
    if (ShowsHistory())
        History->AddStep(Step);
    // Runs for every added step, even while the history list shows another document.
    Life.AutoSave(false);
}

void TFormEdit::RemoveHistoryEntry(TCustomUndo* Step)
{
    if (ShowsHistory())
        History->RemoveStep(Step);
}

void TFormEdit::SelectHistoryEntry()
{
    // Undo and redo both end here, and the row is taken from UndoPosition rather than from the
    // number the event passes.
    if (ShowsHistory())
        History->SelectPosition(Document->UndoPosition);
}

void TFormEdit::SaveMainState()
{
    TellMainListsObservers([this](TMainListsObserver& O) { O.SaveMainState(*this); });
    RememberActiveFrame();
}

void TFormEdit::RebuildMainLists()
{
    ClearVertices(*this);
    RebuildHistoryList();
    TellMainListsObservers([this](TMainListsObserver& O) { O.MainListsRebuilt(*this); });
    if (Main)
        Main->RequestUpdate();
}

// ---- TDocLifeHost ----

namespace {
// One flag shared by all image windows. It does not count nested locks: the last
// SetLayerRefreshLock call decides.
bool layerRefreshLock = false;
}  // namespace

void TFormEdit::SetLayerRefreshLock(bool Value) { layerRefreshLock = Value; }

bool IsLayerRefreshLocked() { return layerRefreshLock; }

void TFormEdit::SetProgress(int Percent)
{
    if (Main)
        Main->SetProgress(Percent);
}

void TFormEdit::ScrollBoxResize()
{
    TFastLayerList* layers = GetCurrentLayers();
    // Without a current layer list the image counts as 0 x 0, so the layout still runs.
    View.SetImageSize(layers ? layers->GetWidth() : 0, layers ? layers->GetHeight() : 0);
    Relayout(-1, -1);
    RefreshView();
}

void TFormEdit::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TFormEdit::CloseWindow()
{
    // Inside the MDI area the surrounding sub-window has to be closed, or its frame would stay
    // behind. A window made alone closes itself.
    if (QWidget* sub = parentWidget(); qobject_cast<QMdiSubWindow*>(sub))
        sub->close();
    else
        close();
}

void TFormEdit::AddRecentFile(const std::string& Name)
{
    if (Main)
        Main->AddRecentFile(Name);
}

void TFormEdit::PrepareSave()
{
    // A floating text is saved as it stands, and its font window goes with it.
    CloseFontDialog(true);
    TFastLayerList* layers = GetCurrentLayers();
    // An active selection is switched off and the composite rebuilt before the save goes on; the
    // view is drawn again to match. It is not switched back on here.
    if (layers && layers->SelectionActive) {
        layers->SetSelectionActive(false);
        layers->UpdateComposite();
        RefreshView();
    }
}

void TFormEdit::DocumentChanged()
{
    ScrollBoxResize();
    RebuildMainLists();
}

void TFormEdit::closeEvent(QCloseEvent* Event)
{
    // A refused close returns before FinishFloating, so a floating text or selection survives when
    // the user stays in the window.
    if (!Life.FormCloseQuery()) {
        Event->ignore();
        return;
    }
    Event->accept();
    // A floating text is dropped, the font window closed.
    FinishFloating(false, true);
    if (Main)
        Main->RequestUpdate();
}

// The scroll box widget shows the view's scroll model; the paint box follows the layout.
void TFormEdit::ApplyLayout()
{
    ScrollBox->ApplyBars();
    const TRect& b = View.PaintBoxBounds;
    const QRect bounds(b.Left, b.Top, b.Width(), b.Height());
    if (PaintBox->geometry() != bounds)
        PaintBox->setGeometry(bounds);
    // Comes after the layout, since the surface is prepared from the view's current state. Code
    // that changes zoom or layout calls ApplyLayout first and renders afterwards.
    PrepareViewSurface(PaintBox->OverlaySurface, View);
}

void TFormEdit::Relayout(int64_t CenterX, int64_t CenterY)
{
    View.Relayout(CenterX, CenterY);
    ApplyLayout();
}

void TFormEdit::SetZoom(int Percent)
{
    View.SetZoom(Percent);
    ApplyLayout();
    RenderView();
}

bool TFormEdit::ZoomStep(bool ZoomIn, bool Fit)
{
    // The offset is measured before the zoom, which can change the bars and so the client area.
    // QCursor::pos is in screen coordinates, so the centre is mapped there too: centre (700, 400)
    // and cursor (760, 370) give (60, -30).
    const TRect client = View.ScrollBox.GetClientRect();
    const QPoint centre = ScrollBox->mapToGlobal(QPoint(client.Width() / 2, client.Height() / 2));
    const QPoint cursor = QCursor::pos();
    const bool done = View.ZoomStep(ZoomIn, Fit, TPoint{cursor.x() - centre.x(), cursor.y() - centre.y()});
    ApplyLayout();
    RenderView();
    return done;
}

void TFormEdit::SetPixelGrid(int Value)
{
    View.PixelGrid = Value;
    RefreshView();
}

void TFormEdit::SetCustomGridVisible(bool Value)
{
    CustomGridVisible = Value;
    RefreshView();
}

void TFormEdit::RenderView()
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers)
        return;
    // The kv:: prefix is needed because the member function of the same name hides the free one.
    kv::RenderView(*layers, PaintBox->OverlaySurface, View, TViewGrids{View.GetGridMode(GridMinZoom), GetCustomGrid()});
    // The dirty area is taken and dropped, since update() below repaints the whole paint box
    // anyway.
    View.TakeDirty();
    kv::PaintMargins(PaintBox->OverlaySurface, View);
    PaintBox->update();
    SetGuideRect(TRect{-1, -1, -1, -1});
    if (layers->SelectionActive && OnOutlineShown)
        OnOutlineShown();
    TellMainListsObservers([this](TMainListsObserver& O) { O.ViewRendered(*this); });
}

void TFormEdit::PointerMoved(const TPoint& P)
{
    TellMainListsObservers([this, &P](TMainListsObserver& O) { O.PointerMoved(*this, P); });
}

void TFormEdit::RefreshView()
{
    // RenderView clears the guide rectangle, so it is kept here and put back afterwards. Callers
    // that use RenderView directly, such as the scroll handler, lose the guide.
    const TRect guide = GuideRect;
    SetGuideRect(TRect{-1, -1, -1, -1});
    RenderView();
    SetGuideRect(guide);
}

void TFormEdit::RefreshRect(const TRect& R, bool CopyNow)
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers)
        return;
    // Below 100 percent the whole view is drawn instead of the rectangle. That path uses update(),
    // so the repaint is queued even when CopyNow is set.
    if (View.Zoom < 100) {
        RefreshView();
        return;
    }
    const TRect guide = GuideRect;
    SetGuideRect(TRect{-1, -1, -1, -1});
    bool full = false;
    kv::RefreshRect(*layers, PaintBox->OverlaySurface, View, TViewGrids{View.GetGridMode(GridMinZoom), GetCustomGrid()}, R,
                    full);
    kv::PaintMargins(PaintBox->OverlaySurface, View);
    if (layers->SelectionActive && OnOutlineShown)
        OnOutlineShown();
    // repaint() paints at once, where update() would wait for the event loop. Without CopyNow the
    // dirty area is left in the view for a later TakeDirty.
    if (CopyNow) {
        const TRect d = View.TakeDirty();
        if (!d.IsEmpty())
            PaintBox->repaint(QRect(d.Left, d.Top, d.Width(), d.Height()));
    }
    SetGuideRect(guide);
    TellMainListsObservers([this](TMainListsObserver& O) { O.ViewRendered(*this); });
}

void TFormEdit::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    ScrollBox->setGeometry(rect());
}

bool TFormEdit::eventFilter(QObject* Watched, QEvent* Event)
{
    // LastPoint is brought up to date before ToolInputEvent receives the same mouse move.
    if (Watched == PaintBox && Event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
        View.LastPoint = View.ClientToImage(TPoint{p.x(), p.y()});
    }
    if (Watched == PaintBox && Event->type() == QEvent::Leave && ToolInput) {
        const int tool = ToolInput->CurrentTool();
        RefreshCursorPreview(tool == ToolPen || tool == ToolColorReplacer);
    }
    // Returning true ends the event here, so the watched widget does not receive it.
    if (ToolInputEvent(*this, Watched, Event))
        return true;
    return QWidget::eventFilter(Watched, Event);
}

TFormEdit* ActiveImageWindow(const TFormMain& Form) { return dynamic_cast<TFormEdit*>(Form.GetEditableChild()); }

TFormEdit* CreateEditWindow(TFormMain& Form)
{
    auto* edit = new TFormEdit;
    edit->Main = &Form;
    edit->History = HistoryListOf(Form);
    // Passing edit as the context object drops the connection when the window is destroyed first,
    // so the lambda never touches a dead window. When the main window ends first, Main becomes
    // null, which is why its uses are guarded.
    QObject::connect(&Form, &TFormMain::ending, edit, [edit] { edit->Main = nullptr; });
    // Zoom In and Resize Window and the "Fit" setting fit the window through the main
    // window's Fit to Image.
    TFormMain* form = &Form;
    edit->OnFit = [form] {
        if (QAction* a = form->FindAction("actWinFit")) {
            // The enabled state is refreshed before it is read, because it may still describe the
            // situation before the zoom.
            form->UpdateActions();
            if (a->isEnabled())
                a->trigger();
        }
    };
    QMdiSubWindow* sub = Form.GetMdiArea()->addSubWindow(edit);
    // Closing the sub-window deletes it together with the image window inside, so pointers to the
    // window can dangle after a close.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    Form.GetMdiArea()->setActiveSubWindow(sub);
    QApplication::processEvents();
    return edit;
}

void AutoZoomAndFit(TFormMain& Form)
{
    // The zoom comes first because the fit depends on the zoomed size. UpdateActions runs again
    // for each action, since the first one may change whether the second is enabled.
    for (const char* name : {"actWinAutoZoom", "actWinFit"})
        if (QAction* a = Form.FindAction(name)) {
            Form.UpdateActions();
            if (a->isEnabled())
                a->trigger();
        }
}

bool OpenEditWindow(TFormMain& Form, const std::string& FileName)
{
    // Loading can end with the window closed and deleted. The QPointer then turns null, which is
    // why it is tested along with the result below.
    QPointer<TFormEdit> edit = CreateEditWindow(Form);
    const bool loaded = edit->Life.LoadFromFile(FileName);
    if (!loaded || !edit) {
        QApplication::processEvents();
        Form.RequestUpdate();
        return false;
    }
    Form.SetPreviewChild(edit);
    AutoZoomAndFit(Form);
    Form.RequestUpdate();
    return true;
}

namespace {

// The image save dialog with the options of the chosen type; for a copy it carries its title.
bool ImageSaveDialog(TSaveDialogRequest& Request)
{
    TVaskFileFilterList builtIn;
    TSaveVaskDialog dialog(QApplication::activeWindow(), (FileFilters ? *FileFilters : builtIn).GetSaveFilter());
    dialog.Fields.Option = Request.Options;
    dialog.Fields.IconSaveMode = Request.IconSaveMode;
    dialog.PreviewSurface = Request.Preview;
    if (!Request.Title.empty())
        dialog.setWindowTitle(QString::fromStdString(Request.Title));
    // The request holds the type without its dot: a type of png selects the filter for .png.
    if (!Request.Type.empty())
        dialog.SelectFilterByExt("." + Request.Type);
    if (!Request.FileName.empty())
        dialog.selectFile(QString::fromStdString(Request.FileName));
    // The request is written back only after both tests, so a cancelled dialog or an empty name
    // leaves the caller's values untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const std::string file = dialog.GetFileName();
    if (file.empty())
        return false;
    Request.FileName = file;
    Request.Type = dialog.GetDefaultExt();
    Request.Options = dialog.Fields.Option;
    Request.IconSaveMode = dialog.Fields.IconSaveMode;
    return true;
}

}  // namespace

void InstallEditWindows(TFormMain& Form)
{
    InstallHistoryList(Form);
    // A window that becomes current hands its document to the main window's lists.
    TFormMain* form = &Form;
    QObject::connect(Form.GetMdiArea(), &QMdiArea::subWindowActivated, &Form, [form](QMdiSubWindow* Sub) {
        // Sub is null when no sub-window is active, and the cast is null for other kinds of child.
        // In both cases the preview child stays as it was, as it does while the application is
        // closing down.
        if (auto* e = Sub ? dynamic_cast<TFormEdit*>(Sub->widget()) : nullptr; e && !QApplication::closingDown())
            form->SetPreviewChild(e);
    });
    SetSaveDialog(ImageSaveDialog);
}

}  // namespace kv
