// One image of an icon or cursor file: the directory, reading a DIB or PNG entry into a
// surface, and writing a surface as a one-image file.
#include "formats/icos.h"

#include <algorithm>
#include <cstring>

#include "formats/filetypes.h"
#include "formats/gldpng.h"
#include "formats/imagechooser.h"
#include "platform/asciicase.h"
#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "raster/pixeltraits.h"
#include "raster/rows.h"

namespace kv {

namespace {

// Turns the bytes of an icon or cursor file into a surface and a surface back into such a file.
// Reading checks the directory first, picks one entry, and lets the entry's first bytes decide
// between the PNG and the DIB decoder. Both decoders report transparency as an alpha plane or as
// one pixel value, and the DIB one falls back on the AND mask when the pixels carry no alpha.
// Writing runs the other way: it reduces either form of transparency to a byte mask, has the
// surface write a BMP, and reworks that into a DIB entry with AND rows. DIB rows are stored bottom
// first, so both directions flip them.
[[noreturn]] void RaiseUnknownFormat() { throw EIconError(UnknownFormatText); }

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPngData(const uint8_t* Data, size_t Size)
{
    return Size >= sizeof(PngSignature) && std::memcmp(Data, PngSignature, sizeof(PngSignature)) == 0;
}

// Rows are padded to whole 32-bit words: 17 pixels of 24 bits are 408 bits, which gives 13 words
// or 52 bytes. The 64-bit width keeps the product from overflowing.
int64_t RowBytes(int64_t Width, int Bits) { return (Bits * Width + 31) / 32 * 4; }

// The layout of a DIB entry, checked against the bytes that hold it.
struct TDIBEntryLayout {
    TBitmapInfoHeader Info;
    int Width = 0;
    int Height = 0;        // of the image: half the header's height
    int64_t MaskBytes = 0;  // channel masks after the header
    int64_t TableBytes = 0;
    int64_t XorRow = 0;
    int64_t AndRow = 0;
    // Offsets count from the first byte of the entry. A 32 x 32 image of 4 bits without masks has
    // a 64-byte table, so XorStart is 104, AndStart 104 + 16 * 32 = 616 and End 616 + 4 * 32 =
    // 744.
    int64_t XorStart() const { return int64_t(TBitmapInfoHeader::ByteSize) + MaskBytes + TableBytes; }
    int64_t AndStart() const { return XorStart() + XorRow * Height; }
    int64_t End() const { return AndStart() + AndRow * Height; }
};

// Every check is made here, before an offset is used, so the decoders index the entry by this
// layout without testing bounds again.
TDIBEntryLayout ReadDIBEntryLayout(const uint8_t* Data, size_t Size)
{
    TDIBEntryLayout L;
    if (Size < TBitmapInfoHeader::ByteSize)
        RaiseUnknownFormat();
    L.Info = ReadBitmapInfoHeader(Data, Size);
    const TBitmapInfoHeader& h = L.Info;
    const int bits = h.biBitCount;
    const bool bitsOk = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool compOk = h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32));
    // The stored height covers the XOR and the AND rows, so 2 is the least that leaves one image
    // row; the same test refuses negative, top-down heights.
    if (h.biSize != TBitmapInfoHeader::ByteSize || !bitsOk || !compOk || h.biWidth <= 0 || h.biHeight < 2 ||
        h.biClrUsed > 256)
        RaiseUnknownFormat();
    L.Width = h.biWidth;
    L.Height = h.biHeight / 2;
    if (L.Width > MaxImageSide || L.Height > MaxImageSide)
        RaiseUnknownFormat();
    CheckReaderPixels(L.Width, L.Height);
    L.MaskBytes = h.biCompression == BI_BITFIELDS ? int64_t(TBitFieldMasks::ByteSize) : 0;
    // A stated colour count wins at every depth, since a table may be present above 8 bits too.
    // With a count of 0, up to 8 bits mean a full table: 4 << 8 = 1024 bytes at 8 bits.
    L.TableBytes = h.biClrUsed ? 4 * int64_t(h.biClrUsed) : (bits <= 8 ? int64_t(4) << bits : 0);
    L.XorRow = RowBytes(L.Width, bits);
    L.AndRow = RowBytes(L.Width, 1);
    // Bytes after the AND rows are tolerated; missing ones are not.
    if (L.End() > int64_t(Size))
        RaiseUnknownFormat();
    return L;
}

