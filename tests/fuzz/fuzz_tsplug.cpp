// Feeds bytes to the checks of a plug-in's answer: the first 8 bytes give the size of the
// pixel block the plug-in claims, the rest is its header block. What is accepted must fit:
// the header and table inside the header block, the rows inside the pixel block; it is then
// converted into a bitmap from a pixel block of exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/tsplug.h"
#include "platform/lebytes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Accepted images larger than this are checked, not converted (too slow for fuzzing).
constexpr uint64_t MaxConvertedBytes = uint64_t(1) << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 8)
        return 0;
    const uint64_t bitsSize = uint64_t(kv::PeekU32LE(Data)) | (uint64_t(kv::PeekU32LE(Data + 4)) << 32);
    // The header block in a buffer of exactly its size, so that a read past it is caught.
    std::vector<uint8_t> info(Data + 8, Data + Size);
    kv::TPlugInPicture p;
    try {
        p = kv::CheckPlugInPicture(info.data(), info.size(), bitsSize);
    } catch (const kv::Exception&) {
        return 0;
    }
    kvfuzz::Check(p.Width > 0 && p.Height > 0 && p.Width <= kv::MaxImageSide && p.Height <= kv::MaxImageSide);
    kvfuzz::Check(int64_t(p.Width) * p.Height <= kv::MaxReaderPixels);
    kvfuzz::Check(p.BitsUsed <= bitsSize);
    kvfuzz::Check(p.TableOffset + size_t(p.ColorCount) * 4 <= info.size());
    if (p.BitsUsed > MaxConvertedBytes || uint64_t(p.Width) * uint64_t(p.Height) * 4 > MaxConvertedBytes)
        return 0;
    // Pixel bytes from the input itself, repeated.
    std::vector<uint8_t> bits(size_t(p.BitsUsed));
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = Data[i % Size];
    kv::TDIB d;
    kv::PlugInPictureToDIB(p, info.data(), bits.data(), d);
    kvfuzz::Check(d.Width == p.Width && d.Height == p.Height && d.BitCount == p.TargetBitCount);
    return 0;
}
