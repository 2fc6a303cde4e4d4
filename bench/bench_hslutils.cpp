// The similar-colour mask on 2048 x 2048 images: raw comparison and YIQ tolerance, with
// and without alpha, at 8, 16 and 24 bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "raster/dibsfc.h"

namespace {

using namespace kv;

constexpr int Side = 2048;

// Photo-like content: neighbouring pixels close in value, so runs and near colours occur.
void FillNoise(TDIBSurface& S, int Depth, uint32_t Seed)
{
    // A fixed seed gives every run the same image, and so the same reference pixel and the same
    // matches.
    std::mt19937 Rng(Seed);
    S.SetAllowSwap(false);
    S.SetSize(Side, Side, Depth);
    for (int Y = 0; Y < Side; ++Y) {
        // Bytes are filled without regard to pixel boundaries, so one loop serves every depth, row
        // padding included. Each byte falls in 96 to 119.
        uint8_t* Row = S.GetScanLine(Y);
        for (int64_t I = 0; I < S.WidthBytes; ++I)
            Row[I] = uint8_t(96 + Rng() % 24);
    }
    S.CreateAlphaPlane();
    TDIBSurface& A = *S.GetAlphaPlane();
    for (int Y = 0; Y < Side; ++Y) {
        uint8_t* Row = A.GetScanLine(Y);
        // Alpha alternates in bands 64 columns wide: random in columns 0 to 63, 255 in 64 to 127,
        // and so on.
        for (int X = 0; X < Side; ++X)
            Row[X] = uint8_t((X / 64) % 2 ? 255 : Rng() % 256);
    }
}

void BM_SelectSimilar(benchmark::State& State)
{
    const int Depth = int(State.range(0));
    // Benchmark arguments are integers, so the tolerance comes in tenths: 36 means 3.6.
    const double Tolerance = State.range(1) / 10.0;
    const bool UseAlpha = State.range(2) != 0;
    TDIBSurface Src;
    FillNoise(Src, Depth, 7);
    // Taking the reference from the image itself means at least that pixel matches it.
    const uint32_t Ref = Src.GetPixel(Side / 2, Side / 2);
    TDIBSurface Mask;
    Mask.SetAllowSwap(false);
    for (auto _ : State) {
        Mask.SelectSimilar(Src, UseAlpha, 0.2, Tolerance, 255, Ref);
        benchmark::DoNotOptimize(Mask.GetScanLineReadOnly(0));
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Side) * Side);
}

BENCHMARK(BM_SelectSimilar)
    ->ArgNames({"depth", "tol10", "alpha"})
    ->Args({8, 0, 0})
    ->Args({8, 36, 0})
    ->Args({16, 36, 0})
    ->Args({24, 0, 0})
    ->Args({24, 36, 0})
    ->Args({24, 36, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
