// PlugPipe: the messages between the plug-in host and its helper program over two pipes.
// A message is a 12-byte head (tag, then the payload's length, little-endian) and the payload.
// The host reads and writes with a deadline and never trusts a length it is sent; the helper
// blocks. Writing to a pipe whose reader has gone fails instead of raising SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// Host to helper.
constexpr uint32_t PlugLoad = 'L';       // payload: the plug-in's path
constexpr uint32_t PlugSupported = 'S';  // SPI_HEAD_BYTES first bytes, then the file name
constexpr uint32_t PlugPicture = 'G';    // u32 flag, i64 size or offset, the name or the data
// Helper to host.
constexpr uint32_t PlugAnswer = 'R';    // the answer of the request
constexpr uint32_t PlugProgress = 'P';  // i32 numerator, i32 denominator
constexpr uint32_t PlugBits = 'B';      // the pixel rows after a successful picture answer

constexpr size_t PlugHeadBytes = 12;

// What the helper says of a load: the plug-in loaded, its entry points, its info texts.
constexpr int32_t PlugLoaded = 0;
constexpr int32_t PlugNotLoaded = 1;  // the library did not load (the rest is the reason)
constexpr uint32_t PlugHasGetPluginInfo = 1;
constexpr uint32_t PlugHasIsSupported = 2;
constexpr uint32_t PlugHasGetPicture = 4;
constexpr uint32_t PlugHasGetPictureInfo = 8;
constexpr uint32_t PlugHasGetPreview = 16;
// The largest header block and pixel block that pass; larger ones are announced, not sent.
constexpr uint64_t PlugMaxInfoBytes = 64 * 1024;
constexpr uint64_t PlugMaxBitsBytes = 0x7FFFFFFF;
// The helper asks at most this many info indexes.
constexpr int PlugMaxInfoIndexes = 1024;

// A deadline on the monotonic clock in milliseconds; NoDeadline waits for ever.
constexpr int64_t NoDeadline = -1;
int64_t MonotonicMs();

enum class TPipeResult { prOk, prClosed, prTimeout, prError };

class TPlugPipe {
public:
    TPlugPipe() = default;
    // Takes both descriptors. NonBlocking: the host's side, which waits with deadlines.
    TPlugPipe(int ReadFd, int WriteFd, bool NonBlocking) { Open(ReadFd, WriteFd, NonBlocking); }
    ~TPlugPipe();
    TPlugPipe(const TPlugPipe&) = delete;
    TPlugPipe& operator=(const TPlugPipe&) = delete;
    void Open(int ReadFd, int WriteFd, bool NonBlocking);
    void Close();
    bool IsOpen() const { return readFd_ >= 0 && writeFd_ >= 0; }

    // One message whose payload is the pieces one after the other.
    TPipeResult Send(uint32_t Tag, std::initializer_list<std::pair<const void*, size_t>> Pieces, int64_t Deadline);
    TPipeResult Send(uint32_t Tag, const void* Data, size_t Size, int64_t Deadline)
    {
        return Send(Tag, {{Data, Size}}, Deadline);
    }
    // A message with one large payload handed to the pipe by reference (vmsplice) instead of
    // copied; the caller leaves the bytes unchanged until the reader has taken them. Blocking
    // side only; falls back to plain writes where the pipe does not allow it.
    TPipeResult SendByReference(uint32_t Tag, const void* Data, size_t Size);
    TPipeResult ReadHead(uint32_t& Tag, uint64_t& Length, int64_t Deadline);
    TPipeResult ReadExact(void* Data, size_t Size, int64_t Deadline);

private:
    TPipeResult WriteAll(const void* Data, size_t Size, int64_t Deadline);
    int readFd_ = -1;
    int writeFd_ = -1;
};

// Payload building and taking apart.
void AppendU32(std::vector<uint8_t>& Out, uint32_t V);
void AppendI64(std::vector<uint8_t>& Out, int64_t V);
void AppendBytes(std::vector<uint8_t>& Out, const void* Data, size_t Size);

// Reads fields from a payload; Ok turns false at the first field past its end.
class TPayloadReader {
public:
    TPayloadReader(const uint8_t* Data, size_t Size) : data_(Data), size_(Size) {}
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    int64_t I64() { return static_cast<int64_t>(U64()); }
    const uint8_t* Bytes(size_t Count);
    std::string Rest();
    bool Ok() const { return ok_; }
    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace kv
