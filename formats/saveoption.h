// TSaveOption: with which options a document's file was read or last written, so that the next
// save writes the same kind of file and the save dialog offers the same choices. Readers fill
// the fields they know and leave the others as they were.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

struct TSaveOption {
    bool FromFile = false;         // describes the document's own file
    bool BmpAlpha = false;         // BMP/DIB: write the alpha plane
    bool JpegProgressive = false;  // JPEG: progressive encoding
    int JpegQuality = 0;           // 1..100; 0: the setting "JpgQualty"
    bool GifOptimize = false;      // GIF: keep the smaller of two encodings
    bool GifInterlaced = false;    // GIF: interlaced images
    std::string GifComment;        // GIF: comment of the first frame
    bool PngAlpha = false;         // PNG: write the alpha plane
    bool TgaCompressed = false;    // TGA: run-length encoding
    bool TgaAlpha = false;         // TGA: write the alpha plane
    int ImageIndex = 0;            // the chosen icon image or TIFF page
    bool IconAlpha = false;        // ICO, CUR, ANI: 32-bit images with alpha
    int HotSpotX = 0;              // cursor hot spot (CUR, ANI)
    int HotSpotY = 0;
    uint8_t CompType = 0;          // native format: pixel block kind
    uint8_t CompLevel = 0;         // native format: quality of JPEG blocks
    int Code = -1;                 // native format: identification code; -1: the global code
    bool GifLoop = false;          // GIF: write the loop extension
    int GifLoopCount = 0;          // GIF: 0..65535, 0 for ever
    bool TiffAlpha = false;        // TIFF: write the alpha plane (32-bit ARGB)
};

// The icon save mode the save dialog is offered: 1, "Update" (the image ImageIndex is replaced).
constexpr int OfferedIconSaveMode = 1;

// The values the image window's save offers the save dialog: JpegQuality 0 becomes the setting
// "JpgQualty"; GifOptimize of a record not from a file becomes the setting "GifOptimized";
// Code -1 becomes GlobalCode (the native format's global code); and a record not from a file
// whose document's first visible layer uses an alpha channel offers all five alpha switches on.
TSaveOption OfferedSaveOption(const TSaveOption& Option, bool FirstVisibleLayerHasAlpha, uint32_t GlobalCode);

// The JPEG quality a writer uses: JpegQuality, or the setting "JpgQualty" for 0; within 1..100.
int JpegQualityOf(const TSaveOption& Option);
// The alpha switch the single-image writer gets for a type (a lower-case extension with its
// dot): PngAlpha for PNG, TiffAlpha for TIFF, TgaAlpha for TGA, IconAlpha for ICO and CUR,
// BmpAlpha for BMP, DIB and JPEG; false for the others.
bool AlphaSwitchOf(const TSaveOption& Option, const std::string& Extension);
// After a successful save of a type: the fields that type uses, from what was written.
void StoreSavedOptions(TSaveOption& Option, const TSaveOption& Written, const std::string& Extension);
// What the GIF reader does before it reads: no loop extension, loop count 0, no comment.
void ClearGifReadOptions(TSaveOption& Option);

}  // namespace kv
