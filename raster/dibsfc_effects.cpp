// Pixel effects: the 5 x 5 convolution, noise, mosaic, the spot light and the bevel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>


#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "raster/dibsfc_private.h"
#include "raster/rows.h"
#include "raster/fastfx.h"
#include "raster/scanconv.h"

namespace kv {

namespace {

// ---------------------------------------------------------------------------
// Convolution.

// One non-zero weight: the byte offset of its neighbour within a padded row and the row
// of the five-row window it reads.
struct TTap {
    int32_t Weight;
    int Row;
    int Offset;
};

// Sums of one output row of 3 * Width channel values over the taps. Acc holds every partial
// sum without overflow (the caller picks it from the kernel's weights).
template <class Acc>
void SumRow(const uint8_t* const Window[5], const std::vector<TTap>& Taps, int N, Acc* __restrict Sum)
{
    if (Taps.empty()) {
        std::fill_n(Sum, N, Acc(0));
        return;
    }
    {
        const TTap& t = Taps[0];
        const uint8_t* __restrict s = Window[t.Row] + t.Offset;
        const Acc w = Acc(t.Weight);
        for (int j = 0; j < N; ++j)
            Sum[j] = Acc(w * Acc(s[j]));
    }
    for (size_t k = 1; k < Taps.size(); ++k) {
        const TTap& t = Taps[k];
        const uint8_t* __restrict s = Window[t.Row] + t.Offset;
        const Acc w = Acc(t.Weight);
        for (int j = 0; j < N; ++j)
            Sum[j] = Acc(Sum[j] + w * Acc(s[j]));
    }
}


// Sum div Divisor + Bias, clamped, for every sum; through a table of all possible sums
// when that range is small.
struct TFilterOutput {
    int64_t MinSum = 0, MaxSum = 0;
    int32_t Divisor = 1, Bias = 0;
    // Rows go through FilterRow16 (16-bit sums, vector division) instead of the sums.
    bool Fused = false;
    std::vector<uint8_t> Table;