// Width and height of a PNG stream from its header chunk.
void PngSize(const uint8_t* Data, size_t Size, int& Width, int& Height, int& Bits)
{
    // Signature, then the length and type of IHDR, width, height, bit depth, colour type.
    if (Size < 26 || std::memcmp(Data + 12, "IHDR", 4) != 0)
        RaiseUnknownFormat();
    // PNG numbers are stored high byte first, unlike the rest of an icon file.
    auto be32 = [&](size_t o) {
        return (uint32_t(Data[o]) << 24) | (uint32_t(Data[o + 1]) << 16) | (uint32_t(Data[o + 2]) << 8) | Data[o + 3];
    };
    const uint32_t w = be32(16), h = be32(20);
    // Compared while still unsigned, so a value above the int range is refused instead of turning
    // negative in the casts below.
    if (w == 0 || h == 0 || w > uint32_t(MaxImageSide) || h > uint32_t(MaxImageSide))
        RaiseUnknownFormat();
    Width = int(w);
    Height = int(h);
    const int depth = Data[24];
    // Channels per sample, indexed by the PNG colour type; 1 and 5 do not exist and give 0 bits.
    // Type 6 at depth 8 gives 32, and type 3, the palette, gives its depth alone.
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int type = Data[25];
    Bits = type <= 6 ? depth * channels[type] : 0;
}

