// rastertool gif info FILE: the logical screen, the global table's size, the loop count
// and one line per frame that has pixels. rastertool gif indices FILE N OUT.bmp: frame N's
// indices as an 8-bit BMP with the frame's effective colour table. rastertool gif copy IN
// OUT [--optimize]: reads the block tree and writes it again, with --optimize as make does.
// rastertool gif render FILE N OUT.bmp: the screen as the animation painter shows it after
// frame N, on a transparent canvas, as a 32-bit BMP whose fourth byte is 255 where a frame
// covered the pixel. rastertool gif make OUT.gif [--delay CS] [--loop N] [--optimize]
// IN.bmp...: one frame per bitmap.
#include <cstdio>
#include <cstdlib>

#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"
#include "formats/surfacefile.h"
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

// The optimisation of --optimize: one shared table where the frames allow it, then
// each frame cut to what changes.
void Optimize(kv::TGIFImage& Image)
{
    const bool shared = Image.PruneColorTables();
    Image.ReduceSize(shared ? 31 : 23, 0);
}

int Copy(const Args& A)
{
    const bool optimize = A.size() == 3 && A[2] == "--optimize";
    if (A.size() != 2 && !optimize)
        throw kv::EInvalidArgument("gif copy IN OUT [--optimize]");
    kv::TGIFImage image;
    LoadGif(image, A[0]);
    if (optimize)
        Optimize(image);
    image.SaveToFile(A[1]);
    return 0;
}

// Painters here never wait: the screen after frame N is what matters, not when it shows.
class TInstantClock : public kv::TGIFClock {
public:
    int64_t Now() override { return 0; }
    bool Wait(kv::TGIFWakeEvent&, int64_t) override { return false; }
    void Sleep(int64_t) override {}
};

int Render(const Args& A)
{
    if (A.size() != 3)
        throw kv::EInvalidArgument("gif render FILE N OUT.bmp");
    kv::TGIFImage image;
    LoadGif(image, A[0]);
    // N counts the frames with pixels, as gif info lists them.
    const auto frames = PixelFrames(image);
    const long n = std::strtol(A[1].c_str(), nullptr, 10);
    if (n < 0 || size_t(n) >= frames.size())
        throw kv::EInvalidArgument("no frame " + A[1]);
    const int last = image.Images.IndexOf(frames[size_t(n)]);
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0)
        throw kv::EInvalidArgument("empty screen");
    TInstantClock clock;
    image.Clock = &clock;
    kv::TDIBSurface canvas;
    canvas.SetSize(image.GetWidth(), image.GetHeight(), 32);
    canvas.FillRect(kv::Rect(0, 0, canvas.Width, canvas.Height), 0);
    image.OnAfterPaint = [last](kv::TGIFPainter* P) {
        if (P->GetCurrentFrame() >= last)
            P->Halt();
    };
    image.StartPainter(nullptr, canvas, kv::goTransparent | kv::goAnimate,
                       kv::Rect(0, 0, canvas.Width, canvas.Height));
    canvas.SaveToFile(A[2]);
    return 0;
}

int Make(const Args& A)
{
    int delay = -1, loop = -1;
    bool optimize = false;
    std::string out;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < A.size(); ++i) {
        if (A[i] == "--delay" && i + 1 < A.size())
            delay = int(std::strtol(A[++i].c_str(), nullptr, 10));
        else if (A[i] == "--loop" && i + 1 < A.size())
            loop = int(std::strtol(A[++i].c_str(), nullptr, 10));
        else if (A[i] == "--optimize")
            optimize = true;
        else if (out.empty())
            out = A[i];
        else
            inputs.push_back(A[i]);
    }
    if (out.empty() || inputs.empty() || delay > 65535 || loop > 65535)
        throw kv::EInvalidArgument("gif make OUT.gif [--delay CS] [--loop N] [--optimize] IN.bmp...");
    kv::TGIFImage image;
    for (const std::string& in : inputs) {
        kv::TDIBSurface bmp;
        bmp.LoadFromFile(in);
        // True-colour bitmaps are quantised as documents saved as GIF are.
        kv::AssignToGIF(bmp, image, kv::NoPixelValue);
        const int i = image.Images.GetCount() - 1;
        kv::TGIFSubImage* f = image.Images.GetImage(i);
        if (i == 0 && loop >= 0) {
            auto ext = std::make_unique<kv::TGIFAppExtNSLoop>(f);
            ext->Loops = uint16_t(loop);
            f->Extensions.Append(std::move(ext));
        }
        if (delay >= 0) {
            auto gce = std::make_unique<kv::TGIFGraphicControlExtension>(f);
            gce->SetDelayTime(delay);
            f->Extensions.Append(std::move(gce));
        }
    }
    if (optimize)
        Optimize(image);
    image.SaveToFile(out);
    return 0;
}

int Gif(const Args& A)
{
    if (A.empty())
        throw kv::EInvalidArgument("gif info|indices|copy|render|make ...");
    const Args rest(A.begin() + 1, A.end());
    if (A[0] == "info")
        return Info(rest);
    if (A[0] == "indices")
        return Indices(rest);
    if (A[0] == "copy")
        return Copy(rest);
    if (A[0] == "render")
        return Render(rest);
    if (A[0] == "make")
        return Make(rest);
    throw kv::EInvalidArgument("unknown gif command " + A[0]);
}

const Registrar reg("gif", "info FILE | indices FILE N OUT.bmp | copy IN OUT [--optimize] | render FILE N OUT.bmp | make OUT.gif [--delay CS] [--loop N] [--optimize] IN.bmp...", Gif);

}  // namespace
}  // namespace rastertool