    uint8_t Direct(int64_t S) const
    {
        const int64_t v = S / Divisor + Bias;
        return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    void Prepare()
    {
        const int64_t range = MaxSum - MinSum + 1;
        if (range > (int64_t(1) << 18))
            return;
        Table.resize(size_t(range));
        for (int64_t s = MinSum; s <= MaxSum; ++s)
            Table[size_t(s - MinSum)] = Direct(s);
    }

    template <class Acc>
    void Map(const Acc* Sum, int N, uint8_t* Out) const
    {
        if (!Table.empty()) {
            const uint8_t* t = Table.data() - MinSum;
            for (int j = 0; j < N; ++j)
                Out[j] = t[int64_t(Sum[j])];
        } else {
            for (int j = 0; j < N; ++j)
                Out[j] = Direct(int64_t(Sum[j]));
        }
    }
};

// 16-bit sums of the taps then the division, through the row table (see TFilterOutput::Fused).
void FilterRow16(const uint8_t* const Window[5], const std::vector<TTap>& Taps, int N, const TFilterOutput& Output,
                 uint8_t* Out)
{
    const int count = int(Taps.size());
    const uint8_t* source[25];
    int32_t weight[25];
    for (int k = 0; k < count; ++k) {
        source[k] = Window[Taps[k].Row] + Taps[k].Offset;
        weight[k] = Taps[k].Weight;
    }
    Rows().FilterRow16(source, weight, count, N, Output.Divisor, Output.Bias, Out);
}

// Converts image row Y into a padded row of blue, green, red bytes: two copies of the first
// pixel, the row, two copies of the last pixel.
void LoadPaddedRow(const TDIBSurface& S, const uint8_t* Row, uint8_t* Out, const uint32_t* Palette)
{
    const int w = S.Width;
    uint8_t* p = Out + 6;
    DispatchBitCount(S.BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B == 24) {
            std::memcpy(p, Row, size_t(w) * 3);
        } else if constexpr (B == 32) {
            for (int x = 0; x < w; ++x) {
                p[3 * x] = Row[4 * x];
                p[3 * x + 1] = Row[4 * x + 1];
                p[3 * x + 2] = Row[4 * x + 2];
            }
        } else if constexpr (B == 16) {
            const bool green6 = IsGreen6(S.ImageChannelFormat);
            for (int x = 0; x < w; ++x) {
                uint8_t r, g, b;
                Unpack16(TPixelTraits<16>::Get(Row, x), green6, true, r, g, b);
                p[3 * x] = b;
                p[3 * x + 1] = g;
                p[3 * x + 2] = r;
            }
        } else {
            for (int x = 0; x < w; ++x)
                TPixelTraits<24>::Set(p, x, Palette[TPixelTraits<B>::Get(Row, x)]);
        }
    });
    for (int k = 0; k < 2; ++k) {
        std::memcpy(Out + 3 * k, p, 3);
        std::memcpy(p + 3 * (w + k), p + 3 * (w - 1), 3);
    }
}

// Nearest palette entries of colours, remembered in a small direct-mapped cache.
class TNearestMemo {
public:
    TNearestMemo(const TRGBQuad* Table, int Count) : Table(Table), Count(Count)
    {
        std::fill(std::begin(Keys), std::end(Keys), 0xFFFFFFFFu);
    }
    uint32_t Find(uint8_t R, uint8_t G, uint8_t B)
    {
        const uint32_t c = (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
        const uint32_t slot = ((c * 0x9E3779B1u) >> 20) & 4095;
        if (Keys[slot] != c) {
            Keys[slot] = c;
            Values[slot] = uint8_t(GetNearestPaletteIndex(Table, Count, R, G, B));
        }
        return Values[slot];
    }

private:
    const TRGBQuad* Table;
    int Count;
    uint32_t Keys[4096];
    uint8_t Values[4096];
};

// Writes a row of blue, green, red bytes back into image row Row.
void StoreRow(TDIBSurface& S, uint8_t* Row, const uint8_t* In, TNearestMemo* Nearest)
{
    const int w = S.Width;
    DispatchBitCount(S.BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        if constexpr (B == 24) {
            std::memcpy(Row, In, size_t(w) * 3);
        } else if constexpr (B == 32) {
            // The fourth byte stays.
            for (int x = 0; x < w; ++x) {
                Row[4 * x] = In[3 * x];
                Row[4 * x + 1] = In[3 * x + 1];
                Row[4 * x + 2] = In[3 * x + 2];
            }
        } else if constexpr (B == 16) {
            const bool green6 = IsGreen6(S.ImageChannelFormat);
            for (int x = 0; x < w; ++x)
                TPixelTraits<16>::Set(Row, x, Pack16(green6, In[3 * x + 2], In[3 * x + 1], In[3 * x]));
        } else {
            for (int x = 0; x < w; ++x)
                TPixelTraits<B>::Set(Row, x, Nearest->Find(In[3 * x + 2], In[3 * x + 1], In[3 * x]));
        }
    });
}

// Calls Progress(0) when it goes out of scope, also while an exception passes.
struct TProgressEnd {
    const std::function<void(int)>& Progress;
    ~TProgressEnd()
    {
        if (!Progress)
            return;
        try {
            Progress(0);
        } catch (...) {
        }
    }
};

template <class Acc>
void Convolve(TDIBSurface& S, const std::vector<TTap>& Taps, const TFilterOutput& Output,
              const std::function<void(int)>& Progress)
{
    const int w = S.Width, h = S.Height;
    const int n = 3 * w;
    const size_t padded = size_t(w + 4) * 3;
    uint32_t palette[256] = {};
    std::unique_ptr<TNearestMemo> nearest;
    if (S.BitCount <= 8) {
        for (int i = 0; i < (1 << S.BitCount); ++i)
            palette[i] = RGBQuadValue(S.ColorTable[size_t(i)]);
        nearest = std::make_unique<TNearestMemo>(S.ColorTable.data(), 1 << S.BitCount);
    }
    // The original rows of the five-row window, slot = row mod 5: the rows of one window
    // are at most five consecutive ones, and each is loaded before its row is written.
    std::vector<uint8_t> ring(padded * 5);
    int loaded[5] = {-1, -1, -1, -1, -1};
    std::vector<Acc> sum(static_cast<size_t>(n));
    std::vector<uint8_t> out(static_cast<size_t>(n));
    const TRowPtr rows = WritableRows(S);
    for (int y = 0; y < h; ++y) {
        const uint8_t* window[5];
        for (int k = 0; k < 5; ++k) {
            const int r = std::clamp(y + k - 2, 0, h - 1);
            uint8_t* slot = ring.data() + padded * size_t(r % 5);
            if (loaded[r % 5] != r) {
                LoadPaddedRow(S, rows.Row(r), slot, palette);
                loaded[r % 5] = r;
            }
            window[k] = slot;
        }
        // 24-bit rows take the bytes straight: the window holds the original rows.
        uint8_t* target = S.BitCount == 24 ? rows.Row(y) : out.data();
        if (Output.Fused) {
            FilterRow16(window, Taps, n, Output, target);
        } else {
            SumRow<Acc>(window, Taps, n, sum.data());
            Output.Map(sum.data(), n, target);
        }
        if (S.BitCount != 24)
            StoreRow(S, rows.Row(y), out.data(), nearest.get());
        if (Progress)
            Progress(y);
    }
}

// ---------------------------------------------------------------------------
// Colour changes of single pixels at any depth.

// Calls Change(x, y, R, G, B) for every pixel of Box (inside the image); where it returns
// true the pixel gets the changed colour: bytes in place at 24 and 32 bits (the fourth byte
// kept), split and packed at 16 bits, the nearest palette entry up to 8 bits.
template <class ChangeFn>
void ChangeColors(TDIBSurface& S, const TRect& Box, ChangeFn&& Change)
{
    const TRowPtr rows = WritableRows(S);
    DispatchBitCount(S.BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        const bool green6 = IsGreen6(S.ImageChannelFormat);
        for (int y = Box.Top; y < Box.Bottom; ++y) {
            uint8_t* row = rows.Row(y);
            for (int x = Box.Left; x < Box.Right; ++x) {
                if constexpr (B == 24 || B == 32) {
                    uint8_t* p = row + PixelByteOffset(B, x);
                    uint8_t r = p[2], g = p[1], b = p[0];
                    if (Change(x, y, r, g, b)) {
                        p[0] = b;
                        p[1] = g;
                        p[2] = r;
                    }
                } else if constexpr (B == 16) {
                    uint8_t r, g, b;
                    Unpack16(P::Get(row, x), green6, false, r, g, b);
                    if (Change(x, y, r, g, b))
                        P::Set(row, x, Pack16(green6, r, g, b));
                } else {
                    const TRGBQuad& q = S.ColorTable[P::Get(row, x)];
                    uint8_t r = q.rgbRed, g = q.rgbGreen, b = q.rgbBlue;
                    if (Change(x, y, r, g, b))
                        P::Set(row, x, uint32_t(GetNearestPaletteIndex(S.ColorTable.data(), 1 << B, r, g, b)));
                }
            }
        }
    });
}

