// Single-image files of a surface by extension, and its conversions to the codecs' graphics.
#include "formats/surfacefile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/filetypes.h"
#include "formats/gifimage.h"
#include "formats/gldpng.h"
#include "formats/icos.h"
#include "formats/jpeg.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/pixeltraits.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// Loads and saves a surface as a single-image file and converts it to and from the graphics of the
// codecs. Loading and saving both reduce the extension to a TFileKind and switch on it, with BMP
// as the fallback after the switch. Saving checks the surface and its alpha first and then writes
// inside SaveFileSafely. For GIF, the transparent pixels are marked on the original pixels before
// any colour reduction; for PNG, the graphic is filled in place and may refer to an alpha bitmap
// that the caller has to keep alive.
enum class TFileKind { Bmp, Tga, Icon, Tiff, Jpeg };

// The extension of a file name (from the last dot of its last part), lower case.
std::string LowerExt(const std::string& FileName) { return LowerAsciiText(ExtractFileExt(FileName)); }

// Unknown extensions and known types without a reader here, such as GIF and PNG, both end as Bmp.
// A caller that wants those formats has to go to their codecs itself: SaveToFileEx with a ".gif"
// name writes BMP data.
TFileKind KindOfExt(const std::string& e)
{
    const TFileType* t = FindFileType(e);
    if (!t)
        return TFileKind::Bmp;
    switch (t->Id) {
    case TFileTypeId::Tga: return TFileKind::Tga;
    case TFileTypeId::Ico:
    case TFileTypeId::Cur: return TFileKind::Icon;
    case TFileTypeId::Tiff: return TFileKind::Tiff;
    case TFileTypeId::Jpeg: return TFileKind::Jpeg;
    case TFileTypeId::Vask:
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib:
    case TFileTypeId::Ani:
    case TFileTypeId::Gif:
    case TFileTypeId::Png:
    case TFileTypeId::Avi: return TFileKind::Bmp;
    }
    return TFileKind::Bmp;
}

TFileKind KindOf(const std::string& FileName) { return KindOfExt(LowerExt(FileName)); }

// A null Alpha passes. Callers run this before they change anything, so a mismatch leaves both the
// target file and the PNG graphic as they were.
void RequireAlpha(const TDIBSurface& Surface, const TDIBSurface* Alpha)
{
    if (Alpha && (Alpha->Width != Surface.Width || Alpha->Height != Surface.Height || Alpha->BitCount != 8))
        throw EInvalidGraphicOperation(
            Format("alpha source must be 8 bits and %d x %d pixels", Surface.Width, Surface.Height));
}

}  // namespace

void LoadFromFileEx(TDIBSurface& Surface, const std::string& FileName, TPixelKey& Transparent, bool WithAlpha,
                    bool Chooser, bool* IconAlpha, TSaveOption& Option)
{
    LoadFromFileOfType(Surface, FileName, LowerExt(FileName), Transparent, WithAlpha, Chooser, IconAlpha, Option);
}

void LoadFromFileOfType(TDIBSurface& Surface, const std::string& FileName, const std::string& Type,
                        TPixelKey& Transparent, bool WithAlpha, bool Chooser, bool* IconAlpha, TSaveOption& Option)
{
    // Cleared before the file is opened, so a failed open also leaves an empty surface and not the
    // previous image.
    Surface.Clear();
    TFileStream f(FileName, TFileMode::fmOpenRead);
    switch (KindOfExt(LowerAsciiText(Type))) {
        case TFileKind::Tga:
            ReadTga(Surface, f, Transparent, Option, WithAlpha);
            return;
        case TFileKind::Icon:
            LoadIconFile(Surface, f, Chooser, Transparent, WithAlpha, IconAlpha, Option);
            return;
        case TFileKind::Tiff:
            Transparent = NoPixelValue;
            ReadTiffFile(Surface, f, false, Option);
            return;
        case TFileKind::Jpeg: {
            // A negative size counts as 0, since the cast to size_t would otherwise turn it into a
            // huge length. The whole file is held in memory because its bytes are used twice, for
            // decoding and for the progressive test.
            std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(f.GetSize(), 0)));
            f.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            ReadJpeg(Surface, bytes.data(), bytes.size());
            // The quality of the file is not recovered; 0 makes the next save take the setting
            // "JpgQualty".
            Option.JpegQuality = 0;
            Option.JpegProgressive = IsProgressiveJpegData(bytes.data(), bytes.size());
            return;
        }
        case TFileKind::Bmp:
            break;
    }
    Transparent = NoPixelValue;
    // Reset before the read, so it stays false when the read fails or the image turns out not to
    // be 32-bit with alpha wanted.
    Option.BmpAlpha = false;
    // A read that fails part of the way could leave half an image; the surface is emptied and the
    // error goes on to the caller.
    try {
        Surface.LoadFromStream(f);
    } catch (...) {
        Surface.Clear();
        throw;
    }
    // The order matters: the alpha plane is taken from the fourth bytes first, because the change
    // to 24 bits drops them.
    if (WithAlpha && Surface.BitCount == 32) {
        Surface.AlphaFromDIB32(Surface);
        Surface.SetBitCount(24);
        Option.BmpAlpha = true;
    }
}

