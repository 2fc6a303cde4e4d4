// Tone tables and saturation applied to a surface: palette images change their colour
// table, direct-colour images their pixels, one loop per stored depth.
#include <cstring>

#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/fastfx.h"

namespace kv {

namespace {

// How a 32-bit pixel comes back from a colour change.
enum class TFourth { Zero, Keep };

// Applies Map(R, G, B) to every colour of the surface: the colour table up to 8 bits, the
// pixels above. At 24 bits and at 32 bits the bytes change in place; 16 bits split with no
// low-bit filling and pack again (through a table of all 65536 words on large images).
template <class MapFn>
void MapEveryColor(TDIBSurface& S, TFourth Fourth, MapFn&& Map)
{
    if (S.GetEmpty() || S.Size <= 0)
        return;
    const int bits = S.BitCount;
    if (bits <= 8) {
        if (bits != 1 && bits != 4 && bits != 8)
            return;
        const int count = 1 << bits;
        for (int i = 0; i < count; ++i) {
            TRGBQuad& q = S.ColorTable[size_t(i)];
            Map(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        S.ApplyColorTable();
        return;
    }
    const TRowPtr rows = WritableRows(S);
    const int w = S.Width, h = S.Height;
    if (bits == 24 || bits == 32) {
        const int step = bits / 8;
        for (int y = 0; y < h; ++y) {
            uint8_t* p = rows.Row(y);
            for (int x = 0; x < w; ++x, p += step) {
                uint8_t r = p[2], g = p[1], b = p[0];
                Map(r, g, b);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                if (bits == 32 && Fourth == TFourth::Zero)
                    p[3] = 0;
            }
        }
        return;
    }
    if (bits != 16)
        return;
    const bool green6 = IsGreen6(S.ImageChannelFormat);
    auto one = [&](uint32_t v) {
        uint8_t r, g, b;
        Unpack16(v, green6, false, r, g, b);
        Map(r, g, b);
        return uint16_t(Pack16(green6, r, g, b));
    };
    if (int64_t(w) * h > 65536) {
        std::vector<uint16_t> table(65536);
        for (uint32_t v = 0; v < 65536; ++v)
            table[v] = one(v);
        for (int y = 0; y < h; ++y) {
            uint8_t* p = rows.Row(y);
            for (int x = 0; x < w; ++x)
                TPixelTraits<16>::Set(p, x, table[TPixelTraits<16>::Get(p, x)]);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* p = rows.Row(y);
        for (int x = 0; x < w; ++x)
            TPixelTraits<16>::Set(p, x, one(TPixelTraits<16>::Get(p, x)));
    }
}

// The masked pass over the rows and columns of Box (inside the image and the mask).
template <int B, class PixelFn>
void MaskedRows(TRowPtr D, TRowPtr M, const TRect& Box, PixelFn&& Pixel)
{
    using P = TPixelTraits<B>;
    for (int y = Box.Top; y < Box.Bottom; ++y) {
        uint8_t* d = D.Row(y);
        const uint8_t* m = M.Row(y);
        for (int x = Box.Left; x < Box.Right; ++x)
            if (TPixelTraits<1>::Get(m, x))
                P::Set(d, x, Pixel(P::Get(d, x)));
    }
}

}  // namespace

void TDIBSurface::ApplyChannelTables(const TToneTable& RedTable, const TToneTable& GreenTable,
                                     const TToneTable& BlueTable)
{
    MapEveryColor(*this, TFourth::Zero, [&](uint8_t& R, uint8_t& G, uint8_t& B) {
        R = RedTable[R];
        G = GreenTable[G];
        B = BlueTable[B];
    });
}

void TDIBSurface::ApplySaturationAndTables(const TSaturationTable& Saturation, const TToneTable& RedTable,
                                           const TToneTable& GreenTable, const TToneTable& BlueTable)
{
    MapEveryColor(*this, TFourth::Zero, [&](uint8_t& R, uint8_t& G, uint8_t& B) {
        SaturateColor(Saturation, R, G, B);
        R = RedTable[R];
        G = GreenTable[G];
        B = BlueTable[B];
    });
}

void TDIBSurface::ApplySaturation(const TSaturationTable& Saturation)
{
    MapEveryColor(*this, TFourth::Keep, [&](uint8_t& R, uint8_t& G, uint8_t& B) { SaturateColor(Saturation, R, G, B); });
}

void TDIBSurface::ApplyChannelTablesMasked(const TRect& Rect, const TToneTable& RedTable, const TToneTable& GreenTable,
                                           const TToneTable& BlueTable, const TDIBSurface& Mask)
{
    if (GetEmpty() || Size <= 0 || Mask.BitCount != 1 || Mask.Size <= 0)
        return;
    const TRect box = IntersectRect(IntersectRect(Rect, TRect{0, 0, Width, Height}),
                                    TRect{0, 0, Mask.Width, Mask.Height});
    if (box.IsEmpty())
        return;
    const int bits = BitCount;
    const TRowPtr d = WritableRows(*this);
    const TRowPtr m = ReadRows(Mask);
    if (bits == 1 || bits == 4 || bits == 8) {
        // Each index always maps to the same nearest entry: one table for the palette.
        const int count = 1 << bits;
        uint32_t index[256];
        for (int i = 0; i < count; ++i) {
            const TRGBQuad& q = ColorTable[size_t(i)];
            index[i] = uint32_t(GetNearestPaletteIndex(ColorTable.data(), count, RedTable[q.rgbRed],
                                                       GreenTable[q.rgbGreen], BlueTable[q.rgbBlue]));
        }
        DispatchBitCount(bits, [&](auto b) {
            MaskedRows<decltype(b)::value>(d, m, box, [&](uint32_t v) { return index[v]; });
        });
        return;
    }
    if (bits == 16) {
        const bool green6 = IsGreen6(ImageChannelFormat);
        MaskedRows<16>(d, m, box, [&](uint32_t v) {
            uint8_t r, g, b;
            Unpack16(v, green6, false, r, g, b);
            return Pack16(green6, RedTable[r], GreenTable[g], BlueTable[b]);
        });
        return;
    }
    auto map = [&](uint32_t v) {
        return (uint32_t(RedTable[(v >> 16) & 0xFF]) << 16) | (uint32_t(GreenTable[(v >> 8) & 0xFF]) << 8) |
               BlueTable[v & 0xFF];
    };
    if (bits == 24)
        MaskedRows<24>(d, m, box, map);
    else if (bits == 32)
        MaskedRows<32>(d, m, box, map);
}

}  // namespace kv
