// Feeds bytes to the JPEG reader and the progressive test; what is read is a 24-bit image of
// the declared size, which is encoded again and read back at the same size.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    (void)kv::IsProgressiveJpegData(Data, Size);
    kv::TDIBSurface s;
    try {
        kv::ReadJpeg(s, Data, Size);
    } catch (const kv::Exception&) {
        kvfuzz::Check(s.GetEmpty());
        return 0;
    }
    kvfuzz::Check(s.BitCount == 24 && s.Width > 0 && s.Height > 0);
    if (int64_t(s.Width) * s.Height > (int64_t(1) << 20))
        return 0;
    kv::TMemoryStream out;
    kv::WriteJpeg(s, out, 50, (Size & 1) != 0);
    kv::TDIBSurface back;
    kv::ReadJpeg(back, out.Memory(), size_t(out.Size()));
    kvfuzz::Check(back.Width == s.Width && back.Height == s.Height);
    return 0;
}
