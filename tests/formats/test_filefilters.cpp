// The file-type registry: built-in entries, plug-in entries, the dialogs' filters, mask lookup,
// recognition by first bytes, and the start with and without plug-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/filefilters.h"
#include "formats/graphicreg.h"
#include "formats/tsplug.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "raster/dib.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/raster/command_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;

namespace {

// Checks the file-type registry by comparing whole filter strings, so the order of entries, the
// separators and the spacing all count. The constants here hold the expected text for the twelve
// built-in types, and the tests append plug-in masks to them. Most list tests build a private
// TVaskFileFilterList, while the FileTypesStart tests go through InitFileTypes and DoneFileTypes,
// which fill and clear the shared FileFilters and SusiePlugIns. Picture classes sit in a registry
// outside the list, so FindGraphicClass shows whether an entry has joined or left it. The sniffing
// tests write small files and expect the content to win over the extension.
const std::string SaveFilter =
    "Vask (*.vsk)|*.vsk|Bitmap (*.bmp)|*.bmp|Device Independent Bitmap (*.dib)|*.dib|ICON (*.ico)|*.ico|"
    "Cursor (*.cur)|*.cur|Animated Cursor (*.ani)|*.ani|JPEG (*.jpg; *.jpeg)|*.jpg;*.jpeg|GIF (*.gif)|*.gif|"
    "PNG (*.png)|*.png|TGA (*.tga)|*.tga|TIFF (*.tif; *.tiff)|*.tif;*.tiff|AVI (*.avi)|*.avi";
const std::string AllMasks = "*.vsk;*.bmp;*.dib;*.ico;*.cur;*.ani;*.jpg;*.jpeg;*.gif;*.png;*.tga;*.tif;*.tiff;*.avi";
// Goes with SaveFilterNoAvi below: the import filter leaves AVI out both of its first entry and of
// the entries that follow. A new built-in type has to be added to the full constants and, unless
// import skips it too, to this pair.
const std::string MasksNoAvi = "*.vsk;*.bmp;*.dib;*.ico;*.cur;*.ani;*.jpg;*.jpeg;*.gif;*.png;*.tga;*.tif;*.tiff";
const std::string SaveFilterNoAvi =
    "Vask (*.vsk)|*.vsk|Bitmap (*.bmp)|*.bmp|Device Independent Bitmap (*.dib)|*.dib|ICON (*.ico)|*.ico|"
    "Cursor (*.cur)|*.cur|Animated Cursor (*.ani)|*.ani|JPEG (*.jpg; *.jpeg)|*.jpg;*.jpeg|GIF (*.gif)|*.gif|"
    "PNG (*.png)|*.png|TGA (*.tga)|*.tga|TIFF (*.tif; *.tiff)|*.tif;*.tiff";

// Bytes may be empty: the file is still created, with length zero, which the "empty.gif" case
// depends on. The write is skipped then because data() of an empty vector may be null.
void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    TFileStream f(Path, TFileMode::fmCreate);
    if (!Bytes.empty())
        f.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// A literal passed here becomes a std::string first and so ends at its first zero byte. Content
// that must keep an inner zero has to be given as a byte list, as tiffLE is.
std::vector<uint8_t> Text(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

}  // namespace

TEST(FileFilters, BuiltInFiltersAreExactlyTheTwelveTypes)
{
    TVaskFileFilterList list;
    ASSERT_EQ(list.GetCount(), 12);
    EXPECT_EQ(list.GetSaveFilter(), SaveFilter);
    EXPECT_EQ(list.GetOpenFilter(), "All (" + AllMasks + ")|" + AllMasks + "|" + SaveFilter);
    // Unlike the open filter, the import filter's first entry is a bare "All" without the masks in
    // brackets.
    EXPECT_EQ(list.GetImportFilter(), "All|" + MasksNoAvi + "|" + SaveFilterNoAvi);
    for (int i = 0; i < list.GetCount(); ++i) {
        const TVaskFileFilter* f = list.GetFilter(i);
        // AVI has InOpenFilter set like the rest, so its absence from the import filter does not
        // come from this flag.
        EXPECT_TRUE(f->InOpenFilter && f->Writable && !f->FromPlugIn) << i;
    }
    EXPECT_EQ(list.GetFilter(6)->DisplayName, "JPEG (*.jpg; *.jpeg)");
    EXPECT_EQ(list.GetFilter(6)->GetMasks(), "*.jpg;*.jpeg");
    // An index out of range on either side gives null, not an exception.
    EXPECT_EQ(list.GetFilter(-1), nullptr);
    EXPECT_EQ(list.GetFilter(12), nullptr);
    // The argument picks the kind of entry looked for: with built-in entries alone, true finds
    // none and false finds some.
    EXPECT_FALSE(list.HasPlugInTypes(true));
    EXPECT_TRUE(list.HasPlugInTypes(false));
}

// A mask matches with or without its star, but the dot is required: ".PNG" gives 8 and "png" gives
// -1. Nothing is trimmed, so "*.png " with a trailing space is not found. Masks of one type share
// an index, as "*.tif" and "*.tiff" do with 10.
TEST(FileFilters, IndexOfMaskFindsEveryMaskWithoutRegardToCase)
{
    TVaskFileFilterList list;
    const struct {
        const char* Mask;
        int Index;
    } cases[] = {
        {"*.vsk", 0},  {"*.bmp", 1},  {"*.dib", 2},  {"*.ico", 3},   {"*.cur", 4},  {"*.ani", 5},
        {"*.jpg", 6},  {"*.jpeg", 6}, {"*.gif", 7},  {"*.png", 8},   {"*.tga", 9},  {"*.tif", 10},
        {"*.tiff", 10}, {"*.avi", 11}, {".PNG", 8},  {"*.JPEG", 6},  {".tiff", 10}, {".Vsk", 0},
        {"png", -1},   {"*.xyz", -1}, {"", -1},      {"*.", -1},     {"*.png ", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.IndexOfMask(c.Mask), c.Index) << c.Mask;
}

// The inner block ends the list's life before the last check, which shows that the list takes its
// plug-in picture classes with it.
TEST(FileFilters, PlugInEntriesKeepOnlyNewMasks)
{
    {
        TVaskFileFilterList list;
        // The BMP mask is taken; the new one survives, trimmed; pieces without "*." are dropped.
        list.AddFilter("Raw", "*.BMP; *.raw ;raw;.r2;*r3", true, true, false);
        ASSERT_EQ(list.GetCount(), 13);
        const TVaskFileFilter* f = list.GetFilter(12);
        // The display name is built from the masks that were kept, so the refused *.BMP does not
        // show in it.
        EXPECT_EQ(f->DisplayName, "Raw (*.raw)");
        EXPECT_EQ(f->GetMasks(), "*.raw");
        EXPECT_TRUE(f->FromPlugIn && f->InOpenFilter && !f->Writable);
        EXPECT_TRUE(list.HasPlugInTypes(true));
        // Only a mask that exists already: nothing is added.
        list.AddFilter("Bitmap again", "*.bmp", true, true, false);
        list.AddFilter("Nothing", "abc;;", true, true, false);
        EXPECT_EQ(list.GetCount(), 13);
        EXPECT_EQ(list.IndexOfMask(".RAW"), 12);
        EXPECT_EQ(list.GetOpenFilter(),
                  "All (" + AllMasks + ";*.raw)|" + AllMasks + ";*.raw|" + SaveFilter + "|Raw (*.raw)|*.raw");
        // The entry is not writable, so the save filter stays as it was although the open filter
        // has grown.
        EXPECT_EQ(list.GetSaveFilter(), SaveFilter);
        // The plug-in type is a picture class until the list goes.
        const TGraphicClass* c = FindGraphicClass("raw");
        ASSERT_NE(c, nullptr);
        EXPECT_NE(dynamic_cast<TSusieGraphic*>(c->Create().get()), nullptr);
    }
    EXPECT_EQ(FindGraphicClass("raw"), nullptr);
}

TEST(FileFilters, AllEntryBecomesStarDotStarPast256Characters)
{
    // The built-in list is 85 characters; a mask of 170 makes 256 with its ";".
    for (int extra : {168, 169}) {
        TVaskFileFilterList list;
        const std::string mask = "*." + std::string(size_t(extra), 'q');
        list.AddFilter("Long", mask, true, true, false);
        const std::string all = AllMasks + ";" + mask;
        const std::string tail = SaveFilter + "|Long (" + mask + ")|" + mask;
        // The limit is inclusive and counts the masks with their separators: 85 + 1 + 170 = 256
        // still lists them, while 169 letters make 257 and give "*.*". Only the first entry is
        // shortened; the separate entries keep their full masks.
        if (all.size() <= 256)
            EXPECT_EQ(list.GetOpenFilter(), "All (" + all + ")|" + all + "|" + tail);
        else
            EXPECT_EQ(list.GetOpenFilter(), "All (*.*)|*.*|" + tail);
        // The import filter keeps every mask and never offers AVI.
        EXPECT_EQ(list.GetImportFilter(), "All|" + MasksNoAvi + ";" + mask + "|" + SaveFilterNoAvi + "|Long (" + mask +
                                              ")|" + mask);
    }
}

// Each "label|masks" pair becomes one entry, with ";;" between entries and spaces between masks.
// The brackets are filled from the masks half, so a bare "All" gains them and "JPEG (*.jpg;
// *.jpeg)" does not end up with two sets.
TEST(FileFilters, ToolkitFormOfTheFilters)
{
    TVaskFileFilterList list;
    EXPECT_EQ(ToolkitFilter(list.GetSaveFilter()),
              "Vask (*.vsk);;Bitmap (*.bmp);;Device Independent Bitmap (*.dib);;ICON (*.ico);;Cursor (*.cur);;"
              "Animated Cursor (*.ani);;JPEG (*.jpg *.jpeg);;GIF (*.gif);;PNG (*.png);;TGA (*.tga);;"
              "TIFF (*.tif *.tiff);;AVI (*.avi)");
    const std::string open = ToolkitFilter(list.GetOpenFilter());
    EXPECT_EQ(open.substr(0, open.find(";;")),
              "All (*.vsk *.bmp *.dib *.ico *.cur *.ani *.jpg *.jpeg *.gif *.png *.tga *.tif *.tiff *.avi)");
    EXPECT_EQ(ToolkitFilter("All (*.*)|*.*|GIF (*.gif)|*.gif"), "All (*.*);;GIF (*.gif)");
    EXPECT_EQ(ToolkitFilter("All|*.a;*.b|A (*.a)|*.a"), "All (*.a *.b);;A (*.a)");
}

TEST(FileFilters, SniffByFirstBytesThenExtension)
{
    kvtest::TempDir dir("sniff");
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::vector<uint8_t> tiffLE = {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0};
    const std::vector<uint8_t> tiffBE = {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    // Bytes 2 and 3 are the same 00 2A as in a big-endian TIFF, so only the first letter tells the
    // two apart.
    const std::vector<uint8_t> bmp2A = {'B', 'M', 0x00, 0x2A, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    const std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0};
    const std::vector<uint8_t> cur = {0, 0, 2, 0, 1, 0, 16, 16, 0, 0};
    const std::vector<uint8_t> ani = Text("RIFF\x10\0\0\0ACONanih");
    const std::vector<uint8_t> avi = Text("RIFF\x10\0\0\0AVI LIST");
    const std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    // A type found by content comes back as its main extension, so "a.dib" starting with BM gives
    // ".bmp". One taken from the name is only lower-cased: "a.TIFF" without a signature gives
    // ".tiff", and an unknown ".dat" is returned as it is. The dot in "dir.d/noext" belongs to the
    // folder, so the result is empty.
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Type;
    } cases[] = {
        {"a.gif", Text("GIF89a\x01\0\x01\0"), ".gif"},
        {"a.png", png, ".png"},
        {"a.jpg", jpeg, ".jpg"},
        {"a.tif", tiffLE, ".tif"},
        {"b.tif", tiffBE, ".tif"},
        {"a.bmp", Text("BM\x36\0\0\0\0\0\0\0\x36\0\0\0"), ".bmp"},
        {"a.vsk", Text("VaskX200"), ".vsk"},
        {"old.vsk", Text("Vask107\0"), ".vsk"},
        {"a.dib", Text("BM\x36\0\0\0\0\0\0\0"), ".bmp"},
        // Types known by their extension only.
        {"a.ico", ico, ".ico"},
        {"A.ICO", ico, ".ico"},
        {"a.cur", cur, ".cur"},
        {"a.ani", ani, ".ani"},
        {"a.avi", avi, ".avi"},
        {"a.tga", tga, ".tga"},
        {"a.TIFF", Text("not a tiff"), ".tiff"},
        // Content over a wrong or missing extension.
        {"png.bmp", png, ".png"},
        {"tiff.dat", tiffLE, ".tif"},
        {"jpeg.JPEG", jpeg, ".jpg"},
        {"bmp2a.bmp", bmp2A, ".bmp"},
        {"gif-without-extension", Text("GIF87a"), ".gif"},
        {"dir.d/noext", Text("hello world"), ""},
        // Files shorter than a signature: by their extension, never by the zero fill.
        {"short.dat", Text("II*"), ".dat"},
        {"short2.dat", {'M', 'M', 0x00}, ".dat"},
        {"one.png", {0x89}, ".png"},
        {"b", {'B'}, ""},
        {"empty.gif", {}, ".gif"},
        {"GI.x", Text("GI"), ".x"},
    };
    std::filesystem::create_directories(dir.Path / "dir.d");
    for (const auto& c : cases) {
        WriteBytes(dir.File(c.Name), c.Bytes);
        EXPECT_EQ(SniffImageFileType(dir.File(c.Name)), c.Type) << c.Name;
    }
    // A missing file throws; it does not fall back to the ".png" in its name.
    EXPECT_THROW(SniffImageFileType(dir.File("missing.png")), EFOpenError);
}

TEST(FileFilters, SniffBytesReadsNothingPastWhatItIsGiven)
{
    // Each buffer is exactly as long as it says (the sanitizer catches a read past it).
    const std::vector<std::vector<uint8_t>> shortOnes = {
        {}, {'G', 'I'}, {0x89, 'P', 'N'}, {0xFF}, {'I', 'I', 0x2A}, {'M', 'M', 0}, {'B'}, {'V', 'a', 's'}};
    for (const auto& b : shortOnes) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() ? b.size() : 1]);
        std::copy(b.begin(), b.end(), exact.get());
        EXPECT_EQ(SniffImageBytes(exact.get(), b.size()), "") << b.size();
    }
    // Two bytes are enough for BMP and JPEG, whereas the single bytes 'B' and 0xFF above give
    // nothing.
    const uint8_t bm[] = {'B', 'M'};
    EXPECT_EQ(SniffImageBytes(bm, 2), ".bmp");
    const uint8_t ff[] = {0xFF, 0xD8};
    EXPECT_EQ(SniffImageBytes(ff, 2), ".jpg");
}

