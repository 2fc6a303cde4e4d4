// The screen's font families for the text tool's font dialog.
#include "shell/fontlist.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "services/mvsysutils.h"

namespace kv {

TInstalledFontList InstalledFontList;

void TInstalledFontList::Refresh()
{
    std::vector<TInstalledFont> fonts;
    // A configuration of its own, freed at the end: the process-wide one belongs to the text
    // engine and Qt, and is never left half-made by this list.
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, nullptr);
    FcFontSet* set = config && pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            FcBool outline = FcFalse;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family)
                continue;
            FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
            fonts.push_back(TInstalledFont{reinterpret_cast<const char*>(family), outline == FcTrue});
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    if (config)
        FcConfigDestroy(config);
    Assign(std::move(fonts));
}

void TInstalledFontList::Assign(std::vector<TInstalledFont> Fonts)
{
    Clear();
    for (TInstalledFont& f : Fonts) {
        f.Name = MbCopy(f.Name, 1, 32);
        // A family with several styles is reported once per style: keep it once, TrueType
        // when any of its styles is.
        auto same = std::find_if(items_.begin(), items_.end(), [&](const TInstalledFont& e) { return e.Name == f.Name; });
        if (same == items_.end())
            items_.push_back(f);
        else
            same->TrueType = same->TrueType || f.TrueType;
    }
    std::sort(items_.begin(), items_.end(), [](const TInstalledFont& A, const TInstalledFont& B) { return A.Name < B.Name; });
}

const std::vector<std::pair<std::string, int>>& TInstalledFontList::GetNames() const
{
    if (!namesBuilt_) {
        names_.clear();
        for (const TInstalledFont& f : items_)
            names_.emplace_back(f.Name, f.TrueType ? 0 : 1);
        namesBuilt_ = true;
    }
    return names_;
}

void TInstalledFontList::Clear()
{
    items_.clear();
    names_.clear();
    namesBuilt_ = false;
}

}  // namespace kv
