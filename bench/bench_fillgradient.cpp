// Edit > Fill's gradient on a 4096 x 4096 layer: top to bottom and left to right on a palette
// picture at full opacity and at opacities that blend with every pixel's colour (top to bottom
// also on a picture of 16 entries), the alpha plane of a 24-bit layer rising by the opacity,
// and a radial gradient on the 24-bit layer, beside a memcpy of the bytes each one writes. The
// fill preview at 2048 x 2048 after a change: the layer put back from its copy and the gradient
// drawn again. A nine-slice fill of the 24-bit layer from a 96 x 96 pattern file with borders of
// 24, stretched and repeated, as the dialog renders it (the layer put back from its copy, the
// pattern read, the slices laid); the same at 8 bits and at 32 bits with alpha, the pattern laid
// as tiles, and copies of it placed at random over the whole layer (as many as cover it once).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_fixtures.h"
#include "commands/fillsel.h"
#include "commands/livepreview.h"
#include "document/cgs.h"

namespace {

using namespace kv;

constexpr int Side = 4096;

struct TGradientLayer {
    TFrameList Doc;
    TFastLayerList* Stack;
    TFastLayer* Layer;
    TGradientLayer(int S, int Bits, bool Alpha)
    {
        Stack = Doc.AddFrame(false)->Layers.get();
        Stack->SetSize(S, S, Bits);
        Layer = static_cast<TFastLayer*>(Stack->GetLayer(0));
        TDIBSurface& s = *Layer->Surface;
        s.SetAllowSwap(false);
        std::mt19937 rng(53);
        if (Bits <= 8) {
            for (int i = 0; i < 256; ++i)
                s.ColorTable[size_t(i)] = TRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
            s.ApplyColorTable();
        }
        for (int y = 0; y < S; ++y) {
            uint8_t* row = s.GetScanLine(y);
            for (int64_t i = 0; i < s.WidthBytes; ++i)
                row[i] = uint8_t(rng());
        }
        if (Alpha) {
            s.CreateAlphaPlane();
            for (int y = 0; y < S; ++y) {
                uint8_t* row = s.GetAlphaPlane()->GetScanLine(y);
                for (int x = 0; x < S; ++x)
                    row[x] = uint8_t(rng());
            }
            Layer->AlphaOn = true;
        }
        Layer->SetTransColor(Bits <= 8 ? 0 : NoPixelValue);
    }
};

// Type 0 top to bottom, 2 left to right, 4 radial; opacities from O1 to O2. A palette picture
// uses its first Indexes entries.
void Gradient(benchmark::State& State, int Bits, bool Alpha, int Type, int O1, int O2, int Indexes = 256)
{
    TGradientLayer l(Side, Bits, Alpha);
    if (Indexes < 256)
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = l.Layer->Surface->GetScanLine(y);
            for (int x = 0; x < Side; ++x)
                row[x] = uint8_t(row[x] % Indexes);
        }
    TFillParams p;
    p.GradientType = Type;
    p.Color1 = 0x2080F0;
    p.Color2 = 0xF01040;
    p.Opacity1 = O1;
    p.Opacity2 = O2;
    for (auto _ : State) {
        DrawFillGradient(*l.Layer, p);
        benchmark::ClobberMemory();
    }
}

void BM_FillGradientPaletteRows(benchmark::State& S) { Gradient(S, 8, false, 0, 255, 255); }
void BM_FillGradientPaletteColumns(benchmark::State& S) { Gradient(S, 8, false, 2, 255, 255); }
void BM_FillGradientPaletteRowsBlended(benchmark::State& S) { Gradient(S, 8, false, 0, 40, 220); }
void BM_FillGradientPaletteColumnsBlended(benchmark::State& S) { Gradient(S, 8, false, 2, 40, 220); }
void BM_FillGradientPaletteRowsBlended16(benchmark::State& S) { Gradient(S, 8, false, 0, 40, 220, 16); }
void BM_FillGradientAlphaRows24(benchmark::State& S) { Gradient(S, 24, true, 0, 40, 220); }
void BM_FillGradientAlphaColumns24(benchmark::State& S) { Gradient(S, 24, true, 2, 40, 220); }
void BM_FillGradientRows24(benchmark::State& S) { Gradient(S, 24, false, 0, 255, 255); }
void BM_FillGradientRadial24(benchmark::State& S) { Gradient(S, 24, false, 4, 255, 255); }
BENCHMARK(BM_FillGradientPaletteRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientPaletteColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientPaletteRowsBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientPaletteColumnsBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientPaletteRowsBlended16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientAlphaRows24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientAlphaColumns24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientRows24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientRadial24)->Unit(benchmark::kMillisecond);

