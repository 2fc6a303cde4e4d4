// rastertool ico info FILE: the type and images of an icon or cursor file.
// rastertool ico extract FILE I OUT.bmp: image I as a 32-bit BMP, alpha in the fourth byte.
// rastertool ico make OUT.ico|OUT.cur IN...: one image per BMP or PNG input (32-bit inputs
// with alpha become 32-bit entries).
// rastertool ani info FILE: the frames and steps of an animated cursor.
// rastertool pal copy IN OUT: a palette read from any file the palette reader takes, written
// by OUT's extension.
#include <cstdio>

#include "formats/icos.h"
#include "formats/palman.h"
#include "platform/classes.h"
#include "platform/lebytes.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "raster/dibsfc.h"
#include "tests/rastertool/imagefiles.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

std::vector<uint8_t> ReadFile(const std::string& FileName)
{
    kv::TMemoryStream m;
    m.LoadFromFile(FileName);
    return std::vector<uint8_t>(m.Memory(), m.Memory() + m.Size());
}

int IcoInfo(const std::string& FileName)
{
    const std::vector<uint8_t> bytes = ReadFile(FileName);
    const kv::TIconDirectory dir = kv::ReadIconDirectory(bytes.data(), bytes.size());
    std::printf("type %d count %d\n", dir.Header.Type, dir.Header.Count);
    for (size_t i = 0; i < dir.Entries.size(); ++i) {
        const kv::TIconImageInfo info = kv::GetIconImageInfo(bytes.data(), bytes.size(), dir.Entries[i]);
        const bool cursor = dir.Header.Type == 2;
        std::printf("image %d %d %d %d hotspot %d %d\n", int(i), info.Width, info.Height, info.BitCount,
                    cursor ? dir.Entries[i].Planes : 0, cursor ? dir.Entries[i].BitCount : 0);
    }
    return 0;
}

int IcoExtract(const std::string& FileName, int Index, const std::string& Out)
{
    const std::vector<uint8_t> bytes = ReadFile(FileName);
    kv::TDIBSurface image;
    kv::TPixelKey transparent = kv::NoPixelValue;
    kv::LoadIconFromBytes(image, bytes.data(), bytes.size(), Index, transparent, true, nullptr, nullptr);
    kv::TDIBSurface out;
    out.AssignDIB(image);
    out.FreeAlphaPlane();
    out.ConvertDepth(0, 32, 255, false);
    for (int y = 0; y < out.Height; ++y) {
        uint8_t* p = out.GetScanLine(y);
        const uint8_t* a = image.HasAlphaPlane() ? image.GetAlphaPlane()->GetScanLineReadOnly(y) : nullptr;
        for (int x = 0; x < out.Width; ++x)
            p[4 * x + 3] = a ? a[x] : 255;
    }
    kv::SaveFileSafely(Out, [&](kv::TStream& S) { out.SaveToStream(S); });
    return 0;
}

int IcoMake(const std::string& Out, const Args& Inputs)
{
    kv::TIcoList list;
    for (const std::string& in : Inputs) {
        kv::TDIB bitmap;
        LoadImageFile(bitmap, in);
        kv::TIcoData* item = list.Add();
        item->Image->AssignDIB(bitmap);
        if (bitmap.BitCount == 32) {
            // The fourth bytes are the alpha of a 32-bit entry when any is set.
            kv::TDIBSurface& img = *item->Image;
            bool any = false;
            for (int y = 0; y < img.Height && !any; ++y) {
                const uint8_t* p = img.GetScanLineReadOnly(y);
                for (int x = 0; x < img.Width && !any; ++x)
                    any = p[4 * x + 3] != 0;
            }
            if (any) {
                img.CreateAlphaPlane();
                for (int y = 0; y < img.Height; ++y) {
                    const uint8_t* p = img.GetScanLineReadOnly(y);
                    uint8_t* a = img.GetAlphaPlane()->GetScanLine(y);
                    for (int x = 0; x < img.Width; ++x)
                        a[x] = p[4 * x + 3];
                }
                item->Alpha32 = true;
            }
        }
    }
    list.SaveToFile(Out);
    return 0;
}

int Ico(const Args& args)
{
    if (args.size() == 2 && args[0] == "info")
        return IcoInfo(args[1]);
    if (args.size() == 4 && args[0] == "extract")
        return IcoExtract(args[1], ParseDecimal(args[2]), args[3]);
    if (args.size() >= 3 && args[0] == "make")
        return IcoMake(args[1], Args(args.begin() + 2, args.end()));
    throw kv::EInvalidArgument("usage: ico info FILE | ico extract FILE I OUT.bmp | ico make OUT IN...");
}

int Ani(const Args& args)
{
    if (args.size() != 2 || args[0] != "info")
        throw kv::EInvalidArgument("usage: ani info FILE");
    kv::TAniList list;
    list.LoadFromFile(args[1]);
    std::printf("frames %d steps %d\n", list.GetCount(), int(list.Sequence.size()));
    for (size_t i = 0; i < list.Sequence.size(); ++i)
        std::printf("step %d frame %d rate %d\n", int(i), list.Sequence[i],
                    i < list.Rates.size() ? list.Rates[i] : int(list.Header.DefaultRate));
    return 0;
}

// Messages of the palette reader go to stderr and fail the command; they are taken while the
// command runs, whether or not the program runs without a user.
struct TPrintingBoxes : kv::TMessageBoxes {
    TPrintingBoxes() : previous_(kv::SetMessageBoxes(this)), nonInteractive_(kv::IsNonInteractive())
    {
        kv::SetNonInteractive(false);
    }
    ~TPrintingBoxes() override
    {
        kv::SetMessageBoxes(previous_);
        kv::SetNonInteractive(nonInteractive_);
    }
    int Show(const kv::TMessageBoxRequest& Request) override
    {
        std::fprintf(stderr, "%s\n", Request.Text.c_str());
        Shown = true;
        return Request.Default;
    }
    bool Shown = false;

private:
    kv::TMessageBoxes* previous_;
    bool nonInteractive_;
};

int Pal(const Args& args)
{
    if (args.size() != 3 || args[0] != "copy")
        throw kv::EInvalidArgument("usage: pal copy IN OUT");
    TPrintingBoxes boxes;
    kv::TPaletteMan palette;
    palette.LoadFromFile(args[1]);
    if (!boxes.Shown)
        palette.SaveToFile(args[2]);
    return boxes.Shown ? 1 : 0;
}

const Registrar regIco("ico", "info FILE | extract FILE I OUT.bmp | make OUT.ico|OUT.cur IN...  (icon and cursor files)",
                       Ico);
const Registrar regAni("ani", "info FILE  (frames and steps of an animated cursor)", Ani);
const Registrar regPal("pal", "copy IN OUT  (a palette from any file, written by OUT's extension)", Pal);

}  // namespace
}  // namespace rastertool
