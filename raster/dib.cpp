// TDIB: the bitmap's life, size, rows and sharing.
#include "raster/dib.h"

#include <algorithm>
#include <cstring>

#include "platform/sysutils.h"
#include "raster/dibshared.h"

namespace kv {

// Makes a bitmap a light handle on a reference-counted pixel store. The public size, format and
// colour fields are copies that SetImage takes from the store, and it is the one place where the
// store pointer changes. Writing accessors first get a store of their own through MakeUnique, then
// make its rows addressable; reading ones leave sharing alone. Operations that need a different
// store build it completely, delete it if that throws, and only then switch over, so a failure
// leaves the bitmap on its old store.
int GetDIBColorDepth(const TDIB& Bitmap)
{
    if (Bitmap.BitCount == 16 && !IsGreen6(Bitmap.ImageChannelFormat))
        return 15;
    return Bitmap.BitCount;
}

// ---------------------------------------------------------------------------
// TDIB: life and TGraphic.

TDIB::TDIB() { SetImage(GetEmptyImage()); }

// The pin goes first, while this bitmap's reference still keeps the store alive.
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
        // No pixels are copied: both bitmaps refer to one store until one of them writes. Edits to
        // the source's ColorTable that were not applied do not come along, as the fields are
        // filled from the store.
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

// An empty bitmap has no usable height or depth, so it gets at least one row and 8 bits: width 100
// with Height 0 gives 100 x 1. Otherwise SetSize makes a new store without the old pixels.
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
    // A handle the palette cache does not know gives no entries and leaves the colours as they
    // are.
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
    // Other bitmaps sharing the old store keep it; only this one moves to the copy.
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
    // An unchanged layout keeps the store and its pixels. RowStep is positive only for top-down
    // rows, so comparing its sign with TopDownRows catches a change of row order alone.
    if (AWidth == Width && AHeight == Height && ABitCount == BitCount &&
        SameChannelMasks(ImageChannelFormat, ChannelFormat) && (RowStep > 0) == TopDownRows)
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        // Takes the editable ColorTable and ChannelFormat, so edits not yet applied go into the
        // new store.
        store->CreateImage(AWidth, AHeight, false, Image->MemoryImage, ColorTable, ChannelFormat, ABitCount,
                           TopDownRows);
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

// Const because reading needs rows too; the pin fields are mutable for this. Without a live
// TRowsInUse the store is only mapped and may be unmapped later; with one it is pinned until the
// last ends or the bitmap changes stores.
void TDIB::HoldRows() const
{
    TDIBSharedImage* store = Image;
    if (rowsInUse_ == 0) {
        // Nothing holds rows: map the store and make it the most recently used.
        if (!store->MapStore())
            RaiseOutOfMemory();
        return;
    }
    if (pinnedImage_ == store) {
        if (store->Bits || store->MapStore())
            return;
        RaiseOutOfMemory();
    }
    ReleaseRows();
    if (!store->Pin())
        RaiseOutOfMemory();
    pinnedImage_ = store;
}

// Leaves rowsInUse_ alone, so while a TRowsInUse lives the next row access pins whatever store is
// current then. A second call does nothing.
void TDIB::ReleaseRows() const
{
    if (pinnedImage_) {
        pinnedImage_->Unpin();
        pinnedImage_ = nullptr;
    }
}

uint8_t* TDIB::GetBits()
{
    if (Size == 0)
        return nullptr;
    // Has to precede HoldRows, since it may replace Image; the other order would map the store
    // being left.
    MakeUnique(true);
    HoldRows();
    return Image->Bits;
}

// Returns the bytes as stored: unlike GetTopLineReadOnly, it does not expand compressed data.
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
    // RowStep is signed: at -16, row 3 starts 48 bytes before the top line.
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
    // Pixel loops come through here often, so the usual case costs a few tests and no mapping
    // call.
    if (!RowsReady(pinnedImage_, Image, rowsInUse_ > 0))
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
    if (!RowsReady(pinnedImage_, Image, rowsInUse_ > 0))
        HoldRows();
    return Image->TopLine;
}

void TDIB::ApplyColorTable()
{
    if (ColorTable == Image->ColorTable)
        return;
    // MakeUnique may end in SetImage, which overwrites ColorTable with the store's table; without
    // this copy the edits would be lost. An unchanged table has already returned, so it never
    // causes a pixel copy.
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
    // The empty image is shared, so only the setting is kept; stores this bitmap creates later
    // take it.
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
    // Copy on write: with two bitmaps on one store the count is 2, so the first to write takes a
    // copy and the other, now alone, writes in place. Compressed data are expanded even when
    // unshared, and a memory image is copied when the caller does not accept one.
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

void TDIB::DiscardPixels(bool Cleared)
{
    TDIBSharedImage* old = Image;
    if (Size == 0 || (old->RefCount <= 1 && !old->Compressed))
        return;
    auto* store = new TDIBSharedImage;
    try {
        store->AllowSwap = AllowSwap;
        // Everything is taken from the old store, not from the editable fields, so edits to
        // ColorTable or ChannelFormat not yet applied are lost in SetImage. A compressed store
        // gives way to a bottom-up one.
        store->CreateImage(old->Width, old->Height, false, old->MemoryImage, old->ColorTable, old->ChannelFormat,
                           old->BitCount, old->TopDown && !old->Compressed, Cleared);
    } catch (...) {
        delete store;
        throw;
    }
    SetImage(store);
}

void TDIB::Expand()
{
    TDIBSharedImage* old = Image;
    // The reference count plays no part here: an uncompressed store stays shared, and sharers of a
    // compressed one keep it.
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
    // Done before the old store is released, so the pin is never dropped on a store that may be
    // gone.
    ReleaseRows();
    Value->Reference();
    if (Image)
        Image->Release();
    Image = Value;
    // Unapplied edits to ColorTable and ChannelFormat end here, so callers that need them must
    // save them first. AllowSwap and TopDownRows belong to the bitmap and stay.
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
