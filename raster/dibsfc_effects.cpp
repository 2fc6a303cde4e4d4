// Pixel effects: the 5 x 5 convolution, noise, mosaic, the spot light and the bevel.
#include <algorithm>
#include <array>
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

// ---------------------------------------------------------------------------
// The light's additions by squared distance from its centre.

inline uint64_t Square(int64_t V) { return uint64_t(V < 0 ? -V : V) * uint64_t(V < 0 ? -V : V); }

// The squared distances 0 .. Last of the light's disc cut into runs over which the three
// additions of the formula stay the same. Each addition falls as the distance grows, so the
// formula is evaluated only where a run ends (found by bisection), never per pixel; every
// pixel gets exactly the value the formula gives at its distance.
struct TLightRuns {
    std::vector<uint64_t> End;                 // the first squared distance after each run
    std::vector<std::array<uint8_t, 3>> Add;   // blue, green and red of each run

    TLightRuns(int Radius, TColor Color)
    {
        const long double radius = Radius;
        // Round(c - d * c / Radius) within 0 .. c at distance d = sqrt(Q).
        auto add = [radius](int C, uint64_t Q) {
            const long double d = std::sqrt((long double)Q);
            return int(std::clamp<int64_t>(Round((long double)C - d * C / radius), 0, C));
        };
        // The last Q in From .. To where Holds(Q) is true, given it holds at From and, once
        // false, stays false.
        auto last = [](uint64_t From, uint64_t To, auto&& Holds) {
            while (From < To) {
                const uint64_t mid = From + (To - From + 1) / 2;
                if (Holds(mid))
                    From = mid;
                else
                    To = mid - 1;
            }
            return From;
        };
        // The pixels of the box lie within sqrt(2) * Radius of the centre.
        const uint64_t far = 2 * Square(Radius);
        const uint64_t lastIn = last(0, far, [radius](uint64_t Q) { return !(std::sqrt((long double)Q) > radius); });
        const int channel[3] = {int((Color >> 16) & 0xFF), int((Color >> 8) & 0xFF), int(Color & 0xFF)};
        for (int c : channel)
            for (uint64_t q = 0; q <= lastIn;) {
                const int v = add(c, q);
                const uint64_t e = last(q, lastIn, [&](uint64_t Q) { return add(c, Q) == v; });
                End.push_back(e + 1);
                q = e + 1;
            }
        std::sort(End.begin(), End.end());
        End.erase(std::unique(End.begin(), End.end()), End.end());
        Add.reserve(End.size());
        for (size_t i = 0; i < End.size(); ++i) {
            const uint64_t q = i == 0 ? 0 : End[i - 1];
            Add.push_back({uint8_t(add(channel[0], q)), uint8_t(add(channel[1], q)), uint8_t(add(channel[2], q))});
        }
    }
    // The index past the last run: outside the disc.
    size_t Outside() const { return End.size(); }
    size_t Find(uint64_t Q) const { return size_t(std::upper_bound(End.begin(), End.end(), Q) - End.begin()); }
    // The run of Q from a run near it.
    size_t Step(size_t Run, uint64_t Q) const
    {
        while (Run < End.size() && Q >= End[Run])
            ++Run;
        while (Run > 0 && Q < End[Run - 1])
            --Run;
        return Run;
    }
};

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
    const TLightRuns runs(Radius, Color);
    auto light = [Additive](uint8_t& V, int A) {
        const int v = Additive ? V + A : V + A * V / 256;
        V = uint8_t(std::min(255, v));
    };
    // Squared distances along a row fall toward the centre's column and rise after it, so
    // the run of the previous pixel is found again in a step or two.
    int64_t rowY = -1;
    uint64_t dy2 = 0;
    size_t run = 0;
    ChangeColors(*this, TRect{int32_t(l), int32_t(t), int32_t(r), int32_t(b)},
                 [&](int x, int y, uint8_t& R, uint8_t& G, uint8_t& B) {
                     if (y != rowY) {
                         rowY = y;
                         const uint64_t dy = uint64_t(std::abs(int64_t(y) - Y));
                         dy2 = dy * dy;
                         run = runs.Find(dy2 + Square(int64_t(x) - X));
                     }
                     const uint64_t q = dy2 + Square(int64_t(x) - X);
                     run = runs.Step(run, q);
                     if (run == runs.Outside())
                         return false;
                     const uint8_t* add = runs.Add[run].data();
                     light(B, add[0]);
                     light(G, add[1]);
                     light(R, add[2]);
                     return true;
                 });
}

