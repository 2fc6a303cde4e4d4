// The reference-counted pixel store behind TDIB. Pixels live in moveable global memory,
// or in a swap stream when the store is large and AllowSwap is on; RLE data read from a
// BMP stays compressed until it is expanded. Every new store is zero-filled.
//
// Swap stores and the mapped budget: at most MappedBudget() bytes of swap streams are
// mapped at once, except that the four most recently mapped swap stores always stay
// mapped. Mapping another store unmaps the least recently used ones beyond those four
// while the budget is exceeded, but never a store whose rows are in use: a store with
// Pins > 0 is skipped, and the budget is exceeded rather than an address invalidated.
//
// Rows in use: while a TRowsInUse of a bitmap lives (the surface's row accessors hold one
// for the length of each operation), the bitmap pins its store from the first row address
// it hands out; the last TRowsInUse to end unpins it. A row address fetched without one
// stays valid while its store is among the four most recently mapped. Code that works on a
// store directly pins it for the length of its work with TStorePin. A pinned store is never
// unmapped to make room and never moved by SetAllowSwap (it keeps its placement; the flag
// applies to the next allocation).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes.h"
#include "platform/globalmem.h"
#include "raster/dibformat.h"

namespace kv {

class TSwapStream;

// Process-wide swap settings (the defaults apply unless a test changes them).
constexpr int64_t DefaultSwapThreshold = 262144;     // stores strictly larger go to swap
constexpr int64_t DefaultMappedBudget = 268435456;   // bytes of swap streams mapped at once
int64_t SwapThreshold();
void SetSwapThreshold(int64_t Bytes);                // negative: never swap
int64_t MappedBudget();
void SetMappedBudget(int64_t Bytes);
// Bytes of the swap streams currently mapped, and how many swap stores that is.
int64_t MappedSwapBytes();
int MappedSwapCount();

class TSharedImage {
public:
    virtual ~TSharedImage() = default;
    void Reference() { ++RefCount; }
    // Drops one reference and frees the store at 0.
    void Release();
    // Atomic: the empty image is shared by bitmaps of every thread.
    std::atomic<int> RefCount = 0;

protected:
    virtual void FreeHandle() {}
};

class TDIBSharedImage : public TSharedImage {
public:
    TDIBSharedImage();
    ~TDIBSharedImage() override;
    TDIBSharedImage(const TDIBSharedImage&) = delete;
    TDIBSharedImage& operator=(const TDIBSharedImage&) = delete;

    void Reset();
    // Validates and creates the pixels (zero-filled); raises on a bad bit count or format,
    // on sizes past the project limits and when memory cannot be had.
    // ATopDown lays the rows out top-down (row 0 first in memory, a positive RowStep and a
    // negative height in the header), so that a display image can wrap them as they lie.
    // Not Cleared, pixels in global memory are what the memory held.
    void CreateImage(int AWidth, int AHeight, bool Compressed, bool MemoryImage, const TColorTable& AColorTable,
                     const TChannelFormat& AChannelFormat, int ABitCount, bool ATopDown = false,
                     bool Cleared = true);
    void CopyFrom(const TDIBSharedImage& Source, bool MemoryImage);
    void ExpandFrom(const TDIBSharedImage& Source, bool MemoryImage);
    void SetColorTable(const TColorTable& Table);
    HPALETTE GetPaletteHandle();

    // Store placement (global memory or swap stream).
    void AllocStore(int64_t N, bool Cleared = true);
    void FreeStore();
    bool MapStore();
    void UnmapStore();
    void SetAllowSwap(bool Value);
    uint8_t* GetBits();
    uint8_t* GetTopLine();
    // Maps the pixels and marks the rows in use (see above); false, unpinned, when they
    // cannot be addressed. Each successful Pin needs one Unpin.
    bool Pin();
    void Unpin();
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
    bool TopDown = false;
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
    // Pins on the rows (see above); changed and read under the mapped list's lock.
    int Pins = 0;
    // Among the three most recently mapped swap stores, which no mapping unmaps: row access
    // then needs neither the lock nor a move to the front. Set under the lock.
    std::atomic<bool> RecentlyMapped{false};
    uint32_t Id = 0;  // unique among live stores; names the swap mapping

protected:
    void FreeHandle() override {}

private:
    void NewPlacement(int64_t N, bool Swap, std::unique_ptr<TSwapStream>& Stream, HGLOBAL& Block,
                      bool Cleared = true) const;
    // Takes the store out of the list of mapped swap stores (nothing when it is not there).
    void LeaveMappedList();
};

// Keeps a store addressable and its rows in use for the life of the guard.
class TStorePin {
public:
    explicit TStorePin(TDIBSharedImage& Store) : store_(Store), pinned_(Store.Pin()) {}
    ~TStorePin()
    {
        if (pinned_)
            store_.Unpin();
    }
    TStorePin(const TStorePin&) = delete;
    TStorePin& operator=(const TStorePin&) = delete;
    // Whether the pixels are addressable (Bits set).
    bool Mapped() const { return pinned_; }

private:
    TDIBSharedImage& store_;
    bool pinned_;
};

// Expands the RLE8 or RLE4 data of a compressed store into an uncompressed store of the
// same format, clipping every run and delta to the image.
void ExpandRLEPixels(const TDIBSharedImage& Source, TDIBSharedImage& Dest);

// The process-wide store without pixels that every new or cleared TDIB shares.
TDIBSharedImage* GetEmptyImage();

}  // namespace kv
