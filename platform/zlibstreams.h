// zlib streams: the one inflation loop and the one deflation loop of the program, and a memory
// stream compressed or inflated in place through them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <zlib.h>

#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

KV_EXCEPTION(EZCompressionError, Exception);
KV_EXCEPTION(EZDecompressionError, Exception);

// Hands out compressed input: a pointer and a count, or null when none is left.
using TZInputProc = std::function<const uint8_t*(int64_t& Count)>;

// Inflates one zlib stream piece by piece, its input given at once or asked for as it is used.
class TZInflater {
public:
    enum class TResult { Ok, EndOfData, Error };
    TZInflater() = default;
    ~TZInflater();
    TZInflater(const TZInflater&) = delete;
    TZInflater& operator=(const TZInflater&) = delete;

    // WindowBits as zlib takes it: 8..15 for a zlib stream, -15..-8 for raw deflate data.
    bool Init(int WindowBits = MAX_WBITS);
    // The whole input, for reads without an input procedure.
    void SetInput(const uint8_t* Data, int64_t Size);
    // Inflates into Out until Count bytes are there (Ok), the stream or the input ends first
    // (EndOfData) or the data are damaged (Error); Got takes the bytes written. Input, when
    // given, is asked for more whenever what it gave is used up.
    TResult Read(uint8_t* Out, int64_t Count, int64_t& Got, const TZInputProc* Input = nullptr);
    // Read of exactly Count bytes; the rest of Out is zero when fewer came.
    TResult ReadFull(uint8_t* Out, int64_t Count, const TZInputProc& Input);
    // Whether the stream's end was reached, its check value matching.
    bool Ended() const { return ended_; }
    // The input not yet used (after the end of a raw stream, what follows it).
    const uint8_t* GetInput() const { return z_.next_in; }
    int64_t GetInputLeft() const { return int64_t(z_.avail_in); }
    // zlib's text of the last damage; empty when it gave none.
    std::string ErrorText() const { return z_.msg ? std::string(z_.msg) : std::string(); }

private:
    z_stream z_{};
    bool open_ = false;
    bool ended_ = false;
};

// Receives each full output buffer and the last partial one.
using TZOutputProc = std::function<void(const uint8_t* Data, int64_t Count)>;

// Deflates one zlib stream written piece by piece, its output handed out in buffers.
class TZDeflater {
public:
    TZDeflater() = default;
    ~TZDeflater();
    TZDeflater(const TZDeflater&) = delete;
    TZDeflater& operator=(const TZDeflater&) = delete;

    // Level outside 0..9 is zlib's default; output goes out in pieces of OutSize bytes.
    bool Init(int Level, int OutSize, TZOutputProc Output);
    // False on a zlib error.
    bool Write(const uint8_t* Data, int64_t Count);
    // Ends the stream and hands out the rest; false on a zlib error.
    bool Finish();
    // zlib's code of the last step (Z_STREAM_END after a sound Finish).
    int GetLastCode() const { return lastCode_; }

private:
    bool Run(int Flush);

    z_stream z_{};
    bool open_ = false;
    int lastCode_ = Z_OK;
    std::unique_ptr<uint8_t[]> out_;
    int64_t outSize_ = 0;
    TZOutputProc output_;
};

// What DecompressStream inflates at most unless the caller names a limit: the largest image a
// reader accepts at 32 bits per pixel.
constexpr int64_t DefaultDecompressLimit = int64_t(1) << 30;

// Replaces the contents by one zlib stream of them at level 1; the position ends at the end.
void CompressStream(TMemoryStream& Stream);
// Replaces the contents by their inflation from position 0. Raises EZDecompressionError for
// damaged or cut-off data and when more than Limit bytes would come out.
void DecompressStream(TMemoryStream& Stream, int64_t Limit = DefaultDecompressLimit);

}  // namespace kv
