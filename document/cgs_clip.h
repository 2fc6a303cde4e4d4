// The layer clipboard's private block: three length-prefixed parts (the image as a BMP
// file, the mask as a BMP file, the properties as INI text of section "Layer").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "platform/clipboard.h"

namespace kv {

// The standard bitmap of the clipboard: a BMP file; a bare DIB is accepted as well.
void PutClipboardDIB(TClipboard& Board, const TDIB& Image);
// Reads the standard bitmap into Image; false when the clipboard holds none. Damaged data
// raises the bitmap reader's error.
bool GetClipboardDIB(const TClipboard& Board, TDIB& Image);

// The private block of a layer: 32-bit pixels with the alpha in the fourth bytes when its
// alpha is in effect; Mask is the layer's 1-bit mask (an empty part when null).
std::vector<uint8_t> MakeLayerClipBlock(const TCustomLayer& Layer, const TDIBSurface* Mask);
// The private block of Image (a BMP file in the block, none when Image is empty) with its mask
// (an empty part when null) and the values of the layer it came from: TransColor as a colour
// 0x00BBGGRR (-1 none), the opacity, whether its alpha is in effect and its name. The block is
// written once; Bitmap, the standard bitmap, is its image part and shares its buffer.
struct TLayerClip {
    TClipData Block;
    TClipData Bitmap;
};
TLayerClip WriteLayerClip(const TDIB& Image, const TDIBSurface* Mask, TPixelKey TransColor, int Alpha, bool AlphaOn,
                          const std::string& Name);

// The parts of a private block, checked against the block's size before use.
struct TLayerClipParts {
    TDIBSurface Image;
    TDIBSurface Mask;
    bool HasMask = false;
    std::string Properties;
};
// Raises EReadError for a block whose sizes run past its end or whose mask is not a 1-bit
// image of the image's size, or the bitmap reader's error.
void ReadLayerClipBlock(const std::vector<uint8_t>& Block, TLayerClipParts& Parts);

// Edit > Copy: the standard bitmap and the private block of the layer.
void CopyLayerWithMask(const TCustomLayer& Layer, const TDIBSurface* Mask);

}  // namespace kv
