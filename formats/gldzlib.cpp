// zlib inflation and deflation for the PNG chunk streams, and the PNG row filters.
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

// ---------------------------------------------------------------------------

TGLDZInflater::~TGLDZInflater()
{
    if (open_)
        inflateEnd(&z_);
}

bool TGLDZInflater::Init()
{
    z_ = z_stream{};
    open_ = inflateInit(&z_) == Z_OK;
    return open_;
}

TGLDZInflater::TResult TGLDZInflater::ReadFull(uint8_t* Out, int64_t Count, const TZInputProc& Input)
{
    int64_t done = 0;
    TResult result = TResult::Ok;
    while (done < Count) {
        if (ended_) {
            result = TResult::EndOfData;
            break;
        }
        if (z_.avail_in == 0) {
            int64_t got = 0;
            const uint8_t* p = Input(got);
            if (!p || got <= 0) {
                result = TResult::EndOfData;
                break;
            }
            z_.next_in = const_cast<Bytef*>(p);
            z_.avail_in = uInt(got);
        }
        const int64_t want = Count - done;
        z_.next_out = Out + done;
        z_.avail_out = uInt(want > int64_t(UINT_MAX) ? UINT_MAX : want);
        const uInt before = z_.avail_out, inBefore = z_.avail_in;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        done += before - z_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z_.avail_out == before && z_.avail_in == inBefore)) {
            result = TResult::Error;  // damaged data, or no progress with input and room
            break;
        }
    }
    if (done < Count)
        std::memset(Out + done, 0, size_t(Count - done));
    return result;
}

// ---------------------------------------------------------------------------

TGLDZDeflater::~TGLDZDeflater()
{
    if (open_)
        deflateEnd(&z_);
}

bool TGLDZDeflater::Init(int Level, int OutSize, TZOutputProc Output)
{
    if (Level < 0 || Level > 9)
        Level = Z_DEFAULT_COMPRESSION;
    z_ = z_stream{};
    open_ = deflateInit(&z_, Level) == Z_OK;
    if (!open_)
        return false;
    outSize_ = OutSize;
    out_ = std::make_unique<uint8_t[]>(size_t(OutSize));
    output_ = std::move(Output);
    z_.next_out = out_.get();
    z_.avail_out = uInt(outSize_);
    return true;
}

bool TGLDZDeflater::Run(int Flush)
{
    for (;;) {
        const int rc = deflate(&z_, Flush);
        if (rc == Z_STREAM_ERROR)
            return false;
        const bool full = z_.avail_out == 0;
        if (full) {
            output_(out_.get(), outSize_);
            z_.next_out = out_.get();
            z_.avail_out = uInt(outSize_);
        }
        if (rc == Z_STREAM_END)
            return true;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
        if (!full && (Flush != Z_FINISH && z_.avail_in == 0))
            return true;
        if (!full && rc == Z_BUF_ERROR)
            return false;  // no progress was possible
    }
}

bool TGLDZDeflater::Write(const uint8_t* Data, int64_t Count)
{
    z_.next_in = const_cast<Bytef*>(Data);
    z_.avail_in = uInt(Count);
    return Run(Z_NO_FLUSH);
}

bool TGLDZDeflater::Finish()
{
    z_.next_in = nullptr;
    z_.avail_in = 0;
    const bool ok = Run(Z_FINISH);
    const int64_t rest = outSize_ - int64_t(z_.avail_out);
    if (rest > 0)
        output_(out_.get(), rest);
    z_.next_out = out_.get();
    z_.avail_out = uInt(outSize_);
    return ok;
}

}  // namespace kv
