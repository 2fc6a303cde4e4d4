// The PNG codec beside libpng in the same run: decoding a 4096 x 4096 RGBA file, a 4096 x
// 4096 palette file and a 2048 x 2048 Adam7 RGB file (all written by libpng, so both
// readers get the same bytes), and encoding a 4096 x 4096 RGB image with the None and
// with the adaptive filter at zlib's default level. Encoders report "bytes" (file size).
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/bench_fixtures.h"
#include "formats/gldpng.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// libpng in memory.

struct TMemReader {
    // Borrowed, not copied: the file's bytes must stay in place until the decode that reads them
    // ends.
    const Bytes* Data;
    size_t Pos = 0;
};

// Hands libpng the next Count bytes from the TMemReader registered with png_set_read_fn, moving
// Pos on so that successive calls walk through the file.
void ReadFromMemory(png_structp Png, png_bytep Out, png_size_t Count)
{
    auto* r = static_cast<TMemReader*>(png_get_io_ptr(Png));
    // png_error does not return: it jumps to the setjmp in LibpngDecode, so a truncated file never
    // reaches the copy below.
    if (r->Pos + Count > r->Data->size())
        png_error(Png, "read past the end");
    std::memcpy(Out, r->Data->data() + r->Pos, Count);
    r->Pos += Count;
}

void WriteToMemory(png_structp Png, png_bytep Data, png_size_t Count)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(Png));
    out->insert(out->end(), Data, Data + Count);
}
// The bytes are already in the vector, so there is nothing to flush. The function still has to
// exist, because with a null one libpng falls back to its own flush, which treats the io pointer
// as a FILE.
void FlushMemory(png_structp) {}

