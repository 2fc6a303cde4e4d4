// A second start's hand-over as the running instance reads it: the frame, then the lines.
// Whatever arrives, the receiver keeps only absolute paths without control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/startup.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv;
using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    std::string text;
    const int state = UnframeHandOver(bytes, text);
    Check(state >= -1 && state <= 1);
    if (state == 1)
        Check(text.size() <= MaxHandOverBytes && text.size() + 4 <= Size);
    for (std::string_view input : {bytes, std::string_view(text)})
        for (const std::string& path : ParseHandOverText(input)) {
            Check(!path.empty() && path[0] == '/');
            for (unsigned char c : path)
                Check(c >= 0x20 && c != 0x7F);
        }
    return 0;
}
