// Tests of TMemIniFile: parsing, writing, and saves that fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/inifiles.h"
#include "tests/disk_full.h"
#include "tests/temp_folder.h"

using namespace kv;

// Parses a deliberately untidy text, compares the lookups and the text form with what is expected,
// then edits it in memory and saves it to real files. Section and key names match without regard
// to case, and where a name occurs twice the first one answers. The tests make an edit reach the
// disk by calling UpdateFile; a save that fails must raise EWriteError naming the requested file
// and leave the old one whole.
TEST(MemIniFile, ParsesAsWrittenAndWritesItsTextForm)
{
    TMemIniFile ini;
    // CRLF, a lone CR and a lone LF all end a line here. The key before any section is dropped,
    // blanks around names and values are trimmed, and a value starts after the first equals sign,
    // so later ones belong to it.
    ini.SetText("\xEF\xBB\xBF" "orphan=1\r\n[ A ]\r\n  Key = value with = sign \r\n; comment\r\n\r\nbare line\r\n"
                "KEY=second\r[b]\nx=1\n[a]\nkey=third\n");
    EXPECT_EQ(ini.ReadString("a", "key", ""), "value with = sign");  // first section, first key
    EXPECT_EQ(ini.ReadString("A", "orphan", "none"), "none");
    std::vector<std::string> list;
    ini.ReadSections(list);
    EXPECT_EQ(list, (std::vector<std::string>{"A", "b", "a"}));
    ini.ReadSection("a", list);
    // The bare line has no equals sign, so it is not listed as a key, yet the text form below
    // still keeps it.
    EXPECT_EQ(list, (std::vector<std::string>{"Key", "KEY"}));
    // Written out, comments and blank lines are gone, line ends are CRLF, and an empty line closes
    // each section. The sections "A" and "a" stay separate.
    EXPECT_EQ(ini.GetText(), "[A]\r\nKey=value with = sign\r\nbare line\r\nKEY=second\r\n\r\n[b]\r\nx=1\r\n\r\n[a]\r\nkey=third\r\n\r\n");

    ini.WriteString("a", "KEY", "new");  // replaces the first of that name, in place
    ini.WriteInteger("c", "n", -12);
    ini.WriteBool("c", "flag", true);
    EXPECT_EQ(ini.ReadString("A", "key", ""), "new");
    EXPECT_EQ(ini.ReadInteger("c", "N", 0), -12);
    EXPECT_TRUE(ini.ReadBool("c", "flag", false));
    EXPECT_TRUE(ini.ValueExists("C", "FLAG"));
    EXPECT_FALSE(ini.ValueExists("c", "missing"));
    ini.EraseSection("a");  // the first of the two
    ini.ReadSections(list);
    EXPECT_EQ(list, (std::vector<std::string>{"b", "a", "c"}));
    // With the first section of that name erased, the second becomes the one found.
    EXPECT_EQ(ini.ReadString("a", "key", ""), "third");
    EXPECT_TRUE(ini.SectionExists("B"));
}

TEST(MemIniFile, FilesAreReplacedWhole)
{
    kvtest::TTempFolder t;
    const std::string file = t.Path() + "s.ini";
    {
        // A file that does not exist loads as empty without an error, and UpdateFile then creates
        // it.
        TMemIniFile missing(file);
        EXPECT_FALSE(missing.SectionExists("x"));
        missing.WriteString("x", "k", "v");
        missing.UpdateFile();
    }
    EXPECT_EQ(kvtest::ReadFile(file), "[x]\r\nk=v\r\n\r\n");
    TMemIniFile back(file);
    EXPECT_EQ(back.ReadString("x", "k", ""), "v");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(t.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"s.ini"});  // no temporary file left behind

    // A path that names a folder also loads as empty instead of raising.
    TMemIniFile folderAsFile(t.Path());
    EXPECT_FALSE(folderAsFile.SectionExists("x"));
    TMemIniFile noFolder(t.Path() + "missing/s.ini");
    // Nothing was written to this object, yet UpdateFile still tries to save and reports the
    // missing folder.
    EXPECT_THROW(noFolder.UpdateFile(), EWriteError);
}

TEST(MemIniFile, FailedSavesKeepTheFileAndNameIt)
{
    kvtest::TTempFolder t;
    const std::string file = t.Path() + "s.ini";
    {
        TMemIniFile ini(file);
        ini.WriteString("x", "k", "v");
        ini.UpdateFile();
    }
    TMemIniFile big(file);
    // The long value makes the file far larger than the 4096 passed to TDiskFull, so the save
    // cannot complete.
    big.WriteString("x", "k", std::string(100000, 'w'));
    try {
        kvtest::TDiskFull full(4096);
        big.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + file + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(kvtest::ReadFile(file), "[x]\r\nk=v\r\n\r\n");
    EXPECT_EQ(kvtest::FileNames(t.Path()), std::vector<std::string>{"s.ini"});
    // A missing folder: the error names the file asked for, not a temporary one.
    const std::string missing = t.Path() + "missing/s.ini";
    TMemIniFile noFolder(missing);
    try {
        noFolder.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + missing + "\""), std::string::npos) << e.what();
    }
}
