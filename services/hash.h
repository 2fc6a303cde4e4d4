// THashIniFile: the program's own INI reader and writer for large files (language files) and for
// INI text that travels in memory (update-check reply, layer clipboard text block). Sections stay
// in file order; keys are found through a 256-bucket hash of their names. Text is UTF-8; names are
// compared without regard to case (Unicode simple case folding).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

KV_EXCEPTION(EHashIniError, Exception);  // a missing section or key in strict mode

// The bucket of a name: its lower-case form's length × 16, plus the codes of its first and
// next-to-last bytes when it has two or more, modulo 256.
int HashName(std::string_view Name);
// The lower-case form that names are compared and hashed by.
std::string HashFoldName(std::string_view Name);

class THashCollection;

class THashCollectionItem {
public:
    explicit THashCollectionItem(THashCollection* Collection) : collection_(Collection) {}
    virtual ~THashCollectionItem() = default;
    THashCollectionItem(const THashCollectionItem&) = delete;
    THashCollectionItem& operator=(const THashCollectionItem&) = delete;

    const std::string& GetName() const { return name_; }
    // Relinks the item at the head of its new bucket's chain.
    void SetName(const std::string& Name);
    int GetIndex() const { return index_; }
    int GetBucket() const { return bucket_; }
    // The name, else the class's default text (its class name).
    std::string GetDisplayName() const;
    virtual const char* ClassName() const { return "THashCollectionItem"; }
    // Copies the name only.
    virtual void Assign(const THashCollectionItem& Source) { SetName(Source.GetName()); }

private:
    friend class THashCollection;
    THashCollection* collection_;
    std::string name_;
    std::string folded_;
    int index_ = -1;
    int bucket_ = -1;
    THashCollectionItem* prev_ = nullptr;
    THashCollectionItem* next_ = nullptr;
};

class THashCollection {
public:
    THashCollection() { heads_.fill(nullptr); }
    virtual ~THashCollection() = default;
    THashCollection(const THashCollection&) = delete;
    THashCollection& operator=(const THashCollection&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    THashCollectionItem* GetItem(int Index) const;
    // Index of the item with that name (the one linked last when several share it); -1 when none.
    int IndexOf(std::string_view Name) const;
    THashCollectionItem* Find(std::string_view Name) const;
    // Removes and frees the item; later items move down by one.
    void Delete(int Index);
    void Clear();
    // The first item of a bucket's chain (for inspection).
    THashCollectionItem* GetBucketHead(int Bucket) const { return heads_[static_cast<size_t>(Bucket & 255)]; }

protected:
    // Appends an item created for this collection and links it under its name.
    THashCollectionItem* AddItem(std::unique_ptr<THashCollectionItem> Item, const std::string& Name);

private:
    friend class THashCollectionItem;
    void Unlink(THashCollectionItem* Item);
    void Link(THashCollectionItem* Item);

    std::vector<std::unique_ptr<THashCollectionItem>> items_;
    std::array<THashCollectionItem*, 256> heads_;
};

class THashIniSecItem : public THashCollectionItem {
public:
    using THashCollectionItem::THashCollectionItem;
    const char* ClassName() const override { return "THashIniSecItem"; }
    std::string Value;
};

class THashIniFile;

class THashIniSec : public THashCollection {
public:
    THashIniSec(THashIniFile* Owner, std::string Name) : name_(std::move(Name)), owner_(Owner) {}

