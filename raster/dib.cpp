// TDIB: the channel format helpers, the bitmap's life, size, rows and sharing.
#include "raster/dib.h"

#include <algorithm>
#include <cstring>

#include "platform/sysutils.h"
#include "raster/dibshared.h"

namespace kv {

void CheckReaderPixels(int64_t Width, int64_t Height) {
    if (Width > 0 && Height > 0 && Width > MaxReaderPixels / Height)
        throw EInvalidGraphic(Format("Image too large: %lld x %lld pixels (at most %lld)",
                                     (long long)Width, (long long)Height, (long long)MaxReaderPixels));
}

// ---------------------------------------------------------------------------
// Channel formats.

namespace {

// (2^Bits - 1) shifted left by Shift, as the 32-bit pattern of a mask field.
int32_t FieldMask(int Bits, int Shift)
{
    if (Bits <= 0 || Shift >= 32)
        return 0;
    uint64_t m = ((uint64_t(1) << std::min(Bits, 32)) - 1) << Shift;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Shifts left by a positive and right by a negative count.
inline uint32_t ShiftBy(uint32_t V, int32_t N)
{
    if (N >= 32 || N <= -32)
        return 0;
    return N >= 0 ? V << N : V >> -N;
}

}  // namespace

void BuildPixelFormat(TChannelFormat& Format, int RedBits, int GreenBits, int BlueBits)
{
    RedBits = std::clamp(RedBits, 0, 32);
    GreenBits = std::clamp(GreenBits, 0, 32);
    BlueBits = std::clamp(BlueBits, 0, 32);
    Format.RedMask = FieldMask(RedBits, GreenBits + BlueBits);
    Format.GreenMask = FieldMask(GreenBits, BlueBits);
    Format.BlueMask = FieldMask(BlueBits, 0);
    Format.RedBits = RedBits;
    Format.GreenBits = GreenBits;
    Format.BlueBits = BlueBits;
    Format.RedShift = RedBits + GreenBits + BlueBits - 8;
    Format.GreenShift = GreenBits + BlueBits - 8;
    Format.BlueShift = 8 - BlueBits;
    Format.RedLoss = 8 - RedBits;
    Format.GreenLoss = 8 - GreenBits;
    Format.BlueLoss = 8 - BlueBits;
}

int CountMaskBits(uint32_t Mask)
{
    if (Mask == 0)
        return 0;
    while (!(Mask & 1))
        Mask >>= 1;
    int n = 0;
    while (Mask & 1) {
        Mask >>= 1;
        ++n;
    }
    return n;
}

void BuildPixelFormatFromMasks(TChannelFormat& Format, uint32_t RedMask, uint32_t GreenMask, uint32_t BlueMask)
{
    BuildPixelFormat(Format, CountMaskBits(RedMask), CountMaskBits(GreenMask), CountMaskBits(BlueMask));
}

TChannelFormat ChannelFormat555()
{
    TChannelFormat f;
    BuildPixelFormat(f, 5, 5, 5);
    return f;
}

TChannelFormat ChannelFormat565()
{
    TChannelFormat f;
    BuildPixelFormat(f, 5, 6, 5);
    return f;
}

TChannelFormat ChannelFormat888()
{
    TChannelFormat f;
    BuildPixelFormat(f, 8, 8, 8);
    return f;
}

bool SameChannelMasks(const TChannelFormat& A, const TChannelFormat& B)
{
    return A.RedMask == B.RedMask && A.GreenMask == B.GreenMask && A.BlueMask == B.BlueMask;
}

uint32_t PackPixel(const TChannelFormat& Format, uint32_t Red, uint32_t Green, uint32_t Blue)
{
    return (ShiftBy(Red, Format.RedShift) & uint32_t(Format.RedMask)) |
           (ShiftBy(Green, Format.GreenShift) & uint32_t(Format.GreenMask)) |
           (ShiftBy(Blue, -Format.BlueShift) & uint32_t(Format.BlueMask));
}

void UnpackPixel(const TChannelFormat& Format, uint32_t Pixel, uint8_t& Red, uint8_t& Green, uint8_t& Blue)
{
    Red = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.RedMask), -Format.RedShift));
    Green = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.GreenMask), -Format.GreenShift));
    Blue = static_cast<uint8_t>(ShiftBy(Pixel & uint32_t(Format.BlueMask), Format.BlueShift));
}

