// BMP streams and clipboard data of TDIB: reading and writing bare DIBs, BMP files and
// CF_DIB blocks, and the expansion of RLE8/RLE4 data kept compressed in a store.
#include "raster/dibbmp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/dibshared.h"
#include "raster/pixeltraits.h"

namespace kv {

namespace {

[[noreturn]] void RaiseInvalidDIB() { throw EInvalidGraphic("不正な DIB です"); }
[[noreturn]] void RaiseStreamEnd() { throw EReadError("Stream read error"); }

// Offset of biSizeImage and biCompression inside a BITMAPINFOHEADER.
constexpr size_t SizeImageOffset = 20;
constexpr size_t CompressionOffset = 16;

// Header sizes besides the core, info, V4 and V5 headers: an info header followed by its
// three masks (52) or four masks (56) inside the header, and the OS/2 2.x header (64), whose
// first 40 bytes are laid out as an info header, also cut after its bit count (16), the
// fields it leaves out being 0.
constexpr uint32_t InfoHeaderWithMasks = 52;
constexpr uint32_t InfoHeaderWithAlphaMask = 56;
constexpr uint32_t OS2InfoHeader2 = 64;
constexpr uint32_t OS2InfoHeader2Short = 16;

bool ValidBitCount(int Bits)
{
    return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
}

// Lowest set bit of a non-zero mask.
int LowBit(uint32_t Mask)
{
    int n = 0;
    while (Mask && !(Mask & 1)) {
        Mask >>= 1;
        ++n;
    }
    return n;
}

// The header fields the reader works from, whatever form of header the DIB has.
struct TDIBFields {
    uint32_t HeaderSize = 0;
    bool Core = false;
    bool OS2 = false;  // an OS/2 2.x header
    int64_t Width = 0;
    int64_t Height = 0;  // signed: negative is top-down
    int BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t SizeImage = 0;
    uint32_t ClrUsed = 0;
    bool MasksInHeader = false;
    TBitFieldMasks Masks;
};

// Reads the header size and the header. Returns false when the stream had no byte at all.
bool ReadDIBHeader(TStream& Stream, TDIBFields& F)
{
    uint8_t hdr[TBitmapV5Header::ByteSize] = {};
    int64_t n = Stream.Read(hdr, 4);
    if (n <= 0)
        return false;
    if (n < 4)
        RaiseInvalidDIB();
    F.HeaderSize = PeekU32LE(hdr);
    switch (F.HeaderSize) {
    case TBitmapCoreHeader::ByteSize: {
        Stream.ReadBuffer(hdr + 4, TBitmapCoreHeader::ByteSize - 4);
        TBitmapCoreHeader h = ReadBitmapCoreHeader(hdr, TBitmapCoreHeader::ByteSize);
        F.Core = true;
        F.Width = h.bcWidth;
        F.Height = h.bcHeight;
        F.BitCount = h.bcBitCount;
        break;
    }
    case OS2InfoHeader2Short:
    case TBitmapInfoHeader::ByteSize:
    case InfoHeaderWithMasks:
    case InfoHeaderWithAlphaMask:
    case OS2InfoHeader2:
    case TBitmapV4Header::ByteSize:
    case TBitmapV5Header::ByteSize: {
        Stream.ReadBuffer(hdr + 4, F.HeaderSize - 4);
        // The short OS/2 header reads as an info header whose later fields are 0.
        TBitmapInfoHeader h = ReadBitmapInfoHeader(hdr, std::max<size_t>(F.HeaderSize, TBitmapInfoHeader::ByteSize));
        F.Width = h.biWidth;
        F.Height = h.biHeight;
        F.BitCount = h.biBitCount;
        F.Compression = h.biCompression;
        F.SizeImage = h.biSizeImage;
        F.ClrUsed = h.biClrUsed;
        F.OS2 = F.HeaderSize == OS2InfoHeader2 || F.HeaderSize == OS2InfoHeader2Short;
        if (F.OS2) {
            // OS/2 has no bit fields: its compression 3 is Huffman coding, read by nothing here.
            if (F.Compression == BI_BITFIELDS)
                RaiseInvalidDIB();
        } else if (F.HeaderSize > TBitmapInfoHeader::ByteSize) {
            // The longer headers carry their masks at bytes 40-51.
            F.MasksInHeader = true;
            F.Masks = ReadBitFieldMasks(hdr + TBitmapInfoHeader::ByteSize, F.HeaderSize - TBitmapInfoHeader::ByteSize);
        }
        break;
    }
    default:
        RaiseInvalidDIB();
    }
    return true;
}

// Checks what can be checked from the header alone, before anything is allocated.
void ValidateDIBFields(const TDIBFields& F)
{
    if (F.Compression > BI_BITFIELDS)
        RaiseInvalidDIB();
    if (!ValidBitCount(F.BitCount))
        throw EInvalidGraphicOperation(Format("不正なビット数です (%d)", F.BitCount));
    if ((F.Compression == BI_RLE8 && F.BitCount != 8) || (F.Compression == BI_RLE4 && F.BitCount != 4))
        RaiseInvalidDIB();
    if (F.Width <= 0 || F.Height == 0 || F.Height == INT_MIN)
        RaiseInvalidDIB();
    int64_t h = F.Height < 0 ? -F.Height : F.Height;
    if (F.Width > MaxImageSide || h > MaxImageSide)
        RaiseInvalidDIB();
    if (DIBWidthBytes(F.Width, F.BitCount) * h > MaxStoreBytes)
        RaiseInvalidDIB();
    CheckReaderPixels(F.Width, h);
    bool rle = F.Compression == BI_RLE8 || F.Compression == BI_RLE4;
    if (rle && (F.Height < 0 || F.SizeImage == 0 || int64_t(F.SizeImage) > MaxStoreBytes))
        RaiseInvalidDIB();
}

bool FormatFitsBitCount(const TChannelFormat& Format, int BitCount)
{
    if (BitCount == 16)
        return SameChannelMasks(Format, ChannelFormat555()) || SameChannelMasks(Format, ChannelFormat565());
    return SameChannelMasks(Format, ChannelFormat888());
}

// Moves the channels of pixels stored with the file's masks to the positions of the
// store's packed masks (same run lengths). At 16 bits the bits outside every mask stay where
// they are; at 32 bits the bits outside the file's masks (its fourth byte) go, lowest first,
// into bits 24-31, the fourth byte of the store.
template <int PixelBytes>
void RepackRows(uint8_t* Bits, int64_t WidthBytes, int Width, int Height, const TBitFieldMasks& From,
                const TChannelFormat& To)
{
    struct Move {
        uint32_t mask;
        int from;
        int to;
        uint32_t field;
    };
    const uint32_t toMasks[3] = {uint32_t(To.RedMask), uint32_t(To.GreenMask), uint32_t(To.BlueMask)};
    const uint32_t fromMasks[3] = {From.Red, From.Green, From.Blue};
    const int bits[3] = {To.RedBits, To.GreenBits, To.BlueBits};
    Move moves[3];
    for (int c = 0; c < 3; ++c) {
        uint32_t field = bits[c] >= 32 ? 0xFFFFFFFFu : ((1u << bits[c]) - 1);
        moves[c] = Move{fromMasks[c], LowBit(fromMasks[c]), LowBit(toMasks[c]), field};
    }
    const uint32_t inFile = From.Red | From.Green | From.Blue;
    uint32_t keep = 0;
    int spare[8];
    int spareCount = 0;
    if (PixelBytes == 2) {
        keep = ~(inFile | toMasks[0] | toMasks[1] | toMasks[2]);
    } else if (PixelBytes == 4) {
        for (int b = 0; b < 32 && spareCount < 8; ++b)
            if (!(inFile & (1u << b)))
                spare[spareCount++] = b;
    }
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = Bits + int64_t(y) * WidthBytes;
        for (int x = 0; x < Width; ++x) {
            uint8_t* p = row + int64_t(x) * PixelBytes;
            uint32_t v = p[0] | (uint32_t(p[1]) << 8);
            if (PixelBytes >= 3)
                v |= uint32_t(p[2]) << 16;
            if (PixelBytes == 4)
                v |= uint32_t(p[3]) << 24;
            uint32_t out = v & keep;
            for (const Move& m : moves)
                out |= (((v & m.mask) >> m.from) & m.field) << m.to;
            for (int k = 0; k < spareCount; ++k)
                out |= ((v >> spare[k]) & 1u) << (24 + k);
            for (int k = 0; k < PixelBytes; ++k)
                p[k] = uint8_t(out >> (8 * k));
        }
    }
}

// Reads a new store from Stream for Bitmap; the store is freed when reading fails.
std::unique_ptr<TDIBSharedImage> ReadStore(TStream& Stream, bool AllowSwap, bool MemoryImage,
                                           const uint8_t* FileHeader, int64_t FileStart)
{
    auto img = std::make_unique<TDIBSharedImage>();
    img->AllowSwap = AllowSwap;
    img->MemoryImage = MemoryImage;
    if (FileHeader) {
        img->HasFileHeader = true;
        std::memcpy(img->FileHeader, FileHeader, sizeof(img->FileHeader));
        img->FileStart = FileStart;
    }
    img->ReadFromStream(Stream);
    img->HasFileHeader = false;
    return img;
}

}  // namespace

