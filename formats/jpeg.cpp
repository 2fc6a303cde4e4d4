// JPEG decoding and encoding over libjpeg-turbo.
//
// The library reports errors through a long jump. Each step that calls it is a function of
// its own that sets the jump point and holds no object with a destructor, so nothing is
// skipped when the jump lands; buffers live in the callers.
#include "formats/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "document/jpegerror.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// Warnings that mean the coded data is damaged end the decode as errors. A file that ends
// early is kept as the decoder gives it, the rows it has no data for in the decoder's grey, as
// other readers do; so are extra bytes between segments and odd markers.
void EmitMessage(j_common_ptr Info, int Level)
{
    if (Level >= 0)
        return;
    switch (Info->err->msg_code) {
        case JWRN_MUST_RESYNC:
            // A restart marker missing because the data ends is part of the cut.
            if (Info->err->msg_parm.i[0] != JPEG_EOI)
                JpegErrorExit(Info);
            break;
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_TOO_MUCH_DATA:
            JpegErrorExit(Info);
            break;
        default:
            break;
    }
}

void InitError(TJpegError& Error, jpeg_error_mgr*& Slot)
{
    InitJpegError(Error, Slot);
    Error.Manager.emit_message = EmitMessage;
}

// Stops a progressive file after JpegMaxScans scans.
void ScanLimit(j_common_ptr Info)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(Info);
    if (d->is_decompressor && d->input_scan_number > JpegMaxScans) {
        std::snprintf(reinterpret_cast<TJpegError*>(Info->err)->Message, JMSG_LENGTH_MAX,
                      "more than %d scans", JpegMaxScans);
        std::longjmp(reinterpret_cast<TJpegError*>(Info->err)->Jump, 1);
    }
}

struct TJpegDecoder {
    jpeg_decompress_struct Info;
    TJpegError Error;
    jpeg_progress_mgr Progress;
    bool Created = false;
};

// Reads the header and chooses the output: BGR for colour, grey for grey files, CMYK for
// CMYK and YCCK files.
bool DecodeHeader(TJpegDecoder& D, const uint8_t* Data, size_t Size)
{
    InitError(D.Error, D.Info.err);
    if (setjmp(D.Error.Jump))
        return false;
    jpeg_create_decompress(&D.Info);
    D.Created = true;
    D.Info.mem->max_memory_to_use = long(JpegMaxMemory);
    D.Progress.progress_monitor = ScanLimit;
    D.Info.progress = &D.Progress;
    jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
    jpeg_read_header(&D.Info, TRUE);
    switch (D.Info.jpeg_color_space) {
        case JCS_GRAYSCALE: D.Info.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: D.Info.out_color_space = JCS_CMYK; break;
        default: D.Info.out_color_space = JCS_EXT_BGR; break;
    }
    D.Info.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&D.Info);
    return true;
}

// Decodes every row: BGR straight into Rows, grey and CMYK through Scratch (one row of
// output components per pixel), converted by Convert.
bool DecodeRows(TJpegDecoder& D, uint8_t* const* Rows, uint8_t* Scratch, void (*Convert)(const uint8_t*, uint8_t*, int))
{
    if (setjmp(D.Error.Jump))
        return false;
    jpeg_start_decompress(&D.Info);
    const int w = int(D.Info.output_width);
    while (D.Info.output_scanline < D.Info.output_height) {
        const int y = int(D.Info.output_scanline);
        if (!Convert) {
            JSAMPARRAY rows = const_cast<JSAMPARRAY>(reinterpret_cast<const JSAMPROW*>(Rows + y));
            if (jpeg_read_scanlines(&D.Info, rows, D.Info.output_height - JDIMENSION(y)) == 0)
                ERREXIT(&D.Info, JERR_INPUT_EMPTY);
        } else {
            JSAMPROW row = Scratch;
            if (jpeg_read_scanlines(&D.Info, &row, 1) != 1)
                ERREXIT(&D.Info, JERR_INPUT_EMPTY);
            Convert(Scratch, Rows[y], w);
        }
    }
    jpeg_finish_decompress(&D.Info);
    return true;
}

void GreyToBGR(const uint8_t* S, uint8_t* D, int W)
{
    for (int x = 0; x < W; ++x, D += 3)
        D[0] = D[1] = D[2] = S[x];
}

// Adobe CMYK as libjpeg gives it (stored inverted): each channel is its value times K / 255,
// rounded to nearest.
void CmykToBGR(const uint8_t* S, uint8_t* D, int W)
{
    for (int x = 0; x < W; ++x, S += 4, D += 3) {
        const int k = S[3];
        D[2] = uint8_t((S[0] * k * 2 + 255) / 510);
        D[1] = uint8_t((S[1] * k * 2 + 255) / 510);
        D[0] = uint8_t((S[2] * k * 2 + 255) / 510);
    }
}

}  // namespace

