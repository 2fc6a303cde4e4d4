// The layer list and the frame strip refreshing after an edit, in the main window offscreen: a
// document of 64 layers and 500 frames of 256 x 256, one pixel of the current layer changed
// and its rectangle recomposited (the image window's own work, not timed), then the panels'
// refresh of every row's thumbnail and the visible cells' thumbnails, painted at once. Goal:
// under one display frame (16.7 ms); only the visible cells are drawn (counted).
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>

#include "bench/bench_fixtures.h"
#include "bench/bench_qtapp.h"
#include "commands/qt/panelevents.h"
#include "document/cgs.h"
#include "editor/qt/edits.h"
#include "editor/qt/framestrip.h"
#include "editor/qt/layerlist.h"
#include "shell/qt/formmain.h"

using namespace kv;

namespace {

constexpr int Side = 256;
constexpr int LayerCount = 64;
constexpr int FrameCount = 500;

// 64 layers of their own pictures in frame 0; the other frames copy them (the copies share
// the pixel stores until written, as the document's own copies do).
std::unique_ptr<TFrameList> MakeBigDocument()
{
    auto d = std::make_unique<TFrameList>();
    TFrame* first = d->AddFrame(false);
    TFastLayerList& s = *first->Layers;
    s.SetSize(Side, Side, 24);
    TDIBSurface photo;
    kvbench::MakeTiledPhoto(photo, Side, 7, 12);
    while (s.GetRealCount() < LayerCount)
        s.AddLayer(true, false);
    for (int n = 0; n < LayerCount; ++n) {
        TCustomLayer& l = *s.GetRealLayer(n);
        l.Name = "Layer" + std::to_string(n + 1);
        l.GetSurface()->AssignDIB(photo);
        l.GetSurface()->FillRect(TRect{n * 4, n * 4, n * 4 + 16, n * 4 + 16}, uint32_t(0x030507 * n));
        // Upper layers leave their own key colour transparent.
        l.SetTransColor(n == 0 ? NoPixelValue : TPixelKey(photo.GetPixel(0, 0)));
    }
    s.UpdateComposite();
    for (int f = 1; f < FrameCount; ++f) {
        TFrame* frame = d->AddFrame(false);
        frame->Assign(*first);
        frame->Name = "Frame" + std::to_string(f + 1);
    }
    return d;
}

void BM_PanelsRefreshAfterEdit(benchmark::State& state)
{
    kvbench::ShellFolder();
    TFormMain form;
    InstallEditWindows(form);
    TMainPanels& panels = InstallPanelEvents(form);
    form.resize(1280, 900);
    form.show();
    QApplication::processEvents();
    TFormEdit* edit = CreateEditWindow(form);
    edit->SetDocument(MakeBigDocument());
    edit->Life.RememberedLayer = LayerCount - 1;
    form.SetPreviewChild(nullptr);
    form.SetPreviewChild(edit);
    QApplication::processEvents();
    TMvFrameListBox& strip = *panels.FrameListBox;
    TMvLayerListBox& list = *panels.LayerListBox;
    // Counts the cells whose thumbnails are drawn.
    int64_t drawn = 0;
    auto draw = strip.Model.OnDraw;
    strip.Model.OnDraw = [&](TMvFrameBtn& Cell, const TRect& R, TDIBSurface& Target) {
        ++drawn;
        draw(Cell, R, Target);
    };
    TFastLayerList& stack = *edit->Document->GetFrame(0)->Layers;
    TCustomLayer& layer = *stack.GetRealLayer(LayerCount - 1);
    // One warm-up refresh composites the visible frames.
    panels.RefreshThumbnails();
    strip.GetPanel()->repaint();
    list.repaint();
    drawn = 0;
    uint32_t colour = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const int x = int(colour % Side), y = int((colour / Side) % Side);
        layer.GetSurface()->SetPixel(x, y, colour++);
        stack.Composite(TRect{x, y, x + 1, y + 1}, -1);
        state.ResumeTiming();
        // The strip repaints at once; the list's rows are painted here.
        panels.RefreshThumbnails();
        list.repaint();
    }
    state.counters["cells_drawn_per_refresh"] = double(drawn) / double(state.iterations());
    state.counters["cells"] = FrameCount;
    state.counters["rows"] = LayerCount;
    strip.Model.OnDraw = draw;
}
BENCHMARK(BM_PanelsRefreshAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
