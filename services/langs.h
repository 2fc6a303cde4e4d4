// The language manager: every user-visible text is fetched by (section, key) from the current
// language file, a UTF-8 INI text in the "lang" folder beside the executable. Section "Lang"
// describes a file: "ID" (0 English, 1 Japanese, others free; a file without one is never
// chosen), "Caption" (its name in the preferences; "japanese", "chinese" or "korean" in it makes
// the language CJK), the fonts "ProportionalFont", "FixedFont", "FontSize", "FixedFontSize",
// "MainMenuFont", "MainMenuFontSize", and "Help". Language 0 is loaded first, so keys missing
// from the chosen language keep the English text. Language files are never written.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sysutils.h"
#include "services/hash.h"

namespace kv {

// No language file with ID 0.
KV_EXCEPTION(ELanguageError, Exception);
constexpr const char* LanguageMissingMessage = "Not found language resource. Please reinstall software.";

// The undo captions that ApplyLanguage caches: command titles (the command's "ActionName" text
// with its category) and "ActionName" texts with a category.
enum TUndoCaption : int {
    // Command titles.
    ucImageFlipHorizontal, ucImageFlipVertical, ucAllFramesFlipHorizontal, ucAllFramesFlipVertical,
    ucImageScroll, ucAllFramesScroll, ucFrameDelete, ucFrameAdd, ucFrameDuplicate, ucFrameReverse,
    ucFrameProperties, ucLayerDelete, ucLayerAdd, ucLayerDuplicate, ucLayerCombine, ucLayerCombineDown,
    ucLayerProperties, ucLayerReverseVisibility, ucLayerReverseVisibilityWithSameName, ucLayerMoveUp,
    ucLayerMoveDown, ucToolFilledRectangle, ucToolConnectLine, ucToolSplineCurve, ucToolRectangle,
    ucToolOval, ucToolFilledOval, ucToolPen, ucToolColorReplacer, ucToolFloodFill, ucToolText,
    ucPaletteUniformColors, ucPaletteDeleteUnused, ucPaletteUniteDupli,
    // "ActionName" keys with a category.
    ucEditPasteMove, ucFrameMove, ucLayerMove, ucLayerCopy, ucLayerVisible, ucLayerAlpha, ucLayerLock,
    ucPaletteRGB, ucPaletteCopy, ucPaletteMove,
    UndoCaptionCount
};
extern std::array<std::string, UndoCaptionCount> UndoCaptions;

// The system's menu font (name, pixel height), taken where the language names none; the window
// library fills it once the display is there (empty and 0 without one).
struct TSystemMenuFont {
    std::string Name;
    int Height = 0;
};
extern TSystemMenuFont SystemMenuFont;

class TLangManager {
public:
    // Loads the language with ID 0 from Folder; raises ELanguageError (LanguageMissingMessage)
    // when there is none. ScreenDpi is taken from ScreenPixelsPerInch.
    explicit TLangManager(const std::string& Folder);
    TLangManager(const TLangManager&) = delete;
    TLangManager& operator=(const TLangManager&) = delete;

    // Makes the first file (in the folder's order) with that ID current, keeping in memory every
    // key of the previous language that it lacks; false when no file has the ID.
    bool LoadLanguage(int ID);
    // Fills UndoCaptions, then reads the fonts and the CJK flag.
    void ApplyLanguage();

