// Tests of THashIniFile, the hashed INI reader and writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "services/hash.h"
#include "tests/disk_full.h"
#include "tests/stream_text.h"

using namespace kv;

namespace {

using kvtest::LoadText;
using kvtest::SavedText;

// mkstemp finds a free name; the file it makes is removed again, because the tests need a path at
// which nothing exists yet.
std::string TempPath()
{
    char tmpl[] = "/tmp/hashiniXXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    close(fd);
    unlink(tmpl);
    return tmpl;
}

std::string ReadFile(const std::string& path)
{
    TMemoryStream m;
    m.LoadFromFile(path);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

}  // namespace

TEST(HashIni, HashName)
{
    // The expected numbers follow 16 times the length, plus the first and the last but one
    // character in lower case, modulo 256. "ab" gives 32 + 97 + 97 = 226, and "Caption" 112 + 99 +
    // 111 = 322, which leaves 66. A single character adds nothing to its 16.
    const struct {
        std::string name;
        int bucket;
    } cases[] = {
        {"", 0}, {"a", 16}, {"ab", 226}, {"AB", 226}, {"abc", (48 + 'a' + 'b') % 256}, {"Caption", (7 * 16 + 'c' + 'o') % 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashName(c.name), c.bucket) << c.name;
    // Names equal without regard to case share a bucket, also beyond ASCII.
    EXPECT_EQ(HashFoldName("\xC3\x84" "BC"), "\xC3\xA4" "bc");
    // The literals are split after the escape, since B and b are hex digits and would be read as
    // part of it.
    EXPECT_EQ(HashName("\xC3\x84" "BC"), HashName("\xC3\xA4" "bc"));
}

TEST(HashIni, ParsesSectionsAndKeysAsWritten)
{
    THashIniFile ini;
    // The first section line has no closing bracket, and its last character goes all the same:
    // [Lang becomes Lan, and the last line loses one whole three-byte character. Lines before the
    // first section, comments and lines without an equals sign are dropped, while "=empty key" is
    // an item with an empty name.
    LoadText(ini,
         "orphan=1\r\n"
         "[Lang\r\n"
         "ID=1\r\n"
         "key = value\r\n"
         "Eq=a=b = c \r\n"
         "\r\n"
         ";Caption=commented\r\n"
         "no equals sign\r\n"
         "Dup=first\r\n"
         "Dup=second\r\n"
         "=empty key\r\n"
         "[Lang]\r\n"
         "Other=x\r\n"
         "[\xE6\x97\xA5\xE6\x9C\xAC]\r\n"
         "[\xE6\x97\xA5\xE6\x9C\xAC\r\n");
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"Lan", "Lang", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5"}));
    EXPECT_EQ(ini.ReadString("lan", "id", ""), "1");
    EXPECT_EQ(ini.ReadString("Lan", "key ", ""), " value");
    EXPECT_FALSE(ini.ValueExists("Lan", "key"));
    EXPECT_EQ(ini.ReadString("Lan", "eq", ""), "a=b = c ");  // split at the first "=", blanks kept
    EXPECT_FALSE(ini.ValueExists("Lan", ";Caption"));
    EXPECT_EQ(ini.ReadString("Lan", "DUP", ""), "second");
    EXPECT_EQ(ini.ReadString("Lan", "", "d"), "empty key");
    EXPECT_FALSE(ini.ValueExists("Lan", "orphan"));
    std::vector<std::string> keys;
    ini.ReadSection("LAN", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"ID", "key ", "Eq", "Dup", "Dup", ""}));
    keys.clear();
    ini.ReadSection("missing", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(ini.GetDirty());
    // Saving writes what was kept, not the text that was read: closing brackets are there, the
    // dropped lines and the blank one are gone. Blanks around the equals sign survive, as they
    // belong to key and value.
    EXPECT_EQ(SavedText(ini),
              "[Lan]\r\nID=1\r\nkey = value\r\nEq=a=b = c \r\nDup=first\r\nDup=second\r\n=empty key\r\n"
              "[Lang]\r\nOther=x\r\n[\xE6\x97\xA5\xE6\x9C\xAC]\r\n[\xE6\x97\xA5]\r\n");
    // Writing a repeated key changes the occurrence that is read, the later one.
    ini.WriteString("LAN", "dup", "third");
    EXPECT_TRUE(ini.GetDirty());
    std::vector<std::string> lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines[4], "Dup=first");
    EXPECT_EQ(lines[5], "Dup=third");
}

