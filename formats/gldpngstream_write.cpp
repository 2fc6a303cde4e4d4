// The PNG chunk writer: signature, header and ancillary chunks, rows converted to RGB,
// RGBA or palette bytes, filtered by the chosen mode and deflated into IDAT chunks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <zlib.h>

#include "formats/gldpngstream.h"
#include "formats/gldzlib.h"
#include "formats/sfunc.h"
#include "platform/utf8.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

// Turns a bitmap into a PNG file through the buffered big-endian stream it inherits. WritePNG
// drives the work: it settles the output format from the bitmap's depth and the alpha bitmap,
// emits the chunks before the pixels, then hands over to WriteImageData. There each scan line is
// converted, filtered against the row before it and fed to the deflater, whose output blocks come
// back through WriteChunk as IDAT chunks. Options are read from the public fields during the call,
// so they must be set beforehand. A failure raises EGLDPNG and can leave a partial file in the
// target.
constexpr uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int DefaultIdatSize = 32768;

void Append16(std::vector<uint8_t>& V, unsigned X)
{
    V.push_back(uint8_t(X >> 8));
    V.push_back(uint8_t(X));
}
void Append32(std::vector<uint8_t>& V, uint32_t X)
{
    for (int s = 24; s >= 0; s -= 8)
        V.push_back(uint8_t(X >> s));
}
void AppendText(std::vector<uint8_t>& V, std::string_view S) { V.insert(V.end(), S.begin(), S.end()); }

// Channels of 5 or 6 bits widened to 8 by repeating their high bits.
inline uint8_t Widen(int V, int Bits) { return uint8_t(Bits == 5 ? (V << 3) | (V >> 2) : (V << 2) | (V >> 4)); }

// One source row of Bits per pixel (Depth 15 or 16 at 16 bits) into the raw PNG row, left to
// right: palette rows as they are, direct colours as R, G, B and, with Alpha, 255 minus its byte.
template <int Bits>
void ConvertRow(const uint8_t* Src, int64_t Width, int Depth, const uint8_t* Alpha, uint8_t* Dst)
{
    if constexpr (Bits <= 8) {
        // Palette rows are already packed as PNG wants them, so only the used bytes are copied: 10
        // pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
        std::memcpy(Dst, Src, size_t((Width * Bits + 7) / 8));
    } else {
        using P = TPixelTraits<Bits>;
        // The step must agree with the 24 or 32 bits per pixel from which WriteImageData sized the
        // row.
        const int step = Alpha ? 4 : 3;
        for (int64_t x = 0; x < Width; ++x, Dst += step) {
            int r, g, b;
            SplitFields(Depth, P::Get(Src, int(x)), r, g, b);
            // Repeating the high bits makes full intensity reach 255: 31 of 5 bits gives 248 | 7 =
            // 255, and 16 gives 128 | 4 = 132. Green has 6 bits only at depth 16.
            if constexpr (Bits == 16) {
                r = Widen(r, 5);
                g = Widen(g, Depth == 16 ? 6 : 5);
                b = Widen(b, 5);
            }
            Dst[0] = uint8_t(r);
            Dst[1] = uint8_t(g);
            Dst[2] = uint8_t(b);
            if (Alpha)
                Dst[3] = uint8_t(255 - Alpha[x]);
        }
    }
}

using TRowConverter = void (*)(const uint8_t* Src, int64_t Width, int Depth, const uint8_t* Alpha, uint8_t* Dst);

// Picks the row converter once per image, so that the loop over pixels has no test of the bit
// count. Depths 15 and 16 share one converter and are told apart by its Depth argument.
TRowConverter RowConverterOf(int BitCount)
{
    TRowConverter f = nullptr;
    DispatchBitCount(BitCount, [&](auto bits) { f = ConvertRow<decltype(bits)::value>; });
    return f;
}

// A default TPNGTimeStamp has year 0 and so fails here, which is how an unset stamp leaves out the
// tIME chunk. Second 60 passes, as PNG allows it for leap seconds.
bool ValidTimeStamp(const TPNGTimeStamp& T)
{
    return T.Year != 0 && T.Month >= 1 && T.Month <= 12 && T.Day >= 1 && T.Day <= 31 && T.Hour < 24 &&
           T.Minute < 60 && T.Second < 61;
}

}  // namespace

