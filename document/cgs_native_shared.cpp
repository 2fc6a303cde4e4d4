// What the native readers and writers share: the header record, the little-endian stream
// helpers, the names, the canvas checks and the pixel budget of a load.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/cgs_blocks.h"
#include "document/cgs_native.h"
#include "document/mvencodings.h"
#include "platform/lebytes.h"
#include "platform/utf8.h"
#include "services/langs.h"

namespace kv {

int64_t NativeLoadByteBudget = std::max<int64_t>(MemoryCapacity(), int64_t(4) << 30);
bool NativeBlockWorkers = true;

namespace {

// The bytes the load in progress may still hold; negative when no load is in progress.
int64_t loadBytesLeft = -1;
// The inflation buffer of the load in progress, kept from block to block so that its pages
// are touched once per load; freed when the load ends.
std::vector<uint8_t>* loadBuffer = nullptr;

bool IsNativeDepth(int64_t Bpp)
{
    return Bpp == 1 || Bpp == 4 || Bpp == 8 || Bpp == 15 || Bpp == 16 || Bpp == 24 || Bpp == 32;
}

}  // namespace

std::string NativeMessage(const char* Key)
{
    if (LangManager) {
        std::string text = LangManager->GetStrippedText("Message", Key);
        if (!text.empty())
            return text;
    }
    return Key;
}

void RaiseFileBroken() { throw ENativeFileError(NativeMessage("FileBroken")); }

namespace {

// The header record's fields in file order, for the reader and the writer.
template <class Io, class H>
void FrameListHeaderFields(Io& F, H& R)
{
    F.Field(R.Version);
    F.Field(R.Width);
    F.Field(R.Height);
    F.Field(R.Bpp);
    F.Field(R.Count);
    F.Field(R.SyncPal);
    F.Field(R.Randomized);
    F.Field(R.CompType);
    F.Field(R.Reserved1);
    F.Field(R.BGColor);
    F.Field(R.BlockWidth);
    F.Field(R.BlockHeight);
    F.Field(R.NotFillBG);
    F.Field(R.CompLevel);
    F.Field(R.Reserved2[0]);
    F.Field(R.Reserved2[1]);
}

}  // namespace

void WriteFrameListHeader(const TFrameListHeader& Header, uint8_t* Bytes)
{
    // The reserved bytes are written as 0 whatever the record holds.
    TFrameListHeader h = Header;
    h.Reserved1 = 0;
    h.Reserved2[0] = h.Reserved2[1] = 0;
    TLEWriter w(Bytes, FrameListHeaderSize);
    FrameListHeaderFields(w, h);
}

TFrameListHeader ReadFrameListHeader(const uint8_t* Bytes, size_t Size)
{
    uint8_t b[FrameListHeaderSize] = {};
    if (Size > 0)  // an empty header may come without bytes at all
        std::memcpy(b, Bytes, std::min<size_t>(Size, FrameListHeaderSize));
    TLEReader r(b, sizeof b);
    TFrameListHeader h;
    FrameListHeaderFields(r, h);
    return h;
}

// A file that ends inside a record is a damaged file.
uint8_t ReadU8(TStream& Stream)
{
    uint8_t b = 0;
    if (Stream.Read(&b, 1) != 1)
        RaiseFileBroken();
    return b;
}

uint32_t ReadU32(TStream& Stream)
{
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4)
        RaiseFileBroken();
    return PeekU32LE(b);
}

void WriteU8(TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

void WriteU32(TStream& Stream, uint32_t Value)
{
    uint8_t b[4];
    PokeU32LE(b, Value);
    Stream.WriteBuffer(b, 4);
}

void SkipBytes(TStream& Stream, int64_t Count)
{
    if (Count < 0 || Count > Stream.Remaining())
        RaiseFileBroken();
    Stream.Seek(Count, TSeekOrigin::soCurrent);
}

std::string ReadName(TStream& Stream)
{
    const uint32_t n = ReadU32(Stream);
    if (int64_t(n) > Stream.Remaining())
        RaiseFileBroken();
    std::string s(n, '\0');
    if (n)
        Stream.ReadBuffer(s.data(), n);
    if (!IsValidUtf8(s)) {
        // Older files carry Shift_JIS; bytes that are neither are kept one character each
        // (as Latin-1), so that the name stays whole and can be saved.
        std::string conv;
        if (!TrySjisToUtf8(s, conv)) {
            conv.clear();
            for (unsigned char c : s)
                AppendUtf8Char(conv, c);
        }
        s.swap(conv);
    }
    return s;
}

void WriteName(TStream& Stream, const std::string& Name)
{
    WriteU32(Stream, uint32_t(Name.size()));
    Stream.WriteBuffer(Name.data(), int64_t(Name.size()));
}

int64_t MaxNativeHeaderBytes(int64_t Compressed)
{
    return std::max<int64_t>(Compressed, 0) * 1032 + 1032;
}

void CheckNativeShape(int64_t Width, int64_t Height, int64_t Bpp)
{
    if (!IsNativeDepth(Bpp) || Width < 1 || Height < 1 || Width > MaxImageSide || Height > MaxImageSide ||
        DIBWidthBytes(Width, Bpp == 15 ? 16 : int(Bpp)) * Height > MaxStoreBytes)
        RaiseFileBroken();
}

void ChargeNativeBytes(int64_t Bytes)
{
    if (loadBytesLeft < 0 || Bytes <= 0)
        return;
    if (Bytes > loadBytesLeft)
        throw ENativeFileError(Format("%s (more than %lld bytes)", NativeMessage("FileBroken").c_str(),
                                      static_cast<long long>(NativeLoadByteBudget)));
    loadBytesLeft -= Bytes;
}

void RefundNativeBytes(int64_t Bytes)
{
    if (loadBytesLeft >= 0 && Bytes > 0)
        loadBytesLeft += Bytes;
}

void ChargeNativeImage(int64_t Width, int64_t Height, int Bits)
{
    ChargeNativeBytes(DIBWidthBytes(Width, Bits == 15 ? 16 : Bits) * Height);
}

TNativeLoadScope::TNativeLoadScope() : outer_(loadBytesLeft < 0)
{
    if (outer_) {
        loadBytesLeft = std::max<int64_t>(NativeLoadByteBudget, 0);
        loadBuffer = new std::vector<uint8_t>();
    }
}

TNativeLoadScope::~TNativeLoadScope()
{
    if (outer_) {
        loadBytesLeft = -1;
        delete loadBuffer;
        loadBuffer = nullptr;
    }
}

TPixelKey StoredTransColor(int32_t Value, int Bpp)
{
    if (Value == -1 || (Value < 0 && Bpp < 32))
        return NoPixelValue;
    return TPixelKey(uint32_t(Value));
}

bool NativeLoadInProgress() { return loadBytesLeft >= 0; }

std::vector<uint8_t>* NativeLoadBuffer() { return loadBuffer; }

}  // namespace kv
