// THashIniFile: the hashed INI reader and writer of language files and INI text in memory.
#include "services/hash.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include "platform/sysutils.h"
#include "platform/utf8.h"
#include "services/mvsysutils.h"
#include "platform/asciicase.h"

namespace kv {

namespace {

// Created once, on the first call, and kept for the life of the process. Naming a fixed locale
// keeps the folding independent of the user's language settings. The result is null if the system
// cannot supply it, and HashFoldName then leaves non-ASCII characters as they are.
locale_t FoldLocale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

// Builds the key by which names are compared: two names are the same when their folded forms are
// equal byte for byte. Hash buckets and the section index both store this form, so a lookup must
// fold its argument here too.
std::string HashFoldName(std::string_view Name)
{
    std::string r;
    r.reserve(Name.size());
    size_t i = 0;
    for (; i < Name.size() && static_cast<unsigned char>(Name[i]) < 0x80; ++i) {
        r += LowerAscii(Name[i]);
    }
    // A pure ASCII name ends here, without touching the locale.
    if (i == Name.size())
        return r;
    locale_t loc = FoldLocale();
    while (i < Name.size()) {
        int n = MbCharSize(Name, i);
        if (n == 1) {
            r += LowerAscii(Name[i]);
        } else {
            uint32_t cp = MbCharAt(Name.substr(i, static_cast<size_t>(n)), 1);
            uint32_t low = loc ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
            // A result that is zero, a surrogate or above U+10FFFF is no character to encode, so
            // the unfolded one is kept.
            if (low == 0 || (low >= 0xD800 && low <= 0xDFFF) || low > 0x10FFFF)
                low = cp;
            AppendUtf8Char(r, low);
        }
        i += static_cast<size_t>(n);
    }
    return r;
}

namespace {

// Takes an already folded name and gives a bucket from 0 to 255, which indexes heads_. Only the
// length, the first byte and the last byte but one count: "name" gives 4 * 16 + 110 + 109 = 283,
// so bucket 27. An empty name gives 0 and a one-byte name 16.
int HashFolded(std::string_view f)
{
    unsigned h = static_cast<unsigned>(f.size()) * 16u;
    if (f.size() >= 2)
        h += static_cast<unsigned char>(f[0]) + static_cast<unsigned char>(f[f.size() - 2]);
    return static_cast<int>(h % 256u);
}

}  // namespace

int HashName(std::string_view Name) { return HashFolded(HashFoldName(Name)); }

// ---- THashCollectionItem / THashCollection ----

void THashCollectionItem::SetName(const std::string& Name)
{
    // Link overwrites the chain pointers, so the item has to leave its old chain before it joins
    // the one for the new name.
    if (collection_)
        collection_->Unlink(this);
    name_ = Name;
    folded_ = HashFoldName(Name);
    if (collection_)
        collection_->Link(this);
}

std::string THashCollectionItem::GetDisplayName() const { return name_.empty() ? ClassName() : name_; }

THashCollectionItem* THashCollection::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(Index)].get();
}

void THashCollection::Unlink(THashCollectionItem* Item)
{
    // A negative bucket_ marks an item that is in no chain; unlinking it does nothing.
    if (Item->bucket_ < 0)
        return;
    // An item without a predecessor is the head of its chain, so the bucket itself must move on to
    // the next item.
    if (Item->prev_)
        Item->prev_->next_ = Item->next_;
    else
        heads_[static_cast<size_t>(Item->bucket_)] = Item->next_;
    if (Item->next_)
        Item->next_->prev_ = Item->prev_;
    Item->prev_ = Item->next_ = nullptr;
    Item->bucket_ = -1;
}

// Puts the item at the head of its chain. Of several items with the same folded name, Find
// therefore returns the one linked last, and renaming an item counts as linking it anew.
void THashCollection::Link(THashCollectionItem* Item)
{
    int b = HashFolded(Item->folded_);
    Item->bucket_ = b;
    Item->prev_ = nullptr;
    Item->next_ = heads_[static_cast<size_t>(b)];
    if (Item->next_)
        Item->next_->prev_ = Item;
    heads_[static_cast<size_t>(b)] = Item;
}

