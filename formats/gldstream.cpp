// Buffered big-endian read and write streams of the PNG codec.
#include "formats/gldstream.h"

#include <algorithm>
#include <cstring>

namespace kv {

namespace {
// Buffers the codec's traffic with a source or target stream. On the reading side everything
// passes through Borrow, which hands out pointers into a memory stream or into a buffer that Fill
// reloads; Read and Skip loop over it, and consumed_ records the true position. The graphic reader
// adds the preparation of a target bitmap. On the writing side small pieces collect until Flush,
// which the owner must call at the end because destruction does not.
constexpr int64_t ReadBufferSize = 65536;
constexpr int64_t WriteBufferSize = 65536;
constexpr int64_t DirectWriteSize = 65520;
}  // namespace

TGLDCustomReadStream::TGLDCustomReadStream(TStream& Source, int64_t Length) : source_(Source)
{
    start_ = Source.GetPosition();
    const int64_t available = std::max<int64_t>(0, Source.GetSize() - start_);
    // The length is cut to what the source reports, so a limit of 500 with 200 bytes available
    // becomes 200.
    limit_ = Length <= 0 ? available : std::min(Length, available);
    if (auto* mem = dynamic_cast<TMemoryStream*>(&Source))
        memory_ = mem->Memory() + std::min(start_, mem->Size());
    else
        buffer_.resize(size_t(ReadBufferSize));
}

TGLDCustomReadStream::~TGLDCustomReadStream()
{
    // A destructor must not throw, so a failed seek is dropped here; call Finish directly to see
    // it.
    try {
        Finish();
    } catch (...) {
    }
}

void TGLDCustomReadStream::Finish()
{
    if (finished_)
        return;
    // Set before the seek, so that a seek that throws is not tried again by the destructor.
    finished_ = true;
    // Undoes read-ahead: after 65536 buffered bytes with 100 consumed, the source goes back to
    // start_ + 100.
    source_.SetPosition(start_ + consumed_);
}

bool TGLDCustomReadStream::Fill()
{
    if (bufPos_ < bufLen_)
        return true;
    // The buffer is empty here, so Remaining counts from the source's own position and the read
    // cannot pass the limit.
    const int64_t want = std::min(ReadBufferSize, Remaining());
    if (want <= 0)
        return false;
    const int64_t got = source_.Read(buffer_.data(), want);
    if (got <= 0) {
        limit_ = consumed_;  // the source ended before its reported size
        return false;
    }
    bufPos_ = 0;
    bufLen_ = got;
    return true;
}

// A pointer into the buffer holds only until a later call refills it. Fewer than Max bytes may
// come back even when more remain, so callers loop.
const uint8_t* TGLDCustomReadStream::Borrow(int64_t Max, int64_t& Got)
{
    Got = 0;
    if (atEnd_ || Max <= 0)
        return nullptr;
    if (memory_) {
        Got = std::min(Max, Remaining());
        const uint8_t* p = memory_ + consumed_;
        consumed_ += Got;
        return Got ? p : nullptr;
    }
    if (!Fill())
        return nullptr;
    Got = std::min(Max, bufLen_ - bufPos_);
    const uint8_t* p = buffer_.data() + bufPos_;
    bufPos_ += Got;
    consumed_ += Got;
    return p;
}

int64_t TGLDCustomReadStream::Read(void* Buffer, int64_t Count)
{
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    // With 30 bytes left in the buffer, a read of 100 takes 30, refills, then takes 70.
    while (done < Count) {
        int64_t got = 0;
        const uint8_t* p = Borrow(Count - done, got);
        if (!p)
            break;
        std::memcpy(out + done, p, size_t(got));
        done += got;
    }
    if (done < Count) {
        atEnd_ = true;
        std::memset(out + done, 0, size_t(Count - done));
    }
    return done;
}

uint8_t TGLDCustomReadStream::ReadByte()
{
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

// A value cut by the end keeps its first bytes: 0x12 followed by the end reads as 0x1200.
uint16_t TGLDCustomReadStream::ReadBE16()
{
    uint8_t b[2];
    Read(b, 2);
    return PeekU16BE(b);
}

uint32_t TGLDCustomReadStream::ReadBE32()
{
    uint8_t b[4];
    Read(b, 4);
    return PeekU32BE(b);
}

// Passes over the bytes through Borrow instead of seeking, which keeps consumed_ and the buffer in
// step.
void TGLDCustomReadStream::Skip(int64_t Count)
{
    while (Count > 0) {
        int64_t got = 0;
        if (!Borrow(Count, got)) {
            atEnd_ = true;
            return;
        }
        Count -= got;
    }
}

// ---------------------------------------------------------------------------

TGLDCustomGraphicReadStream::TGLDCustomGraphicReadStream(TStream& Source, int64_t Length, TDIB& Bitmap)
    : TGLDCustomReadStream(Source, Length), Bitmap(Bitmap)
{
    // Takes the change handler away while the bitmap is being filled; the destructor puts it back.
    // A moved-from std::function has no specified state, hence the explicit nullptr.
    savedOnChange_ = std::move(Bitmap.OnChange);
    Bitmap.OnChange = nullptr;
}

TGLDCustomGraphicReadStream::~TGLDCustomGraphicReadStream() { Bitmap.OnChange = std::move(savedOnChange_); }

TColorTable& TGLDCustomGraphicReadStream::ColorTable()
{
    if (!colorTable_)
        colorTable_ = std::make_unique<TColorTable>();
    return *colorTable_;
}

// Width, Height, BitsPerPixel and any colours must be set before this call.
void TGLDCustomGraphicReadStream::PrepareBitmap()
{
    Bitmap.Clear();
    Bitmap.SetTransparent(false);
    int bits = BitsPerPixel;
    // Depths 15 and 16 are both stored in 16 bits and differ only in the channel format.
    if (bits == 15) {
        bits = 16;
        Bitmap.ChannelFormat = ChannelFormat555();
    } else if (bits == 16) {
        Bitmap.ChannelFormat = ChannelFormat565();
    } else if (bits == 32) {
        Bitmap.ChannelFormat = ChannelFormat888();
    } else if (bits != 1 && bits != 4 && bits != 8) {
        bits = 24;
    }
    if (colorTable_)
        Bitmap.ColorTable = *colorTable_;
    Bitmap.SetSize(Width, Height, bits);
}

// ---------------------------------------------------------------------------

TGLDCustomWriteStream::TGLDCustomWriteStream(TStream& Target) : target_(Target), buffer_(size_t(WriteBufferSize)) {}

void TGLDCustomWriteStream::Write(const void* Data, int64_t Count)
{
    if (Count <= 0)
        return;
    if (Count < DirectWriteSize) {
        // With 65000 bytes held, 600 more would make 65600, so the buffer is emptied first. A
        // piece below DirectWriteSize then fits.
        if (used_ + Count > WriteBufferSize - 1)
            Flush();
        std::memcpy(buffer_.data() + used_, Data, size_t(Count));
        used_ += Count;
    } else {
        // Earlier bytes must reach the target before the large block to keep the order.
        Flush();
        target_.WriteBuffer(Data, Count);
    }
    written_ += Count;
}

void TGLDCustomWriteStream::WriteBE32(uint32_t Value)
{
    uint8_t b[4];
    PokeU32BE(b, Value);
    Write(b, 4);
}

void TGLDCustomWriteStream::Flush()
{
    if (used_ > 0) {
        const int64_t n = used_;
        // Cleared before the write, so that a write that throws is not repeated by the next Flush.
        used_ = 0;
        target_.WriteBuffer(buffer_.data(), n);
    }
}

}  // namespace kv
