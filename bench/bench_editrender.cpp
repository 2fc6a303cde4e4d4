// The image window's view render: a 1920 x 1080 view of a 4096 x 4096 32-bit document of three
// layers at 25, 100, 800 and 4000 %, beside the floor of the same nearest-neighbour stretch done
// by pixman into a buffer of the view's size; and the re-render of a 3 x 3 rectangle at 800 %,
// alone and with its repaint through the paint box (offscreen).
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <QApplication>

#include "bench/bench_qtapp.h"

#include <memory>
#include <vector>

#include "document/cgs.h"
#include "editor/editrender.h"
#include "editor/editview.h"
#include "editor/qt/pntbox.h"

using namespace kv;

namespace {

constexpr int DocSide = 4096;

struct Fixture {
    TFrameList Doc;
    TFastLayerList* Layers = nullptr;
    Fixture()
    {
        Layers = Doc.AddFrame(false)->Layers.get();
        Layers->SetSize(DocSide, DocSide, 32);
        Layers->AddLayer(true, false);
        Layers->AddLayer(true, false);
        for (int i = 0; i < Layers->GetCount(); ++i) {
            TDIBSurface& s = *static_cast<TFastLayer*>(Layers->GetLayer(i))->Surface;
            for (int y = 0; y < DocSide; y += 7)
                for (int x = 0; x < DocSide; x += 5)
                    s.SetPixel(x, y, 0xFF000000u | uint32_t(x * 31 + y * 17 + i * 1000));
        }
        Layers->UpdateComposite();
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

TEditView ViewAt(int Zoom)
{
    static const std::vector<int32_t> levels{25, 100, 800, 4000};
    TEditView v;
    v.ZoomLevels = &levels;
    v.ScrollBox.SetBarSize(17);
    v.ScrollBox.SetBounds(1920 + 17, 1080 + 17);
    v.SetImageSize(DocSide, DocSide);
    v.SetZoom(Zoom);
    return v;
}

void BM_EditRenderFull(benchmark::State& State)
{
    Fixture& f = Shared();
    TEditView v = ViewAt(int(State.range(0)));
    TDIBSurface view;
    view.SetAllowSwap(false);
    for (auto _ : State) {
        RenderView(*f.Layers, view, v, {});
        v.TakeDirty();
        benchmark::DoNotOptimize(view.GetBitsReadOnly());
    }
}
BENCHMARK(BM_EditRenderFull)->Arg(25)->Arg(100)->Arg(800)->Arg(4000)->Unit(benchmark::kMillisecond);

// The floor: pixman's nearest stretch of the composite's visible part into a view buffer.
void BM_EditRenderPixmanFloor(benchmark::State& State)
{
    Fixture& f = Shared();
    const int zoom = int(State.range(0));
    TEditView v = ViewAt(zoom);
    const TRenderRects r = v.GetRenderRects();
    TDIBSurface& composite = *f.Layers->Base->Surface;
    const int sw = composite.Width, sh = composite.Height;
    std::vector<uint32_t> src(size_t(sw) * sh, 0xFF336699u);
    std::vector<uint32_t> dst(size_t(r.Dest.Width()) * r.Dest.Height());
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, src.data(), sw * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, r.Dest.Width(), r.Dest.Height(), dst.data(),
                                                 r.Dest.Width() * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(100.0 / zoom), pixman_double_to_fixed(100.0 / zoom));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : State) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, r.Source.Left * zoom / 100, r.Source.Top * zoom / 100,
                                 0, 0, 0, 0, r.Dest.Width(), r.Dest.Height());
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_EditRenderPixmanFloor)->Arg(25)->Arg(100)->Arg(800)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_EditRenderSmallRect800(benchmark::State& State)
{
    Fixture& f = Shared();
    TEditView v = ViewAt(800);
    TDIBSurface view;
    view.SetAllowSwap(false);
    RenderView(*f.Layers, view, v, {});
    v.TakeDirty();
    const TRect shown = v.GetRenderRects().Source;
    const TRect r = Rect(shown.Left + 10, shown.Top + 10, shown.Left + 13, shown.Top + 13);
    bool full = false;
    for (auto _ : State) {
        RefreshRect(*f.Layers, view, v, {}, r, full);
        v.TakeDirty();
    }
}
BENCHMARK(BM_EditRenderSmallRect800)->Unit(benchmark::kMicrosecond);

// The same re-render, then its destination painted by the paint box onto its offscreen
// backing store at once, as a stroke shows.
void BM_EditRepaintSmallRect800(benchmark::State& State)
{
    kvbench::ShellFolder();  // the offscreen application
    Fixture& f = Shared();
    TEditView v = ViewAt(800);
    TDXPaintBoxEx box;
    box.resize(v.ViewWidth, v.ViewHeight);
    box.show();
    QApplication::processEvents();
    RenderView(*f.Layers, box.OverlaySurface, v, {});
    v.TakeDirty();
    const TRect shown = v.GetRenderRects().Source;
    const TRect r = Rect(shown.Left + 10, shown.Top + 10, shown.Left + 13, shown.Top + 13);
    bool full = false;
    for (auto _ : State) {
        RefreshRect(*f.Layers, box.OverlaySurface, v, {}, r, full);
        const TRect d = v.TakeDirty();
        box.repaint(QRect(d.Left, d.Top, d.Width(), d.Height()));
    }
}
BENCHMARK(BM_EditRepaintSmallRect800)->Unit(benchmark::kMicrosecond);

}  // namespace
