// Image files of rastertool by extension.
#include "tests/rastertool/imagefiles.h"

#include <cstdio>
#include <vector>

#include "formats/gldpng.h"
#include "formats/surfacefile.h"
#include "formats/tiff.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/pixeltraits.h"

namespace rastertool {

namespace {

// Loads and saves bitmaps along one of three routes chosen from the lower-cased extension: the
// surface's file functions, the PNG codec, or the bitmap's own stream format for other names. The
// first two keep alpha in a separate plane or bitmap, so loading merges it into the fourth byte of
// 32-bit pixels and saving splits it out again. LoadImageSurface goes through LoadImageFile and so
// shares its choice of route and its error for an empty result.
std::string LowerExt(const std::string& FileName) { return kv::LowerAsciiText(kv::ExtractFileExt(FileName)); }

}  // namespace

bool IsPngFile(const std::string& FileName) { return LowerExt(FileName) == ".png"; }

namespace {

// Files the surface's entry points read and write by extension.
bool IsSurfaceFile(const std::string& FileName)
{
    const std::string e = LowerExt(FileName);
    return e == ".jpg" || e == ".jpeg" || e == ".tif" || e == ".tiff" || e == ".tga";
}

// A 32-bit bitmap with any fourth byte set carries alpha there.
bool HasAlphaBytes(const kv::TDIB& Bitmap)
{
    if (Bitmap.BitCount != 32)
        return false;
    // An all-zero fourth byte counts as unused, so such a bitmap is saved without alpha.
    for (int y = 0; y < Bitmap.Height; ++y) {
        const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
        for (int x = 0; x < Bitmap.Width; ++x)
            if (row[4 * x + 3] != 0)
                return true;
    }
    return false;
}

}  // namespace

void LoadImageFile(kv::TDIB& Bitmap, const std::string& FileName, const LoadOptions& Options)
{
    if (IsSurfaceFile(FileName)) {
        kv::TDIBSurface s;
        // A page number of 0 or more goes straight to the TIFF reader whichever surface extension
        // the name has, so set it for TIFF files alone.
        if (Options.TiffPage >= 0) {
            kv::TFileStream f(FileName, kv::TFileMode::fmOpenRead);
            kv::ReadTiffPage(s, f, Options.TiffPage);
        } else {
            kv::TSaveOption option;
            kv::TPixelKey transparent = kv::NoPixelValue;
            kv::LoadFromFileEx(s, FileName, transparent, true, false, nullptr, option);
        }
        // The alpha plane lies apart from the surface's pixels, so both are merged into a second
        // surface before Bitmap takes the result.
        if (s.HasAlphaPlane()) {
            kv::TDIBSurface withAlpha;
            withAlpha.AssignWithAlpha32(s, *s.GetAlphaPlane());
            Bitmap.Assign(&withAlpha);
        } else {
            Bitmap.Assign(&s);
        }
    } else if (!IsPngFile(FileName)) {
        kv::TFileStream Stream(FileName, kv::TFileMode::fmOpenRead);
        Bitmap.LoadFromStream(Stream);
    } else {
        kv::TGLDPNG png;
        png.HighColorFromSBit = true;
        png.AlphaInImage = true;  // RGBA files come as the 32-bit image itself
        // Warnings are printed with the file's name and do not stop the load.
        png.OnWarning = [&](const std::string& Text) { std::fprintf(stderr, "%s: %s\n", FileName.c_str(), Text.c_str()); };
        png.LoadFromFile(FileName);
        kv::TDIB& img = *png.GetImageBitmap();
        // A 32-bit image already has its alpha in the fourth byte; other depths with alpha need
        // the merge below.
        if (!png.HasAlpha || img.BitCount == 32) {
            Bitmap.Assign(&img);
        } else {
            // Colours with alpha (255 minus the alpha bitmap's byte) in the fourth byte.
            const kv::TDIB& alpha = *png.GetAlphaBitmap();
            Bitmap.ChannelFormat = kv::ChannelFormat888();
            Bitmap.SetSize(img.Width, img.Height, 32);
            uint32_t lut[256];
            kv::ColorTableValues(img.ColorTable, lut);
            const kv::TRowFormat format = kv::MakeRowFormat(img.BitCount, img.ImageChannelFormat, lut);
            std::vector<uint32_t> colours(size_t(img.Width));
            for (int y = 0; y < img.Height; ++y) {
                kv::DecodeRowAt(img.GetScanLineReadOnly(y), img.Width, format, colours.data());
                // Alpha is ORed in, so the decoded colour must leave its top byte clear. An alpha
                // bitmap byte of 55 becomes 200 in the fourth byte.
                const uint8_t* a = alpha.GetScanLineReadOnly(y);
                uint8_t* dst = Bitmap.GetScanLine(y);
                for (int x = 0; x < img.Width; ++x)
                    kv::PokeU32LE(dst + 4 * x, colours[size_t(x)] | (uint32_t(255 - a[x]) << 24));
            }
        }
    }
    // Checked after all routes, so a reader that yields no pixels without throwing still ends in
    // an error.
    if (Bitmap.GetEmpty())
        throw kv::EInvalidGraphic("empty file: " + FileName);
}

void SaveImageFile(const kv::TDIB& Bitmap, const std::string& FileName, const SaveOptions& Options)
{
    if (IsSurfaceFile(FileName)) {
        kv::TDIBSurface s;
        s.AssignDIB(Bitmap);
        const bool alpha = HasAlphaBytes(Bitmap);
        if (alpha) {
            // The plane must be taken before the depth drops to 24 bits, which discards the fourth
            // byte.
            s.AlphaFromDIB32(s);
            s.SetBitCount(24);
        }
        kv::SaveToFileEx(s, FileName, kv::NoPixelValue, alpha ? s.GetAlphaPlane() : nullptr, Options.TgaRle, false,
                         nullptr, kv::TJpegSaveOptions{Options.JpegQuality, Options.JpegProgressive});
        return;
    }
    if (!IsPngFile(FileName)) {
        kv::SaveFileSafely(FileName, [&](kv::TStream& S) { Bitmap.SaveToStream(S); });
        return;
    }
    kv::TGLDPNG png;
    png.FilterMode = Options.PngFilter;
    png.GetImageBitmap()->Assign(&Bitmap);
    // A 32-bit bitmap with any fourth byte set carries alpha there.
    kv::TDIB alpha;
    // The alpha bitmap is declared outside this block so that it still exists when SaveToFile
    // runs.
    if (Bitmap.BitCount == 32) {
        bool any = false;
        for (int y = 0; y < Bitmap.Height && !any; ++y) {
            const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
            for (int x = 0; x < Bitmap.Width && !any; ++x)
                any = row[4 * x + 3] != 0;
        }
        if (any) {
            kv::FillGreyRamp(alpha.ColorTable);
            alpha.SetSize(Bitmap.Width, Bitmap.Height, 8);
            // Undoes the inversion of the load: a fourth byte of 200 is stored as 55, and 255
            // minus 55 gives 200 again.
            for (int y = 0; y < Bitmap.Height; ++y) {
                const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
                uint8_t* a = alpha.GetScanLine(y);
                for (int x = 0; x < Bitmap.Width; ++x)
                    a[x] = uint8_t(255 - row[4 * x + 3]);
            }
            png.SetAlphaBitmap(&alpha);
            png.HasAlpha = true;
        }
    }
    png.SaveToFile(FileName);
}

void LoadImageSurface(kv::TDIBSurface& Surface, const std::string& FileName)
{
    kv::TDIB bitmap;
    LoadImageFile(bitmap, FileName);
    // The qualified call in the other branch picks the base class's Assign, bypassing the
    // surface's own conversion.
    if (bitmap.GetImage()->Compressed)
        Surface.AssignDIB(bitmap);
    else
        Surface.TDIB::Assign(&bitmap);
}

}  // namespace rastertool