// ---------------------------------------------------------------------------
// RLE decoding.

void DecodeRLE(const uint8_t* Data, int64_t Count, bool Rle4, uint8_t* Dest, int64_t WidthBytes, int Width,
               int Height)
{
    if (!Data || !Dest || Width <= 0 || Height <= 0)
        return;
    const int64_t w = Width;
    int64_t p = 0;
    int64_t x = 0;
    int64_t y = 0;
    using TNibble = TPixelTraits<4>;
    while (p + 2 <= Count && y < Height) {
        uint8_t c = Data[p];
        uint8_t v = Data[p + 1];
        p += 2;
        uint8_t* row = Dest + y * WidthBytes;
        if (c) {
            // Encoded run of c pixels.
            int64_t n = std::min<int64_t>(c, w - x);
            if (Rle4) {
                for (int64_t k = 0; k < n; ++k)
                    TNibble::Set(row, int(x + k), (k & 1) ? v & 0x0Fu : v >> 4u);
            } else if (n > 0) {
                std::memset(row + x, v, static_cast<size_t>(n));
            }
            x = std::min<int64_t>(x + c, w);
            continue;
        }
        switch (v) {
        case 0:  // end of line
            x = 0;
            ++y;
            break;
        case 1:  // end of bitmap
            return;
        case 2:  // delta
            if (p + 2 > Count)
                return;
            x = std::min<int64_t>(x + Data[p], w);
            y += Data[p + 1];
            p += 2;
            break;
        default: {  // absolute run of v pixels, padded to an even byte count
            int64_t bytes = Rle4 ? (int64_t(v) + 1) / 2 : v;
            int64_t avail = std::min<int64_t>(bytes, Count - p);
            int64_t n = std::min<int64_t>(v, w - x);
            const uint8_t* src = Data + p;
            if (Rle4) {
                n = std::min<int64_t>(n, avail * 2);
                for (int64_t k = 0; k < n; ++k)
                    TNibble::Set(row, int(x + k), TNibble::Get(src, int(k)));
            } else {
                n = std::min<int64_t>(n, avail);
                if (n > 0)
                    std::memcpy(row + x, src, static_cast<size_t>(n));
            }
            x = std::min<int64_t>(x + v, w);
            p += bytes + (bytes & 1);
            break;
        }
        }
    }
}

