// Feeds bytes to the frame clipboard's readers: pasted with and without resizing into a
// small document, and merged into it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/cgs_native.h"
#include "platform/clipboard.h"

namespace {

void MakeDocument(kv::TFrameList& Doc)
{
    kv::TFrame& f = *Doc.AddFrame(false);
    f.Layers->SetSize(4, 3, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static kv::TMemoryClipboard board;
    kv::SetClipboard(&board);
    // Small damaged blocks must not make the readers allocate much.
    kv::NativeLoadByteBudget = int64_t(1) << 24;
    board.Clear();
    board.SetData(std::string(kv::ClipNameDoc), std::vector<uint8_t>(Data, Data + Size));
    for (int mode = 0; mode < 3; ++mode) {
        try {
            kv::TFrameList doc;
            MakeDocument(doc);
            kv::TFrameListHeader h;
            int w, hgt, bpp;
            if (mode == 2)
                doc.PasteFramesOver(0, w, hgt, bpp);
            else
                doc.PasteFrames(1, h, mode == 1, mode == 1);
        } catch (const kv::Exception&) {
        }
    }
    return 0;
}
