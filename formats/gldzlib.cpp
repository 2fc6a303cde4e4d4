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

// Sub, Average or Paeth undone on bytes From to Count of Row, byte by byte (From >= Bpp).
void UnfilterLeftBytes(int Type, uint8_t* Row, const uint8_t* Prev, int64_t From, int64_t Count, int Bpp)
{
    for (int64_t i = From; i < Count; ++i) {
        const uint8_t left = Row[i - Bpp];
        Row[i] = uint8_t(Row[i] + (Type == pfSub       ? left
                                   : Type == pfAverage ? ((left + Prev[i]) >> 1)
                                                       : Paeth(left, Prev[i], Prev[i - Bpp])));
    }
}

// The first pixel of a row for Average and Paeth, whose left and upper-left bytes are zero.
void UnfilterLead(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count, int Bpp)
{
    const int64_t lead = Bpp < Count ? Bpp : Count;
    for (int64_t i = 0; i < lead; ++i) {
        if (Type == pfAverage)
            Row[i] = uint8_t(Row[i] + (Prev[i] >> 1));
        else if (Type == pfPaeth)
            Row[i] = uint8_t(Row[i] + Prev[i]);
    }
}

// The filters that read the byte a pixel to the left (Sub, Average, Paeth) for a pixel of Bpp
// bytes known when compiled: the left pixel's bytes stay in registers from one pixel to the
// next instead of being stored and loaded again, so only the row's own sum waits on them.
template <int Bpp>
void UnfilterLeft(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count)
{
    UnfilterLead(Type, Row, Prev, Count, Bpp);
    if (Count < 2 * Bpp)
        return UnfilterLeftBytes(Type, Row, Prev, Bpp, Count, Bpp);
    uint8_t a[Bpp];
    for (int k = 0; k < Bpp; ++k)
        a[k] = Row[k];
    int64_t i = Bpp;
    const int64_t whole = Count - (Count % Bpp);
    switch (Type) {
    case pfSub:
        for (; i < whole; i += Bpp)
            for (int k = 0; k < Bpp; ++k)
                Row[i + k] = a[k] = uint8_t(Row[i + k] + a[k]);
        break;
    case pfAverage:
        for (; i < whole; i += Bpp)
            for (int k = 0; k < Bpp; ++k)
                Row[i + k] = a[k] = uint8_t(Row[i + k] + ((a[k] + Prev[i + k]) >> 1));
        break;
    default:  // Paeth, without branches: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|
        for (; i < whole; i += Bpp)
            for (int k = 0; k < Bpp; ++k) {
                const int l = a[k], b = Prev[i + k], c = Prev[i + k - Bpp];
                const int pa = std::abs(b - c), pb = std::abs(l - c), pc = std::abs(l + b - 2 * c);
                const int pred = (pa <= pb && pa <= pc) ? l : (pb <= pc ? b : c);
                Row[i + k] = a[k] = uint8_t(Row[i + k] + pred);
            }
        break;
    }
    UnfilterLeftBytes(Type, Row, Prev, whole, Count, Bpp);  // a part pixel at the end
}

}  // namespace

void UnfilterRow(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count, int Bpp)
{
    switch (Type) {
    case pfUp:
        for (int64_t i = 0; i < Count; ++i)
            Row[i] = uint8_t(Row[i] + Prev[i]);
        return;
    case pfSub:
    case pfAverage:
    case pfPaeth:
        break;
    default:
        return;
    }
    switch (Bpp) {
    case 1:
        return UnfilterLeft<1>(Type, Row, Prev, Count);
    case 2:
        return UnfilterLeft<2>(Type, Row, Prev, Count);
    case 3:
        return UnfilterLeft<3>(Type, Row, Prev, Count);
    case 4:
        return UnfilterLeft<4>(Type, Row, Prev, Count);
    case 6:
        return UnfilterLeft<6>(Type, Row, Prev, Count);
    case 8:
        return UnfilterLeft<8>(Type, Row, Prev, Count);
    default:
        break;
    }
    UnfilterLead(Type, Row, Prev, Count, Bpp);
    UnfilterLeftBytes(Type, Row, Prev, Bpp, Count, Bpp);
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