void TDIBSurface::Bevel(int BorderWidth, int Depth, bool Pressed)
{
    BevelPart(BorderWidth, Depth, Pressed, Width, Height, 0, 0);
}

void TDIBSurface::BevelPart(int BorderWidth, int Depth, bool Pressed, int ImageWidth, int ImageHeight, int Left, int Top)
{
    if (!HasDrawablePixels(*this))
        return;
    const int w = ImageWidth, h = ImageHeight;
    const int b = std::min({BorderWidth, w / 2, h / 2});
    if (b < 1)
        return;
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
    const int64_t side = sign * (int64_t(Depth) + 20), topBottom = sign * (2 * int64_t(Depth) + 40);
    // The bands in the order left, right, top, bottom.
    const TToneTable tables[4] = {lightness(side), lightness(-side), lightness(topBottom), lightness(-topBottom)};
    const TRowPtr rows = WritableRows(*this);
    const int64_t partRight = int64_t(Left) + Width;
    DispatchBitCount(BitCount, [&](auto bits) {
        constexpr int B = decltype(bits)::value;
        using P = TPixelTraits<B>;
        // Up to 8 bits each index maps to the palette entry nearest to its mapped colour.
        std::vector<std::array<uint32_t, 256>> index;
        if constexpr (B <= 8) {
            const int count = 1 << B;
            index.resize(4);
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < count; ++i) {
                    const TRGBQuad& q = ColorTable[size_t(i)];
                    const TToneTable& m = tables[k];
                    index[size_t(k)][size_t(i)] = uint32_t(
                        GetNearestPaletteIndex(ColorTable.data(), count, m[q.rgbRed], m[q.rgbGreen], m[q.rgbBlue]));
                }
        }
        const bool green6 = IsGreen6(ImageChannelFormat);
        // Pixels From .. To - 1 of the whole image's columns on row Row of this part.
        auto band = [&](uint8_t* Row, int64_t From, int64_t To, int K) {
            const int64_t x0 = std::max<int64_t>(From, Left) - Left, x1 = std::min<int64_t>(To, partRight) - Left;
            const TToneTable& m = tables[K];
            for (int64_t x = x0; x < x1; ++x) {
                if constexpr (B == 24 || B == 32) {
                    uint8_t* p = Row + PixelByteOffset(B, int(x));
                    p[0] = m[p[0]];
                    p[1] = m[p[1]];
                    p[2] = m[p[2]];
                    if constexpr (B == 32)
                        p[3] = 0;
                } else if constexpr (B == 16) {
                    uint8_t r, g, bl;
                    Unpack16(P::Get(Row, int(x)), green6, false, r, g, bl);
                    P::Set(Row, int(x), Pack16(green6, m[r], m[g], m[bl]));
                } else {
                    P::Set(Row, int(x), index[size_t(K)][P::Get(Row, int(x))]);
                }
            }
        };
        for (int y = 0; y < Height; ++y) {
            const int64_t iy = int64_t(y) + Top;
            if (iy < 0 || iy >= h)
                continue;
            // The side bands end in 45-degree corners: n pixels wide on this row.
            const int64_t n = std::min<int64_t>(b, std::min<int64_t>(iy, h - 1 - iy) + 1);
            uint8_t* row = rows.Row(y);
            band(row, 0, n, 0);
            band(row, w - n, w, 1);
            if (iy < b)
                band(row, n, w - n, 2);
            else if (iy >= h - b)
                band(row, n, w - n, 3);
        }
    });
}

}  // namespace kv