void ExpandRLEPixels(const TDIBSharedImage& Source, TDIBSharedImage& Dest)
{
    auto& src = const_cast<TDIBSharedImage&>(Source);  // mapping the pixels changes no content
    if (!src.Compressed || src.BitmapInfo.size() < TBitmapInfoHeader::ByteSize)
        throw EInvalidGraphicOperation("不正なピクセルフォーマットです");
    uint32_t comp = PeekU32LE(src.BitmapInfo.data() + CompressionOffset);
    if (comp != BI_RLE8 && comp != BI_RLE4)
        RaiseInvalidDIB();
    CheckReaderPixels(src.Width, src.Height);
    TStorePin srcPin(src);
    if (src.Size > 0 && !srcPin.Mapped())
        RaiseOutOfMemory();
    if (Dest.Compressed || Dest.Width != src.Width || Dest.Height != src.Height || Dest.BitCount != src.BitCount ||
        Dest.Size != Dest.WidthBytes * Dest.Height || Dest.Size == 0)
        Dest.CreateImage(src.Width, src.Height, false, true, src.ColorTable, src.ChannelFormat, src.BitCount);
    TStorePin destPin(Dest);
    if (!destPin.Mapped())
        RaiseOutOfMemory();
    // Pixels that the data skips (deltas, early ends of line or bitmap) are index 0.
    std::memset(Dest.Bits, 0, static_cast<size_t>(Dest.Size));
    if (src.Size > 0)
        DecodeRLE(src.Bits, std::min(src.Size, src.StoreSize), comp == BI_RLE4, Dest.Bits, Dest.WidthBytes,
                  Dest.Width, Dest.Height);
}

// ---------------------------------------------------------------------------
// Reading.

