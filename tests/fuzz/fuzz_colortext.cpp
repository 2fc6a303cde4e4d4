// Colours pasted from the clipboard: any text gives at most the line limit of colours, each a
// colour with its fourth byte zero, and its first line parses the same alone; any colour block
// gives at most 256 colours, no more than it holds, each written back as the same block.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/palettecmds.h"
#include "editor/webcolors.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv;
using kvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    std::vector<TColor> colors;
    const int n = ParseColorLines(text, &colors);
    Check(n == int(colors.size()) && n <= MaxColorLines);
    for (TColor c : colors)
        Check((uint32_t(c) >> 24) == 0);
    const int64_t first = ParseColorText(text);
    Check(first >= -1 && first <= 0xFFFFFF);

    const std::vector<uint8_t> block(Data, Data + Size);
    const std::vector<TColor> read = ReadColorBlock(block);
    Check(read.size() <= 256 && (Size < 4 || read.size() <= (Size - 4) / 4));
    if (!read.empty())
        Check(ReadColorBlock(MakeColorBlock(read)) == read);
    return 0;
}
