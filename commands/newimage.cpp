// The size presets of File > New, the depth table and the size check of a new image.
#include "commands/newimage.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/sysutils.h"
#include "raster/dibformat.h"
#include "services/hash.h"
#include "services/kvmodules.h"
#include "services/langs.h"

namespace kv {

namespace {

// A key's value as a whole number: Default when the key is missing, nothing when its text is
// not a 32-bit integer (spaces around it allowed).
std::optional<int> ReadWhole(const THashIniSec& Section, const char* Key, int Default)
{
    const THashIniSecItem* item = Section.FindKey(Key);
    // A missing key takes Default, while a key with empty text is refused further down.
    if (!item)
        return Default;
    std::string_view text = item->Value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus, so the plus is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses text such as "12px", where parsing stops at the p; a number too large
    // for int is reported through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

int NewDepthIndex(int Bpp)
{
    const auto it = std::find(NewDepthTable.begin(), NewDepthTable.end(), Bpp);
    return it == NewDepthTable.end() ? -1 : int(it - NewDepthTable.begin());
}

int NewDepthIndexOr24(int Bpp)
{
    const int i = NewDepthIndex(Bpp);
    // A depth of 12 is not in the table and gives 5, the index of 24.
    return i >= 0 ? i : NewDepthIndex(24);
}

int NewDepthOfIndex(int Index)
{
    return Index >= 0 && Index < int(NewDepthTable.size()) ? NewDepthTable[size_t(Index)] : 24;
}

std::string NewSizeText(const TNewSize& Size)
{
    return Size.IsSeparator() ? std::string("-") : Format("%d x %d (%dbpp)", Size.Width, Size.Height, Size.Bpp);
}

void TNewSizeList::Delete(int Index)
{
    if (Index >= 0 && Index < Count())
        items_.erase(items_.begin() + Index);
}

void TNewSizeList::Move(int CurIndex, int NewIndex)
{
    if (CurIndex < 0 || CurIndex >= Count() || NewIndex < 0 || NewIndex >= Count() || CurIndex == NewIndex)
        return;
    // Held by value, because the erase below would leave a reference pointing at another preset.
    const TNewSize item = items_[size_t(CurIndex)];
    items_.erase(items_.begin() + CurIndex);
    // NewIndex is the place in the finished list: moving 1 to 3 in A B C D leaves A C D after the
    // erase and ends as A C D B.
    items_.insert(items_.begin() + NewIndex, item);
}

void TNewSizeList::LoadFromFile(const std::string& FileName)
{
    Clear();
    std::error_code ec;
    // With the error code a failed lookup doesn't throw; it counts as a missing file and leaves
    // the list empty.
    if (!std::filesystem::exists(FileName, ec))
        return;
    THashIniFile ini(FileName);
    for (int i = 0; i < ini.GetSectionCount(); ++i) {
        const THashIniSec& sec = *ini.GetSection(i);
        const std::optional<int> w = ReadWhole(sec, "Width", 100), h = ReadWhole(sec, "Height", 100),
                                 b = ReadWhole(sec, "Bpp", 8);
        // Only the upper limit is tested, since values of 0 or below are how a separator is
        // stored.
        if (!w || !h || !b || *w > NewSizeMax || *h > NewSizeMax)
            continue;
        Add(*w, *h, *b);
    }
    ini.SetDirty(false);
}

void TNewSizeList::SaveToFile(const std::string& FileName) const
{
    // Starts with no sections instead of loading the old file, so presets deleted from the list
    // don't come back.
    THashIniFile ini;
    ini.SetFileName(FileName);
    for (int i = 0; i < Count(); ++i) {
        const TNewSize& s = items_[size_t(i)];
        const std::string sec = Format("Size%d", i + 1);
        // A separator needs its zeros written out: left-out keys would load as 100, 100 and 8, a
        // real preset.
        ini.WriteInteger(sec, "Width", s.IsSeparator() ? 0 : s.Width);
        ini.WriteInteger(sec, "Height", s.IsSeparator() ? 0 : s.Height);
        // Loading asks for "Bpp", so the round trip depends on key lookup ignoring case.
        ini.WriteInteger(sec, "bpp", s.IsSeparator() ? 0 : s.Bpp);
    }
    ini.UpdateFile();
}

void TNewSizeList::SetBuiltIn()
{
    items_ = {{320, 240, 8}, {640, 480, 8}, {800, 600, 8}, {0, 0, 0}, {320, 240, 24}, {640, 480, 24}, {800, 600, 24}};
}

std::string SizePresetFile() { return ConfigDir + "size.ini"; }

void LoadNewDialogPresets(TNewSizeList& List, const std::string& FileName)
{
    std::error_code ec;
    // An existing file wins even when it holds no presets, so a list the user emptied stays empty.
    if (std::filesystem::exists(FileName, ec)) {
        List.LoadFromFile(FileName);
        return;
    }
    List.SetBuiltIn();
    try {
        List.SaveToFile(FileName);
    } catch (const Exception&) {
        // A config folder that cannot be written keeps the presets for this dialog only.
    }
}

bool MoveSelectedPresets(TNewSizeList& List, std::vector<bool>& Selected, int Direction)
{
    const int n = List.Count();
    Selected.resize(size_t(n), false);
    const auto any = std::find(Selected.begin(), Selected.end(), true) != Selected.end();
    // The test of any comes first, so front() and back() aren't called on an empty vector.
    if (!any || (Direction < 0 && Selected.front()) || (Direction > 0 && Selected.back()))
        return false;
    if (Direction < 0) {
        for (int i = 1; i < n; ++i)
            if (Selected[size_t(i)]) {
                List.Move(i, i - 1);
                // The marks swap just as the lines do, so the selection stays on the same presets.
                const bool other = Selected[size_t(i - 1)];
                Selected[size_t(i - 1)] = true;
                Selected[size_t(i)] = other;
            }
    } else {
        // Moving down runs from the bottom up, so each selected line moves once and isn't met
        // again at its new place.
        for (int i = n - 2; i >= 0; --i)
            if (Selected[size_t(i)]) {
                List.Move(i, i + 1);
                const bool other = Selected[size_t(i + 1)];
                Selected[size_t(i + 1)] = true;
                Selected[size_t(i)] = other;
            }
    }
    return true;
}

void DeleteSelectedPresets(TNewSizeList& List, std::vector<bool>& Selected)
{
    Selected.resize(size_t(List.Count()), false);
    // From the end, so a deletion doesn't shift the indexes still to be visited: with 1 and 3
    // marked, removing 3 leaves 1 in place.
    for (int i = List.Count() - 1; i >= 0; --i)
        if (Selected[size_t(i)])
            List.Delete(i);
    Selected.assign(size_t(List.Count()), false);
}

std::string CheckNewImageSize(int64_t Width, int64_t Height, int Bpp)
{
    const bool sidesOk = Width >= 1 && Height >= 1 && Width <= MaxImageSide && Height <= MaxImageSide;
    // The sides are at most 32767, so neither product below overflows.
    const int storeBits = Bpp == 32 ? 24 : Bpp == 15 ? 16 : Bpp;
    // The side test must stay first, as it keeps the products from being computed with unbounded
    // sides. A 32-bit image is measured as a 24-bit store plus an 8-bit alpha plane, each against
    // MaxStoreBytes by itself, and 15 bits take the room of 16.
    const bool fits = sidesOk && Width * Height <= ReaderPixelLimit() &&
                      DIBWidthBytes(Width, storeBits) * Height <= MaxStoreBytes &&
                      (Bpp != 32 || DIBWidthBytes(Width, 8) * Height <= MaxStoreBytes);
    // A depth outside the table, such as 12, is refused with the same message even when the size
    // fits.
    if (fits && NewDepthIndex(Bpp) >= 0)
        return {};
    // The casts match %lld, since int64_t is long on some platforms.
    return LangText("Message", "ImageTooLarge", "The image is too large to be made.") +
           Format(" (%lld x %lld, %d bpp)", static_cast<long long>(Width), static_cast<long long>(Height), Bpp);
}

}  // namespace kv