    const std::string& GetName() const { return name_; }
    // Renames the section; the owner's section lookups see the new name at once.
    void SetName(const std::string& Name);
    THashIniFile* GetOwner() const { return owner_; }
    THashIniSecItem* GetItem(int Index) const { return static_cast<THashIniSecItem*>(THashCollection::GetItem(Index)); }
    THashIniSecItem* FindKey(std::string_view Key) const { return static_cast<THashIniSecItem*>(Find(Key)); }
    // Appends a key (duplicates allowed; the later one is found).
    THashIniSecItem* Add(const std::string& Key, const std::string& Value);

private:
    std::string name_;
    THashIniFile* owner_;
};

class THashIniFile {
public:
    // Reads the file when FileName is not empty and the file exists; a missing file gives an empty
    // object. A file that exists but cannot be read raises EFOpenError / EReadError.
    explicit THashIniFile(const std::string& FileName = {});
    // Writes the file when it is dirty and named; a failure here is swallowed, so callers that
    // must know call UpdateFile first.
    ~THashIniFile();
    THashIniFile(const THashIniFile&) = delete;
    THashIniFile& operator=(const THashIniFile&) = delete;

    // Raise EHashIniError from the Read functions when the section or key is missing.
    bool Strict = false;

    const std::string& GetFileName() const { return fileName_; }
    void SetFileName(const std::string& FileName) { fileName_ = FileName; }
    bool GetDirty() const { return dirty_; }
    // An owner that must not write its changes back clears the flag before freeing the object.
    void SetDirty(bool Value) { dirty_ = Value; }

    int GetSectionCount() const { return static_cast<int>(sections_.size()); }
    THashIniSec* GetSection(int Index) const;

    void Clear();
    void GetStrings(std::vector<std::string>& List) const;
    void SetStrings(const std::vector<std::string>& List);
    int IndexOfSection(std::string_view Name) const;

    std::string ReadString(std::string_view Section, std::string_view Key, const std::string& Default) const;
    int ReadInteger(std::string_view Section, std::string_view Key, int Default) const;
    bool ReadBool(std::string_view Section, std::string_view Key, bool Default) const;
    void WriteString(std::string_view Section, std::string_view Key, const std::string& Value);
    void WriteInteger(std::string_view Section, std::string_view Key, int Value);
    void WriteBool(std::string_view Section, std::string_view Key, bool Value);
    bool ValueExists(std::string_view Section, std::string_view Key) const;

    // Writes the text form to the file (lines ending in CR LF) and clears the dirty flag.
    void UpdateFile();
    void SaveToStream(TStream& Stream) const;
    // Reads lines from the position to the end (a UTF-8 byte-order mark and CR ends removed).
    void LoadFromStream(TStream& Stream);
    void ReadSections(std::vector<std::string>& List) const;
    void ReadSection(std::string_view Section, std::vector<std::string>& List) const;

    // Parses INI text as SetStrings does, after removing a UTF-8 byte-order mark; lines end at
    // CR LF, LF or CR.
    void SetText(std::string_view Text);

private:
    friend class THashIniSec;
    // Appends a section and keeps the section index in step.
    THashIniSec* AddSection(std::string Name);
    void DropSectionIndex() const
    {
        sectionIndex_.clear();
        sectionIndexValid_ = false;
    }
    void ParseLine(std::string_view Line, THashIniSec*& Section);
    const THashIniSecItem* FindValue(std::string_view Section, std::string_view Key) const;
    std::string TextForm() const;

    std::vector<std::unique_ptr<THashIniSec>> sections_;
    // The first section of each folded name, made on the first lookup in a long list.
    mutable std::unordered_map<std::string, int> sectionIndex_;
    mutable bool sectionIndexValid_ = false;
    std::string fileName_;
    bool dirty_ = false;
};

// A list of integers.
class TIntList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises Exception("Error:TIntList.GetInt") when Index is outside 0..Count-1.
    int GetInt(int Index) const;
    int Add(int Value);
    int IndexOf(int Value) const;
    void Clear() { items_.clear(); }

private:
    std::vector<int> items_;
};

// The unescaping of language-file values: "\\" a backslash, "\n" CR LF, "\x" with one or two
// hexadecimal digits the character of that code (codes of 0x80 and above as the Unicode character
// of that number), "\x" without a digit nothing; any other backslash stays. Multi-byte characters
// are copied whole.
std::string UnescapeLangText(std::string_view Raw);

}  // namespace kv
