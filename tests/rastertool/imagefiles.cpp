// Image files of rastertool by extension.
#include "tests/rastertool/imagefiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "formats/gldpng.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/pixeltraits.h"

namespace rastertool {

bool IsPngFile(const std::string& FileName)
{
    if (FileName.size() < 4)
        return false;
    std::string ext = FileName.substr(FileName.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png";
}

void LoadImageFile(kv::TDIB& Bitmap, const std::string& FileName)
{
    if (!IsPngFile(FileName)) {
        kv::TFileStream Stream(FileName, kv::TFileMode::fmOpenRead);
        Bitmap.LoadFromStream(Stream);
    } else {
        kv::TGLDPNG png;
        png.HighColorFromSBit = true;
        png.OnWarning = [&](const std::string& Text) { std::fprintf(stderr, "%s: %s\n", FileName.c_str(), Text.c_str()); };
        png.LoadFromFile(FileName);
        kv::TDIB& img = *png.GetImageBitmap();
        if (!png.HasAlpha) {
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
                const uint8_t* a = alpha.GetScanLineReadOnly(y);
                uint8_t* dst = Bitmap.GetScanLine(y);
                for (int x = 0; x < img.Width; ++x)
                    kv::PokeU32LE(dst + 4 * x, colours[size_t(x)] | (uint32_t(255 - a[x]) << 24));
            }
        }
    }
    if (Bitmap.GetEmpty())
        throw kv::EInvalidGraphic("empty file: " + FileName);
}

void SaveImageFile(const kv::TDIB& Bitmap, const std::string& FileName, const SaveOptions& Options)
{
    if (!IsPngFile(FileName)) {
        kv::SaveFileSafely(FileName, [&](kv::TStream& S) { Bitmap.SaveToStream(S); });
        return;
    }
    kv::TGLDPNG png;
    png.FilterMode = Options.PngFilter;
    png.GetImageBitmap()->Assign(&Bitmap);
    // A 32-bit bitmap with any fourth byte set carries alpha there.
    kv::TDIB alpha;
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

}  // namespace rastertool