// The tool follows the same order, content first and then extension: "t.tiff" holds only "II", too
// short for a signature, and is named TIFF by its extension. An unknown type is still a success,
// with exit status 0.
TEST(FileFilters, CommandLineToolNamesTheType)
{
    kvtest::TempDir dir("sniffcmd");
    WriteBytes(dir.File("p.bmp"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    WriteBytes(dir.File("i.ICO"), {0, 0, 1, 0});
    WriteBytes(dir.File("j"), {0xFF, 0xD8, 0xFF});
    WriteBytes(dir.File("x.zzz"), {1, 2, 3});
    WriteBytes(dir.File("t.tiff"), {'I', 'I'});
    const struct {
        const char* Name;
        const char* Output;
    } cases[] = {{"p.bmp", "PNG\n"}, {"i.ICO", "ICON\n"}, {"j", "JPEG\n"}, {"x.zzz", "unknown\n"}, {"t.tiff", "TIFF\n"}};
    for (const auto& c : cases) {
        // Starts at -1 so that a status that was never filled in cannot pass for the expected 0.
        int st = -1;
        EXPECT_EQ(kvtest::RunCommand(std::string(KORVELLE_RASTERTOOL) + " sniff " + kvtest::Quote(dir.File(c.Name)), &st),
                  c.Output)
            << c.Name;
        EXPECT_EQ(st, 0);
    }
}

class FileTypesStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppFolder(folder.Path());
        InitFolders(false);
        ResetSettings();
        // The helper program and the plug-ins where the program looks for them.
        std::filesystem::create_symlink(KORVELLE_PLUGHOST, folder.Path() + "korvelle-plughost");
        std::filesystem::create_directories(folder.Path() + "plugins");
        std::filesystem::create_directories(folder.Path() + "other");
        std::filesystem::create_symlink(KORVELLE_PNM_PLUGIN, folder.Path() + "plugins/pnm.spi");
        // The upper-case extension checks that the "*.spi" mask finds plug-ins without regard to
        // case.
        std::filesystem::create_symlink(KORVELLE_PNM_PLUGIN, folder.Path() + "other/Second.SPI");
        std::filesystem::create_symlink(std::string(KORVELLE_TEST_PLUGINS) + "/badversion.spi",
                                        folder.Path() + "plugins/badversion.spi");
    }
    void TearDown() override
    {
        DoneFileTypes();
        ResetSettings();
    }
    kvtest::TTempFolder folder;
};

