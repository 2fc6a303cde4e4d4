// The layer clipboard's private block: three length-prefixed parts (the image as a BMP
// file, the mask as a BMP file, the properties as INI text of section "Layer").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/cgs.h"

namespace kv {

class TClipboard;

// The standard bitmap of the clipboard: a BMP file; a bare DIB is accepted as well.
void PutClipboardDIB(TClipboard& Board, const TDIB& Image);
// Reads the standard bitmap into Image; false when the clipboard holds none. Damaged data
// raises the bitmap reader's error.
bool GetClipboardDIB(const TClipboard& Board, TDIB& Image);

// The private block of a layer: 32-bit pixels with the alpha in the fourth bytes when its
// alpha is in effect; Mask is the layer's 1-bit mask (an empty part when null).
std::vector<uint8_t> MakeLayerClipBlock(const TCustomLayer& Layer, const TDIBSurface* Mask);
// The standard bitmap's bytes: the image as a BMP file.
std::vector<uint8_t> ClipboardBmpBytes(const TDIB& Image);
// The private block of an image given as its BMP file (empty: no image) with its mask (an
// empty part when null) and the values of the layer it came from: TransColor as a colour
// 0x00BBGGRR (-1 none), the opacity, whether its alpha is in effect and its name.
std::vector<uint8_t> MakeLayerClipBlock(const std::vector<uint8_t>& ImageBmp, const TDIBSurface* Mask,
                                        TPixelKey TransColor, int Alpha, bool AlphaOn, const std::string& Name);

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
