// The image commands beside their peers in one run: flip, negative and greyscale of a 4096 x
// 4096 32-bit layer (greyscale of a 24-bit one too) beside a memcpy of the layer's bytes and
// beside Magick++'s flop, negate and grey colour space of the same pixels in memory (one
// thread each, the pixel copy Magick++ makes before changing a shared image not timed); Copy
// of that layer to the clipboard formats through the command; All Frames Negative of 64
// frames of 3 layers of 256 x 256.
#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "commands/clipcmds.h"
#include "commands/imagecmds.h"
#include "document/cgs.h"
#include "platform/clipboard.h"
#include "services/kvmodules.h"
#include "shell/context.h"

using namespace kv;

namespace {

constexpr int Side = 4096;

uint32_t Hash(uint32_t X, uint32_t Y)
{
    uint32_t h = X * 0x9E3779B1u ^ Y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

void FillPixels(TDIBSurface& S)
{
    for (int y = 0; y < S.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(S.GetScanLine(y));
        for (int x = 0; x < S.Width; ++x)
            row[x] = (Hash(uint32_t(x), uint32_t(y)) & 0x3F3F3F) + uint32_t(x / 16) * 0x010101u;
    }
}

// One document of a single 4096 x 4096 32-bit layer, made once.
struct TBigDocument {
    TFrameList Document;
    TCommandContext Context;
    TBigDocument()
    {
        TFastLayerList& s = *Document.AddFrame(false)->Layers;
        s.SetSize(Side, Side, 32);
        if (s.GetRealCount() == 0)
            s.AddLayer(true, false);
        FillPixels(*s.GetRealLayer(0)->GetSurface());
        Context.ActiveFrames = &Document;
        Context.ActiveLayers = &s;
        Context.CurLayerIndex = s.IndexOfRealLayer(0);
    }
    TCustomLayer& Layer() { return *Context.ActiveLayers->GetLayer(Context.CurLayerIndex); }
};

TBigDocument& Big()
{
    static TBigDocument d;
    return d;
}

// The layer's pixels at 24 bits, made once.
TDIBSurface& Big24()
{
    static TDIBSurface* s = [] {
        auto* c = new TDIBSurface;
        c->SetAllowSwap(false);
        c->AssignSurface(*Big().Layer().GetSurface());
        c->SetBitCount(24);
        return c;
    }();
    return *s;
}

void RunMemcpy(benchmark::State& State, TDIBSurface& Surface)
{
    const size_t n = size_t(Surface.Size);
    std::vector<uint8_t> to(n);
    const uint8_t* from = Surface.GetBits();
    for (auto _ : State) {
        std::memcpy(to.data(), from, n);
        benchmark::DoNotOptimize(to.data());
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(n));
}

void BM_ImageLayerMemcpy(benchmark::State& State) { RunMemcpy(State, *Big().Layer().GetSurface()); }
BENCHMARK(BM_ImageLayerMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageLayer24Memcpy(benchmark::State& State) { RunMemcpy(State, Big24()); }
BENCHMARK(BM_ImageLayer24Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The layer operations the commands run (flip and negate are their own inverse, so every
// iteration starts from an image like the first).
void BM_ImageFlipHorizontal(benchmark::State& State)
{
    for (auto _ : State)
        Big().Layer().FlipHorizontal(false);
}
BENCHMARK(BM_ImageFlipHorizontal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageFlipVertical(benchmark::State& State)
{
    for (auto _ : State)
        Big().Layer().FlipVertical(false);
}
BENCHMARK(BM_ImageFlipVertical)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageNegative(benchmark::State& State)
{
    for (auto _ : State)
        Big().Layer().Negate(false, false, NoPixelValue);
}
BENCHMARK(BM_ImageNegative)->Unit(benchmark::kMillisecond)->UseRealTime();

// Greyscale of a layer holding the pixels of Source, at its depth.
void RunGrayscale(benchmark::State& State, TDIBSurface& Source)
{
    TDIBSurface copy;
    copy.SetAllowSwap(false);
    copy.AssignSurface(Source);
    TFastLayer layer;
    for (auto _ : State) {
        State.PauseTiming();
        layer.Surface->AssignSurface(copy);
        layer.Surface->GetBits();  // the layer's own pixels, not shared with the copy
        State.ResumeTiming();
        layer.Grayscale(false, false, NoPixelValue);
    }
}

void BM_ImageGrayscale(benchmark::State& State) { RunGrayscale(State, *Big().Layer().GetSurface()); }
BENCHMARK(BM_ImageGrayscale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageGrayscale24(benchmark::State& State) { RunGrayscale(State, Big24()); }
BENCHMARK(BM_ImageGrayscale24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Magick++ on one thread, the same pixels; the image is made unique before the timed call.
const Magick::Image& MagickSource()
{
    static const Magick::Image image = [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::thread(1);
        TDIBSurface& s = *Big().Layer().GetSurface();
        std::vector<uint8_t> bgra(size_t(Side) * Side * 4);
        for (int y = 0; y < Side; ++y)
            std::memcpy(&bgra[size_t(y) * Side * 4], s.GetScanLine(y), size_t(Side) * 4);
        return Magick::Image(size_t(Side), size_t(Side), "BGRA", Magick::CharPixel, bgra.data());
    }();
    return image;
}

template <class F>
void RunMagick(benchmark::State& State, F&& Operation)
{
    const Magick::Image& source = MagickSource();
    for (auto _ : State) {
        State.PauseTiming();
        Magick::Image image(source);
        image.modifyImage();
        State.ResumeTiming();
        Operation(image);
        benchmark::DoNotOptimize(image.constImage());
    }
}

void BM_ImageMagickFlop(benchmark::State& State)
{
    RunMagick(State, [](Magick::Image& I) { I.flop(); });
}
BENCHMARK(BM_ImageMagickFlop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickNegate(benchmark::State& State)
{
    RunMagick(State, [](Magick::Image& I) { I.negate(); });
}
BENCHMARK(BM_ImageMagickNegate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickColorspaceGray(benchmark::State& State)
{
    RunMagick(State, [](Magick::Image& I) { I.colorSpace(Magick::GRAYColorspace); });
}
BENCHMARK(BM_ImageMagickColorspaceGray)->Unit(benchmark::kMillisecond)->UseRealTime();

// Edit > Copy of the whole layer: the standard bitmap and the layer format on the in-memory
// clipboard.
void BM_ImageCopyToClipboard(benchmark::State& State)
{
    TMemoryClipboard board;
    TClipboard* old = SetClipboard(&board);
    TImageCommandHost host;
    for (auto _ : State)
        CopyToClipboard(Big().Context, host, false);
    SetClipboard(old);
}
BENCHMARK(BM_ImageCopyToClipboard)->Unit(benchmark::kMillisecond)->UseRealTime();

// All Frames > Negative of 64 frames of 3 layers of 256 x 256 at 32 bits, its undo snapshot
// included; the step is taken off the history between runs.
void BM_ImageAllFramesNegative(benchmark::State& State)
{
    const std::string saved = WorkDir;
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "kv_bench_imagecmds";
    std::filesystem::create_directories(work);
    WorkDir = work.string() + "/";
    {
        TFrameList d;
        d.AddFrame(false)->Layers->SetSize(256, 256, 32);
        for (int f = 1; f < 64; ++f)
            d.AddFrame(false);
        for (int f = 0; f < 64; ++f) {
            TFastLayerList& s = *d.GetFrame(f)->Layers;
            while (s.GetRealCount() < 3)
                s.AddLayer(true, false);
            for (int n = 0; n < 3; ++n)
                FillPixels(*s.GetRealLayer(n)->GetSurface());
        }
        TCommandContext c;
        c.ActiveFrames = &d;
        c.ActiveLayers = d.GetFrame(0)->Layers.get();
        c.CurLayerIndex = c.ActiveLayers->IndexOfRealLayer(0);
        TImageCommandHost host;
        for (auto _ : State) {
            NegateAllFrames(c, host);
            State.PauseTiming();
            d.DeleteLastUndo();
            State.ResumeTiming();
        }
    }
    WorkDir = saved;
    std::filesystem::remove_all(work);
}
BENCHMARK(BM_ImageAllFramesNegative)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
