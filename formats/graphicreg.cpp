// GraphicReg: the registry of picture classes.
#include "formats/graphicreg.h"

#include <algorithm>
#include <mutex>

#include "formats/filetypes.h"
#include "platform/asciicase.h"

namespace kv {
namespace {

// Keeps one process-wide list of picture classes, each found by its extension. Every path that
// takes an extension passes it through the same normalising step, so ".gif" and "GIF" reach the
// same entry. The list is filled from the built-in file types on first use, and afterwards
// registering, removing, finding and listing each hold its lock while they touch it.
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

// The picture classes of a built-in type, one per extension.
void AddTypeClasses(std::vector<TGraphicClass>& Classes, const TFileType& Type)
{
    if (!Type.CreatePicture)
        return;
    for (std::string_view e : Type.Extensions)
        if (!e.empty())
            Classes.push_back({Key(std::string(e)), Type.PictureDescription, Type.CreatePicture});
}

TRegistry& Registry()
{
    // The initialisation of a local static runs once even with several threads, so filling the
    // list needs no lock. The object is never deleted and thus outlives the destructors of other
    // statics.
    static TRegistry* reg = [] {
        auto* r = new TRegistry;
        for (const TFileType& t : BuiltInFileTypes)
            AddTypeClasses(r->Classes, t);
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
    // Replacing in place keeps the position of the entry in the list.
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
    std::vector<TGraphicClass> gif;
    // Collected in a local list because RegisterGraphicClass takes the lock itself, and the mutex
    // is not recursive.
    AddTypeClasses(gif, FileTypeOf(TFileTypeId::Gif));
    for (const TGraphicClass& c : gif)
        RegisterGraphicClass(c);
}

}  // namespace kv
