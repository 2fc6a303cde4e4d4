// rastertool stack [--opacity N] [--bg RRGGBB] OUT IN...: builds a frame's layer stack over a
// canvas of the first file's size and depth, adds every BMP file as a layer (a 32-bit file's
// fourth bytes become its alpha plane, alpha in effect), composites it by the stack's rules and
// writes the composite as a BMP file. --opacity sets the opacity of every layer above the
// first; --bg the document's background colour.
#include <cstdio>
#include <string>

#include "document/cgs.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "tests/rastertool/rastertool.h"

namespace rastertool {
namespace {

int ToInt(const std::string& s, int Base = 10)
{
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(s, &used, Base);
    } catch (...) {
        used = 0;
    }
    if (used == 0 || used != s.size())
        throw kv::EInvalidArgument("not a number: " + s);
    return int(v);
}

void LoadLayer(kv::TFastLayer& Layer, const std::string& FileName)
{
    kv::TDIB bitmap;
    kv::TFileStream in(FileName, kv::TFileMode::fmOpenRead);
    bitmap.LoadFromStream(in);
    if (bitmap.GetEmpty())
        throw kv::EInvalidGraphic("empty file: " + FileName);
    kv::TDIBSurface& s = *Layer.Surface;
    s.AssignDIB(bitmap);
    if (bitmap.BitCount == 32) {
        s.AlphaFromDIB32(bitmap);
        Layer.AlphaOn = true;
    }
}

int Stack(const Args& args)
{
    int opacity = 255;
    bool hasBg = false;
    uint32_t bg = 0;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--opacity" || args[i] == "--bg") && i + 1 < args.size()) {
            if (args[i] == "--opacity")
                opacity = ToInt(args[++i]);
            else {
                const std::string& v = args[++i];
                if (v.size() != 6)
                    throw kv::EInvalidArgument("not a colour RRGGBB: " + v);
                bg = uint32_t(ToInt(v, 16));
                hasBg = true;
            }
        } else
            files.push_back(args[i]);
    }
    if (files.size() < 2 || opacity < 0 || opacity > 255)
        throw kv::EInvalidArgument("usage: rastertool stack [--opacity 0..255] [--bg RRGGBB] OUT IN...");

    kv::TFrameList doc;
    kv::TFastLayerList& stack = *doc.AddFrame(false)->Layers;
    if (hasBg)
        doc.BGColor = kv::TColor(kv::SwapRedBlue(bg));
    stack.DeleteLayer(0);
    for (size_t i = 1; i < files.size(); ++i) {
        auto layer = std::make_unique<kv::TFastLayer>(&stack);
        LoadLayer(*layer, files[i]);
        kv::TDIBSurface& s = *layer->Surface;
        if (i == 1) {
            stack.SetSize(s.Width, s.Height, s.GetColorDepth());
            stack.Base->Surface->ColorTable = s.ColorTable;
            stack.Base->Surface->ApplyColorTable();
        } else if (s.GetColorDepth() != stack.GetBpp()) {
            // A layer of another depth is brought to the canvas depth and palette.
            kv::TDIBSurface converted;
            converted.SetSize(s.Width, s.Height, stack.GetBpp());
            converted.ColorTable = stack.Base->Surface->ColorTable;
            converted.ApplyColorTable();
            converted.DrawConverted(0, 0, s, kv::NoPixelValue);
            if (s.HasAlphaPlane()) {
                converted.CreateAlphaPlane();
                converted.LoadAlphaPlane(*s.GetAlphaPlane());
            }
            s.AssignDIB(converted);
        }
        layer->Name = kv::Format("Layer%zu", i);
        if (i > 1)
            layer->SetAlpha(opacity);
        stack.AppendLayer(std::move(layer));
    }
    stack.UpdateComposite();
    kv::SaveFileSafely(files[0], [&](kv::TStream& S) { stack.Base->Surface->SaveToStream(S); });
    return 0;
}

const Registrar reg("stack", "[--opacity N] [--bg RRGGBB] OUT IN...  (composite of the files as layers)", Stack);

}  // namespace
}  // namespace rastertool
