// The open and save dialogs' rules that need no display.
#include "formats/openvaskrules.h"

#include <algorithm>
#include <sys/stat.h>

#include "platform/asciicase.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "services/kvheader.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

// ---- Filters ------------------------------------------------------------------------------

std::string GetFilterMask(const std::string& Filter, int Index)
{
    if (Index < 0)
        return std::string();
    size_t pos = 0;
    // Names and masks alternate between the bars, so the mask of entry Index is field 2 * Index +
    // 1 and that many bars are passed: one for entry 0, three for entry 1. Running out of bars
    // means there is no such entry.
    for (int skip = 0; skip < 2 * Index + 1; ++skip) {
        const size_t bar = Filter.find('|', pos);
        if (bar == std::string::npos)
            return std::string();
        pos = bar + 1;
    }
    // The last mask needs no bar after it: a failed find gives npos, and the length is then larger
    // than what is left, so substr takes the rest. The cut at ";" works the same way for a single
    // mask.
    std::string mask = Filter.substr(pos, Filter.find('|', pos) - pos);
    mask = mask.substr(0, mask.find(';'));
    return UpperAsciiText(mask);
}

std::vector<std::vector<std::string>> ToolkitFilterMasks(const std::string& Filter)
{
    std::vector<std::vector<std::string>> entries;
    size_t pos = 0;
    // After the last entry pos is end + 2, beyond the size, which ends the loop. A filter ending
    // in ";;" gets one more round with an empty entry, which is dropped below.
    while (pos <= Filter.size()) {
        size_t end = Filter.find(";;", pos);
        if (end == std::string::npos)
            end = Filter.size();
        const std::string entry = Filter.substr(pos, end - pos);
        std::vector<std::string> masks;
        // The last pair of parentheses counts, so "Icons (all) (*.ico)" gives "*.ico". An entry
        // without a pair is read as a bare list of masks.
        const size_t open = entry.rfind('(');
        const size_t close = entry.rfind(')');
        const std::string list = open != std::string::npos && close != std::string::npos && close > open
                                     ? entry.substr(open + 1, close - open - 1)
                                     : entry;
        size_t p = 0;
        while (p < list.size()) {
            size_t q = list.find_first_of(" ;", p);
            if (q == std::string::npos)
                q = list.size();
            // Two separators in a row give no empty mask.
            if (q > p)
                masks.push_back(list.substr(p, q - p));
            p = q + 1;
        }
        // An entry with text but no masks, such as "Name ()", still adds an empty list, so the
        // indices stay in step with the filter's entries. The functions that take these lists
        // therefore test for an empty one before front().
        if (!entry.empty())
            entries.push_back(std::move(masks));
        pos = end + 2;
    }
    return entries;
}

std::string FilterDefaultExt(const std::vector<std::string>& Masks)
{
    // Three characters are the least that leaves something after "*.".
    if (Masks.empty() || Masks.front().size() < 3 || Masks.front().compare(0, 2, "*.") != 0)
        return std::string();
    const std::string ext = LowerAsciiText(Masks.front().substr(2));
    // A wildcard cannot be part of a file name's extension: "*.*" leaves "*" here and "*.jp?"
    // leaves "jp?", and both give an empty text.
    return ext.find_first_of("*?") == std::string::npos ? ext : std::string();
}

int IndexOfFilterExt(const std::vector<std::vector<std::string>>& Entries, const std::string& Ext)
{
    // Only the first mask of an entry is compared, so ".jpeg" does not find "*.jpg *.jpeg". Among
    // equal entries the first one wins.
    for (size_t i = 0; i < Entries.size(); ++i)
        if (!Entries[i].empty() && SameTextAscii(Entries[i].front(), "*" + Ext))
            return int(i);
    return -1;
}

std::string SwapFileExtension(const std::string& Name, const std::string& NewExt)
{
    const std::string ext = ExtractFileExt(Name);
    if (ext.empty() || NewExt.empty())
        return Name;
    // The old extension is counted with its dot, so the dot is put back: "a.png" with "jpg" keeps
    // 5 - 4 = 1 character and becomes "a.jpg".
    return Name.substr(0, Name.size() - ext.size()) + "." + NewExt;
}

// ---- Bookmarks ------------------------------------------------------------------------------

void TFolderBookmarks::LoadText(const std::string& Text)
{
    Folders.clear();
    size_t pos = 0;
    // Only kept lines count towards the limit; empty ones do not use it up.
    while (pos < Text.size() && int(Folders.size()) < MaxFavFolders) {
        size_t end = Text.find('\n', pos);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            Folders.push_back(line);
        pos = end + 1;
    }
}