// Best and Spare are references to the caller's pointers, so a better candidate is kept by
// swapping pointers instead of copying a row. Both buffers need Count + 1 bytes.
void ChooseRowFilter(int FilterMode, int SourceBits, int PNGBits, const uint8_t* Raw, const uint8_t* Prev,
                     int64_t Count, uint8_t*& Best, uint8_t*& Spare)
{
    // Filters work on whole bytes: 24 bits give a distance of 3, while depths below 8 use 1.
    const int bpp = std::max(1, PNGBits / 8);
    if (FilterMode != 0) {
        // Modes 2 to 5 are one above the PNG filter types, so mode 5 becomes type 4, Paeth.
        const int type = FilterMode >= 2 && FilterMode <= 5 ? FilterMode - 1 : pfNone;
        FilterRow(type, Raw, Prev, Best, Count, bpp);
        return;
    }
    FilterRow(pfNone, Raw, Prev, Best, Count, bpp);
    int best = ScoreFilteredRow(Best, Count + 1, PNGBits);
    // A score of -1 means at most 8 distinct byte values, or one value filling 90 percent of the
    // row. Such a row is taken at once; 4-bit images stay unfiltered whatever the score.
    if (best == -1 || SourceBits == 4)
        return;
    // Doubling the unfiltered score makes a filter prove itself on these depths: with 1500 for
    // None, another type must score above 3000 to replace it.
    if (SourceBits == 1 || SourceBits == 8)
        best *= 2;
    for (int type = pfSub; type <= pfPaeth; ++type) {
        FilterRow(type, Raw, Prev, Spare, Count, bpp);
        const int score = ScoreFilteredRow(Spare, Count + 1, PNGBits);
        if (score == -1) {
            std::swap(Best, Spare);
            return;
        }
        // A higher score is better, and a tie keeps the earlier filter type.
        if (score > best) {
            best = score;
            std::swap(Best, Spare);
        }
    }
}

TGLDPNGWriteStream::TGLDPNGWriteStream(TStream& Target, const TDIB& Bitmap)
    : TGLDCustomGraphicWriteStream(Target, Bitmap)
{
    // Starts with every entry opaque, the state in which WritePNG leaves out the tRNS chunk.
    PaletteAlpha.fill(255);
}

void TGLDPNGWriteStream::SetIdatSize(int Value)
{
    if (Value < 256 || Value > 100000)
        throw EGLDPNG("Write PNG Param: Err IDAT Size(min:256  max:100000)");
    idatSize_ = Value;
}

void TGLDPNGWriteStream::ReportProgress(TProgressStage Stage, int Percent)
{
    if (Bitmap.OnProgress)
        Bitmap.OnProgress(Stage, Percent, false, TRect{}, "");
}

// Frames the data as PNG requires: length, type, data, CRC. The CRC covers the type and the data
// but not the length. Type must point to at least four characters.
void TGLDPNGWriteStream::WriteChunk(const char* Type, const uint8_t* Data, size_t Count)
{
    WriteBE32(uint32_t(Count));
    Write(Type, 4);
    Write(Data, int64_t(Count));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(Type), 4);
    if (Count > 0)  // zlib takes a null buffer as a request for the initial value
        crc = crc32_z(crc, Data, Count);
    WriteBE32(uint32_t(crc));
}

// Builds both encodings in one pass and picks one at the end. U+00E9 alone fits in tEXt as the
// byte E9, while a single U+20AC sends the whole comment to iTXt.
void TGLDPNGWriteStream::WriteComment()
{
    if (Comment.empty())
        return;
    // Latin-1 text goes into tEXt; anything beyond Latin-1 into an uncompressed iTXt.
    std::string latin1, utf8;
    bool fits = true;
    for (size_t i = 0; i < Comment.size(); i += size_t(Utf8CharSize(Comment, i))) {
        const uint32_t c = Utf8CodeAt(Comment, i);
        fits = fits && c <= 0xFF;
        // Codes above 0xFF are truncated here, but then fits is false and this string is not used.
        latin1.push_back(char(uint8_t(c)));
        AppendUtf8Char(utf8, c);
    }
    std::vector<uint8_t> data;
    AppendText(data, "Comment");
    data.push_back(0);
    if (fits) {
        AppendText(data, latin1);
        WriteChunk("tEXt", data);
    } else {
        data.insert(data.end(), {0, 0, 0, 0});  // no compression, no language, no translation
        AppendText(data, utf8);
        WriteChunk("iTXt", data);
    }
}