// The floor: a memcpy of Bytes per iteration.
void Memcpy(benchmark::State& State, size_t Bytes)
{
    std::vector<uint8_t> a(Bytes, 1), b(Bytes);
    for (auto _ : State) {
        std::memcpy(b.data(), a.data(), Bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
// The palette picture's and an alpha plane's bytes; a 24-bit layer's bytes.
void BM_FillGradientMemcpy8(benchmark::State& S) { Memcpy(S, size_t(Side) * Side); }
void BM_FillGradientMemcpy24(benchmark::State& S) { Memcpy(S, size_t(Side) * Side * 3); }
BENCHMARK(BM_FillGradientMemcpy8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGradientMemcpy24)->Unit(benchmark::kMillisecond);

// The preview after a change at 2048 x 2048: the session puts the layer back from its copy and
// the gradient is rendered again.
void Preview(benchmark::State& State, int Bits)
{
    TGradientLayer l(2048, Bits, false);
    TLivePreview session;
    session.AddLayer(*l.Stack, *l.Layer, *l.Layer);
    TFillParams p;
    p.Contents = FillGradient;
    int type = 0;
    for (auto _ : State) {
        p.GradientType = type;
        type = (type + 1) % 4;
        session.Preview([&](TPreviewLayer& L) { RenderFill(*L.Layer, *L.Before, nullptr, p); });
        benchmark::ClobberMemory();
    }
}
void BM_FillPreviewGradient2048x8(benchmark::State& S) { Preview(S, 8); }
void BM_FillPreviewGradient2048x24(benchmark::State& S) { Preview(S, 24); }
BENCHMARK(BM_FillPreviewGradient2048x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPreviewGradient2048x24)->Unit(benchmark::kMillisecond);

// A fill from a 96 x 96 pattern file whose corners, edges and centre differ, with borders of 24.
TFillParams PatternFill(int Mode, int Arrange)
{
    static const kvbench::TImageFile pattern("kv_bench_nineslice", [](TDIBSurface& S) {
        S.SetSize(96, 96, 24);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                S.SetPixel(x, y, uint32_t((x / 24) * 0x405000 + (y / 24) * 0x001040 + ((x ^ y) & 15) * 0x010101));
    });
    TFillParams p;
    p.Contents = FillPatternFile;
    p.FileName = pattern.File.Path;
    p.Arrange = Arrange;
    p.SliceMode = Mode;
    p.Borders = TSliceBorders{24, 24, 24, 24};
    return p;
}

// The nine slices of the pattern over the whole layer (of Bits, with an alpha plane in effect
// when Alpha); Arrange 0 lays the pattern as tiles.
void NineSlice(benchmark::State& State, int Mode, int Bits = 24, bool Alpha = false, int Arrange = ArrangeNineSlice)
{
    TGradientLayer l(Side, Bits, Alpha);
    TDIBSurface saved;
    saved.SetAllowSwap(false);
    saved.AssignSurface(*l.Layer->Surface);
    TFillParams p = PatternFill(Mode, Arrange);
    p.RandomAmount = 100;
    // The same placements every round.
    std::mt19937 placements(57);
    const TRandomProc random = [&placements](int N) { return N <= 1 ? 0 : int(placements() % uint32_t(N)); };
    for (auto _ : State) {
        placements.seed(57);
        RenderFill(*l.Layer, saved, nullptr, p, random);
        benchmark::ClobberMemory();
    }
}
void BM_FillNineSliceStretched24(benchmark::State& S) { NineSlice(S, 0); }
void BM_FillNineSliceRepeated24(benchmark::State& S) { NineSlice(S, 1); }
BENCHMARK(BM_FillNineSliceStretched24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSliceRepeated24)->Unit(benchmark::kMillisecond);
void BM_FillNineSliceStretched8(benchmark::State& S) { NineSlice(S, 0, 8); }
void BM_FillNineSliceRepeated8(benchmark::State& S) { NineSlice(S, 1, 8); }
void BM_FillNineSliceStretched32Alpha(benchmark::State& S) { NineSlice(S, 0, 32, true); }
void BM_FillNineSliceRepeated32Alpha(benchmark::State& S) { NineSlice(S, 1, 32, true); }
void BM_FillTile24(benchmark::State& S) { NineSlice(S, 0, 24, false, ArrangeTile); }
BENCHMARK(BM_FillNineSliceStretched8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSliceRepeated8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSliceStretched32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSliceRepeated32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTile24)->Unit(benchmark::kMillisecond);
// The dialog's preview of the nine slices: the session shares the saved copy back into the
// layer, then the fill renders from it.
void NineSlicePreview(benchmark::State& State, int Mode, int Bits, bool Alpha, bool Swap = false)
{
    TGradientLayer l(Side, Bits, Alpha);
    // A document keeps a layer of this size in the swap store.
    l.Layer->Surface->SetAllowSwap(Swap);
    TLivePreview session;
    session.AddLayer(*l.Stack, *l.Layer, *l.Layer);
    const TFillParams p = PatternFill(Mode, ArrangeNineSlice);
    for (auto _ : State) {
        session.Preview([&](TPreviewLayer& L) { RenderFill(*L.Layer, *L.Before, nullptr, p); });
        benchmark::ClobberMemory();
    }
}
void BM_FillNineSlicePreviewRepeated24(benchmark::State& S) { NineSlicePreview(S, 1, 24, false); }
void BM_FillNineSlicePreviewStretched24(benchmark::State& S) { NineSlicePreview(S, 0, 24, false); }
void BM_FillNineSlicePreviewRepeated8(benchmark::State& S) { NineSlicePreview(S, 1, 8, false); }
void BM_FillNineSlicePreviewRepeated32Alpha(benchmark::State& S) { NineSlicePreview(S, 1, 32, true); }
void BM_FillNineSlicePreviewRepeated24Swap(benchmark::State& S) { NineSlicePreview(S, 1, 24, false, true); }
BENCHMARK(BM_FillNineSlicePreviewRepeated24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSlicePreviewRepeated24Swap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSlicePreviewStretched24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSlicePreviewRepeated8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillNineSlicePreviewRepeated32Alpha)->Unit(benchmark::kMillisecond);
void BM_FillRandom24(benchmark::State& S) { NineSlice(S, 0, 24, false, ArrangeRandom); }
void BM_FillRandom8(benchmark::State& S) { NineSlice(S, 0, 8, false, ArrangeRandom); }
void BM_FillRandom32Alpha(benchmark::State& S) { NineSlice(S, 0, 32, true, ArrangeRandom); }
BENCHMARK(BM_FillRandom24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRandom8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRandom32Alpha)->Unit(benchmark::kMillisecond);

}  // namespace
