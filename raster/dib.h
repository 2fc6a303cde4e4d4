// TDIB: the bitmap under every image of the system. One device-independent bitmap
// of 1, 4, 8, 16, 24 or 32 bits per pixel whose pixels live in a reference-counted,
// copy-on-write store (TDIBSharedImage). Rows are stored bottom-up; image row y is at
// TopLine + y * RowStep with RowStep = -WidthBytes. A bitmap sized with TopDownRows set keeps
// its rows top-down instead (RowStep = WidthBytes), for views a display image wraps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes.h"
#include "platform/globalmem.h"
#include "platform/types.h"
#include "raster/dibshared.h"

namespace kv {

// ---------------------------------------------------------------------------

class TDIB : public TGraphic {
public:
    TDIB();
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;
    ~TDIB() override;

    // TPersistent / TGraphic
    void Assign(const TPersistent* Source) override;  // nil clears; a TDIB is shared
    bool GetEmpty() const override;                   // Size is 0
    int GetWidth() const override { return Width; }
    int GetHeight() const override { return Height; }
    void SetWidth(int W) override;
    void SetHeight(int H) override;
    HPALETTE GetPalette() override;
    void SetPalette(HPALETTE Palette) override;
    void ReadData(TStream& Stream) override;          // a DIB without file header
    void WriteData(TStream& Stream) const override;
    void LoadFromStream(TStream& Stream) override;    // a BMP file
    void SaveToStream(TStream& Stream) const override;
    void LoadFromClipboardFormat(uint16_t Format, HGLOBAL Data, HPALETTE Palette) override;
    void SaveToClipboardFormat(uint16_t& Format, HGLOBAL& Data, HPALETTE& Palette) const override;

    // New virtual operations.
    virtual void Clear();  // shares the empty image
    virtual void UseMemoryImage();
    virtual void SetSize(int AWidth, int AHeight, int ABitCount);

    // Store access.
    const uint8_t* GetBitmapInfo() const;
    int GetBitmapInfoSize() const;
    int GetColorCount() const;
    uint8_t* GetBits();                        // writable: makes the store unique
    const uint8_t* GetBitsReadOnly() const;
    uint8_t* GetScanLine(int Y);               // writable row Y; EInvalidGraphicOperation outside
    const uint8_t* GetScanLineReadOnly(int Y) const;
    uint8_t* GetTopLine();                     // writable row 0
    const uint8_t* GetTopLineReadOnly() const;
    void ApplyColorTable();                    // pushes an edited ColorTable into the store
    // Row addresses handed out by the accessors above stay valid while a TRowsInUse of this
    // bitmap lives (its store is then never unmapped to make room nor moved); without one
    // they are valid as long as the store is among the four most recently mapped.
    bool GetAllowSwap() const { return AllowSwap; }
    void SetAllowSwap(bool Value);

    // Pixels (raw values of the row layout).
    uint32_t GetPixel(int X, int Y);           // expands RLE data; 0 outside
    void SetPixel(int X, int Y, uint32_t Value);
    uint32_t GetPixelFast(int X, int Y);
    void SetPixelFast(int X, int Y, uint32_t Value);

    // Bit count and colours.
    void SetBitCount(int N);
    void Greyscale(int N);
    void InvertColors();

    // Progress of long operations through OnProgress.
    void StartProgress(const std::string& Message);
    void UpdateProgress(int Y);
    void EndProgress();

    // Sharing.
    void MakeUnique(bool AcceptMemoryImage);
    // For a caller about to write every pixel: a store shared with other bitmaps (or holding
    // compressed data) is left to them and this bitmap takes a new store of the same size,
    // format, colour table and row order whose pixels are not copied (they are 0); a store of
    // its own is kept as it is. Either way the pixels must be written before they are read.
    void DiscardPixels();
    void Expand();                             // compressed data -> expanded store, no unsharing
    void SetImage(TDIBSharedImage* Value);
    TDIBSharedImage* GetImage() const { return Image; }

