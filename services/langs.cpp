// The language manager: language files, their texts and the undo captions.
#include "services/langs.h"

#include <algorithm>
#include <tuple>

#include "platform/inifiles.h"
#include "platform/pascal.h"
#include "services/kvcommands.h"
#include "services/kvheader.h"
#include "services/kvmodules.h"
#include "platform/asciicase.h"

namespace kv {

// Indexed by TUndoCaption: slots 0 to 33 hold command titles, 34 to 43 the captions of
// UndoCategoryCaptions. All are empty until ApplyLanguage fills them.
std::array<std::string, UndoCaptionCount> UndoCaptions;
// ApplyLanguage takes the menu font from here when the language gives none, so it has to be filled
// before that call.
TSystemMenuFont SystemMenuFont;
// May be null; the free functions at the end of the file then return their fallback text.
std::unique_ptr<TLangManager> LangManager;

namespace {

// Command numbers of the undo captions that are command titles, in TUndoCaption order.
constexpr int UndoTitleCommands[] = {36,  37,  88,  89,  40,  91,  123, 121, 122, 124, 8,  134,
                                     132, 133, 135, 194, 9,   137, 138, 176, 177, 24,  22, 35,
                                     23,  25,  26,  21,  28,  27,  29,  143, 172, 173};
// Ties the table to the enum: the captions made from a key and a category start exactly at
// ucEditPasteMove, so a command added here needs its enum value before that one.
static_assert(std::size(UndoTitleCommands) == ucEditPasteMove);

// A caption without a command of its own: a key of "ActionName" and the category whose text
// follows it in parentheses.
struct TCategoryCaption {
    const char* Key;
    int Category;
};
constexpr TCategoryCaption UndoCategoryCaptions[] = {
    {"EditPasteMove", ccEdit},  {"FrameMove", ccFrame},    {"LayerMove", ccLayer},    {"LayerCopy", ccLayer},
    {"LayerVisible", ccLayer},  {"LayerAlpha", ccLayer},   {"LayerLock", ccLayer},    {"PaletteRGB", ccPalette},
    {"PaletteCopy", ccPalette}, {"PaletteMove", ccPalette},
};
// Both tables together fill every slot, which keeps the index arithmetic in ApplyLanguage within
// the array.
static_assert(std::size(UndoTitleCommands) + std::size(UndoCategoryCaptions) == UndoCaptionCount);

// An "&" before the last position that is not part of "&&".
bool HasAccelerator(const std::string& Text)
{
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < Text.size(); ++i) {
        if (Text[i] != '&')
            continue;
        if (Text[i + 1] != '&')
            return true;
        // Steps over the second "&" of a pair; otherwise "A&&B" would count as having B for its
        // accelerator.
        ++i;
    }
    return false;
}

// Reads a language file; null for one that cannot be read.
std::unique_ptr<THashIniFile> OpenLanguageFile(const std::string& FileName)
{
    try {
        auto f = std::make_unique<THashIniFile>(FileName);
        f->SetFileName(std::string());  // never written back
        f->SetDirty(false);
        return f;
    } catch (const Exception&) {
        // A file that fails to load only drops out of the search; LoadLanguage goes on with the
        // next one.
        return nullptr;
    }
}

int ClampFontSize(int Value) { return std::clamp(Value, 8, 40); }

}  // namespace

// Puts "&" before Letter unless the text already has a mark or Letter is 0. The capital is
// searched first, so "also Apply" with 'a' gives "also &Apply". When the letter does not occur,
// Force or CJK appends it, as in "Text(&X)"; otherwise the text stays unmarked.
std::string MarkAccelerator(const std::string& Text, char Letter, bool Force, bool CJK)
{
    if (Letter == 0 || HasAccelerator(Text))
        return Text;
    // Letters are ASCII, and ASCII bytes never occur inside a multi-byte UTF-8 character.
    size_t at = Text.find(UpperAscii(Letter));
    if (at == std::string::npos)
        at = Text.find(LowerAscii(Letter));
    if (at != std::string::npos)
        return Text.substr(0, at) + "&" + Text.substr(at);
    if (Force || CJK)
        return Text + "(&" + Letter + ")";
    return Text;
}