// Alpha 0 where the AND mask has a 1, 255 elsewhere.
void AlphaFromAndMask(TDIBSurface& Surface, const uint8_t* Mask, int64_t AndRow)
{
    Surface.CreateAlphaPlane();
    TDIBSurface& alpha = *Surface.GetAlphaPlane();
    const int w = Surface.Width, h = Surface.Height;
    for (int k = 0; k < h; ++k) {
        // Mask row k belongs to surface line h - 1 - k. In a row the leftmost pixel is the top bit
        // of its byte: pixel 10 is in byte 1, shifted down by 5.
        const uint8_t* m = Mask + int64_t(k) * AndRow;
        uint8_t* a = alpha.GetScanLine(h - 1 - k);
        for (int x = 0; x < w; ++x)
            a[x] = (m[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    }
}

// The fourth byte of every 32-bit pixel as alpha; false (and no plane) when all are 0.
bool AlphaFromFourthBytes(TDIBSurface& Surface)
{
    const int w = Surface.Width, h = Surface.Height;
    int y = 0;
    // The search ends at the first pixel with a non-zero fourth byte, so y reaches h only when
    // there is none.
    for (; y < h; ++y) {
        const uint8_t* p = Surface.GetScanLineReadOnly(y);
        int x = 0;
        while (x < w && !p[4 * x + 3])
            ++x;
        if (x < w)
            break;
    }
    if (y == h)
        return false;
    // Created only now, so that an answer of false leaves the surface as it was and the caller can
    // turn to the AND mask.
    Surface.CreateAlphaPlane();
    TDIBSurface& alpha = *Surface.GetAlphaPlane();
    for (y = 0; y < h; ++y) {
        const uint8_t* p = Surface.GetScanLineReadOnly(y);
        uint8_t* a = alpha.GetScanLine(y);
        for (int x = 0; x < w; ++x)
            a[x] = p[4 * x + 3];
    }
    return true;
}

// Sets every pixel whose alpha is 0 to Value and frees the alpha plane.
void MaskToValue(TDIBSurface& Surface, uint32_t Value)
{
    // This refers to the plane that is freed at the end, so the freeing has to stay after the
    // loop.
    const TDIBSurface& alpha = *Surface.GetAlphaPlane();
    DispatchBitCount(Surface.BitCount, [&](auto bits) {
        using T = TPixelTraits<decltype(bits)::value>;
        for (int y = 0; y < Surface.Height; ++y) {
            const uint8_t* a = alpha.GetScanLineReadOnly(y);
            // The writable row is requested at its first transparent pixel; rows without one are
            // not touched.
            uint8_t* row = nullptr;
            for (int x = 0; x < Surface.Width; ++x)
                if (a[x] == 0) {
                    if (!row)
                        row = Surface.GetScanLine(y);
                    T::Set(row, x, Value);
                }
        }
    });
    Surface.FreeAlphaPlane();
}

// A 32-bit BI_RGB entry straight into 24-bit rows and the alpha plane, in one pass: what the
// BMP reader, the fourth bytes as alpha and the conversion to 24 bits give, without the copies.
void ReadDIB32Entry(TDIBSurface& Surface, const uint8_t* Data, const TDIBEntryLayout& L)
{
    const int w = L.Width, h = L.Height;
    Surface.SetSize(w, h, 24);
    Surface.CreateAlphaPlane();
    TDIBSurface& alpha = *Surface.GetAlphaPlane();
    const uint8_t* rows = Data + L.XorStart();
    // May be null; otherwise the call returns how many pixels it converted from the left, and the
    // loop goes on from there.
    const auto blocks = Rows().Colours32To24Blocks;
    uint8_t any = 0;
    for (int k = 0; k < h; ++k) {
        const uint8_t* src = rows + int64_t(k) * L.XorRow;
        uint8_t* dst = Surface.GetScanLine(h - 1 - k);
        uint8_t* a = alpha.GetScanLine(h - 1 - k);
        // The colours in vector blocks where the processor has them, the rest pixel by pixel.
        for (int x = blocks ? blocks(dst, src, w) : 0; x < w; ++x)
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
        // Collecting the bits of all alpha bytes answers, without a second pass, whether the entry
        // has alpha of its own.
        uint8_t rowAny = 0;
        for (int x = 0; x < w; ++x) {
            a[x] = src[4 * x + 3];
            rowAny |= a[x];
        }
        any |= rowAny;
    }
    // The plane filled above is then 0 throughout, which would make the whole image transparent,
    // so the AND mask takes its place.
    if (!any)
        AlphaFromAndMask(Surface, Data + L.AndStart(), L.AndRow);
}

// On entry Transparent holds the preferred colour and on return a pixel value or NoPixelValue, so
// the colour must be read before the result is stored. Entries of 32 bits end as 24-bit colours
// with an alpha plane; 1-bit entries, and others when WithAlpha is set, keep the mask as an alpha
// plane; the rest give the plane up for a pixel value.
void ReadDIBEntry(TDIBSurface& Surface, const uint8_t* Data, size_t Size, TPixelKey& Transparent, bool WithAlpha,
                  bool* Is32)
{
    const TDIBEntryLayout L = ReadDIBEntryLayout(Data, Size);
    const int bits = L.Info.biBitCount;
    // Entries of 32 bits with channel masks take the longer way below, because their masks may
    // place the channels differently.
    if (bits == 32 && L.Info.biCompression == BI_RGB) {
        ReadDIB32Entry(Surface, Data, L);
        if (Is32)
            *Is32 = true;
        Transparent = NoPixelValue;
        return;
    }
    // A BMP file of the XOR image: the header at half height, masks, colour table, rows.
    const int64_t xorBytes = L.XorRow * L.Height;
    const int64_t dibBytes = L.XorStart() + xorBytes;
    std::vector<uint8_t> bmp(size_t(TBitmapFileHeader::ByteSize + dibBytes));
    TBitmapFileHeader fh;
    fh.bfSize = uint32_t(bmp.size());
    // The rows start after both headers, the masks and the table: 14 + 104 = 118 for a 4-bit image
    // with a full table.
    fh.bfOffBits = uint32_t(TBitmapFileHeader::ByteSize + L.XorStart());
    WriteBitmapFileHeader(fh, bmp.data(), bmp.size());
    TBitmapInfoHeader info = L.Info;
    // With the doubled height the BMP reader would take the AND rows for picture rows.
    info.biHeight = L.Height;
    info.biSizeImage = uint32_t(xorBytes);
    uint8_t* dib = bmp.data() + TBitmapFileHeader::ByteSize;
    WriteBitmapInfoHeader(info, dib, size_t(dibBytes));
    // Masks, colour table and XOR rows lie in the entry in the same order and without gaps as in a
    // BMP, so one copy moves them together.
    std::memcpy(dib + TBitmapInfoHeader::ByteSize, Data + TBitmapInfoHeader::ByteSize,
                size_t(dibBytes - int64_t(TBitmapInfoHeader::ByteSize)));
    {
        // The inner block ends the stream before the buffer it reads from is released.
        TBytesStream stream(bmp.data(), int64_t(bmp.size()));
        Surface.LoadFromStream(stream);
    }
    bmp = {};
    if (Is32)
        *Is32 = bits == 32;
    const uint8_t* mask = Data + L.AndStart();
    if (bits == 32) {
        // The fourth bytes are the alpha, as every reader of such entries takes them (writers
        // mask what is below half alpha, which must not erase soft edges); an entry whose
        // fourth bytes are all 0 has no alpha of its own and its AND mask says it.
        if (!AlphaFromFourthBytes(Surface))
            AlphaFromAndMask(Surface, mask, L.AndRow);
        // The alpha has to be taken before this step, since 24-bit pixels have no fourth byte.
        Surface.ConvertDepth(0, 24, 255, false);
        Transparent = NoPixelValue;
        return;
    }
    AlphaFromAndMask(Surface, mask, L.AndRow);
    // A 1-bit image has just two pixel values, so there may be none to spare for transparency.
    if (WithAlpha || bits == 1) {
        Transparent = NoPixelValue;
        return;
    }
    // The mask becomes a transparent pixel value near the preferred colour.
    const uint32_t c = uint32_t(Transparent);
    // Red is the low byte: 0x00FF8000 gives r = 0, g = 0x80 and b = 0xFF.
    const uint8_t r = uint8_t(c), g = uint8_t(c >> 8), b = uint8_t(c >> 16);
    uint32_t value;
    // An index no pixel uses can take the preferred colour without changing an opaque pixel. A
    // negative answer means there is none, and the pixel value is then made from the colour
    // itself.
    const int unused = Surface.FindUnusedIndex();
    if (unused >= 0) {
        Surface.ColorTable[size_t(unused)] = TRGBQuad{b, g, r, 0};
        Surface.ApplyColorTable();
        value = uint32_t(unused);
    } else {
        value = Surface.PixelFromChannels(r, g, b);
    }
    // Consumes the alpha plane, so the surface leaves here with the pixel value as its one mark of
    // transparency.
    MaskToValue(Surface, value);
    Transparent = value;
}

void ReadPngEntry(TDIBSurface& Surface, const uint8_t* Data, size_t Size, TPixelKey& Transparent, bool* Is32)
{
    int w = 0, h = 0, bits = 0;
    // The size in the header is held to the limits before the codec decodes anything.
    PngSize(Data, Size, w, h, bits);
    CheckReaderPixels(w, h);
    TGLDPNG png;
    TBytesStream stream(Data, int64_t(Size));
    png.LoadFromStream(stream);
    const TDIB& image = *png.GetImageBitmap();
    if (image.GetEmpty())
        RaiseUnknownFormat();
    Surface.AssignDIB(image);
    // Only the alpha bitmap of the PNG may supply a plane; a PNG without one leaves the surface
    // with no plane and sets Is32 to false.
    Surface.FreeAlphaPlane();
    const TDIB& alpha = *png.GetAlphaBitmap();
    const bool hasAlpha = !alpha.GetEmpty();
    if (hasAlpha) {
        // The codec keeps 255 minus alpha.
        Surface.LoadAlphaPlane(alpha);
        Surface.GetAlphaPlane()->Invert8Bit();
    }
    if (Surface.BitCount == 32)
        Surface.ConvertDepth(0, 24, 255, false);
    if (Is32)
        *Is32 = hasAlpha;
    Transparent = NoPixelValue;
}

}  // namespace

std::vector<uint8_t> ReadIconStreamBytes(TStream& Stream)
{
    const int64_t n = Stream.Remaining();
    // Tested before the allocation, so the length of the stream cannot ask for more memory than
    // the limit.
    if (n < 0 || n > MaxStoreBytes)
        RaiseUnknownFormat();
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    Stream.ReadBuffer(bytes.data(), n);
    return bytes;
}

// WithAlpha matters to DIB entries alone, as a PNG entry never yields a transparent pixel value.
void DecodeIconEntry(TDIBSurface& Surface, const uint8_t* Data, size_t Size, TPixelKey& Transparent, bool WithAlpha,
                     bool* Is32)
{
    if (IsPngData(Data, Size))
        ReadPngEntry(Surface, Data, Size, Transparent, Is32);
    else
        ReadDIBEntry(Surface, Data, Size, Transparent, WithAlpha, Is32);
}

bool IsCursorExt(const std::string& Ext) { return !FileTypeOf(TFileTypeId::Ico).HasExtension(Ext); }

namespace {

// The fields of the header and of a directory entry in file order, for the reader and the
// writers.
template <class Io, class H>
void IconHeaderFields(Io& io, H& h)
{
    // The order and width of these calls are the file format: three 16-bit fields make the 6
    // bytes. A change here alters reading and writing alike.
    io.Field(h.Reserved);
    io.Field(h.Type);
    io.Field(h.Count);
}

template <class Io, class E>
void IconDirEntryFields(Io& io, E& e)
{
    // Four single bytes, two 16-bit and two 32-bit fields make the 16 bytes of an entry.
    io.Field(e.Width);
    io.Field(e.Height);
    io.Field(e.ColorCount);
    io.Field(e.Reserved);
    io.Field(e.Planes);
    io.Field(e.BitCount);
    io.Field(e.BytesInRes);
    io.Field(e.ImageOffset);
}

}  // namespace

TIconDirEntry ReadIconDirEntry(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TIconDirEntry e;
    IconDirEntryFields(r, e);
    return e;
}

void WriteIconDirEntry(const TIconDirEntry& E, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    IconDirEntryFields(w, E);
}

// Offsets are written as given, so the caller must have counted the directory in: with three
// entries the first image can start at 6 + 3 * 16 = 54.
std::vector<uint8_t> IconDirectoryBytes(bool Cursor, const std::vector<TIconDirEntry>& Entries)
{
    TIconHeader h;
    h.Type = Cursor ? 2 : 1;
    h.Count = uint16_t(Entries.size());
    std::vector<uint8_t> out(TIconHeader::ByteSize + TIconDirEntry::ByteSize * Entries.size());
    TLEWriter w(out.data(), out.size());
    IconHeaderFields(w, h);
    for (const TIconDirEntry& e : Entries)
        IconDirEntryFields(w, e);
    return out;
}

// Size bounds what may be read from Data, while FileSize bounds where the images may lie; this
// lets a caller pass just the start of a file.
TIconDirectory ReadIconDirectory(const uint8_t* Data, size_t Size, uint64_t FileSize)
{
    if (Size < TIconHeader::ByteSize)
        RaiseUnknownFormat();
    TIconDirectory d;
    TLEReader r(Data, TIconHeader::ByteSize);
    IconHeaderFields(r, d.Header);
    if (d.Header.Reserved != 0 || (d.Header.Type != 1 && d.Header.Type != 2) || d.Header.Count == 0)
        RaiseUnknownFormat();
    const uint64_t dirEnd = TIconHeader::ByteSize + uint64_t(TIconDirEntry::ByteSize) * d.Header.Count;
    if (dirEnd > Size || dirEnd > FileSize)
        RaiseUnknownFormat();
    // An image that runs past the end of a cut file is left out; the intact ones are read.
    d.Entries.reserve(d.Header.Count);
    for (int i = 0; i < d.Header.Count; ++i) {
        TIconDirEntry e = ReadIconDirEntry(Data + TIconHeader::ByteSize + size_t(i) * TIconDirEntry::ByteSize,
                                           TIconDirEntry::ByteSize);
        // An empty image or one that overlaps the directory condemns the whole file, unlike one
        // that merely runs past the end.
        if (e.BytesInRes == 0 || e.ImageOffset < dirEnd)
            RaiseUnknownFormat();
        // Added in 64 bits, because two 32-bit values could wrap round and pass. After a skip,
        // Entries is shorter than Header.Count, and image indexes count the kept entries.
        if (uint64_t(e.ImageOffset) + e.BytesInRes <= FileSize)
            d.Entries.push_back(e);
    }
    if (d.Entries.empty())
        RaiseUnknownFormat();
    return d;
}

TIconDirectory ReadIconDirectory(const uint8_t* Data, size_t Size) { return ReadIconDirectory(Data, Size, Size); }

// Reads the header fields and decodes no pixels. Entry keeps its defaults here; GetIconImageInfo
// fills it in.
TIconImageInfo GetEntryImageInfo(const uint8_t* Data, size_t Size)
{
    TIconImageInfo info;
    if (IsPngData(Data, Size)) {
        info.Png = true;
        PngSize(Data, Size, info.Width, info.Height, info.BitCount);
    } else {
        if (Size < TBitmapInfoHeader::ByteSize)
            RaiseUnknownFormat();
        const TBitmapInfoHeader h = ReadBitmapInfoHeader(Data, Size);
        info.Width = h.biWidth;
        // A stored height of 64 stands for a 32-row image, the other half being the AND rows.
        info.Height = h.biHeight / 2;
        info.BitCount = h.biBitCount;
    }
    return info;
}

TIconImageInfo GetIconImageInfo(const uint8_t* Data, size_t Size, const TIconDirEntry& Entry)
{
    // Checked again because Entry is passed in separately and need not come from a directory
    // checked against these bytes.
    if (uint64_t(Entry.ImageOffset) + Entry.BytesInRes > Size)
        RaiseUnknownFormat();
    TIconImageInfo info = GetEntryImageInfo(Data + Entry.ImageOffset, Entry.BytesInRes);
    info.Entry = Entry;
    return info;
}

void LoadIconFromBytes(TDIBSurface& Surface, const uint8_t* Data, size_t Size, int Index, TPixelKey& Transparent,
                       bool WithAlpha, bool* Is32, TPoint* HotSpot)
{
    const TIconDirectory dir = ReadIconDirectory(Data, Size);
    if (Index < 0 || Index >= int(dir.Entries.size()))
        throw EInvalidArgument(Format("Icon image %d out of range", Index));
    const TIconDirEntry& e = dir.Entries[size_t(Index)];
    // Cursors keep the hot spot in the two fields that hold planes and bit count in icons. For an
    // icon file *HotSpot keeps the caller's value.
    if (HotSpot && dir.Header.Type == 2)
        *HotSpot = TPoint{e.Planes, e.BitCount};
    DecodeIconEntry(Surface, Data + e.ImageOffset, e.BytesInRes, Transparent, WithAlpha, Is32);
}

void LoadIconFromStream(TDIBSurface& Surface, TStream& Stream, int Index, TPixelKey& Transparent, bool WithAlpha,
                        bool* Is32, TPoint* HotSpot)
{
    const std::vector<uint8_t> bytes = ReadIconStreamBytes(Stream);
    LoadIconFromBytes(Surface, bytes.data(), bytes.size(), Index, Transparent, WithAlpha, Is32, HotSpot);
}

// Asks for the mask as an alpha plane, so no pixels are recoloured for the preview and the local
// transparent value can be dropped.
void PreviewIconChoice(TDIBSurface& Image, const uint8_t* Data, size_t Size, int Index)
{
    TPixelKey transparent = NoPixelValue;
    LoadIconFromBytes(Image, Data, Size, Index, transparent, true, nullptr, nullptr);
}

void LoadIconFile(TDIBSurface& Surface, TStream& Stream, bool Chooser, TPixelKey& Transparent, bool WithAlpha,
                  bool* IconAlpha, TSaveOption& Option)
{
    const std::vector<uint8_t> bytes = ReadIconStreamBytes(Stream);
    // Returns before IconAlpha and Option are touched, so for a BMP both keep what the caller put
    // there.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        TBytesStream bmp(bytes.data(), int64_t(bytes.size()));
        Surface.LoadFromStream(bmp);
        Transparent = NoPixelValue;
        return;
    }
    const TIconDirectory dir = ReadIconDirectory(bytes.data(), bytes.size());
    int index = 0;
    if (Chooser && dir.Entries.size() > 1) {
        std::vector<TImageChoiceLine> lines;
        for (size_t i = 0; i < dir.Entries.size(); ++i) {
            const TIconImageInfo info = GetIconImageInfo(bytes.data(), bytes.size(), dir.Entries[i]);
            TImageChoiceLine line;
            line.Text = Format("%.3d : %d x %d  %d bpp", int(i + 1), info.Width, info.Height, info.BitCount);
            // The bytes are captured by reference, which holds because the chooser runs while this
            // function's buffer is alive; i is captured by value because the loop changes it. The
            // text counts from 1, the index from 0.
            line.ReadImage = [&bytes, i](TDIBSurface& Image) {
                PreviewIconChoice(Image, bytes.data(), bytes.size(), int(i));
            };
            lines.push_back(std::move(line));
        }
        index = ChooseImage(lines);
    }
    // Starts from the caller's hot spot, so that reading an icon, which has none, writes the same
    // values back.
    TPoint hot{Option.HotSpotX, Option.HotSpotY};
    LoadIconFromBytes(Surface, bytes.data(), bytes.size(), index, Transparent, WithAlpha, IconAlpha, &hot);
    Option.HotSpotX = hot.X;
    Option.HotSpotY = hot.Y;
    Option.ImageIndex = index;
}

