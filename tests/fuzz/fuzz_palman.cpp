// Feeds bytes to the palette readers (JASC-PAL, ACT, D-Pixed, the clipboard's colour block).
// Whatever was read is written as each format and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/palman.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Compares the first Count entries by red, green and blue alone; a Count of 0 gives true.
bool SameColours(const kv::TPaletteMan& A, const kv::TPaletteMan& B, int Count)
{
    for (int i = 0; i < Count; ++i) {
        const kv::TRGBQuad &a = A.Colors[size_t(i)], &b = B.Colors[size_t(i)];
        if (a.rgbRed != b.rgbRed || a.rgbGreen != b.rgbGreen || a.rgbBlue != b.rgbBlue)
            return false;
    }
    return true;
}

// Each format is read into a palette of its own, so colours left by one reader cannot make the
// comparison of the next one pass.
void RoundTrip(const kv::TPaletteMan& P)
{
    // Checked before anything else because this count bounds every comparison below.
    kvfuzz::Check(P.ColorCount >= 0 && P.ColorCount <= 256);
    const std::vector<uint8_t> jasc = P.JascPalBytes();
    kv::TPaletteMan j;
    j.ReadJascPal(jasc.data(), jasc.size());
    kvfuzz::Check(j.ColorCount == P.ColorCount && SameColours(j, P, P.ColorCount));
    const std::vector<uint8_t> act = P.ActBytes();
    kv::TPaletteMan a;
    a.ReadAct(act.data(), act.size());
    // Unlike the JASC check, this one and the D-Pixed one compare the file size and the colours
    // but not ColorCount, so a reader that reports a different count still passes.
    kvfuzz::Check(act.size() == kv::ActFileSize && SameColours(a, P, P.ColorCount));
    const std::vector<uint8_t> dpf = P.DpfBytes();
    kv::TPaletteMan d;
    d.ReadDpf(dpf.data(), dpf.size());
    kvfuzz::Check(dpf.size() == kv::DpfFileSize && SameColours(d, P, P.ColorCount));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using Reader = void (kv::TPaletteMan::*)(const uint8_t*, size_t);
    // The same input goes to all four readers, whatever its real format, each starting from a
    // fresh palette.
    for (Reader read : {&kv::TPaletteMan::ReadJascPal, &kv::TPaletteMan::ReadAct, &kv::TPaletteMan::ReadDpf,
                        &kv::TPaletteMan::ReadColorBlock}) {
        kv::TPaletteMan p;
        try {
            (p.*read)(Data, Size);
        } catch (const kv::Exception&) {
            // A reader that raises must leave no colours counted; the loop then goes on to the
            // next reader.
            kvfuzz::Check(p.ColorCount == 0);
            continue;
        }
        RoundTrip(p);
    }
    return 0;
}
