// Feeds bytes to Edit > Paste as the private layer block and as the standard bitmap: the
// reader either raises or gives an image whose mask fits it, and a paste that raises leaves
// the document's layers as they were.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "commands/clipcmds.h"
#include "platform/clipboard.h"
#include "platform/sysutils.h"
#include "shell/context.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static kv::TMemoryClipboard board;
    kv::SetClipboard(&board);
    const std::vector<uint8_t> bytes(Data, Data + Size);
    for (std::string_view format : {kv::ClipNameLayer, kv::ClipNameDIB}) {
        board.Clear();
        board.SetData(std::string(format), bytes);
        try {
            kv::TClipImage clip;
            if (kv::ReadClipImage(board, clip)) {
                kvfuzz::Check(!clip.Image.GetEmpty());
                kvfuzz::Check(clip.Mask.GetEmpty() ||
                              (clip.Mask.Width == clip.Image.Width && clip.Mask.Height == clip.Image.Height));
            }
        } catch (const kv::Exception&) {
        }
        kv::TFrameList document;
        document.AddFrame(false)->Layers->SetSize(4, 4, 8);
        kv::TFastLayerList& stack = *document.GetFrame(0)->Layers;
        if (stack.GetRealCount() == 0)
            stack.AddLayer(true, false);
        kv::TCommandContext context;
        context.ActiveFrames = &document;
        context.ActiveLayers = &stack;
        context.CurLayerIndex = stack.IndexOfRealLayer(0);
        kv::TImageCommandHost host;
        const int count = stack.GetCount();
        try {
            kv::PasteFromClipboard(context, host, kv::TRect{0, 0, 4, 4});
        } catch (const kv::Exception&) {
            kvfuzz::Check(stack.GetCount() == count && document.GetUndoCount() == 0);
        }
    }
    return 0;
}
