// TFastDIB: a plain top-down raster buffer of 1, 4, 8, 16, 24 or 32 bits per pixel whose
// pixels live in one movable global memory block. The depth converter and the colour
// quantisers move pixels between such buffers; 24-bit buffers hold blue, green, red bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bmprecords.h"
#include "platform/globalmem.h"
#include "platform/types.h"
#include "raster/dibformat.h"

namespace kv {

// BITMAPINFOHEADER followed by 256 colour entries.
struct TFastDIBInfo {
    TBitmapInfoHeader bmiHeader;
    std::array<TRGBQuad, 256> bmiColors{};
};

// Bits per pixel of the screen, used where a buffer asks for the screen's depth (BitCount 0).
constexpr int32_t ScreenBitsPerPixel = 32;

// The screen's 16-bit channel layout as a format code: 565 when green keeps 6 bits, else 555.
int32_t ScreenHighColorFormat();

class TFastDIB {
public:
    TFastDIB();
    ~TFastDIB();
    TFastDIB(const TFastDIB&) = delete;
    TFastDIB& operator=(const TFastDIB&) = delete;

    // Sizes the buffer and allocates its pixels (zeroed). Does nothing when nothing changes.
    // BitCount 0 means the screen's depth; FormatCode 0 means the screen's 16-bit layout at
    // 16 bits and 888 at 32 bits. Raises EInvalidGraphicOperation for a depth, format or
    // size that cannot be held, EOutOfMemory ("Can not alloc memory") when the memory cannot
    // be had; on failure the buffer keeps its old state.
    void SetSize(int32_t Width, int32_t Height, int32_t FormatCode, int32_t BitCount);
    // Makes the buffer a view of rows kept elsewhere (ARows, top first, each holding a row of
    // the layout SetSize would give), with no block of its own (Pixels is then the top row);
    // the rows must stay valid while the view is used. Raises as SetSize does, and when ARows
    // is not Height long; a view holds no block, so its height may exceed MaxImageSide.
    void SetView(int32_t Width, int32_t Height, int32_t FormatCode, int32_t BitCount, std::vector<uint8_t*> ARows);
    // SetSize for any height: beyond MaxImageSide rows the pixels are held in blocks of at most
    // MaxImageSide rows each, owned by the buffer, which is a view of their rows (the scratch
    // buffers of pictures made of many images one below the other).
    void SetTallSize(int32_t Width, int32_t Height, int32_t FormatCode, int32_t BitCount);

    // Palette index at X of a row of a 1-, 4- or 8-bit buffer; 0 for other depths.
    int32_t GetPixelIndex(const uint8_t* Row, int32_t X) const;

    // Number of distinct pixel values (1 bit: the palette's two entries; the fourth byte of
    // 32-bit pixels is ignored).
    int32_t CountColors() const;

    int32_t GetWidth() const { return Header.bmiHeader.biWidth; }
    int32_t GetBitCount() const { return Header.bmiHeader.biBitCount; }
    // Channel masks of 16- and 32-bit buffers (0 otherwise).
    uint32_t GetRedMask() const { return MaskAt(0); }
    uint32_t GetGreenMask() const { return MaskAt(1); }
    uint32_t GetBlueMask() const { return MaskAt(2); }

    HGLOBAL Memory = nullptr;
    int32_t RowBytes = 0;
    int32_t Height = 0;
    int32_t RowGap = 0;
    int32_t FormatCode = 0;
    uint8_t* Pixels = nullptr;
    TRGBQuad* ColorTable = nullptr;  // Header.bmiColors
    TFastDIBInfo Header;
    std::vector<uint8_t*> Rows;      // Rows[0] is the top row
    uint8_t BlueExpand = 0;
    uint8_t GreenExpand = 0;
    uint8_t RedExpand = 0;
    uint8_t GreenShift = 0;
    uint8_t RedShift = 0;

private:
    // Checks a layout for SetSize and SetView, settling the screen's defaults; its row bytes.
    // A View's height is not limited to MaxImageSide nor its rows to one store.
    static int64_t CheckFormat(int32_t Width, int32_t Height, int32_t& FormatCode, int32_t& BitCount,
                               bool View = false);
    // The blocks of a tall buffer (SetTallSize).
    std::vector<std::unique_ptr<TFastDIB>> blocks_;
    void SetFormat(int32_t Width, int32_t Height, int32_t FormatCode, int32_t BitCount);
    uint32_t MaskAt(int i) const;
};

}  // namespace kv
