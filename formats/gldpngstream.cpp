// The PNG chunk reader: signature, chunk loop, header and ancillary chunks, and the image
// data inflated row by row straight into the target bitmap (interlaced files pass by pass).
#include "formats/gldpngstream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "formats/gldzlib.h"
#include "formats/sfunc.h"
#include "platform/utf8.h"
#include "raster/pixeltraits.h"
#include "raster/rows.h"

namespace kv {

namespace {

constexpr uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int64_t MaxChunkLength = 0x7FFFFFFF;
// The most compressed input handed to the inflater in one call.
constexpr int64_t InflateInputSize = 32768;

constexpr uint32_t ChunkType(const char* T)
{
    // Built high byte first, so a type read with ReadBE32 compares directly: "IHDR" is 0x49484452.
    // The uint8_t casts prevent sign extension where char is signed.
    return (uint32_t(uint8_t(T[0])) << 24) | (uint32_t(uint8_t(T[1])) << 16) | (uint32_t(uint8_t(T[2])) << 8) |
           uint8_t(T[3]);
}
constexpr uint32_t ctIHDR = ChunkType("IHDR"), ctPLTE = ChunkType("PLTE"), ctIDAT = ChunkType("IDAT"),
                   ctIEND = ChunkType("IEND"), cttRNS = ChunkType("tRNS"), ctbKGD = ChunkType("bKGD"),
                   ctsBIT = ChunkType("sBIT"), ctgAMA = ChunkType("gAMA"), cttEXt = ChunkType("tEXt"),
                   ctiTXt = ChunkType("iTXt");

[[noreturn]] void Raise(const char* Text) { throw EGLDPNG(Text); }
[[noreturn]] void RaiseReadError() { Raise("Read Image (PNG): Read Error"); }
[[noreturn]] void RaiseChunkLength() { Raise("PNG LoadStream: Error Chunk Length"); }

// The whole Text as well-formed UTF-8: bytes that start no valid sequence stand for the
// Latin-1 character of their value.
std::string ToUtf8(std::string_view Text, bool Latin1)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const int n = Latin1 ? 1 : Utf8CharSize(Text, i);
        const uint32_t c = Latin1 ? uint8_t(Text[i]) : Utf8CodeAt(Text, i);
        // ASCII and valid multi-byte sequences are copied as they are; a lone high byte is encoded
        // anew. Latin-1 0xE9, for example, becomes the two bytes C3 A9.
        if (c < 0x80 || (!Latin1 && n > 1))
            out.append(Text.substr(i, size_t(n)));
        else
            AppendUtf8Char(out, c);
        i += size_t(n);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Row conversion: N pixels of an unfiltered PNG row into the target's packed row and,
// for files with alpha, 255 - alpha into an 8-bit row.

using TRowConverter = void (*)(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t* Alpha);

template <int Bits>
void CopyRow(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t*)
{
    // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    std::memcpy(Dst, Src, size_t((N * Bits + 7) / 8));
}

void TwoBitsToNibbles(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t*)
{
    // The leftmost pixel sits in the top bits, so the shifts run 6, 4, 2, 0. An even pixel writes
    // the whole byte and thereby clears the low nibble, into which the next odd pixel is merged;
    // going left to right is therefore required. The source byte 0x1B (values 0, 1, 2, 3) becomes
    // 0x01 0x23.
    for (int64_t x = 0; x < N; ++x) {
        const int v = (Src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        if (x & 1)
            Dst[x >> 1] = uint8_t(Dst[x >> 1] | v);
        else
            Dst[x >> 1] = uint8_t(v << 4);
    }
}

void Grey16Row(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t*)
{
    // 16-bit samples are big-endian, so the first byte of each pair is the high one and the low
    // one is dropped: 0x80FF gives 0x80.
    for (int64_t x = 0; x < N; ++x)
        Dst[x] = Src[2 * x];
}

template <int S>
void GreyAlphaRow(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t* Alpha)
{
    // S is the number of bytes in a sample, so Src[0] and Src[S] are the high bytes of grey and
    // alpha. An opaque alpha of 255 is stored as 0.
    for (int64_t x = 0; x < N; ++x, Src += 2 * S) {
        Dst[x] = Src[0];
        Alpha[x] = uint8_t(255 - Src[S]);
    }
}

template <int S, bool A>
void RGBRow(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t* Alpha)
{
    constexpr int step = (A ? 4 : 3) * S;
    int64_t x = 0;
    if constexpr (S == 1 && !A) {
        // The block routine converts as many leading pixels as it can and returns their number;
        // the loop below finishes the rest, or does the whole row when there is no such routine.
        if (const auto swap = Rows().SwapRB24Blocks) {
            x = swap(Dst, Src, int(N));
            Src += 3 * x, Dst += 3 * x;
        }
    }
    for (; x < N; ++x, Src += step, Dst += 3) {
        // The file has red, green, blue; the bitmap wants blue, green, red. With 16-bit samples
        // each index lands on a high byte.
        Dst[0] = Src[2 * S];
        Dst[1] = Src[S];
        Dst[2] = Src[0];
        if constexpr (A)
            Alpha[x] = uint8_t(255 - Src[3 * S]);
    }
}

// RGBA samples into 32-bit pixels with the alpha in the fourth byte.
template <int S>
void RGBARow(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t*)
{
    for (int64_t x = 0; x < N; ++x, Src += 4 * S, Dst += 4) {
        Dst[0] = Src[2 * S];
        Dst[1] = Src[S];
        Dst[2] = Src[0];
        // Alpha is stored as it is here, not as 255 minus alpha as in the separate alpha bitmap.
        Dst[3] = Src[3 * S];
    }
}

template <int S, bool A>
void RGB565Row(const uint8_t* Src, int64_t N, uint8_t* Dst, uint8_t* Alpha)
{
    constexpr int step = (A ? 4 : 3) * S;
    for (int64_t x = 0; x < N; ++x, Src += step, Dst += 2) {
        // Keeps the top 5, 6 and 5 bits. Red 255, green 128, blue 0 gives 0xF800 | 0x0400 =
        // 0xFC00, stored low byte first as 00 FC.
        const unsigned v = ((Src[0] >> 3) << 11) | ((Src[S] >> 2) << 5) | (Src[2 * S] >> 3);
        Dst[0] = uint8_t(v);
        Dst[1] = uint8_t(v >> 8);
        if constexpr (A)
            Alpha[x] = uint8_t(255 - Src[3 * S]);
    }
}

// The row of grey or palette samples of 1, 2, 4 or 8 bits: copied, 2-bit values into
// nibbles. False for other depths.
bool IndexedRow(int Depth, TRowConverter& Convert, int& TargetBits)
{
    switch (Depth) {
    case 1:
        Convert = CopyRow<1>, TargetBits = 1;
        return true;
    case 2:
        // Widening keeps the values 0 to 3, so they still select the same colour table entries.
        Convert = TwoBitsToNibbles, TargetBits = 4;
        return true;
    case 4:
        Convert = CopyRow<4>, TargetBits = 4;
        return true;
    case 8:
        Convert = CopyRow<8>, TargetBits = 8;
        return true;
    }
    return false;
}

// Puts N pixels of a packed row at columns Start, Start + Step, ... of a row.
template <int Bits>
void ScatterPixels(const uint8_t* Src, int64_t N, uint8_t* Dst, int64_t Start, int64_t Step)
{
    using P = TPixelTraits<Bits>;
    // With Start 4 and Step 8, source pixels 0 and 1 land in columns 4 and 12. Other columns keep
    // their contents, which is what lets the passes build up one row together.
    for (int64_t i = 0; i < N; ++i)
        P::Set(Dst, int(Start + i * Step), P::Get(Src, int(i)));
}

using TScatter = void (*)(const uint8_t* Src, int64_t N, uint8_t* Dst, int64_t Start, int64_t Step);

TScatter ScatterOf(int BitCount)
{
    TScatter f = nullptr;
    // The depth known only at run time becomes a template argument once per image, so the row loop
    // needs no further choice by depth.
    DispatchBitCount(BitCount, [&](auto bits) { f = ScatterPixels<decltype(bits)::value>; });
    return f;
}

// 255 minus the table's alpha of every pixel's index, for a palette bitmap of Bits.
template <int Bits>
void FillPaletteAlpha(const TDIB& Image, const TPNGPaletteAlpha& Table, TDIB& Alpha)
{
    using P = TPixelTraits<Bits>;
    // Alpha must already have the image's size and 8 bits a pixel; ReadImageData sets it up when a
    // palette needs it.
    for (int y = 0; y < Image.Height; ++y) {
        const uint8_t* src = Image.GetScanLineReadOnly(y);
        uint8_t* dst = Alpha.GetScanLine(y);
        for (int x = 0; x < Image.Width; ++x)
            dst[x] = uint8_t(255 - Table[P::Get(src, x)]);
    }
}

// One interlace pass: its first column and row and the distances between its pixels.
struct TAdam7Pass {
    int Column, ColumnStep, Row, RowStep;
};
// In file order. An 8 x 8 image is split into 1, 1, 2, 4, 8, 16 and 32 pixels, 64 in all, so each
// pixel comes exactly once.
constexpr TAdam7Pass Adam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                 {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// The one fully transparent entry of a table whose entries are all 0 or 255; -1 otherwise.
int SingleTransparentIndex(const TPNGPaletteAlpha& Table)
{
    // Returns -1 for a partly transparent entry, for a second zero and also for a table that is
    // opaque throughout. The callers answer -1 by using an alpha bitmap.
    int index = -1;
    for (int i = 0; i < 256; ++i) {
        const uint8_t a = Table[size_t(i)];
        if (a != 0 && a != 255)
            return -1;
        if (a == 0) {
            if (index >= 0)
                return -1;
            index = i;
        }
    }
    return index;
}

// Counts the positions Start, Start + Step, ... below Size. Size 10, Start 4, Step 8 gives 13 / 8
// = 1, as column 12 lies outside; Size 4 gives 0.
int64_t PassSize(int64_t Size, int Start, int Step) { return Size > Start ? (Size - Start + Step - 1) / Step : 0; }

}  // namespace

// ---------------------------------------------------------------------------

TGLDPNGReadStream::TGLDPNGReadStream(TStream& Source, TDIB& Bitmap, TDIB& AlphaBitmap)
    : TGLDCustomGraphicReadStream(Source, 0, Bitmap), alpha_(AlphaBitmap)
{
    // A tRNS chunk may be shorter than the palette; entries it does not cover stay opaque.
    paletteAlpha_.fill(255);
}

bool TGLDPNGReadStream::ReadChunkHeader(TChunk& Chunk)
{
    // Too few bytes for a header count as the end of the file, not as an error, and the leftover
    // is consumed.
    if (Remaining() < 8) {
        Skip(Remaining());
        return false;
    }
    Chunk.Length = ReadBE32();
    Chunk.Type = ReadBE32();
    if (int64_t(Chunk.Length) > MaxChunkLength)
        RaiseChunkLength();
    // The length is reduced to what is there, so later reads and buffers stay within the source. A
    // length of 1000 with 400 bytes left becomes 400 with Cut set.
    Chunk.Cut = int64_t(Chunk.Length) > Remaining();
    if (Chunk.Cut) {
        Chunk.Length = uint32_t(Remaining());
        ChunkCut = true;
    }
    return true;
}

void TGLDPNGReadStream::ReportProgress(TProgressStage Stage, int Percent)
{
    if (Bitmap.OnProgress)
        Bitmap.OnProgress(Stage, Percent, false, TRect{}, "");
}

void TGLDPNGReadStream::ReadPNG()
{
    // Cleared before anything is checked, so no alpha from an earlier load can be taken for this
    // file's.
    alpha_.Clear();
    uint8_t sig[8];
    if (Read(sig, 8) != 8 || std::memcmp(sig, PNGSignature, 8) != 0)
        Raise("PNG LoadStream: Not PNG Format");
    ReportProgress(TProgressStage::psStarting, 0);
    std::vector<uint8_t> data;
    TChunk chunk;
    // Chunks are handled in file order, and the handlers rely on that: the header must precede
    // image data, and a palette its tRNS. Running out of chunks ends the loop just as IEND does,
    // so a file without IEND still loads if it had image data.
    while (ReadChunkHeader(chunk)) {
        // Of a chunk that the end of the data cuts only image data is of use.
        if (chunk.Type == ctIEND || (chunk.Cut && chunk.Type != ctIDAT))
            break;
        int64_t left = chunk.Length;
        if (chunk.Type == ctIDAT) {
            // Image data that turns up after the image was decoded is skipped whole, as left still
            // holds its full length.
            if (!haveImage_) {
                if (!haveHeader_)
                    RaiseReadError();
                ReadImageData(chunk.Length);
                // ReadImageData moves through consecutive IDAT chunks by itself. What counts here
                // is the unread rest of the last one it entered, not of the one found by this
                // loop.
                left = chunkLeft_;
            }
        } else if (chunk.Type == ctIHDR || chunk.Length <= PNGMaxTextBytes) {
            // Chunks above the text limit are skipped unread; of a header only its 13 bytes count.
            const int64_t take = chunk.Type == ctIHDR ? std::min<int64_t>(chunk.Length, 13) : chunk.Length;
            // The allocation is limited by the text limit and by the clamping to what remains in
            // the source.
            data.resize(size_t(take));
            Read(data.data(), take);
            left = chunk.Length - take;
            if (chunk.Type == ctIHDR)
                HandleHeader(data);
            else
                HandleChunk(chunk.Type, data);
        }
        Skip(left + 4);  // the rest of the data and the CRC, which is not checked
    }
    if (!haveImage_)
        RaiseReadError();
    // Has to wait for the rows, since the palette alpha is looked up from the finished pixels. It
    // can also set TransparentColor and HasAlpha, which the next test reads.
    ApplyPaletteAlpha();
    if (!HasAlpha && TransparentColor != -1 && !DataEndedEarly)
        Bitmap.SetTransparent(true);
    ReportProgress(TProgressStage::psEnding, 100);
    Finish();
}

void TGLDPNGReadStream::HandleHeader(const std::vector<uint8_t>& Data)
{
    // A second header could change size and depth after other chunks have been read by them, so it
    // ends the load.
    if (haveHeader_)
        Raise("Read Header(PNG): appear two IHDR");
    // A short header is padded with zeros. If only width and height are present, the depth becomes
    // 0, which ReadImageData rejects.
    uint8_t h[13] = {};
    if (!Data.empty())
        std::memcpy(h, Data.data(), std::min<size_t>(Data.size(), 13));
    width_ = PeekU32BE(h);
    height_ = PeekU32BE(h + 4);
    fileBitDepth_ = h[8];
    const int type = h[9];
    // Leaves types 0, 2, 3, 4 and 6. Bit 2 is then split off as the alpha flag, so type 6 becomes
    // colour type 2 with alpha and type 4 becomes grey with alpha; later code sees only 0, 2 or 3.
    if ((type & 7) == 1 || (type & 7) == 5 || (type & 7) == 7 || type > 7)
        Raise("Read Header(PNG): Error ColorType");
    HasAlpha = (type & 4) != 0;
    colorType_ = type & ~4;
    if (h[10] >= 2)
        Raise("Read Header(PNG): not support Compression");
    if (h[11] >= 2)
        Raise("Read Header(PNG): not supprt Filter");
    if (h[12] >= 2)
        Raise("Read Header(PNG): not interlace type");
    interlaceMethod_ = h[12];
    // Tested as unsigned values before ReadImageData casts them to int.
    if (width_ == 0 || height_ == 0 || width_ > uint32_t(MaxImageSide) || height_ > uint32_t(MaxImageSide))
        Raise("Read Header(PNG): Error Image Size");
    CheckReaderPixels(width_, height_);
    haveHeader_ = true;
    Interlaced = interlaceMethod_ == 1;
    Grayscale = colorType_ == 0;
}

uint8_t TGLDPNGReadStream::Sample8(const uint8_t* P) const
{
    // tRNS and bKGD hold each sample in two bytes whatever the depth; the caller makes sure both
    // exist. 16-bit samples keep the high byte and 8-bit ones the low byte. Smaller grey values
    // are stretched to 0 to 255: at depth 4 the value 7 becomes 7 * 17 = 119, at depth 2 the value
    // 1 becomes 85.
    const unsigned v = PeekU16BE(P);
    if (fileBitDepth_ == 16)
        return uint8_t(v >> 8);
    if ((fileBitDepth_ == 1 || fileBitDepth_ == 2 || fileBitDepth_ == 4) && colorType_ == 0) {
        const unsigned max = (1u << fileBitDepth_) - 1;
        return uint8_t((v & max) * (255 / max));
    }
    return uint8_t(v);
}

void TGLDPNGReadStream::SampleColor(const uint8_t* P, size_t N, TPNGColor& Color) const
{
    // Red goes into the low byte, so pure red is 0x0000FF. Data too short for the colour type
    // leaves Color as it was.
    if (colorType_ == 0 && N >= 2) {
        const uint32_t g = Sample8(P);
        Color = TPNGColor(g | (g << 8) | (g << 16));
    } else if (colorType_ == 2 && N >= 6) {
        Color = TPNGColor(Sample8(P) | (Sample8(P + 2) << 8) | (Sample8(P + 4) << 16));
    }
}

void TGLDPNGReadStream::AppendComment(const std::string& Text)
{
    // Each text ends with a line break, and a later one is preceded by another, which leaves a
    // blank line between them: "A" then "B" gives "A\r\n\r\nB\r\n".
    if (Text.empty())
        return;
    std::string add;
    if (!Comment.empty())
        add = "\r\n";
    add += Text;
    add += "\r\n";
    // Grows to at most PNGMaxTextBytes, cut at a character boundary.
    if (int64_t(Comment.size() + add.size()) > PNGMaxTextBytes) {
        size_t keep = 0;
        // Earlier calls keep Comment within the limit, so this cannot wrap. With 5 bytes of room
        // and characters of 3 bytes, only the first is kept, since two would need 6.
        const size_t room = size_t(PNGMaxTextBytes) - Comment.size();
        while (keep < add.size()) {
            const size_t n = size_t(Utf8CharSize(add, keep));
            if (keep + n > room)
                break;
            keep += n;
        }
        add.resize(keep);
    }
    Comment += add;
}

void TGLDPNGReadStream::HandleChunk(uint32_t Type, const std::vector<uint8_t>& Data)
{
    const size_t n = Data.size();
    const uint8_t* d = Data.data();
    // Handled before the test for header and image below, so comments count wherever they stand in
    // the file. Only the exact keyword "Comment" with its closing zero is accepted.
    if (Type == cttEXt || Type == ctiTXt) {
        const auto* zero = static_cast<const uint8_t*>(std::memchr(d, 0, n));
        if (!zero || std::string_view(reinterpret_cast<const char*>(d), size_t(zero - d)) != "Comment")
            return;
        size_t pos = size_t(zero - d) + 1;
        // tEXt is Latin-1 by definition, iTXt is UTF-8, hence the different last argument.
        if (Type == cttEXt) {
            AppendComment(ToUtf8(std::string_view(reinterpret_cast<const char*>(d + pos), n - pos), true));
            return;
        }
        // iTXt: compression flag and method, language tag, translated keyword, text.
        if (n - pos < 2 || d[pos] != 0)
            return;  // compressed international text is not read
        pos += 2;
        // Steps over the language tag and the translated keyword, each closed by a zero byte. If
        // one is not closed, the text is dropped.
        for (int field = 0; field < 2; ++field) {
            const auto* end = static_cast<const uint8_t*>(std::memchr(d + pos, 0, n - pos));
            if (!end)
                return;
            pos = size_t(end - d) + 1;
        }
        AppendComment(ToUtf8(std::string_view(reinterpret_cast<const char*>(d + pos), n - pos), false));
        return;
    }
    // What follows describes the image: it is interpreted by the colour type and must be known
    // before ReadImageData picks formats, so it is ignored too early or too late.
    if (!haveHeader_ || haveImage_)
        return;
    const bool grey = colorType_ == 0, palette = colorType_ == 3;
    if (Type == ctPLTE) {
        // The first palette wins. RGB files may carry one too, and it then fills the colour table
        // in the same way.
        if (grey || havePalette_)
            return;
        havePalette_ = true;
        // An incomplete last triple is dropped, and entries past 256 are ignored.
        ColorCount = int(std::min<size_t>(n / 3, 256));
        TColorTable& table = ColorTable();
        for (int i = 0; i < ColorCount; ++i)
            table[size_t(i)] = TRGBQuad{d[3 * i + 2], d[3 * i + 1], d[3 * i], 0};
    } else if (Type == cttRNS) {
        // An alpha channel in the pixels takes precedence over a transparent colour.
        if (HasAlpha)
            return;
        if (palette) {
            if (!havePalette_)
                return;
            // ColorCount from PLTE limits the copy, which is why the palette must come first. Two
            // bytes for a 16-colour palette set entries 0 and 1 and leave 2 to 15 opaque.
            std::memcpy(paletteAlpha_.data(), d, std::min<size_t>(n, size_t(ColorCount)));
            paletteAlphaSet_ = true;
        } else {
            SampleColor(d, n, TransparentColor);
        }
    } else if (Type == ctbKGD) {
        if (palette && n >= 1) {
            // The flag marks the value as a palette index instead of an RGB colour.
            BackgroundColor = PNGIndexFlag + d[0];
        } else if (!palette) {
            SampleColor(d, n, BackgroundColor);
        }
    } else if (Type == ctsBIT) {
        if (havePalette_ || grey || n < 3)
            return;
        // One byte a channel with red lowest, so 5, 6, 5 becomes 0x050605, the form in which
        // ReadImageData compares it.
        SignificantBits = d[0] | (d[1] << 8) | (d[2] << 16);
        if (HasAlpha && n >= 4)
            SignificantBits |= uint32_t(d[3]) << 24;
    } else if (Type == ctgAMA) {
        if (havePalette_ || n < 4)
            return;
        // The file stores gamma times 100000: 45455 gives 0.45455.
        Gamma = PeekU32BE(d) / 100000.0;
    }
    // The codec's own chunk "mvNG" carries key and palette-alpha modes that stay off on
    // reading, so it changes nothing.
}

void TGLDPNGReadStream::ReadImageData(uint32_t FirstLength)
{
    // Set at the start, so from here on further chunks can add comments but no longer alter
    // colours or palette.
    haveImage_ = true;
    chunkLeft_ = FirstLength;
    // The target format of the file type and bit depth.
    const int depth = fileBitDepth_;
    const bool alpha = HasAlpha;
    int channels = 1;
    TRowConverter convert = nullptr;
    int targetBits = 0;
    const bool sample16 = depth == 16;
    switch (colorType_) {
    case 0:
        if (alpha) {
            if (depth < 8)
                Raise("Read Header(PNG): not Use AlphaChannel");
            if (depth != 16 && depth != 8)
                Raise("Read Header(PNG): Error Bitdepth");
            channels = 2;
            convert = sample16 ? GreyAlphaRow<2> : GreyAlphaRow<1>;
            targetBits = 8;
        } else if (depth == 16) {
            convert = Grey16Row, targetBits = 8;
        } else if (!IndexedRow(depth, convert, targetBits)) {
            Raise("Read Header(PNG): Error Bitdepth");
        }
        BitDepth = depth;
        MakeGrayRamp(ColorTable().data(), depth == 2 ? 2 : depth);
        break;
    case 2: {
        if (depth != 8 && depth != 16)
            Raise("Read Header(PNG): Error BitDepth");
        channels = alpha ? 4 : 3;
        const uint32_t rgbBits = SignificantBits & 0xFFFFFF;
        // Needs both the option and an sBIT of 5-5-5 or 5-6-5; the mask leaves out the alpha bits.
        // AlphaInImage is tested first and wins over it. Either sBIT gives 5-6-5 pixels, and only
        // the reported BitDepth differs.
        const bool high = HighColorFromSBit && (rgbBits == 0x050505 || rgbBits == 0x050605);
        if (alpha && AlphaInImage) {
            convert = sample16 ? RGBARow<2> : RGBARow<1>;
            targetBits = 32;
            BitDepth = 4 * depth;
        } else if (high) {
            convert = sample16 ? (alpha ? RGB565Row<2, true> : RGB565Row<2, false>)
                               : (alpha ? RGB565Row<1, true> : RGB565Row<1, false>);
            targetBits = 16;
            BitDepth = rgbBits == 0x050505 ? 15 : 16;
        } else {
            convert = sample16 ? (alpha ? RGBRow<2, true> : RGBRow<2, false>) : (alpha ? RGBRow<1, true> : RGBRow<1, false>);
            targetBits = 24;
            // Counts the colour channels of the file, not the bitmap's bits or the alpha: 16-bit
            // samples report 48 for a 24-bit bitmap.
            BitDepth = 3 * depth;
        }
        break;
    }
    default:  // palette
        if (!IndexedRow(depth, convert, targetBits))
            Raise("Read Header(PNG): Error BitDepth");
        BitDepth = depth;
        ColorTable();  // black entries when the file has no PLTE
        break;
    }
    // Bits a pixel takes in the file. Row sizes and filtering go by this, whereas targetBits
    // describes the bitmap.
    const int fileBits = channels * depth;

    Width = int(width_);
    Height = int(height_);
    BitsPerPixel = targetBits;
    PrepareBitmap();
    // A separate alpha bitmap is needed for an alpha channel not kept in the image, or for palette
    // alpha that one transparent index cannot express. ApplyPaletteAlpha decides by the same
    // function, and the two must agree, or it would fill a bitmap that was not sized here.
    const bool needAlpha =
        (alpha && targetBits != 32) || (paletteAlphaSet_ && SingleTransparentIndex(paletteAlpha_) < 0);
    if (needAlpha) {
        FillGreyRamp(alpha_.ColorTable);
        alpha_.SetSize(Width, Height, 8);
    }

    TGLDZInflater inflater;
    if (!inflater.Init())
        Raise("PNG LoadStream: Error ZLIB");
    // Presents the IDAT chunks to the inflater as one continuous stream. When a chunk is used up,
    // its CRC is skipped and the next header read; the loop also passes over empty chunks. A null
    // result means the data has ended, while another chunk type before the last row is an error.
    const TZInputProc input = [this](int64_t& Got) -> const uint8_t* {
        Got = 0;
        while (chunkLeft_ == 0) {
            Skip(4);
            TChunk next;
            if (!ReadChunkHeader(next) || (next.Cut && next.Type != ctIDAT))
                return nullptr;
            if (next.Type != ctIDAT)
                RaiseReadError();
            chunkLeft_ = next.Length;
        }
        // Borrow may lend less than asked for, so the count goes down by Got.
        const uint8_t* p = Borrow(std::min(chunkLeft_, InflateInputSize), Got);
        chunkLeft_ -= Got;
        return p;
    };

    // The distance in bytes to the matching byte of the pixel to the left. Pixels smaller than a
    // byte use 1; RGB with 16-bit samples uses 6.
    const int bpp = std::max(1, fileBits / 8);
    const int64_t fullRowBytes = (int64_t(Width) * fileBits + 7) / 8;
    // The row being read and the one above it, each with its filter-type byte first; they
    // change places after each row instead of the row being copied.
    std::vector<uint8_t> rowA(size_t(fullRowBytes + 1)), rowB(size_t(fullRowBytes + 1));
    uint8_t* cur = rowA.data();
    uint8_t* prev = rowB.data();
    std::vector<uint8_t> packed, packedAlpha;
    const bool interlaced = interlaceMethod_ == 1;
    const TScatter scatter = ScatterOf(targetBits);
    // Converters write neighbouring pixels, so a pass row is first packed here and then spread
    // out.
    if (interlaced) {
        packed.resize(size_t(GetRowBytes(Width, targetBits)));
        packedAlpha.resize(size_t(Width));
    }
    // Counted ahead so that percentages cover all passes. Passes without columns are left out,
    // just as the decoding loop skips them; a 1 x 1 interlaced image has one row in total.
    int64_t totalRows = 0;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        // A plain image is treated as a single pass that starts at 0 and takes every row and
        // column, so one loop serves both kinds.
        const TAdam7Pass pass = interlaced ? Adam7[p] : TAdam7Pass{0, 1, 0, 1};
        if (PassSize(Width, pass.Column, pass.ColumnStep) > 0)
            totalRows += PassSize(Height, pass.Row, pass.RowStep);
    }
    const int progressStep = Height < 4 ? 1 : 4;
    int64_t rowsDone = 0;
    for (int p = 0; p < (interlaced ? 7 : 1) && !DataEndedEarly; ++p) {
        const TAdam7Pass pass = interlaced ? Adam7[p] : TAdam7Pass{0, 1, 0, 1};
        const int64_t pw = PassSize(Width, pass.Column, pass.ColumnStep);
        const int64_t ph = PassSize(Height, pass.Row, pass.RowStep);
        // An empty pass has no bytes in the data, not even filter bytes; reading a row for it
        // would put all later rows out of step.
        if (pw == 0 || ph == 0)
            continue;
        const int64_t rowBytes = (pw * fileBits + 7) / 8;
        // Filters look at the row above within the same pass, and the first row of a pass has
        // zeros above it. Without this it would be decoded against the last row of the previous
        // pass.
        std::fill(prev, prev + rowBytes + 1, uint8_t(0));
        for (int64_t r = 0; r < ph; ++r) {
            const TGLDZInflater::TResult rc = inflater.ReadFull(cur, rowBytes + 1, input);
            if (rc == TGLDZInflater::TResult::Error)
                RaiseReadError();
            if (rc == TGLDZInflater::TResult::EndOfData) {
                // An incomplete row is dropped. The flag also ends the loop over the passes, and
                // the rows already stored remain.
                DataEndedEarly = true;
                break;
            }
            if (cur[0] > 4)
                RaiseReadError();
            uint8_t* raw = cur + 1;
            // Decoded in place. The row above must already be unfiltered, which holds because cur
            // becomes prev only after this step.
            UnfilterRow(cur[0], raw, prev + 1, rowBytes, bpp);
            // In the fifth pass, which starts at row 2 with step 4, r = 1 is image row 6.
            const int y = int(pass.Row + r * pass.RowStep);
            uint8_t* dst = Bitmap.GetScanLine(y);
            uint8_t* alphaRow = needAlpha ? alpha_.GetScanLine(y) : nullptr;
            if (!interlaced) {
                convert(raw, pw, dst, alphaRow);
            } else {
                convert(raw, pw, packed.data(), packedAlpha.data());
                scatter(packed.data(), pw, dst, pass.Column, pass.ColumnStep);
                // With palette alpha the row exists but the converter wrote no alpha values;
                // ApplyPaletteAlpha fills it later.
                if (alpha && alphaRow)
                    ScatterPixels<8>(packedAlpha.data(), pw, alphaRow, pass.Column, pass.ColumnStep);
            }
            std::swap(cur, prev);
            ++rowsDone;
            // Reports every fourth row, or each row of an image less than 4 high.
            if (rowsDone % progressStep == 0)
                ReportProgress(TProgressStage::psRunning, int(rowsDone * 100 / totalRows));
        }
    }
}

void TGLDPNGReadStream::ApplyPaletteAlpha()
{
    if (!paletteAlphaSet_)
        return;
    const int zeroIndex = SingleTransparentIndex(paletteAlpha_);
    if (zeroIndex >= 0) {
        // One fully transparent entry is expressed as a transparent index, and HasAlpha stays
        // false. ReadPNG then switches on the bitmap's transparency.
        TransparentColor = PNGIndexFlag + zeroIndex;
        return;
    }
    TransparentColor = -1;
    // Set only now, because until the rows were read HasAlpha had to mean an alpha channel in the
    // file. It also keeps ReadPNG from making the bitmap transparent.
    HasAlpha = true;
    DispatchBitCount(Bitmap.BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        // Palette bitmaps have at most 8 bits; the compile-time test keeps the table lookup from
        // being built for wider pixels, whose values are not indexes.
        if constexpr (B <= 8)
            FillPaletteAlpha<B>(Bitmap, paletteAlpha_, alpha_);
    });
}

}  // namespace kv
