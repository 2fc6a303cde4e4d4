// The surface's file codecs beside their peers in the same run, on the same bytes in memory:
// a 4096 x 4096 JPEG decoded and encoded by our wrapper and by libjpeg-turbo called as djpeg
// and cjpeg call it (the wrapper's overhead); a 4096 x 4096 RGBA TIFF read by our reader and
// by libtiff's TIFFReadRGBAImage into a buffer; a 4096 x 4096 32-bit TGA read and written
// run-length encoded by our codec and by ImageMagick's coder through Magick++ (one thread).
#include <benchmark/benchmark.h>

#include <Magick++.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "bench/bench_fixtures.h"
#include "bench/bench_magick.h"
#include "formats/jpeg.h"
#include "formats/saveoption.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/classes.h"
#include "raster/dibsfc.h"

using namespace kv;

namespace {

// Photo, AlphaPlane and Flat are all made Side x Side, so a pixel (x, y) means the same place in
// each and they can be paired without bounds checks. One RGB copy takes 4096 * 4096 * 3 =
// 50,331,648 bytes.
constexpr int Side = 4096;
using Bytes = std::vector<uint8_t>;

TDIBSurface& Photo()
{
    static TDIBSurface s;
    // The comma operator drops the fill's result and yields true, so the static initialiser serves
    // as a run-once hook. It stands after s because statics in a function are initialised in the
    // order they are reached.
    static const bool made = (kvbench::MakeTiledPhoto(s, Side, 34, 6), true);
    (void)made;
    return s;
}

// The photo with an alpha plane rising left to right; for TGA a flat-coloured variant (pixel
// art: long runs) so that run-length packets matter.
TDIBSurface& AlphaPlane()
{
    static TDIBSurface p;
    static const bool made = [] {
        p.SetSize(Side, Side, 8);
        for (int y = 0; y < Side; ++y) {
            uint8_t* r = p.GetScanLine(y);
            // The ramp ends exactly on both limits: x = 0 gives 0, x = 2048 gives 127 and x = 4095
            // gives 255. The largest product, 4095 * 255, fits an int.
            for (int x = 0; x < Side; ++x)
                r[x] = uint8_t(x * 255 / (Side - 1));
        }
        return true;
    }();
    (void)made;
    return p;
}

TDIBSurface& Flat()
{
    static TDIBSurface p;
    static const bool made = [] {
        kvbench::MakeTiledPhoto(p, Side, 35, 0);
        // Colours in bands of 16 x 16 pixels, as drawn by hand.
        for (int y = 0; y < Side; ++y) {
            uint8_t* r = p.GetScanLine(y);
            // Clearing the low four bits picks the top left pixel of the block: (37, 21) takes its
            // colour from (32, 16). That corner keeps its own colour, so the later rows of the
            // block still find it although the surface is rewritten in place.
            for (int x = 0; x < Side; ++x)
                std::memcpy(r + 3 * x, p.GetScanLineReadOnly(y & ~15) + 3 * (x & ~15), 3);
        }
        return true;
    }();
    (void)made;
    return p;
}

const Bytes& JpegBytes()
{
    // Encoded on the first call and then shared by both decoding benchmarks, which ask for it
    // ahead of their timed loops. The 90 matches the quality PeerEncode sets.
    static Bytes b = [] {
        TMemoryStream m;
        WriteJpeg(Photo(), m, 90, false);
        return m.Bytes();
    }();
    return b;
}

// ---- libjpeg-turbo called directly, as djpeg and cjpeg call it -------------------------------

struct TPeerError {
    // Must stay the first member: libjpeg hands back a pointer to this manager, and PeerErrorExit
    // casts it to the whole TPeerError to reach Jump.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// libjpeg expects error_exit not to return, and its default one ends the process. Jumping back
// makes the setjmp in PeerDecode or PeerEncode return 1, which turns the error into a false
// result.
void PeerErrorExit(j_common_ptr Info) { std::longjmp(reinterpret_cast<TPeerError*>(Info->err)->Jump, 1); }

bool PeerDecode(const Bytes& In, kvbench::TPixelBuffer& Rgb)
{
    jpeg_decompress_struct info;
    TPeerError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = PeerErrorExit;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, In.data(), static_cast<unsigned long>(In.size()));
    jpeg_read_header(&info, TRUE);
    // Set between the header and the start of decompression, because jpeg_read_header fills in the
    // default decoding parameters and jpeg_start_decompress acts on them.
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    // The output sizes are valid once jpeg_start_decompress has run. With three components a row
    // takes 4096 * 3 = 12,288 bytes, with no padding between rows.
    const size_t stride = size_t(info.output_width) * size_t(info.output_components);
    Rgb.Allocate(stride * info.output_height);
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew from it
    // before each call.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = Rgb.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool PeerEncode(const Bytes& Rgb, int W, int H, Bytes& Out)
{
    jpeg_compress_struct info;
    TPeerError error;
    // A null pointer and a size of 0 tell jpeg_mem_dest to allocate the output buffer itself and
    // enlarge it as needed. The buffer then belongs to this function.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = PeerErrorExit;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(mem);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(W);
    info.image_height = JDIMENSION(H);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // quality, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast is needed because libjpeg's row type is not const; the compressor just reads
        // the pixels.
        JSAMPROW row = const_cast<JSAMPROW>(Rgb.data() + size_t(W) * 3 * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // mem and size hold their final values after jpeg_finish_compress. Destroying the compressor
    // does not release this malloc buffer, hence the copy and then the free.
    Out.assign(mem, mem + size);
    std::free(mem);
    return true;
}

void BM_JpegDecodeOurs(benchmark::State& State)
{
    const Bytes& in = JpegBytes();
    for (auto _ : State) {
        // The surface is created inside the loop, so its allocation and release are timed, as
        // those of the pixel buffer are in the libjpeg run.
        TDIBSurface s;
        ReadJpeg(s, in.data(), in.size());
        benchmark::DoNotOptimize(s.GetBitsReadOnly());
    }
}
BENCHMARK(BM_JpegDecodeOurs)->Unit(benchmark::kMillisecond);

void BM_JpegDecodeLibjpeg(benchmark::State& State)
{
    const Bytes& in = JpegBytes();
    for (auto _ : State) {
        kvbench::TPixelBuffer rgb;
        if (!PeerDecode(in, rgb))
            State.SkipWithError("libjpeg decode failed");
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_JpegDecodeLibjpeg)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeOurs(benchmark::State& State)
{
    const TDIBSurface& photo = Photo();
    for (auto _ : State) {
        TMemoryStream m;
        WriteJpeg(photo, m, 90, false);
        benchmark::DoNotOptimize(m.Memory());
        // Overwritten in each iteration, so the report shows the last size; set beside the libjpeg
        // run's counter, it shows whether the two encoders produce similar amounts of data.
        State.counters["bytes"] = double(m.Size());
    }
}
BENCHMARK(BM_JpegEncodeOurs)->Unit(benchmark::kMillisecond);

void BM_JpegEncodeLibjpeg(benchmark::State& State)
{
    // The same pixels as RGB rows, made once (cjpeg's input).
    static Bytes rgb = [] {
        Bytes b(size_t(Side) * Side * 3);
        for (int y = 0; y < Side; ++y) {
            const uint8_t* s = Photo().GetScanLineReadOnly(y);
            uint8_t* d = b.data() + size_t(y) * Side * 3;
            // Surface rows hold blue, green, red while the encoder is told JCS_RGB, so the outer
            // bytes change places: 10, 20, 30 becomes 30, 20, 10.
            for (int x = 0; x < Side; ++x)
                d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
        }
        return b;
    }();
    for (auto _ : State) {
        Bytes out;
        if (!PeerEncode(rgb, Side, Side, out))
            State.SkipWithError("libjpeg encode failed");
        benchmark::DoNotOptimize(out.data());
        State.counters["bytes"] = double(out.size());
    }
}
BENCHMARK(BM_JpegEncodeLibjpeg)->Unit(benchmark::kMillisecond);

// ---- TIFF ------------------------------------------------------------------------------------

const Bytes& TiffBytes()
{
    static Bytes b = [] {
        TMemoryStream m;
        WriteTiff(Photo(), m, &AlphaPlane());
        return m.Bytes();
    }();
    return b;
}

// libtiff on the same bytes in memory.
struct TMemTiff {
    // Borrowed, not owned: the vector has to outlive the TIFF handle that reads through it.
    const Bytes* Data;
    toff_t Pos = 0;
};
tmsize_t MemRead(thandle_t H, void* B, tmsize_t N)
{
    auto* m = static_cast<TMemTiff*>(H);
    // Cuts a request at the end of the data: with 100 bytes and Pos at 90, asking for 16 copies
    // and returns 10.
    const tmsize_t n = std::min<tmsize_t>(N, tmsize_t(m->Data->size() - m->Pos));
    std::memcpy(B, m->Data->data() + m->Pos, size_t(n));
    m->Pos += toff_t(n);
    return n;
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t H, toff_t Off, int Whence)
{
    auto* m = static_cast<TMemTiff*>(H);
    // The last case is SEEK_END. toff_t is unsigned, so a negative offset arrives wrapped and the
    // addition wraps it back: size 100 with -8 gives 92.
    m->Pos = Whence == SEEK_SET ? Off : Whence == SEEK_CUR ? m->Pos + Off : m->Data->size() + Off;
    return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t H) { return static_cast<TMemTiff*>(H)->Data->size(); }
// Zero reports that the data cannot be mapped, which leaves libtiff to fetch it through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

void BM_TiffReadRgbaOurs(benchmark::State& State)
{
    const Bytes& in = TiffBytes();
    for (auto _ : State) {
        TDIBSurface s;
        TSaveOption option;
        TBytesStream stream(in.data(), int64_t(in.size()));
        ReadTiffFile(s, stream, false, option);
        benchmark::DoNotOptimize(s.GetBitsReadOnly());
    }
}
BENCHMARK(BM_TiffReadRgbaOurs)->Unit(benchmark::kMillisecond);

void BM_TiffReadRgbaLibtiff(benchmark::State& State)
{
    const Bytes& in = TiffBytes();
    for (auto _ : State) {
        TMemTiff m{&in};
        // The m in the mode turns memory mapping off. The handle keeps the address of m, so it is
        // closed within the same iteration.
        TIFF* t = TIFFClientOpen("bench", "rm", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
        kvbench::TPixelBuffer raster;
        raster.Allocate(size_t(Side) * Side * 4);
        // The raster takes four bytes a pixel. The final 0 asks libtiff to carry on after a
        // decoding error where it can.
        if (!t || !TIFFReadRGBAImage(t, Side, Side, reinterpret_cast<uint32_t*>(raster.data()), 0))
            State.SkipWithError("libtiff read failed");
        if (t)
            TIFFClose(t);
        benchmark::DoNotOptimize(raster.data());
    }
}
BENCHMARK(BM_TiffReadRgbaLibtiff)->Unit(benchmark::kMillisecond);

// ---- TGA -------------------------------------------------------------------------------------

const Bytes& TgaBytes()
{
    static Bytes b = [] {
        TMemoryStream m;
        // The same arguments as in BM_TgaWriteRleOurs, so the reading benchmarks get the kind of
        // file that one writes.
        WriteTga(Flat(), m, NoPixelValue, &AlphaPlane(), true);
        return m.Bytes();
    }();
    return b;
}

void BM_TgaReadRleOurs(benchmark::State& State)
{
    const Bytes& in = TgaBytes();
    for (auto _ : State) {
        TDIBSurface s;
        TPixelKey key;
        TSaveOption option;
        TBytesStream stream(in.data(), int64_t(in.size()));
        ReadTga(s, stream, key, option, true);
        benchmark::DoNotOptimize(s.GetBitsReadOnly());
    }
    State.counters["bytes"] = double(in.size());
}
BENCHMARK(BM_TgaReadRleOurs)->Unit(benchmark::kMillisecond);

void BM_TgaReadRleMagick(benchmark::State& State)
{
    kvbench::StartMagick();
    const Bytes& in = TgaBytes();
    for (auto _ : State) {
        // The blob copies the bytes, so this copy is part of the timed work.
        Magick::Blob blob(in.data(), in.size());
        Magick::Image image;
        // TGA has no signature at its start to recognise it by, so the format is named before
        // reading.
        image.magick("TGA");
        image.read(blob);
        benchmark::DoNotOptimize(image.constImage());
    }
}
BENCHMARK(BM_TgaReadRleMagick)->Unit(benchmark::kMillisecond);

void BM_TgaWriteRleOurs(benchmark::State& State)
{
    // Fetching both surfaces here builds them before timing starts.
    const TDIBSurface& flat = Flat();
    const TDIBSurface& alpha = AlphaPlane();
    for (auto _ : State) {
        TMemoryStream m;
        WriteTga(flat, m, NoPixelValue, &alpha, true);
        benchmark::DoNotOptimize(m.Memory());
        State.counters["bytes"] = double(m.Size());
    }
}
BENCHMARK(BM_TgaWriteRleOurs)->Unit(benchmark::kMillisecond);

void BM_TgaWriteRleMagick(benchmark::State& State)
{
    kvbench::StartMagick();
    // The same pixels as BGRA, read into an image once; only the encoding is timed.
    Bytes bgra(size_t(Side) * Side * 4);
    for (int y = 0; y < Side; ++y) {
        const uint8_t* s = Flat().GetScanLineReadOnly(y);
        const uint8_t* a = AlphaPlane().GetScanLineReadOnly(y);
        uint8_t* d = bgra.data() + size_t(y) * Side * 4;
        // Merges the three-byte colour rows and the one-byte alpha rows into four-byte pixels, in
        // the order the "BGRA" map below names.
        for (int x = 0; x < Side; ++x)
            d[4 * x] = s[3 * x], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x + 2], d[4 * x + 3] = a[x];
    }
    Magick::Image source(Side, Side, "BGRA", Magick::CharPixel, bgra.data());
    source.compressType(Magick::RLECompression);
    source.magick("TGA");
    for (auto _ : State) {
        // The copy shares the source's pixels by reference count and takes over its format and
        // compression, so each write starts from the same image.
        Magick::Image image(source);
        Magick::Blob blob;
        image.write(&blob);
        benchmark::DoNotOptimize(blob.data());
        State.counters["bytes"] = double(blob.length());
    }
}
BENCHMARK(BM_TgaWriteRleMagick)->Unit(benchmark::kMillisecond);

}  // namespace
