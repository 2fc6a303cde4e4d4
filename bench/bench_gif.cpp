// GIF image data beside giflib: LZW decoding (DGifSlurp) and encoding (EGifPutLine) of one
// 2048 x 2048 8-bit frame of photo-like and of flat pixel-art content, both from and to
// memory; and the GIF unit's colour reduction of a 1024 x 1024 photo to an optimised palette
// with Floyd-Steinberg beside libimagequant with dithering, at full quality and at the quality
// that matches our error (counter mse: mean squared error per RGB channel against the source,
// printed beside each time).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "bench/bench_fixtures.h"
#include "bench/bench_liq.h"
#include "formats/gifimage.h"
#include "raster/dib.h"

using namespace kv;

namespace {

constexpr int FrameSide = 2048;
constexpr int PhotoSide = 1024;

// A 3-3-2 palette: index = red level << 5 | green level << 2 | blue level.
TGIFRGB PaletteEntry332(int I)
{
    return TGIFRGB{uint8_t((I >> 5) * 255 / 7), uint8_t(((I >> 2) & 7) * 255 / 7), uint8_t((I & 3) * 255 / 3)};
}

// Photo-like indices: a smooth noisy photo on the 3-3-2 palette.
const std::vector<uint8_t>& PhotoIndices()
{
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> rgb(size_t(FrameSide) * FrameSide * 3);
        kvbench::PaintSmoothPhoto(FrameSide, 777, 6.0, [&](int y) { return &rgb[size_t(y) * FrameSide * 3]; },
                                  [](double u, double v) {
                                      return kvbench::TRgbLevels{255 * (0.2 + 0.6 * u), 255 * (0.8 - 0.6 * v * u),
                                                                 255 * (0.3 + 0.5 * v)};
                                  });
        std::vector<uint8_t> out(size_t(FrameSide) * FrameSide);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint8_t((rgb[3 * i + 2] >> 5) << 5 | (rgb[3 * i + 1] >> 5) << 2 | rgb[3 * i] >> 6);
        return out;
    }();
    return px;
}

// Flat pixel art: 32-pixel tiles of 12 colours with outlines and a few single dots.
const std::vector<uint8_t>& FlatIndices()
{
    static const std::vector<uint8_t> px = [] {
        std::vector<uint8_t> out(size_t(FrameSide) * FrameSide);
        for (int y = 0; y < FrameSide; ++y)
            for (int x = 0; x < FrameSide; ++x) {
                uint8_t v = uint8_t(((x / 32) * 7 + (y / 32) * 3) % 12 + 20);
                if (x % 32 == 0 || y % 32 == 0)
                    v = 0;
                if ((x * 31 + y * 17) % 997 == 0)
                    v = 255;
                out[size_t(y) * FrameSide + x] = v;
            }
        return out;
    }();
    return px;
}

struct TMemOut {
    std::vector<uint8_t> Bytes;
};
int WriteMem(GifFileType* G, const GifByteType* Buf, int Len)
{
    auto* m = static_cast<TMemOut*>(G->UserData);
    m->Bytes.insert(m->Bytes.end(), Buf, Buf + Len);
    return Len;
}

struct TMemIn {
    const uint8_t* Data;
    size_t Size, Pos;
};
int ReadMem(GifFileType* G, GifByteType* Buf, int Len)
{
    auto* m = static_cast<TMemIn*>(G->UserData);
    const size_t n = std::min(size_t(Len), m->Size - m->Pos);
    std::memcpy(Buf, m->Data + m->Pos, n);
    m->Pos += n;
    return int(n);
}

// giflib: one 8-bit frame with the 3-3-2 global table.
std::vector<uint8_t> GiflibEncode(const std::vector<uint8_t>& Px)
{
    TMemOut out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteMem, &err);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i) {
        const TGIFRGB e = PaletteEntry332(i);
        colors[i] = GifColorType{e.Red, e.Green, e.Blue};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(g, FrameSide, FrameSide, 8, 0, map);
    EGifPutImageDesc(g, 0, 0, FrameSide, FrameSide, false, nullptr);
    for (int y = 0; y < FrameSide; ++y)
        EGifPutLine(g, const_cast<GifPixelType*>(&Px[size_t(y) * FrameSide]), FrameSide);
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out.Bytes;
}

std::unique_ptr<TGIFImage> OurImage(const std::vector<uint8_t>& Px)
{
    auto img = std::make_unique<TGIFImage>();
    img->Header.SetWidth(FrameSide);
    img->Header.SetHeight(FrameSide);
    for (int i = 0; i < 256; ++i) {
        const TGIFRGB e = PaletteEntry332(i);
        img->GlobalTable().AppendColor(MakeGIFColor(e.Red, e.Green, e.Blue));
    }
    auto f = std::make_unique<TGIFSubImage>(img.get());
    f->Place(0, 0, FrameSide, FrameSide);
    f->Data = Px;
    img->AppendFrame(std::move(f));
    return img;
}

const std::vector<uint8_t>& Content(int Which) { return Which == 0 ? PhotoIndices() : FlatIndices(); }

void BM_GifDecodeOurs(benchmark::State& state)
{
    const std::vector<uint8_t> file = GiflibEncode(Content(int(state.range(0))));
    for (auto _ : state) {
        TGIFImage img;
        TBytesStream s(file.data(), int64_t(file.size()));
        img.LoadFromStream(s);
        benchmark::DoNotOptimize(img.Images.GetImage(0)->Data.data());
    }
    state.counters["bytes"] = double(file.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * FrameSide * FrameSide);
}