// Clears pixels From .. To - 1 of a 1-bit row.
void ClearBitRun(uint8_t* Row, int From, int To)
{
    int x = From;
    for (; x < To && (x & 7); ++x)
        TPixelTraits<1>::Set(Row, x, 0);
    const int whole = (To - x) / 8;
    if (whole > 0) {
        std::memset(Row + x / 8, 0, size_t(whole));
        x += whole * 8;
    }
    for (; x < To; ++x)
        TPixelTraits<1>::Set(Row, x, 0);
}

}  // namespace

// ---------------------------------------------------------------------------

void TDIBSurface::ApplyFilter5x5(const TFilterKernel& Kernel, const std::function<void(int)>& Progress)
{
    // The progress goes back to 0 on every way out, a refused kernel included.
    TProgressEnd end{Progress};
    if (Kernel.Divisor == 0)
        throw EInvalidArgument("Filter divisor is 0");
    if (!HasDrawablePixels(*this))
        return;
    std::vector<TTap> taps;
    TFilterOutput output;
    output.Divisor = Kernel.Divisor;
    output.Bias = Kernel.Bias;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const int32_t weight = Kernel.Weights[(dx + 2) * 5 + (dy + 2)];
            if (weight == 0)
                continue;
            taps.push_back({weight, dy + 2, (dx + 2) * 3});
            (weight < 0 ? output.MinSum : output.MaxSum) += int64_t(weight) * 255;
        }
    // The narrowest sums that hold every partial sum of the kernel.
    const bool sums16 = output.MinSum >= INT16_MIN && output.MaxSum <= INT16_MAX;
    output.Fused = sums16 && Rows().Set != TRowSet::Scalar && !taps.empty() &&
                   std::abs(int64_t(output.Divisor)) <= (1 << 24);
    if (!output.Fused)
        output.Prepare();
    if (sums16)
        Convolve<int16_t>(*this, taps, output, Progress);
    else if (output.MinSum >= INT32_MIN && output.MaxSum <= INT32_MAX)
        Convolve<int32_t>(*this, taps, output, Progress);
    else
        Convolve<int64_t>(*this, taps, output, Progress);
}