    // The unescaped text; empty when missing.
    std::string GetText(const std::string& Section, const std::string& Key) const;
    // GetText with the first single "&" removed ("&&" kept).
    std::string GetStrippedText(const std::string& Section, const std::string& Key) const;
    // GetText with "&" before Letter (upper-case occurrence first), unless it has an accelerator
    // already; when Letter does not occur, "(&" + Letter + ")" appended if Force or CJK.
    std::string GetAccelText(const std::string& Section, const std::string& Key, bool Force, char Letter) const;
    std::string GetCaption(const std::string& Section, const std::string& Key, char Letter) const;
    std::string GetCaptionColon(const std::string& Section, const std::string& Key, char Letter) const;
    std::string GetTextColon(const std::string& Section, const std::string& Key) const;
    std::string GetCommandCaption(int Command, char Letter, bool Force) const;
    std::string GetCommandCaptionAccel(int Command, char Letter) const;
    // "ActionName" text, "|", "ActionHint" text.
    std::string GetCommandHint(int Command) const;
    // "%s(%s)" of the command's "ActionName" text and its category's "ActionCategory" text.
    std::string GetCommandTitle(int Command) const;
    std::string GetTextWithCategory(const std::string& Section, const std::string& Key, int Category) const;
    // The colon of the language: full-width for language 1, else ":".
    std::string GetColon() const;
    // (Caption, ID) of every file with an ID of 0 or more and a Caption, each ID once.
    void GetLanguageList(std::vector<std::pair<std::string, int>>& List) const;
    // FontSize or FixedFontSize x ScreenDpi / 96, rounded half to even.
    int GetScaledFontSize() const;
    int GetScaledFixedFontSize() const;

    const std::string& GetFolder() const { return folder_; }
    int GetCurrentID() const { return currentID_; }
    bool GetCJK() const { return cjk_; }

    std::string ProportionalFont;
    std::string FixedFont;
    std::string MainMenuFont;
    int FontSize = 12;
    int FixedFontSize = 12;
    int MainMenuFontSize = 0;
    int ScreenDpi = 96;

private:
    // A text of the language: where its folded section and key names and its raw value lie in
    // texts_.
    struct TEntry {
        size_t At;
        size_t SectionSize;
        size_t KeySize;
        size_t ValueSize;
    };
    std::vector<std::string> LanguageFiles() const;
    std::string_view EntrySection(const TEntry& E) const { return {texts_.data() + E.At, E.SectionSize}; }
    std::string_view EntryKey(const TEntry& E) const { return {texts_.data() + E.At + E.SectionSize, E.KeySize}; }
    std::string_view EntryValue(const TEntry& E) const
    {
        return {texts_.data() + E.At + E.SectionSize + E.KeySize, E.ValueSize};
    }
    // The raw value a lookup of the file finds for the section and key; null when it has none.
    const TEntry* FindEntry(std::string_view Section, std::string_view Key) const;
    int ReadInteger(std::string_view Section, std::string_view Key, int Default) const;

    std::string folder_;
    // The current language's texts: each section and key that a lookup in its file finds, by
    // folded names, sorted by section and key, with the raw value found. The parsed file itself,
    // a few hundred KB of nodes and hash tables, is not kept.
    std::string texts_;
    std::vector<TEntry> entries_;
    int currentID_ = -1;
    bool cjk_ = false;
};

// The one language manager; the main block creates it first and frees it last.
extern std::unique_ptr<TLangManager> LangManager;

// The texts of code that may run before a language is loaded (tests, start-up, the script mode):
// the current language's text, or Fallback when no language is loaded or the key has no text.
// Without a Fallback the key itself stands in.
std::string LangText(const std::string& Section, const std::string& Key);
std::string LangText(const std::string& Section, const std::string& Key, const std::string& Fallback);
// LangText of section "Message".
std::string MessageText(const std::string& Key);
// The title of the command named Name (an undo step's caption); the name without a language.
std::string CommandTitle(std::string_view Name);
// GetStrippedText, or Fallback (the key).
std::string LangStripped(const std::string& Section, const std::string& Key);
std::string LangStripped(const std::string& Section, const std::string& Key, const std::string& Fallback);
// GetCaption (GetCaptionColon with Colon), or Fallback with the accelerator on Letter (and ":").
std::string LangCaption(const std::string& Section, const std::string& Key, const std::string& Fallback, char Letter,
                        bool Colon = false);
// GetTextColon, or Fallback with ":".
std::string LangTextColon(const std::string& Section, const std::string& Key, const std::string& Fallback);

// Inserts the accelerator mark as GetAccelText does, on a given text.
std::string MarkAccelerator(const std::string& Text, char Letter, bool Force, bool CJK);
// The index of the accelerator mark, the first single "&" ("&&" is a plain "&"); npos when none.
size_t AcceleratorMarkAt(const std::string& Text);
// The text with its first single "&" removed.
std::string StripAccelerator(const std::string& Text);

}  // namespace kv
