// Feeds bytes to the GIF reader; whatever it keeps has every frame's rows read, and when it
// can be written again (indices within their tables) it must read back with the same frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gifimage.h"
#include "platform/classes.h"

namespace {

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

struct TFrameData {
    int W, H;
    bool Interlaced;
    std::vector<uint8_t> Pixels;
    bool operator==(const TFrameData&) const = default;
};

std::vector<TFrameData> PixelFrames(kv::TGIFImage& Image)
{
    std::vector<TFrameData> out;
    for (int i = 0; i < Image.Images.GetCount(); ++i) {
        kv::TGIFSubImage* f = Image.Images.GetImage(i);
        if (f->HasNoPixels())
            continue;
        TFrameData d{f->GetWidth(), f->GetHeight(), f->InterlaceFlag(), {}};
        for (int y = 0; y < f->GetHeight(); ++y)
            d.Pixels.insert(d.Pixels.end(), f->Row(y), f->Row(y) + f->GetWidth());
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    kv::TGIFImage image;
    image.OnWarning = [](int, const std::string&) {};
    // Frames of a few million pixels cover every path; larger ones only cost time.
    image.ByteBudget = int64_t(1) << 22;
    kv::TBytesStream in(Data, int64_t(Size));
    try {
        image.LoadFromStream(in);
    } catch (const kv::GIFException&) {
        // The frames read before the failure stay and are exercised too.
    }
    const std::vector<TFrameData> frames = PixelFrames(image);
    for (const int compression : {0, 1}) {
        image.Compression = uint8_t(compression);
        kv::TMemoryStream out;
        try {
            image.SaveToStream(out);
        } catch (const kv::GIFException&) {
            return 0;  // indices beyond their table cannot be written
        }
        kv::TGIFImage again;
        again.ByteBudget = image.ByteBudget;
        out.SetPosition(0);
        again.LoadFromStream(out);
        Check(PixelFrames(again) == frames);
    }
    return 0;
}