void TDIBSharedImage::ReadFromStream(TStream& Stream)
{
    // Taken first: creating the pixels resets the store.
    const bool inFile = HasFileHeader;
    const TBitmapFileHeader fileHeader = ReadBitmapFileHeader(FileHeader, sizeof(FileHeader));
    const int64_t fileStart = FileStart;
    const bool memoryImage = MemoryImage;

    TDIBFields f;
    if (!ReadDIBHeader(Stream, f)) {
        // A bare DIB of no bytes is an empty image; a BMP file needs its DIB.
        if (inFile)
            RaiseInvalidDIB();
        return;
    }
    ValidateDIBFields(f);
    const bool seekPixels = inFile && fileHeader.bfOffBits != 0;
    const int64_t pixelStart = seekPixels ? fileStart + int64_t(fileHeader.bfOffBits) : -1;

    // Channel format.
    TChannelFormat format = f.BitCount == 16 ? ChannelFormat555() : ChannelFormat888();
    if (f.Compression == BI_BITFIELDS) {
        if (!f.MasksInHeader) {
            uint8_t m[TBitFieldMasks::ByteSize];
            Stream.ReadBuffer(m, sizeof(m));
            f.Masks = ReadBitFieldMasks(m, sizeof(m));
        }
        BuildPixelFormatFromMasks(format, f.Masks.Red, f.Masks.Green, f.Masks.Blue);
    }
    const bool movedMasks = f.Compression == BI_BITFIELDS &&
                            (f.Masks.Red != uint32_t(format.RedMask) || f.Masks.Green != uint32_t(format.GreenMask) ||
                             f.Masks.Blue != uint32_t(format.BlueMask));
    // Channels at other positions are moved into place.
    if (!FormatFitsBitCount(format, f.BitCount) || (movedMasks && f.BitCount <= 8))
        throw EInvalidGraphicOperation("不正なピクセルフォーマットです");

    // Colour entries: those the depth's table holds are kept, further ones skipped.
    int64_t entrySize = f.Core ? int64_t(TRGBTriple::ByteSize) : int64_t(RGBQuadByteSize);
    int64_t colors = f.ClrUsed ? int64_t(f.ClrUsed) : (f.BitCount <= 8 ? int64_t(1) << f.BitCount : 0);
    int64_t keep = std::min<int64_t>(colors, f.BitCount <= 8 ? int64_t(1) << f.BitCount : 256);
    if (seekPixels) {
        // In a file the pixels' offset bounds the table: entries past it are not there.
        int64_t tableStart = Stream.GetPosition();
        int64_t room = std::max<int64_t>(0, pixelStart - tableStart);
        // OS/2 2.x entries have four bytes, but such files are also written with the three
        // of the older header: a table that leaves room for three bytes an entry only has those.
        if (f.OS2 && room < keep * int64_t(RGBQuadByteSize) && room >= keep * int64_t(TRGBTriple::ByteSize))
            entrySize = TRGBTriple::ByteSize;
        keep = std::min(keep, room / entrySize);
    }
    TColorTable table{};
    if (keep > 0) {
        std::vector<uint8_t> raw(static_cast<size_t>(keep * entrySize));
        Stream.ReadBuffer(raw.data(), int64_t(raw.size()));
        for (int64_t i = 0; i < keep; ++i) {
            const uint8_t* e = raw.data() + i * entrySize;
            table[size_t(i)] = entrySize == int64_t(TRGBTriple::ByteSize) ? TRGBQuad{e[0], e[1], e[2], 0}
                                                                            : TRGBQuad{e[0], e[1], e[2], e[3]};
        }
    }
    if (!seekPixels && colors > keep) {
        int64_t extra = (colors - keep) * entrySize;
        if (extra > Stream.Remaining())
            RaiseStreamEnd();
        Stream.Seek(extra, TSeekOrigin::soCurrent);
    }

    // The pixel bytes must all be there before any memory is taken for them.
    const bool rle = f.Compression == BI_RLE8 || f.Compression == BI_RLE4;
    const int64_t height = f.Height < 0 ? -f.Height : f.Height;
    const int64_t widthBytes = DIBWidthBytes(f.Width, f.BitCount);
    const int64_t need = rle ? int64_t(f.SizeImage) : widthBytes * height;
    const int64_t start = seekPixels ? pixelStart : Stream.GetPosition();
    if (Stream.GetSize() - start < need)
        RaiseStreamEnd();

    CreateImage(int(f.Width), int(height), rle, memoryImage, table, format, f.BitCount);
    Stream.SetPosition(start);
    if (Stream.GetPosition() != start)
        RaiseStreamEnd();

    if (rle) {
        FreeStore();
        Size = need;
        PutU32LE(BitmapInfo.data(), BitmapInfo.size(), SizeImageOffset, uint32_t(need));
        AllocStore(need);
        TStorePin pin(*this);
        if (!pin.Mapped())
            RaiseOutOfMemory();
        Stream.ReadBuffer(Bits, need);
        return;
    }

    TStorePin pin(*this);
    if (!pin.Mapped())
        RaiseOutOfMemory();
    uint8_t* bits = Bits;
    if (f.Height > 0) {
        Stream.ReadBuffer(bits, need);
    } else {
        // Top-down rows: the first row read is image row 0, the top of the bottom-up store.
        for (int64_t i = 0; i < height; ++i)
            Stream.ReadBuffer(bits + (height - 1 - i) * widthBytes, widthBytes);
    }
    if (movedMasks) {
        if (f.BitCount == 16)
            RepackRows<2>(bits, widthBytes, int(f.Width), int(height), f.Masks, format);
        else if (f.BitCount == 24)
            RepackRows<3>(bits, widthBytes, int(f.Width), int(height), f.Masks, format);
        else
            RepackRows<4>(bits, widthBytes, int(f.Width), int(height), f.Masks, format);
    }
}