void ReadJpeg(TDIBSurface& Surface, const uint8_t* Data, size_t Size)
{
    Surface.Clear();
    TJpegDecoder d{};
    struct TDestroy {
        TJpegDecoder& D;
        ~TDestroy()
        {
            if (D.Created)
                jpeg_destroy_decompress(&D.Info);
        }
    } destroy{d};
    if (!Data || Size == 0)
        throw EInvalidGraphic("Damaged JPEG file: no data");
    if (!DecodeHeader(d, Data, Size))
        throw EInvalidGraphic(Format("Damaged JPEG file: %s", d.Error.Message));
    const int64_t w = d.Info.output_width, h = d.Info.output_height;
    if (w <= 0 || h <= 0 || w > MaxImageSide || h > MaxImageSide)
        throw EInvalidGraphic(Format("Damaged JPEG file: an image of %lld x %lld pixels", static_cast<long long>(w),
                                     static_cast<long long>(h)));
    CheckReaderPixels(w, h);
    Surface.SetSize(int(w), int(h), 24);
    TRowsInUse pin(Surface);
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < int(h); ++y)
        rows[size_t(y)] = Surface.GetScanLine(y);
    void (*convert)(const uint8_t*, uint8_t*, int) = nullptr;
    std::vector<uint8_t> scratch;
    if (d.Info.out_color_space == JCS_GRAYSCALE)
        convert = GreyToBGR;
    else if (d.Info.out_color_space == JCS_CMYK)
        convert = CmykToBGR;
    if (convert)
        scratch.resize(size_t(w) * size_t(d.Info.output_components));
    if (!DecodeRows(d, rows.data(), scratch.data(), convert)) {
        Surface.Clear();
        throw EInvalidGraphic(Format("Damaged JPEG file: %s", d.Error.Message));
    }
}

void ReadJpeg(TDIBSurface& Surface, TStream& Stream)
{
    const int64_t n = Stream.Remaining();
    if (n <= 0)
        throw EInvalidGraphic("Damaged JPEG file: no data");
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    Stream.ReadBuffer(bytes.data(), n);
    ReadJpeg(Surface, bytes.data(), bytes.size());
}

// ---- Encoding -------------------------------------------------------------------------------

namespace {

struct TJpegEncoder {
    jpeg_compress_struct Info;
    TJpegError Error;
    unsigned char* Out = nullptr;
    unsigned long OutSize = 0;
    bool Created = false;
};

// Feeds Height rows: Next(y) gives row y in the input colour space set by the caller.
bool EncodeRows(TJpegEncoder& E, int Width, int Height, bool Bgrx, int Quality, bool Progressive,
                const uint8_t* (*Next)(void*, int), void* Context)
{
    InitError(E.Error, E.Info.err);
    if (setjmp(E.Error.Jump))
        return false;
    jpeg_create_compress(&E.Info);
    E.Created = true;
    jpeg_mem_dest(&E.Info, &E.Out, &E.OutSize);
    E.Info.image_width = JDIMENSION(Width);
    E.Info.image_height = JDIMENSION(Height);
    E.Info.input_components = Bgrx ? 4 : 3;
    E.Info.in_color_space = Bgrx ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(&E.Info);
    jpeg_set_quality(&E.Info, Quality, TRUE);
    // 4:2:0: luminance sampled 2 x 2, the colour differences once.
    E.Info.comp_info[0].h_samp_factor = 2;
    E.Info.comp_info[0].v_samp_factor = 2;
    E.Info.comp_info[1].h_samp_factor = E.Info.comp_info[1].v_samp_factor = 1;
    E.Info.comp_info[2].h_samp_factor = E.Info.comp_info[2].v_samp_factor = 1;
    E.Info.dct_method = JDCT_ISLOW;
    if (Progressive)
        jpeg_simple_progression(&E.Info);
    jpeg_start_compress(&E.Info, TRUE);
    while (E.Info.next_scanline < E.Info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Next(Context, int(E.Info.next_scanline)));
        jpeg_write_scanlines(&E.Info, &row, 1);
    }
    jpeg_finish_compress(&E.Info);
    return true;
}

struct TRowSource {
    const TDIB* Bitmap;
    TRowFormat Format;
    std::vector<uint32_t> Colors;
};

const uint8_t* DirectRow(void* C, int Y) { return static_cast<TRowSource*>(C)->Bitmap->GetScanLineReadOnly(Y); }

const uint8_t* ConvertedRow(void* C, int Y)
{
    auto* s = static_cast<TRowSource*>(C);
    DecodeRowAt(s->Bitmap->GetScanLineReadOnly(Y), s->Bitmap->Width, s->Format, s->Colors.data());
    return reinterpret_cast<const uint8_t*>(s->Colors.data());  // 0x00RRGGBB: B, G, R, 0 in memory
}

}  // namespace

