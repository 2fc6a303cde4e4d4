// rastertool vsk: native documents.
//   vsk build OUT.vsk [--name TEXT] FRAME...
//                                each FRAME a comma-separated list of BMP files, bottom layer
//                                first (layer names from the file names), named by the --name
//                                before it (none: unnamed); the document takes
//                                the first file's size and depth, the other files must have
//                                that size and are converted to that depth, and a 32-bit
//                                file's fourth bytes become the layer's alpha plane
//   vsk info FILE                the version, then one line per frame and per layer
//   vsk frame FILE N OUT.bmp     frame N's composite as a BMP file
//   vsk layer FILE N L OUT.bmp   layer L of frame N (bottom layer 0) as a BMP file
//   vsk copy IN OUT              loads and saves a document
// Errors print the system's message; a damaged later frame warns on stderr.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/cgs.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

void LoadDocument(kv::TFrameList& Doc, const std::string& FileName)
{
    Doc.LoadFromFile(FileName);
}

std::string LayerName(const std::string& FileName)
{
    std::string n = FileName.substr(FileName.rfind('/') + 1);
    const size_t dot = n.rfind('.');
    return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

int Build(const Args& args)
{
    if (args.size() < 2)
        throw kv::EInvalidArgument("usage: rastertool vsk build OUT.vsk [--name TEXT] FRAME...");
    kv::TFrameList doc;
    int width = 0, height = 0, depth = 0;
    kv::TColorTable palette{};
    std::string name;
    bool named = false;
    for (size_t f = 1; f < args.size(); ++f) {
        if (args[f] == "--name") {
            if (f + 1 >= args.size())
                throw kv::EInvalidArgument("missing value after --name");
            name = args[++f];
            named = true;
            continue;
        }
        kv::TFrame* frame = doc.AddFrame(false);
        if (named)
            frame->Name = std::exchange(name, std::string());
        named = false;
        kv::TFastLayerList& stack = *frame->Layers;
        stack.DeleteLayer(0);
        for (const std::string& file : SplitCommas(args[f])) {
            kv::TDIB bitmap;
            kv::TFileStream in(file, kv::TFileMode::fmOpenRead);
            bitmap.LoadFromStream(in);
            if (bitmap.GetEmpty())
                throw kv::EInvalidGraphic("empty file: " + file);
            if (depth == 0) {
                width = bitmap.Width;
                height = bitmap.Height;
                depth = kv::GetDIBColorDepth(bitmap);
                palette = bitmap.ColorTable;
                stack.SetSize(width, height, depth);
                stack.Base->Surface->ColorTable = palette;
                stack.Base->Surface->ApplyColorTable();
            }
            if (bitmap.Width != width || bitmap.Height != height)
                throw kv::EInvalidGraphic(kv::Format("%s is %d x %d, not %d x %d", file.c_str(), bitmap.Width,
                                                     bitmap.Height, width, height));
            auto layer = std::make_unique<kv::TFastLayer>(&stack);
            layer->Name = LayerName(file);
            kv::TDIBSurface& s = *layer->Surface;
            s.SetSize(width, height, depth);
            s.ColorTable = palette;
            s.ApplyColorTable();
            if (kv::GetDIBColorDepth(bitmap) == depth && (depth > 8 || bitmap.ColorTable == palette))
                s.DrawDIB(0, 0, bitmap);
            else
                s.DrawConverted(0, 0, bitmap, kv::NoPixelValue);
            if (bitmap.BitCount == 32) {
                s.AlphaFromDIB32(bitmap);
                layer->AlphaOn = true;
            }
            stack.AppendLayer(std::move(layer));
        }
        stack.UpdateComposite();
    }
    if (doc.GetCount() == 0)
        throw kv::EInvalidArgument("usage: rastertool vsk build OUT.vsk [--name TEXT] FRAME...");
    doc.SaveToFile(args[0]);
    return 0;
}

int FileVersion(const std::string& FileName)
{
    kv::TFileStream in(FileName, kv::TFileMode::fmOpenRead);
    char m[8] = {};
    const int64_t n = in.Read(m, 8);
    if (n >= 8 && std::memcmp(m, "VaskX", 5) == 0)
        return (m[5] - '0') * 100 + (m[6] - '0') * 10 + (m[7] - '0');
    if (n >= 7 && std::memcmp(m, "Vask", 4) == 0)
        return (m[4] - '0') * 100 + (m[5] - '0') * 10 + (m[6] - '0');
    return 0;
}

int Info(const Args& args)
{
    if (args.size() != 1)
        throw kv::EInvalidArgument("usage: rastertool vsk info FILE");
    kv::TFrameList doc;
    LoadDocument(doc, args[0]);
    std::printf("version: %d\nframes: %d\n", FileVersion(args[0]), doc.GetCount());
    for (int f = 0; f < doc.GetCount(); ++f) {
        kv::TFrame& frame = *doc.GetFrame(f);
        std::printf("frame %d: name \"%s\", delay %d, disposal %d, transparent %lld, layers %d\n", f,
                    frame.Name.c_str(), frame.Delay, frame.Disposal, static_cast<long long>(frame.TransColor),
                    frame.Layers->GetRealCount());
        for (int l = 0; l < frame.Layers->GetRealCount(); ++l) {
            auto& layer = static_cast<kv::TFastLayer&>(*frame.Layers->GetRealLayer(l));
            const kv::TDIBSurface& s = *layer.Surface;
            std::printf("  layer %d: name \"%s\", %d x %d, %d bits, visible %d, alpha %s\n", l, layer.Name.c_str(),
                        s.Width, s.Height, kv::GetDIBColorDepth(s), layer.Visible ? 1 : 0,
                        s.HasAlphaPlane() ? (layer.AlphaOn ? "on" : "off") : "none");
        }
    }
    return 0;
}

// An index of the command line below Count, or the error What followed by the text.
int ToIndex(const std::string& Text, int Count, const char* What)
{
    char* end = nullptr;
    const long n = std::strtol(Text.c_str(), &end, 10);
    if (Text.empty() || *end != '\0' || n < 0 || n >= Count)
        throw kv::EInvalidArgument(What + Text);
    return int(n);
}

int Frame(const Args& args)
{
    if (args.size() != 3)
        throw kv::EInvalidArgument("usage: rastertool vsk frame FILE N OUT.bmp");
    kv::TFrameList doc;
    LoadDocument(doc, args[0]);
    kv::TFrame* frame = doc.GetFrame(ToIndex(args[1], doc.GetCount(), "no frame "));
    frame->Layers->UpdateComposite();
    kv::SaveFileSafely(args[2], [&](kv::TStream& S) { frame->Layers->Base->Surface->SaveToStream(S); });
    return 0;
}

int Layer(const Args& args)
{
    if (args.size() != 4)
        throw kv::EInvalidArgument("usage: rastertool vsk layer FILE N L OUT.bmp");
    kv::TFrameList doc;
    LoadDocument(doc, args[0]);
    const int n = ToIndex(args[1], doc.GetCount(), "no frame ");
    kv::TFastLayerList& layers = *doc.GetFrame(n)->Layers;
    const int l = ToIndex(args[2], layers.GetRealCount(), "no layer ");
    const auto& layer = static_cast<kv::TFastLayer&>(*layers.GetRealLayer(l));
    kv::SaveFileSafely(args[3], [&](kv::TStream& S) { layer.Surface->SaveToStream(S); });
    return 0;
}

int Copy(const Args& args)
{
    if (args.size() != 2)
        throw kv::EInvalidArgument("usage: rastertool vsk copy IN OUT");
    kv::TFrameList doc;
    LoadDocument(doc, args[0]);
    doc.SaveToFile(args[1]);
    return 0;
}

int Vsk(const Args& args)
{
    const std::string op = args.empty() ? std::string() : args[0];
    const Args rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (op == "build")
        return Build(rest);
    if (op == "info")
        return Info(rest);
    if (op == "frame")
        return Frame(rest);
    if (op == "layer")
        return Layer(rest);
    if (op == "copy")
        return Copy(rest);
    throw kv::EInvalidArgument("usage: rastertool vsk build|info|frame|layer|copy ...");
}

const Registrar regVsk("vsk", "build OUT.vsk [--name TEXT] FRAME... | info FILE | frame FILE N OUT.bmp | layer FILE N L OUT.bmp | copy IN OUT  "
                       "(native documents)",
                       Vsk);

}  // namespace
}  // namespace rastertool
