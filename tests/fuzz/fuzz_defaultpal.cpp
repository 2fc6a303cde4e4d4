// "default.pal" as the main window reads it: any text leaves a whole table, and a table that
// was read writes back and reads again to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/defaultpal.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv;
using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    THighColorTable table = MakeHighColorTable();
    if (!ParseDefaultPalette(std::string_view(reinterpret_cast<const char*>(Data), Size), table))
        return 0;
    std::string text = "JASC-PAL\r\n0100\r\n256\r\n";
    for (const TRGBQuad& q : table)
        text += std::to_string(q.rgbRed) + " " + std::to_string(q.rgbGreen) + " " + std::to_string(q.rgbBlue) + "\r\n";
    THighColorTable again{};
    Check(ParseDefaultPalette(text, again));
    Check(again == table);
    return 0;
}