std::string TFolderBookmarks::StoreText() const
{
    std::string text;
    for (const std::string& f : Folders)
        text += f + "\r\n";
    return text;
}

void TFolderBookmarks::Add(const std::string& Folder)
{
    if (Folder.empty())
        return;
    // The slash is added before the comparison, so "/a" and "/a/" are one entry. The copy also
    // keeps the text intact when Folder refers to an element of Folders, which the erase would
    // change.
    std::string f = Folder;
    if (f.back() != '/')
        f += '/';
    Folders.erase(std::remove(Folders.begin(), Folders.end(), f), Folders.end());
    Folders.insert(Folders.begin(), f);
    // New folders enter at the front, so the cut takes those added longest ago.
    if (int(Folders.size()) > MaxFavFolders)
        Folders.resize(MaxFavFolders);
}

bool TFolderBookmarks::IsMissing(const std::string& Folder)
{
    struct stat st {};
    // The mode is read only after stat succeeded. A plain file of that name counts as missing,
    // while a link to a folder does not, as stat follows links.
    return Folder.empty() || stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// ---- Preview ----------------------------------------------------------------------------------

TRect PreviewDrawRect(int Width, int Height, int BoxWidth, int BoxHeight)
{
    // The sizes are divisors further down, so zero must not get past this line.
    if (Width <= 0 || Height <= 0 || BoxWidth <= 0 || BoxHeight <= 0)
        return TRect{0, 0, 0, 0};
    if (Width <= BoxWidth && Height <= BoxHeight) {
        const int x = Div(BoxWidth - Width, 2), y = Div(BoxHeight - Height, 2);
        return TRect{x, y, x + Width, y + Height};
    }
    // MulDiv: rounded to the nearest, in 64 bits.
    auto mulDiv = [](int64_t A, int64_t B, int64_t C) { return int((A * B + C / 2) / C); };
    // A 200 x 100 picture in an 80 x 60 box gets the width 80 and the height (100 * 80 + 100) /
    // 200 = 40. The minimum of 1 keeps a very flat picture from vanishing: 1000 x 1 would round to
    // height 0.
    if (Width > Height)
        return TRect{0, 0, BoxWidth, std::max(1, mulDiv(Height, BoxWidth, Width))};
    // Square pictures come here too: 100 x 100 in an 80 x 60 box becomes 60 x 60.
    return TRect{0, 0, std::max(1, mulDiv(Width, BoxHeight, Height)), BoxHeight};
}

std::string PreviewFileName(const std::string& Text)
{
    const std::string t(TrimBlanks(Text));
    const size_t quote = t.find('"');
    if (quote == std::string::npos)
        return t;
    const size_t close = t.find('"', quote + 1);
    // A quote that is never closed names no file yet, so only the text before it is returned.
    if (close == std::string::npos)
        return t.substr(0, quote);
    // For dir/"a.png" "b.png" the first quote is at 4 and the second at 10, which gives dir/a.png.
    return t.substr(0, quote) + t.substr(quote + 1, close - quote - 1);
}

std::string PreviewDateText(std::time_t Time)
{
    std::tm tm {};
    localtime_r(&Time, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

std::string PreviewInfoText(const TPreviewFacts& Facts)
{
    const std::string modified = LangStripped("FileDialog", "Modified");
    return LangTextColon("Common", "Size", "Size") + Format(" %d x %d  %d bpp", Facts.Width, Facts.Height, Facts.BitDepth) +
           "\r\n\r\n" + LangTextColon("Common", "NumberOfFrames", "Number of frames") + Format(" %d", Facts.Frames) +
           "\r\n\r\n" + LangTextColon("Common", "FileSize", "File size") + " " + FormatThousands(Facts.FileSize) +
           "\r\n\r\n" + modified + " " + PreviewDateText(Facts.Modified);
}

// ---- Option pages ---------------------------------------------------------------------------

TOptionPage OptionPageOf(const std::string& Ext)
{
    // An unknown extension gets the page None, for which PageValuesTo changes nothing.
    const TFileType* t = FindFileType(Ext);
    return t ? t->Page : TOptionPage::None;
}

TOptionPageValues PageValuesFrom(const TSaveDialogOptions& Fields, TOptionPage Page)
{
    const TSaveOption& o = Fields.Option;
    TOptionPageValues v;
    // The pages share one Alpha value, so the page decides which option it stands for; on pages
    // without the box it stays false. The values after the switch are filled for every page.
    switch (Page) {
    case TOptionPage::Vsk: v.Alpha = Fields.NativeAlpha; break;
    case TOptionPage::Bmp: v.Alpha = o.BmpAlpha; break;
    case TOptionPage::Png: v.Alpha = o.PngAlpha; break;
    case TOptionPage::Tiff: v.Alpha = o.TiffAlpha; break;
    case TOptionPage::Tga: v.Alpha = o.TgaAlpha; break;
    case TOptionPage::Ico:
    case TOptionPage::Cur:
    case TOptionPage::Ani: v.Alpha = o.IconAlpha; break;
    default: break;
    }
    v.GifOptimize = o.GifOptimize;
    v.GifInterlaced = o.GifInterlaced;
    v.GifLoop = o.GifLoop;
    v.GifLoopCount = std::clamp(o.GifLoopCount, 0, 65535);
    v.Comment = o.GifComment;
    v.JpegQuality = std::clamp(JpegQualityOf(o), 1, 100);
    v.JpegProgressive = o.JpegProgressive;
    v.TgaCompressed = o.TgaCompressed;
    v.HotSpotX = o.HotSpotX;
    v.HotSpotY = o.HotSpotY;
    v.IconSaveMode = std::clamp(Fields.IconSaveMode, 0, 2);
    return v;
}

void PageValuesTo(const TOptionPageValues& Values, TOptionPage Page, TSaveDialogOptions& Fields)
{
    TSaveOption& o = Fields.Option;
    // Only the fields of the given page are written, so values that PageValuesFrom filled for
    // other pages never flow back. The clamps are repeated because the values come from the
    // controls.
    switch (Page) {
    case TOptionPage::Vsk:
        if (Fields.NativeAlphaSwitch)
            Fields.NativeAlpha = Values.Alpha;
        break;
    case TOptionPage::Bmp: o.BmpAlpha = Values.Alpha; break;
    case TOptionPage::Png: o.PngAlpha = Values.Alpha; break;
    case TOptionPage::Tiff: o.TiffAlpha = Values.Alpha; break;
    case TOptionPage::Tga:
        o.TgaCompressed = Values.TgaCompressed;
        o.TgaAlpha = Values.Alpha;
        break;
    case TOptionPage::Gif:
        o.GifOptimize = Values.GifOptimize;
        o.GifInterlaced = Values.GifInterlaced;
        o.GifLoop = Values.GifLoop;
        // The switch itself is stored either way, so the earlier count is still there when the
        // loop is turned on again.
        if (Values.GifLoop)
            o.GifLoopCount = std::clamp(Values.GifLoopCount, 0, 65535);
        // Trimming serves the test only; the comment is stored with its blanks.
        if (!TrimBlanks(Values.Comment).empty())
            o.GifComment = Values.Comment;
        break;
    case TOptionPage::Jpeg:
        o.JpegQuality = std::clamp(Values.JpegQuality, 1, 100);
        o.JpegProgressive = Values.JpegProgressive;
        break;
    // Icons, cursors and animated cursors share IconAlpha, so a change on one of these pages shows
    // on the others. The icon page leaves the hot spot alone, and the Ani page leaves the save
    // mode.
    case TOptionPage::Ico:
        o.IconAlpha = Values.Alpha;
        Fields.IconSaveMode = std::clamp(Values.IconSaveMode, 0, 2);
        break;
    case TOptionPage::Cur:
        o.IconAlpha = Values.Alpha;
        o.HotSpotX = Values.HotSpotX;
        o.HotSpotY = Values.HotSpotY;
        Fields.IconSaveMode = std::clamp(Values.IconSaveMode, 0, 2);
        break;
    case TOptionPage::Ani:
        o.IconAlpha = Values.Alpha;
        o.HotSpotX = Values.HotSpotX;
        o.HotSpotY = Values.HotSpotY;
        break;
    case TOptionPage::None: break;
    }
}

uint32_t PackFileCode(const std::string& Text)
{
    if (Text.size() != 4)
        return 0;
    uint32_t code = 0;
    // The cast keeps a character above 0x7F from being sign-extended over the bytes already
    // packed. "ABCD" gives 0x41424344.
    for (char c : Text)
        code = (code << 8) | uint8_t(c);
    return code;
}

std::string UnpackFileCode(uint32_t Code)
{
    std::string s;
    // Code 0 gives four zero characters, not an empty text, so a text that PackFileCode refused
    // does not come back.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((Code >> shift) & 0xFF);
    return s;
}

}  // namespace kv
