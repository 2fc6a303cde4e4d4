// The reference-counted pixel store behind TDIB. Pixels live in moveable global memory,
// or in a swap stream when the store is large and AllowSwap is on; RLE data read from a
// BMP stays compressed until it is expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/globalmem.h"
#include "raster/dib.h"

namespace kv {

class TSwapStream;

class TSharedImage {
public:
    virtual ~TSharedImage() = default;
    void Reference() { ++RefCount; }
    // Drops one reference and frees the store at 0.
    void Release();
    int RefCount = 0;

protected:
    virtual void FreeHandle() {}
};

class TDIBSharedImage : public TSharedImage {
public:
    TDIBSharedImage();
    ~TDIBSharedImage() override;

    void Reset();
    // Validates and creates the pixels (zero-filled); raises on a bad bit count or format,
    // on sizes past the project limits and when memory cannot be had.
    void CreateImage(int AWidth, int AHeight, bool Compressed, bool MemoryImage, const TColorTable& AColorTable,
                     const TChannelFormat& AChannelFormat, int ABitCount);
    void CopyFrom(const TDIBSharedImage& Source, bool MemoryImage);
    void ExpandFrom(const TDIBSharedImage& Source, bool MemoryImage);
    void SetColorTable(const TColorTable& Table);
    HPALETTE GetPaletteHandle();

    // Store placement (global memory or swap stream).
    void AllocStore(int64_t N);
    void FreeStore();
    bool MapStore();
    void UnmapStore();
    void SetAllowSwap(bool Value);
    uint8_t* GetBits();
    uint8_t* GetTopLine();
    // Reads a DIB (BITMAPINFO then pixels); FileHeader set when part of a BMP file.
    void ReadFromStream(TStream& Stream);

    // Fields.
    int BitCount = 0;
    std::vector<uint8_t> BitmapInfo;  // 40-byte header, masks for 16/32 bits, colour entries
    bool PaletteStale = true;
    TColorTable ColorTable{};
    int ColorOffset = 40;
    bool Compressed = false;
    int Height = 0;
    bool MemoryImage = true;
    int64_t RowStep = 0;
    HPALETTE PaletteHandle = 0;
    int ColorCount = 0;
    uint8_t* Bits = nullptr;
    TChannelFormat ChannelFormat;
    int64_t Size = 0;
    uint8_t* TopLine = nullptr;
    int Width = 0;
    int64_t WidthBytes = 0;
    std::unique_ptr<TSwapStream> SwapStream;
    HGLOBAL Memory = nullptr;
    bool AllowSwap = true;
    int64_t StoreSize = 0;
    // While a BMP file is read: its 14-byte header and where the file began.
    bool HasFileHeader = false;
    uint8_t FileHeader[14] = {};
    int64_t FileStart = 0;
    // Rows handed out and not yet released: such a store is never unmapped to make room.
    int Pins = 0;
    uint32_t Id = 0;  // unique among live stores; names the swap mapping

protected:
    void FreeHandle() override {}
};

// Expands the RLE8 or RLE4 data of a compressed store into an uncompressed store of the
// same format, clipping every run and delta to the image.
void ExpandRLEPixels(const TDIBSharedImage& Source, TDIBSharedImage& Dest);

// The process-wide store without pixels that every new or cleared TDIB shares.
TDIBSharedImage* GetEmptyImage();

}  // namespace kv
