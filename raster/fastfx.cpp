// Tone table builders, the saturation record, the built-in filter kernels and the noise
// generator.
#include "raster/fastfx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pascal.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

uint8_t ClampEntry(int64_t V) { return uint8_t(V < 0 ? 0 : (V > 255 ? 255 : V)); }

// 2 ^ X in extended precision: the rounded integer part is applied as a power of two, the
// rest through exp2.
long double Power2(long double X)
{
    if (std::isnan(X))
        return X;
    if (X > 20000.0L)
        return HUGE_VALL;
    if (X < -20000.0L)
        return 0.0L;
    const long double n = std::nearbyint(X);
    return std::ldexp(std::exp2(X - n), int(n));
}

}  // namespace

void MakeIdentityTable(TToneTable& Table)
{
    for (int i = 0; i < 256; ++i)
        Table[size_t(i)] = uint8_t(i);
}

void MakeContrastTable(int Amount, TToneTable& Table)
{
    // 64-bit products: no amount can overflow.
    const int64_t a = Amount;
    for (int64_t i = 0; i < 256; ++i) {
        const int64_t v = i < 127 ? i - (a * (128 - i)) / 256 : i + (a * std::abs(128 - i)) / 256;
        Table[size_t(i)] = ClampEntry(v);
    }
}

void MakeLightnessTable(int Amount, TToneTable& Table)
{
    // The products are never negative, so shr 8 is a division by 256.
    const int64_t a = Amount;
    for (int64_t i = 0; i < 256; ++i) {
        const int64_t v = a < 0 ? i - ((-a * i) >> 8) : i + ((a * (255 - i)) >> 8);
        Table[size_t(i)] = ClampEntry(v);
    }
}

void MakeBrightnessTable(int Amount, TToneTable& Table)
{
    const int64_t n = std::min<int64_t>(std::abs(int64_t(Amount)), 255);
    for (int64_t i = 0; i < 256; ++i)
        Table[size_t(i)] = ClampEntry(Amount < 0 ? i - n : i + n);
}

void MakeGammaTable(TToneTable& Table, long double Gamma)
{
    if (Gamma == 0.0L || std::isnan(Gamma))
        throw EInvalidArgument("Invalid gamma value");
    Table[0] = 0;
    for (int i = 1; i < 256; ++i) {
        const long double x = std::log2((long double)i / 255.0L) / Gamma;
        const long double v = 255.0L * Power2(x);
        // A negative gamma brightens beyond white; such entries are white.
        Table[size_t(i)] = (!std::isfinite(v) || v >= 255.0L) ? 255 : ClampEntry(Round(v));
    }
}

void ChainTables(std::span<const TToneTable* const> Tables, TToneTable& Result)
{
    for (const TToneTable* t : Tables)
        if (t == nullptr)
            throw EInvalidArgument("Missing tone table");
    TToneTable r;
    if (Tables.empty())
        MakeIdentityTable(r);
    else
        r = *Tables[0];
    for (size_t n = 1; n < Tables.size(); ++n) {
        const TToneTable& t = *Tables[n];
        for (uint8_t& v : r)
            v = t[v];
    }
    Result = r;
}

void ChainTables(std::initializer_list<const TToneTable*> Tables, TToneTable& Result)
{
    ChainTables(std::span<const TToneTable* const>(Tables.begin(), Tables.size()), Result);
}

void MakeSaturationTable(int Amount, TSaturationTable& Table)
{
    // A 32-bit product with a logical shift, kept to 16 bits: for a negative Amount the
    // entries wrap so that g + Scale[c] still gives m + Amount / 256 * (c - m).
    for (int i = 0; i < 256; ++i) {
        const int32_t product = int32_t(uint32_t(Amount) * uint32_t(i + 1));
        Table.Scale[i] = uint16_t(Shr(product, 8));
    }
    for (int i = 0; i < 256; ++i) {
        const int32_t g = i - int32_t(Table.Scale[i]);
        Table.Grey[3 * i] = g;
        Table.Grey[3 * i + 1] = g;
        Table.Grey[3 * i + 2] = g;
    }
}

// ---------------------------------------------------------------------------
// Built-in kernels: five groups of five weights (group dx + 2, position dy + 2).

const std::array<TFilterKernel, 8> FilterKernels = {{
    // Blur
    {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}, 9, 0},
    // Blur More
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 25, 0},
    // Emboss
    {{0, 0, 0, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 4, 128},
    // Emboss More
    {{0, 0, 0, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, 1, 128},
    // Find Edges
    {{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, -4, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
    // Find Edges2
    {{0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0}, 1, 0},
    // Sharpen
    {{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 6, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0}, 2, 0},
    // Sharpen More
    {{0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, -1, 10, -1, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0}, 2, 0},
}};

// ---------------------------------------------------------------------------

uint64_t TNoiseRandom::Next64()
{
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t TNoiseRandom::Next(uint32_t Range)
{
    if (Range == 0)
        return 0;
    uint64_t m = uint64_t(uint32_t(Next64() >> 32)) * Range;
    uint32_t low = uint32_t(m);
    if (low < Range) {
        const uint32_t threshold = uint32_t(-Range) % Range;
        while (low < threshold) {
            m = uint64_t(uint32_t(Next64() >> 32)) * Range;
            low = uint32_t(m);
        }
    }
    return uint32_t(m >> 32);
}

}  // namespace kv