// Follows the same "&&" rule as HasAccelerator but returns the position of the mark, or npos when
// there is none.
size_t AcceleratorMarkAt(const std::string& Text)
{
    for (size_t i = 0; i + 1 < Text.size(); ++i) {
        if (Text[i] != '&')
            continue;
        if (Text[i + 1] == '&') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string::npos;
}

// Removes the first mark only and leaves "&&" pairs as they are: "&Save" becomes "Save", "R&&D"
// stays, and an appended "(&S)" becomes "(S)".
std::string StripAccelerator(const std::string& Text)
{
    const size_t i = AcceleratorMarkAt(Text);
    return i == std::string::npos ? Text : Text.substr(0, i) + Text.substr(i + 1);
}

// Language 0 is mandatory: its texts are the base that later languages fall back to. Only the
// texts are loaded here; captions, fonts and sizes stay unset until ApplyLanguage is called.
TLangManager::TLangManager(const std::string& Folder) : ScreenDpi(ScreenPixelsPerInch), folder_(Folder)
{
    if (!LoadLanguage(0))
        throw ELanguageError(LanguageMissingMessage);
}

std::vector<std::string> TLangManager::LanguageFiles() const
{
    std::vector<std::string> files;
    GetFileList(folder_, faAnyFile, true, false, false, false, files, true);
    return files;
}

// Switches to the first listed file whose "ID" matches. Without a match it returns false and
// leaves the texts and the current ID as they were. Values derived from the texts change only with
// the next ApplyLanguage.
bool TLangManager::LoadLanguage(int ID)
{
    std::unique_ptr<THashIniFile> found;
    for (const std::string& name : LanguageFiles()) {
        std::unique_ptr<THashIniFile> f = OpenLanguageFile(name);
        if (f && f->ReadInteger("Lang", "ID", -1) == ID) {
            found = std::move(f);
            break;
        }
    }
    if (!found)
        return false;
    // What a lookup in the file finds for each section and key: the first section of each name,
    // the last of each key in it.
    struct TText {
        std::string Section;
        std::string Key;
        // A view into the opened file or into the old texts_, so both must stay alive and
        // unchanged until the texts have been copied into the new string.
        std::string_view Value;
        // The value is left out of the comparison, so entries with equal section and key count as
        // duplicates whatever their text.
        bool operator<(const TText& O) const { return std::tie(Section, Key) < std::tie(O.Section, O.Key); }
    };
    std::vector<TText> texts;
    for (int s = 0; s < found->GetSectionCount(); ++s) {
        const THashIniSec* sec = found->GetSection(s);
        if (found->IndexOfSection(sec->GetName()) != s)
            continue;
        const std::string section = HashFoldName(sec->GetName());
        for (int k = 0; k < sec->Count(); ++k)
            texts.push_back({section, HashFoldName(sec->GetItem(k)->GetName()), sec->FindKey(sec->GetItem(k)->GetName())->Value});
    }
    std::sort(texts.begin(), texts.end());
    // Needs the sort above to bring duplicates together. Which one survives does not matter, since
    // each took its value from the same FindKey lookup.
    texts.erase(std::unique(texts.begin(), texts.end(), [](const TText& A, const TText& B) { return !(A < B) && !(B < A); }),
                texts.end());
    // Keys the new language lacks keep the previous language's text, in memory only.
    const size_t own = texts.size();
    // Fallbacks accumulate: after loading 0, then 1, then 2, a key missing in 2 shows the text of
    // 1, or that of 0 if 1 lacks it too. This covers the "Lang" section as well, fonts and sizes
    // included.
    for (const TEntry& e : entries_) {
        TText t{std::string(EntrySection(e)), std::string(EntryKey(e)), EntryValue(e)};
        // Searches only the new language's own sorted part, as the range grows behind it. The
        // appended part is sorted too because entries_ is, and the merge below relies on that.
        if (!std::binary_search(texts.begin(), texts.begin() + std::ptrdiff_t(own), t))
            texts.push_back(std::move(t));
    }
    std::inplace_merge(texts.begin(), texts.begin() + std::ptrdiff_t(own), texts.end());

    std::string all;
    size_t size = 0;
    for (const TText& t : texts)
        size += t.Section.size() + t.Key.size() + t.Value.size();
    all.reserve(size);
    std::vector<TEntry> entries;
    entries.reserve(texts.size());
    for (const TText& t : texts) {
        // Stores the start offset and three lengths, taken before the append. Lengths 4, 2 and 1
        // at offset 0 put the next entry at offset 7. Offsets stay valid when the string is moved,
        // where pointers might not.
        entries.push_back({all.size(), t.Section.size(), t.Key.size(), t.Value.size()});
        all.append(t.Section).append(t.Key).append(t.Value);
    }
    // Only now may the old texts go: the kept entries were views into them until copied. From here
    // on the views in the local list must not be read.
    texts_ = std::move(all);
    entries_ = std::move(entries);
    currentID_ = ID;
    return true;
}

// Binary search with names folded the same way as in LoadLanguage; the order compared here must
// match the sort order there. Returns null for a missing key, and the pointer is valid only until
// the next LoadLanguage.
const TLangManager::TEntry* TLangManager::FindEntry(std::string_view Section, std::string_view Key) const
{
    const std::string section = HashFoldName(Section);
    const std::string key = HashFoldName(Key);
    auto less = [&](const TEntry& E, std::pair<std::string_view, std::string_view> Name) {
        return std::pair(EntrySection(E), EntryKey(E)) < Name;
    };
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<std::string_view, std::string_view>(section, key), less);
    // lower_bound stops at the first entry not less than the name, which may be a different key or
    // the end.
    return it != entries_.end() && EntrySection(*it) == section && EntryKey(*it) == key ? &*it : nullptr;
}