void LoadSurfaceFile(TDIBSurface& Surface, const std::string& FileName)
{
    TSaveOption option;
    TPixelKey transparent = NoPixelValue;
    LoadFromFileEx(Surface, FileName, transparent, false, false, nullptr, option);
}

void SaveToFileEx(const TDIBSurface& Surface, const std::string& FileName, TPixelKey Transparent,
                  const TDIBSurface* Alpha, bool RunLength, bool Icon32, const TPoint* HotSpot,
                  const TJpegSaveOptions& Jpeg)
{
    // This check and the alpha check throw before SaveFileSafely is entered, so no file is touched
    // for unusable input.
    if (Surface.GetEmpty())
        throw EInvalidGraphicOperation("Cannot save an empty image");
    RequireAlpha(Surface, Alpha);
    const TFileKind kind = KindOf(FileName);
    // The lambda only writes to Out. An exception from a codec leaves through SaveFileSafely,
    // which then keeps the old file.
    SaveFileSafely(FileName, [&](TStream& Out) {
        switch (kind) {
            case TFileKind::Tga:
                WriteTga(Surface, Out, Transparent, Alpha, RunLength);
                return;
            case TFileKind::Icon:
                SaveIconToStream(Surface, Out, IsCursorExt(LowerExt(FileName)), Transparent, Alpha, Icon32, HotSpot);
                return;
            case TFileKind::Tiff:
                WriteTiff(Surface, Out, Alpha);
                return;
            case TFileKind::Jpeg:
                WriteJpeg(Surface, Out, Jpeg.Quality > 0 ? Jpeg.Quality : JpgQualty, Jpeg.Progressive);
                return;
            case TFileKind::Bmp:
                break;
        }
        if (!Alpha) {
            Surface.SaveToStream(Out);
            return;
        }
        // The surface is const and keeps its alpha apart from its pixels, so the two are merged in
        // a temporary 32-bit image that lives only for this write.
        TDIBSurface withAlpha;
        withAlpha.SetAllowSwap(false);
        withAlpha.AssignWithAlpha32(Surface, *Alpha);
        withAlpha.SaveToStream(Out);
    });
}

void SaveSurfaceFile(const TDIBSurface& Surface, const std::string& FileName)
{
    SaveToFileEx(Surface, FileName, NoPixelValue, nullptr, false, false, nullptr);
}

// ---- Conversions ----------------------------------------------------------------------------

void AssignToBitmap(const TDIBSurface& Surface, TDIB& Bitmap) { Bitmap.Assign(&Surface); }

void AssignToJPEG(const TDIBSurface& Surface, TJPEGImage& Jpeg) { Jpeg.Assign(&Surface); }

