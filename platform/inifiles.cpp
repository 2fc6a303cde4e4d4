// TMemIniFile: a whole INI file in memory, read, changed and written back.
#include "platform/inifiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

namespace {

// Keeps INI text as an ordered vector of sections, each with its lines in order, and answers
// lookups through hash maps from folded names to positions. SetText fills both by way of
// AddSection and AddLine, reads go through FindSection and then the section's own Index, and
// GetText joins the lines again for UpdateFile to save. The maps hold positions, not pointers, so
// code that removes a section or a line has to rebuild the map concerned. Changes stay in memory
// until UpdateFile is called.
std::string Fold(std::string_view S) { return LowerAsciiText(S); }

// The name part of a "name=value" line; false for a line without "=".
bool LineName(std::string_view Line, std::string_view& Name)
{
    size_t eq = Line.find('=');
    if (eq == std::string_view::npos)
        return false;
    // A view into Line, valid only while that text stays in place. "=x" gives an empty name and
    // still counts as a key.
    Name = Line.substr(0, eq);
    return true;
}

}  // namespace

TMemIniFile::TMemIniFile(const std::string& FileName) : fileName_(FileName)
{
    if (FileName.empty())
        return;
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    TMemoryStream m;
    m.LoadFromFile(FileName);
    SetText(std::string_view(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())));
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view Name) const
{
    auto it = index_.find(Fold(Name));
    return it == index_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::TSection& TMemIniFile::AddSection(std::string_view Name)
{
    sections_.push_back(TSection{std::string(Name), {}, {}});
    // emplace leaves an existing entry alone, so a repeated section is stored and written back
    // while lookups go on finding the first. The reference returned below lasts only until
    // sections_ next grows or loses an element.
    index_.emplace(Fold(Name), sections_.size() - 1);
    return sections_.back();
}

void TMemIniFile::AddLine(TSection& Sec, std::string Line)
{
    std::string_view name;
    // The size before the push is the position the line is about to get. The name must be folded
    // before Line is moved, since it is a view into it.
    if (LineName(Line, name))
        Sec.Index.emplace(Fold(name), Sec.Lines.size());
    Sec.Lines.push_back(std::move(Line));
}

void TMemIniFile::Reindex()
{
    // Erasing a section shifts the later ones down, so the stored positions are rebuilt from the
    // front. If the first of two equally named sections was erased, the second now becomes the one
    // found.
    index_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        index_.emplace(Fold(sections_[i].Name), i);
}

std::string TMemIniFile::ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const
{
    const TSection* sec = FindSection(Section);
    if (!sec)
        return Default;
    auto it = sec->Index.find(Fold(Key));
    if (it == sec->Index.end())
        return Default;
    const std::string& line = sec->Lines[it->second];
    // Only lines with "=" are in Index, so the find succeeds; "a=b=c" gives "b=c".
    return line.substr(line.find('=') + 1);
}

int TMemIniFile::ReadInteger(std::string_view Section, std::string_view Key, int Default) const
{
    // A missing key becomes an empty string here, so missing and malformed values share one
    // fallback.
    std::string s = ReadString(Section, Key, std::string());
    int v = 0;
    return TryStrToInt(s, v) ? v : Default;
}

bool TMemIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const
{
    // The default passes through as 1 or 0, so text that is not a number gives Default, not false.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(std::string_view Section, std::string_view Key, const std::string& Value)
{
    TSection* sec = const_cast<TSection*>(FindSection(Section));
    if (!sec)
        sec = &AddSection(Section);
    std::string line = std::string(Key) + "=" + Value;
    auto it = sec->Index.find(Fold(Key));
    // Overwriting in place keeps the line's position, so Index stays correct; the key takes the
    // caller's spelling.
    if (it != sec->Index.end())
        sec->Lines[it->second] = std::move(line);
    else
        AddLine(*sec, std::move(line));
}

void TMemIniFile::WriteInteger(std::string_view Section, std::string_view Key, int Value)
{
    WriteString(Section, Key, std::to_string(Value));
}

void TMemIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value)
{
    WriteString(Section, Key, Value ? "1" : "0");
}

bool TMemIniFile::SectionExists(std::string_view Section) const { return FindSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(std::string_view Section, std::string_view Key) const
{
    const TSection* sec = FindSection(Section);
    return sec && sec->Index.count(Fold(Key)) != 0;
}

void TMemIniFile::EraseSection(std::string_view Section)
{
    auto it = index_.find(Fold(Section));
    if (it == index_.end())
        return;
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindex();
}

void TMemIniFile::DeleteKey(std::string_view Section, std::string_view Key)
{
    auto it = index_.find(Fold(Section));
    if (it == index_.end())
        return;
    TSection& sec = sections_[it->second];
    auto k = sec.Index.find(Fold(Key));
    if (k == sec.Index.end())
        return;
    // Later lines move down by one, so they are taken out and added again to renumber Index. With
    // a=1, b=2, a=3, deleting a leaves b at 0 and a at 1, and the former duplicate is now the one
    // read. Index is cleared only after k has been used.
    std::vector<std::string> lines = std::move(sec.Lines);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k->second));
    sec.Lines.clear();
    sec.Index.clear();
    for (std::string& line : lines)
        AddLine(sec, std::move(line));
}

