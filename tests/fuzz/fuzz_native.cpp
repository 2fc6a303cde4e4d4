// Reads arbitrary bytes as a native document (current and older versions): damaged files raise
// or are salvaged, never read or write out of bounds; what loads saves and loads again alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "platform/classes.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // A small budget keeps each run within the fuzzer's memory.
    NativeLoadByteBudget = int64_t(1) << 24;
    TFrameList doc;
    TBytesStream in(Data, static_cast<int64_t>(Size));
    int compType = 0, compLevel = 0, count = 0;
    try {
        doc.LoadFromStream(in, compType, nullptr, compLevel, count, false);
    } catch (const Exception&) {
        return 0;
    }
    if (doc.GetCount() == 0)
        return 0;
    TMemoryStream saved;
    doc.SaveToStream(saved);
    saved.SetPosition(0);
    TFrameList back;
    back.LoadFromStream(saved, compType, nullptr, compLevel, count, false);
    TMemoryStream again;
    back.SaveToStream(again);
    if (again.Size() != saved.Size() || std::memcmp(again.Memory(), saved.Memory(), size_t(saved.Size())) != 0)
        std::abort();
    return 0;
}
