// Helpers for the tests of GIF images as pictures: small animations built in memory, and a
// plain compositor that shows what a GIF viewer displays after each frame (frames over a
// transparent screen, transparent pixels skipped, disposal 2 clearing the frame's area to
// transparent and disposal 3 putting back the screen from before the frame).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "formats/gifimage.h"
#include "tests/formats/gif_fixtures.h"

namespace gifanim {

// One composited screen: 0x00RRGGBB | 0xFF000000 where a frame covered the pixel, else 0.
using TScreen = std::vector<uint32_t>;

inline uint32_t Opaque(const kv::TGIFRGB& C) { return 0xFF000000u | (uint32_t(C.Red) << 16) | (uint32_t(C.Green) << 8) | C.Blue; }

// The screen after every frame with pixels.
inline std::vector<TScreen> Composite(kv::TGIFImage& Image)
{
    const int sw = Image.GetWidth(), sh = Image.GetHeight();
    TScreen screen(size_t(sw * sh), 0);
    std::vector<TScreen> out;
    for (int i = 0; i < Image.Images.GetCount(); ++i) {
        kv::TGIFSubImage& f = *Image.Images.GetImage(i);
        if (f.HasNoPixels())
            continue;
        const kv::TGIFGraphicControlExtension* g = f.GetGraphicControl();
        const int disposal = g ? g->DisposalMethod() : 0;
        const int t = f.IsTransparent() && g ? g->TransparentIndex() : -1;
        const TScreen before = screen;
        kv::TGIFColorMap& table = f.EffectiveTable();
        for (int y = 0; y < f.GetHeight(); ++y)
            for (int x = 0; x < f.GetWidth(); ++x) {
                const int sx = f.GetLeft() + x, sy = f.GetTop() + y;
                const int idx = f.Data[size_t(y * f.GetWidth() + x)];
                if (sx >= sw || sy >= sh || idx == t)
                    continue;
                screen[size_t(sy * sw + sx)] = idx < table.GetCount() ? Opaque(table.Entry(idx)) : 0xFF000000u;
            }
        out.push_back(screen);
        if (disposal == 2)
            for (int y = f.GetTop(); y < std::min(sh, f.GetTop() + f.GetHeight()); ++y)
                for (int x = f.GetLeft(); x < std::min(sw, f.GetLeft() + f.GetWidth()); ++x)
                    screen[size_t(y * sw + x)] = 0;
        else if (disposal == 3)
            screen = before;
    }
    return out;
}

// The screen as a 32-bit surface holds it (raw pixel values).
inline TScreen ScreenOf(kv::TDIBSurface& S)
{
    TScreen out(size_t(S.Width * S.Height));
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            out[size_t(y * S.Width + x)] = S.GetPixel(x, y);
    return out;
}

inline kv::TGIFGraphicControlExtension& Control(kv::TGIFSubImage& F)
{
    if (!F.GetGraphicControl())
        F.Extensions.Append(std::make_unique<kv::TGIFGraphicControlExtension>(&F));
    return *F.GetGraphicControl();
}

inline void SetTransparent(kv::TGIFSubImage& F, int Index)
{
    Control(F).SetTransparentIndex(Index);
    Control(F).SetTransparentFlag(true);
}

// A frame at (L, T) of W x H on the global table (no local table).
inline kv::TGIFSubImage& AddFrame(kv::TGIFImage& Image, int L, int T, int W, int H, const std::vector<uint8_t>& Pixels)
{
    auto f = std::make_unique<kv::TGIFSubImage>(&Image);
    f->Place(L, T, W, H);
    f->Data = Pixels;
    kv::TGIFSubImage& ref = *f;
    Image.Images.Append(std::move(f));
    return ref;
}

inline void SetScreen(kv::TGIFImage& Image, int W, int H, int GlobalColors)
{
    Image.Header.SetWidth(W);
    Image.Header.SetHeight(H);
    for (int i = 0; i < GlobalColors; ++i)
        Image.GlobalTable().AppendColor(kv::MakeGIFColor(uint8_t(i * 40), uint8_t(255 - i * 30), uint8_t(i * 17)));
}

// A random animation: frames on the global table (or local tables), mostly repeating the
// frame before with a few changed pixels, assorted disposals and transparency, some
// interlaced.
inline void RandomAnimation(kv::TGIFImage& Image, uint32_t Seed, bool LocalTables)
{
    std::mt19937 rng(Seed);
    const int w = 12, h = 9, colors = 6;
    SetScreen(Image, w, h, LocalTables ? 0 : colors);
    std::vector<uint8_t> base(size_t(w * h));
    for (auto& p : base)
        p = uint8_t(rng() % colors);
    for (int n = 0; n < 6; ++n) {
        const bool full = n == 0 || rng() % 2;
        const int l = full ? 0 : int(rng() % 4), t = full ? 0 : int(rng() % 3);
        const int fw = w - l - (full ? 0 : int(rng() % 3)), fh = h - t - (full ? 0 : int(rng() % 3));
        std::vector<uint8_t> px(size_t(fw * fh));
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                px[size_t(y * fw + x)] = rng() % 5 == 0 ? uint8_t(rng() % colors) : base[size_t((y + t) * w + x + l)];
        kv::TGIFSubImage& f = AddFrame(Image, l, t, fw, fh, px);
        f.SetInterlaceFlag(n % 3 == 1);
        if (LocalTables)
            for (int i = 0; i < colors; ++i) {
                // Same colours in another order in every other frame.
                const int k = n % 2 ? colors - 1 - i : i;
                f.ColorMap.AppendColor(kv::MakeGIFColor(uint8_t(k * 40), uint8_t(255 - k * 30), uint8_t(k * 17)));
            }
        auto& g = Control(f);
        g.SetDelayTime(int(rng() % 4));
        g.SetDisposalMethod(n == 5 ? 0 : int(rng() % 4));
        if (rng() % 2) {
            SetTransparent(f, int(rng() % colors));
        }
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                base[size_t((y + t) * w + x + l)] = px[size_t(y * fw + x)];
    }
}

}  // namespace gifanim
