// rastertool info FILE: the size, bit count, compression and number of distinct pixel
// values of a BMP (or PNG) file. rastertool copy IN OUT: reads a BMP or PNG file and writes
// it as BMP or PNG, each chosen by the file's extension.
#include <cstdio>
#include <unordered_set>

#include "platform/bmprecords.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

void LoadBmp(kv::TDIB& Bitmap, const std::string& FileName) { LoadImageFile(Bitmap, FileName); }

const char* CompressionName(uint32_t C)
{
    switch (C) {
    case kv::BI_RGB:
        return "RGB";
    case kv::BI_RLE8:
        return "RLE8";
    case kv::BI_RLE4:
        return "RLE4";
    case kv::BI_BITFIELDS:
        return "BITFIELDS";
    }
    return "?";
}

// Distinct raw pixel values over all rows (palette indices up to 8 bits).
size_t DistinctPixels(const kv::TDIB& Bitmap)
{
    std::unordered_set<uint32_t> seen;
    for (int y = 0; y < Bitmap.Height; ++y) {
        const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
        for (int x = 0; x < Bitmap.Width; ++x) {
            uint32_t v = 0;
            switch (Bitmap.BitCount) {
            case 1:
                v = (row[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            case 4:
                v = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
                break;
            case 8:
                v = row[x];
                break;
            case 16:
                v = kv::PeekU16LE(row + 2 * x);
                break;
            case 24:
                v = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
                break;
            default:
                v = kv::PeekU32LE(row + 4 * x);
                break;
            }
            seen.insert(v);
        }
    }
    return seen.size();
}

int Info(const Args& args)
{
    if (args.size() != 1)
        throw kv::EInvalidArgument("usage: rastertool info FILE");
    kv::TDIB Bitmap;
    LoadBmp(Bitmap, args[0]);
    uint32_t compression = kv::GetU32LE(Bitmap.GetBitmapInfo(), size_t(Bitmap.GetBitmapInfoSize()), 16);
    // Counting reads the rows, which expands RLE data: the compression is taken first.
    size_t colors = DistinctPixels(Bitmap);
    std::printf("width: %d\nheight: %d\nbitcount: %d\ncompression: %u (%s)\ncolors: %zu\n", Bitmap.Width,
                Bitmap.Height, Bitmap.BitCount, compression, CompressionName(compression), colors);
    return 0;
}

int Copy(const Args& args)
{
    SaveOptions options;
    size_t first = 0;
    if (args.size() == 4 && args[0] == "--filter") {
        if (!kv::TryStrToInt(args[1], options.PngFilter))
            throw kv::EInvalidArgument("--filter takes a number");
        first = 2;
    }
    if (args.size() != first + 2)
        throw kv::EInvalidArgument("usage: rastertool copy [--filter N] IN OUT");
    kv::TDIB Bitmap;
    LoadBmp(Bitmap, args[first]);
    SaveImageFile(Bitmap, args[first + 1], options);
    return 0;
}

const Registrar regInfo("info", "FILE  (width, height, bit count, compression, distinct colours of a BMP file)",
                        Info);
const Registrar regCopy("copy", "[--filter N] IN OUT  (read and write a BMP or PNG file; N: PNG filter mode)",
                        Copy);

}  // namespace
}  // namespace rastertool