int TLangManager::ReadInteger(std::string_view Section, std::string_view Key, int Default) const
{
    const TEntry* e = FindEntry(Section, Key);
    int v;
    // v is set only when the conversion succeeds; a missing key or a text that is not a number
    // gives Default.
    return e && TryStrToInt(EntryValue(*e), v) ? v : Default;
}

// Derives captions, fonts and the CJK flag from the loaded texts. Call it after each LoadLanguage,
// with ScreenDpi and SystemMenuFont already set.
void TLangManager::ApplyLanguage()
{
    for (size_t i = 0; i < std::size(UndoTitleCommands); ++i)
        UndoCaptions[i] = GetCommandTitle(UndoTitleCommands[i]);
    for (size_t i = 0; i < std::size(UndoCategoryCaptions); ++i)
        UndoCaptions[std::size(UndoTitleCommands) + i] =
            GetTextWithCategory("ActionName", UndoCategoryCaptions[i].Key, UndoCategoryCaptions[i].Category);

    ProportionalFont = GetText("Lang", "ProportionalFont");
    FixedFont = GetText("Lang", "FixedFont");
    FontSize = ClampFontSize(ReadInteger("Lang", "FontSize", 12));
    // Must follow FontSize, whose clamped value is the default: a FontSize of 50 becomes 40, and
    // so does a missing FixedFontSize.
    FixedFontSize = ClampFontSize(ReadInteger("Lang", "FixedFontSize", FontSize));
    MainMenuFont = GetText("Lang", "MainMenuFont");
    // The upper limit is 40 at 96 DPI and grows with the screen, to 60 at 144 DPI. A missing or
    // unreadable size gives 0, which selects the system height below.
    MainMenuFontSize = std::min(ScreenDpi * 40 / 96, ReadInteger("Lang", "MainMenuFontSize", 0));
    if (MainMenuFont.empty())
        MainMenuFont = SystemMenuFont.Name;
    if (MainMenuFontSize == 0)
        MainMenuFontSize = SystemMenuFont.Height;
    const TEntry* captionEntry = FindEntry("Lang", "Caption");
    std::string caption = LowerAsciiText(captionEntry ? EntryValue(*captionEntry) : std::string_view());
    // Decides whether GetAccelText may append "(&X)" to texts that lack the letter, even when not
    // forced.
    cjk_ = caption.find("japanese") != std::string::npos || caption.find("chinese") != std::string::npos ||
           caption.find("korean") != std::string::npos;
}

// Returns an empty string both for a missing key and for an empty value; callers cannot tell them
// apart.
std::string TLangManager::GetText(const std::string& Section, const std::string& Key) const
{
    const TEntry* e = FindEntry(Section, Key);
    return e ? UnescapeLangText(EntryValue(*e)) : std::string();
}

std::string TLangManager::GetStrippedText(const std::string& Section, const std::string& Key) const
{
    return StripAccelerator(GetText(Section, Key));
}

std::string TLangManager::GetAccelText(const std::string& Section, const std::string& Key, bool Force, char Letter) const
{
    return MarkAccelerator(GetText(Section, Key), Letter, Force, cjk_);
}

std::string TLangManager::GetCaption(const std::string& Section, const std::string& Key, char Letter) const
{
    return GetAccelText(Section, Key, true, Letter);
}

// The colon is added after marking, so an appended accelerator stands before it: "Text(&X):".
std::string TLangManager::GetCaptionColon(const std::string& Section, const std::string& Key, char Letter) const
{
    return GetCaption(Section, Key, Letter) + GetColon();
}

std::string TLangManager::GetTextColon(const std::string& Section, const std::string& Key) const
{
    return GetText(Section, Key) + GetColon();
}

std::string TLangManager::GetCommandCaption(int Command, char Letter, bool Force) const
{
    if (Command < 0 || Command >= CommandCount)
        return std::string();
    return GetAccelText("ActionName", CommandNames[static_cast<size_t>(Command)], Force, Letter);
}

