// Buffered big-endian read and write streams of the PNG codec. A read stream takes its
// bytes in place from a memory stream or through one 65536-byte buffer from any other
// stream, never past the length it was given; a write stream gathers small writes in a
// 65536-byte buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "raster/dib.h"

namespace kv {

class TGLDCustomReadStream {
public:
    // Reads from Source's position for Length bytes (0 or less: to the end).
    TGLDCustomReadStream(TStream& Source, int64_t Length);
    virtual ~TGLDCustomReadStream();
    TGLDCustomReadStream(const TGLDCustomReadStream&) = delete;
    TGLDCustomReadStream& operator=(const TGLDCustomReadStream&) = delete;

    // Reads Count bytes; past the end the rest is zero and the end flag is set (every
    // later read then gives zeros). Returns the bytes that came from the source.
    int64_t Read(void* Buffer, int64_t Count);
    uint8_t ReadByte();
    uint16_t ReadBE16();
    uint32_t ReadBE32();
    void Skip(int64_t Count);
    // Up to Max contiguous bytes at the read position without copying (at least one
    // while bytes remain); Got receives the count. The bytes count as consumed.
    const uint8_t* Borrow(int64_t Max, int64_t& Got);
    // Bytes left before the end of the set length.
    int64_t Remaining() const { return limit_ - consumed_; }
    bool AtEnd() const { return atEnd_; }
    // Moves the source to just after the last byte consumed (also done on destruction).
    void Finish();

protected:
    // Bytes consumed from the start of the data.
    int64_t consumed_ = 0;

private:
    bool Fill();

    TStream& source_;
    int64_t start_ = 0;
    int64_t limit_ = 0;
    bool atEnd_ = false;
    bool finished_ = false;
    const uint8_t* memory_ = nullptr;  // in place over a memory stream
    std::vector<uint8_t> buffer_;
    int64_t bufPos_ = 0, bufLen_ = 0;  // unread bytes of the buffer
};

// A read stream that fills a target bitmap: colour table, size, bits per pixel, comment.
class TGLDCustomGraphicReadStream : public TGLDCustomReadStream {
public:
    TGLDCustomGraphicReadStream(TStream& Source, int64_t Length, TDIB& Bitmap);
    ~TGLDCustomGraphicReadStream() override;

protected:
    // The colour table, allocated on first use.
    TColorTable& ColorTable();
    bool HasColorTable() const { return colorTable_ != nullptr; }
    // Empties the bitmap, switches its transparency off and gives it the size, the
    // pixel format of BitsPerPixel (1, 4, 8, 15, 16, 32, anything else 24) and, when the
    // colour table was allocated, its colours.
    void PrepareBitmap();

    TDIB& Bitmap;
    int ColorCount = 0;
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    std::string Comment;

private:
    std::unique_ptr<TColorTable> colorTable_;
    std::function<void(TGraphic*)> savedOnChange_;
};

class TGLDCustomWriteStream {
public:
    explicit TGLDCustomWriteStream(TStream& Target);
    virtual ~TGLDCustomWriteStream() = default;
    TGLDCustomWriteStream(const TGLDCustomWriteStream&) = delete;
    TGLDCustomWriteStream& operator=(const TGLDCustomWriteStream&) = delete;

    void Write(const void* Data, int64_t Count);
    void WriteBE32(uint32_t Value);
    void Flush();
    int64_t BytesWritten() const { return written_; }

private:
    TStream& target_;
    std::vector<uint8_t> buffer_;
    int64_t used_ = 0;
    int64_t written_ = 0;
};

class TGLDCustomGraphicWriteStream : public TGLDCustomWriteStream {
public:
    TGLDCustomGraphicWriteStream(TStream& Target, const TDIB& Bitmap) : TGLDCustomWriteStream(Target), Bitmap(Bitmap) {}

protected:
    const TDIB& Bitmap;
};

// Big-endian values in memory.
inline uint32_t PeekU32BE(const uint8_t* P)
{
    return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}
inline uint16_t PeekU16BE(const uint8_t* P) { return uint16_t((P[0] << 8) | P[1]); }
inline void PokeU32BE(uint8_t* P, uint32_t V)
{
    P[0] = uint8_t(V >> 24);
    P[1] = uint8_t(V >> 16);
    P[2] = uint8_t(V >> 8);
    P[3] = uint8_t(V);
}
inline void PokeU16BE(uint8_t* P, uint16_t V)
{
    P[0] = uint8_t(V >> 8);
    P[1] = uint8_t(V);
}

}  // namespace kv
