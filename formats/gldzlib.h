// The adaptor between the PNG chunk streams and zlib, and the PNG row filters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <zlib.h>

namespace kv {

enum TPNGFilter : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };

// Undoes filter Type (0..4) on Count bytes of Row in place, Prev being the unfiltered
// previous row (all zero before the first), Bpp the whole-pixel byte distance (>= 1).
void UnfilterRow(int Type, uint8_t* Row, const uint8_t* Prev, int64_t Count, int Bpp);
// Filters Count bytes of Raw with Type into Out[1..Count] and puts Type into Out[0].
void FilterRow(int Type, const uint8_t* Raw, const uint8_t* Prev, uint8_t* Out, int64_t Count, int Bpp);
// How well a filtered row (its filter-type byte first, N bytes in all) is expected to
// compress: -1 for rows of at most 8 distinct byte values or one value in 90 % of the
// bytes, else higher for better; BitsPerPixel is the PNG row's.
int ScoreFilteredRow(const uint8_t* Row, int64_t N, int BitsPerPixel);

// Hands out compressed input: a pointer and a count, or null when none is left.
using TZInputProc = std::function<const uint8_t*(int64_t& Count)>;

class TGLDZInflater {
public:
    enum class TResult { Ok, EndOfData, Error };
    TGLDZInflater() = default;
    ~TGLDZInflater();
    TGLDZInflater(const TGLDZInflater&) = delete;
    TGLDZInflater& operator=(const TGLDZInflater&) = delete;

    bool Init();
    // Fills exactly Count bytes of Out. EndOfData when the input or the zlib stream ends
    // first (the rest of Out is then zero), Error on damaged data.
    TResult ReadFull(uint8_t* Out, int64_t Count, const TZInputProc& Input);

private:
    z_stream z_{};
    bool open_ = false;
    bool ended_ = false;
};

// Receives each full output buffer and the last partial one.
using TZOutputProc = std::function<void(const uint8_t* Data, int64_t Count)>;

class TGLDZDeflater {
public:
    TGLDZDeflater() = default;
    ~TGLDZDeflater();
    TGLDZDeflater(const TGLDZDeflater&) = delete;
    TGLDZDeflater& operator=(const TGLDZDeflater&) = delete;

    // Level outside 0..9 is zlib's default; output goes out in pieces of OutSize bytes.
    bool Init(int Level, int OutSize, TZOutputProc Output);
    // False on a zlib error.
    bool Write(const uint8_t* Data, int64_t Count);
    // Ends the stream and hands out the rest; false on a zlib error.
    bool Finish();

private:
    bool Run(int Flush);

    z_stream z_{};
    bool open_ = false;
    std::unique_ptr<uint8_t[]> out_;
    int64_t outSize_ = 0;
    TZOutputProc output_;
};

}  // namespace kv
