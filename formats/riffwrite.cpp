// RiffWrite: chunks and lists of RIFF files.
#include "formats/riffwrite.h"

#include "platform/lebytes.h"

namespace kv {

// Writes RIFF chunks and lists straight to the stream, leaving a zero where a list's size belongs
// until CloseList patches it. Nested lists are closed innermost first, each with the offset its
// OpenList returned.
void TRiffWriter::U32(uint32_t Value)
{
    uint8_t b[4];
    PokeU32LE(b, Value);
    out_.WriteBuffer(b, 4);
}

void TRiffWriter::ChunkHead(uint32_t Id, uint32_t Size)
{
    U32(Id);
    U32(Size);
}

void TRiffWriter::Pad(uint64_t Size)
{
    if (Size & 1) {
        const uint8_t zero[1] = {0};
        out_.WriteBuffer(zero, 1);
    }
}

void TRiffWriter::Chunk(uint32_t Id, const void* Data, size_t Size)
{
    ChunkHead(Id, uint32_t(Size));
    out_.WriteBuffer(Data, int64_t(Size));
    Pad(Size);
}

int64_t TRiffWriter::OpenList(uint32_t Id, uint32_t Type)
{
    U32(Id);
    const int64_t sizeAt = out_.GetPosition();
    U32(0);
    U32(Type);
    return sizeAt;
}

// The 4 leaves out the size field itself: opened at 4 and closed at 112, the list gets 104.
void TRiffWriter::CloseList(int64_t SizeAt) { PatchU32(SizeAt, uint32_t(out_.GetPosition() - SizeAt - 4)); }

void TRiffWriter::PatchU32(int64_t At, uint32_t Value)
{
    const int64_t back = out_.GetPosition();
    out_.SetPosition(At);
    U32(Value);
    out_.SetPosition(back);
}

}  // namespace kv
