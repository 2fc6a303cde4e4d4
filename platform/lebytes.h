// Little-endian byte access for records with a fixed byte layout (file headers,
// clipboard blocks). Every access is checked against the size of the buffer it
// addresses: reading past the end raises EReadError, writing past it EWriteError.
// File data is always taken apart through these, never cast to a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sysutils.h"

namespace kv {

// Unchecked primitives on an address known to hold enough bytes.
inline uint16_t PeekU16LE(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
inline uint32_t PeekU32LE(const uint8_t* P)
{
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline int32_t PeekI32LE(const uint8_t* P) { return static_cast<int32_t>(PeekU32LE(P)); }
inline void PokeU16LE(uint8_t* P, uint16_t V)
{
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
}
inline void PokeU32LE(uint8_t* P, uint32_t V)
{
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
    P[2] = static_cast<uint8_t>(V >> 16);
    P[3] = static_cast<uint8_t>(V >> 24);
}
inline void PokeI32LE(uint8_t* P, int32_t V) { PokeU32LE(P, static_cast<uint32_t>(V)); }

// Checked access at a byte offset of a buffer of Size bytes.
inline void CheckReadRange(size_t Size, size_t Offset, size_t Count)
{
    if (Offset > Size || Count > Size - Offset)
        throw EReadError("Stream read error");
}
inline void CheckWriteRange(size_t Size, size_t Offset, size_t Count)
{
    if (Offset > Size || Count > Size - Offset)
        throw EWriteError("Stream write error");
}
inline uint8_t GetU8(const uint8_t* Data, size_t Size, size_t Offset)
{
    CheckReadRange(Size, Offset, 1);
    return Data[Offset];
}
inline uint16_t GetU16LE(const uint8_t* Data, size_t Size, size_t Offset)
{
    CheckReadRange(Size, Offset, 2);
    return PeekU16LE(Data + Offset);
}
inline uint32_t GetU32LE(const uint8_t* Data, size_t Size, size_t Offset)
{
    CheckReadRange(Size, Offset, 4);
    return PeekU32LE(Data + Offset);
}
inline int32_t GetI32LE(const uint8_t* Data, size_t Size, size_t Offset)
{
    return static_cast<int32_t>(GetU32LE(Data, Size, Offset));
}
inline void PutU8(uint8_t* Data, size_t Size, size_t Offset, uint8_t V)
{
    CheckWriteRange(Size, Offset, 1);
    Data[Offset] = V;
}
inline void PutU16LE(uint8_t* Data, size_t Size, size_t Offset, uint16_t V)
{
    CheckWriteRange(Size, Offset, 2);
    PokeU16LE(Data + Offset, V);
}
inline void PutU32LE(uint8_t* Data, size_t Size, size_t Offset, uint32_t V)
{
    CheckWriteRange(Size, Offset, 4);
    PokeU32LE(Data + Offset, V);
}
inline void PutI32LE(uint8_t* Data, size_t Size, size_t Offset, int32_t V)
{
    PutU32LE(Data, Size, Offset, static_cast<uint32_t>(V));
}

// Sequential reader over a byte range it does not own.
class TLEReader {
public:
    TLEReader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
    explicit TLEReader(const std::vector<uint8_t>& Bytes) : data_(Bytes.data()), size_(Bytes.size()) {}

    uint8_t U8()
    {
        uint8_t v = GetU8(data_, size_, pos_);
        pos_ += 1;
        return v;
    }
    uint16_t U16()
    {
        uint16_t v = GetU16LE(data_, size_, pos_);
        pos_ += 2;
        return v;
    }
    uint32_t U32()
    {
        uint32_t v = GetU32LE(data_, size_, pos_);
        pos_ += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    // One field of a record, by its type: a record's fields are listed once, in a function
    // that takes this reader or a TLEWriter.
    void Field(uint8_t& V) { V = U8(); }
    void Field(uint16_t& V) { V = U16(); }
    void Field(uint32_t& V) { V = U32(); }
    void Field(int16_t& V) { V = I16(); }
    void Field(int32_t& V) { V = I32(); }
    void Bytes(void* Dest, size_t Count)
    {
        CheckReadRange(size_, pos_, Count);
        if (Count)
            std::memcpy(Dest, data_ + pos_, Count);
        pos_ += Count;
    }
    void Skip(size_t Count)
    {
        CheckReadRange(size_, pos_, Count);
        pos_ += Count;
    }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Sequential writer into a byte range of fixed size.
class TLEWriter {
public:
    TLEWriter(uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}

    void U8(uint8_t V)
    {
        PutU8(data_, size_, pos_, V);
        pos_ += 1;
    }
    void U16(uint16_t V)
    {
        PutU16LE(data_, size_, pos_, V);
        pos_ += 2;
    }
    void U32(uint32_t V)
    {
        PutU32LE(data_, size_, pos_, V);
        pos_ += 4;
    }
    void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
    void I16(int16_t V) { U16(static_cast<uint16_t>(V)); }
    // One field of a record, by its type (see TLEReader::Field).
    void Field(uint8_t V) { U8(V); }
    void Field(uint16_t V) { U16(V); }
    void Field(uint32_t V) { U32(V); }
    void Field(int16_t V) { I16(V); }
    void Field(int32_t V) { I32(V); }
    void Bytes(const void* Src, size_t Count)
    {
        CheckWriteRange(size_, pos_, Count);
        if (Count)
            std::memcpy(data_ + pos_, Src, Count);
        pos_ += Count;
    }
    void Zeros(size_t Count)
    {
        CheckWriteRange(size_, pos_, Count);
        if (Count)
            std::memset(data_ + pos_, 0, Count);
        pos_ += Count;
    }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }

private:
    uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Appending writer into a growable byte vector.
class TLEAppender {
public:
    explicit TLEAppender(std::vector<uint8_t>& Out) : out_(Out) {}
    void U8(uint8_t V) { out_.push_back(V); }
    void U16(uint16_t V)
    {
        out_.push_back(static_cast<uint8_t>(V));
        out_.push_back(static_cast<uint8_t>(V >> 8));
    }
    void U32(uint32_t V)
    {
        U16(static_cast<uint16_t>(V));
        U16(static_cast<uint16_t>(V >> 16));
    }
    void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
    // GCC 12 at -O3 reports the vector's own growth inlined here as writing out of bounds
    // (GCC bug 107852, a false positive of -Warray-bounds and -Wstringop-overflow); the growth
    // is the standard library's, so the report is silenced for this one function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    void Bytes(const void* Src, size_t Count)
    {
        auto* p = static_cast<const uint8_t*>(Src);
        out_.insert(out_.end(), p, p + Count);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

private:
    std::vector<uint8_t>& out_;
};

}  // namespace kv
