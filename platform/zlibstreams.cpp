// zlib streams: the inflater and deflater loops, and in-place compression of memory streams.
#include "platform/zlibstreams.h"

#include <climits>
#include <cstring>
#include <vector>

namespace kv {

// Wraps zlib's inflate and deflate in loops that take input and give output in pieces, and packs
// or unpacks a whole memory stream. Each class keeps one z_stream whose pointers and counts carry
// over from call to call, so a sound Init has to come before reading or writing. DecompressStream
// drives the inflater block by block, while CompressStream uses zlib's one-shot compress2. The
// classes report failure through their results; the two stream functions throw instead, and
// replace the contents only on success.
TZInflater::~TZInflater()
{
    if (open_)
        inflateEnd(&z_);
}

bool TZInflater::Init(int WindowBits)
{
    if (open_)
        inflateEnd(&z_);
    // Null allocator fields make zlib use its default allocator. Input set earlier is forgotten
    // here too, so SetInput must follow Init.
    z_ = z_stream{};
    ended_ = false;
    open_ = inflateInit2(&z_, WindowBits) == Z_OK;
    return open_;
}

void TZInflater::SetInput(const uint8_t* Data, int64_t Size)
{
    // Only the pointer is kept: the bytes must stay in place until they are used up.
    z_.next_in = const_cast<Bytef*>(Data);
    z_.avail_in = uInt(Size);
}

TZInflater::TResult TZInflater::Read(uint8_t* Out, int64_t Count, int64_t& Got, const TZInputProc* Input)
{
    Got = 0;
    while (Got < Count) {
        // Tested only while room is left. If the stream ends exactly with byte Count, this call
        // still gives Ok and the next one gives EndOfData with Got 0.
        if (ended_)
            return TResult::EndOfData;
        if (z_.avail_in == 0) {
            int64_t got = 0;
            const uint8_t* p = Input ? (*Input)(got) : nullptr;
            if (!p || got <= 0)
                return TResult::EndOfData;
            z_.next_in = const_cast<Bytef*>(p);
            z_.avail_in = uInt(got);
        }
        const int64_t want = Count - Got;
        z_.next_out = Out + Got;
        // avail_out is narrower than Count, so a huge read takes several rounds: 5000000000 bytes
        // are asked for as at most 4294967295, then 705032705.
        z_.avail_out = uInt(want > int64_t(UINT_MAX) ? UINT_MAX : want);
        const uInt before = z_.avail_out, inBefore = z_.avail_in;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        Got += before - z_.avail_out;
        if (rc == Z_STREAM_END)
            ended_ = true;
        else if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z_.avail_out == before && z_.avail_in == inBefore))
            return TResult::Error;  // damaged data, or no progress with input and room
    }
    return TResult::Ok;
}

TZInflater::TResult TZInflater::ReadFull(uint8_t* Out, int64_t Count, const TZInputProc& Input)
{
    int64_t got = 0;
    const TResult result = Read(Out, Count, got, &Input);
    // The count is not passed on, so a short read shows only in the result. With 10 bytes wanted
    // and 6 inflated, bytes 6 to 9 become 0, after damage as well.
    if (got < Count)
        std::memset(Out + got, 0, size_t(Count - got));
    return result;
}

TZDeflater::~TZDeflater()
{
    if (open_)
        deflateEnd(&z_);
}

bool TZDeflater::Init(int Level, int OutSize, TZOutputProc Output)
{
    if (Level < 0 || Level > 9)
        Level = Z_DEFAULT_COMPRESSION;
    if (open_)
        deflateEnd(&z_);
    z_ = z_stream{};
    lastCode_ = deflateInit(&z_, Level);
    open_ = lastCode_ == Z_OK;
    if (!open_)
        return false;
    outSize_ = OutSize;
    out_ = std::make_unique<uint8_t[]>(size_t(OutSize));
    output_ = std::move(Output);
    // The fill position lives in z_ across calls, so small writes gather in one buffer until
    // OutSize bytes are there.
    z_.next_out = out_.get();
    z_.avail_out = uInt(outSize_);
    return true;
}

bool TZDeflater::Run(int Flush)
{
    for (;;) {
        const int rc = deflate(&z_, Flush);
        lastCode_ = rc;
        if (rc == Z_STREAM_ERROR)
            return false;
        // A full buffer may mean that zlib holds more output, so after handing it out the loop
        // calls deflate again even with no input left.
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
        // Must come before the Z_BUF_ERROR test: a Write of 0 bytes can give that code though
        // nothing is wrong.
        if (!full && (Flush != Z_FINISH && z_.avail_in == 0))
            return true;
        if (!full && rc == Z_BUF_ERROR)
            return false;  // no progress was possible
    }
}

bool TZDeflater::Write(const uint8_t* Data, int64_t Count)
{
    z_.next_in = const_cast<Bytef*>(Data);
    z_.avail_in = uInt(Count);
    return Run(Z_NO_FLUSH);
}

bool TZDeflater::Finish()
{
    z_.next_in = nullptr;
    z_.avail_in = 0;
    const bool ok = Run(Z_FINISH);
    // With buffers of 4096 bytes and avail_out at 4000, 96 bytes remain. If the last byte just
    // filled the buffer, Run has already handed it out and the rest is 0.
    const int64_t rest = outSize_ - int64_t(z_.avail_out);
    if (rest > 0)
        output_(out_.get(), rest);
    z_.next_out = out_.get();
    z_.avail_out = uInt(outSize_);
    return ok;
}

void CompressStream(TMemoryStream& Stream)
{
    const std::vector<uint8_t>& in = Stream.Bytes();
    // The worst-case size, so the output always fits; compress2 then sets size to the bytes really
    // written, and the vector is cut to that.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(size);
    int rc = compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 1);
    if (rc != Z_OK)
        throw EZCompressionError(Format("Compression error (%d)", rc));
    out.resize(size);
    Stream.Bytes() = std::move(out);
    Stream.SetPosition(Stream.Size());
}

void DecompressStream(TMemoryStream& Stream, int64_t Limit)
{
    constexpr int64_t BlockSize = 1000000;
    TZInflater z;
    if (!z.Init())
        throw EZDecompressionError("Decompression error: cannot start the decompressor");
    const std::vector<uint8_t>& in = Stream.Bytes();
    z.SetInput(in.data(), int64_t(in.size()));
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(BlockSize);
    while (!z.Ended()) {
        int64_t got = 0;
        const TZInflater::TResult rc = z.Read(block.data(), BlockSize, got);
        if (rc == TZInflater::TResult::Error) {
            const std::string text = z.ErrorText();
            throw EZDecompressionError("Decompression error: " + (text.empty() ? std::string("data error") : text));
        }
        // Checked before the block is appended. With a Limit of 1500000, a first block of 1000000
        // bytes passes and a second of 600000 throws.
        if (static_cast<int64_t>(out.size()) + got > Limit)
            throw EZDecompressionError(
                Format("Decompression error: data exceed %lld bytes", static_cast<long long>(Limit)));
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        // Running out of input before the stream's end is an error, so empty contents throw here.
        if (rc == TZInflater::TResult::EndOfData && !z.Ended())
            throw EZDecompressionError("Decompression error: unexpected end of data");
    }
    // The inflater reads straight from the old bytes, so they are replaced only once the loop is
    // done.
    Stream.Bytes() = std::move(out);
    Stream.SetPosition(0);
}

}  // namespace kv
