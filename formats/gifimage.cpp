// GIFImage: the unit's support routines and the image that owns the block tree.
#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"
#include "formats/gifimage_private.h"

#include <algorithm>
#include <cstring>

namespace kv {

// ---------------------------------------------------------------------------
// Support routines.

void RaiseGIFError(const std::string& Text) { throw GIFException(Text); }

// Rounds the row's bit count up to a multiple of Alignment, which is in bits and must be a power
// of two for the mask to work. Bits is the number of pixels: 5 pixels of 8 bits at 32 give (40 +
// 31) & ~31 = 64 bits, so 8 bytes.
int64_t AlignedRowBytes(int64_t Bits, int BitsPerPixel, int Alignment)
{
    return ((Bits * BitsPerPixel + Alignment - 1) & ~int64_t(Alignment - 1)) >> 3;
}

int BitsForColorCount(int Count)
{
    if (Count <= 0)
        return 0;
    int n = 1;
    while ((1 << n) < Count)
        ++n;
    return n;
}

void WriteStreamByte(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

// Gives -1 at the end of the stream, so a caller can tell it from a zero byte.
int ReadStreamByte(TStream& Stream)
{
    uint8_t b;
    return Stream.Read(&b, 1) == 1 ? b : -1;
}

void ReadExact(TStream& Stream, void* Buffer, int64_t Count)
{
    if (Count > 0 && Stream.Read(Buffer, Count) != Count)
        RaiseGIFError("Premature end of data");
}

// Buffer must have room for 255 bytes, the largest length a sub-block can state. A result of 0 is
// the terminator and leaves Buffer untouched.
int ReadSubBlock(TStream& Stream, uint8_t* Buffer)
{
    const int n = ReadStreamByte(Stream);
    if (n < 0)
        RaiseGIFError("Premature end of data");
    ReadExact(Stream, Buffer, n);
    return n;
}

uintptr_t EnsureGDIHandle(uintptr_t Handle)
{
    if (Handle == 0)
        throw EOutOfResources("Out of system resources");
    return Handle;
}

void WriteTextBlocks(TStream& Stream, const std::vector<std::string>& Lines)
{
    // A line of 600 characters becomes blocks of 255, 255 and 90, which ReadTextBlocks returns as
    // three lines. An empty line writes nothing, since a zero length would end the list early.
    for (const std::string& line : Lines)
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t n = std::min<size_t>(255, line.size() - at);
            WriteStreamByte(Stream, uint8_t(n));
            Stream.WriteBuffer(line.data() + at, int64_t(n));
        }
    WriteStreamByte(Stream, 0);
}

void ReadTextBlocks(TStream& Stream, std::vector<std::string>& Lines)
{
    Lines.clear();
    char buf[255];
    for (;;) {
        const int n = ReadStreamByte(Stream);
        // The terminator and the end of the stream both finish the list quietly; only a block cut
        // short raises, in ReadExact.
        if (n <= 0)
            return;
        ReadExact(Stream, buf, n);
        // Text stops at the first zero byte of its block, so a block that starts with one adds an
        // empty line.
        Lines.emplace_back(buf, strnlen(buf, size_t(n)));
    }
}

// ---------------------------------------------------------------------------
// The image.

TGIFImage::TGIFImage() : Images(this), Header(this) { Reset(); }

TGIFImage::~TGIFImage()
{
    destroying_ = true;
    StopPainters();
    // Members are destroyed in reverse order of declaration, Header before Images, so the frames
    // are freed here while the header still exists.
    Images.FreeAll();
}

void TGIFImage::Reset()
{
    // Painters stop first because they may still be drawing the frames freed below.
    StopPainters();
    DropBitmap();
    Images.FreeAll();
    Header.Reset();
}

void TGIFImage::SetWidth(int Value)
{
    // Every frame is checked before anything is stored, so a refusal leaves the image as it was. A
    // right edge of 30 permits width 30 but not 29.
    for (int i = 0; i < Images.GetCount(); ++i)
        if (Value < Images.GetImage(i)->FrameRect().Right)
            RaiseGIFError("Image width too small for contained frames");
    if (Value != GetWidth()) {
        Header.SetWidth(Value);
        Changed();
    }
}

void TGIFImage::SetHeight(int Value)
{
    for (int i = 0; i < Images.GetCount(); ++i)
        if (Value < Images.GetImage(i)->FrameRect().Bottom)
            RaiseGIFError("Image height too small for contained frames");
    if (Value != GetHeight()) {
        Header.SetHeight(Value);
        Changed();
    }
}

int TGIFImage::AppendFrame(std::unique_ptr<TGIFSubImage> Frame)
{
    const int i = Images.Append(std::move(Frame));
    Changed();
    return i;
}

int TGIFImage::MaxTableBits() const
{
    int bits = Header.TableBits();
    for (int i = 0; i < Images.GetCount(); ++i)
        bits = std::max(bits, Images.GetImage(i)->TableBits());
    return bits;
}

// Gives -1 when every table is empty.
int TGIFImage::MaxResolutionBits() const { return MaxTableBits() - 1; }

void TGIFImage::ReportWarning(const std::string& Text)
{
    if (OnWarning)
        OnWarning(1, Text);
}

void TGIFImage::ChargeBytes(int64_t Bytes)
{
    // The sum is kept even when it raises, and a total equal to the budget still passes.
    // LoadFromStream sets it back to zero for the next read.
    loadedBytes_ += Bytes;
    if (loadedBytes_ > ByteBudget)
        RaiseGIFError("Image too large");
}

void TGIFImage::ChargeBlocks(int64_t Blocks)
{
    loadedBlocks_ += Blocks;
    if (loadedBlocks_ > GIFMaxBlocks)
        RaiseGIFError("Too many blocks");
}

void TGIFImage::LoadProgress(TStream& Stream)
{
    const int64_t size = Stream.GetSize();
    const int pct = size > 0 ? int(Stream.GetPosition() * 100 / size) : 0;
    Progress(TProgressStage::psRunning, pct, false, TRect{}, "Loading...");
}

void TGIFImage::SaveProgress(int Frame)
{
    const int n = Images.GetCount();
    // Frame counts from 0: the first of 4 reports 25 and the last 100.
    Progress(TProgressStage::psRunning, n > 0 ? (Frame + 1) * 100 / n : 100, false, TRect{}, "Saving...");
}

void TGIFImage::LoadFromStream(TStream& Stream)
{
    Progress(TProgressStage::psStarting, 0, false, TRect{}, "Loading...");
    // The old content goes before anything is read, so a failed load does not bring it back.
    Reset();
    loadedBytes_ = 0;
    loadedBlocks_ = 0;
    const int64_t start = Stream.GetPosition();
    try {
        Header.LoadFromStream(Stream);
        Images.LoadFromStream(Stream);
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(Stream);
    } catch (...) {
        Stream.SetPosition(start);
        // Progress is ended on failure too, so a listener that saw the start also sees an end.
        Progress(TProgressStage::psEnding, 0, false, TRect{}, "Loading...");
        throw;
    }
    Progress(TProgressStage::psEnding, 100, false, TRect{}, "Loading...");
}

void TGIFImage::SaveToStream(TStream& Stream) const
{
    auto* self = const_cast<TGIFImage*>(this);
    self->Progress(TProgressStage::psStarting, 0, false, TRect{}, "Saving...");
    // Every frame on the global table asks for the largest table: walk the frames once.
    struct TTableBitsOfSave {
        TGIFImage* Image;
        ~TTableBitsOfSave() { Image->saveTableBits_ = -1; }
    } tableBits{self};
    // The cached depth holds only while no table changes. The guard above resets it to -1 on
    // return or exception, or TableBitsForSave would keep answering with a stale value.
    self->saveTableBits_ = MaxTableBits();
    try {
        self->Header.SaveToStream(Stream);
        self->Images.SaveToStream(Stream);
        TGIFTrailer trailer(self);
        trailer.SaveToStream(Stream);
    } catch (...) {
        // Unlike loading, a failed save does not move the stream back, so what was already written
        // stays there.
        self->Progress(TProgressStage::psEnding, 0, false, TRect{}, "Saving...");
        throw;
    }
    self->Progress(TProgressStage::psEnding, 100, false, TRect{}, "Saving...");
}

void TGIFImage::LoadFromClipboardFormat(uint16_t, HGLOBAL, HPALETTE) { RaiseGIFError("Unsupported clipboard format"); }

void TGIFImage::SaveToClipboardFormat(uint16_t&, HGLOBAL&, HPALETTE&) const {}

}  // namespace kv