void BM_GifDecodeGiflib(benchmark::State& state)
{
    const std::vector<uint8_t> file = GiflibEncode(Content(int(state.range(0))));
    for (auto _ : state) {
        TMemIn in{file.data(), file.size(), 0};
        int err = 0;
        GifFileType* g = DGifOpen(&in, ReadMem, &err);
        if (!g || DGifSlurp(g) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(g->SavedImages[0].RasterBits);
        DGifCloseFile(g, &err);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FrameSide * FrameSide);
}

void BM_GifEncodeOurs(benchmark::State& state)
{
    const auto img = OurImage(Content(int(state.range(0))));
    size_t size = 0;
    for (auto _ : state) {
        TMemoryStream out;
        img->SaveToStream(out);
        size = size_t(out.Size());
        benchmark::DoNotOptimize(out.Memory());
    }
    state.counters["bytes"] = double(size);
    state.SetItemsProcessed(int64_t(state.iterations()) * FrameSide * FrameSide);
}

void BM_GifEncodeGiflib(benchmark::State& state)
{
    const std::vector<uint8_t>& px = Content(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = GiflibEncode(px);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(size);
    state.SetItemsProcessed(int64_t(state.iterations()) * FrameSide * FrameSide);
}

// The reduction's source: rows of blue, green, red.
const std::vector<uint8_t>& PhotoRgb()
{
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> v(size_t(PhotoSide) * PhotoSide * 3);
        kvbench::PaintSmoothPhoto(PhotoSide, 12345, 6.0, [&](int y) { return &v[size_t(y) * PhotoSide * 3]; },
                                  [](double u, double w) {
                                      return kvbench::TRgbLevels{255 * (0.15 + 0.7 * u * (1 - 0.4 * w)),
                                                                 255 * (0.9 - 0.7 * w * w), 255 * (0.25 + 0.6 * u * w)};
                                  });
        return v;
    }();
    return rgb;
}

// The photo as a 24-bit bitmap, the GIF unit's reduction of it to 256 colours of an optimised
// palette with Floyd-Steinberg, and the error of the result.
kv::TDIB& ReduceSource()
{
    static const std::unique_ptr<kv::TDIB> src = [] {
        const std::vector<uint8_t>& rgb = PhotoRgb();
        auto b = std::make_unique<kv::TDIB>();
        b->SetSize(PhotoSide, PhotoSide, 24);
        for (int y = 0; y < PhotoSide; ++y)
            std::memcpy(b->GetScanLine(y), &rgb[size_t(y) * PhotoSide * 3], size_t(PhotoSide) * 3);
        return b;
    }();
    return *src;
}

std::unique_ptr<kv::TDIB> ReduceFloydSteinberg(kv::TDIB& Source) { return ReduceBitmapColors(Source, 7, 1, 8, nullptr); }

double ReduceMse(const kv::TDIB& Result)
{
    const std::vector<uint8_t>& rgb = PhotoRgb();
    double sum = 0;
    for (int y = 0; y < PhotoSide; ++y) {
        const uint8_t* s = &rgb[size_t(y) * PhotoSide * 3];
        const uint8_t* i = Result.GetScanLineReadOnly(y);
        for (int x = 0; x < PhotoSide; ++x, s += 3) {
            const TRGBQuad& q = Result.ColorTable[i[x]];
            const double db = double(s[0]) - q.rgbBlue, dg = double(s[1]) - q.rgbGreen, dr = double(s[2]) - q.rgbRed;
            sum += db * db + dg * dg + dr * dr;
        }
    }
    return sum / (3.0 * PhotoSide * PhotoSide);
}

void BM_GifReduceFloydSteinberg(benchmark::State& state)
{
    kv::TDIB& src = ReduceSource();
    std::unique_ptr<kv::TDIB> last;
    for (auto _ : state) {
        last = ReduceFloydSteinberg(src);
        benchmark::DoNotOptimize(last.get());
    }
    state.counters["mse"] = ReduceMse(*last);
    state.SetItemsProcessed(int64_t(state.iterations()) * PhotoSide * PhotoSide);
}

// The photo as the RGBA rows libimagequant reads.
const std::vector<uint8_t>& PhotoRgba()
{
    static const std::vector<uint8_t> rgba = [] {
        const std::vector<uint8_t>& rgb = PhotoRgb();
        std::vector<uint8_t> out(size_t(PhotoSide) * PhotoSide * 4);
        for (size_t i = 0; i < size_t(PhotoSide) * PhotoSide; ++i) {
            out[4 * i] = rgb[3 * i + 2];
            out[4 * i + 1] = rgb[3 * i + 1];
            out[4 * i + 2] = rgb[3 * i];
            out[4 * i + 3] = 255;
        }
        return out;
    }();
    return rgba;
}

// libimagequant at its default speed on one thread, 256 colours, dithering level 1, at full
// quality.
void BM_GifReduceLibimagequantDither(benchmark::State& state)
{
    kvbench::TLiqRun{PhotoRgba(), PhotoSide, 4, 100, 1.0f}.Run(state);
}

// The fair pair of BM_GifReduceFloydSteinberg: libimagequant with dithering at the lowest
// quality limit whose error is no worse than ours (found before the timed loop); ours_mse is
// our error.
void BM_GifReduceLibimagequantMatched(benchmark::State& state)
{
    kvbench::SingleThreadedLiq();
    const double target = ReduceMse(*ReduceFloydSteinberg(ReduceSource()));
    kvbench::TLiqRun run{PhotoRgba(), PhotoSide, 4, 100, 1.0f};
    run.Quality = run.MatchedQuality(target);
    state.counters["ours_mse"] = target;
    run.Run(state);
}

}  // namespace

// Argument 0: photo-like content; 1: flat pixel art.
BENCHMARK(BM_GifDecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeGiflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifEncodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifEncodeGiflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifReduceFloydSteinberg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifReduceLibimagequantDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifReduceLibimagequantMatched)->Unit(benchmark::kMillisecond);