// Takes ownership of the item; the returned pointer stays good until the item is deleted or the
// collection cleared. collection_ must be set before SetName, which links the item only when it
// has a collection.
THashCollectionItem* THashCollection::AddItem(std::unique_ptr<THashCollectionItem> Item, const std::string& Name)
{
    Item->collection_ = this;
    Item->index_ = Count();
    THashCollectionItem* p = Item.get();
    items_.push_back(std::move(Item));
    p->SetName(Name);
    return p;
}

THashCollectionItem* THashCollection::Find(std::string_view Name) const
{
    std::string f = HashFoldName(Name);
    // Different names can share a bucket, so the whole folded name is compared, not just the hash.
    for (THashCollectionItem* p = heads_[static_cast<size_t>(HashFolded(f))]; p; p = p->next_)
        if (p->folded_ == f)
            return p;
    return nullptr;
}

int THashCollection::IndexOf(std::string_view Name) const
{
    THashCollectionItem* p = Find(Name);
    return p ? p->index_ : -1;
}

void THashCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    THashCollectionItem* p = items_[static_cast<size_t>(Index)].get();
    // Must come before the erase, which destroys the item while its neighbours in the chain would
    // still point to it.
    Unlink(p);
    items_.erase(items_.begin() + Index);
    // Every later item moves down by one: after deleting index 1 of four, the former items 2 and 3
    // become 1 and 2. IndexOf relies on these stored numbers.
    for (size_t i = static_cast<size_t>(Index); i < items_.size(); ++i)
        items_[i]->index_ = static_cast<int>(i);
}

void THashCollection::Clear()
{
    items_.clear();
    // The heads would otherwise point to destroyed items.
    heads_.fill(nullptr);
}

// ---- THashIniSec ----

THashIniSecItem* THashIniSec::Add(const std::string& Key, const std::string& Value)
{
    // No check for an existing key is made: a repeated key becomes a further item. WriteString
    // looks the key up first for that reason.
    auto* p = static_cast<THashIniSecItem*>(AddItem(std::make_unique<THashIniSecItem>(this), Key));
    p->Value = Value;
    return p;
}

// ---- THashIniFile ----

THashIniFile::THashIniFile(const std::string& FileName) : fileName_(FileName)
{
    struct stat st;
    // An empty name or a missing file is no error; the object just starts without sections, and
    // fileName_ is kept for a later UpdateFile.
    if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0)
        return;
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(Format("Cannot open file \"%s\". Not a regular file", FileName.c_str()));
    TMemoryStream m;
    m.LoadFromFile(FileName);
    LoadFromStream(m);
}

THashIniFile::~THashIniFile()
{
    // Saves pending changes of a file that has a name. An exception leaving a destructor would end
    // the program, so a failed save passes silently here; a caller who must know of it calls
    // UpdateFile first.
    if (dirty_ && !fileName_.empty()) {
        try {
            UpdateFile();
        } catch (...) {
        }
    }
}

THashIniSec* THashIniFile::GetSection(int Index) const
{
    if (Index < 0 || Index >= GetSectionCount())
        return nullptr;
    return sections_[static_cast<size_t>(Index)].get();
}

void THashIniFile::Clear()
{
    sections_.clear();
    // The index holds positions in sections_, which no longer exist.
    DropSectionIndex();
    dirty_ = true;
}

// Appends without looking for a section of the same name; lookups go on finding the first one.
THashIniSec* THashIniFile::AddSection(std::string Name)
{
    sections_.push_back(std::make_unique<THashIniSec>(this, std::move(Name)));
    THashIniSec* sec = sections_.back().get();
    // A valid index is kept up to date by adding the new last position. An invalid one is left
    // alone, as IndexOfSection rebuilds it when needed.
    if (sectionIndexValid_)
        sectionIndex_.emplace(HashFoldName(sec->GetName()), GetSectionCount() - 1);  // an earlier one stays first
    return sec;
}

