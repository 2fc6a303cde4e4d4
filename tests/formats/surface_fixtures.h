// Helpers of the surface file tests: netpbm images of known colours, a surface's colours and
// alpha read straight from its rows, and ImageMagick's view of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/dibsfc.h"
#include "tests/formats/png_fixtures.h"
#include "tests/raster/command_fixtures.h"
#include "tests/raster/raw_pixels.h"

namespace kvtest {

using Colors = std::vector<uint32_t>;  // 0x00RRGGBB, top row first

// A binary PPM (P6) of W x H colours.
inline Bytes Ppm(int W, int H, const Colors& C)
{
    const std::string head = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (uint32_t c : C)
        b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return b;
}

// A binary PGM (P5) of W x H grey levels.
inline Bytes Pgm(int W, int H, const std::vector<uint8_t>& G)
{
    const std::string head = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    Bytes b(head.begin(), head.end());
    b.insert(b.end(), G.begin(), G.end());
    return b;
}

// The colour of every pixel: palette entries, 15/16-bit fields shifted up (low bits 0), the low
// three bytes above.
inline Colors SurfaceColors(const kv::TDIBSurface& S)
{
    Colors out;
    const bool green6 = S.GetColorDepth() == 16;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            const uint32_t v = Get(S, x, y);
            if (S.BitCount <= 8) {
                const kv::TRGBQuad& q = S.ColorTable[v];
                out.push_back(Rgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
            } else if (S.BitCount == 16) {
                const int r = green6 ? (v >> 11) & 31 : (v >> 10) & 31;
                const int g = green6 ? (v >> 5) & 63 : (v >> 5) & 31;
                const int b = v & 31;
                out.push_back(Rgb(r << 3, g << (green6 ? 2 : 3), b << 3));
            } else {
                out.push_back(v & 0xFFFFFF);
            }
        }
    return out;
}

// The bytes of an 8-bit bitmap, top row first; empty without pixels.
inline std::vector<uint8_t> Raw8(const kv::TDIB& B)
{
    std::vector<uint8_t> out;
    for (int y = 0; B.BitCount == 8 && y < B.Height; ++y)
        for (int x = 0; x < B.Width; ++x)
            out.push_back(uint8_t(Get(B, x, y)));
    return out;
}

// The alpha plane's bytes; empty without one.
inline std::vector<uint8_t> AlphaBytes(const kv::TDIBSurface& S)
{
    return S.GetAlphaPlane() ? Raw8(*S.GetAlphaPlane()) : std::vector<uint8_t>{};
}

// ImageMagick's colours (and alpha) of a file, turned to its stated origin (ImageMagick keeps
// the stored row order of a TGA file and only records where its origin is).
inline Colors MagickColors(const std::string& Path)
{
    const std::string raw = RunCommand("convert " + Quote(Path) + " -auto-orient -depth 8 rgb:-");
    Colors out;
    for (size_t i = 0; i + 2 < raw.size(); i += 3)
        out.push_back(Rgb(uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2])));
    return out;
}

inline std::vector<uint8_t> MagickAlpha(const std::string& Path)
{
    const std::string raw = RunCommand("convert " + Quote(Path) + " -auto-orient -depth 8 -alpha extract gray:-");
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// A surface of W x H at Depth whose pixels are (x * 37 + y * 91 + Seed) spread over the depth,
// with a grey-ish palette of distinct entries at 8 bits or less.
inline void FillPattern(kv::TDIBSurface& S, int W, int H, int Depth, int Seed = 0)
{
    S.SetSize(W, H, Depth);
    if (Depth <= 8) {
        for (int i = 0; i < 256; ++i)
            S.ColorTable[size_t(i)] = kv::TRGBQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
        S.ApplyColorTable();
    }
    const uint32_t mask = MaxValue(Depth);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t v = uint32_t(x * 37 + y * 91 + Seed) * 2654435761u;
            v = Depth <= 8 ? (v >> 24) & mask : v & mask;
            if (Depth == 15)
                v &= 0x7FFF;
            Put(S, x, y, v);
        }
}

}  // namespace kvtest
