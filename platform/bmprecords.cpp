// The readers and writers of the BMP file and GDI palette records.
#include "platform/bmprecords.h"

#include "platform/lebytes.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

// The fields of each record in file order, listed once for the reader (a TLEReader and a record
// to fill) and the writer (a TLEWriter and a const record).

template <class Io, class H>
void FileHeaderFields(Io& F, H& R)
{
    // The calls set the layout: no offsets are written down, and a field starts where the one
    // before it ended. bfSize follows the two bytes of bfType, and bfOffBits ends up at byte 10.
    // Moving or dropping a line shifts what comes after it for reader and writer alike, so files
    // would still round-trip here but no longer match the format.
    F.Field(R.bfType);
    F.Field(R.bfSize);
    F.Field(R.bfReserved1);
    F.Field(R.bfReserved2);
    F.Field(R.bfOffBits);
}

template <class Io, class H>
void CoreHeaderFields(Io& F, H& R)
{
    F.Field(R.bcSize);
    F.Field(R.bcWidth);
    F.Field(R.bcHeight);
    F.Field(R.bcPlanes);
    F.Field(R.bcBitCount);
}

template <class Io, class H>
void InfoHeaderFields(Io& F, H& R)
{
    F.Field(R.biSize);
    F.Field(R.biWidth);
    F.Field(R.biHeight);
    F.Field(R.biPlanes);
    F.Field(R.biBitCount);
    F.Field(R.biCompression);
    F.Field(R.biSizeImage);
    F.Field(R.biXPelsPerMeter);
    F.Field(R.biYPelsPerMeter);
    F.Field(R.biClrUsed);
    F.Field(R.biClrImportant);
}

// The fields of the 108-byte form after its first 40 bytes.
template <class Io, class H>
void V4TailFields(Io& F, H& R)
{
    F.Field(R.RedMask);
    F.Field(R.GreenMask);
    F.Field(R.BlueMask);
    F.Field(R.AlphaMask);
    F.Field(R.CSType);
    // The loop variable is a reference so that the reader fills the record's own elements; a copy
    // would leave them unset.
    for (auto& e : R.Endpoints)
        F.Field(e);
    F.Field(R.GammaRed);
    F.Field(R.GammaGreen);
    F.Field(R.GammaBlue);
}

// The fields of the 124-byte form after its first 108 bytes.
template <class Io, class H>
void V5TailFields(Io& F, H& R)
{
    F.Field(R.Intent);
    F.Field(R.ProfileData);
    F.Field(R.ProfileSize);
    F.Field(R.Reserved);
}

// Masks go red first, the reverse of the colour order in TRGBQuad.
template <class Io, class M>
void MaskFields(Io& F, M& R)
{
    F.Field(R.Red);
    F.Field(R.Green);
    F.Field(R.Blue);
}

// Palette entries are stored red first and colour-table quads blue first, so the two cannot be
// copied over one another byte for byte.
template <class Io, class E>
void PaletteEntryFields(Io& F, E& R)
{
    F.Field(R.peRed);
    F.Field(R.peGreen);
    F.Field(R.peBlue);
    F.Field(R.peFlags);
}

}  // namespace

TBitmapFileHeader ReadBitmapFileHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapFileHeader h;
    FileHeaderFields(r, h);
    return h;
}

void WriteBitmapFileHeader(const TBitmapFileHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    FileHeaderFields(w, H);
}

TBitmapCoreHeader ReadBitmapCoreHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapCoreHeader h;
    CoreHeaderFields(r, h);
    return h;
}

void WriteBitmapCoreHeader(const TBitmapCoreHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    CoreHeaderFields(w, H);
}

// Decodes without judging: biSize, a negative biHeight or an odd depth come back as stored, for
// the caller to check. Size may exceed this record, which the V4 reader relies on when it passes
// its whole block.
TBitmapInfoHeader ReadBitmapInfoHeader(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitmapInfoHeader h;
    InfoHeaderFields(r, h);
    return h;
}

void WriteBitmapInfoHeader(const TBitmapInfoHeader& H, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    InfoHeaderFields(w, H);
}

