// Feeds bytes to the GIF document reader. Whatever is read is a document whose frames all have
// the logical screen's size and one depth the reader makes (1, 4, 8 or 24 bits), each with one
// layer, a transparent colour that is a pixel value of that depth, and a delay of at most
// 655350 ms.
#include <cstddef>
#include <cstdint>

#include "document/cgs.h"
#include "formats/gifdoc.h"
#include "platform/classes.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    kv::GIFDocumentByteBudget = int64_t(8) << 20;
    kv::TMemoryStream in;
    in.WriteBuffer(Data, int64_t(Size));
    in.SetPosition(0);
    kv::TFrameList doc;
    kv::TSaveOption option;
    kv::LoadFromGIF(doc, in, option, {});
    if (doc.GetCount() == 0)
        return 0;
    const int w = doc.GetWidth(), h = doc.GetHeight(), bpp = doc.GetBpp();
    kvfuzz::Check(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24);
    for (int i = 0; i < doc.GetCount(); ++i) {
        kv::TFrame& f = *doc.GetFrame(i);
        kvfuzz::Check(f.Layers->GetWidth() == w && f.Layers->GetHeight() == h && f.Layers->GetBpp() == bpp);
        kvfuzz::Check(f.Layers->GetRealCount() == 1);
        kvfuzz::Check(f.TransColor < (int64_t(1) << bpp));
        kvfuzz::Check(f.Delay >= 0 && f.Delay <= 655350);
    }
    kvfuzz::Check(option.GifLoopCount >= 0 && option.GifLoopCount <= 65535);
    return 0;
}