TEST(HashIni, SameNamedSectionsAreFoundFirst)
{
    THashIniFile ini;
    // Sections with equal names stay apart, and a lookup stops at the first, so j in the second
    // one is not found by name.
    LoadText(ini, "[A]\nk=1\n[a]\nk=2\nj=3\n");
    EXPECT_EQ(ini.GetSectionCount(), 2);
    EXPECT_EQ(ini.IndexOfSection("A"), 0);
    EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
    EXPECT_FALSE(ini.ValueExists("a", "j"));
    // Parsing again appends after the existing sections.
    LoadText(ini, "[B]\nk=4\n");
    EXPECT_EQ(ini.GetSectionCount(), 3);
    EXPECT_EQ(ini.ReadInteger("b", "K", 0), 4);
}

TEST(HashIni, ByteOrderMarkAndLineEnds)
{
    THashIniFile ini;
    // One text with three kinds of line end, an empty line and a last line without an end. Were
    // the byte order mark kept, the first line would not begin with a bracket and [S] would be
    // lost.
    LoadText(ini, "\xEF\xBB\xBF[S]\r\na=1\rb=2\nc=3\r\n\r\nd=4");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "2");
    EXPECT_EQ(ini.ReadString("S", "c", ""), "3");
    EXPECT_EQ(ini.ReadString("S", "d", ""), "4");
    EXPECT_EQ(ini.IndexOfSection("S"), 0);
}

TEST(HashIni, SectionsAndKeysFoldCaseAlike)
{
    // The Kelvin sign lower-cases to "k"; sections and keys must agree on it either way round.
    const std::string kelvin = "\xE2\x84\xAA";
    THashIniFile ini;
    LoadText(ini, "[" + kelvin + "]\n" + kelvin + "=1\n[k2]\nb=2\n[\xC3\x84x]\nc=3\n");
    EXPECT_EQ(ini.IndexOfSection("k"), 0);
    EXPECT_EQ(ini.IndexOfSection("K"), 0);
    EXPECT_EQ(ini.ReadString("k", "K", ""), "1");
    EXPECT_EQ(ini.IndexOfSection(kelvin + "2"), 1);
    EXPECT_EQ(ini.ReadString(kelvin + "2", "B", ""), "2");
    EXPECT_EQ(ini.IndexOfSection("\xC3\xA4X"), 2);
    EXPECT_EQ(ini.IndexOfSection("ax"), -1);
    EXPECT_EQ(ini.IndexOfSection(""), -1);
}