void THashIniSec::SetName(const std::string& Name)
{
    name_ = Name;
    // The index is keyed by folded names, so a rename would leave the old key in it. Dropping it
    // makes the next lookup in a long list rebuild it.
    if (owner_)
        owner_->DropSectionIndex();
}

void THashIniFile::GetStrings(std::vector<std::string>& List) const
{
    // Appends to List without emptying it, in a form that SetStrings can read back.
    for (const auto& s : sections_) {
        List.push_back("[" + s->GetName() + "]");
        for (int i = 0; i < s->Count(); ++i) {
            const THashIniSecItem* it = s->GetItem(i);
            List.push_back(it->GetName() + "=" + it->Value);
        }
    }
}

// Handles one line without its line end. sec carries the state between calls: a header line sets
// it to the new section, and the key lines after it go there.
void THashIniFile::ParseLine(std::string_view line, THashIniSec*& sec)
{
    if (line.empty())
        return;
    if (line[0] == '[') {
        // The last character is dropped whatever it is (a missing "]" costs a letter).
        size_t last = line.size() - 1;
        // Steps back to the first byte of a multi-byte last character, so that it is dropped
        // whole. IsTrailByte counts positions from 1, hence the + 1.
        while (last > 1 && IsTrailByte(line, static_cast<int>(last) + 1))
            --last;
        // "[Main]" has last = 5 and gives "Main"; "[Main" has last = 4 and gives "Mai"; "[" and
        // "[]" give an empty name.
        std::string name = last > 1 ? std::string(line.substr(1, last - 1)) : std::string();
        sec = AddSection(std::move(name));
        return;
    }
    // Key lines before the first header and comment lines are not stored, so they are absent when
    // the file is written again.
    if (!sec || line[0] == ';')
        return;
    // The first "=" divides the line: "a=b=c" is key "a" with value "b=c". Spaces are kept on both
    // sides, and a line without "=" is ignored.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    sec->Add(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
}

void THashIniFile::SetStrings(const std::vector<std::string>& List)
{
    // Sections are added to those already present; call Clear first to replace them.
    THashIniSec* sec = nullptr;
    for (const std::string& line : List)
        ParseLine(line, sec);
}

void THashIniFile::SetText(std::string_view Text)
{
    // With the byte order mark left in, the first line would not begin with "[" and its section
    // would be lost.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF")
        Text.remove_prefix(3);
    THashIniSec* sec = nullptr;
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        char c = Text[i];
        if (c != '\r' && c != '\n')
            continue;
        ParseLine(Text.substr(start, i - start), sec);
        // A CR LF pair is one line end; a lone CR or a lone LF ends a line as well.
        if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The last line may lack a line end.
    if (start < Text.size())
        ParseLine(Text.substr(start), sec);
}

namespace {

// Equality without regard to case; ASCII names are compared without building folded copies.
// foldedB is HashFoldName(b), made here on first need when empty.
bool SameName(std::string_view a, std::string_view b, std::string& foldedB, bool asciiB)
{
    bool asciiA = true;
    for (char c : a)
        if (static_cast<unsigned char>(c) >= 0x80) {
            asciiA = false;
            break;
        }
    if (asciiA && asciiB)
        return SameTextAscii(a, b);
    // A non-ASCII name may fold to an ASCII one (the Kelvin sign to "k").
    if (foldedB.empty())
        foldedB = HashFoldName(b);
    return HashFoldName(a) == foldedB;
}

}  // namespace

namespace {

// Up to this many sections a scan is as quick as the index.
constexpr size_t MaxScannedSections = 32;

}  // namespace