void TDIBSurface::AddNoise(int Amount)
{
    static std::mutex lock;
    static TNoiseRandom random{std::random_device{}() | (uint64_t(std::random_device{}()) << 32)};
    std::lock_guard<std::mutex> guard(lock);
    AddNoise(Amount, random);
}

void TDIBSurface::AddNoise(int Amount, TNoiseRandom& Random)
{
    if (Amount < 0)
        throw EInvalidArgument("Noise amount is negative");
    if (Amount == 0 || !HasDrawablePixels(*this))
        return;
    const int64_t half = Amount / 2;
    auto noisy = [&](uint8_t& V) {
        const int64_t v = int64_t(V) + int64_t(Random.Next(uint32_t(Amount))) - half;
        V = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    if (BitCount == 24 || BitCount == 32) {
        // The bytes change in place: the same as a 24-bit copy drawn back, which gives a
        // 32-bit pixel made from a colour a fourth byte of 0.
        const TRowPtr rows = WritableRows(*this);
        const int step = BitCount / 8;
        for (int y = 0; y < Height; ++y) {
            uint8_t* p = rows.Row(y);
            for (int x = 0; x < Width; ++x, p += step) {
                noisy(p[0]);
                noisy(p[1]);
                noisy(p[2]);
                if (step == 4)
                    p[3] = 0;
            }
        }
        return;
    }
    TDIBSurface copy;
    copy.SetAllowSwap(false);
    copy.SetSize(Width, Height, 24);
    copy.DrawConverted(0, 0, *this, NoPixelValue);
    const TRowPtr rows = WritableRows(copy);
    for (int y = 0; y < Height; ++y) {
        uint8_t* p = rows.Row(y);
        for (int x = 0; x < 3 * Width; ++x)
            noisy(p[x]);
    }
    DrawConverted(0, 0, copy, NoPixelValue);
}

void TDIBSurface::Mosaic(int BlockWidth, int BlockHeight)
{
    if (BlockWidth < 1 || BlockHeight < 1)
        throw EInvalidArgument("Mosaic block size is below 1");
    if (!HasDrawablePixels(*this))
        return;
    const int64_t w = Width, h = Height, bw = BlockWidth, bh = BlockHeight;
    const int64_t ox = bw / 2 + bw % 2, oy = bh / 2 + bh % 2;
    const TRowPtr rows = WritableRows(*this);
    // Blocks in rows from the top, left to right: a block's sample pixel is never in a block
    // already filled, so every block takes an original pixel.
    DispatchBitCount(BitCount, [&](auto bits) {
        using P = TPixelTraits<decltype(bits)::value>;
        for (int64_t by = 0; by < h; by += bh) {
            const int64_t sy = std::min(by + oy, h - 1), ey = std::min(by + bh, h);
            for (int64_t bx = 0; bx < w; bx += bw) {
                const int64_t sx = std::min(bx + ox, w - 1), ex = std::min(bx + bw, w);
                const uint32_t v = P::Get(rows.Row(sy), int(sx));
                for (int64_t y = by; y < ey; ++y) {
                    uint8_t* row = rows.Row(y);
                    for (int64_t x = bx; x < ex; ++x)
                        P::Set(row, int(x), v);
                }
            }
        }
    });
}

void TDIBSurface::SpotLight(int X, int Y, int Radius, TColor Color, bool Additive)
{
    if (Radius < 1)
        throw EInvalidArgument("Light radius is below 1");
    if (!HasDrawablePixels(*this))
        return;
    const int64_t l = std::max<int64_t>(int64_t(X) - Radius, 0), t = std::max<int64_t>(int64_t(Y) - Radius, 0);
    const int64_t r = std::min<int64_t>(int64_t(X) + Radius + 1, Width);
    const int64_t b = std::min<int64_t>(int64_t(Y) + Radius + 1, Height);
    if (l >= r || t >= b)
        return;
    const int cr = Color & 0xFF, cg = (Color >> 8) & 0xFF, cb = (Color >> 16) & 0xFF;
    const long double radius = Radius;
    auto add = [radius](int C, long double D) {
        const int64_t a = Round((long double)C - D * C / radius);
        return int(std::clamp<int64_t>(a, 0, C));
    };
    auto light = [Additive](uint8_t& V, int A) {
        const int v = Additive ? V + A : V + A * V / 256;
        V = uint8_t(std::min(255, v));
    };
    ChangeColors(*this, TRect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)},
                 [&](int x, int y, uint8_t& R, uint8_t& G, uint8_t& B) {
                     const long double dx = (long double)x - X, dy = (long double)y - Y;
                     const long double d = std::sqrt(dx * dx + dy * dy);
                     if (d > radius)
                         return false;
                     light(B, add(cb, d));
                     light(G, add(cg, d));
                     light(R, add(cr, d));
                     return true;
                 });
}