// Rows top first, ColorType a PNG_COLOR_TYPE_*, palette of 256 entries for palette images.
Bytes LibpngEncode(int W, int H, int ColorType, const std::vector<Bytes>& Rows, bool Interlace, int Filters)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error in the calls below lands here a second time with a nonzero value; the
    // structs are freed and the error goes on as an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &out, WriteToMemory, FlushMemory);
    png_set_IHDR(png, info, png_uint_32(W), png_uint_32(H), 8, ColorType,
                 Interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i)
            palette[size_t(i)] = png_color{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    // With PNG_ALL_FILTERS libpng picks a filter row by row; with PNG_FILTER_NONE rows go to zlib
    // unfiltered.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, Filters);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_write_info(png, info);
    // png_write_image takes non-const row pointers but only reads the rows, hence the const_cast.
    // For an Adam7 file it makes the seven passes over these same full rows itself.
    std::vector<png_bytep> rows;
    for (const Bytes& r : Rows)
        rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Decodes into one buffer of rows (blue first for RGB, as the codec's bitmaps hold them).
void LibpngDecode(const Bytes& File, kvbench::TPixelBuffer& Pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng read failed");
    }
    TMemReader reader{&File};
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    // A palette image also carries the colour bit (its type is 3, the mask 2), so it is excluded
    // by name: its rows are indices, with no channels to swap.
    if (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR && png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
        png_set_bgr(png);
    // Must come before png_read_update_info, so that png_read_image combines the seven Adam7
    // passes into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Asked after the update, so it is the size of a row as delivered: 4096 RGBA pixels give
    // 16,384 bytes.
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    Pixels.Allocate(rowBytes * h);
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = Pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    // Reads on to the end of the file; the null info means that chunks after the pixels are not
    // kept.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(Pixels.data());
}

// ---------------------------------------------------------------------------
// Inputs.

// A photo-like RGB image with noise, as rows of R, G, B (and A: a diagonal ramp).
std::vector<Bytes> PhotoRows(int Side, bool Alpha)
{
    TDIBSurface s;
    kvbench::MakeTiledPhoto(s, Side, 11, 6);
    std::vector<Bytes> rows(static_cast<size_t>(Side));
    for (int y = 0; y < Side; ++y) {
        const uint8_t* src = s.GetScanLine(y);
        Bytes& r = rows[size_t(y)];
        for (int x = 0; x < Side; ++x) {
            // The surface holds blue first, PNG stores red first, so the three bytes are turned
            // round.
            r.insert(r.end(), {src[3 * x + 2], src[3 * x + 1], src[3 * x]});
            if (Alpha)
                r.push_back(uint8_t((x + y) / 32));
        }
    }
    return rows;
}

// Tiles of 16 x 16 pixels with one index each, wrapped to a byte: x = 32, y = 16 gives 2 * 7 + 13
// = 27. About a quarter of the pixels get 0 to 7 added, and the fixed seed makes each run's file
// the same.
std::vector<Bytes> PaletteRows(int Side)
{
    std::mt19937 rng(5);
    std::vector<Bytes> rows(static_cast<size_t>(Side), Bytes(static_cast<size_t>(Side)));
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            rows[size_t(y)][size_t(x)] = uint8_t(((x / 16) * 7 + (y / 16) * 13 + (rng() % 4 == 0 ? rng() % 8 : 0)) & 255);
    return rows;
}

// Encoded on first use and then kept. Both decoders ask for the file before their timed loops, so
// this cost is not measured.
const Bytes& RgbaFile()
{
    static const Bytes f = LibpngEncode(4096, 4096, PNG_COLOR_TYPE_RGBA, PhotoRows(4096, true), false, PNG_ALL_FILTERS);
    return f;
}
const Bytes& PaletteFile()
{
    static const Bytes f = LibpngEncode(4096, 4096, PNG_COLOR_TYPE_PALETTE, PaletteRows(4096), false, PNG_ALL_FILTERS);
    return f;
}
const Bytes& Adam7File()
{
    static const Bytes f = LibpngEncode(2048, 2048, PNG_COLOR_TYPE_RGB, PhotoRows(2048, false), true, PNG_ALL_FILTERS);
    return f;
}

const Bytes& FileOf(int Which) { return Which == 0 ? RgbaFile() : Which == 1 ? PaletteFile() : Adam7File(); }

// Arg: 0 RGBA, 1 palette, 2 Adam7 RGB.
void BM_PngDecodeOurs(benchmark::State& State)
{
    TMemoryStream m;
    m.Bytes() = FileOf(int(State.range(0)));
    for (auto _ : State) {
        TGLDPNG png;
        png.GetImageBitmap()->SetAllowSwap(false);
        png.GetAlphaBitmap()->SetAllowSwap(false);
        // The stream is shared by all runs, so each one has to go back to its start.
        m.SetPosition(0);
        png.LoadFromStream(m);
        benchmark::DoNotOptimize(png.GetImageBitmap()->GetBitsReadOnly());
    }
    // The rate counts compressed file bytes, as in the libpng benchmark, so the two figures
    // compare directly.
    State.SetBytesProcessed(State.iterations() * m.Size());
}
BENCHMARK(BM_PngDecodeOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpng(benchmark::State& State)
{
    // The pixel buffer is created inside the loop, so its allocation is timed, just as our side
    // builds a new TGLDPNG per run.
    const Bytes& f = FileOf(int(State.range(0)));
    for (auto _ : State) {
        kvbench::TPixelBuffer pixels;
        LibpngDecode(f, pixels);
    }
    State.SetBytesProcessed(State.iterations() * int64_t(f.size()));
}
BENCHMARK(BM_PngDecodeLibpng)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Encoding; Arg: 0 None filter, 1 adaptive.
const std::vector<Bytes>& EncodeRows()
{
    static const std::vector<Bytes> rows = PhotoRows(4096, false);
    return rows;
}

void BM_PngEncodeOurs(benchmark::State& State)
{
    // The bitmap is filled once before the timing; the loop measures SaveToStream alone.
    TGLDPNG png;
    TDIB& img = *png.GetImageBitmap();
    img.SetAllowSwap(false);
    img.SetSize(4096, 4096, 24);
    const auto& rows = EncodeRows();
    for (int y = 0; y < 4096; ++y) {
        uint8_t* dst = img.GetScanLine(y);
        const Bytes& r = rows[size_t(y)];
        // Back from red first to the blue-first order of the bitmap, undoing the swap in
        // PhotoRows.
        for (int x = 0; x < 4096; ++x)
            dst[3 * x] = r[size_t(3 * x + 2)], dst[3 * x + 1] = r[size_t(3 * x + 1)], dst[3 * x + 2] = r[size_t(3 * x)];
    }
    // The numbers run opposite to the argument: 0 selects mode 1, and 1 selects mode 0.
    png.FilterMode = State.range(0) == 0 ? 1 : 0;
    int64_t size = 0;
    for (auto _ : State) {
        // A new stream per run, so the size is that of one file and not a running total.
        TMemoryStream m;
        png.SaveToStream(m);
        size = m.Size();
    }
    State.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngEncodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngEncodeLibpng(benchmark::State& State)
{
    const int filters = State.range(0) == 0 ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    const auto& rows = EncodeRows();
    int64_t size = 0;
    // Each run creates and frees its own libpng structs, so their set-up is part of the time.
    for (auto _ : State)
        size = int64_t(LibpngEncode(4096, 4096, PNG_COLOR_TYPE_RGB, rows, false, filters).size());
    State.counters["bytes"] = double(size);
}
BENCHMARK(BM_PngEncodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