    // Cached from the store.
    int BitCount = 0;
    int Height = 0;
    int64_t RowStep = 0;
    TChannelFormat ImageChannelFormat;
    int64_t Size = 0;
    int Width = 0;
    int64_t WidthBytes = 0;

    // Public, editable; edits take effect through ApplyColorTable.
    TColorTable ColorTable{};
    // Used by the next SetSize for 16 and 32 bits.
    TChannelFormat ChannelFormat;
    // Used by the next SetSize: the rows lie top-down.
    bool TopDownRows = false;

protected:
    void AssignTo(TPersistent* Dest) const override;

    TDIBSharedImage* Image = nullptr;
    bool AllowSwap = true;
    friend class TRowsInUse;
    // Live TRowsInUse of this bitmap, and the store they pin (null while there are none).
    mutable int rowsInUse_ = 0;
    mutable TDIBSharedImage* pinnedImage_ = nullptr;
    // Maps the current store (pinning it while rows are in use); raises EOutOfMemory when
    // the pixels cannot be addressed.
    void HoldRows() const;
    void ReleaseRows() const;

    // Progress state.
    std::string ProgressMessage;
    int ProgressOldY = 0;
    uint32_t ProgressOldTime = 0;
    int ProgressOld = 0;
    int ProgressY = 0;
};

// Marks a bitmap's rows in use for its life: from the first row address fetched while one
// lives until the last copy ends, the bitmap's current store is pinned. Copies are cheap (a
// count on the bitmap); the bitmap must outlive every copy.
class TRowsInUse {
public:
    TRowsInUse() = default;
    explicit TRowsInUse(const TDIB& Bitmap) : dib_(&Bitmap) { ++Bitmap.rowsInUse_; }
    TRowsInUse(const TRowsInUse& Other) : dib_(Other.dib_)
    {
        if (dib_)
            ++dib_->rowsInUse_;
    }
    TRowsInUse(TRowsInUse&& Other) noexcept : dib_(Other.dib_) { Other.dib_ = nullptr; }
    TRowsInUse& operator=(TRowsInUse Other) noexcept
    {
        std::swap(dib_, Other.dib_);
        return *this;
    }
    ~TRowsInUse()
    {
        if (dib_ && --dib_->rowsInUse_ == 0)
            dib_->ReleaseRows();
    }

private:
    const TDIB* dib_ = nullptr;
};

// The colour depth of a bitmap: the bit count, or 15 for 16-bit 5-5-5.
int GetDIBColorDepth(const TDIB& Bitmap);

// The one nearest-palette rule of the system: smallest squared RGB distance over the
// table's Count entries, lowest index on ties; memoised per table.
int GetNearestPaletteIndex(const TRGBQuad* Table, int Count, uint8_t R, uint8_t G, uint8_t B);
// GetNearestPaletteIndex of each of Width colours 0x00RRGGBB (the fourth byte is not read),
// the table looked up once.
void NearestIndexRow(const TRGBQuad* Table, int Count, const uint32_t* Colors, int Width, uint8_t* Out);
// The same for Width pixels of PixelBytes (3 or 4) bytes, blue, green, red (a fourth byte is
// not read).
void NearestIndexRow(const TRGBQuad* Table, int Count, const uint8_t* Pixels, int PixelBytes, int Width,
                     uint8_t* Out);

// ---------------------------------------------------------------------------
// Process-wide cache of palette handles.

class TPaletteManager {
public:
    HPALETTE Acquire(const TRGBQuad* Colors, int Count);
    void Release(HPALETTE& Handle);
    // Entries of a handle (empty when the cache does not know it).
    int GetEntries(HPALETTE Handle, TPaletteEntry* Entries, int MaxCount) const;
    ~TPaletteManager();

private:
    struct Item;
    std::vector<Item*> items_;
};
TPaletteManager& PaletteManager();

}  // namespace kv