void TDIBSurface::Bevel(int BorderWidth, int Depth, bool Pressed)
{
    if (!HasDrawablePixels(*this))
        return;
    const int w = Width, h = Height;
    const int b = std::min({BorderWidth, w / 2, h / 2});
    if (b < 1)
        return;
    TDIBSurface mask;
    mask.SetAllowSwap(false);
    mask.SetSize(w, h, 1);
    SetMaskColors(mask.ColorTable);
    mask.ApplyColorTable();
    const TRowPtr m = WritableRows(mask);
    for (int y = 0; y < h; ++y)
        std::memset(m.Row(y), 0, size_t(mask.WidthBytes));
    const TPoint left[4] = {{0, 0}, {b - 1, b - 1}, {b - 1, h - b}, {0, h - 1}};
    const TPoint right[4] = {{w - 1, 0}, {w - b, b - 1}, {w - b, h - b}, {w - 1, h - 1}};
    FillPolygonMask(mask, left, true, TFillRule::Winding, true);
    FillPolygonMask(mask, right, true, TFillRule::Winding, true);

    // Lightness tables after identity contrast, brightness and gamma tables. Amounts beyond
    // +-256 all give white or black, so the amounts are kept within a safe range.
    auto lightness = [](int64_t Amount) {
        TToneTable contrast, brightness, gamma, light, result;
        MakeContrastTable(0, contrast);
        MakeBrightnessTable(0, brightness);
        MakeGammaTable(gamma, 1.0L);
        MakeLightnessTable(int(std::clamp<int64_t>(Amount, -65536, 65536)), light);
        ChainTables({&contrast, &brightness, &gamma, &light}, result);
        return result;
    };
    const int64_t sign = Pressed ? -1 : 1;
    const int64_t s = sign * (int64_t(Depth) + 20);
    TToneTable table = lightness(s);
    ApplyChannelTablesMasked(TRect{0, 0, b, h}, table, table, table, mask);
    table = lightness(-s);
    ApplyChannelTablesMasked(TRect{w - b, 0, w, h}, table, table, table, mask);

    mask.Invert1Bit();
    for (int y = b; y < h - b; ++y)
        ClearBitRun(m.Row(y), b, w - b);
    const int64_t t = sign * (2 * int64_t(Depth) + 40);
    table = lightness(t);
    ApplyChannelTablesMasked(TRect{0, 0, w, b}, table, table, table, mask);
    table = lightness(-t);
    ApplyChannelTablesMasked(TRect{0, h - b, w, h}, table, table, table, mask);
}

}  // namespace kv
