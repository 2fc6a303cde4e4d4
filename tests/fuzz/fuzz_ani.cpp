// Feeds bytes to the animated-cursor reader. A file that was read and holds images is
// written and must read back with the same steps, rates and number of images; every step
// has its rate.
#include <cstddef>
#include <cstdint>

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
        return 0;
    }
    if (list.GetCount() == 0)
        return 0;
    kv::TMemoryStream out;
    try {
        list.SaveToStream(out);
    } catch (const kv::EIconError&) {
        return 0;  // a frame too large for a cursor
    }
    kv::TAniList again;
    again.LoadFromBytes(out.Memory(), size_t(out.Size()));
    kvfuzz::Check(again.GetCount() == list.GetCount());
    kvfuzz::Check(list.Rates.size() == list.Sequence.size());
    kvfuzz::Check(again.Sequence == list.Sequence);
    kvfuzz::Check(again.Rates == list.Rates);
    return 0;
}
