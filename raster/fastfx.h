// Tone tables and colour adjustment: 256-entry lookup tables per channel, their builders
// and chaining, the saturation record, and the 5 x 5 filter kernels and the noise generator
// of the image effects. The surface methods that apply them are TDIBSurface's
// (raster/dibsfc.h, "Tone tables" and "Image effects").
//
// Every builder clamps its entries to 0..255; "div" truncates toward zero and "shr" is a
// logical shift of the 32-bit value.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kv {

// New value = Table[old value], for one channel.
using TToneTable = std::array<uint8_t, 256>;

// Saturation of a colour (R, G, B): g = Grey[R + G + B]; each channel c becomes
// clamp(g + Scale[c], 0, 255), so c' ~ m + Amount / 256 * (c - m) with m = (R + G + B) div 3.
// Grey[3i], Grey[3i + 1] and Grey[3i + 2] hold i - Scale[i].
struct TSaturationTable {
    int32_t Grey[768];
    uint16_t Scale[256];
};
static_assert(sizeof(TSaturationTable) == 3584);

// Identity: Table[i] = i.
void MakeIdentityTable(TToneTable& Table);
// Contrast around 128: entries 0..126 i - (Amount * (128 - i)) div 256, entries 127..255
// i + (Amount * |128 - i|) div 256. Amount 0 is the identity.
void MakeContrastTable(int Amount, TToneTable& Table);
// Toward white (Amount >= 0: i + (Amount * (255 - i)) shr 8) or black
// (Amount < 0: i - (-Amount * i) shr 8).
void MakeLightnessTable(int Amount, TToneTable& Table);
// Adds min(|Amount|, 255), or subtracts it for a negative Amount.
void MakeBrightnessTable(int Amount, TToneTable& Table);
// Entry 0 is 0, entry i Round(255 * (i / 255) ^ (1 / Gamma)) in extended precision;
// Gamma 1 is the identity. A Gamma of 0 or NaN raises EInvalidArgument.
void MakeGammaTable(TToneTable& Table, long double Gamma);
// Composition, the first table applied first: Result = Tn[...T2[T1[i]]]. Result may be one
// of the tables. No tables give the identity; a null table raises EInvalidArgument.
void ChainTables(std::span<const TToneTable* const> Tables, TToneTable& Result);
void ChainTables(std::initializer_list<const TToneTable*> Tables, TToneTable& Result);
// Scale[i] = (Amount * (i + 1)) shr 8 kept to 16 bits, Grey from Scale. Amount is fixed
// point with 256 = unchanged, 0 = grey, negative values mirror colours around their grey.
void MakeSaturationTable(int Amount, TSaturationTable& Table);

// Saturation of one colour in place.
inline void SaturateColor(const TSaturationTable& Table, uint8_t& R, uint8_t& G, uint8_t& B)
{
    const int32_t g = Table.Grey[unsigned(R) + G + B];
    auto one = [g, &Table](uint8_t c) {
        const int32_t v = g + int32_t(Table.Scale[c]);
        return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    R = one(R);
    G = one(G);
    B = one(B);
}

// ---- Filter kernels ------------------------------------------------------------------
// The weight of the neighbour at (x + dx, y + dy), dx and dy in -2..2, is
// Weights[(dx + 2) * 5 + (dy + 2)]: the first index runs along x. A filtered channel is
// (sum of weight * channel) div Divisor + Bias, clamped to 0..255.
struct TFilterKernel {
    int32_t Weights[25];
    int32_t Divisor;
    int32_t Bias;
};

// The built-in kernels, in the order FilterKernels holds them.
enum class TFilterKind { Blur, BlurMore, Emboss, EmbossMore, FindEdges, FindEdges2, Sharpen, SharpenMore };
extern const std::array<TFilterKernel, 8> FilterKernels;
inline const TFilterKernel& FilterKernel(TFilterKind Kind) { return FilterKernels[size_t(Kind)]; }

// ---- Noise ---------------------------------------------------------------------------
// The uniform generator of TDIBSurface::AddNoise: SplitMix64 steps, each draw taken to
// 0..Range - 1 by the widening multiply with rejection (no bias).
class TNoiseRandom {
public:
    explicit TNoiseRandom(uint64_t Seed) : state_(Seed) {}
    uint64_t Next64();
    // Uniform in 0..Range - 1; 0 for Range 0.
    uint32_t Next(uint32_t Range);

private:
    uint64_t state_;
};

}  // namespace kv