void TMemIniFile::ClearSection(std::string_view Section)
{
    auto it = index_.find(Fold(Section));
    if (it == index_.end())
        return;
    TSection& sec = sections_[it->second];
    sec.Lines.clear();
    sec.Index.clear();
}

void TMemIniFile::ReadSections(std::vector<std::string>& List) const
{
    List.clear();
    for (const TSection& s : sections_)
        List.push_back(s.Name);
}

void TMemIniFile::ReadSection(std::string_view Section, std::vector<std::string>& List) const
{
    List.clear();
    const TSection* sec = FindSection(Section);
    if (!sec)
        return;
    for (const std::string& line : sec->Lines) {
        std::string_view name;
        // Lines without "=" are passed over; a key that occurs twice is listed twice.
        if (LineName(line, name))
            List.emplace_back(name);
    }
}

void TMemIniFile::Clear()
{
    sections_.clear();
    index_.clear();
}

void TMemIniFile::SetText(std::string_view Text)
{
    Clear();
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    // Points into sections_, which may reallocate when a section is added; it stays valid because
    // it is set again from each AddSection call.
    TSection* sec = nullptr;
    size_t pos = 0;
    while (pos < Text.size()) {
        size_t end = Text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = TrimBlanks(Text.substr(pos, end - pos));
        pos = end;
        // CR LF is stepped over as one line end, a lone CR or LF as one character.
        if (pos < Text.size())
            pos += Text[pos] == '\r' && pos + 1 < Text.size() && Text[pos + 1] == '\n' ? 2 : 1;
        if (line.empty() || line[0] == ';')
            continue;
        // "[ Main ]" opens the section "Main". "[Main] x" does not end in "]", so it is taken as
        // an ordinary line of the current section.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            sec = &AddSection(TrimBlanks(line.substr(1, line.size() - 2)));
            continue;
        }
        // Lines ahead of the first header belong to no section, so they are dropped and do not
        // reappear in GetText.
        if (!sec)
            continue;
        size_t eq = line.find('=');
        // Kept without an Index entry: it survives saving but cannot be read by key.
        if (eq == std::string_view::npos)
            AddLine(*sec, std::string(line));
        else
            AddLine(*sec, std::string(TrimBlanks(line.substr(0, eq))) + "=" + std::string(TrimBlanks(line.substr(eq + 1))));
    }
}

std::string TMemIniFile::GetText() const
{
    std::string r;
    for (const TSection& s : sections_) {
        r += "[" + s.Name + "]\r\n";
        for (const std::string& line : s.Lines)
            r += line + "\r\n";
        r += "\r\n";
    }
    return r;
}

void TMemIniFile::UpdateFile() const
{
    const std::string text = GetText();
    try {
        SaveFileSafely(fileName_, [&](TStream& S) { S.WriteBuffer(text.data(), int64_t(text.size())); });
    } catch (const EFOpenError& e) {
        throw EWriteError(e.what());  // callers know one failure of saving
    }
}

}  // namespace kv
