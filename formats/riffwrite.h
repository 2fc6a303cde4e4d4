// RiffWrite: the writing side of RIFF files that the AVI and the animated-cursor writers
// share: four-character codes, chunk heads, chunks with their pad byte, and lists whose size
// is filled in once their content is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/classes.h"

namespace kv {

// A four-character code as RIFF stores it (first character in the low byte).
constexpr uint32_t MakeFourCC(const char (&S)[5])
{
    return uint32_t(uint8_t(S[0])) | uint32_t(uint8_t(S[1])) << 8 | uint32_t(uint8_t(S[2])) << 16 |
           uint32_t(uint8_t(S[3])) << 24;
}

// Writes to a stream that can seek back (a file or a memory stream): list sizes are patched.
class TRiffWriter {
public:
    explicit TRiffWriter(TStream& Out) : out_(Out) {}
    TStream& Stream() { return out_; }

    void U32(uint32_t Value);
    void I32(int32_t Value) { U32(uint32_t(Value)); }
    void ChunkHead(uint32_t Id, uint32_t Size);
    // The zero byte that follows data of an odd Size.
    void Pad(uint64_t Size);
    // A chunk: its head, Size bytes of Data and the pad byte of an odd size.
    void Chunk(uint32_t Id, const void* Data, size_t Size);
    // Starts a list (or the RIFF form: Id "RIFF") of Type whose size CloseList fills in; returns
    // where its size field stands.
    int64_t OpenList(uint32_t Id, uint32_t Type);
    // Sets the size of the list opened at SizeAt to the bytes written after that field.
    void CloseList(int64_t SizeAt);
    // Writes Value at the offset At and comes back to where writing stood.
    void PatchU32(int64_t At, uint32_t Value);

private:
    TStream& out_;
};

}  // namespace kv