TBitmapV4Header ReadBitmapV4Header(const uint8_t* Data, size_t Size)
{
    // The whole record is checked before the tail's length is worked out. That length is an
    // unsigned subtraction: 30 bytes less 40 would wrap to a huge count rather than go negative.
    CheckReadRange(Size, 0, TBitmapV4Header::ByteSize);
    TBitmapV4Header h;
    h.Info = ReadBitmapInfoHeader(Data, Size);
    TLEReader r(Data + TBitmapInfoHeader::ByteSize, Size - TBitmapInfoHeader::ByteSize);
    V4TailFields(r, h);
    return h;
}

void WriteBitmapV4Header(const TBitmapV4Header& H, uint8_t* Data, size_t Size)
{
    // Checked at full length before the first write. With 60 bytes the 40-byte part would fit and
    // be written before the tail failed, leaving half a header.
    CheckWriteRange(Size, 0, TBitmapV4Header::ByteSize);
    WriteBitmapInfoHeader(H.Info, Data, Size);
    TLEWriter w(Data + TBitmapInfoHeader::ByteSize, Size - TBitmapInfoHeader::ByteSize);
    V4TailFields(w, H);
}

// The forms nest: the V4 reader takes the first 108 bytes, itself starting with the 40-byte
// header, and the last 16 of the 124 are read here.
TBitmapV5Header ReadBitmapV5Header(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, TBitmapV5Header::ByteSize);
    TBitmapV5Header h;
    h.V4 = ReadBitmapV4Header(Data, Size);
    TLEReader r(Data + TBitmapV4Header::ByteSize, Size - TBitmapV4Header::ByteSize);
    V5TailFields(r, h);
    return h;
}

void WriteBitmapV5Header(const TBitmapV5Header& H, uint8_t* Data, size_t Size)
{
    CheckWriteRange(Size, 0, TBitmapV5Header::ByteSize);
    WriteBitmapV4Header(H.V4, Data, Size);
    TLEWriter w(Data + TBitmapV4Header::ByteSize, Size - TBitmapV4Header::ByteSize);
    V5TailFields(w, H);
}

TBitFieldMasks ReadBitFieldMasks(const uint8_t* Data, size_t Size)
{
    TLEReader r(Data, Size);
    TBitFieldMasks h;
    MaskFields(r, h);
    return h;
}

void WriteBitFieldMasks(const TBitFieldMasks& M, uint8_t* Data, size_t Size)
{
    TLEWriter w(Data, Size);
    MaskFields(w, M);
}

TRGBQuad ReadRGBQuad(const uint8_t* Data, size_t Size)
{
    CheckReadRange(Size, 0, RGBQuadByteSize);
    // The braces fill the members in declaration order, which must stay blue, green, red, reserved
    // to agree with WriteRGBQuad. Bytes 255, 0, 0, 0 are pure blue.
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
    // The stored count is tested against the bytes left before the vector grows, so a cut-off
    // block claiming 65535 entries (262140 bytes) allocates nothing. A count of 0 gives an empty
    // palette.
    CheckReadRange(r.Remaining(), 0, size_t(n) * 4);
    p.Entries.resize(n);
    for (TPaletteEntry& e : p.Entries)
        PaletteEntryFields(r, e);
    return p;
}

void WriteLogPalette(const TLogPaletteRecord& P, uint8_t* Data, size_t Size)
{
    // The count is stored in 16 bits; 65536 entries would be written as 0.
    if (P.Entries.size() > 0xFFFF)
        throw EInvalidArgument("Too many palette entries");
    TLEWriter w(Data, Size);
    // Comes before the first U16 so that a short buffer is refused untouched.
    CheckWriteRange(Size, 0, P.ByteSize());
    w.U16(P.palVersion);
    w.U16(static_cast<uint16_t>(P.Entries.size()));
    for (const TPaletteEntry& e : P.Entries)
        PaletteEntryFields(w, e);
}

std::vector<uint8_t> LogPaletteBytes(const TLogPaletteRecord& P)
{
    std::vector<uint8_t> out(P.ByteSize());
    WriteLogPalette(P, out.data(), out.size());
    return out;
}

}  // namespace kv
