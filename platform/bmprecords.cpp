#include "platform/bmprecords.h"

#include "platform/lebytes.h"
#include "platform/sysutils.h"

namespace kv {

TBitmapFileHeader ReadBitmapFileHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapFileHeader h;
    h.bfType = r.U16();
    h.bfSize = r.U32();
    h.bfReserved1 = r.U16();
    h.bfReserved2 = r.U16();
    h.bfOffBits = r.U32();
    return h;
}

void WriteBitmapFileHeader(const TBitmapFileHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    w.U16(H.bfType);
    w.U32(H.bfSize);
    w.U16(H.bfReserved1);
    w.U16(H.bfReserved2);
    w.U32(H.bfOffBits);
}

TBitmapCoreHeader ReadBitmapCoreHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapCoreHeader h;
    h.bcSize = r.U32();
    h.bcWidth = r.U16();
    h.bcHeight = r.U16();
    h.bcPlanes = r.U16();
    h.bcBitCount = r.U16();
    return h;
}

void WriteBitmapCoreHeader(const TBitmapCoreHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    w.U32(H.bcSize);
    w.U16(H.bcWidth);
    w.U16(H.bcHeight);
    w.U16(H.bcPlanes);
    w.U16(H.bcBitCount);
}

TBitmapInfoHeader ReadBitmapInfoHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapInfoHeader h;
    h.biSize = r.U32();
    h.biWidth = r.I32();
    h.biHeight = r.I32();
    h.biPlanes = r.U16();
    h.biBitCount = r.U16();
    h.biCompression = r.U32();
    h.biSizeImage = r.U32();
    h.biXPelsPerMeter = r.I32();
    h.biYPelsPerMeter = r.I32();
    h.biClrUsed = r.U32();
    h.biClrImportant = r.U32();
    return h;
}

void WriteBitmapInfoHeader(const TBitmapInfoHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    w.U32(H.biSize);
    w.I32(H.biWidth);
    w.I32(H.biHeight);
    w.U16(H.biPlanes);
    w.U16(H.biBitCount);
    w.U32(H.biCompression);
    w.U32(H.biSizeImage);
    w.I32(H.biXPelsPerMeter);
    w.I32(H.biYPelsPerMeter);
    w.U32(H.biClrUsed);
    w.U32(H.biClrImportant);
}

TBitmapV4Header ReadBitmapV4Header(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, TBitmapV4Header::ByteSize);
    TBitmapV4Header h;
    h.Info = ReadBitmapInfoHeader(Data, Size);
    TLEReader r(Data + TBitmapInfoHeader::ByteSize, Size - TBitmapInfoHeader::ByteSize);
    h.RedMask = r.U32();
    h.GreenMask = r.U32();
    h.BlueMask = r.U32();
    h.AlphaMask = r.U32();
    h.CSType = r.U32();
    for (int32_t& e : h.Endpoints)
        e = r.I32();
    h.GammaRed = r.U32();
    h.GammaGreen = r.U32();
    h.GammaBlue = r.U32();
    return h;
}

void WriteBitmapV4Header(const TBitmapV4Header& H, uint8_t* Data, size_t Size)
{
    CheckWriteRange(Size, 0, TBitmapV4Header::ByteSize);
    WriteBitmapInfoHeader(H.Info, Data, Size);
    TLEWriter w(Data + TBitmapInfoHeader::ByteSize, Size - TBitmapInfoHeader::ByteSize);
    w.U32(H.RedMask);
    w.U32(H.GreenMask);
    w.U32(H.BlueMask);
    w.U32(H.AlphaMask);
    w.U32(H.CSType);
    for (int32_t e : H.Endpoints)
        w.I32(e);
    w.U32(H.GammaRed);
    w.U32(H.GammaGreen);
    w.U32(H.GammaBlue);
}

TBitmapV5Header ReadBitmapV5Header(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, TBitmapV5Header::ByteSize);
    TBitmapV5Header h;
    h.V4 = ReadBitmapV4Header(Data, Size);
    TLEReader r(Data + TBitmapV4Header::ByteSize, Size - TBitmapV4Header::ByteSize);
    h.Intent = r.U32();
    h.ProfileData = r.U32();
    h.ProfileSize = r.U32();
    h.Reserved = r.U32();
    return h;
}

void WriteBitmapV5Header(const TBitmapV5Header& H, uint8_t* Data, size_t Size)
{
    CheckWriteRange(Size, 0, TBitmapV5Header::ByteSize);
    WriteBitmapV4Header(H.V4, Data, Size);
    TLEWriter w(Data + TBitmapV4Header::ByteSize, Size - TBitmapV4Header::ByteSize);
    w.U32(H.Intent);
    w.U32(H.ProfileData);
    w.U32(H.ProfileSize);
    w.U32(H.Reserved);
}

TBitFieldMasks ReadBitFieldMasks(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitFieldMasks m;
    m.Red = r.U32();
    m.Green = r.U32();
    m.Blue = r.U32();
    return m;
}

void WriteBitFieldMasks(const TBitFieldMasks& M, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    w.U32(M.Red);
    w.U32(M.Green);
    w.U32(M.Blue);
}

TRGBQuad ReadRGBQuad(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, RGBQuadByteSize);
    return TRGBQuad{Data[0], Data[1], Data[2], Data[3]};
}

void WriteRGBQuad(const TRGBQuad& Q, uint8_t* Data, size_t Size)
{
    CheckWriteRange(Size, 0, RGBQuadByteSize);
    Data[0] = Q.rgbBlue;
    Data[1] = Q.rgbGreen;
    Data[2] = Q.rgbRed;
    Data[3] = Q.rgbReserved;
}

TRGBTriple ReadRGBTriple(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, TRGBTriple::ByteSize);
    return TRGBTriple{Data[0], Data[1], Data[2]};
}

void WriteRGBTriple(const TRGBTriple& T, uint8_t* Data, size_t Size)
{
    CheckWriteRange(Size, 0, TRGBTriple::ByteSize);
    Data[0] = T.rgbtBlue;
    Data[1] = T.rgbtGreen;
    Data[2] = T.rgbtRed;
}

TLogPaletteRecord ReadLogPalette(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TLogPaletteRecord p;
    p.palVersion = r.U16();
    uint16_t n = r.U16();
    CheckReadRange(r.Remaining(), 0, size_t(n) * 4);
    p.Entries.resize(n);
    for (TPaletteEntry& e : p.Entries) {
        e.peRed = r.U8();
        e.peGreen = r.U8();
        e.peBlue = r.U8();
        e.peFlags = r.U8();
    }
    return p;
}

void WriteLogPalette(const TLogPaletteRecord& P, uint8_t* Data, size_t Size)
{
    if (P.Entries.size() > 0xFFFF)
        throw EInvalidArgument("Too many palette entries");
    TLEWriter w(Data, Size);
    CheckWriteRange(Size, 0, P.ByteSize());
    w.U16(P.palVersion);
    w.U16(static_cast<uint16_t>(P.Entries.size()));
    for (const TPaletteEntry& e : P.Entries) {
        w.U8(e.peRed);
        w.U8(e.peGreen);
        w.U8(e.peBlue);
        w.U8(e.peFlags);
    }
}

std::vector<uint8_t> LogPaletteBytes(const TLogPaletteRecord& P)
{
    std::vector<uint8_t> out(P.ByteSize());
    WriteLogPalette(P, out.data(), out.size());
    return out;
}

}  // namespace kv