TEST(HashIni, TypedReadsAndWrites)
{
    THashIniFile ini;
    LoadText(ini, "[S]\nzero=0\ndouble=00\nempty=\none=1\nword=yes\nn=12\nneg=-3\nhex=$1F\nbad=12a\nbig=99999999999\n");
    // Among these values "0" and the empty one read as false, "00" and "yes" as true. The default
    // counts for a missing key alone: empty is false although its default is true.
    const struct {
        const char* key;
        bool def, expect;
    } bools[] = {
        {"zero", true, false}, {"double", false, true}, {"empty", true, false}, {"one", false, true},
        {"word", false, true}, {"missing", true, true}, {"missing", false, false},
    };
    for (const auto& c : bools)
        EXPECT_EQ(ini.ReadBool("S", c.key, c.def), c.expect) << c.key;
    // A $ introduces hexadecimal, so $1F is 31. Text with a stray letter, an empty value and a
    // number beyond 32 bits give the default.
    const struct {
        const char* key;
        int expect;
    } ints[] = {{"n", 12}, {"neg", -3}, {"hex", 31}, {"bad", -1}, {"big", -1}, {"empty", -1}, {"missing", -1}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.expect) << c.key;
    EXPECT_EQ(ini.ReadString("T", "n", "def"), "def");

    ini.WriteBool("New", "on", true);
    ini.WriteBool("New", "off", false);
    ini.WriteInteger("New", "n", -7);
    ini.WriteString("new", "N", "8");  // the same key, case aside
    EXPECT_TRUE(ini.GetDirty());
    EXPECT_EQ(ini.GetSection(ini.IndexOfSection("NEW"))->Count(), 3);
    EXPECT_EQ(ini.ReadString("New", "on", ""), "1");
    EXPECT_EQ(ini.ReadString("New", "off", ""), "0");
    EXPECT_EQ(ini.ReadInteger("New", "n", 0), 8);
    EXPECT_EQ(ini.GetSection(ini.GetSectionCount() - 1)->GetName(), "New");
}

TEST(HashIni, StrictModeRaisesOnMissingKeys)
{
    THashIniFile ini;
    LoadText(ini, "[S]\nk=v\nn=x\n");
    // Strict turns a missing key or section into an exception even though the call names a
    // default. ValueExists still answers false without raising, so it can be asked first.
    ini.Strict = true;
    EXPECT_EQ(ini.ReadString("s", "K", ""), "v");
    EXPECT_EQ(ini.ReadInteger("S", "n", 5), 5);  // present but not a number: the default
    try {
        ini.ReadString("S", "missing", "");
        ADD_FAILURE();
    } catch (const EHashIniError& e) {
        EXPECT_EQ(e.Message(), "[S] missing is missing");
    }
    EXPECT_THROW(ini.ReadInteger("Nope", "k", 0), EHashIniError);
    EXPECT_THROW(ini.ReadBool("S", "b", false), EHashIniError);
    EXPECT_FALSE(ini.ValueExists("S", "missing"));
}

TEST(HashIni, ManyKeysAreFoundThroughTheirBuckets)
{
    THashIniFile ini;
    std::string text = "[Big]\n";
    // By the HashName rule the bucket depends on length, first and last but one character, so the
    // 9000 keys with four digits share ten buckets of 900 each. The right item is found only if
    // whole names are compared within a bucket.
    for (int i = 0; i < 10000; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i * 3) + "\n";
    LoadText(ini, text);
    THashIniSec* sec = ini.GetSection(0);
    ASSERT_EQ(sec->Count(), 10000);
    for (int i = 0; i < 10000; i += 7)
        ASSERT_EQ(ini.ReadInteger("big", "KEY" + std::to_string(i), -1), i * 3) << i;
    EXPECT_EQ(sec->IndexOf("key9999"), 9999);
    // Removing an item moves the later ones down and keeps every lookup right.
    sec->Delete(10);
    EXPECT_EQ(sec->Count(), 9999);
    EXPECT_EQ(sec->IndexOf("Key10"), -1);
    EXPECT_EQ(sec->IndexOf("Key11"), 10);
    EXPECT_EQ(sec->GetItem(10)->GetIndex(), 10);
    EXPECT_EQ(sec->IndexOf("Key9999"), 9998);
    // Renaming relinks the item under its new bucket.
    THashIniSecItem* it = sec->GetItem(0);
    it->SetName("renamed");
    EXPECT_EQ(it->GetBucket(), HashName("renamed"));
    // The item linked last stands at the head of its bucket, which fits the rule that the later of
    // two equal keys is the one found.
    EXPECT_EQ(sec->GetBucketHead(it->GetBucket()), it);
    EXPECT_EQ(sec->IndexOf("RENAMED"), 0);
    EXPECT_EQ(sec->IndexOf("Key0"), -1);
    EXPECT_EQ(it->GetDisplayName(), "renamed");
    it->SetName("");
    EXPECT_EQ(it->GetDisplayName(), "THashIniSecItem");
    // Assigning copies the name only; the item assigned to is linked last, so it is found.
    THashIniSecItem* from = sec->GetItem(1);
    THashIniSecItem* to = sec->GetItem(2);
    const std::string value = to->Value;
    to->Assign(*from);
    EXPECT_EQ(to->GetName(), from->GetName());
    EXPECT_EQ(to->Value, value);
    EXPECT_EQ(sec->IndexOf(from->GetName()), 2);
}

