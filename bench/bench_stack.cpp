// Layer stacks: the composite of 8 layers of 1024 x 1024 (32-bit with alpha, 24-bit with
// opacity, 8-bit keyed), whole and over a 64 x 64 rectangle, beside pixman's OVER of the same
// layers at the same depth (32-bit premultiplied, 24-bit r8g8b8 through the opacity); the
// keyed 8-bit stack has no pixman pair (see PixmanBench); a 64 x 64 recomposite of 8 layers on a 4096 x 4096 canvas; and pushing and undoing a
// whole-layer drawing step of 2048 x 2048 beside one plain write of the same bytes to a file.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

#include "bench/bench_fixtures.h"
#include "document/cgs.h"

using namespace kv;

namespace {

constexpr int LayerCount = 8;

enum TKind { Alpha32, Opacity24, Keyed8 };

// Pixel i of layer L: a seeded value; under alpha every fourth pixel transparent, a ramp
// elsewhere; keyed layers have every third pixel the key 0.
uint32_t LayerValue(TKind Kind, int L, uint32_t H)
{
    H ^= uint32_t(L) * 0x9E3779B1u;
    H *= 0x85EBCA77u;
    H ^= H >> 13;
    return Kind == Keyed8 ? (H % 3 == 0 ? 0 : 1 + H % 255) : (H & 0xFFFFFF);
}

struct TStackSetup {
    TFrameList Doc;
    TFastLayerList* Stack;
    // The same layers for pixman: 32-bit ones premultiplied, 24-bit ones as their rows' bytes
    // (r8g8b8 is stored blue, green, red as ours), each in 32-bit words.
    std::vector<std::vector<uint32_t>> Peer;
    std::vector<uint32_t> Dest;
    int Side;