TEST_F(FileTypesStart, PlugInTypesJoinTheRegistryFromThePlugInsFolder)
{
    InitFileTypes();
    ASSERT_TRUE(FileFilters && SusiePlugIns);
    // Without a SusiePath setting, the mask points to "plugins" under the program folder.
    EXPECT_EQ(SusiePlugInMask, folder.Path() + "plugins/*.spi");
    ASSERT_EQ(SusiePlugIns->GetCount(), 1);  // the bad version is refused
    ASSERT_EQ(FileFilters->GetCount(), 13);
    const TVaskFileFilter* f = FileFilters->GetFilter(12);
    EXPECT_EQ(f->DisplayName, "PNM (*.PNM; *.PGM; *.PPM)");
    EXPECT_TRUE(f->FromPlugIn && !f->Writable && f->InOpenFilter);
    EXPECT_EQ(FileFilters->IndexOfMask(".ppm"), 12);
    EXPECT_NE(FindGraphicClass("PGM"), nullptr);
    const std::string open = FileFilters->GetOpenFilter();
    const std::string pnm = "|PNM (*.PNM; *.PGM; *.PPM)|*.PNM;*.PGM;*.PPM";
    EXPECT_EQ(open.substr(open.size() - pnm.size()), pnm);
    // The plug-in's own filter has no spaces between its masks, while the registry's display name
    // has them: the name is rebuilt on adding, not copied.
    EXPECT_EQ(SusiePlugIns->GetFilter(), "PNM (*.PNM;*.PGM;*.PPM)|*.PNM;*.PGM;*.PPM");
    DoneFileTypes();
    EXPECT_FALSE(FileFilters || SusiePlugIns);
    EXPECT_EQ(FindGraphicClass("PGM"), nullptr);
}

