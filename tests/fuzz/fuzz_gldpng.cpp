// Feeds bytes to the PNG reader from a memory stream (read in place) and from a plain
// byte stream (read through the buffer): both must agree; what is accepted is written
// again and must read back with the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/gldpng.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace {

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

bool SameRows(const kv::TDIB& A, const kv::TDIB& B)
{
    if (A.Width != B.Width || A.Height != B.Height || A.BitCount != B.BitCount)
        return false;
    for (int y = 0; y < A.Height; ++y)
        if (std::memcmp(A.GetScanLineReadOnly(y), B.GetScanLineReadOnly(y), size_t(A.WidthBytes)) != 0)
            return false;
    return true;
}

// Loads and returns the error text, empty on success.
std::string Load(kv::TGLDPNG& Png, kv::TStream& S)
{
    try {
        Png.LoadFromStream(S);
    } catch (const kv::Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Images larger than this are not decoded: a few bytes may declare up to the reader's
// pixel budget, which is legal but too slow for fuzzing.
constexpr uint64_t MaxFuzzPixels = uint64_t(1) << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size >= 24) {
        auto be32 = [&](size_t P) {
            return (uint64_t(Data[P]) << 24) | (uint64_t(Data[P + 1]) << 16) | (uint64_t(Data[P + 2]) << 8) | Data[P + 3];
        };
        if (be32(16) * be32(20) > MaxFuzzPixels)
            return 0;
    }
    kv::TGLDPNG a, b;
    a.HighColorFromSBit = b.HighColorFromSBit = true;
    kv::TMemoryStream mem;
    mem.Bytes().assign(Data, Data + Size);
    kv::TBytesStream bytes(Data, int64_t(Size));
    const std::string ea = Load(a, mem), eb = Load(b, bytes);
    Check(ea == eb);
    if (!ea.empty())
        return 0;
    Check(SameRows(*a.GetImageBitmap(), *b.GetImageBitmap()));
    Check(a.HasAlpha == b.HasAlpha && a.Comment == b.Comment && a.GetTransparentColor() == b.GetTransparentColor());
    if (a.HasAlpha)
        Check(SameRows(*a.GetAlphaBitmap(), *b.GetAlphaBitmap()));

    // Written again (adaptive filters) and read back: the same pixels.
    a.FilterMode = 0;
    kv::TMemoryStream out;
    a.SaveToStream(out);
    out.SetPosition(0);
    kv::TGLDPNG c;
    c.HighColorFromSBit = true;
    c.LoadFromStream(out);
    Check(c.GetWidth() == a.GetWidth() && c.GetHeight() == a.GetHeight());
    const kv::TDIB& ia = *a.GetImageBitmap();
    if (ia.BitCount == 24 || ia.BitCount == 8 || ia.BitCount == 4 || ia.BitCount == 1)
        Check(SameRows(ia, *c.GetImageBitmap()));
    return 0;
}