namespace {

// Mask becomes an 8-bit image of Surface's size with 1 where a pixel shows the colour of the
// pixel value Transparent (as a bitmap with a fixed transparent colour is drawn); false when
// no pixel does.
bool TransparentMaskOf(const TDIBSurface& Surface, TPixelKey Transparent, TDIB& Mask)
{
    const int w = Surface.Width, h = Surface.Height;
    uint32_t lut[256];
    ColorTableValues(Surface.ColorTable, lut);
    const TRowFormat format = MakeRowFormat(Surface.BitCount, Surface.ImageChannelFormat, lut);
    uint32_t key = 0;
    {
        // The key is made by storing Transparent as a one-pixel row and decoding it just like the
        // image rows; 4 bytes hold a pixel of up to 32 bits. The comparison is therefore between
        // colours, not pixel values: if palette entries 3 and 7 are the same white, a Transparent
        // of 3 marks the pixels of both.
        uint8_t row[4] = {0, 0, 0, 0};
        SetPixelOf(Surface.BitCount, row, 0, uint32_t(Transparent));
        DecodeRowAt(row, 1, format, &key);
    }
    Mask.SetSize(w, h, 8);
    std::vector<uint32_t> colours(static_cast<size_t>(w));
    bool any = false;
    for (int y = 0; y < h; ++y) {
        DecodeRowAt(Surface.GetScanLineReadOnly(y), w, format, colours.data());
        uint8_t* m = Mask.GetScanLine(y);
        for (int x = 0; x < w; ++x) {
            m[x] = colours[size_t(x)] == key ? 1 : 0;
            any = any || m[x] != 0;
        }
    }
    return any;
}

}  // namespace

bool QuantizeForGIF(const TDIBSurface& Surface, TPixelKey Transparent, TDIBSurface& Reduced, TDIB& Mask)
{
    // The mask has to come from the original surface, since after the reduction below the pixel
    // values are new palette indexes and Transparent no longer fits them. Mask is left alone when
    // Transparent is negative or the surface is empty.
    const bool masked = Transparent >= 0 && !Surface.GetEmpty() && TransparentMaskOf(Surface, Transparent, Mask);
    Reduced.SetAllowSwap(false);
    Reduced.AssignDIB(Surface);
    Reduced.FreeAlphaPlane();
    // Surfaces of 8 bits or less keep their pixels and palette. The limit is 254 instead of 255
    // only when some pixel is really masked, so an unused transparent colour costs no palette
    // entry.
    if (Reduced.BitCount > 8 && !Reduced.GetEmpty())
        Reduced.ConvertDepth(GIFQuantizeMethod, 8, masked ? 254 : 255, true);
    return masked;
}

void AssignToGIF(const TDIBSurface& Surface, TGIFImage& Gif, TPixelKey Transparent)
{
    // An empty surface has no rows to mask or quantise, so it is appended directly.
    if (Surface.GetEmpty()) {
        Gif.AppendFrame(Surface, nullptr);
        return;
    }
    if (Surface.BitCount > 8) {
        TDIBSurface reduced;
        TDIB mask;
        const bool masked = QuantizeForGIF(Surface, Transparent, reduced, mask);
        Gif.AppendFrame(reduced, masked ? &mask : nullptr);
        return;
    }
    // At 8 bits or less the surface itself is appended, without a reduced copy; only the mask is
    // worked out. A mask without any marked pixel is passed as null.
    TDIB mask;
    const bool masked = Transparent >= 0 && TransparentMaskOf(Surface, Transparent, mask);
    Gif.AppendFrame(Surface, masked ? &mask : nullptr);
}

void CopyNibbleRowsToGIF(const TDIB& Bitmap, TGIFSubImage& Frame)
{
    if (Bitmap.BitCount != 4)
        return;
    // The smaller of both sizes bounds the copy, so neither the bitmap nor the frame is overrun;
    // frame pixels outside it keep their values.
    const int w = std::min(Bitmap.Width, Frame.GetWidth()), h = std::min(Bitmap.Height, Frame.GetHeight());
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = Bitmap.GetScanLineReadOnly(y);
        uint8_t* d = Frame.Row(y);
        // A byte 0x3A becomes the two index bytes 3 and 10.
        GetRawRow<4>(s, 0, w, d);
    }
}

