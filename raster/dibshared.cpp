// The pixel store: creation, copying, colour table, placement in global memory or a swap
// stream, and the process-wide list of mapped swap stores.
#include "raster/dibshared.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/lebytes.h"
#include "platform/sync.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "raster/swapstrms.h"

namespace kv {

namespace {

std::atomic<int64_t> gSwapThreshold{DefaultSwapThreshold};
std::atomic<int64_t> gMappedBudget{DefaultMappedBudget};
std::atomic<uint32_t> gNextStoreId{0};

// The swap stores whose streams are mapped, most recently used first, and their bytes.
// Never destroyed, so that stores freed during program exit still find it.
struct TMappedList {
    TCriticalSection Lock;
    std::vector<TDIBSharedImage*> Stores;
    int64_t Bytes = 0;
};

TMappedList& Mapped()
{
    static TMappedList* list = new TMappedList;
    return *list;
}

// The mapped stores at these list positions are never unmapped to make room.
constexpr size_t KeptMappedStores = 3;

// Marks the stores at the kept positions after the list changed (a change moves a store by
// one place at most, so the store that left them is at the next position).
void MarkKeptStores(std::vector<TDIBSharedImage*>& Stores)
{
    for (size_t i = 0; i < Stores.size() && i <= KeptMappedStores; ++i)
        Stores[i]->RecentlyMapped.store(i < KeptMappedStores, std::memory_order_relaxed);
}

const char* const InvalidPixelFormat = "不正なピクセルフォーマットです";
const char* const InvalidBitCount = "不正なビット数です (%d)";

}  // namespace

int64_t SwapThreshold() { return gSwapThreshold.load(); }
void SetSwapThreshold(int64_t Bytes) { gSwapThreshold.store(Bytes); }
int64_t MappedBudget() { return gMappedBudget.load(); }
void SetMappedBudget(int64_t Bytes) { gMappedBudget.store(Bytes); }

int64_t MappedSwapBytes()
{
    TCriticalSection::TLock lock(Mapped().Lock);
    return Mapped().Bytes;
}

int MappedSwapCount()
{
    TCriticalSection::TLock lock(Mapped().Lock);
    return static_cast<int>(Mapped().Stores.size());
}

// ---------------------------------------------------------------------------

void TSharedImage::Release()
{
    if (--RefCount <= 0) {
        FreeHandle();
        delete this;
    }
}

TDIBSharedImage::TDIBSharedImage() : Id(gNextStoreId.fetch_add(1)) { Reset(); }

TDIBSharedImage::~TDIBSharedImage()
{
    FreeStore();
    PaletteManager().Release(PaletteHandle);
}

void TDIBSharedImage::Reset()
{
    FreeStore();
    PaletteManager().Release(PaletteHandle);
    PaletteHandle = 0;
    BitCount = 0;
    BitmapInfo.clear();
    PaletteStale = true;
    FillGreyRamp(ColorTable);
    ColorOffset = 40;
    Compressed = false;
    Height = 0;
    MemoryImage = true;
    RowStep = 0;
    TopDown = false;
    ColorCount = 0;
    ChannelFormat = ChannelFormat888();
    Size = 0;
    Width = 0;
    WidthBytes = 0;
    HasFileHeader = false;
    std::memset(FileHeader, 0, sizeof FileHeader);
    FileStart = 0;
}

void TDIBSharedImage::CreateImage(int AWidth, int AHeight, bool ACompressed, bool AMemoryImage,
                                  const TColorTable& AColorTable, const TChannelFormat& AChannelFormat, int ABitCount,
                                  bool ATopDown, bool Cleared)
{
    FreeStore();
    Reset();

    TChannelFormat format;
    switch (ABitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
        if (!SameChannelMasks(AChannelFormat, ChannelFormat888()))
            throw EInvalidGraphicOperation(InvalidPixelFormat);
        format = ChannelFormat888();
        break;
    case 16:
        if (SameChannelMasks(AChannelFormat, ChannelFormat555()))
            format = ChannelFormat555();
        else if (SameChannelMasks(AChannelFormat, ChannelFormat565()))
            format = ChannelFormat565();
        else
            throw EInvalidGraphicOperation(InvalidPixelFormat);
        break;
    default:
        throw EInvalidGraphicOperation(Format(InvalidBitCount, ABitCount));
    }
    if (AWidth < 0 || AHeight < 0 || AWidth > MaxImageSide || AHeight > MaxImageSide)
        throw EInvalidGraphicOperation(
            Format("Image size %d x %d is outside 0 .. %d pixels a side", AWidth, AHeight, MaxImageSide));
    int64_t widthBytes = DIBWidthBytes(AWidth, ABitCount);
    int64_t size = widthBytes * AHeight;
    if (size > MaxStoreBytes)
        throw EInvalidGraphicOperation(Format("Image of %d x %d at %d bits needs %lld bytes, more than %lld",
                                              AWidth, AHeight, ABitCount, static_cast<long long>(size),
                                              static_cast<long long>(MaxStoreBytes)));

    BitCount = ABitCount;
    Width = AWidth;
    Height = AHeight;
    WidthBytes = widthBytes;
    TopDown = ATopDown && !ACompressed;
    RowStep = TopDown ? widthBytes : -widthBytes;
    Size = size;
    ChannelFormat = format;
    ColorCount = ABitCount <= 8 ? 1 << ABitCount : 0;

    bool masks = ABitCount == 16 || ABitCount == 32;
    ColorOffset = masks ? 52 : 40;
    uint32_t compression = masks ? 3 : 0;
    if (ACompressed && ABitCount == 4)
        compression = 2;
    else if (ACompressed && ABitCount == 8)
        compression = 1;
    BitmapInfo.assign(static_cast<size_t>(ColorOffset + 4 * ColorCount), 0);
    uint8_t* h = BitmapInfo.data();
    PokeU32LE(h + 0, 40);
    PokeU32LE(h + 4, static_cast<uint32_t>(AWidth));
    PokeU32LE(h + 8, static_cast<uint32_t>(TopDown ? -AHeight : AHeight));
    PokeU16LE(h + 12, 1);
    PokeU16LE(h + 14, static_cast<uint16_t>(ABitCount));
    PokeU32LE(h + 16, compression);
    PokeU32LE(h + 20, static_cast<uint32_t>(size));
    if (masks) {
        PokeU32LE(h + 40, static_cast<uint32_t>(format.RedMask));
        PokeU32LE(h + 44, static_cast<uint32_t>(format.GreenMask));
        PokeU32LE(h + 48, static_cast<uint32_t>(format.BlueMask));
    }
    ColorTable = AColorTable;
    if (ColorCount)
        std::memcpy(h + ColorOffset, ColorTable.data(), static_cast<size_t>(4 * ColorCount));
    PaletteStale = true;

    Compressed = compression == 1 || compression == 2;
    MemoryImage = AMemoryImage || Compressed;
    // Compressed pixels are allocated by the reader once it knows their byte count.
    if (!Compressed && Size > 0) {
        AllocStore(Size, Cleared);
        if (!MapStore())
            RaiseOutOfMemory();
    }
}

void TDIBSharedImage::CopyFrom(const TDIBSharedImage& Source, bool AMemoryImage)
{
    if (&Source == this)
        return;
    FreeStore();
    auto& source = const_cast<TDIBSharedImage&>(Source);  // mapping does not change its content
    if (Source.BitCount == 0 || Source.Size <= 0 || Source.StoreSize <= 0) {
        Reset();
        MemoryImage = AMemoryImage;
        return;
    }
    CreateImage(Source.Width, Source.Height, Source.Compressed, AMemoryImage, Source.ColorTable,
                Source.ChannelFormat, Source.BitCount, Source.TopDown);
    int64_t n = Source.Compressed ? Source.Size : Size;
    if (Source.Compressed) {
        if (n > MaxStoreBytes)
            RaiseOutOfMemory();
        Size = n;
        PokeU32LE(BitmapInfo.data() + 20, static_cast<uint32_t>(n));
        AllocStore(n);
    }
    TStorePin dest(*this);
    TStorePin src(source);
    if (!dest.Mapped() || !src.Mapped())
        RaiseOutOfMemory();
    std::memcpy(Bits, Source.Bits, static_cast<size_t>(std::min({n, StoreSize, Source.StoreSize})));
}

void TDIBSharedImage::ExpandFrom(const TDIBSharedImage& Source, bool AMemoryImage)
{
    if (!Source.Compressed) {
        CopyFrom(Source, AMemoryImage);
        return;
    }
    FreeStore();
    auto& source = const_cast<TDIBSharedImage&>(Source);
    CreateImage(Source.Width, Source.Height, false, AMemoryImage, Source.ColorTable, Source.ChannelFormat,
                Source.BitCount);
    if (Size <= 0 || Source.StoreSize <= 0)
        return;  // nothing to expand: the rows stay 0
    TStorePin dest(*this);
    TStorePin src(source);
    if (!dest.Mapped() || !src.Mapped())
        RaiseOutOfMemory();
    ExpandRLEPixels(Source, *this);
}

void TDIBSharedImage::SetColorTable(const TColorTable& Table)
{
    ColorTable = Table;
    if (ColorCount && BitmapInfo.size() >= static_cast<size_t>(ColorOffset + 4 * ColorCount))
        std::memcpy(BitmapInfo.data() + ColorOffset, ColorTable.data(), static_cast<size_t>(4 * ColorCount));
    PaletteStale = true;
}

HPALETTE TDIBSharedImage::GetPaletteHandle()
{
    if (ColorCount == 0)
        return 0;
    if (PaletteStale || PaletteHandle == 0) {
        PaletteManager().Release(PaletteHandle);
        PaletteHandle = PaletteManager().Acquire(ColorTable.data(), ColorCount);
        PaletteStale = false;
    }
    return PaletteHandle;
}

// ---------------------------------------------------------------------------
// Placement.

// A new zero-filled placement of N bytes: a swap stream when Swap is set and N is over
// the threshold, else a global memory block (not Cleared, holding what its memory held).
// Nothing is changed when it fails.
void TDIBSharedImage::NewPlacement(int64_t N, bool Swap, std::unique_ptr<TSwapStream>& Stream, HGLOBAL& Block,
                                   bool Cleared) const
{
    if (N < 0 || N > MaxStoreBytes)
        throw EOutOfMemory(Format("A pixel store of %lld bytes is outside 0 .. %lld bytes",
                                  static_cast<long long>(N), static_cast<long long>(MaxStoreBytes)));
    int64_t threshold = SwapThreshold();
    if (Swap && threshold >= 0 && N > threshold) {
        auto stream = std::make_unique<TSwapStream>(Format("KorvelleMapObj%.08x", Id));
        stream->SetSize(N);
        Stream = std::move(stream);
    } else {
        // A fresh zero-filled block rather than a resized one: every new store starts at 0.
        Block = GlobalAlloc(Cleared ? GHND : GMEM_MOVEABLE, static_cast<size_t>(N));
        if (!Block)
            RaiseOutOfMemory();
    }
}

void TDIBSharedImage::AllocStore(int64_t N, bool Cleared)
{
    FreeStore();
    NewPlacement(N, AllowSwap, SwapStream, Memory, Cleared);
    StoreSize = N;
}

void TDIBSharedImage::FreeStore()
{
    // Leaves the mapped list without unmapping first: a stream about to go has no bytes
    // worth moving out of its private pages.
    LeaveMappedList();
    if (Bits && Memory)
        GlobalUnlock(Memory);
    Bits = nullptr;
    TopLine = nullptr;
    SwapStream.reset();
    if (Memory)
        Memory = GlobalFree(Memory);
    StoreSize = 0;
}

bool TDIBSharedImage::MapStore()
{
    TMappedList& list = Mapped();
    TCriticalSection::TLock lock(list.Lock);
    if (SwapStream && !Bits) {
        // Make room: unmap the least recently used stores beyond the newest few while the
        // budget is exceeded, passing over stores whose rows are in use.
        size_t i = list.Stores.size();
        while (list.Stores.size() > KeptMappedStores && list.Bytes + StoreSize > MappedBudget() &&
               i > KeptMappedStores) {
            --i;
            TDIBSharedImage* victim = list.Stores[i];
            if (victim->Pins > 0)
                continue;
            victim->UnmapStore();
        }
    } else if (SwapStream) {
        auto it = std::find(list.Stores.begin(), list.Stores.end(), this);
        if (it != list.Stores.end() && it != list.Stores.begin()) {
            std::rotate(list.Stores.begin(), it, it + 1);
            MarkKeptStores(list.Stores);
        }
    }
    if (Bits)
        return true;
    if (SwapStream) {
        Bits = SwapStream->MapAll();
        if (Bits) {
            list.Stores.insert(list.Stores.begin(), this);
            list.Bytes += StoreSize;
            MarkKeptStores(list.Stores);
        }
    } else if (Memory) {
        Bits = static_cast<uint8_t*>(GlobalLock(Memory));
    }
    if (Bits)
        TopLine = Compressed || Height <= 0 ? nullptr : TopDown ? Bits : Bits + (Height - 1) * WidthBytes;
    return Bits != nullptr;
}

void TDIBSharedImage::LeaveMappedList()
{
    TMappedList& list = Mapped();
    TCriticalSection::TLock lock(list.Lock);
    auto it = std::find(list.Stores.begin(), list.Stores.end(), this);
    if (it != list.Stores.end()) {
        list.Stores.erase(it);
        list.Bytes -= StoreSize;
        RecentlyMapped.store(false, std::memory_order_relaxed);
        MarkKeptStores(list.Stores);
    }
}

void TDIBSharedImage::UnmapStore()
{
    TCriticalSection::TLock lock(Mapped().Lock);
    LeaveMappedList();
    if (Bits) {
        if (SwapStream)
            SwapStream->UnmapAll();
        else if (Memory)
            GlobalUnlock(Memory);
    }
    Bits = nullptr;
    TopLine = nullptr;
}

bool TDIBSharedImage::Pin()
{
    TCriticalSection::TLock lock(Mapped().Lock);
    if (!MapStore())
        return false;
    ++Pins;
    return true;
}

void TDIBSharedImage::Unpin()
{
    TCriticalSection::TLock lock(Mapped().Lock);
    if (Pins > 0)
        --Pins;
}

void TDIBSharedImage::SetAllowSwap(bool Value)
{
    if (AllowSwap == Value)
        return;
    if (StoreSize == 0) {
        AllowSwap = Value;
        return;
    }
    {
        TCriticalSection::TLock lock(Mapped().Lock);
        if (Pins > 0) {
            AllowSwap = Value;
            return;  // rows in use: the pixels stay where they are
        }
    }
    // The new placement is made and filled before the old one is given up, so that a
    // failure leaves the pixels where they were (and the flag as it was).
    bool wasMapped = Bits != nullptr;
    if (!MapStore())
        RaiseOutOfMemory();
    const int64_t n = StoreSize;
    std::unique_ptr<TSwapStream> stream;
    HGLOBAL block = nullptr;
    NewPlacement(n, Value, stream, block);
    uint8_t* dest = stream ? stream->MapAll() : static_cast<uint8_t*>(GlobalLock(block));
    if (!dest) {
        if (block)
            GlobalFree(block);
        RaiseOutOfMemory();
    }
    std::memcpy(dest, Bits, static_cast<size_t>(n));
    // A store that is mapped again below keeps its new stream mapped: unmapping it would
    // move the bytes out of the stream's private pages only to map them back.
    if (!stream)
        GlobalUnlock(block);
    else if (!wasMapped)
        stream->UnmapAll();
    FreeStore();
    AllowSwap = Value;
    SwapStream = std::move(stream);
    Memory = block;
    StoreSize = n;
    if (wasMapped && !MapStore())
        RaiseOutOfMemory();
}

uint8_t* TDIBSharedImage::GetBits() { return MapStore() ? Bits : nullptr; }

uint8_t* TDIBSharedImage::GetTopLine() { return MapStore() ? TopLine : nullptr; }

TDIBSharedImage* GetEmptyImage()
{
    static TDIBSharedImage* empty = [] {
        auto* s = new TDIBSharedImage;
        s->AllowSwap = false;
        s->Reference();  // held until the program ends
        return s;
    }();
    return empty;
}

}  // namespace kv
