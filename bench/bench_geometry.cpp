// Geometry beside its peers in one run: the 32-bit layer composite of a 2048 x 2048 layer
// with an alpha plane beside pixman's OVER; nearest and bilinear scaling of 1024 x 1024 to
// 2048 x 2048 beside pixman's scale at the same depth (32 or 24 bits), and the 32-bit rotation
// by 30 degrees beside pixman's affine transform; the area
// average of 4096 x 4096 to 512 x 512 beside Magick++'s scale of the same pixels already in
// memory, the call alone timed, and as processes: `rastertool scale` beside ImageMagick's
// `-scale` on a file written once (process start and file input and output included, and a
// plain read and write of the same file by each for reference).
#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixtures.h"
#include "bench/bench_magick.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

uint32_t Hash(uint32_t X, uint32_t Y)
{
    uint32_t h = X * 0x9E3779B1u ^ Y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// A photo-like surface: gradients plus noise, at the given depth.
void MakePhoto(TDIBSurface& S, int W, int H, int Depth)
{
    S.SetSize(W, H, Depth);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = S.GetScanLine(y);
        for (int x = 0; x < W; ++x) {
            const uint32_t n = Hash(uint32_t(x), uint32_t(y)) & 0x0F0F0F;
            const uint32_t v = ((uint32_t(x * 255 / W) << 16) | (uint32_t(y * 255 / H) << 8) | uint32_t((x + y) & 255)) ^ n;
            if (Depth == 32) {
                std::memcpy(row + size_t(x) * 4, &v, 4);
            } else {
                row[size_t(x) * 3] = uint8_t(v);
                row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(v >> 16);
            }
        }
    }
}

// The same pixels as a pixman image (a8r8g8b8; alpha from Alpha, else opaque), its colours
// premultiplied as pixman expects.
struct TPixmanImage {
    std::vector<uint32_t> Bits;
    pixman_image_t* Image = nullptr;
    TPixmanImage(TDIBSurface& S, const TDIBSurface* Alpha)
    {
        Bits.resize(size_t(S.Width) * size_t(S.Height));
        for (int y = 0; y < S.Height; ++y)
            for (int x = 0; x < S.Width; ++x) {
                const uint32_t c = S.GetPixelFast(x, y) & 0xFFFFFF;
                const uint32_t a = Alpha ? const_cast<TDIBSurface*>(Alpha)->GetPixelFast(x, y) : 255;
                const uint32_t r = ((c >> 16) & 255) * a / 255, g = ((c >> 8) & 255) * a / 255, b = (c & 255) * a / 255;
                Bits[size_t(y) * size_t(S.Width) + size_t(x)] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        Image = pixman_image_create_bits(PIXMAN_a8r8g8b8, S.Width, S.Height, Bits.data(), S.Width * 4);
    }
    TPixmanImage(int W, int H)
    {
        Bits.assign(size_t(W) * size_t(H), 0xFF000000u);
        Image = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Bits.data(), W * 4);
    }
    ~TPixmanImage() { pixman_image_unref(Image); }
};

// The same bytes as a 24-bit pixman image: r8g8b8 is stored blue, green, red in memory, as
// our 24-bit rows are, each row padded to whole 32-bit words as ours are.
struct TPixmanImage24 {
    std::vector<uint32_t> Bits;
    pixman_image_t* Image = nullptr;
    explicit TPixmanImage24(TDIBSurface& S) : TPixmanImage24(S.Width, S.Height)
    {
        for (int y = 0; y < S.Height; ++y)
            std::memcpy(Bits.data() + size_t(y) * Stride(S.Width) / 4, S.GetScanLine(y), size_t(S.Width) * 3);
    }
    TPixmanImage24(int W, int H)
    {
        Bits.assign(size_t(H) * Stride(W) / 4, 0);
        Image = pixman_image_create_bits(PIXMAN_r8g8b8, W, H, Bits.data(), int(Stride(W)));
    }
    ~TPixmanImage24() { pixman_image_unref(Image); }
    static size_t Stride(int W) { return (size_t(W) * 3 + 3) / 4 * 4; }
};

// ---------------------------------------------------------------------------
// Layer composite.

