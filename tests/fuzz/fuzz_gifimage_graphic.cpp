// Feeds bytes to the GIF image as a picture: after reading, its frames are played onto a
// canvas with their disposals, drawn scaled, reduced in size and given one colour table;
// none of it may fail other than by a GIF error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"
#include "platform/clipboard.h"

namespace {

class TInstantClock : public kv::TGIFClock {
public:
    int64_t Now() override { return 0; }
    bool Wait(kv::TGIFWakeEvent&, int64_t) override { return false; }
    void Sleep(int64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    kv::TMemoryClipboard clip;
    clip.SetData("image/gif", std::vector<uint8_t>(Data, Data + Size));
    kv::TGIFImage image;
    image.ByteBudget = int64_t(1) << 24;  // within the fuzzer's memory limit
    try {
        image.PasteFromClipboard(clip);
    } catch (const kv::Exception&) {
    }
    int64_t pixels = 0;
    for (int i = 0; i < image.Images.GetCount(); ++i)
        pixels += int64_t(image.Images.GetImage(i)->GetWidth()) * image.Images.GetImage(i)->GetHeight();
    if (image.GetEmpty() || pixels > 1 << 20 || int64_t(image.GetWidth()) * image.GetHeight() > 1 << 20 ||
        image.GetWidth() == 0 || image.GetHeight() == 0)
        return 0;
    TInstantClock clock;
    image.Clock = &clock;
    try {
        kv::TDIBSurface canvas;
        canvas.SetSize(image.GetWidth(), image.GetHeight(), 32);
        image.OnAfterPaint = [](kv::TGIFPainter* P) {
            if (P->GetCurrentFrame() > 64)
                P->Halt();
        };
        image.StartPainter(nullptr, canvas, kv::goAnimate | kv::goTransparent | kv::goClearOnLoop,
                           kv::Rect(0, 0, canvas.Width, canvas.Height));
        kv::TDIBSurface small;
        small.SetSize(7, 5, 24);
        image.Draw(small, kv::Rect(-3, 1, 9, 4));
        image.DrawOptions = uint16_t((image.DrawOptions | kv::goDither | kv::goTile) & ~kv::goAutoDither);
        for (int i = 0; i < image.Images.GetCount(); ++i)
            image.Images.GetImage(i)->ReleaseBitmap();
        image.Draw(small, kv::Rect(0, 0, 7, 5));
        image.FirstFrameBitmap();
    } catch (const kv::Exception&) {
    }
    try {
        image.PruneColorTables();
        image.ReduceSize(31, 0);
        kv::TMemoryStream out;
        image.SaveToStream(out);
    } catch (const kv::Exception&) {
    }
    return 0;
}
