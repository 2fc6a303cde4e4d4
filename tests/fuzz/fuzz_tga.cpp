// Feeds bytes to the TGA reader with and without alpha; what is read is written back plain and
// run-length encoded and must read back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/tga.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Declared images above this many pixels are legal but too slow and large for fuzzing; the
// reader's budget for them is checked by the unit tests.
constexpr int64_t MaxFuzzPixels = int64_t(1) << 22;

bool SamePixels(const kv::TDIBSurface& A, const kv::TDIBSurface& B)
{
    if (A.Width != B.Width || A.Height != B.Height || A.BitCount != B.BitCount)
        return false;
    const size_t n = size_t((int64_t(A.Width) * A.BitCount + 7) / 8);
    for (int y = 0; y < A.Height; ++y)
        if (std::memcmp(A.GetScanLineReadOnly(y), B.GetScanLineReadOnly(y), n) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size >= 18 && int64_t(kv::PeekU16LE(Data + 12)) * kv::PeekU16LE(Data + 14) > MaxFuzzPixels)
        return 0;
    for (bool withAlpha : {false, true}) {
        kv::TDIBSurface s;
        kv::TPixelKey key = 0;
        kv::TSaveOption option;
        try {
            kv::TBytesStream in(Data, int64_t(Size));
            kv::ReadTga(s, in, key, option, withAlpha);
        } catch (const kv::Exception&) {
            continue;
        }
        if (s.GetEmpty())
            continue;
        kvfuzz::Check(s.HasAlphaPlane() == (withAlpha && option.TgaAlpha));
        for (bool rle : {false, true}) {
            kv::TMemoryStream out;
            kv::WriteTga(s, out, key, s.GetAlphaPlane(), rle);
            kv::TDIBSurface back;
            kv::TPixelKey key2 = 0;
            kv::TSaveOption option2;
            kv::TBytesStream again(out.Memory(), out.Size());
            kv::ReadTga(back, again, key2, option2, s.HasAlphaPlane());
            kvfuzz::Check(option2.TgaCompressed == rle);
            kvfuzz::Check(SamePixels(s, back));
            if (s.HasAlphaPlane())
                kvfuzz::Check(back.HasAlphaPlane() && SamePixels(*s.GetAlphaPlane(), *back.GetAlphaPlane()));
        }
    }
    return 0;
}
