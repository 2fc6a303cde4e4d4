// A replayed pen stroke of 500 segments at 4000 % in a 1920 x 1080 view: through the image
// window of the whole main window as the program installs it (each mouse event, then the event
// loop until every update it caused is painted: status bar, panels, the view), through an
// offscreen image window alone (mouse events, undo bookkeeping, drawing, recomposite of the
// touched rectangle, re-render and repaint), through the tool input and the view render without
// widgets, and the floor of the same drawing without any window (undo bookkeeping, stamps,
// recomposite). The window benchmarks count the CPU time of every thread (Qt paints large areas
// on a pool of its own).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QApplication>

#include "bench/bench_qtapp.h"
#include "commands/qt/maincmds.h"
#include "document/cgs.h"
#include "editor/drawtools.h"
#include "editor/editrender.h"
#include "editor/qt/edits.h"
#include "editor/qt/pntbox.h"
#include "editor/toolinput.h"

using namespace kv;

namespace {

using kvbench::SendMouse;

constexpr int Segments = 500;
constexpr int DocWidth = 1024;
constexpr int DocHeight = 1024;
constexpr int Zoom = 4000;

// The stroke: image points zig-zagging one or two pixels at a time inside the 48 x 27 pixels a
// 1920 x 1080 view shows at 4000 %, from the view's top-left image pixel.
std::vector<TPoint> StrokePoints(TPoint Origin)
{
    std::vector<TPoint> p;
    int x = 2, y = 2, dx = 1, dy = 1;
    for (int i = 0; i <= Segments; ++i) {
        p.push_back(TPoint{Origin.X + x, Origin.Y + y});
        x += dx;
        y += (i % 3 == 0) ? dy : 0;
        if (x <= 1 || x >= 45)
            dx = -dx;
        if (y <= 1 || y >= 24)
            dy = -dy;
    }
    return p;
}

// A 3 x 3 plus-shaped pen for the plain host.
void PlusPen(TDefaultToolHost& Host)
{
    MakeMask(Host.Pen, 3, 3, false);
    SetMaskBits(Host.Pen, TRect{1, 0, 2, 3}, true);
    SetMaskBits(Host.Pen, TRect{0, 1, 3, 2}, true);
    Host.PenOffset = TPoint{-1, -1};
    Host.PenSize = TPoint{3, 3};
    Host.TileDepth = 32;
    Host.FirstColor = 0xFF2040C0;
}

std::unique_ptr<TFrameList> MakeDocument()
{
    auto doc = std::make_unique<TFrameList>();
    TFastLayerList* layers = doc->AddFrame(false)->Layers.get();
    layers->SetSize(DocWidth, DocHeight, 32);
    TDIBSurface& s = *static_cast<TFastLayer*>(layers->GetLayer(0))->Surface;
    for (int y = 0; y < DocHeight; y += 3)
        for (int x = 0; x < DocWidth; x += 5)
            s.SetPixel(x, y, 0xFF000000u | uint32_t(x * 31 + y * 17));
    layers->UpdateComposite();
    return doc;
}

void SetSegmentCounter(benchmark::State& State)
{
    State.counters["per_segment"] =
        benchmark::Counter(double(State.iterations()) * Segments, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The main window with the pen (its first, one-pixel shape) and the document in an image window
// whose scroll box is 1920 x 1080 plus the bars.
void BM_PenStrokeMainWindow(benchmark::State& State)
{
    kvbench::ShellFolder();
    TFormMain form;
    kvbench::ShowMainWindow(form, QSize(2400, 1500));
    TFormEdit* edit = CreateEditWindow(form);
    edit->SetDocument(MakeDocument());
    form.SetPreviewChild(nullptr);
    form.SetPreviewChild(edit);
    QWidget* sub = edit->parentWidget();
    sub->resize(sub->size() + (QSize(1920 + 17, 1080 + 17) - edit->ScrollBox->size()));
    QApplication::processEvents();
    if (QAction* pen = form.FindAction("actToolPen"))
        pen->trigger();
    edit->SetZoom(Zoom);
    QApplication::processEvents();
    const TRect visible = edit->View.ScrollBox.GetVisibleRect();
    const std::vector<TPoint> points = StrokePoints(TPoint{visible.Left * 100 / Zoom, visible.Top * 100 / Zoom});
    auto client = [&](const TPoint& P) {
        const TPoint c = edit->View.ImageToClient(P);
        return QPoint(c.X + Zoom / 200, c.Y + Zoom / 200);
    };
    for (auto _ : State) {
        SendMouse(edit->PaintBox, QEvent::MouseButtonPress, client(points[0]), Qt::LeftButton);
        QApplication::processEvents();
        for (size_t i = 1; i < points.size(); ++i) {
            SendMouse(edit->PaintBox, QEvent::MouseMove, client(points[i]), Qt::LeftButton);
            QApplication::processEvents();
        }
        SendMouse(edit->PaintBox, QEvent::MouseButtonRelease, client(points.back()), Qt::NoButton);
        QApplication::processEvents();
        State.PauseTiming();
        edit->Document->ClearUndo();
        State.ResumeTiming();
    }
    SetSegmentCounter(State);
    kvbench::CloseImageWindow(edit);
}
BENCHMARK(BM_PenStrokeMainWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PenStrokeWindow(benchmark::State& State)
{
    kvbench::ShellFolder();  // the offscreen application
    TDefaultToolHost host;
    PlusPen(host);
    SetToolHost(&host);
    {
        TFormEdit edit;
        edit.resize(1920 + 17, 1080 + 17);
        edit.show();
        edit.SetDocument(MakeDocument());
        edit.SetZoom(Zoom);
        QApplication::processEvents();
        const TRect visible = edit.View.ScrollBox.GetVisibleRect();
        const TPoint origin{visible.Left * 100 / Zoom, visible.Top * 100 / Zoom};
        const std::vector<TPoint> points = StrokePoints(origin);
        auto client = [&](const TPoint& P) {
            const TPoint c = edit.View.ImageToClient(P);
            return QPoint(c.X + Zoom / 200, c.Y + Zoom / 200);
        };
        for (auto _ : State) {
            SendMouse(edit.PaintBox, QEvent::MouseButtonPress, client(points[0]), Qt::LeftButton);
            for (size_t i = 1; i < points.size(); ++i)
                SendMouse(edit.PaintBox, QEvent::MouseMove, client(points[i]), Qt::LeftButton);
            SendMouse(edit.PaintBox, QEvent::MouseButtonRelease, client(points.back()), Qt::NoButton);
            State.PauseTiming();
            edit.Document->ClearUndo();
            State.ResumeTiming();
        }
        SetSegmentCounter(State);
    }
    SetToolHost(nullptr);
}
BENCHMARK(BM_PenStrokeWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The tool input with the view render into a view surface, no widgets.
void BM_PenStrokeHeadless(benchmark::State& State)
{
    TDefaultToolHost host;
    PlusPen(host);
    auto doc = MakeDocument();
    TFastLayerList* layers = doc->GetFrame(0)->Layers.get();
    TEditView view;
    view.ScrollBox.SetBarSize(17);
    view.ScrollBox.SetBounds(1920 + 17, 1080 + 17);
    view.SetImageSize(DocWidth, DocHeight);
    view.SetZoom(Zoom);
    TDIBSurface surface;
    PrepareViewSurface(surface, view);
    TToolInput input(view);
    input.Host = &host;
    input.Document = doc.get();
    input.Layers = layers;
    input.Hooks.RefreshRect = [&](const TRect& R, bool) {
        bool full = false;
        RefreshRect(*layers, surface, view, {}, R, full);
        view.TakeDirty();
    };
    const TRect visible = view.ScrollBox.GetVisibleRect();
    const std::vector<TPoint> points = StrokePoints(TPoint{visible.Left * 100 / Zoom, visible.Top * 100 / Zoom});
    auto at = [&](const TPoint& P) {
        TToolPointer p;
        const TPoint c = view.ImageToClient(P);
        p.Client = TPoint{c.X + Zoom / 200, c.Y + Zoom / 200};
        return p;
    };
    for (auto _ : State) {
        input.MouseDown(TToolButton::Left, at(points[0]));
        for (size_t i = 1; i < points.size(); ++i)
            input.MouseMove(at(points[i]));
        input.MouseUp(TToolButton::Left, at(points.back()));
        State.PauseTiming();
        doc->ClearUndo();
        State.ResumeTiming();
    }
    SetSegmentCounter(State);
}
BENCHMARK(BM_PenStrokeHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same segments drawn by the drawing tools alone (the layer saved once and
// cropped, every stamp, the recomposite of each segment's rectangle), no view.
void BM_PenStrokeFloor(benchmark::State& State)
{
    TDefaultToolHost host;
    PlusPen(host);
    auto doc = MakeDocument();
    TDrawTools tools;
    tools.Document = doc.get();
    tools.Layers = doc->GetFrame(0)->Layers.get();
    tools.Host = &host;
    TEditView view;
    view.ScrollBox.SetBarSize(17);
    view.ScrollBox.SetBounds(1920 + 17, 1080 + 17);
    view.SetImageSize(DocWidth, DocHeight);
    view.SetZoom(Zoom);
    const TRect visible = view.ScrollBox.GetVisibleRect();
    const std::vector<TPoint> points = StrokePoints(TPoint{visible.Left * 100 / Zoom, visible.Top * 100 / Zoom});
    for (auto _ : State) {
        tools.BeginStroke();
        tools.FetchPen();
        tools.StrokeSegment(false, ToolPen, points[0], points[0]);
        for (size_t i = 1; i < points.size(); ++i)
            tools.StrokeSegment(false, ToolPen, points[i - 1], points[i]);
        tools.EndStroke();
        State.PauseTiming();
        doc->ClearUndo();
        State.ResumeTiming();
    }
    SetSegmentCounter(State);
}
BENCHMARK(BM_PenStrokeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
