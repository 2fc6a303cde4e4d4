// The PNG row filters and the expected compression of a filtered row.
#include "formats/gldzlib.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

inline uint8_t Paeth(int A, int B, int C)
{
    const int p = A + B - C;
    const int pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
    if (pa <= pb && pa <= pc)
        return uint8_t(A);
    return uint8_t(pb <= pc ? B : C);
}

}  // namespace

void UnfilterRow(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count, int Bpp)
{
    const int64_t lead = Bpp < Count ? Bpp : Count;
    switch (Type) {
    case pfSub:
        for (int64_t i = Bpp; i < Count; ++i)
            Row[i] = uint8_t(Row[i] + Row[i - Bpp]);
        break;
    case pfUp:
        for (int64_t i = 0; i < Count; ++i)
            Row[i] = uint8_t(Row[i] + Prev[i]);
        break;
    case pfAverage:
        for (int64_t i = 0; i < lead; ++i)
            Row[i] = uint8_t(Row[i] + (Prev[i] >> 1));
        for (int64_t i = Bpp; i < Count; ++i)
            Row[i] = uint8_t(Row[i] + ((Row[i - Bpp] + Prev[i]) >> 1));
        break;
    case pfPaeth:
        for (int64_t i = 0; i < lead; ++i)
            Row[i] = uint8_t(Row[i] + Prev[i]);
        for (int64_t i = Bpp; i < Count; ++i)
            Row[i] = uint8_t(Row[i] + Paeth(Row[i - Bpp], Prev[i], Prev[i - Bpp]));
        break;
    default:
        break;
    }
}

void FilterRow(int Type, const uint8_t* Raw, const uint8_t* Prev, uint8_t* Out, int64_t Count, int Bpp)
{
    Out[0] = uint8_t(Type);
    uint8_t* o = Out + 1;
    const int64_t lead = Bpp < Count ? Bpp : Count;
    switch (Type) {
    case pfSub:
        std::memcpy(o, Raw, size_t(lead));
        for (int64_t i = Bpp; i < Count; ++i)
            o[i] = uint8_t(Raw[i] - Raw[i - Bpp]);
        break;
    case pfUp:
        for (int64_t i = 0; i < Count; ++i)
            o[i] = uint8_t(Raw[i] - Prev[i]);
        break;
    case pfAverage:
        for (int64_t i = 0; i < lead; ++i)
            o[i] = uint8_t(Raw[i] - (Prev[i] >> 1));
        for (int64_t i = Bpp; i < Count; ++i)
            o[i] = uint8_t(Raw[i] - ((Raw[i - Bpp] + Prev[i]) >> 1));
        break;
    case pfPaeth:
        for (int64_t i = 0; i < lead; ++i)
            o[i] = uint8_t(Raw[i] - Prev[i]);
        for (int64_t i = Bpp; i < Count; ++i)
            o[i] = uint8_t(Raw[i] - Paeth(Raw[i - Bpp], Prev[i], Prev[i - Bpp]));
        break;
    default:
        Out[0] = pfNone;
        std::memcpy(o, Raw, size_t(Count));
        break;
    }
}

int ScoreFilteredRow(const uint8_t* Row, int64_t N, int BitsPerPixel)
{
    if (N <= 0)
        return -1;
    int64_t counts[256] = {};
    for (int64_t i = 0; i < N; ++i)
        ++counts[Row[i]];
    int64_t d = 0, m1 = 0, m2 = 0, m3 = 0;
    for (int64_t c : counts) {
        if (!c)
            continue;
        ++d;
        if (c > m1) {
            m3 = m2, m2 = m1, m1 = c;
        } else if (c > m2) {
            m3 = m2, m2 = c;
        } else if (c > m3) {
            m3 = c;
        }
    }
    const double n = double(N);
    if (d <= 8 || double(m1) * 100.0 / n >= 90.0)
        return -1;
    double score;
    if (BitsPerPixel < 8)
        score = n / 1.5 / double(d) * 1500.0 + double(m1 + m2) / n * 1000.0;
    else
        score = n / 1.5 / double(d) * 1000.0 + double(m1 + m2 + m3) / n * 1000.0;
    if (score >= double(INT_MAX))
        return INT_MAX;
    return int(score);
}

}  // namespace kv