std::unique_ptr<TDIB> AssignToPNG(const TDIBSurface& Surface, TGLDPNG& Png, TPixelKey Transparent,
                                  const TDIBSurface* Alpha, int32_t Background)
{
    RequireAlpha(Surface, Alpha);
    // The writer reads the pixels where they are; a conversion below copies them first.
    TDIBSurface bitmap;
    bitmap.SetAllowSwap(false);
    bitmap.Assign(&Surface);
    Png.HighColorFromSBit = true;
    std::unique_ptr<TDIB> alphaBitmap;
    // The depth of the surface, not of the working copy, which may be widened to 24 bits below.
    // Transparent and Background are read by this depth.
    const int depth = Surface.GetColorDepth();
    if (Alpha) {
        if (depth <= 8)
            bitmap.ConvertDepth(0, 24, 0, false);
        Png.HasAlpha = true;
        // Alpha is const, so the inversion works on a copy: an alpha of 255 becomes 0, and 200
        // becomes 55.
        TDIBSurface inverted;
        inverted.SetAllowSwap(false);
        inverted.AssignDIB(*Alpha);
        inverted.Invert8Bit();
        alphaBitmap = std::make_unique<TDIB>();
        alphaBitmap->Assign(&inverted);
        // Png gets a plain pointer while alphaBitmap keeps the ownership and is returned. Dropping
        // the result before the PNG is saved would leave that pointer dangling; without Alpha the
        // result is null.
        Png.SetAlphaBitmap(alphaBitmap.get());
    } else if (Transparent >= 0) {
        // Above 8 bits the pixel value is turned into a colour with red in the low byte. At 8 bits
        // or less it is a palette index, and adding PNGIndexFlag tells the PNG so.
        if (depth > 8) {
            uint8_t r, g, b;
            Surface.PixelToRGB(uint32_t(Transparent), r, g, b);
            Png.SetTransparentColor(TPNGColor(r | (g << 8) | (b << 16)));
        } else {
            Png.SetTransparentColor(TPNGColor(PNGIndexFlag + Transparent));
        }
    }
    Png.Assign(&bitmap);
    // A negative Background is passed on unchanged at every depth; adding the flag to it would
    // turn "none" into some other value.
    Png.BackgroundColor = depth > 8 || Background < 0 ? Background : PNGIndexFlag + Background;
    return alphaBitmap;
}

std::unique_ptr<TDIBSurface> CopyRectWithAlpha(const TDIBSurface& Surface, const TRect& R)
{
    auto copy = std::make_unique<TDIBSurface>();
    copy->AssignRect(Surface, R, true);
    return copy;
}

void AssignFromPNG(TDIBSurface& Surface, const TGLDPNG& Png)
{
    const TDIB& img = *Png.GetImageBitmap();
    if (img.BitCount == 1 || img.BitCount == 4 || img.BitCount == 8) {
        Surface.FreeAlphaPlane();
        Surface.SetSize(img.Width, img.Height, img.BitCount);
        // Cleared first because the image may have fewer colours than the table has entries;
        // otherwise old colours would remain behind the copied ones.
        Surface.ColorTable.fill(TRGBQuad{});
        // A colour count of 0 or less means the full table, and the count never exceeds the depth:
        // for a 4-bit image 0 gives 16, 5 gives 5 and 20 gives 16.
        const int n = std::min(img.GetColorCount() > 0 ? img.GetColorCount() : 1 << img.BitCount, 1 << img.BitCount);
        std::copy(img.ColorTable.begin(), img.ColorTable.begin() + n, Surface.ColorTable.begin());
        Surface.ApplyColorTable();
        // Size and depth were made equal above, so whole rows can be copied as raw bytes without
        // decoding the pixels.
        for (int y = 0; y < img.Height; ++y)
            std::memcpy(Surface.GetScanLine(y), img.GetScanLineReadOnly(y), size_t(img.WidthBytes));
        return;
    }
    // An alpha plane of the previous image must not stay behind with the new pixels.
    Surface.FreeAlphaPlane();
    // A decoded store in the surface's own layout is shared instead of copied: the PNG object
    // usually ends right after, leaving the surface the only owner of one copy of the pixels.
    if (img.BitCount == 24 && img.RowStep < 0 && !Surface.TopDownRows && img.ImageChannelFormat == ChannelFormat888() &&
        img.GetAllowSwap() == Surface.GetAllowSwap()) {
        // The qualified name runs the Assign of the base class, which shares the pixel store. The
        // conditions above keep this to images whose row direction, channel layout and swap
        // setting already match the surface; anything else goes through AssignDIB.
        Surface.TDIB::Assign(&img);
        return;
    }
    Surface.AssignDIB(img);
}

}  // namespace kv
