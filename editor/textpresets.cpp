// The text tool's presets, text history and the escaping of stored texts.
#include "editor/textpresets.h"

#include <algorithm>

#include "platform/asciicase.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"

namespace kv {

// Keeps the text tool's named presets and its recently used texts, both stored in INI files. A
// text to be stored is brought to CR LF line ends and then escaped; UnescapeText followed by
// ToLfLines undoes that. The preset list owns its items, rebuilds itself from a file while
// correcting bad values, and replaces the sections of the file when saved. The history is filled
// by Load, altered by Commit and written by Save, and Changed tells that a commit altered it.
std::string EscapeText(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Scans from left to right and consumes a whole escape at a time, so a doubled backslash followed
// by n gives one backslash and an n, not a line break.
std::string UnescapeText(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\\' && i + 1 < Text.size() && (Text[i + 1] == 'n' || Text[i + 1] == '\\')) {
            out += Text[i + 1] == 'n' ? "\r\n" : "\\";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A CR writes the LF and swallows an LF directly behind it, so a pair counts once: a, CR, LF, CR,
// b becomes a, LF, LF, b.
std::string ToLfLines(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            out += '\n';
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else {
            out += Text[i];
        }
    }
    return out;
}

std::string ToCrLfLines(const std::string& Text)
{
    // Going through LF lines first keeps an existing CR LF from growing into CR CR LF.
    const std::string lf = ToLfLines(Text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 8);
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find_first_of("\r\n")); }

bool ValidPresetName(const std::string& Name)
{
    return !Name.empty() && Name.find_first_of("]\r\n") == std::string::npos;
}

// The list keeps ownership. The pointer stays good while other presets are added, but not past
// Delete of this one, Clear or LoadFromFile.
TFontTemp* TFontTemps::Get(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        return nullptr;
    return items_[static_cast<size_t>(Index)].get();
}

int TFontTemps::IndexOfName(const std::string& Name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (items_[static_cast<size_t>(i)]->Name == Name)
            return i;
    return -1;
}

TFontTemp* TFontTemps::Add(const std::string& Name)
{
    if (!ValidPresetName(Name))
        throw EInvalidArgument("A preset name cannot be empty or hold \"]\" or a line break");
    auto p = std::make_unique<TFontTemp>();
    p->Name = Name;
    items_.push_back(std::move(p));
    return items_.back().get();
}

void TFontTemps::Delete(int Index)
{
    if (Index >= 0 && Index < GetCount())
        items_.erase(items_.begin() + Index);
}

namespace {

// The position of a key is its bit number in Style, for reading and writing alike, so the order
// must match the bits.
const char* const StyleKeys[4] = {"Bold", "Italic", "Underline", "Strikeout"};

// Reads Key into Value within [Low, High]; false when the stored value lay outside.
bool ReadRanged(const TMemIniFile& Ini, const std::string& Section, const char* Key, int Default, int Low, int High,
                int32_t& Value)
{
    const int v = Ini.ReadInteger(Section, Key, Default);
    Value = std::clamp(v, Low, High);
    return Value == v;
}

}  // namespace

std::string TFontTemps::LoadFromFile(const std::string& FileName)
{
    Clear();
    const TMemIniFile ini(FileName);
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    int skipped = 0, clamped = 0;
    for (const std::string& s : sections) {
        // A repeated name is skipped and counted like an invalid one; the first section of that
        // name wins.
        if (!ValidPresetName(s) || IndexOfName(s) >= 0) {
            ++skipped;
            continue;
        }
        TFontTemp& p = *Add(s);
        p.FontName = ini.ReadString(s, "Font", "");
        bool ok = ReadRanged(ini, s, "Size", 0, 0, 1000, p.Size);
        p.Style = 0;
        for (int b = 0; b < 4; ++b)
            if (ini.ReadBool(s, StyleKeys[b], false))
                p.Style = uint8_t(p.Style | (1u << b));
        // The read stands left of the && because ok on the left would skip it once an earlier
        // value was out of range, leaving this field at its default.
        ok = ReadRanged(ini, s, "Border", 0, 0, 50, p.Border) && ok;
        ok = ReadRanged(ini, s, "Pitch", 0, -100, 100, p.Pitch) && ok;
        p.Text = ini.ReadString(s, "Text", "");
        // Colours do not go through ReadRanged, as a bad one must become none and not the nearest
        // limit: 0x1000000 clamped would turn into white.
        p.FirstColor = ini.ReadInteger(s, "FirstColor", -1);
        p.SecondColor = ini.ReadInteger(s, "SecondColor", -1);
        // A colour is 0x00BBGGRR or -1 (none).
        for (int32_t* c : {&p.FirstColor, &p.SecondColor})
            if (*c < -1 || *c > 0xFFFFFF) {
                *c = -1;
                ok = false;
            }
        p.Antialias = ini.ReadBool(s, "Antialias", false);
        ok = ReadRanged(ini, s, "LineSpace", 0, -100, 100, p.LineSpace) && ok;
        int32_t align = 0;
        ok = ReadRanged(ini, s, "Alignment", 0, 0, 2, align) && ok;
        p.Alignment = uint8_t(align);
        if (!ok)
            ++clamped;
    }
    if (skipped == 0 && clamped == 0)
        return std::string();
    std::string what;
    if (skipped > 0)
        what = Format("%d section(s) that no preset can be named like were skipped", skipped);
    if (clamped > 0)
        what += (what.empty() ? "" : "; ") +
                Format("%d preset(s) held values out of range, which were brought into range", clamped);
    return FileName + ": " + what + ".";
}

void TFontTemps::SaveToFile(const std::string& FileName) const
{
    TMemIniFile ini(FileName);
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    // Sections are erased in memory first, so presets deleted or renamed since the last save do
    // not survive; the file itself changes at UpdateFile.
    for (const std::string& s : sections)
        ini.EraseSection(s);
    for (const auto& item : items_) {
        const TFontTemp& p = *item;
        const std::string& s = p.Name;
        ini.WriteString(s, "Font", p.FontName);
        ini.WriteInteger(s, "Size", p.Size);
        for (int b = 0; b < 4; ++b)
            ini.WriteBool(s, StyleKeys[b], (p.Style >> b) & 1);
        ini.WriteInteger(s, "Border", p.Border);
        ini.WriteInteger(s, "Pitch", p.Pitch);
        ini.WriteString(s, "Text", p.Text);
        ini.WriteInteger(s, "FirstColor", p.FirstColor);
        ini.WriteInteger(s, "SecondColor", p.SecondColor);
        ini.WriteBool(s, "Antialias", p.Antialias);
        ini.WriteInteger(s, "LineSpace", p.LineSpace);
        ini.WriteInteger(s, "Alignment", p.Alignment);
    }
    ini.UpdateFile();
}

void TTextHistory::Load(const TMemIniFile& Ini)
{
    Entries.clear();
    Changed = false;
    for (int i = 0; i < MaxEntries; ++i) {
        const std::string v(TrimBlanks(Ini.ReadString("Font", "Text" + std::to_string(i), "")));
        if (!v.empty())
            Entries.push_back(v);
    }
}

void TTextHistory::Save(TMemIniFile& Ini) const
{
    const int count = std::min(static_cast<int>(Entries.size()), MaxEntries);
    for (int i = 0; i < count; ++i)
        Ini.WriteString("Font", "Text" + std::to_string(i), Entries[static_cast<size_t>(i)]);
    // Without this a shorter list would leave old texts behind: with 3 entries, Text3 to Text99
    // are deleted.
    for (int i = count; i < MaxEntries; ++i)
        Ini.DeleteKey("Font", "Text" + std::to_string(i));
}

int TTextHistory::Commit(const std::string& Text, std::vector<int>* Removed)
{
    // Going down from the end keeps the lower indexes valid after each erase, so a caller can
    // remove the reported rows one by one in the same order.
    for (int i = static_cast<int>(Entries.size()) - 1; i >= 0; --i)
        if (TrimBlanks(Entries[static_cast<size_t>(i)]).empty()) {
            Entries.erase(Entries.begin() + i);
            if (Removed)
                Removed->push_back(i);
            Changed = true;
        }
    // The order matters: EscapeText encodes only CR LF pairs, so the lone LFs of the edit box must
    // become pairs first, or a raw line break would end up in the stored value.
    const std::string t = EscapeText(ToCrLfLines(std::string(TrimBlanks(Text))));
    if (t.empty())
        return -2;
    // The index is counted after the blank entries went: with a, blank, b and the text B, Removed
    // gets 1 and found is 1 too, leaving B, a.
    int found = -1;
    for (size_t i = 0; i < Entries.size(); ++i)
        if (SameTextAscii(Entries[i], t)) {
            found = static_cast<int>(i);
            break;
        }
    if (found >= 0)
        Entries.erase(Entries.begin() + found);
    Entries.insert(Entries.begin(), t);
    // The settings keep MaxEntries texts: the oldest goes.
    if (Entries.size() > size_t(MaxEntries))
        Entries.resize(size_t(MaxEntries));
    Changed = true;
    return found;
}

}  // namespace kv
