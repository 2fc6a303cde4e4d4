// The RIFF side of AVI files: the main and stream header records, the time arithmetic of
// stream rates, a writer of files with one video stream (on formats/riffwrite.h), and a reader of the header lists
// and the chunks of the movie list (used to choose the stream and to check written files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/riffwrite.h"
#include "platform/classes.h"

namespace kv {

std::string FourCCText(uint32_t Code);

// The RIFF size field is 32 bits and readers treat it as signed: no file of ours passes 1 GiB.
constexpr int64_t AviMaxFileBytes = int64_t(1) << 30;

// avih flags and strh flags.
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVISF_VIDEO_PALCHANGES = 0x10000;
// idx1 entry flags.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t AVIIF_NO_TIME = 0x100;

// Greatest common divisor by Euclid's algorithm; arguments below 1 count as 1.
int64_t GcdInt(int64_t A, int64_t B);
// A x (B div GcdInt(B, A)), arguments below 1 counting as 1; raises EInvalidArgument when the
// product does not fit in 64 bits.
int64_t LcmInt(int64_t A, int64_t B);
// The display time in milliseconds of one frame of a stream of Rate / Scale frames per
// second: 1000 div (Rate div Scale), at least 1. Where Rate div Scale is 0 (a zero scale or
// a rate below the scale) it is 1000 x Scale / Rate in 64 bits, and a zero rate counts as one
// frame a second; the result is at most the largest delay a frame holds.
int32_t AviFrameTime(uint32_t Rate, uint32_t Scale);

// avih, 56 bytes.
struct TAviMainHeader {
    static constexpr size_t ByteSize = 56;
    uint32_t MicroSecPerFrame = 0;
    uint32_t MaxBytesPerSec = 0;
    uint32_t PaddingGranularity = 0;
    uint32_t Flags = 0;
    uint32_t TotalFrames = 0;
    uint32_t InitialFrames = 0;
    uint32_t Streams = 0;
    uint32_t SuggestedBufferSize = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Reserved[4] = {};
    friend bool operator==(const TAviMainHeader&, const TAviMainHeader&) = default;
};
TAviMainHeader ReadAviMainHeader(const uint8_t* Data, size_t Size);
void WriteAviMainHeader(const TAviMainHeader& H, uint8_t* Data, size_t Size);

// strh, 56 bytes (the frame rectangle as four 16-bit values).
struct TAviStreamHeader {
    static constexpr size_t ByteSize = 56;
    uint32_t Type = 0;
    uint32_t Handler = 0;
    uint32_t Flags = 0;
    uint16_t Priority = 0;
    uint16_t Language = 0;
    uint32_t InitialFrames = 0;
    uint32_t Scale = 0;
    uint32_t Rate = 0;
    uint32_t Start = 0;
    uint32_t Length = 0;
    uint32_t SuggestedBufferSize = 0;
    uint32_t Quality = 0;
    uint32_t SampleSize = 0;
    int16_t FrameLeft = 0;
    int16_t FrameTop = 0;
    int16_t FrameRight = 0;
    int16_t FrameBottom = 0;
    friend bool operator==(const TAviStreamHeader&, const TAviStreamHeader&) = default;
};
TAviStreamHeader ReadAviStreamHeader(const uint8_t* Data, size_t Size);
void WriteAviStreamHeader(const TAviStreamHeader& H, uint8_t* Data, size_t Size);

// The body of a palette change chunk ("00pc"): the first entry, then the entries as red,
// green, blue, flags.
std::vector<uint8_t> MakeAviPaletteChange(int FirstEntry, const std::vector<uint32_t>& ColorsRGB);

// Writes an AVI file of one video stream to a seekable stream: Begin writes the header
// lists and opens the movie list, Chunk adds one chunk of the stream, End writes the index
// and sets the sizes, the frame count and the length from what was written.
class TAviWriter {
public:
    explicit TAviWriter(TStream& Out) : out_(Out) {}
    void Begin(const TAviMainHeader& Main, const TAviStreamHeader& Stream, const std::vector<uint8_t>& Format,
               const std::string& Name);
    // A frame chunk counts towards the length; a palette change (AVIIF_NO_TIME) does not.
    void Chunk(uint32_t Id, const uint8_t* Data, size_t Size, uint32_t IndexFlags);
    void End();
    int64_t GetFramesWritten() const { return frames_; }

    // The bytes of a chunk of Size data bytes in the movie list, and its index entry.
    static int64_t ChunkBytes(int64_t Size) { return 8 + Size + (Size & 1) + 16; }
    // The size of the file before its chunks (the headers, the movie list's head, the index head).
    static int64_t HeaderBytes(size_t FormatSize, const std::string& Name);

private:
    struct TEntry {
        uint32_t Id, Flags, Offset, Size;
    };
    TRiffWriter out_;
    TAviMainHeader main_;
    TAviStreamHeader stream_;
    int64_t riffAt_ = 0, mainAt_ = 0, streamAt_ = 0, moviAt_ = 0;
    int64_t frames_ = 0;
    std::vector<TEntry> index_;
};

// What the reader finds in a file.
struct TAviStreamInfo {
    TAviStreamHeader Header;
    std::vector<uint8_t> Format;  // the strf chunk
    std::string Name;             // the strn chunk, up to its first zero
};
struct TAviChunkInfo {
    uint32_t Id = 0;
    int64_t Offset = 0;  // of the data in the file
    uint32_t Size = 0;
};
struct TAviIndexEntry {
    uint32_t Id = 0, Flags = 0, Offset = 0, Size = 0;
};
struct TAviRiff {
    uint32_t RiffSize = 0;
    TAviMainHeader Main;
    std::vector<TAviStreamInfo> Streams;
    int64_t MoviOffset = 0;  // of the "movi" code, where index offsets count from
    std::vector<TAviChunkInfo> Chunks;   // the movie list's chunks in file order ("rec " lists opened)
    std::vector<TAviIndexEntry> Index;   // idx1
};

// Reads an AVI file's header list, and with Chunks the movie list's chunks and the index.
// A file that is no AVI, or whose lists do not fit in their parents or the file, raises
// EInvalidGraphic; header lists are at most 16 MiB.
TAviRiff ReadAviRiff(TStream& Stream, bool Chunks);

// The stream the document reader takes: among the video streams ("vids") the one with the
// smallest priority, the first on equal values; its position in Riff.Streams, -1 when none.
int ChooseAviVideoStream(const TAviRiff& Riff);

}  // namespace kv
