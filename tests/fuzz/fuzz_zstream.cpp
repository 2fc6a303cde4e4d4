// Inflates arbitrary bytes as a compressed memory stream: damaged data raise, nothing comes out
// beyond the limit, and what inflates compresses back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/kvheader.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    constexpr int64_t Limit = 1 << 22;
    TMemoryStream m;
    m.WriteBuffer(Data, static_cast<int64_t>(Size));
    try {
        DecompressStream(m, Limit);
    } catch (const EZDecompressionError&) {
        return 0;
    }
    if (m.Size() > Limit)
        std::abort();
    const std::string plain(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
    CompressStream(m);
    DecompressStream(m, Limit);
    if (std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())) != plain)
        std::abort();
    return 0;
}