TEST(HashIni, ManySectionsAreFoundFirstInFileOrder)
{
    // 100,000 sections, each read once; repeated names (case aside) find their first section.
    const int n = 100000;
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "[Sec" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
    // Two more sections after the numbered ones, at n and n + 1: a second Sec7 and a name with the
    // Kelvin sign.
    text += "[SEC7]\nv=late\n[\xE2\x84\xAA" "elvin]\nv=k\n";
    THashIniFile ini;
    LoadText(ini, text);
    ASSERT_EQ(ini.GetSectionCount(), n + 2);
    for (int i = n - 1; i >= 0; --i)
        ASSERT_EQ(ini.ReadInteger("sec" + std::to_string(i), "v", -1), i) << i;
    EXPECT_EQ(ini.IndexOfSection("sec7"), 7);
    EXPECT_EQ(ini.IndexOfSection("KELVIN"), n + 1);
    EXPECT_EQ(ini.IndexOfSection("Sec100000"), -1);
    // Sections written later join the lookups; an existing one takes the write.
    ini.WriteString("Added", "k", "1");
    ini.WriteString("sec5", "w", "2");
    EXPECT_EQ(ini.IndexOfSection("ADDED"), n + 2);
    EXPECT_EQ(ini.ReadString("Sec5", "w", ""), "2");
    EXPECT_EQ(ini.GetSectionCount(), n + 3);
    // A renamed section is found by its new name only; the next of the old name takes over.
    ini.GetSection(7)->SetName("Seven");
    EXPECT_EQ(ini.IndexOfSection("seven"), 7);
    EXPECT_EQ(ini.IndexOfSection("sec7"), n);
    EXPECT_EQ(ini.ReadString("Sec7", "v", ""), "late");
    // Unlike items, sections of equal name are found by position: the section at n now also
    // answers to Sec3, but the one at 3 comes earlier and wins.
    ini.GetSection(n)->SetName("Sec3");
    EXPECT_EQ(ini.IndexOfSection("sec3"), 3);
    // The written text keeps the file order and the new names.
    std::vector<std::string> names;
    ini.ReadSections(names);
    ASSERT_EQ(names.size(), size_t(n + 3));
    EXPECT_EQ(names[6], "Sec6");
    EXPECT_EQ(names[7], "Seven");
    EXPECT_EQ(names[size_t(n)], "Sec3");
    EXPECT_EQ(names[size_t(n + 2)], "Added");
    // Clear has to forget the lookups too, or sec1 would lead to a section that is gone.
    ini.Clear();
    EXPECT_EQ(ini.IndexOfSection("sec1"), -1);
    LoadText(ini, "[A]\nk=1\n");
    EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
}