std::string TLangManager::GetCommandCaptionAccel(int Command, char Letter) const
{
    return GetCommandCaption(Command, Letter, true);
}

// Joins caption and hint with "|"; the bar is there even when one of the two is empty.
std::string TLangManager::GetCommandHint(int Command) const
{
    if (Command < 0 || Command >= CommandCount)
        return std::string();
    const char* name = CommandNames[static_cast<size_t>(Command)];
    return GetText("ActionName", name) + "|" + GetText("ActionHint", name);
}

std::string TLangManager::GetCommandTitle(int Command) const
{
    if (Command < 0 || Command >= CommandCount)
        return std::string();
    return GetTextWithCategory("ActionName", CommandNames[static_cast<size_t>(Command)],
                               CommandCategoryOf[static_cast<size_t>(Command)]);
}

// Gives "Text(Category)". A category out of range leaves the parentheses empty, as in "Text()".
std::string TLangManager::GetTextWithCategory(const std::string& Section, const std::string& Key, int Category) const
{
    std::string category;
    if (Category >= 0 && Category < CommandCategoryCount)
        category = GetText("ActionCategory", CommandCategories[static_cast<size_t>(Category)]);
    return GetText(Section, Key) + "(" + category + ")";
}

// Language ID 1 gets a full-width colon, which takes three bytes in UTF-8.
std::string TLangManager::GetColon() const { return currentID_ == 1 ? "\xEF\xBC\x9A" : ":"; }

void TLangManager::GetLanguageList(std::vector<std::pair<std::string, int>>& List) const
{
    List.clear();
    for (const std::string& name : LanguageFiles()) {
        try {
            TMemIniFile ini(name);
            int id = ini.ReadInteger("Lang", "ID", -1);
            std::string caption = ini.ReadString("Lang", "Caption", std::string());
            // A file without a caption is not listed, although LoadLanguage can still load it by
            // its ID.
            if (id < 0 || caption.empty())
                continue;
            // The first file of an ID wins, as in LoadLanguage, so the caption listed belongs to
            // the file that would be loaded.
            if (std::none_of(List.begin(), List.end(), [&](const auto& E) { return E.second == id; }))
                List.emplace_back(caption, id);
        } catch (const Exception&) {
        }
    }
}

// Scales from 96 DPI: size 12 at 144 DPI gives 18.
int TLangManager::GetScaledFontSize() const { return static_cast<int>(Round((long double)FontSize * ScreenDpi / 96.0L)); }

int TLangManager::GetScaledFixedFontSize() const
{
    return static_cast<int>(Round((long double)FixedFontSize * ScreenDpi / 96.0L));
}

namespace {

// An empty text counts as missing, so the functions below use their fallback for it.
bool HasLangText(const std::string& Section, const std::string& Key)
{
    return LangManager && !LangManager->GetText(Section, Key).empty();
}

}  // namespace

std::string LangText(const std::string& Section, const std::string& Key) { return LangText(Section, Key, Key); }

std::string LangText(const std::string& Section, const std::string& Key, const std::string& Fallback)
{
    return HasLangText(Section, Key) ? LangManager->GetText(Section, Key) : Fallback;
}

std::string MessageText(const std::string& Key) { return LangText("Message", Key); }

// An unknown command name is returned unchanged.
std::string CommandTitle(std::string_view Name)
{
    const int command = CommandIndexOf(Name);
    return LangManager && command >= 0 ? LangManager->GetCommandTitle(command) : std::string(Name);
}

std::string LangStripped(const std::string& Section, const std::string& Key) { return LangStripped(Section, Key, Key); }

std::string LangStripped(const std::string& Section, const std::string& Key, const std::string& Fallback)
{
    return HasLangText(Section, Key) ? LangManager->GetStrippedText(Section, Key) : Fallback;
}

std::string LangCaption(const std::string& Section, const std::string& Key, const std::string& Fallback, char Letter,
                        bool Colon)
{
    if (HasLangText(Section, Key))
        return Colon ? LangManager->GetCaptionColon(Section, Key, Letter) : LangManager->GetCaption(Section, Key, Letter);
    // Unlike a language text, the fallback is not forced to carry the letter: "Width" with 'H'
    // gives "Widt&h", with 'X' it stays "Width". Its colon is the plain one in every language.
    return MarkAccelerator(Fallback, Letter, false, false) + (Colon ? ":" : "");
}

std::string LangTextColon(const std::string& Section, const std::string& Key, const std::string& Fallback)
{
    return HasLangText(Section, Key) ? LangManager->GetTextColon(Section, Key) : Fallback + ":";
}

}  // namespace kv
