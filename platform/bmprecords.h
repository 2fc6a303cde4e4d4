// The records of BMP files and GDI palettes as byte layouts: each record has a reader
// that takes it apart from little-endian bytes and a writer that lays it out again.
// Readers check that the bytes are there (EReadError otherwise) and do not judge the
// values; that is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace kv {

// biCompression values.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

constexpr uint16_t BitmapFileType = 0x4D42;  // "BM"

// BITMAPFILEHEADER, 14 bytes.
struct TBitmapFileHeader {
    static constexpr size_t ByteSize = 14;
    uint16_t bfType = BitmapFileType;
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;
    friend bool operator==(const TBitmapFileHeader&, const TBitmapFileHeader&) = default;
};
TBitmapFileHeader ReadBitmapFileHeader(const uint8_t* Data, size_t Size);
void WriteBitmapFileHeader(const TBitmapFileHeader& H, uint8_t* Data, size_t Size);

// BITMAPCOREHEADER, 12 bytes (the OS/2 form: unsigned 16-bit sides, 3-byte colour entries).
struct TBitmapCoreHeader {
    static constexpr size_t ByteSize = 12;
    uint32_t bcSize = ByteSize;
    uint16_t bcWidth = 0;
    uint16_t bcHeight = 0;
    uint16_t bcPlanes = 1;
    uint16_t bcBitCount = 0;
    friend bool operator==(const TBitmapCoreHeader&, const TBitmapCoreHeader&) = default;
};
TBitmapCoreHeader ReadBitmapCoreHeader(const uint8_t* Data, size_t Size);
void WriteBitmapCoreHeader(const TBitmapCoreHeader& H, uint8_t* Data, size_t Size);

// BITMAPINFOHEADER, 40 bytes; also the first 40 bytes of the 108- and 124-byte forms.
struct TBitmapInfoHeader {
    static constexpr size_t ByteSize = 40;
    uint32_t biSize = ByteSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
    friend bool operator==(const TBitmapInfoHeader&, const TBitmapInfoHeader&) = default;
};
TBitmapInfoHeader ReadBitmapInfoHeader(const uint8_t* Data, size_t Size);
void WriteBitmapInfoHeader(const TBitmapInfoHeader& H, uint8_t* Data, size_t Size);

// BITMAPV4HEADER, 108 bytes: the 40-byte header, then the four channel masks (bytes
// 40-55), the colour space and its end points and gamma values.
struct TBitmapV4Header {
    static constexpr size_t ByteSize = 108;
    TBitmapInfoHeader Info{ByteSize};
    uint32_t RedMask = 0;
    uint32_t GreenMask = 0;
    uint32_t BlueMask = 0;
    uint32_t AlphaMask = 0;
    uint32_t CSType = 0;
    int32_t Endpoints[9] = {};
    uint32_t GammaRed = 0;
    uint32_t GammaGreen = 0;
    uint32_t GammaBlue = 0;
    friend bool operator==(const TBitmapV4Header&, const TBitmapV4Header&) = default;
};
TBitmapV4Header ReadBitmapV4Header(const uint8_t* Data, size_t Size);
void WriteBitmapV4Header(const TBitmapV4Header& H, uint8_t* Data, size_t Size);

// BITMAPV5HEADER, 124 bytes: the 108-byte form plus intent and an embedded profile.
struct TBitmapV5Header {
    static constexpr size_t ByteSize = 124;
    TBitmapV4Header V4{TBitmapInfoHeader{ByteSize}};
    uint32_t Intent = 0;
    uint32_t ProfileData = 0;
    uint32_t ProfileSize = 0;
    uint32_t Reserved = 0;
    friend bool operator==(const TBitmapV5Header&, const TBitmapV5Header&) = default;
};
TBitmapV5Header ReadBitmapV5Header(const uint8_t* Data, size_t Size);
void WriteBitmapV5Header(const TBitmapV5Header& H, uint8_t* Data, size_t Size);

// Three 32-bit channel masks red, green, blue (12 bytes), as they follow a 40-byte
// header with bit fields.
struct TBitFieldMasks {
    static constexpr size_t ByteSize = 12;
    uint32_t Red = 0;
    uint32_t Green = 0;
    uint32_t Blue = 0;
    friend bool operator==(const TBitFieldMasks&, const TBitFieldMasks&) = default;
};
TBitFieldMasks ReadBitFieldMasks(const uint8_t* Data, size_t Size);
void WriteBitFieldMasks(const TBitFieldMasks& M, uint8_t* Data, size_t Size);

// RGBQUAD, 4 bytes blue, green, red, reserved.
constexpr size_t RGBQuadByteSize = 4;
TRGBQuad ReadRGBQuad(const uint8_t* Data, size_t Size);
void WriteRGBQuad(const TRGBQuad& Q, uint8_t* Data, size_t Size);

// RGBTRIPLE, 3 bytes blue, green, red: the colour entries of the 12-byte header.
struct TRGBTriple {
    static constexpr size_t ByteSize = 3;
    uint8_t rgbtBlue = 0;
    uint8_t rgbtGreen = 0;
    uint8_t rgbtRed = 0;
    friend bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};
TRGBTriple ReadRGBTriple(const uint8_t* Data, size_t Size);
void WriteRGBTriple(const TRGBTriple& T, uint8_t* Data, size_t Size);

// LOGPALETTE: version (0x300), entry count, then the entries red, green, blue, flags.
struct TLogPaletteRecord {
    static constexpr uint16_t Version = 0x300;
    uint16_t palVersion = Version;
    std::vector<TPaletteEntry> Entries;
    friend bool operator==(const TLogPaletteRecord&, const TLogPaletteRecord&) = default;
    // Bytes of the record with its entries.
    size_t ByteSize() const { return 4 + 4 * Entries.size(); }
};
// Reads the header and as many entries as it announces.
TLogPaletteRecord ReadLogPalette(const uint8_t* Data, size_t Size);
// Writes the header and the entries (at most 65535).
void WriteLogPalette(const TLogPaletteRecord& P, uint8_t* Data, size_t Size);
std::vector<uint8_t> LogPaletteBytes(const TLogPaletteRecord& P);

}  // namespace kv