struct TLayerPair {
    TDIBSurface Base, Layer;
    TLayerPair()
    {
        MakePhoto(Base, 2048, 2048, 32);
        MakePhoto(Layer, 2048, 2048, 32);
        Layer.FlipHorizontal();
        Layer.CreateAlphaPlane();
        TDIBSurface& a = *Layer.GetAlphaPlane();
        for (int y = 0; y < 2048; ++y) {
            uint8_t* row = a.GetScanLine(y);
            for (int x = 0; x < 2048; ++x)
                row[x] = uint8_t((x + y) & 255);
        }
    }
};

TLayerPair& Layers()
{
    static TLayerPair p;
    return p;
}

void BM_GeomLayerComposite32(benchmark::State& State)
{
    TLayerPair& p = Layers();
    for (auto _ : State)
        p.Base.DrawLayer(0, 0, p.Layer, TRect{0, 0, 2048, 2048}, nullptr, false);
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomLayerComposite32)->Unit(benchmark::kMillisecond);

void BM_GeomLayerCompositeMergeAlpha32(benchmark::State& State)
{
    TLayerPair& p = Layers();
    p.Base.CreateAlphaPlane();
    p.Base.GetAlphaPlane()->FillRect(TRect{0, 0, 2048, 2048}, 128);
    for (auto _ : State)
        p.Base.DrawLayer(0, 0, p.Layer, TRect{0, 0, 2048, 2048}, nullptr, true);
    p.Base.FreeAlphaPlane();
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomLayerCompositeMergeAlpha32)->Unit(benchmark::kMillisecond);

void BM_GeomPixmanOver(benchmark::State& State)
{
    TLayerPair& p = Layers();
    TPixmanImage src(p.Layer, p.Layer.GetAlphaPlane()), dst(p.Base, nullptr);
    for (auto _ : State)
        pixman_image_composite32(PIXMAN_OP_OVER, src.Image, nullptr, dst.Image, 0, 0, 0, 0, 0, 0, 2048, 2048);
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomPixmanOver)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Scaling and rotation of 1024 x 1024.

TDIBSurface& Source32()
{
    static TDIBSurface* s = [] {
        auto* t = new TDIBSurface;
        MakePhoto(*t, 1024, 1024, 32);
        return t;
    }();
    return *s;
}

TDIBSurface& Source24()
{
    static TDIBSurface* s = [] {
        auto* t = new TDIBSurface;
        MakePhoto(*t, 1024, 1024, 24);
        return t;
    }();
    return *s;
}

// The kernels alone, as the pixman pairs run them: the destination is made outside the loop.
void ScaleNearest(benchmark::State& State, TDIBSurface& Source)
{
    TDIBSurface dst;
    dst.SetSize(2048, 2048, Source.BitCount);
    for (auto _ : State)
        dst.StretchDraw(TRect{0, 0, 2048, 2048}, Source, TRect{0, 0, 1024, 1024}, false, false, 255);
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}

void BM_GeomScaleNearest32(benchmark::State& State) { ScaleNearest(State, Source32()); }
BENCHMARK(BM_GeomScaleNearest32)->Unit(benchmark::kMillisecond);
void BM_GeomScaleNearest24(benchmark::State& State) { ScaleNearest(State, Source24()); }
BENCHMARK(BM_GeomScaleNearest24)->Unit(benchmark::kMillisecond);

// The layer's resize as the commands call it: a copy of the source, the new image made and
// the pixels stretched into it.
void BM_GeomResizeNearest24(benchmark::State& State)
{
    for (auto _ : State) {
        TDIBSurface s;
        s.Assign(&Source24());
        s.Resize(2048, 2048, false, false, NoPixelValue);
        benchmark::DoNotOptimize(s.GetBitsReadOnly());
    }
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomResizeNearest24)->Unit(benchmark::kMillisecond);

// Smoothing resamples 24-bit pixels (a 32-bit image goes through a 24-bit copy), so its pixman
// pair is the 24-bit one.
void BM_GeomResampleBilinearInto24(benchmark::State& State)
{
    TDIB out;
    out.SetAllowSwap(false);
    out.SetSize(2048, 2048, 24);
    for (auto _ : State) {
        Source24().ResampleBilinearInto(out, NoPixelValue);
        benchmark::DoNotOptimize(out.GetBitsReadOnly());
    }
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomResampleBilinearInto24)->Unit(benchmark::kMillisecond);