int THashIniFile::IndexOfSection(std::string_view Name) const
{
    // Files of a few dozen sections are scanned; longer lists go through an index of folded
    // names, so that reading every section of a file of n sections stays linear.
    if (sections_.size() <= MaxScannedSections) {
        bool ascii = true;
        for (char c : Name)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        std::string f = ascii ? std::string() : HashFoldName(Name);
        for (size_t i = 0; i < sections_.size(); ++i)
            if (SameName(sections_[i]->GetName(), Name, f, ascii))
                return static_cast<int>(i);
        return -1;
    }
    // Built on the first lookup after it was dropped. emplace keeps an existing key, so of
    // sections with equal names the first wins, just as in the scan above.
    if (!sectionIndexValid_) {
        sectionIndex_.clear();
        sectionIndex_.reserve(sections_.size());
        for (size_t i = 0; i < sections_.size(); ++i)
            sectionIndex_.emplace(HashFoldName(sections_[i]->GetName()), static_cast<int>(i));
        sectionIndexValid_ = true;
    }
    auto it = sectionIndex_.find(HashFoldName(Name));
    return it == sectionIndex_.end() ? -1 : it->second;
}

const THashIniSecItem* THashIniFile::FindValue(std::string_view Section, std::string_view Key) const
{
    int s = IndexOfSection(Section);
    const THashIniSecItem* it = s < 0 ? nullptr : sections_[static_cast<size_t>(s)]->FindKey(Key);
    // A missing section and a missing key are treated alike: under Strict both raise, and the
    // defaults of the Read methods do not come into play. The lengths are passed because a
    // string_view need not end in a zero byte.
    if (!it && Strict)
        throw EHashIniError(Format("[%.*s] %.*s is missing", static_cast<int>(Section.size()), Section.data(),
                                   static_cast<int>(Key.size()), Key.data()));
    return it;
}

std::string THashIniFile::ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const
{
    const THashIniSecItem* it = FindValue(Section, Key);
    return it ? it->Value : Default;
}

int THashIniFile::ReadInteger(std::string_view Section, std::string_view Key, int Default) const
{
    const THashIniSecItem* it = FindValue(Section, Key);
    int v;
    // A value that is there but is not a number gives Default, even under Strict.
    return it && TryStrToInt(it->Value, v) ? v : Default;
}

bool THashIniFile::ReadBool(std::string_view Section, std::string_view Key, bool Default) const
{
    const THashIniSecItem* it = FindValue(Section, Key);
    if (!it)
        return Default;
    // Any text but "" and "0" is true, so "false" and "no" are true as well.
    return !(it->Value.empty() || it->Value == "0");
}

void THashIniFile::WriteString(std::string_view Section, std::string_view Key, const std::string& Value)
{
    int s = IndexOfSection(Section);
    THashIniSec* sec;
    if (s < 0)
        sec = AddSection(std::string(Section));
    else
        sec = sections_[static_cast<size_t>(s)].get();
    // An existing key keeps its place and gets the new value; a missing one is appended to the
    // section.
    if (THashIniSecItem* it = sec->FindKey(Key))
        it->Value = Value;
    else
        sec->Add(std::string(Key), Value);
    // Set even when the value is unchanged; it makes the destructor save the file.
    dirty_ = true;
}

void THashIniFile::WriteInteger(std::string_view Section, std::string_view Key, int Value)
{
    WriteString(Section, Key, std::to_string(Value));
}

void THashIniFile::WriteBool(std::string_view Section, std::string_view Key, bool Value)
{
    WriteString(Section, Key, Value ? "1" : "0");
}

bool THashIniFile::ValueExists(std::string_view Section, std::string_view Key) const
{
    int s = IndexOfSection(Section);
    return s >= 0 && sections_[static_cast<size_t>(s)]->FindKey(Key);
}

std::string THashIniFile::TextForm() const
{
    // The exact length is summed first, so the text is built in one allocation: 4 for the brackets
    // and line end of a header, 3 for "=" and line end of an item. "[A]" with "k=v" takes 5 + 5 =
    // 10 bytes.
    size_t size = 0;
    for (const auto& s : sections_) {
        size += s->GetName().size() + 4;
        for (int i = 0; i < s->Count(); ++i)
            size += s->GetItem(i)->GetName().size() + s->GetItem(i)->Value.size() + 3;
    }
    std::string out;
    out.reserve(size);
    for (const auto& s : sections_) {
        out += '[';
        out += s->GetName();
        out += "]\r\n";
        for (int i = 0; i < s->Count(); ++i) {
            const THashIniSecItem* it = s->GetItem(i);
            out += it->GetName();
            out += '=';
            out += it->Value;
            out += "\r\n";
        }
    }
    return out;
}

