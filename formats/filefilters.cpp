// FileFilters: the file-type registry, the dialogs' filters and recognition by content.
#include "formats/filefilters.h"

#include <cstring>

#include "formats/graphicreg.h"
#include "formats/openimage.h"
#include "formats/tsplug.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "services/mvsysutils.h"

namespace kv {

// Keeps the registry of file types, builds the dialogs' filter strings from it and recognises
// files by their first bytes, with the extension as fallback. InitFileTypes creates the shared
// FileFilters with the built-in types and only then adds those of the plug-ins; since AddFilter
// drops masks already listed, a plug-in cannot take over a built-in mask. DoneFileTypes frees both
// shared objects, and RegistryEntryOf works without FileFilters through a list of its own.
std::unique_ptr<TVaskFileFilterList> FileFilters;
std::string SusiePlugInMask;

namespace {

// Empty pieces are kept: "a||b" gives "a", "" and "b", and an empty string gives one empty piece.
// The filter functions step through the parts two at a time, so dropping an empty one would swap
// descriptions and patterns from there on.
std::vector<std::string> SplitAt(const std::string& S, char Delimiter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t p = S.find(Delimiter, start);
        parts.push_back(S.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            return parts;
        start = p + 1;
    }
}

std::string Join(const std::vector<std::string>& Parts, const char* Between)
{
    std::string s;
    for (size_t i = 0; i < Parts.size(); ++i)
        s += (i ? Between : "") + Parts[i];
    return s;
}

// The type name of a display name: the text before its masks in parentheses.
std::string TypeName(const std::string& DisplayName)
{
    const size_t p = DisplayName.find(" (");
    return p == std::string::npos ? DisplayName : DisplayName.substr(0, p);
}

}  // namespace

std::string TVaskFileFilter::GetMasks() const { return Join(Masks, ";"); }

TVaskFileFilterList::TVaskFileFilterList()
{
    for (const TFileType& t : BuiltInFileTypes)
        AddFilter(t.Name, t.Masks, false, true, true);
}

TVaskFileFilterList::~TVaskFileFilterList() { Clear(); }

void TVaskFileFilterList::Clear()
{
    items_.clear();
    // Only extensions this list registered itself are taken back, so destroying a list of built-in
    // types leaves the graphic classes alone.
    for (const std::string& ext : registered_)
        UnregisterGraphicClass(ext);
    registered_.clear();
}

void TVaskFileFilterList::AddFilter(const std::string& Name, const std::string& Masks, bool FromPlugIn,
                                    bool InOpenFilter, bool Writable)
{
    std::vector<std::string> kept;
    for (const std::string& piece : SplitAt(Masks, ';')) {
        const std::string mask(TrimBlanks(piece));
        // A mask already held by an earlier entry is left out: with "*.png" listed, "*.png;*.foo"
        // adds an entry for "*.foo" only. Masks not starting with "*." are dropped too, which the
        // substr(2) below relies on.
        if (mask.size() >= 2 && mask[0] == '*' && mask[1] == '.' && IndexOfMask(mask) < 0)
            kept.push_back(mask);
    }
    // Without a mask left there is no entry, as it would put an empty pattern into the filters.
    if (kept.empty())
        return;
    auto f = std::make_unique<TVaskFileFilter>();
    f->DisplayName = Name + " (" + Join(kept, "; ") + ")";
    f->InOpenFilter = InOpenFilter;
    f->Writable = Writable;
    f->FromPlugIn = FromPlugIn;
    f->Masks = kept;
    items_.push_back(std::move(f));
    if (FromPlugIn)
        for (const std::string& mask : kept) {
            const std::string ext = mask.substr(2);
            RegisterGraphicClass({ext, Name, [] { return std::unique_ptr<TGraphic>(new TSusieGraphic); }});
            registered_.push_back(ext);
        }
}

const TVaskFileFilter* TVaskFileFilterList::GetFilter(int Index) const
{
    return Index >= 0 && Index < int(items_.size()) ? items_[size_t(Index)].get() : nullptr;
}

int TVaskFileFilterList::IndexOfMask(const std::string& Mask) const
{
    // Takes ".png" as well as "*.png". An empty Mask becomes "*", which equals no stored mask,
    // since those all start with "*.".
    const std::string wanted = !Mask.empty() && Mask[0] == '*' ? Mask : "*" + Mask;
    for (size_t i = 0; i < items_.size(); ++i)
        for (const std::string& m : items_[i]->Masks)
            if (SameTextAscii(m, wanted))
                return int(i);
    return -1;
}

bool TVaskFileFilterList::HasPlugInTypes(bool Flag) const
{
    for (const auto& f : items_)
        if (f->FromPlugIn == Flag)
            return true;
    return false;
}

void TVaskFileFilterList::CollectFilter(bool WithAvi, std::string& Entries, std::string& All) const
{
    for (const auto& f : items_) {
        // Only an entry with a single mask is looked up, so one with several masks is never left
        // out as AVI.
        const TFileType* type = f->Masks.size() == 1 ? FindFileType(f->Masks[0]) : nullptr;
        if (!f->InOpenFilter || (!WithAvi && type && type->Is(TFileTypeId::Avi)))
            continue;
        if (!Entries.empty()) {
            Entries += '|';
            All += ';';
        }
        Entries += f->DisplayName + "|" + f->GetMasks();
        All += f->GetMasks();
    }
}

std::string TVaskFileFilterList::GetOpenFilter() const
{
    std::string entries, all;
    CollectFilter(true, entries, all);
    // A joined pattern longer than 256 characters is replaced by "*.*" in both the label and the
    // pattern; the single entries after it stay as they are.
    if (all.size() > 256)
        all = "*.*";
    return "All (" + all + ")|" + all + "|" + entries;
}

std::string TVaskFileFilterList::GetImportFilter() const
{
    std::string entries, all;
    CollectFilter(false, entries, all);
    return "All|" + all + "|" + entries;
}

std::string TVaskFileFilterList::GetSaveFilter() const
{
    // Always the built-in types, whatever the list holds.
    std::string s;
    for (const TFileType& t : BuiltInFileTypes) {
        std::vector<std::string> masks = SplitAt(t.Masks, ';');
        if (!s.empty())
            s += '|';
        s += std::string(t.Name) + " (" + Join(masks, "; ") + ")|" + t.Masks;
    }
    return s;
}

std::vector<std::pair<std::string, std::string>> SplitFilterPairs(const std::string& Filter)
{
    const std::vector<std::string> parts = SplitAt(Filter, '|');
    std::vector<std::pair<std::string, std::string>> pairs;
    // A description left without a pattern at the end is ignored: "A|*.a|B" gives one pair.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

// Rewrites the "|" form into the one Qt's file dialogs take: "PNG (*.png)|*.png|JPEG|*.jpg;*.jpeg"
// becomes "PNG (*.png);;JPEG (*.jpg *.jpeg)". TypeName cuts the masks from the description first,
// so they do not appear twice.
std::string ToolkitFilter(const std::string& Filter)
{
    const std::vector<std::string> parts = SplitAt(Filter, '|');
    std::string s;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<std::string> masks;
        for (const std::string& m : SplitAt(parts[i + 1], ';'))
            if (!TrimBlanks(m).empty())
                masks.emplace_back(TrimBlanks(m));
        if (!s.empty())
            s += ";;";
        s += TypeName(parts[i]) + " (" + Join(masks, " ") + ")";
    }
    return s;
}

// ---------------------------------------------------------------------------
// Recognition.

std::string SniffImageBytes(const uint8_t* Data, size_t Size)
{
    const TFileType* t = FileTypeOfBytes(Data, Size);
    return t ? t->DottedExtension() : std::string();
}

int64_t ReadFirstBytes(const std::string& FileName, uint8_t* Buffer, int64_t Size)
{
    TFileStream file(FileName, TFileMode::fmOpenRead);
    int64_t got = 0;
    // One Read may deliver less than asked, so it is repeated until Size bytes are there or the
    // file ends. The result is smaller than Size for a short file.
    while (got < Size) {
        const int64_t n = file.Read(Buffer + got, Size - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

std::string SniffImageFileType(const std::string& FileName)
{
    uint8_t head[10] = {};
    const int64_t got = ReadFirstBytes(FileName, head, int64_t(sizeof(head)));
    const std::string byContent = SniffImageBytes(head, size_t(got));
    // Content wins over the name: PNG data in "a.jpg" is reported as PNG. The extension counts
    // only when the bytes are not recognised, and may then be empty.
    return byContent.empty() ? LowerAsciiText(ExtractFileExt(FileName)) : byContent;
}

const TVaskFileFilter* RegistryEntryOf(const std::string& FileName)
{
    // Built on the first call and used whenever FileFilters is null, so built-in types are found
    // before InitFileTypes and after DoneFileTypes.
    static const TVaskFileFilterList builtIn;
    const TVaskFileFilterList& list = FileFilters ? *FileFilters : builtIn;
    const std::string ext = ExtractFileExt(FileName);
    const int i = ext.empty() ? -1 : list.IndexOfMask(ext);
    return i >= 0 ? list.GetFilter(i) : nullptr;
}

const TFileType* SniffFileType(const std::string& FileName)
{
    return FindFileType(SniffImageFileType(FileName));
}

std::string FileTypeName(const TVaskFileFilterList& List, const std::string& FileName)
{
    const std::string ext = SniffImageFileType(FileName);
    // GetFilter answers null for the -1 of an unlisted extension, so that case also ends as
    // "unknown".
    const TVaskFileFilter* f = ext.size() > 1 ? List.GetFilter(List.IndexOfMask(ext)) : nullptr;
    return f ? TypeName(f->DisplayName) : "unknown";
}

// ---------------------------------------------------------------------------
// Start and end.

std::string PlugInFolder()
{
    // An empty setting means "plugins" beside the program, and a relative one is taken from the
    // program's folder. The result ends in a slash, so InitFileTypes can append its mask directly.
    std::string folder = ReadSettingString("Common", "SusiePath", "");
    if (folder.empty())
        folder = AppFolder() + "plugins";
    else if (folder[0] != '/')
        folder = AppFolder() + folder;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void AddPlugInFileTypes(TVaskFileFilterList& List, const std::string& Filter)
{
    std::string text = Filter;
    while (!text.empty()) {
        std::string name(TrimBlanks(CutToken(text, "|")));
        const size_t paren = name.find('(');
        if (paren != std::string::npos)
            name = TrimBlanks(name.substr(0, paren));
        const std::string patterns(TrimBlanks(CutToken(text, "|")));
        // "*.*" would pass AddFilter's test and become a type of its own, so the whole pair is
        // skipped. Both tokens are already cut off here, which keeps the next round at a
        // description.
        if (patterns.find("*.*") != std::string::npos)
            continue;
        List.AddFilter(name, patterns, true, true, false);
    }
}

void InitFileTypes()
{
    InstallImageFileLoaders();
    FileFilters = std::make_unique<TVaskFileFilterList>();
    SusiePlugIns = std::make_unique<TSusiePlugIn>();
    SusiePlugInMask.clear();
    // The current value of Susie serves as the default, so a missing setting leaves it unchanged.
    Susie = ReadSettingBool("Common", "Susie", Susie);
    if (!Susie)
        return;
    SusiePlugInMask = PlugInFolder() + "*.spi";
    SusiePlugIns->LoadPlugins(SusiePlugInMask);
    AddPlugInFileTypes(*FileFilters, SusiePlugIns->GetFilter());
}

void DoneFileTypes()
{
    // The pointer is null when InitFileTypes has not run, and then there is nothing to unload.
    if (SusiePlugIns)
        SusiePlugIns->UnloadPlugins();
    SusiePlugIns.reset();
    FileFilters.reset();
}

}  // namespace kv
