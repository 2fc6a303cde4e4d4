// Shared pieces of the icon, cursor and palette tests: files, pixels as RGBA bytes, icon
// files built byte by byte, and the pixels of the peers' decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/lebytes.h"
#include "raster/dibsfc.h"
#include "tests/raster/command_fixtures.h"

namespace kvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& Path, const Bytes& Data)
{
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// R, G, B, A per pixel, top row first; alpha 255 without an alpha plane.
inline Bytes SurfaceRGBA(kv::TDIBSurface& S)
{
    Bytes out;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x) {
            uint8_t r, g, b;
            S.PixelToRGB(S.GetPixel(x, y), r, g, b);
            const uint8_t a = S.HasAlphaPlane() ? uint8_t(S.GetAlphaPlane()->GetPixel(x, y)) : 255;
            out.insert(out.end(), {r, g, b, a});
        }
    return out;
}

// ImageMagick's RGBA bytes of an image file.
inline Bytes MagickRGBA(const std::string& Path)
{
    int st = 0;
    const std::string out = RunCommand("convert " + Quote(Path) + " -depth 8 rgba:-", &st);
    EXPECT_EQ(st, 0) << Path;
    return Bytes(out.begin(), out.end());
}

// Colours of fully transparent pixels carry nothing: they are compared as 0.
inline Bytes ClearTransparent(Bytes Rgba)
{
    for (size_t i = 0; i + 3 < Rgba.size(); i += 4)
        if (Rgba[i + 3] == 0)
            Rgba[i] = Rgba[i + 1] = Rgba[i + 2] = 0;
    return Rgba;
}

// One PAM image of a stream of several.
struct PamImage {
    int Width = 0, Height = 0, Depth = 0;
    Bytes Pixels;
};

inline std::vector<PamImage> ParsePams(const std::string& Data)
{
    std::vector<PamImage> images;
    size_t p = 0;
    while (p < Data.size()) {
        PamImage img;
        const size_t end = Data.find("ENDHDR\n", p);
        if (end == std::string::npos)
            break;
        const std::string header = Data.substr(p, end - p);
        auto field = [&](const char* Name) {
            const size_t at = header.find(std::string("\n") + Name + " ");
            return at == std::string::npos ? 0 : std::stoi(header.substr(at + std::strlen(Name) + 2));
        };
        img.Width = field("WIDTH");
        img.Height = field("HEIGHT");
        img.Depth = field("DEPTH");
        p = end + 7;
        const size_t n = size_t(img.Width) * img.Height * img.Depth;
        img.Pixels.assign(Data.begin() + long(p), Data.begin() + long(std::min(Data.size(), p + n)));
        p += n;
        images.push_back(std::move(img));
    }
    return images;
}

// A DIB entry: info header (height doubled), colour table, XOR rows and AND rows as given.
struct DibEntry {
    int Width = 0, Height = 0, Bits = 0;
    uint32_t Compression = 0;
    uint32_t ClrUsed = 0;
    Bytes Masks;  // 12 bytes with bit fields
    std::vector<kv::TRGBQuad> Table;
    Bytes Xor;    // stored rows, bottom row first
    Bytes And;

    Bytes Build() const
    {
        Bytes out;
        kv::TLEAppender w(out);
        w.U32(40);
        w.I32(Width);
        w.I32(2 * Height);
        w.U16(1);
        w.U16(uint16_t(Bits));
        w.U32(Compression);
        w.U32(uint32_t(Xor.size() + And.size()));
        w.U32(0);
        w.U32(0);
        w.U32(ClrUsed);
        w.U32(0);
        w.Bytes(Masks.data(), Masks.size());
        for (const kv::TRGBQuad& q : Table)
            out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
        w.Bytes(Xor.data(), Xor.size());
        w.Bytes(And.data(), And.size());
        return out;
    }
};

// An icon file of the given entries' bytes: type 1 or 2, entries in order.
inline Bytes BuildIconFile(int Type, const std::vector<Bytes>& Images, int HotX = 0, int HotY = 0)
{
    Bytes out;
    kv::TLEAppender w(out);
    w.U16(0);
    w.U16(uint16_t(Type));
    w.U16(uint16_t(Images.size()));
    uint32_t offset = uint32_t(6 + 16 * Images.size());
    for (const Bytes& img : Images) {
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U16(uint16_t(Type == 2 ? HotX : 1));
        w.U16(uint16_t(Type == 2 ? HotY : 32));
        w.U32(uint32_t(img.size()));
        w.U32(offset);
        offset += uint32_t(img.size());
    }
    for (const Bytes& img : Images)
        w.Bytes(img.data(), img.size());
    return out;
}

}  // namespace kvtest
