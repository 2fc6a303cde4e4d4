// Feeds bytes to the layer clipboard's readers: as the private layer block (pixels, mask,
// properties) and as the standard bitmap read into a 4-bit layer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cgs.h"
#include "platform/clipboard.h"
#include "platform/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static kv::TMemoryClipboard board;
    kv::SetClipboard(&board);
    const std::vector<uint8_t> bytes(Data, Data + Size);
    board.Clear();
    board.SetData(std::string(kv::ClipNameLayer), bytes);
    try {
        kv::TFastLayer layer;
        kv::TDIBSurface mask;
        layer.LoadFromClipboard(&mask);
    } catch (const kv::Exception&) {
    }
    board.Clear();
    board.SetData(std::string(kv::ClipNameDIB), bytes);
    try {
        kv::TFastLayer layer;
        layer.Surface->SetSize(1, 1, 4);
        layer.LoadFromClipboardDIB();
    } catch (const kv::Exception&) {
    }
    return 0;
}
