// The copy engine's blends on 2048 x 2048 images beside pixman's OVER with a constant or
// an a8 mask at the same depth, and the 24-bit opacity copy beside a plain memcpy of the same
// bytes. The fair pairs give pixman an opaque source (x8r8g8b8 at 32 bits, r8g8b8 at 24): OVER
// of an opaque source through the mask is the same plain blend as ours, where the a8r8g8b8
// source asks for premultiplied OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "raster/dibsfc.h"

namespace {

using namespace kv;

constexpr int Side = 2048;

void FillRandom(TDIB& B, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    for (int y = 0; y < B.Height; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int64_t i = 0; i < B.WidthBytes; ++i)
            row[i] = uint8_t(rng());
    }
}

// An alpha plane with runs of 0 and 255 and ramps between, as brush and selection edges give.
void FillAlpha(TDIB& A)
{
    std::mt19937 rng(7);
    for (int y = 0; y < A.Height; ++y) {
        uint8_t* row = A.GetScanLine(y);
        for (int x = 0; x < A.Width; ++x) {
            const int k = (x + y * 3) % 512;
            row[x] = k < 128 ? 0 : (k < 256 ? 255 : uint8_t(rng()));
        }
    }
}

struct Images {
    TDIBSurface Source, Dest;
    explicit Images(int Depth, bool Alpha)
    {
        Source.SetAllowSwap(false);
        Dest.SetAllowSwap(false);
        Source.SetSize(Side, Side, Depth);
        Dest.SetSize(Side, Side, Depth);
        FillRandom(Source, 1);
        FillRandom(Dest, 2);
        if (Alpha) {
            Source.CreateAlphaPlane();
            FillAlpha(*Source.GetAlphaPlane());
        }
    }
};

void SetBytes(benchmark::State& State, int64_t BytesPerPixel)
{
    State.SetBytesProcessed(int64_t(State.iterations()) * Side * Side * BytesPerPixel);
}

void BM_CopyOpacity32(benchmark::State& State)
{
    Images im(32, false);
    const TRect r{0, 0, Side, Side};
    for (auto _ : State) {
        im.Dest.DrawOpacity(0, 0, im.Source, r, NoPixelValue, 128);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 4);
}
BENCHMARK(BM_CopyOpacity32)->Unit(benchmark::kMillisecond);

void BM_CopyAlphaPlane32(benchmark::State& State)
{
    Images im(32, true);
    const TRect r{0, 0, Side, Side};
    for (auto _ : State) {
        im.Dest.DrawAlpha(0, 0, im.Source, r, 255);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 4);
}
BENCHMARK(BM_CopyAlphaPlane32)->Unit(benchmark::kMillisecond);

void BM_CopyAlphaPlane24(benchmark::State& State)
{
    Images im(24, true);
    const TRect r{0, 0, Side, Side};
    for (auto _ : State) {
        im.Dest.DrawAlpha(0, 0, im.Source, r, 255);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 3);
}
BENCHMARK(BM_CopyAlphaPlane24)->Unit(benchmark::kMillisecond);

// pixman: OVER of a source through a mask onto a destination of the same depth: a8r8g8b8 or
// x8r8g8b8 onto a8r8g8b8, or r8g8b8 (24 bits, stored blue, green, red as ours) onto r8g8b8.
struct PixmanImages {
    std::vector<uint32_t> Src, Dst;
    std::vector<uint8_t> Mask;
    pixman_image_t *S = nullptr, *D = nullptr, *M = nullptr;
    PixmanImages(bool A8Mask, pixman_format_code_t SourceFormat)
    {
        const int bytes = PIXMAN_FORMAT_BPP(SourceFormat) / 8;
        const pixman_format_code_t destFormat = bytes == 3 ? PIXMAN_r8g8b8 : PIXMAN_a8r8g8b8;
        Src.resize(size_t(Side) * Side * size_t(bytes) / 4);
        Dst.resize(Src.size());
        std::mt19937 rng(3);
        for (auto& v : Src)
            v = rng();
        for (auto& v : Dst)
            v = rng();
        S = pixman_image_create_bits(SourceFormat, Side, Side, Src.data(), Side * bytes);
        D = pixman_image_create_bits(destFormat, Side, Side, Dst.data(), Side * bytes);
        if (A8Mask) {
            Mask.resize(size_t(Side) * Side);
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) {
                    const int k = (x + y * 3) % 512;
                    Mask[size_t(y) * Side + x] = k < 128 ? 0 : (k < 256 ? 255 : uint8_t(rng()));
                }
            M = pixman_image_create_bits(PIXMAN_a8, Side, Side, reinterpret_cast<uint32_t*>(Mask.data()), Side);
        } else {
            const pixman_color_t c{0x8080, 0x8080, 0x8080, 0x8080};
            M = pixman_image_create_solid_fill(&c);
        }
    }
    ~PixmanImages()
    {
        pixman_image_unref(S);
        pixman_image_unref(D);
        pixman_image_unref(M);
    }
};

