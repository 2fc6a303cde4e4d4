// Feeds bytes to the icon and cursor reader: the whole list, and each image alone with the
// mask as alpha and as a transparent colour. A list that was read is written and must read
// back with as many images, each of the same size.
#include <cstddef>
#include <cstdint>

#include "formats/icos.h"
#include "platform/classes.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    kv::TIcoList list;
    try {
        kv::TBytesStream in(Data, int64_t(Size));
        list.LoadFromStream(in);
    } catch (const kv::Exception&) {
        return 0;
    }
    for (int i = 0; i < list.GetCount(); ++i)
        for (bool withAlpha : {false, true}) {
            kv::TDIBSurface s;
            kv::TPixelKey t = 0xFF00FF;
            try {
                kv::LoadIconFromBytes(s, Data, Size, i, t, withAlpha, nullptr, nullptr);
            } catch (const kv::Exception&) {
            }
        }
    kv::TMemoryStream out;
    try {
        list.SaveToStream(out, false);
    } catch (const kv::EIconError&) {
        return 0;  // an image too large for the directory
    }
    kv::TIcoList again;
    out.SetPosition(0);
    again.LoadFromStream(out);
    kvfuzz::Check(again.GetCount() == list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i)
        kvfuzz::Check(again.GetItem(i)->GetWidth() == list.GetItem(i)->GetWidth() &&
                      again.GetItem(i)->GetHeight() == list.GetItem(i)->GetHeight());
    return 0;
}
