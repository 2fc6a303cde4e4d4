// Feeds bytes to the TIFF reader: the page list, then every readable page (small enough to
// fuzz), which is written again and must read back to the same pixels and alpha.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/tiff.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// 4194304 pixels; a page of 2048 x 2048 is exactly at the limit and still read.
constexpr int64_t MaxFuzzPixels = int64_t(1) << 22;

// Compares only the bytes that hold pixels: 5 pixels of 24 bits make 15 bytes, and whatever
// follows them in the row is ignored.
bool SameRows(const kv::TDIB& A, const kv::TDIB& B)
{
    if (A.Width != B.Width || A.Height != B.Height || A.BitCount != B.BitCount)
        return false;
    for (int y = 0; y < A.Height; ++y)
        if (std::memcmp(A.GetScanLineReadOnly(y), B.GetScanLineReadOnly(y), size_t(A.Width) * A.BitCount / 8) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<kv::TTiffPage> pages;
    try {
        kv::TBytesStream in(Data, int64_t(Size));
        pages = kv::ListTiffPages(in);
    } catch (const kv::Exception&) {
        return 0;
    }
    // Skipped pages count towards the eight as well, which bounds the work for an input listing
    // many pages.
    for (size_t i = 0; i < pages.size() && i < 8; ++i) {
        const kv::TTiffPage& p = pages[i];
        // The product is taken in 64 bits, so large declared sides cannot overflow before the
        // comparison.
        if (!p.Bits || int64_t(p.Width) * p.Height > MaxFuzzPixels)
            continue;
        kv::TDIBSurface s;
        try {
            // A new stream for each page, so reading starts at the first byte again.
            kv::TBytesStream in(Data, int64_t(Size));
            kv::ReadTiffPage(s, in, p.Index);
        } catch (const kv::Exception&) {
            kvfuzz::Check(s.GetEmpty());
            continue;
        }
        // The page list and the page reader must agree on the size; the surface is 24-bit even for
        // a 32-bit page, whose alpha is kept in a separate plane.
        kvfuzz::Check(s.BitCount == 24 && s.Width == p.Width && s.Height == p.Height);
        kvfuzz::Check(s.HasAlphaPlane() == (p.Bits == 32));
        kv::TMemoryStream out;
        // No try from here on: failing to write or reread an accepted page ends the run as a
        // failure.
        kv::WriteTiff(s, out, s.GetAlphaPlane());
        kv::TDIBSurface back;
        kv::TSaveOption option;
        kv::TBytesStream again(out.Memory(), out.Size());
        kv::ReadTiffFile(back, again, false, option);
        kvfuzz::Check(SameRows(s, back));
        // Must come before the plane comparison, which dereferences both planes after testing only
        // the first surface.
        kvfuzz::Check(s.HasAlphaPlane() == back.HasAlphaPlane());
        if (s.HasAlphaPlane())
            kvfuzz::Check(SameRows(*s.GetAlphaPlane(), *back.GetAlphaPlane()));
    }
    return 0;
}