// ---------------------------------------------------------------------------
// Writing one image.

void SaveIconToStream(const TDIBSurface& Surface, TStream& Stream, bool Cursor, TPixelKey Transparent,
                      const TDIBSurface* Alpha, bool Alpha32, const TPoint* HotSpot)
{
    const int w = Surface.Width, h = Surface.Height;
    if (Surface.GetEmpty() || w <= 0 || h <= 0)
        throw EIconError("An empty image cannot be written as an icon");
    // The directory has one byte for each side, and 256 fits in it only as 0.
    if (w > 256 || h > 256)
        throw EIconError(Format("An icon or cursor image is at most 256 x 256 pixels, not %d x %d", w, h));
    const int sourceBits = Surface.BitCount;
    TDIBSurface copy;
    copy.AssignDIB(Surface);
    copy.FreeAlphaPlane();
    // Depths up to 8 bits keep their colour table; 16 and 32 bits become 24, the plain colour
    // layout used from here on.
    if (copy.BitCount > 8 && copy.BitCount != 24)
        copy.ConvertDepth(0, 24, 255, false);
    // One byte per pixel, top row first, 255 being opaque. It stays so throughout when neither a
    // key nor a usable alpha is given.
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 255);
    bool out32 = false;
    if (Transparent >= 0) {
        const uint32_t key = uint32_t(Transparent);
        if (copy.BitCount <= 8) {
            // Guards the table index: at 4 bits, keys up to 15 pass. The entry turns black because
            // a pixel under a set AND bit is combined with the screen by XOR, and only black
            // leaves the screen unchanged.
            if (Transparent < (TPixelKey(1) << copy.BitCount)) {
                copy.ColorTable[key] = TRGBQuad{0, 0, 0, 0};
                copy.ApplyColorTable();
            }
        }
        // The comparison uses Surface at its own depth, since the key is one of its pixel values
        // and may not survive the conversion of the copy.
        DispatchBitCount(sourceBits, [&](auto bits) {
            using T = TPixelTraits<decltype(bits)::value>;
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = Surface.GetScanLineReadOnly(y);
                for (int x = 0; x < w; ++x)
                    if (T::Get(src, x) == key) {
                        mask[size_t(y) * w + x] = 0;
                        // Palette images need no change here, as their table entry is already
                        // black.
                        if (copy.BitCount > 8)
                            copy.SetPixelFast(x, y, 0);
                    }
            }
        });
    } else if (Alpha && Alpha->Width == w && Alpha->Height == h && Alpha->BitCount == 8) {
        // Reached only for an 8-bit alpha of exactly the image's size; another one is ignored and
        // the image is written opaque.
        for (int y = 0; y < h; ++y)
            std::memcpy(&mask[size_t(y) * w], Alpha->GetScanLineReadOnly(y), size_t(w));
        if (Alpha32) {
            out32 = true;
            copy.ConvertDepth(0, 32, 255, false);
            for (int y = 0; y < h; ++y) {
                uint8_t* p = copy.GetScanLine(y);
                const uint8_t* a = &mask[size_t(y) * w];
                for (int x = 0; x < w; ++x) {
                    // Alpha 128 on colour 0x112233 gives 0x80112233; a fully transparent pixel
                    // loses its colour as well and becomes 0.
                    uint32_t v = a[x] ? (PeekU32LE(p + 4 * x) & 0xFFFFFFu) | (uint32_t(a[x]) << 24) : 0;
                    PokeU32LE(p + 4 * x, v);
                }
            }
        } else {
            // Above 8 bits the value 0 is black itself. A palette image gets black at a free
            // index, or else uses the entry nearest to black.
            uint32_t fill = 0;
            if (copy.BitCount <= 8) {
                const int unused = copy.FindUnusedIndex();
                if (unused >= 0) {
                    copy.ColorTable[size_t(unused)] = TRGBQuad{0, 0, 0, 0};
                    copy.ApplyColorTable();
                    fill = uint32_t(unused);
                } else {
                    fill = uint32_t(GetNearestPaletteIndex(copy.ColorTable.data(), 1 << copy.BitCount, 0, 0, 0));
                }
            }
            DispatchBitCount(copy.BitCount, [&](auto bits) {
                using T = TPixelTraits<decltype(bits)::value>;
                for (int y = 0; y < h; ++y) {
                    const uint8_t* a = &mask[size_t(y) * w];
                    uint8_t* row = nullptr;
                    // The limit of 128 has to agree with the one for the AND rows below: 127 is
                    // blackened and masked, 128 stays visible.
                    for (int x = 0; x < w; ++x)
                        if (a[x] < 128) {
                            if (!row)
                                row = copy.GetScanLine(y);
                            T::Set(row, x, fill);
                        }
                }
            });
        }
    }

    TMemoryStream bmp;
    // The BMP writer supplies header, table and bottom-up rows; without its file header the result
    // is already the first part of the entry.
    copy.SaveToStream(bmp);
    if (bmp.Size() < int64_t(TBitmapFileHeader::ByteSize + TBitmapInfoHeader::ByteSize))
        throw EIconError("The icon image could not be written");
    const int64_t andRow = RowBytes(w, 1);
    const int64_t andBytes = andRow * h;
    int64_t dibBytes = bmp.Size() - int64_t(TBitmapFileHeader::ByteSize);
    uint8_t* dib = bmp.Memory() + TBitmapFileHeader::ByteSize;
    TBitmapInfoHeader info = ReadBitmapInfoHeader(dib, size_t(dibBytes));
    if (info.biSize != TBitmapInfoHeader::ByteSize)
        throw EIconError("The icon image could not be written");
    if (info.biCompression == BI_BITFIELDS) {
        // 8-8-8 masks are the plain layout: icon readers expect BI_RGB without masks.
        const size_t masks = TBitFieldMasks::ByteSize;
        // Source and target overlap, hence memmove. The length and the compression are then
        // corrected to match the shorter data.
        std::memmove(dib + TBitmapInfoHeader::ByteSize, dib + TBitmapInfoHeader::ByteSize + masks,
                     size_t(dibBytes) - TBitmapInfoHeader::ByteSize - masks);
        dibBytes -= int64_t(masks);
        info.biCompression = BI_RGB;
    }
    info.biHeight = 2 * h;
    // Counts XOR and AND rows together: 32 x 32 at 24 bits gives 96 * 32 + 4 * 32 = 3200.
    info.biSizeImage = uint32_t(RowBytes(w, copy.BitCount) * h + andBytes);
    WriteBitmapInfoHeader(info, dib, size_t(dibBytes));

    TIconDirEntry e;
    e.Width = uint8_t(w & 0xFF);
    e.Height = uint8_t(h & 0xFF);
    // Taken from the depth of the source: 16 for 4 bits, and 0 from 8 bits on, where the count
    // does not fit in the byte or there is no table.
    e.ColorCount = sourceBits < 8 ? uint8_t(1 << sourceBits) : 0;
    if (Cursor) {
        e.Planes = HotSpot ? uint16_t(HotSpot->X) : 0;
        e.BitCount = HotSpot ? uint16_t(HotSpot->Y) : 0;
    } else {
        e.Planes = 0;
        e.BitCount = uint16_t(copy.BitCount);
    }
    // The size covers header, table and both sets of rows. The single image follows the directory
    // directly, at 6 + 16 = 22.
    e.BytesInRes = uint32_t(dibBytes + andBytes);
    e.ImageOffset = uint32_t(TIconHeader::ByteSize + TIconDirEntry::ByteSize);
    const std::vector<uint8_t> head = IconDirectoryBytes(Cursor, {e});

    std::vector<uint8_t> andRows(size_t(andBytes), 0);
    // In a 32-bit entry only alpha 0 is masked, so that soft edges survive: alpha 100 gets no bit
    // there but gets one at lower depths. A mask made from a key holds just 0 and 255, for which
    // both limits give the same rows.
    const int limit = out32 ? 1 : 128;
    for (int k = 0; k < h; ++k) {
        // Flips the top-first mask into the bottom-first order of the file. Pixel 10 sets 0x80 >>
        // 2 = 0x20 in byte 1.
        const uint8_t* m = &mask[size_t(h - 1 - k) * w];
        uint8_t* row = &andRows[size_t(k) * size_t(andRow)];
        for (int x = 0; x < w; ++x)
            if (m[x] < limit)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    // The order must match ImageOffset and BytesInRes. The checks that refuse an image come
    // earlier, so a refused one leaves Stream unwritten.
    Stream.WriteBuffer(head.data(), int64_t(head.size()));
    Stream.WriteBuffer(dib, dibBytes);
    Stream.WriteBuffer(andRows.data(), andBytes);
}

}  // namespace kv