// The chunk order matters: PNG wants IHDR first, gAMA, cHRM and sBIT before PLTE, bKGD and tRNS
// after PLTE, and all of these before IDAT.
void TGLDPNGWriteStream::WritePNG()
{
    if (Bitmap.GetEmpty())
        throw EGLDPNG("Write Image (PNG): Write Error");
    const int sourceBits = GetDIBColorDepth(Bitmap);
    const bool paletteOut = sourceBits <= 8;
    const TDIB* alpha = AlphaBitmap;
    // An alpha bitmap that misses one of these conditions is ignored without an error, and the
    // file is written without an alpha channel.
    const bool useAlpha = !paletteOut && alpha && alpha != &Bitmap && !alpha->GetEmpty() && alpha->BitCount == 8 &&
                          alpha->Width == Bitmap.Width && alpha->Height == Bitmap.Height;
    const int pngBits = paletteOut ? sourceBits : (useAlpha ? 32 : 24);
    ReportProgress(TProgressStage::psStarting, 0);

    Write(PNGSignature, 8);
    std::vector<uint8_t> d;
    Append32(d, uint32_t(Bitmap.Width));
    Append32(d, uint32_t(Bitmap.Height));
    d.push_back(uint8_t(paletteOut ? sourceBits : 8));
    // PNG colour types: 3 is palette, 6 is RGB with alpha, 2 is plain RGB.
    d.push_back(paletteOut ? 3 : (useAlpha ? 6 : 2));
    d.insert(d.end(), {0, 0, 0});
    WriteChunk("IHDR", d);

    const TPNGTimeStamp stamp = StampTime && Now ? Now() : TimeStamp;
    if (ValidTimeStamp(stamp)) {
        d.clear();
        Append16(d, stamp.Year);
        d.insert(d.end(), {stamp.Month, stamp.Day, stamp.Hour, stamp.Minute, stamp.Second});
        WriteChunk("tIME", d);
    }
    WriteComment();
    d.clear();
    AppendText(d, "Software");
    d.push_back(0);
    AppendText(d, "GLDPNG ver 3.4");
    WriteChunk("tEXt", d);
    // The count is given explicitly because the literal contains zero bytes.
    WriteChunk("mvNG", reinterpret_cast<const uint8_t*>("GLD3\0\0\0\0"), 8);

    // PNG stores gamma times 100000 as an integer, so 0.5 becomes 50000. Zero, negative, NaN and
    // values beyond 31 bits fail the test below and write no chunk.
    const double gamma = std::trunc(Gamma * 100000.0);
    if (gamma > 0 && gamma <= 2147483647.0) {
        d.clear();
        Append32(d, uint32_t(gamma));
        WriteChunk("gAMA", d);
    }
    if (PhysicalSize.X || PhysicalSize.Y) {
        d.clear();
        Append32(d, PhysicalSize.X);
        Append32(d, PhysicalSize.Y);
        d.push_back(PhysicalSize.Unit);
        WriteChunk("pHYs", d);
    }
    if (std::any_of(Chromaticities.begin(), Chromaticities.end(), [](uint32_t v) { return v != 0; })) {
        d.clear();
        for (uint32_t v : Chromaticities)
            Append32(d, v);
        WriteChunk("cHRM", d);
    }
    d.clear();
    // The depth of a 15 or 16 bit source takes precedence over SignificantBits. An empty vector
    // afterwards means no sBIT chunk.
    if (sourceBits == 15)
        d = {5, 5, 5};
    else if (sourceBits == 16)
        d = {5, 6, 5};
    else if (SignificantBits)
        d = {uint8_t(SignificantBits), uint8_t(SignificantBits >> 8), uint8_t(SignificantBits >> 16)};
    if (!d.empty()) {
        // With alpha the chunk needs a fourth byte. SignificantBits of 0x08050605 on a 24-bit
        // source gives 5, 6, 5, 8.
        if (useAlpha)
            d.push_back(sourceBits >= 15 && sourceBits <= 16 ? 8 : uint8_t(SignificantBits >> 24));
        WriteChunk("sBIT", d);
    }
    if (std::any_of(GifBlock.begin(), GifBlock.end(), [](uint8_t v) { return v != 0; }))
        WriteChunk("gIFg", GifBlock.data(), GifBlock.size());

    // Palette output: PLTE, then bKGD and tRNS as entries of it.
    int paletteCount = 0;
    TPaletteEntry entries[256];
    if (paletteOut) {
        paletteCount = Bitmap.GetColorCount();
        // An unusable colour count falls back to the full palette of the depth, 16 entries at 4
        // bits.
        if (paletteCount <= 0 || paletteCount > (1 << sourceBits))
            paletteCount = 1 << sourceBits;
        QuadsToPaletteEntries(Bitmap.ColorTable.data(), entries, paletteCount);
        d.clear();
        for (int i = 0; i < paletteCount; ++i)
            d.insert(d.end(), {entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
        WriteChunk("PLTE", d);
    }
    // The entry a colour value names: its flagged index or the nearest entry; -1 for none
    // or an index outside the palette.
    auto paletteIndex = [&](TPNGColor C) {
        // The flag lies above every 24-bit RGB value, so 0x1000005 means index 5 and 0x0000FF is
        // looked up as red.
        const int i = C >= PNGIndexFlag ? C - PNGIndexFlag : NearestPaletteIndexOf(entries, C, paletteCount);
        return i >= 0 && i < paletteCount ? i : -1;
    };
    // PNG stores these samples as 16 bits even at depth 8. The helper overwrites d, so earlier
    // contents must already be written.
    auto rgbSamples = [&](TPNGColor C) {
        d.clear();
        Append16(d, C & 0xFF);
        Append16(d, (C >> 8) & 0xFF);
        Append16(d, (C >> 16) & 0xFF);
    };
    if (BackgroundColor != -1) {
        if (!paletteOut) {
            rgbSamples(BackgroundColor);
            WriteChunk("bKGD", d);
        } else if (const int i = paletteIndex(BackgroundColor); i >= 0) {
            const uint8_t b = uint8_t(i);
            WriteChunk("bKGD", &b, 1);
        }
    }
    // PNG forbids tRNS in a file with an alpha channel.
    if (!useAlpha) {
        if (!paletteOut) {
            if (TransparentColor != -1) {
                rgbSamples(TransparentColor);
                WriteChunk("tRNS", d);
            }
        } else if (TransparentColor != -1) {
            if (const int i = paletteIndex(TransparentColor); i >= 0) {
                // Working on a copy keeps the PaletteAlpha option as the caller set it.
                TPNGPaletteAlpha table = PaletteAlpha;
                table[size_t(i)] = 0;
                WriteChunk("tRNS", table.data(), size_t(i + 1));
            }
        } else if (std::any_of(PaletteAlpha.begin(), PaletteAlpha.end(), [](uint8_t a) { return a != 255; })) {
            WriteChunk("tRNS", PaletteAlpha.data(), size_t(paletteCount));
        }
    }
    WriteImageData(sourceBits, useAlpha, pngBits);
    WriteChunk("IEND", nullptr, 0);
    // The base destructor does not flush, so without this call the buffered end of the file would
    // be lost.
    Flush();
    ReportProgress(TProgressStage::psEnding, 100);
}

void TGLDPNGWriteStream::WriteImageData(int SourceBits, bool UseAlpha, int PNGBits)
{
    const int width = Bitmap.Width, height = Bitmap.Height;
    const int64_t rowBytes = (int64_t(width) * PNGBits + 7) / 8;
    // The previous row starts as zeros because PNG filters the first row against an all-zero one.
    std::vector<uint8_t> raw(size_t(rowBytes), 0), prev(size_t(rowBytes), 0);
    // One byte more than the row, for the filter type in front.
    std::vector<uint8_t> a(size_t(rowBytes + 1), 0), b(size_t(rowBytes + 1), 0);
    uint8_t* best = a.data();
    uint8_t* spare = b.data();

    TGLDZDeflater deflater;
    const int outSize = idatSize_ <= 0 || idatSize_ > 262143 ? DefaultIdatSize : idatSize_;
    if (!deflater.Init(CompressionLevel, outSize,
                       [this](const uint8_t* Data, int64_t Count) { WriteChunk("IDAT", Data, size_t(Count)); }))
        throw EGLDPNG("Write Image (PNG): Write Error");
    // Height 10 reports after rows 4 and 8, as 40 and 80 percent; below height 4 each row reports.
    const int progressStep = height < 4 ? 1 : 4;
    const TRowConverter convert = RowConverterOf(Bitmap.BitCount);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        convert(Bitmap.GetScanLineReadOnly(y), width, SourceBits, UseAlpha ? AlphaBitmap->GetScanLineReadOnly(y) : nullptr,
                raw.data());
        ChooseRowFilter(FilterMode, SourceBits, PNGBits, raw.data(), prev.data(), rowBytes, best, spare);
        ok = deflater.Write(best, rowBytes + 1);
        // The row just filtered becomes the previous row without a copy; the next conversion
        // overwrites the other buffer.
        std::swap(raw, prev);
        if ((y + 1) % progressStep == 0)
            ReportProgress(TProgressStage::psRunning, int(int64_t(y + 1) * 100 / height));
    }
    // The compressor is finished and its data written even after an error.
    ok = deflater.Finish() && ok;
    if (!ok) {
        Flush();
        throw EGLDPNG("Write Image (PNG): Write Error");
    }
}

}  // namespace kv
