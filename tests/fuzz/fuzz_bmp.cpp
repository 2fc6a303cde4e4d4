// Feeds bytes to the BMP reader as a file and as a bare DIB; what is accepted has every
// row read (which expands RLE data), is written back and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"

namespace {

// Expanded images larger than this are not touched: a few bytes of RLE data may stand
// for a store of up to 2 GB, which is legal but too slow for fuzzing.
constexpr int64_t MaxTouchedBytes = int64_t(64) << 20;

uint32_t TouchRows(const kv::TDIB& D)
{
    uint32_t acc = 0;
    for (int y = 0; y < D.Height; ++y) {
        const uint8_t* row = D.GetScanLineReadOnly(y);
        for (int64_t i = 0; i < D.WidthBytes; ++i)
            acc = acc * 31 + row[i];
    }
    return acc;
}

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

void Exercise(kv::TDIB& D)
{
    if (D.GetEmpty() || kv::DIBWidthBytes(D.Width, D.BitCount) * D.Height > MaxTouchedBytes)
        return;
    // Written as read (RLE data unexpanded), then read again.
    kv::TMemoryStream first;
    D.SaveToStream(first);
    kv::TDIB again;
    first.SetPosition(0);
    again.LoadFromStream(first);
    Check(again.Width == D.Width && again.Height == D.Height && again.BitCount == D.BitCount);

    uint32_t a = TouchRows(D);
    uint32_t b = TouchRows(again);
    Check(a == b);

    // Expanded pixels written and read back unchanged.
    kv::TMemoryStream second;
    D.WriteData(second);
    kv::TDIB third;
    second.SetPosition(0);
    third.ReadData(second);
    Check(TouchRows(third) == a);
    for (int y = 0; y < D.Height; ++y)
        Check(std::memcmp(third.GetScanLineReadOnly(y), D.GetScanLineReadOnly(y), size_t(D.WidthBytes)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    {
        kv::TDIB d;
        try {
            kv::TBytesStream s(Data, int64_t(Size));
            d.LoadFromStream(s);
        } catch (const kv::Exception&) {
            d.Clear();
        }
        Exercise(d);
    }
    if (Size > 14) {
        kv::TDIB d;
        try {
            kv::TBytesStream s(Data + 14, int64_t(Size - 14));
            d.ReadData(s);
        } catch (const kv::Exception&) {
            d.Clear();
        }
        Exercise(d);
    }
    return 0;
}