TEST(HashIni, FilesAreReadAndWrittenWhenDirtyAndNamed)
{
    std::string path = TempPath();
    {
        THashIniFile missing(path);  // a missing file gives an empty object
        EXPECT_EQ(missing.GetSectionCount(), 0);
        EXPECT_FALSE(missing.GetDirty());
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);  // nothing changed, nothing written
    {
        // The destructor writes the file when the object is dirty and has a name, so leaving the
        // block is what saves.
        THashIniFile ini(path);
        ini.WriteString("Lang", "ID", "0");
        ini.WriteString("Lang", "Caption", "English");
    }
    EXPECT_EQ(ReadFile(path), "[Lang]\r\nID=0\r\nCaption=English\r\n");
    {
        THashIniFile ini(path);
        EXPECT_EQ(ini.ReadString("lang", "caption", ""), "English");
        ini.WriteString("Lang", "Caption", "Changed");
        ini.SetDirty(false);  // the owner discards the change
    }
    EXPECT_EQ(ReadFile(path), "[Lang]\r\nID=0\r\nCaption=English\r\n");
    {
        THashIniFile ini(path);
        ini.Clear();
        EXPECT_TRUE(ini.GetDirty());
        ini.WriteInteger("S", "k", 1);
        // UpdateFile writes at once and resets the flag, so the destructor has nothing left to
        // save.
        ini.UpdateFile();
        EXPECT_FALSE(ini.GetDirty());
    }
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=1\r\n");
    unlink(path.c_str());
    {
        THashIniFile unnamed;
        unnamed.WriteString("S", "k", "v");
    }
    EXPECT_THROW(THashIniFile("/"), EStreamError);  // exists but cannot be read as a file
}

TEST(HashIni, IntList)
{
    TIntList l;
    EXPECT_EQ(l.Add(5), 0);
    EXPECT_EQ(l.Add(-2), 1);
    EXPECT_EQ(l.Add(5), 2);
    EXPECT_EQ(l.IndexOf(5), 0);
    EXPECT_EQ(l.IndexOf(7), -1);
    EXPECT_EQ(l.GetInt(1), -2);
    // With three entries the valid indexes are 0 to 2, so -1 and 3 lie just outside.
    for (int i : {-1, 3}) {
        try {
            l.GetInt(i);
            ADD_FAILURE() << i;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Error:TIntList.GetInt");
        }
    }
}

TEST(HashIni, LanguageValueEscapes)
{
    // \n becomes CR LF, and \x takes up to two hex digits: \x4g is character 4 followed by g, and
    // \x without digits vanishes. An unknown escape such as \q and a backslash at the end stay as
    // they are. A doubled backslash becomes one and does not combine with the n after it.
    const struct {
        std::string raw, text;
    } cases[] = {
        {"a\\nb", "a\r\nb"},
        {"a\\x41b", "aAb"},
        {"\\x4g", std::string("\x04g")},
        {"\\xg", "g"},
        {"\\x", ""},
        {"end\\", "end\\"},
        {"\\\\n", "\\n"},
        {"\\q", "\\q"},
        {"\\\\", "\\"},
        {"\\x09x", "\tx"},
        {"\\xE9", "\xC3\xA9"},  // codes above 0x7F as the Unicode character of that number
        {"\xE6\x97\xA5\\n", "\xE6\x97\xA5\r\n"},
        {"\\\xE6\x97\xA5", "\\\xE6\x97\xA5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeLangText(c.raw), c.text) << c.raw;
}

TEST(HashIniFile, AFailedSaveKeepsTheFileAndNamesIt)
{
    const std::string path = testing::TempDir() + "hashini_full_" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    const std::string file = path + "/s.ini";
    {
        THashIniFile ini(file);
        ini.WriteString("S", "k", "v");
        ini.UpdateFile();
    }
    {
        THashIniFile ini(file);
        ini.WriteString("S", "k", std::string(100000, 'w'));
        try {
            // This object goes out of scope with the try block, before the later checks use the
            // disk. The value of 100000 characters is far larger than the 4096 given here.
            kvtest::TDiskFull full(4096);
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const EWriteError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + file + "\""), std::string::npos) << e.what();
        }
        // Without this the destructor would try the save again and could replace the old content
        // that is checked below.
        ini.SetDirty(false);
    }
    // A single name also shows that the failed save left no partial file behind.
    EXPECT_EQ(kvtest::FileNames(path), std::vector<std::string>{"s.ini"});
    THashIniFile back(file);
    EXPECT_EQ(back.ReadString("S", "k", ""), "v");
    unlink(file.c_str());
    rmdir(path.c_str());
}