void TDIB::ReadData(TStream& Stream)
{
    auto img = ReadStore(Stream, AllowSwap, Image ? Image->MemoryImage : true, nullptr, 0);
    SetImage(img.release());
}

void TDIB::LoadFromStream(TStream& Stream)
{
    int64_t start = Stream.GetPosition();
    uint8_t header[TBitmapFileHeader::ByteSize];
    int64_t n = Stream.Read(header, sizeof(header));
    if (n <= 0)
        return;
    if (n < int64_t(sizeof(header)) || PeekU16LE(header) != BitmapFileType)
        RaiseInvalidDIB();
    auto img = ReadStore(Stream, AllowSwap, Image ? Image->MemoryImage : true, header, start);
    SetImage(img.release());
}

void TDIB::LoadFromClipboardFormat(uint16_t, HGLOBAL Data, HPALETTE)
{
    TGlobalMemoryStream stream(Data);
    ReadData(stream);
}

// ---------------------------------------------------------------------------
// Writing.

void TDIB::WriteData(TStream& Stream) const
{
    if (!Image || Image->Size <= 0)
        return;
    TStorePin pin(*Image);
    if (!pin.Mapped())
        RaiseOutOfMemory();
    const uint8_t* bits = Image->Bits;
    Stream.WriteBuffer(Image->BitmapInfo.data(), int64_t(Image->BitmapInfo.size()));
    Stream.WriteBuffer(bits, Image->Size);
}

void TDIB::SaveToStream(TStream& Stream) const
{
    if (!Image || Image->Size <= 0)
        return;
    const int64_t infoSize = int64_t(Image->BitmapInfo.size());
    TBitmapFileHeader h;
    h.bfSize = uint32_t(int64_t(TBitmapFileHeader::ByteSize) + infoSize + Image->Size);
    h.bfOffBits = uint32_t(int64_t(TBitmapFileHeader::ByteSize) + infoSize);
    uint8_t bytes[TBitmapFileHeader::ByteSize];
    WriteBitmapFileHeader(h, bytes, sizeof(bytes));
    Stream.WriteBuffer(bytes, sizeof(bytes));
    WriteData(Stream);
}

void TDIB::SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const
{
    const int64_t size = (!Image || Image->Size <= 0) ? 0 : int64_t(Image->BitmapInfo.size()) + Image->Size;
    HGLOBAL h = GlobalAlloc(GHND, static_cast<size_t>(size));
    if (!h)
        RaiseOutOfMemory();
    if (size > 0) {
        void* p = GlobalLock(h);
        if (!p) {
            GlobalFree(h);
            RaiseOutOfMemory();
        }
        try {
            TFixedWriteStream stream(p, size);
            WriteData(stream);
        } catch (...) {
            GlobalUnlock(h);
            GlobalFree(h);
            throw;
        }
        GlobalUnlock(h);
    }
    Format = CF_DIB;
    Data = h;
    Palette = 0;
}

// ---------------------------------------------------------------------------

TGlobalMemoryStream::TGlobalMemoryStream(HGLOBAL Handle)
    : TBytesStream(GlobalLock(Handle), static_cast<int64_t>(GlobalSize(Handle))), handle_(Handle),
      locked_(GlobalSize(Handle) > 0)
{
}

TGlobalMemoryStream::~TGlobalMemoryStream()
{
    if (locked_)
        GlobalUnlock(handle_);
}

}  // namespace kv
