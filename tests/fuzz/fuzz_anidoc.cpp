// Feeds bytes to the animated-cursor document reader. A cursor that was read is a document of
// one frame per step, all of the first image's size and depth, each with one layer and a delay
// of at least 0.
#include <cstddef>
#include <cstdint>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/icos.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    kv::TAniList list;
    try {
        list.LoadFromBytes(Data, Size);
    } catch (const kv::Exception&) {
    }
    kv::TMemoryStream in;
    in.WriteBuffer(Data, int64_t(Size));
    in.SetPosition(0);
    kv::TFrameList doc;
    bool alpha = false;
    kv::TPoint hotSpot{0, 0};
    try {
        kv::LoadFromANI(doc, in, alpha, {}, hotSpot);
    } catch (const kv::Exception&) {
        kvfuzz::Check(doc.GetCount() == 0);
        return 0;
    }
    kvfuzz::Check(doc.GetCount() == int(list.Sequence.size()));
    for (int i = 0; i < doc.GetCount(); ++i) {
        kv::TFrame& f = *doc.GetFrame(i);
        kvfuzz::Check(f.Layers->GetWidth() == doc.GetWidth() && f.Layers->GetBpp() == doc.GetBpp());
        kvfuzz::Check(f.Layers->GetRealCount() == 1);
        kvfuzz::Check(f.Delay >= 0);
    }
    return 0;
}
