// rastertool info FILE: the size, bit count, compression and number of distinct pixel
// values of a BMP (or PNG) file. rastertool copy IN OUT: reads a BMP, PNG, JPEG, TIFF or TGA
// file and writes it as one of them, each chosen by the file's extension.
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

// Both commands load through the shared image-file helpers and report errors by throwing. Info
// prints one bitmap's size, depth and compression next to a colour count made by walking its rows.
// Copy reads leading options into two sets, one applied on loading and one on saving, then takes
// the last two arguments as input and output.
void LoadBmp(kv::TDIB& Bitmap, const std::string& FileName) { LoadImageFile(Bitmap, FileName); }

// A value outside the four known ones yields "?"; Info prints the number beside the name, so it
// can still be told apart.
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
    // A set keeps one entry per value, so its size is the answer, and an image without rows or
    // columns gives 0.
    std::unordered_set<uint32_t> seen;
    for (int y = 0; y < Bitmap.Height; ++y) {
        const uint8_t* row = Bitmap.GetScanLineReadOnly(y);
        for (int x = 0; x < Bitmap.Width; ++x) {
            uint32_t v = 0;
            switch (Bitmap.BitCount) {
            case 1:
                // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 and shifts it
                // right by 7 - 2 = 5.
                v = (row[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            case 4:
                // Even columns use the high nibble and odd ones the low: x = 5 takes the low
                // nibble of byte 2.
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
                // All four bytes count here, so two pixels that differ only in the fourth are
                // distinct.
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
    // Offset 16 of a BMP info header holds the compression field.
    uint32_t compression = kv::GetU32LE(Bitmap.GetBitmapInfo(), size_t(Bitmap.GetBitmapInfoSize()), 16);
    // Counting reads the rows, which expands RLE data: the compression is taken first.
    size_t colors = DistinctPixels(Bitmap);
    std::printf("width: %d\nheight: %d\nbitcount: %d\ncompression: %u (%s)\ncolors: %zu\n", Bitmap.Width,
                Bitmap.Height, Bitmap.BitCount, compression, CompressionName(compression), colors);
    return 0;
}

int Copy(const Args& args)
{
    const char* usage = "usage: rastertool copy [--filter N] [--quality Q] [--progressive] [--page N] [--rle] IN OUT";
    SaveOptions options;
    LoadOptions load;
    // Index of the first argument not yet consumed; the options move it forward.
    size_t first = 0;
    // Reads the value behind the option at first, then steps over both. The bounds test keeps
    // first from passing args.size(), on which the unsigned subtraction in the loop relies.
    auto number = [&](const char* Name, int& Value) {
        if (first + 1 >= args.size() || !kv::TryStrToInt(args[first + 1], Value))
            throw kv::EInvalidArgument(std::string(Name) + " takes a number");
        first += 2;
    };
    // The last two arguments are never parsed as options, so a file name may begin with dashes.
    while (args.size() - first > 2) {
        const std::string& a = args[first];
        if (a == "--filter")
            number("--filter", options.PngFilter);
        else if (a == "--quality")
            number("--quality", options.JpegQuality);
        else if (a == "--page")
            number("--page", load.TiffPage);
        else if (a == "--progressive")
            options.JpegProgressive = true, ++first;
        else if (a == "--rle")
            options.TgaRle = true, ++first;
        else
            throw kv::EInvalidArgument(usage);
    }
    // Catches too few names: "--quality 90 a.bmp" uses up two arguments and leaves one.
    if (args.size() != first + 2)
        throw kv::EInvalidArgument(usage);
    kv::TDIB Bitmap;
    LoadImageFile(Bitmap, args[first], load);
    SaveImageFile(Bitmap, args[first + 1], options);
    return 0;
}

const Registrar regInfo("info", "FILE  (width, height, bit count, compression, distinct colours of a BMP file)",
                        Info);
const Registrar regCopy("copy",
                        "[--filter N] [--quality Q] [--progressive] [--page N] [--rle] IN OUT  (read and write BMP, "
                        "PNG, JPEG, TIFF or TGA by extension; N: PNG filter mode; Q: JPEG quality; --page: TIFF page; "
                        "--rle: run-length TGA)",
                        Copy);

}  // namespace
}  // namespace rastertool