TEST_F(FileTypesStart, TheSettingNamesTheFolderAndSusieOffLoadsNothing)
{
    // Must be written before InitFileTypes, which takes the folder from it. The relative "other"
    // is resolved against the program folder.
    kvtest::WriteFile(ConfigDir + "setting.ini", "[Common]\r\nSusiePath=other\r\n");
    InitFileTypes();
    EXPECT_EQ(SusiePlugInMask, folder.Path() + "other/*.spi");
    ASSERT_EQ(SusiePlugIns->GetCount(), 1);
    EXPECT_EQ(SusiePlugIns->GetPlugin(0)->Path, folder.Path() + "other/Second.SPI");
    // Ends the first start, so that the counts below belong to the second one alone.
    DoneFileTypes();

    kvtest::WriteFile(ConfigDir + "setting.ini", "[Common]\r\nSusie=0\r\n");
    InitFileTypes();
    EXPECT_FALSE(Susie);
    EXPECT_EQ(SusiePlugInMask, "");
    EXPECT_EQ(SusiePlugIns->GetCount(), 0);
    EXPECT_EQ(FileFilters->GetCount(), 12);
    EXPECT_FALSE(FileFilters->HasPlugInTypes(true));
}

// No filter list is created here, so the class of a built-in type does not depend on one, unlike
// that of a plug-in type.
TEST(FileFilters, TheBitmapIsThePictureClassOfDib)
{
    const TGraphicClass* c = FindGraphicClass(".dib");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Description, "Device Independent Bitmap");
    EXPECT_NE(dynamic_cast<TDIB*>(c->Create().get()), nullptr);
}

TEST(FileFilters, PlugInFilterPairsWithStarDotStarAreSkipped)
{
    TVaskFileFilterList list;
    // Of the four pairs two remain, making 12 + 2 = 14. "Any" is skipped, and so is the whole of
    // "Both", whose *.zz is lost along with its *.*. "Odd name" is trimmed and loses only *.BMP,
    // which is already taken.
    AddPlugInFileTypes(list, "Any (*.*)|*.*|Raw (*.RAW)|*.RAW|  Odd name  |*.ODD;*.BMP|Both|*.*;*.zz");
    ASSERT_EQ(list.GetCount(), 14);
    EXPECT_EQ(list.GetFilter(12)->DisplayName, "Raw (*.RAW)");
    EXPECT_EQ(list.GetFilter(13)->DisplayName, "Odd name (*.ODD)");
}
