// Single-image files of a surface by extension, and the surface's conversions to and from the
// graphic classes of the codecs (PNG, GIF, JPEG).
//
// These are the surface's file operations. They live here, not in the raster core, because they
// call the codecs of this folder and the raster core depends on nothing above it; each takes
// the surface as its first parameter. The raster core's own LoadFromFile / SaveToFile (the
// graphic base class's) read and write BMP streams only; every file operation on one image of
// the types below goes through LoadFromFileEx and SaveToFileEx.
//
// Extensions (compared without regard to case): ".tga", ".ico", ".cur", ".tif", ".tiff",
// ".jpg", ".jpeg"; anything else is BMP.
#pragma once

#include <memory>
#include <string>

#include "formats/saveoption.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

class TGLDPNG;
class TGIFImage;
class TGIFSubImage;
class TJPEGImage;

// Clears the surface and reads FileName by its extension:
// - TGA: Transparent becomes the file's key colour or NoPixelValue; WithAlpha turns a 32-bit
//   image into 24 bits with an alpha plane.
// - ICO, CUR: one image (chosen when Chooser and the file holds several); Transparent is the
//   preferred transparent colour (0x00BBGGRR) in and the transparent pixel value out;
//   *IconAlpha (when given) tells whether the image had 32-bit alpha.
// - TIFF: page 0 (no chooser); Transparent becomes NoPixelValue.
// - JPEG: a 24-bit image; Option.JpegQuality becomes 0 and Option.JpegProgressive tells
//   whether the file is progressive; Transparent is left as it was.
// - BMP: Transparent becomes NoPixelValue; with WithAlpha a 32-bit image becomes 24 bits with
//   an alpha plane of its fourth bytes and Option.BmpAlpha is set (cleared otherwise).
// A file that cannot be opened raises EFOpenError; damaged files raise the codec's error.
void LoadFromFileEx(TDIBSurface& Surface, const std::string& FileName, TPixelKey& Transparent, bool WithAlpha,
                    bool Chooser, bool* IconAlpha, TSaveOption& Option);
// LoadFromFileEx with the reader of Type (a lower-case extension with its dot, as
// SniffImageFileType gives it) instead of FileName's extension, so that content wins.
void LoadFromFileOfType(TDIBSurface& Surface, const std::string& FileName, const std::string& Type,
                        TPixelKey& Transparent, bool WithAlpha, bool Chooser, bool* IconAlpha, TSaveOption& Option);
// LoadFromFileEx without alpha and chooser, its record dropped.
void LoadSurfaceFile(TDIBSurface& Surface, const std::string& FileName);

// How a JPEG is written by SaveToFileEx: quality 1 to 100, where 0 or less takes the setting
// "JpgQualty"; progressive through the library's simple progression.
struct TJpegSaveOptions {
    int Quality = 0;
    bool Progressive = false;
};

// Writes the surface to FileName by its extension, through a temporary file beside it that
// replaces it only when everything is written (a failed save leaves the old file):
// - TGA: with Transparent in the key colour (without Alpha), Alpha as 32-bit alpha, RunLength.
// - ICO, CUR: one image, a cursor for any extension but ".ico", Icon32 writing 32-bit alpha,
//   HotSpot (or 0, 0) for cursors.
// - TIFF: 24 bits, or 32 bits with Alpha as unassociated alpha.
// - JPEG: 24-bit colour with Jpeg's quality and progression; no alpha.
// - BMP: the surface as it is, or with Alpha a 32-bit bitmap whose fourth bytes are the alpha.
// Alpha, when given, has the surface's size and 8 bits.
void SaveToFileEx(const TDIBSurface& Surface, const std::string& FileName, TPixelKey Transparent,
                  const TDIBSurface* Alpha, bool RunLength, bool Icon32, const TPoint* HotSpot,
                  const TJpegSaveOptions& Jpeg = {});
// SaveToFileEx without transparent colour, alpha, run-length or 32-bit icon alpha.
void SaveSurfaceFile(const TDIBSurface& Surface, const std::string& FileName);

// ---- Conversions to and from the codecs' graphics --------------------------------------------

// Bitmap becomes a copy of the surface: size, depth (15 and 16 bits keep their layout), colour
// table and rows.
void AssignToBitmap(const TDIBSurface& Surface, TDIB& Bitmap);
// The JPEG image takes the surface as its bitmap; it encodes it with its own quality and
// progression when saved.
void AssignToJPEG(const TDIBSurface& Surface, TJPEGImage& Jpeg);
// The depth conversion method of QuantizeForGIF: median cut by weighted variance.
constexpr int GIFQuantizeMethod = 3;
// Reduced becomes a copy of Surface without alpha plane, above 8 bits quantised to an 8-bit
// palette (GIFQuantizeMethod with error diffusion). With a Transparent of 0 or more, Mask
// becomes an 8-bit image with 1 where a pixel shows that value's colour, the palette then
// leaves one entry free for them, and the answer is true when any pixel does.
bool QuantizeForGIF(const TDIBSurface& Surface, TPixelKey Transparent, TDIBSurface& Reduced, TDIB& Mask);
// Adds the surface to the GIF image as a new frame; with a Transparent of 0 or more every pixel
// of that value's colour becomes transparent. A surface above 8 bits is quantised first
// (QuantizeForGIF), not by the GIF image's own colour reduction.
void AssignToGIF(const TDIBSurface& Surface, TGIFImage& Gif, TPixelKey Transparent);
// Writes every row of a 4-bit bitmap into the frame's index rows, one index a byte, high nibble
// first; other depths do nothing.
void CopyNibbleRowsToGIF(const TDIB& Bitmap, TGIFSubImage& Frame);
// Fills a PNG graphic from the surface. With Alpha (a palette image first widened to 24 bits)
// the PNG gets HasAlpha and an alpha bitmap of 255 minus the alpha, which is returned: the
// PNG refers to it, so the caller keeps it until the PNG is saved. Without Alpha a Transparent
// of 0 or more becomes the PNG's transparent colour. Background is a colour above 8 bits (or
// negative: none) and a palette index at 8 bits or less.
std::unique_ptr<TDIB> AssignToPNG(const TDIBSurface& Surface, TGLDPNG& Png, TPixelKey Transparent,
                                  const TDIBSurface* Alpha, int32_t Background);
// A new surface holding rectangle R of the surface: the same depth and colour table, and the
// same part of its alpha plane when it has one. Parts of R outside the surface are 0.
std::unique_ptr<TDIBSurface> CopyRectWithAlpha(const TDIBSurface& Surface, const TRect& R);
// The surface becomes the PNG's image: 1, 4 and 8 bits with their palette (unused entries 0),
// other depths as the image is. The PNG's alpha, transparent colour and background are not
// taken.
void AssignFromPNG(TDIBSurface& Surface, const TGLDPNG& Png);

}  // namespace kv