void BM_GeomResampleBilinear24(benchmark::State& State)
{
    for (auto _ : State) {
        auto out = Source24().ResampleBilinear(2048, 2048, NoPixelValue);
        benchmark::DoNotOptimize(out->GetBitsReadOnly());
    }
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}
BENCHMARK(BM_GeomResampleBilinear24)->Unit(benchmark::kMillisecond);

// pixman: the destination-to-source transform of a scale by 2, at the depth of its pair.
template <class TImage>
void PixmanScale(benchmark::State& State, TImage& Source, TImage& Dest, pixman_filter_t Filter)
{
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(Source.Image, &t);
    pixman_image_set_filter(Source.Image, Filter, nullptr, 0);
    for (auto _ : State)
        pixman_image_composite32(PIXMAN_OP_SRC, Source.Image, nullptr, Dest.Image, 0, 0, 0, 0, 0, 0, 2048, 2048);
    State.SetItemsProcessed(State.iterations() * 2048 * 2048);
}

void PixmanScale32(benchmark::State& State, pixman_filter_t Filter)
{
    TPixmanImage src(Source32(), nullptr), dst(2048, 2048);
    PixmanScale(State, src, dst, Filter);
}
void PixmanScale24(benchmark::State& State, pixman_filter_t Filter)
{
    TPixmanImage24 src(Source24()), dst(2048, 2048);
    PixmanScale(State, src, dst, Filter);
}

// The pair of BM_GeomScaleNearest32.
void BM_GeomPixmanScaleNearest(benchmark::State& State) { PixmanScale32(State, PIXMAN_FILTER_NEAREST); }
BENCHMARK(BM_GeomPixmanScaleNearest)->Unit(benchmark::kMillisecond);
// The pairs of BM_GeomScaleNearest24 and BM_GeomResampleBilinearInto24.
void BM_GeomPixmanScaleNearest24(benchmark::State& State) { PixmanScale24(State, PIXMAN_FILTER_NEAREST); }
BENCHMARK(BM_GeomPixmanScaleNearest24)->Unit(benchmark::kMillisecond);
void BM_GeomPixmanScaleBilinear24(benchmark::State& State) { PixmanScale24(State, PIXMAN_FILTER_BILINEAR); }
BENCHMARK(BM_GeomPixmanScaleBilinear24)->Unit(benchmark::kMillisecond);

// The bounding box of 1024 x 1024 turned by 30 degrees.
constexpr int RotSide = 1399;

void Rotate30(benchmark::State& State, bool Smooth)
{
    TDIBSurface dst;
    dst.SetSize(RotSide, RotSide, 32);
    for (auto _ : State)
        dst.DrawRotated(TRect{0, 0, RotSide, RotSide}, 1024, 1024, Source32(), nullptr, NoPixelValue, 30, 255, Smooth);
    State.SetItemsProcessed(State.iterations() * RotSide * RotSide);
}

void BM_GeomRotate30Nearest32(benchmark::State& State) { Rotate30(State, false); }
BENCHMARK(BM_GeomRotate30Nearest32)->Unit(benchmark::kMillisecond);
void BM_GeomRotate30Smooth32(benchmark::State& State) { Rotate30(State, true); }
BENCHMARK(BM_GeomRotate30Smooth32)->Unit(benchmark::kMillisecond);

