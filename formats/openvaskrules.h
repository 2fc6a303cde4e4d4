// The rules of the open and save dialogs that need no display: filter entries and the
// extension a filter gives a file name, the folder bookmarks, the preview's placement and
// information text, and the save dialog's option pages mapped to and from TSaveOption.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "formats/filetypes.h"
#include "formats/saveoption.h"
#include "platform/types.h"

namespace kv {

// ---- Filters ------------------------------------------------------------------------------

// The first mask of the Index-th entry (from 0) of a "|"-separated filter, in upper case and
// cut at its first ";" ("*.JPG" for "JPEG|*.jpg;*.jpeg"); empty when there is no such entry.
std::string GetFilterMask(const std::string& Filter, int Index);
// The masks of each entry of a filter in the toolkit's form ("Name (*.a *.b);;...").
std::vector<std::vector<std::string>> ToolkitFilterMasks(const std::string& Filter);
// The default extension an entry gives: its first mask without "*." in lower case ("jpg");
// empty for "*.*", "*" or an entry without masks.
std::string FilterDefaultExt(const std::vector<std::string>& Masks);
// The entry whose first mask is "*" + Ext (Ext with its dot, letters compared without regard
// to case), or -1.
int IndexOfFilterExt(const std::vector<std::vector<std::string>>& Entries, const std::string& Ext);
// The file name as the save dialog shows it after the type changed: a name with an extension
// gets NewExt (without dot) in its place; a name without one, or an empty NewExt, stays.
std::string SwapFileExtension(const std::string& Name, const std::string& NewExt);

// ---- Bookmarks ------------------------------------------------------------------------------

// The favourite folders: at most MaxFavFolders paths, each ending in "/".
class TFolderBookmarks {
public:
    // From the text kept in the settings: lines separated by CR LF (or LF), empty lines
    // skipped, at most MaxFavFolders.
    void LoadText(const std::string& Text);
    // The folders joined by CR LF, each line ended.
    std::string StoreText() const;
    // Puts Folder (a "/" added when missing) at the top, moving it there when listed, then
    // drops entries from the end beyond MaxFavFolders. An empty folder does nothing.
    void Add(const std::string& Folder);
    // True when the folder is not an existing folder any more: the dialogs show it as
    // missing and never go there.
    static bool IsMissing(const std::string& Folder);

    std::vector<std::string> Folders;
};

// ---- Preview ----------------------------------------------------------------------------------

// Where a picture of Width x Height is drawn in a box of BoxWidth x BoxHeight: centred at its
// own size when it fits; else scaled, keeping its aspect ratio, to the box's width (wider than
// high) or height (otherwise), from the top left corner. Empty for an empty picture.
TRect PreviewDrawRect(int Width, int Height, int BoxWidth, int BoxHeight);
// The file a selection's text names: the trimmed text, or for a multi-selection
// ("dir/" "a.png" "b.png") the text before its first quote followed by the first quoted name.
std::string PreviewFileName(const std::string& Text);

// What the open dialog tells about a picture.
struct TPreviewFacts {
    int Width = 0;
    int Height = 0;
    int BitDepth = 0;
    int Frames = 1;
    int64_t FileSize = 0;
    std::time_t Modified = 0;
};
// The date and time text of the preview ("2026/12/27 08:52:07", local time).
std::string PreviewDateText(std::time_t Time);
// The information label: "Size: W x H  D bpp", "Number of frames: N", "File size: 1,234",
// "Modified 2026/..." in the current language, separated by blank lines (CR LF CR LF).
std::string PreviewInfoText(const TPreviewFacts& Facts);

// ---- Option pages of the save dialog -------------------------------------------------------

// The page of options a type shows (by extension, its record's Page).
TOptionPage OptionPageOf(const std::string& Ext);

// The save dialog's option fields: the options of TSaveOption it offers and the icon save
// mode; NativeAlphaSwitch (off in every use) shows the native type's alpha box.
struct TSaveDialogOptions {
    TSaveOption Option;
    int IconSaveMode = 0;
    bool NativeAlpha = false;
    bool NativeAlphaSwitch = false;
};

// The values of one page's controls (those the page does not have are ignored).
struct TOptionPageValues {
    bool Alpha = false;          // the "With alpha channel" box of the page
    bool GifOptimize = false;
    bool GifInterlaced = false;
    bool GifLoop = false;
    int GifLoopCount = 0;
    std::string Comment;         // the memo's text, lines separated by CR LF
    int JpegQuality = 70;
    bool JpegProgressive = false;
    bool TgaCompressed = true;
    int HotSpotX = 0;
    int HotSpotY = 0;
    int IconSaveMode = 0;
};

// The page's controls as the fields say when the page is built.
TOptionPageValues PageValuesFrom(const TSaveDialogOptions& Fields, TOptionPage Page);
// The fields after the dialog closed on that page: each control the page has is read back,
// except a comment that is empty when trimmed (the earlier comment stays) and a loop count
// while the loop is off.
void PageValuesTo(const TOptionPageValues& Values, TOptionPage Page, TSaveDialogOptions& Fields);

// A four-character native code from a text of exactly four characters (first character in the
// top byte); 0 for any other text.
uint32_t PackFileCode(const std::string& Text);
// The four characters of a code, top byte first.
std::string UnpackFileCode(uint32_t Code);

}  // namespace kv
