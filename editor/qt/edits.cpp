// TFormEdit: the image window as an MDI sub-window of the main window.
#include "editor/qt/edits.h"

#include <algorithm>

#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>

#include "document/cgs.h"
#include "editor/editrender.h"
#include "editor/qt/pntbox.h"
#include "formats/surfacefile.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "shell/kvsettings.h"
#include "shell/qt/formmain.h"

namespace kv {

TFormEdit::TFormEdit(QWidget* Parent) : QWidget(Parent)
{
    setWindowTitle("Image");
    resize(390, 271);
    ScrollBox = new TBigScrollBox(View.ScrollBox, this);
    PaintBox = new TDXPaintBoxEx(ScrollBox);
    PaintBox->installEventFilter(this);
    View.FitOnZoom = Fit;
    View.PixelGrid = GridEnabled ? 1 : 0;
    GridSet.Reset();
    CustomGridVisible = kv::CustomGridVisible;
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
}

TFormEdit::~TFormEdit() = default;

TFastLayerList* TFormEdit::GetCurrentLayers() const
{
    if (!Document || RememberedFrame < 0 || RememberedFrame >= Document->GetCount())
        return nullptr;
    return Document->GetFrame(RememberedFrame)->Layers.get();
}

int TFormEdit::GetFrameCellCount() const { return Document ? Document->GetCount() : 0; }

std::function<void(TFormEdit& Edit)> TFormEdit::SaveMainStateProc;
std::function<void(TFormEdit& Edit)> TFormEdit::RebuildMainListsProc;

int TFormEdit::GetCurrentLayerIndex() const
{
    const TFastLayerList* layers = GetCurrentLayers();
    if (!layers || layers->GetRealCount() == 0)
        return -1;
    const int row = RememberedLayer < 0 ? layers->GetRealCount() - 1 : std::min(RememberedLayer, layers->GetRealCount() - 1);
    return layers->IndexOfRealLayer(row);
}

bool TFormEdit::IsFrameMarked(int Index) const
{
    return Index == RememberedFrame || std::find(MarkedFrames.begin(), MarkedFrames.end(), Index) != MarkedFrames.end();
}

void TFormEdit::SaveMainState()
{
    if (SaveMainStateProc)
        SaveMainStateProc(*this);
}

void TFormEdit::RebuildMainLists()
{
    if (RebuildMainListsProc)
        RebuildMainListsProc(*this);
}

void TFormEdit::SetDocument(std::unique_ptr<TFrameList> Value)
{
    Document = std::move(Value);
    TFastLayerList* layers = GetCurrentLayers();
    View.SetImageSize(layers ? layers->GetWidth() : 0, layers ? layers->GetHeight() : 0);
    Relayout(-1, -1);
    RefreshView();
}

// The scroll box widget shows the view's scroll model; the paint box follows the layout.
void TFormEdit::ApplyLayout()
{
    ScrollBox->ApplyBars();
    const TRect& b = View.PaintBoxBounds;
    const QRect bounds(b.Left, b.Top, b.Width(), b.Height());
    if (PaintBox->geometry() != bounds)
        PaintBox->setGeometry(bounds);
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
    kv::RenderView(*layers, PaintBox->OverlaySurface, View, TViewGrids{View.GetGridMode(GridMinZoom), GetCustomGrid()});
    View.TakeDirty();
    PaintBox->update();
}

void TFormEdit::RefreshView() { RenderView(); }

void TFormEdit::RefreshRect(const TRect& R, bool CopyNow)
{
    TFastLayerList* layers = GetCurrentLayers();
    if (!layers)
        return;
    bool full = false;
    kv::RefreshRect(*layers, PaintBox->OverlaySurface, View, TViewGrids{View.GetGridMode(GridMinZoom), GetCustomGrid()}, R,
                    full);
    if (CopyNow) {
        const TRect d = View.TakeDirty();
        if (!d.IsEmpty())
            PaintBox->repaint(QRect(d.Left, d.Top, d.Width(), d.Height()));
    }
}

void TFormEdit::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    ScrollBox->setGeometry(rect());
}

bool TFormEdit::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == PaintBox && Event->type() == QEvent::MouseMove) {
        const QPoint p = static_cast<QMouseEvent*>(Event)->position().toPoint();
        View.LastPoint = View.ClientToImage(TPoint{p.x(), p.y()});
    }
    return QWidget::eventFilter(Watched, Event);
}

bool OpenEditWindow(TFormMain& Form, const std::string& FileName)
{
    auto doc = std::make_unique<TFrameList>();
    try {
        TDIBSurface picture;
        LoadSurfaceFile(picture, FileName);
        TFrame* frame = doc->AddFrame(false);
        frame->Layers->SetSize(picture.Width, picture.Height, picture.BitCount);
        auto* layer = static_cast<TFastLayer*>(frame->Layers->GetLayer(0));
        layer->Surface->AssignSurface(picture);
        frame->Layers->UpdateComposite();
    } catch (const Exception& e) {
        ShowMessageBox(TMessageBoxRequest{e.Message(), "", TMsgDlgType::Error, mbOK, mrOk});
        return false;
    }
    auto* edit = new TFormEdit;
    edit->FileName = FileName;
    const size_t slash = FileName.find_last_of('/');
    edit->setWindowTitle(QString::fromStdString(slash == std::string::npos ? FileName : FileName.substr(slash + 1)));
    QMdiSubWindow* sub = Form.GetMdiArea()->addSubWindow(edit);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    edit->SetDocument(std::move(doc));
    Form.RequestUpdate();
    return true;
}

void InstallEditWindows(TFormMain& Form) { Form.OpenDocumentProc = OpenEditWindow; }

}  // namespace kv
