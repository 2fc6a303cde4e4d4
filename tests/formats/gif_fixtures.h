// GIF test helpers: reference files built by giflib's gifbuild from its text form, our
// files dumped back to indices by gifbuild -d, seeded pixel content, and small readers of
// the raw image-data field (sub-block lengths, LZW codes) that follow the format itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/gifimage.h"
#include "platform/classes.h"
#include "tests/raster/command_fixtures.h"

namespace gifkit {

using Bytes = std::vector<uint8_t>;
using kvtest::Quote;
using kvtest::RunCommand;

inline bool HaveGifTools() { return kvtest::HaveCommands({"gifbuild", "gifsicle"}); }

inline Bytes ReadFileBytes(const std::string& Path)
{
    kv::TMemoryStream m;
    m.LoadFromFile(Path);
    return m.Bytes();
}

inline void WriteFileBytes(const std::string& Path, const Bytes& Data)
{
    kv::TFileStream f(Path, kv::TFileMode::fmCreate);
    f.WriteBuffer(Data.data(), int64_t(Data.size()));
}

inline void WriteText(const std::string& Path, const std::string& Text)
{
    FILE* f = std::fopen(Path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(Text.c_str(), f);
    std::fclose(f);
}

// One image of a gifbuild script.
struct TRefFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    int LocalColors = 0;  // 0: no local table
    std::vector<uint8_t> Pixels;
    std::string Before;  // extension lines written before the image
};

// A gifbuild script: screen of Bits-bit global table (0: none) and the frames.
inline std::string RefScript(int ScreenW, int ScreenH, int GlobalColors, const std::vector<TRefFrame>& Frames,
                             const std::string& Header = "")
{
    std::ostringstream s;
    int colors = GlobalColors > 0 ? GlobalColors : 256;
    s << "screen width " << ScreenW << "\nscreen height " << ScreenH << "\nscreen colors " << colors
      << "\nscreen background 0\npixel aspect byte 0\n\n";
    auto map = [&](const char* Name, int N) {
        s << Name << "\n";
        for (int i = 0; i < N; ++i)
            s << "\trgb " << (i * 37) % 256 << " " << (i * 91 + 5) % 256 << " " << (255 - i) % 256 << "\n";
        s << "end\n\n";
    };
    if (GlobalColors > 0)
        map("screen map", GlobalColors);
    s << Header;
    int n = 1;
    for (const TRefFrame& f : Frames) {
        s << f.Before << "image # " << n++ << "\nimage left " << f.Left << "\nimage top " << f.Top << "\n";
        if (f.Interlaced)
            s << "image interlaced\n";
        if (f.LocalColors > 0)
            map("image map", f.LocalColors);
        s << "image bits " << f.Width << " by " << f.Height << " hex\n";
        char hex[3];
        for (int y = 0; y < f.Height; ++y) {
            for (int x = 0; x < f.Width; ++x) {
                std::snprintf(hex, sizeof hex, "%02x", f.Pixels[size_t(y * f.Width + x)]);
                s << hex;
            }
            s << "\n";
        }
        s << "\n";
    }
    return s.str();
}

// Builds the script with gifbuild into Out; false when gifbuild failed.
inline bool BuildReference(const kvtest::TempDir& Dir, const std::string& Script, const std::string& Out)
{
    WriteText(Dir.File("script.txt"), Script);
    int st = -1;
    RunCommand("gifbuild " + Quote(Dir.File("script.txt")) + " > " + Quote(Out) + " 2>/dev/null", &st);
    return st == 0;
}

// giflib's reading of a file: every image's indices in row order (gifbuild -d).
inline std::vector<std::vector<uint8_t>> ReferenceIndices(const std::string& File)
{
    std::vector<std::vector<uint8_t>> frames;
    std::istringstream in(RunCommand("gifbuild -d " + Quote(File) + " 2>/dev/null"));
    std::string line;
    std::vector<std::string> keys;  // key characters of the current map, in index order
    std::vector<std::string> screenKeys;
    bool inMap = false, screenMap = false;
    while (std::getline(in, line)) {
        if (line.rfind("screen map", 0) == 0 || line.rfind("image map", 0) == 0) {
            inMap = true;
            screenMap = line[0] == 's';
            keys.clear();
            continue;
        }
        if (inMap) {
            if (line == "end") {
                inMap = false;
                if (screenMap)
                    screenKeys = keys;
                continue;
            }
            const auto is = line.find(" is ");
            if (is != std::string::npos)
                keys.push_back(line.substr(is + 4));
            continue;
        }
        if (line.rfind("image # ", 0) == 0)
            keys = screenKeys;
        int w = 0, h = 0;
        if (std::sscanf(line.c_str(), "image bits %d by %d", &w, &h) == 2) {
            const bool hex = line.find("hex") != std::string::npos;
            std::vector<uint8_t> px;
            for (int y = 0; y < h && std::getline(in, line); ++y)
                for (int x = 0; x < w; ++x) {
                    if (hex) {
                        px.push_back(uint8_t(std::stoi(line.substr(size_t(2 * x), 2), nullptr, 16)));
                    } else {
                        const std::string k(1, line[size_t(x)]);
                        size_t idx = 0;
                        while (idx < keys.size() && keys[idx] != k)
                            ++idx;
                        px.push_back(uint8_t(idx));
                    }
                }
            frames.push_back(px);
        }
    }
    return frames;
}

// Seeded content: noise below Colors, or flat pixel art (large blocks of few colours).
inline std::vector<uint8_t> NoisePixels(int W, int H, int Colors, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::vector<uint8_t> px(size_t(W * H));
    for (auto& p : px)
        p = uint8_t(rng() % uint32_t(Colors));
    return px;
}

inline std::vector<uint8_t> FlatPixels(int W, int H, int Colors, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::vector<uint8_t> px(size_t(W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[size_t(y * W + x)] = uint8_t(((x / 7 + y / 5) * 3 + (rng() % 50 == 0)) % Colors);
    return px;
}

// A frame of seeded noise below Colors, with an optional graphic control before it
// (Transparent -1 for none; Disposal -1 for no graphic control at all).
inline TRefFrame RefFrame(int Left, int Top, int Width, int Height, int Colors, uint32_t Seed, bool Interlaced = false,
                          int LocalColors = 0, int Disposal = -1, int Delay = 0, int Transparent = -1)
{
    TRefFrame f;
    f.Left = Left;
    f.Top = Top;
    f.Width = Width;
    f.Height = Height;
    f.Interlaced = Interlaced;
    f.LocalColors = LocalColors;
    f.Pixels = NoisePixels(Width, Height, LocalColors > 0 ? LocalColors : Colors, Seed);
    if (Disposal >= 0)
        f.Before = "graphics control\n\tdisposal mode " + std::to_string(Disposal) +
                   "\n\tuser input flag off\n\tdelay " + std::to_string(Delay) + "\n\ttransparent index " +
                   std::to_string(Transparent) + "\nend\n\n";
    return f;
}

inline void LoadInto(kv::TGIFImage& Image, const Bytes& Data, std::vector<std::string>* Warnings = nullptr)
{
    if (Warnings)
        Image.OnWarning = [Warnings](int, const std::string& T) { Warnings->push_back(T); };
    kv::TBytesStream s(Data.data(), int64_t(Data.size()));
    Image.LoadFromStream(s);
}

inline Bytes SaveBytes(const kv::TGIFImage& Image)
{
    kv::TMemoryStream m;
    Image.SaveToStream(m);
    return m.Bytes();
}

// The text of the GIFException (or other kv::Exception) that F raises, "" when none.
template <class F>
std::string ErrorOf(F&& Fn)
{
    try {
        Fn();
    } catch (const kv::Exception& e) {
        return e.what();
    }
    return "";
}

// A frame with a local table of Colors entries and the given pixels.
inline std::unique_ptr<kv::TGIFSubImage> MakeFrame(kv::TGIFImage& Image, int W, int H, int Colors,
                                                   const std::vector<uint8_t>& Pixels, bool Interlaced = false)
{
    auto f = std::make_unique<kv::TGIFSubImage>(&Image);
    f->Place(0, 0, W, H);
    for (int i = 0; i < Colors; ++i)
        f->ColorMap.AppendColor(kv::MakeGIFColor(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)));
    f->Data = Pixels;
    f->SetInterlaceFlag(Interlaced);
    return f;
}

// Raw image-data field: the minimum code size byte and the sub-blocks after it.
struct TImageData {
    int MinCodeSize = -1;
    std::vector<int> BlockLengths;  // without the terminator
    Bytes Payload;                  // sub-block bytes joined
    size_t End = 0;                 // offset after the terminator
};

// Splits the data field that starts at Offset of a file (after descriptor and table).
inline TImageData SplitImageData(const Bytes& File, size_t Offset)
{
    TImageData d;
    d.MinCodeSize = File.at(Offset++);
    for (;;) {
        const int n = File.at(Offset++);
        if (n == 0)
            break;
        d.BlockLengths.push_back(n);
        d.Payload.insert(d.Payload.end(), File.begin() + long(Offset), File.begin() + long(Offset) + n);
        Offset += size_t(n);
    }
    d.End = Offset;
    return d;
}

// Offset of the first image's data field in a file we wrote: after header, global table,
// extensions, descriptor and local table.
inline size_t FirstImageDataOffset(const Bytes& File)
{
    size_t p = 13;
    if (File[10] & 0x80)
        p += size_t(3) << ((File[10] & 7) + 1);
    while (File.at(p) == '!') {
        p += 2;
        while (File.at(p) != 0)
            p += size_t(File[p]) + 1;
        ++p;
    }
    EXPECT_EQ(File.at(p), ',');
    const uint8_t packed = File.at(p + 9);
    p += 10;
    if (packed & 0x80)
        p += size_t(3) << ((packed & 7) + 1);
    return p;
}

// The codes of an LZW payload, read as the format's decoder widens them: width m + 1 after a
// clear; every code but the first after a clear adds one table entry; the width grows when
// the next free entry reaches 2^width, up to 12 bits. Stops after the end code.
inline std::vector<int> ReadCodes(const TImageData& D)
{
    std::vector<int> codes;
    const int clear = 1 << D.MinCodeSize, end = clear + 1;
    int width = D.MinCodeSize + 1, next = clear + 2;
    bool first = true;
    size_t bit = 0;
    const size_t bits = D.Payload.size() * 8;
    while (bit + size_t(width) <= bits) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code |= ((D.Payload[bit / 8] >> (bit % 8)) & 1) << i;
        codes.push_back(code);
        if (code == end)
            break;
        if (code == clear) {
            width = D.MinCodeSize + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (!first && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12)
                ++width;
        }
        first = false;
    }
    return codes;
}

// Codes packed least significant bit first at the given widths into sub-blocks of Block
// bytes, with the minimum code size in front and the terminator behind.
inline Bytes PackCodes(int MinCodeSize, const std::vector<std::pair<int, int>>& CodeWidths, int Block = 255)
{
    Bytes payload;
    uint32_t acc = 0;
    int n = 0;
    for (auto [code, width] : CodeWidths) {
        acc |= uint32_t(code) << n;
        n += width;
        while (n >= 8) {
            payload.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0)
        payload.push_back(uint8_t(acc));
    Bytes out{uint8_t(MinCodeSize)};
    for (size_t at = 0; at < payload.size(); at += size_t(Block)) {
        const size_t len = std::min(payload.size() - at, size_t(Block));
        out.push_back(uint8_t(len));
        out.insert(out.end(), payload.begin() + long(at), payload.begin() + long(at + len));
    }
    out.push_back(0);
    return out;
}

// A whole file: screen W x H with a global table of 2^Bits grey entries, optional extension
// bytes, one image of W x H (interlaced or not) with the given data field, and the trailer.
inline Bytes FileWithData(int W, int H, int Bits, const Bytes& DataField, const Bytes& Extensions = {},
                          bool Interlaced = false)
{
    Bytes f{'G', 'I', 'F', '8', '9', 'a', uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8),
            uint8_t(0x80 | ((Bits - 1) << 4) | (Bits - 1)), 0, 0};
    for (int i = 0; i < (1 << Bits); ++i)
        for (int c = 0; c < 3; ++c)
            f.push_back(uint8_t(i * 255 / ((1 << Bits) - 1)));
    f.insert(f.end(), Extensions.begin(), Extensions.end());
    const Bytes desc{',', 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8),
                     uint8_t(Interlaced ? 0x40 : 0)};
    f.insert(f.end(), desc.begin(), desc.end());
    f.insert(f.end(), DataField.begin(), DataField.end());
    f.push_back(';');
    return f;
}

}  // namespace gifkit
