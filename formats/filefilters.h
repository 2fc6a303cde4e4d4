// FileFilters: the one registry of the image file types the system knows (the twelve built-in
// types and those of loaded plug-ins), the filter strings of the open, save and import dialogs,
// and the recognition of a file's type from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/filetypes.h"

namespace kv {

// One registry entry.
class TVaskFileFilter {
public:
    std::string DisplayName;   // "JPEG (*.jpg; *.jpeg)"
    bool InOpenFilter = true;  // listed in the open and import filters
    bool Writable = true;      // the system writes this type
    bool FromPlugIn = false;   // a plug-in decodes it
    std::vector<std::string> Masks;  // "*.jpg", "*.jpeg"

    // The masks joined by ";".
    std::string GetMasks() const;
};

class TVaskFileFilterList {
public:
    // The twelve built-in types.
    TVaskFileFilterList();
    // Unregisters the picture class of the plug-in types it registered.
    ~TVaskFileFilterList();
    TVaskFileFilterList(const TVaskFileFilterList&) = delete;
    TVaskFileFilterList& operator=(const TVaskFileFilterList&) = delete;

    // Adds an entry with those of the masks (split at ";", trimmed) that start with "*." and
    // no entry owns yet; nothing when none is left. The masks of a plug-in entry are
    // registered as picture classes (TSusieGraphic) by their extension.
    void AddFilter(const std::string& Name, const std::string& Masks, bool FromPlugIn, bool InOpenFilter,
                   bool Writable);
    void Clear();
    int GetCount() const { return int(items_.size()); }
    // The entry, null when out of range.
    const TVaskFileFilter* GetFilter(int Index) const;
    // The first entry owning the mask ("*" put in front when missing, so ".png" finds
    // "*.png"), letters compared without regard to case; -1 when none.
    int IndexOfMask(const std::string& Mask) const;
    // True when some entry's FromPlugIn equals Flag.
    bool HasPlugInTypes(bool Flag) const;

    // The common dialogs' filters: pairs of display name and masks joined by "|".
    // Open: a first entry "All (masks)" with all masks ("*.*" once they pass 256 characters).
    std::string GetOpenFilter() const;
    // Import: as open without AVI, "All" with the full list of masks.
    std::string GetImportFilter() const;
    // Save: the twelve built-in types.
    std::string GetSaveFilter() const;

private:
    // The entries of the open filter (AVI only WithAvi) and all their masks.
    void CollectFilter(bool WithAvi, std::string& Entries, std::string& All) const;
    std::vector<std::unique_ptr<TVaskFileFilter>> items_;
    std::vector<std::string> registered_;  // plug-in extensions registered as picture classes
};

// The same filters in the toolkit's form: "Name (*.a *.b)" entries joined by ";;".
std::string ToolkitFilter(const std::string& Filter);
// The (display name, masks) pairs of a "|"-separated filter; a name without masks is left out.
std::vector<std::pair<std::string, std::string>> SplitFilterPairs(const std::string& Filter);

// The type of an image from its first bytes as its own extension with the dot (".gif",
// ".png", ".jpg", ".tif", ".bmp" or ".vsk": FileTypeOfBytes), or empty when no signature
// matches (or too few bytes are given for one). Reads nothing past Size bytes.
std::string SniffImageBytes(const uint8_t* Data, size_t Size);
// Reads up to Size first bytes of a file into Buffer; returns how many there were. Raises
// EFOpenError when the file cannot be opened.
int64_t ReadFirstBytes(const std::string& FileName, uint8_t* Buffer, int64_t Size);
// The type of a file as a lower-case extension with its dot: from its first 10 bytes, else
// its own extension lower-cased (empty without one). Raises EFOpenError when it cannot be
// opened.
std::string SniffImageFileType(const std::string& FileName);
// The built-in type of that extension, or null (a plug-in's type or none).
const TFileType* SniffFileType(const std::string& FileName);
// The registry's name of a file's type ("PNG", "ICON", a plug-in's type ...), or "unknown".
std::string FileTypeName(const TVaskFileFilterList& List, const std::string& FileName);

// The one registry, made by InitFileTypes; null before and after.
extern std::unique_ptr<TVaskFileFilterList> FileFilters;
// The file's extension looked up in FileFilters (the built-in registry when none was made);
// null for a type no entry owns.
const TVaskFileFilter* RegistryEntryOf(const std::string& FileName);
// The plug-in folder followed by "*.spi"; empty when plug-ins are off.
extern std::string SusiePlugInMask;

// The plug-in folder: the setting "SusiePath" of section "Common" (relative to the
// executable's folder unless absolute), else "plugins" beside the executable; with "/".
std::string PlugInFolder();
// Makes FileFilters and SusiePlugIns; with the setting "Susie" on, loads the plug-ins of
// PlugInFolder() and adds their types.
void InitFileTypes();
// Adds the types of the host's loaded plug-ins to the registry (pairs with "*.*" skipped).
void AddPlugInFileTypes(TVaskFileFilterList& List, const std::string& Filter);
// Unloads the plug-ins, frees the host, then the registry.
void DoneFileTypes();

}  // namespace kv