void QuadsToPaletteEntries(const TRGBQuad* Quads, TPaletteEntry* Entries, int Count)
{
    for (int i = 0; i < Count; ++i)
        Entries[i] = TPaletteEntry{Quads[i].rgbRed, Quads[i].rgbGreen, Quads[i].rgbBlue, 0};
}

void PaletteEntriesToQuads(const TPaletteEntry* Entries, TRGBQuad* Quads, int Count)
{
    for (int i = 0; i < Count; ++i)
        Quads[i] = TRGBQuad{Entries[i].peBlue, Entries[i].peGreen, Entries[i].peRed, 0};
}

void FillGreyRamp(TColorTable& Table)
{
    for (int i = 0; i < 256; ++i) {
        uint8_t v = static_cast<uint8_t>(i);
        Table[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
    }
}

int GetDIBColorDepth(const TDIB& Bitmap)
{
    if (Bitmap.BitCount == 16 && SameChannelMasks(Bitmap.ImageChannelFormat, ChannelFormat555()))
        return 15;
    return Bitmap.BitCount;
}

// ---------------------------------------------------------------------------
// TDIB: life and TGraphic.

TDIB::TDIB() { SetImage(GetEmptyImage()); }

TDIB::~TDIB()
{
    ReleaseRows();
    if (Image)
        Image->Release();
}

void TDIB::Assign(const TPersistent* Source)
{
    if (!Source) {
        Clear();
        return;
    }
    if (auto* dib = dynamic_cast<const TDIB*>(Source)) {
        if (dib != this)
            SetImage(dib->Image);
        return;
    }
    TGraphic::Assign(Source);
}

void TDIB::AssignTo(TPersistent* Dest) const
{
    if (auto* dib = dynamic_cast<TDIB*>(Dest)) {
        dib->Assign(this);
        return;
    }
    TGraphic::AssignTo(Dest);
}

bool TDIB::GetEmpty() const { return Size == 0; }

void TDIB::SetWidth(int W)
{
    if (W <= 0)
        Clear();
    else if (GetEmpty())
        SetSize(W, std::max(Height, 1), 8);
    else
        SetSize(W, Height, BitCount);
}

void TDIB::SetHeight(int H)
{
    if (H <= 0)
        Clear();
    else if (GetEmpty())
        SetSize(std::max(Width, 1), H, 8);
    else
        SetSize(Width, H, BitCount);
}

HPALETTE TDIB::GetPalette() { return Image->GetPaletteHandle(); }

void TDIB::SetPalette(HPALETTE Palette)
{
    // The handle belongs to the palette cache and to whoever acquired it: its entries are
    // copied, its reference is left alone.
    TPaletteEntry entries[256];
    int n = PaletteManager().GetEntries(Palette, entries, 256);
    if (n <= 0)
        return;
    PaletteEntriesToQuads(entries, ColorTable.data(), std::min(n, 256));
    ApplyColorTable();
}

void TDIB::Clear() { SetImage(GetEmptyImage()); }

void TDIB::UseMemoryImage()
{
    if (Image->MemoryImage)
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        store->CopyFrom(*Image, true);
    } catch (...) {
        delete store;
        throw;
    }
    SetImage(store);
}

void TDIB::SetSize(int AWidth, int AHeight, int ABitCount)
{
    if (AWidth <= 0 || AHeight <= 0) {
        Clear();
        return;
    }
    if (AWidth == Width && AHeight == Height && ABitCount == BitCount &&
        SameChannelMasks(ImageChannelFormat, ChannelFormat))
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        store->CreateImage(AWidth, AHeight, false, Image->MemoryImage, ColorTable, ChannelFormat, ABitCount);
    } catch (...) {
        delete store;
        throw;
    }
    SetImage(store);
    PaletteModified = true;
}

// ---------------------------------------------------------------------------
// Store access.

const uint8_t* TDIB::GetBitmapInfo() const { return Image->BitmapInfo.empty() ? nullptr : Image->BitmapInfo.data(); }

int TDIB::GetBitmapInfoSize() const { return static_cast<int>(Image->BitmapInfo.size()); }

int TDIB::GetColorCount() const { return Image->ColorCount; }

namespace {

// The rows of a bitmap's store are addressable and need no bookkeeping: pinned for the
// bitmap or, while no rows are marked in use, in global memory (never unmapped to make room)
// or a swap store among the three most recently mapped. Any other case goes through
// HoldRows, which pins the store or makes it the most recently used.
inline bool RowsReady(const TDIBSharedImage* Pinned, const TDIBSharedImage* Store, bool InUse)
{
    if (!Store->TopLine)
        return false;
    if (Pinned == Store)
        return true;
    return !InUse && (!Store->SwapStream || Store->RecentlyMapped.load(std::memory_order_relaxed));
}

}  // namespace