void PixmanOver(benchmark::State& State, bool A8Mask, pixman_format_code_t SourceFormat)
{
    PixmanImages im(A8Mask, SourceFormat);
    for (auto _ : State) {
        pixman_image_composite32(PIXMAN_OP_OVER, im.S, im.M, im.D, 0, 0, 0, 0, 0, 0, Side, Side);
        benchmark::ClobberMemory();
    }
    SetBytes(State, PIXMAN_FORMAT_BPP(SourceFormat) / 8);
}

void BM_CopyPixmanOverSolidMask(benchmark::State& State) { PixmanOver(State, false, PIXMAN_a8r8g8b8); }
BENCHMARK(BM_CopyPixmanOverSolidMask)->Unit(benchmark::kMillisecond);
void BM_CopyPixmanOverA8Mask(benchmark::State& State) { PixmanOver(State, true, PIXMAN_a8r8g8b8); }
BENCHMARK(BM_CopyPixmanOverA8Mask)->Unit(benchmark::kMillisecond);
// The fair pairs of BM_CopyOpacity32 and BM_CopyAlphaPlane32.
void BM_CopyPixmanX888OverSolidMask(benchmark::State& State) { PixmanOver(State, false, PIXMAN_x8r8g8b8); }
BENCHMARK(BM_CopyPixmanX888OverSolidMask)->Unit(benchmark::kMillisecond);
void BM_CopyPixmanX888OverA8Mask(benchmark::State& State) { PixmanOver(State, true, PIXMAN_x8r8g8b8); }
BENCHMARK(BM_CopyPixmanX888OverA8Mask)->Unit(benchmark::kMillisecond);
// The pairs of BM_CopyOpacity24 and BM_CopyAlphaPlane24: the same bytes at the same depth.
void BM_CopyPixman888OverSolidMask(benchmark::State& State) { PixmanOver(State, false, PIXMAN_r8g8b8); }
BENCHMARK(BM_CopyPixman888OverSolidMask)->Unit(benchmark::kMillisecond);
void BM_CopyPixman888OverA8Mask(benchmark::State& State) { PixmanOver(State, true, PIXMAN_r8g8b8); }
BENCHMARK(BM_CopyPixman888OverA8Mask)->Unit(benchmark::kMillisecond);

void BM_CopyOpacity24(benchmark::State& State)
{
    Images im(24, false);
    const TRect r{0, 0, Side, Side};
    for (auto _ : State) {
        im.Dest.DrawOpacity(0, 0, im.Source, r, NoPixelValue, 128);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 3);
}
BENCHMARK(BM_CopyOpacity24)->Unit(benchmark::kMillisecond);

void BM_CopyMemcpy24(benchmark::State& State)
{
    const size_t n = size_t(Side) * Side * 3;
    std::vector<uint8_t> a(n, 1), b(n, 2);
    for (auto _ : State) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 3);
}
BENCHMARK(BM_CopyMemcpy24)->Unit(benchmark::kMillisecond);

void BM_CopyPlain32(benchmark::State& State)
{
    Images im(32, false);
    for (auto _ : State) {
        im.Dest.DrawDIB(0, 0, im.Source);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 4);
}
BENCHMARK(BM_CopyPlain32)->Unit(benchmark::kMillisecond);

void BM_CopyMasked24(benchmark::State& State)
{
    Images im(24, false);
    TDIBSurface mask;
    mask.SetAllowSwap(false);
    mask.SetSize(Side, Side, 1);
    // Runs inside and outside, as selections and brush masks have.
    for (int y = 0; y < Side; ++y) {
        uint8_t* row = mask.GetScanLine(y);
        for (int x = 0; x < Side; ++x) {
            const bool in = ((x / 37 + y / 23) % 3) != 0;
            row[x >> 3] = uint8_t(in ? row[x >> 3] | (0x80 >> (x & 7)) : row[x >> 3] & ~(0x80 >> (x & 7)));
        }
    }
    for (auto _ : State) {
        im.Dest.DrawMasked(0, 0, im.Source, mask);
        benchmark::ClobberMemory();
    }
    SetBytes(State, 3);
}
BENCHMARK(BM_CopyMasked24)->Unit(benchmark::kMillisecond);

}  // namespace
