// PNG test helpers: files assembled chunk by chunk (with zlib and CRC-32 of their own),
// chunks of a file taken apart, loads from bytes and the RGBA pixels of a loaded image.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/gldpng.h"
#include "platform/classes.h"
#include "raster/dib.h"
#include "tests/raster/raw_pixels.h"

namespace kvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& Path)
{
    kv::TMemoryStream m;
    m.LoadFromFile(Path);
    return m.Bytes();
}

inline void WriteFile(const std::string& Path, const Bytes& Data)
{
    kv::TFileStream f(Path, kv::TFileMode::fmCreate);
    f.WriteBuffer(Data.data(), int64_t(Data.size()));
}

inline void Put32(Bytes& B, uint32_t V)
{
    for (int s = 24; s >= 0; s -= 8)
        B.push_back(uint8_t(V >> s));
}
inline uint32_t Get32(const uint8_t* P) { return (uint32_t(P[0]) << 24) | (P[1] << 16) | (P[2] << 8) | P[3]; }

// A PNG file built chunk by chunk.
struct PngBuilder {
    Bytes Data{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

    PngBuilder& Chunk(const std::string& Type, const Bytes& Body, bool BadCrc = false)
    {
        Put32(Data, uint32_t(Body.size()));
        Data.insert(Data.end(), Type.begin(), Type.end());
        Data.insert(Data.end(), Body.begin(), Body.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(Type.data()), 4);
        if (!Body.empty())  // a null buffer would restart the CRC
            crc = crc32(crc, Body.data(), uInt(Body.size()));
        Put32(Data, uint32_t(BadCrc ? crc ^ 1 : crc));
        return *this;
    }
    PngBuilder& Header(uint32_t W, uint32_t H, int Depth, int Type, int Interlace = 0, int Compression = 0,
                       int Filter = 0)
    {
        Bytes b;
        Put32(b, W);
        Put32(b, H);
        b.insert(b.end(), {uint8_t(Depth), uint8_t(Type), uint8_t(Compression), uint8_t(Filter), uint8_t(Interlace)});
        return Chunk("IHDR", b);
    }
    PngBuilder& Text(const std::string& Key, const std::string& Value)
    {
        Bytes b(Key.begin(), Key.end());
        b.push_back(0);
        b.insert(b.end(), Value.begin(), Value.end());
        return Chunk("tEXt", b);
    }
    PngBuilder& End() { return Chunk("IEND", {}); }
};

// zlib data of raw rows (each with its filter byte).
inline Bytes Deflate(const Bytes& Raw)
{
    uLongf n = compressBound(uLong(Raw.size()));
    Bytes out(n);
    compress(out.data(), &n, Raw.data(), uLong(Raw.size()));
    out.resize(n);
    return out;
}

struct PngChunk {
    std::string Type;
    Bytes Body;
};

// The chunks of a PNG file (after the signature).
inline std::vector<PngChunk> Chunks(const Bytes& File)
{
    std::vector<PngChunk> out;
    size_t p = 8;
    while (p + 12 <= File.size()) {
        const uint32_t n = Get32(&File[p]);
        if (p + 12 + n > File.size())
            break;
        out.push_back({std::string(File.begin() + long(p) + 4, File.begin() + long(p) + 8),
                       Bytes(File.begin() + long(p) + 8, File.begin() + long(p) + 8 + n)});
        p += 12 + n;
    }
    return out;
}

// The inflated IDAT data of a file.
inline Bytes ImageData(const Bytes& File)
{
    Bytes z;
    for (const PngChunk& c : Chunks(File))
        if (c.Type == "IDAT")
            z.insert(z.end(), c.Body.begin(), c.Body.end());
    Bytes out(1 << 20);
    z_stream s{};
    inflateInit(&s);
    s.next_in = z.data();
    s.avail_in = uInt(z.size());
    Bytes all;
    int rc;
    do {
        s.next_out = out.data();
        s.avail_out = uInt(out.size());
        rc = inflate(&s, Z_NO_FLUSH);
        all.insert(all.end(), out.begin(), out.end() - long(s.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&s);
    return all;
}

inline void LoadPng(kv::TGLDPNG& Png, const Bytes& File)
{
    kv::TMemoryStream m;
    m.Bytes() = File;
    Png.LoadFromStream(m);
}

inline Bytes SavePng(const kv::TGLDPNG& Png)
{
    kv::TMemoryStream m;
    Png.SaveToStream(m);
    return m.Bytes();
}

// Pixel X, Y of a loaded image as R, G, B, A bytes: the colour of its bitmap's pixel and,
// with alpha, 255 minus the alpha bitmap's byte, else 0 where the transparent colour
// matches and 255 elsewhere.
inline void PixelRGBA(const kv::TGLDPNG& Png, int X, int Y, uint8_t* Out)
{
    const kv::TDIB& b = *Png.GetImageBitmap();
    const uint32_t v = Get(b, X, Y);
    uint32_t rgb;
    if (b.BitCount <= 8) {
        rgb = kv::RGBQuadValue(b.ColorTable[v]);
    } else if (b.BitCount == 16) {
        uint8_t r, g, bl;
        kv::UnpackPixel(b.ImageChannelFormat, v, r, g, bl);
        rgb = Rgb(r, g, bl);
    } else {
        rgb = v & 0xFFFFFF;
    }
    Out[0] = uint8_t(rgb >> 16), Out[1] = uint8_t(rgb >> 8), Out[2] = uint8_t(rgb);
    if (Png.HasAlpha) {
        Out[3] = uint8_t(255 - Get(*Png.GetAlphaBitmap(), X, Y));
    } else {
        const kv::TPNGColor t = Png.GetTransparentColor();
        bool key = false;
        if (t >= kv::PNGIndexFlag)
            key = b.BitCount <= 8 && v == uint32_t(t - kv::PNGIndexFlag);
        else if (t != -1)
            key = Out[0] == (t & 0xFF) && Out[1] == ((t >> 8) & 0xFF) && Out[2] == ((t >> 16) & 0xFF);
        Out[3] = key ? 0 : 255;
    }
}

inline Bytes AllRGBA(const kv::TGLDPNG& Png)
{
    Bytes out(size_t(Png.GetWidth()) * size_t(Png.GetHeight()) * 4);
    for (int y = 0; y < Png.GetHeight(); ++y)
        for (int x = 0; x < Png.GetWidth(); ++x)
            PixelRGBA(Png, x, y, &out[(size_t(y) * size_t(Png.GetWidth()) + size_t(x)) * 4]);
    return out;
}

}  // namespace kvtest