void TDIB::HoldRows() const
{
    TDIBSharedImage* store = Image;
    if (RowsInUse == 0) {
        // Nothing holds rows: map the store and make it the most recently used.
        if (!store->MapStore())
            RaiseOutOfMemory();
        return;
    }
    if (PinnedImage == store) {
        if (store->Bits || store->MapStore())
            return;
        RaiseOutOfMemory();
    }
    ReleaseRows();
    if (!store->Pin())
        RaiseOutOfMemory();
    PinnedImage = store;
}

void TDIB::ReleaseRows() const
{
    if (PinnedImage) {
        PinnedImage->Unpin();
        PinnedImage = nullptr;
    }
}

uint8_t* TDIB::GetBits()
{
    if (Size == 0)
        return nullptr;
    MakeUnique(true);
    HoldRows();
    return Image->Bits;
}

const uint8_t* TDIB::GetBitsReadOnly() const
{
    if (Size == 0)
        return nullptr;
    HoldRows();
    return Image->Bits;
}

uint8_t* TDIB::GetScanLine(int Y)
{
    if (Y < 0 || Y >= Height)
        throw EInvalidGraphicOperation(Format("スキャンラインのインデックスが範囲を越えました (%d)", Y));
    return GetTopLine() + Y * RowStep;
}

const uint8_t* TDIB::GetScanLineReadOnly(int Y) const
{
    if (Y < 0 || Y >= Height)
        throw EInvalidGraphicOperation(Format("スキャンラインのインデックスが範囲を越えました (%d)", Y));
    return GetTopLineReadOnly() + Y * RowStep;
}

uint8_t* TDIB::GetTopLine()
{
    if (Size == 0 || Height <= 0)
        return nullptr;
    MakeUnique(true);
    if (!RowsReady(PinnedImage, Image, RowsInUse > 0))
        HoldRows();
    return Image->TopLine;
}

const uint8_t* TDIB::GetTopLineReadOnly() const
{
    if (Size == 0 || Height <= 0)
        return nullptr;
    // Compressed bytes have no rows: they are expanded first (the content is unchanged).
    if (Image->Compressed)
        const_cast<TDIB*>(this)->Expand();
    if (!RowsReady(PinnedImage, Image, RowsInUse > 0))
        HoldRows();
    return Image->TopLine;
}

void TDIB::ApplyColorTable()
{
    if (ColorTable == Image->ColorTable)
        return;
    TColorTable saved = ColorTable;
    MakeUnique(true);
    ColorTable = saved;
    Image->SetColorTable(ColorTable);
    PaletteModified = true;
}

void TDIB::SetAllowSwap(bool Value)
{
    if (AllowSwap == Value)
        return;
    AllowSwap = Value;
    if (Image == GetEmptyImage())
        return;
    // Moving changes the row addresses: the ones this bitmap handed out end here.
    ReleaseRows();
    try {
        Image->SetAllowSwap(Value);
    } catch (...) {
        AllowSwap = !Value;  // the store kept its place: so does the setting
        throw;
    }
}

// ---------------------------------------------------------------------------
// Sharing.

void TDIB::MakeUnique(bool AcceptMemoryImage)
{
    TDIBSharedImage* old = Image;
    if (old->RefCount <= 1 && !old->Compressed && (AcceptMemoryImage || !old->MemoryImage))
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        store->ExpandFrom(*old, AcceptMemoryImage && old->MemoryImage);
    } catch (...) {
        delete store;
        throw;
    }
    SetImage(store);
}

void TDIB::Expand()
{
    TDIBSharedImage* old = Image;
    if (!old->Compressed)
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        store->ExpandFrom(*old, old->MemoryImage);
    } catch (...) {
        delete store;
        throw;
    }
    SetImage(store);
}

void TDIB::SetImage(TDIBSharedImage* Value)
{
    if (Value == Image)
        return;
    ReleaseRows();
    Value->Reference();
    if (Image)
        Image->Release();
    Image = Value;
    ColorTable = Value->ColorTable;
    ChannelFormat = Value->ChannelFormat;
    ImageChannelFormat = Value->ChannelFormat;
    BitCount = Value->BitCount;
    Height = Value->Height;
    RowStep = Value->RowStep;
    Size = Value->Size;
    Width = Value->Width;
    WidthBytes = Value->WidthBytes;
}

}  // namespace kv