void WriteJpeg(const TDIB& Bitmap, TStream& Stream, int Quality, bool Progressive)
{
    if (Bitmap.GetEmpty() || Bitmap.Width <= 0 || Bitmap.Height <= 0)
        throw EInvalidGraphicOperation("Cannot write an empty image as JPEG");
    TRowsInUse pin(Bitmap);
    uint32_t lut[256];
    ColorTableValues(Bitmap.ColorTable, lut);
    TRowSource source{&Bitmap, MakeRowFormat(Bitmap.BitCount, Bitmap.ImageChannelFormat, lut), {}};
    const bool direct = Bitmap.BitCount == 24;
    if (!direct)
        source.Colors.resize(size_t(Bitmap.Width));
    TJpegEncoder e{};
    struct TDestroy {
        TJpegEncoder& E;
        ~TDestroy()
        {
            if (E.Created)
                jpeg_destroy_compress(&E.Info);
            std::free(E.Out);
        }
    } destroy{e};
    if (!EncodeRows(e, Bitmap.Width, Bitmap.Height, !direct, std::clamp(Quality, 1, 100), Progressive,
                    direct ? DirectRow : ConvertedRow, &source))
        throw EInvalidGraphicOperation(Format("Cannot write JPEG data: %s", e.Error.Message));
    Stream.WriteBuffer(e.Out, int64_t(e.OutSize));
}

// ---- The progressive test -------------------------------------------------------------------

bool IsProgressiveJpegData(const uint8_t* Data, size_t Size)
{
    if (Size < 2 || Data[0] != 0xFF || Data[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 2 <= Size) {
        if (Data[at] != 0xFF)
            return false;
        const uint8_t m = Data[at + 1];
        at += 2;
        if (m == 0xFF) {  // fill byte before a marker
            --at;
            continue;
        }
        if (m == 0xC2)
            return true;
        // The start of scan, the end of image and any other start of frame end the walk.
        if (m == 0xD9 || m == 0xDA || ((m & 0xF0) == 0xC0 && m != 0xC4 && m != 0xC8 && m != 0xCC))
            return false;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7))  // markers without a length
            continue;
        if (at + 2 > Size)
            return false;
        const size_t length = size_t(Data[at]) << 8 | Data[at + 1];
        if (length < 2)
            return false;
        at += length;
    }
    return false;
}

bool IsProgressiveJpeg(const std::string& FileName)
{
    // The segments before the first frame are small: the first 1 MiB holds them, or the
    // file's own walk ends there.
    std::vector<uint8_t> head;
    try {
        TFileStream f(FileName, TFileMode::fmOpenRead);
        head.resize(size_t(std::min<int64_t>(f.GetSize(), int64_t(1) << 20)));
        head.resize(size_t(f.Read(head.data(), int64_t(head.size()))));
    } catch (const EStreamError&) {
        return false;
    }
    return IsProgressiveJpegData(head.data(), head.size());
}

// ---- The graphic ----------------------------------------------------------------------------

TJPEGImage::TJPEGImage() { bitmap_.SetAllowSwap(false); }
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(const TPersistent* Source)
{
    if (Source == this)
        return;
    if (auto* j = dynamic_cast<const TJPEGImage*>(Source)) {
        bitmap_.AssignDIB(j->bitmap_);
        data_ = j->data_;
        CompressionQuality = j->CompressionQuality;
        ProgressiveEncoding = j->ProgressiveEncoding;
    } else if (auto* b = dynamic_cast<const TDIB*>(Source)) {
        bitmap_.AssignDIB(*b);
        data_.clear();
    } else if (!Source) {
        bitmap_.Clear();
        data_.clear();
    } else {
        TGraphic::Assign(Source);
        return;
    }
    Changed();
}

void TJPEGImage::AssignTo(TPersistent* Dest) const
{
    if (auto* d = dynamic_cast<TDIB*>(Dest)) {
        d->Assign(&bitmap_);
        return;
    }
    TGraphic::AssignTo(Dest);
}

void TJPEGImage::LoadFromStream(TStream& Stream)
{
    const int64_t n = Stream.Remaining();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(n, 0)));
    Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    ReadJpeg(bitmap_, bytes.data(), bytes.size());
    data_ = std::move(bytes);
    ProgressiveEncoding = IsProgressiveJpegData(data_.data(), data_.size());
    Changed();
}

void TJPEGImage::Compress()
{
    TMemoryStream m;
    WriteJpeg(bitmap_, m, CompressionQuality, ProgressiveEncoding);
    data_ = std::move(m.Bytes());
}

void TJPEGImage::SaveToStream(TStream& Stream) const
{
    if (data_.empty())
        const_cast<TJPEGImage*>(this)->Compress();
    Stream.WriteBuffer(data_.data(), int64_t(data_.size()));
}

void TJPEGImage::SaveToFile(const std::string& FileName)
{
    SaveFileSafely(FileName, [&](TStream& S) { SaveToStream(S); });
}

void TJPEGImage::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE)
{
    throw EInvalidGraphicOperation("JPEG images are not read from the clipboard");
}

void TJPEGImage::SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) const
{
    throw EInvalidGraphicOperation("JPEG images are not placed on the clipboard");
}

}  // namespace kv