void PixmanRotate(benchmark::State& State, pixman_filter_t Filter)
{
    TPixmanImage src(Source32(), nullptr), dst(RotSide, RotSide);
    const double a = 30 * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double cs = 512, cd = RotSide / 2.0;
    pixman_transform_t t{};
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(s);
    t.matrix[0][2] = pixman_double_to_fixed(cs - c * cd - s * cd);
    t.matrix[1][0] = pixman_double_to_fixed(-s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(cs + s * cd - c * cd);
    t.matrix[2][2] = pixman_fixed_1;
    pixman_image_set_transform(src.Image, &t);
    pixman_image_set_filter(src.Image, Filter, nullptr, 0);
    for (auto _ : State)
        pixman_image_composite32(PIXMAN_OP_SRC, src.Image, nullptr, dst.Image, 0, 0, 0, 0, 0, 0, RotSide, RotSide);
    State.SetItemsProcessed(State.iterations() * RotSide * RotSide);
}

void BM_GeomPixmanRotate30Nearest(benchmark::State& State) { PixmanRotate(State, PIXMAN_FILTER_NEAREST); }
BENCHMARK(BM_GeomPixmanRotate30Nearest)->Unit(benchmark::kMillisecond);
void BM_GeomPixmanRotate30Bilinear(benchmark::State& State) { PixmanRotate(State, PIXMAN_FILTER_BILINEAR); }
BENCHMARK(BM_GeomPixmanRotate30Bilinear)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Area average of 4096 x 4096 to 512 x 512.

kvbench::TImageFile& Large()
{
    static kvbench::TImageFile p("geom", [](TDIBSurface& S) { MakePhoto(S, 4096, 4096, 24); });
    return p;
}

void BM_GeomAreaAverage4096To512(benchmark::State& State)
{
    TDIBSurface& s = Large().Surface;
    for (auto _ : State) {
        auto out = s.ResampleAreaAverage(512, 512, NoPixelValue);
        benchmark::DoNotOptimize(out->GetBitsReadOnly());
    }
}
BENCHMARK(BM_GeomAreaAverage4096To512)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our whole path as the command runs it: read the file, resample, write the result.
void BM_GeomAreaAverageFileToFile(benchmark::State& State)
{
    kvbench::TImageFile& p = Large();
    for (auto _ : State) {
        TDIB bmp;
        {
            TFileStream in(p.File.Path, TFileMode::fmOpenRead);
            bmp.LoadFromStream(in);
        }
        TDIBSurface s;
        s.AssignDIB(bmp);
        s.Resize(512, 512, false, true, NoPixelValue);
        TFileStream out(p.OutFile.Path, TFileMode::fmCreate);
        s.SaveToStream(out);
    }
}
BENCHMARK(BM_GeomAreaAverageFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string ConvertCommand()
{
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

void RunConvert(benchmark::State& State, const std::string& Limits, bool Scale)
{
    kvbench::TImageFile& p = Large();
    const std::string command = ConvertCommand() + Limits + " '" + p.File.Path + "'" +
                                (Scale ? " -scale 512x512!" : "") + " 'BMP3:" + p.OutFile.Path + "' >/dev/null 2>&1";
    kvbench::RunPeerCommand(State, command, "ImageMagick's convert failed or is not installed");
}

// Magick++ on one thread (ours runs on one), the image made from the same pixels once; only
// the scale call is timed (the copy before it shares the pixels).
void BM_GeomMagickScaleInMemory(benchmark::State& State)
{
    const Magick::Image source = kvbench::MagickImageOf(Large().Surface);
    Magick::Geometry size(512, 512);
    size.aspect(true);
    for (auto _ : State) {
        Magick::Image image(source);
        image.scale(size);
        benchmark::DoNotOptimize(image.constImage());
    }
}
BENCHMARK(BM_GeomMagickScaleInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeomImageMagickScale(benchmark::State& State) { RunConvert(State, "", true); }
BENCHMARK(BM_GeomImageMagickScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_GeomImageMagickScale1Thread(benchmark::State& State) { RunConvert(State, " -limit thread 1", true); }
BENCHMARK(BM_GeomImageMagickScale1Thread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Reading and writing the file alone, to set the command's own costs apart.
void BM_GeomImageMagickCopyOnly(benchmark::State& State) { RunConvert(State, " -limit thread 1", false); }
BENCHMARK(BM_GeomImageMagickCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ours as the peer runs: our command-line tool reading the same file, resampling it as
// BM_GeomAreaAverageFileToFile does and writing the result; and copying the file alone.
void RunRastertool(benchmark::State& State, bool Scale)
{
    kvbench::TImageFile& p = Large();
    kvbench::RunPeerCommand(State,
                            kvbench::RastertoolCommand(std::string(Scale ? "scale 512 512 smooth '" : "copy '") + p.File.Path +
                                                       "' '" + p.OutFile.Path + "'"),
                            "rastertool failed");
}
void BM_GeomRastertoolScale(benchmark::State& State) { RunRastertool(State, true); }
BENCHMARK(BM_GeomRastertoolScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_GeomRastertoolCopyOnly(benchmark::State& State) { RunRastertool(State, false); }
BENCHMARK(BM_GeomRastertoolCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