void THashIniFile::UpdateFile()
{
    const std::string text = TextForm();
    SaveFileSafely(fileName_, [&](TStream& S) { S.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); });
    // Reached only when the save did not throw; after a failure the changes stay pending and the
    // destructor tries once more.
    dirty_ = false;
}

void THashIniFile::SaveToStream(TStream& Stream) const
{
    std::string text = TextForm();
    Stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void THashIniFile::LoadFromStream(TStream& Stream)
{
    // Reads from the current position to the end. An empty rest changes nothing, and what is read
    // is added to the present sections.
    int64_t n = Stream.Remaining();
    if (n <= 0)
        return;
    std::string text(static_cast<size_t>(n), '\0');
    Stream.ReadBuffer(text.data(), n);
    SetText(text);
}

void THashIniFile::ReadSections(std::vector<std::string>& List) const
{
    for (const auto& s : sections_)
        List.push_back(s->GetName());
}

void THashIniFile::ReadSection(std::string_view Section, std::vector<std::string>& List) const
{
    // Only the first section of that name is listed, in stored order; an unknown one leaves List
    // as it was.
    int s = IndexOfSection(Section);
    if (s < 0)
        return;
    const THashIniSec& sec = *sections_[static_cast<size_t>(s)];
    for (int i = 0; i < sec.Count(); ++i)
        List.push_back(sec.GetItem(i)->GetName());
}

// ---- TIntList ----

int TIntList::GetInt(int Index) const
{
    // Unlike the GetItem and GetSection lookups, which return null, a bad index raises here, since
    // any int could be a real value.
    if (Index < 0 || Index >= Count())
        throw Exception("Error:TIntList.GetInt");
    return items_[static_cast<size_t>(Index)];
}

int TIntList::Add(int Value)
{
    items_.push_back(Value);
    return Count() - 1;
}

int TIntList::IndexOf(int Value) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == Value)
            return static_cast<int>(i);
    return -1;
}

// ---- Language-file escapes ----

std::string UnescapeLangText(std::string_view Raw)
{
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string r;
    r.reserve(Raw.size());
    for (size_t i = 0; i < Raw.size();) {
        // Multi-byte characters are copied whole; escapes are looked for only at single-byte ones.
        int n = MbCharSize(Raw, i);
        if (n > 1) {
            r.append(Raw.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
            continue;
        }
        char c = Raw[i];
        // A backslash that ends the text has nothing to escape and stays.
        if (c != '\\' || i + 1 >= Raw.size()) {
            r += c;
            ++i;
            continue;
        }
        char d = Raw[i + 1];
        // Both backslashes are consumed together, so the "n" in "\\n" is plain text and not a line
        // break.
        if (d == '\\') {
            r += '\\';
            i += 2;
        } else if (d == 'n') {
            r += "\r\n";
            i += 2;
        } else if (d == 'x') {
            // Takes one or two hex digits as a code point and appends it as UTF-8: "\x41g" gives
            // "Ag", "\xE9" gives the two bytes of U+00E9, and in "\x123" the "3" is ordinary text.
            i += 2;
            int v = i < Raw.size() ? hex(Raw[i]) : -1;
            if (v < 0)
                continue;  // "\x" without a digit gives nothing
            ++i;
            if (i < Raw.size() && hex(Raw[i]) >= 0)
                v = v * 16 + hex(Raw[i++]);
            AppendUtf8Char(r, static_cast<uint32_t>(v));
        } else {
            // An unknown escape keeps its backslash: "\t" stays these two characters.
            r += '\\';  // the next character is handled on its own
            ++i;
        }
    }
    return r;
}

}  // namespace kv