    TStackSetup(TKind Kind, int ASide, bool WithPeer) : Side(ASide)
    {
        Stack = Doc.AddFrame(false)->Layers.get();
        const int depth = Kind == Alpha32 ? 32 : Kind == Opacity24 ? 24 : 8;
        Stack->SetSize(Side, Side, depth);
        TColorTable& t = Stack->Base->Surface->ColorTable;
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
        Stack->Base->Surface->ApplyColorTable();
        Stack->DeleteLayer(0);
        for (int l = 0; l < LayerCount; ++l) {
            auto& layer = static_cast<TFastLayer&>(*Stack->GetLayer(Stack->AddLayer(true, false)));
            TDIBSurface& s = *layer.Surface;
            s.SetAllowSwap(false);
            if (Kind == Alpha32)
                s.CreateAlphaPlane();
            std::vector<uint32_t> argb;
            if (WithPeer && Kind == Alpha32)
                argb.resize(size_t(Side) * size_t(Side));
            for (int y = 0; y < Side; ++y) {
                uint8_t* row = s.GetScanLine(y);
                uint8_t* alpha = Kind == Alpha32 ? s.GetAlphaPlane()->GetScanLine(y) : nullptr;
                for (int x = 0; x < Side; ++x) {
                    const uint32_t v = LayerValue(Kind, l, uint32_t(y * Side + x));
                    uint32_t a = 255;
                    if (Kind == Keyed8) {
                        row[x] = uint8_t(v);
                    } else if (Kind == Alpha32) {
                        a = (x + y + l) % 4 == 0 ? 0 : uint32_t(x * 255 / Side);
                        alpha[x] = uint8_t(a);
                        std::memcpy(row + 4 * x, &v, 4);
                    } else {
                        row[3 * x] = uint8_t(v);
                        row[3 * x + 1] = uint8_t(v >> 8);
                        row[3 * x + 2] = uint8_t(v >> 16);
                    }
                    if (WithPeer && Kind == Alpha32) {
                        auto pm = [a](uint32_t C) { return (C * a + 127) / 255; };
                        argb[size_t(y) * size_t(Side) + size_t(x)] =
                            a << 24 | pm(v >> 16 & 255) << 16 | pm(v >> 8 & 255) << 8 | pm(v & 255);
                    }
                }
            }
            if (Kind == Alpha32)
                layer.AlphaOn = true;
            if (Kind == Keyed8)
                layer.TransColor = 0;
            if (Kind == Opacity24 && l > 0)
                layer.SetAlpha(160);
            if (WithPeer && Kind == Opacity24) {
                argb.resize(size_t(Side) * size_t(Side) * 3 / 4);
                for (int y = 0; y < Side; ++y)
                    std::memcpy(reinterpret_cast<uint8_t*>(argb.data()) + size_t(y) * size_t(Side) * 3, s.GetScanLine(y),
                                size_t(Side) * 3);
            }
            if (WithPeer)
                Peer.push_back(std::move(argb));
        }
        if (WithPeer)
            Dest.resize(Kind == Opacity24 ? size_t(Side) * size_t(Side) * 3 / 4 : size_t(Side) * size_t(Side));
        Stack->UpdateComposite();
    }
};

void CompositeBench(benchmark::State& State, TKind Kind, int Side, int RectSide)
{
    TStackSetup s(Kind, Side, false);
    const TRect r = RectSide > 0 ? TRect{Side / 2, Side / 3, Side / 2 + RectSide, Side / 3 + RectSide} : TRect{};
    for (auto _ : State) {
        s.Stack->Composite(r, -1);
        benchmark::ClobberMemory();
    }
    const int64_t side = RectSide > 0 ? RectSide : Side;
    State.SetItemsProcessed(State.iterations() * side * side * LayerCount);
}

// pixman: the first layer copied, the others OVER it; 24-bit layers as r8g8b8 onto an r8g8b8
// destination through a constant mask of their opacity. There is no pair for the keyed 8-bit
// stack: pixman has no colour key and no palette index work (its a8 OVER blends the indexes
// as coverage, which is other work than copying the pixels that are not the key), and a
// 32-bit OVER would move four times the bytes.
void PixmanBench(benchmark::State& State, TKind Kind, int RectSide)
{
    constexpr int Side = 1024;
    TStackSetup s(Kind, Side, true);
    const pixman_format_code_t format = Kind == Opacity24 ? PIXMAN_r8g8b8 : PIXMAN_a8r8g8b8;
    const int stride = Side * PIXMAN_FORMAT_BPP(format) / 8;
    pixman_image_t* dst = pixman_image_create_bits(Kind == Opacity24 ? PIXMAN_r8g8b8 : PIXMAN_x8r8g8b8, Side, Side,
                                                   s.Dest.data(), stride);
    std::vector<pixman_image_t*> src;
    for (auto& a : s.Peer)
        src.push_back(pixman_image_create_bits(format, Side, Side, a.data(), stride));
    const pixman_color_t c{0xA0A0, 0xA0A0, 0xA0A0, 0xA0A0};
    pixman_image_t* mask = Kind == Opacity24 ? pixman_image_create_solid_fill(&c) : nullptr;
    const int x = RectSide > 0 ? Side / 2 : 0, y = RectSide > 0 ? Side / 3 : 0;
    const int w = RectSide > 0 ? RectSide : Side;
    for (auto _ : State) {
        for (size_t l = 0; l < src.size(); ++l)
            pixman_image_composite32(l == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, src[l], l == 0 ? nullptr : mask, dst, x, y,
                                     x, y, x, y, w, w);
        benchmark::ClobberMemory();
    }
    for (auto* i : src)
        pixman_image_unref(i);
    if (mask)
        pixman_image_unref(mask);
    pixman_image_unref(dst);
    State.SetItemsProcessed(State.iterations() * int64_t(w) * w * LayerCount);
}

// A drawing step of a whole 2048 x 2048 24-bit layer pushed and undone.
void UndoBench(benchmark::State& State)
{
    TFrameList doc;
    TFastLayerList& s = *doc.AddFrame(false)->Layers;
    s.SetSize(2048, 2048, 24);
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(0));
    kvbench::MakeTiledPhoto(*layer.Surface, 2048, 7, 20);
    TUndoChanges ch = 0;
    for (auto _ : State) {
        doc.AddDrawUndo(TRect{0, 0, 2048, 2048}, layer, "Pen");
        doc.Undo(ch);
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * layer.Surface->Size);
}

// The same bytes written once to a file.
void FileWriteBench(benchmark::State& State)
{
    TDIBSurface photo;
    kvbench::MakeTiledPhoto(photo, 2048, 7, 20);
    const kvbench::TTempFile file("undo-floor", ".bin");
    for (auto _ : State) {
        std::FILE* f = std::fopen(file.Path.c_str(), "wb");
        std::fwrite(photo.GetBitsReadOnly(), 1, size_t(photo.Size), f);
        std::fclose(f);
    }
    State.SetBytesProcessed(State.iterations() * photo.Size);
}

}  // namespace

BENCHMARK_CAPTURE(CompositeBench, Alpha32Whole, Alpha32, 1024, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanBench, Alpha32Whole, Alpha32, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompositeBench, Opacity24Whole, Opacity24, 1024, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PixmanBench, Opacity24Whole, Opacity24, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompositeBench, Keyed8Whole, Keyed8, 1024, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompositeBench, Alpha32Rect64, Alpha32, 1024, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PixmanBench, Alpha32Rect64, Alpha32, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompositeBench, Opacity24Rect64, Opacity24, 1024, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PixmanBench, Opacity24Rect64, Opacity24, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompositeBench, Keyed8Rect64, Keyed8, 1024, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CompositeBench, Alpha32Rect64On4096, Alpha32, 4096, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK(UndoBench)->Unit(benchmark::kMillisecond);
BENCHMARK(FileWriteBench)->Unit(benchmark::kMillisecond);
