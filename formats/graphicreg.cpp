// GraphicReg: the registry of picture classes.
#include "formats/graphicreg.h"

#include <algorithm>
#include <mutex>

#include "formats/gifimage.h"
#include "formats/openimage.h"
#include "platform/asciicase.h"
#include "raster/dib.h"

namespace kv {
namespace {

std::string Key(std::string Extension)
{
    if (!Extension.empty() && Extension[0] == '.')
        Extension.erase(0, 1);
    return UpperAsciiText(Extension);
}

struct TRegistry {
    std::mutex Lock;
    std::vector<TGraphicClass> Classes;
};

TRegistry& Registry()
{
    static TRegistry* reg = [] {
        auto* r = new TRegistry;
        r->Classes.push_back({"GIF", "GIF Image", [] { return std::unique_ptr<TGraphic>(new TGIFImage); }});
        r->Classes.push_back(
            {"DIB", "Device Independent Bitmap", [] { return std::unique_ptr<TGraphic>(new TDIB); }});
        for (TGraphicClass& c : FileGraphicClasses())
            r->Classes.push_back(std::move(c));
        return r;
    }();
    return *reg;
}

}  // namespace

void RegisterGraphicClass(const TGraphicClass& Class)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    TGraphicClass c = Class;
    c.Extension = Key(c.Extension);
    auto it = std::find_if(r.Classes.begin(), r.Classes.end(), [&](const auto& E) { return E.Extension == c.Extension; });
    if (it != r.Classes.end())
        *it = c;
    else
        r.Classes.push_back(c);
}

void UnregisterGraphicClass(const std::string& Extension)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::string k = Key(Extension);
    r.Classes.erase(std::remove_if(r.Classes.begin(), r.Classes.end(), [&](const auto& E) { return E.Extension == k; }),
                    r.Classes.end());
}

const TGraphicClass* FindGraphicClass(const std::string& Extension)
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    const std::string k = Key(Extension);
    for (const auto& c : r.Classes)
        if (c.Extension == k)
            return &c;
    return nullptr;
}

std::vector<TGraphicClass> RegisteredGraphicClasses()
{
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.Lock);
    return r.Classes;
}

void RegisterGIFGraphic()
{
    RegisterGraphicClass({"GIF", "GIF Image", [] { return std::unique_ptr<TGraphic>(new TGIFImage); }});
}

}  // namespace kv
