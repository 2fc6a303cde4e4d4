// rastertool gif info FILE: the logical screen, the global table's size, the loop count
// and one line per frame that has pixels. rastertool gif indices FILE N OUT.bmp: frame N's
// indices as an 8-bit BMP with the frame's effective colour table. rastertool gif copy IN
// OUT: reads the block tree and writes it again.
#include <cstdio>
#include <cstdlib>

#include "formats/gifimage.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

void LoadGif(kv::TGIFImage& Image, const std::string& FileName)
{
    kv::TFileStream Stream(FileName, kv::TFileMode::fmOpenRead);
    Image.LoadFromStream(Stream);
}

std::vector<kv::TGIFSubImage*> PixelFrames(kv::TGIFImage& Image)
{
    std::vector<kv::TGIFSubImage*> frames;
    for (int i = 0; i < Image.Images.GetCount(); ++i)
        if (!Image.Images.GetImage(i)->HasNoPixels())
            frames.push_back(Image.Images.GetImage(i));
    return frames;
}

int LoopCount(kv::TGIFImage& Image)
{
    for (int i = 0; i < Image.Images.GetCount(); ++i) {
        kv::TGIFSubImage* f = Image.Images.GetImage(i);
        for (int e = 0; e < f->Extensions.GetCount(); ++e)
            if (auto* loop = dynamic_cast<kv::TGIFAppExtNSLoop*>(f->Extensions.GetExtension(e)))
                return loop->Loops;
    }
    return -1;
}

int Info(const Args& A)
{
    if (A.size() != 1)
        throw kv::EInvalidArgument("gif info FILE");
    kv::TGIFImage image;
    LoadGif(image, A[0]);
    std::printf("screen %d %d global %d loop %d\n", image.GetWidth(), image.GetHeight(),
                image.GlobalTable().GetCount(), LoopCount(image));
    const auto frames = PixelFrames(image);
    for (size_t i = 0; i < frames.size(); ++i) {
        kv::TGIFSubImage* f = frames[i];
        const kv::TGIFGraphicControlExtension* gce = f->GetGraphicControl();
        std::printf("frame %zu %d %d %d %d local %d interlace %d delay %d disposal %d transparent %d\n", i,
                    f->GetLeft(), f->GetTop(), f->GetWidth(), f->GetHeight(), f->ColorMap.GetCount(),
                    f->InterlaceFlag() ? 1 : 0, gce ? gce->DelayTime() : 0, gce ? gce->DisposalMethod() : 0,
                    f->IsTransparent() && gce ? gce->TransparentIndex() : -1);
    }
    return 0;
}

int Indices(const Args& A)
{
    if (A.size() != 3)
        throw kv::EInvalidArgument("gif indices FILE N OUT.bmp");
    kv::TGIFImage image;
    LoadGif(image, A[0]);
    const auto frames = PixelFrames(image);
    const long n = std::strtol(A[1].c_str(), nullptr, 10);
    if (n < 0 || size_t(n) >= frames.size())
        throw kv::EInvalidArgument("no frame " + A[1]);
    kv::TGIFSubImage* f = frames[size_t(n)];
    kv::TDIB bmp;
    bmp.SetSize(f->GetWidth(), f->GetHeight(), 8);
    kv::TGIFColorMap& table = f->EffectiveTable();
    for (int i = 0; i < table.GetCount(); ++i) {
        const kv::TGIFRGB& e = table.Entry(i);
        bmp.ColorTable[size_t(i)] = kv::TRGBQuad{e.Blue, e.Green, e.Red, 0};
    }
    bmp.ApplyColorTable();
    for (int y = 0; y < f->GetHeight(); ++y)
        std::copy(f->Row(y), f->Row(y) + f->GetWidth(), bmp.GetScanLine(y));
    bmp.SaveToFile(A[2]);
    return 0;
}

int Copy(const Args& A)
{
    if (A.size() != 2)
        throw kv::EInvalidArgument("gif copy IN OUT");
    kv::TGIFImage image;
    LoadGif(image, A[0]);
    kv::TFileStream out(A[1], kv::TFileMode::fmCreate);
    image.SaveToStream(out);
    return 0;
}

int Gif(const Args& A)
{
    if (A.empty())
        throw kv::EInvalidArgument("gif info|indices|copy ...");
    const Args rest(A.begin() + 1, A.end());
    if (A[0] == "info")
        return Info(rest);
    if (A[0] == "indices")
        return Indices(rest);
    if (A[0] == "copy")
        return Copy(rest);
    throw kv::EInvalidArgument("unknown gif command " + A[0]);
}

const Registrar reg("gif", "info FILE | indices FILE N OUT.bmp | copy IN OUT", Gif);

}  // namespace
}  // namespace rastertool
