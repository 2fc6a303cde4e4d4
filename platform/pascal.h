// Integer and rounding helpers with the semantics the pixel engine is written in:
// div truncates toward zero, mod takes the dividend's sign, Round is half to even.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kv {

// Integer division truncating toward zero (C++ already does; named for intent).
template <typename T>
constexpr T Div(T a, T b) { return a / b; }

// Remainder with the sign of the dividend.
template <typename T>
constexpr T Mod(T a, T b) { return a % b; }

// Logical right shift of a 32-bit signed value, as a shift of its unsigned bits.
constexpr int32_t Shr(int32_t v, unsigned n) { return static_cast<int32_t>(static_cast<uint32_t>(v) >> n); }

// Round to nearest, halves to even, in extended precision. Never std::round.
inline int64_t Round(long double x)
{
    if (!std::isfinite(x) || x >= 9.2e18L || x <= -9.2e18L)
        throw std::overflow_error("Invalid floating point operation");
    long double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
    return static_cast<int64_t>(r);
}

// Round half to even without the range check, for values the caller keeps small (hot loops).
// The program never changes the rounding mode, which is to nearest with ties to even.
inline int64_t RoundSmall(long double V)
{
#if defined(__x86_64__) || defined(__i386__)
    // fistp rounds by the FPU's rounding mode; a cast would switch the FPU to truncation
    // and back for every value.
    int64_t r;
    __asm__("fistpll %0" : "=m"(r) : "t"(V) : "st");
    return r;
#else
    return std::llrint(V);
#endif
}

// Truncate toward zero.
inline int64_t Trunc(long double x)
{
    if (!std::isfinite(x) || x >= 9.2e18L || x <= -9.2e18L)
        throw std::overflow_error("Invalid floating point operation");
    return static_cast<int64_t>(x);
}

// Clamp an integer to 0..255.
constexpr int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace kv
