// The save options record: its defaults, what the save dialog is offered, what the writers
// get, what a save stores back and what the GIF reader clears.
#include <gtest/gtest.h>

#include <string>

#include "formats/saveoption.h"
#include "services/kvsettings.h"

using namespace kv;

namespace {

// Follows a TSaveOption from its defaults through the offer to the save dialog to what a finished
// save stores back. The quality and GIF settings are globals that the tests overwrite, so the
// fixture resets them before and after each test. AllChanged() supplies a record unlike the
// default one, which shows the fields a function copies as well as those it must leave alone.
class SaveOptionTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
};

// Every field changed from its default.
TSaveOption AllChanged()
{
    // A new field in TSaveOption needs a line here, otherwise the store and clear tests cannot
    // notice it.
    TSaveOption o;
    o.FromFile = true;
    o.BmpAlpha = o.JpegProgressive = o.GifOptimize = o.GifInterlaced = o.PngAlpha = true;
    o.TgaCompressed = o.TgaAlpha = o.IconAlpha = o.GifLoop = o.TiffAlpha = true;
    // The numbers all differ from one another, so a value that lands in the wrong field shows.
    o.JpegQuality = 33;
    o.GifComment = "hello";
    o.ImageIndex = 4;
    o.HotSpotX = 5;
    o.HotSpotY = 6;
    o.CompType = 2;
    o.CompLevel = 80;
    o.Code = 1234;
    o.GifLoopCount = 9;
    return o;
}

}  // namespace

TEST_F(SaveOptionTest, Defaults)
{
    const TSaveOption o;
    EXPECT_FALSE(o.FromFile || o.BmpAlpha || o.JpegProgressive || o.GifOptimize || o.GifInterlaced || o.PngAlpha ||
                 o.TgaCompressed || o.TgaAlpha || o.IconAlpha || o.GifLoop || o.TiffAlpha);
    // 0 is no real quality: it makes the settings' value apply when the file is saved.
    EXPECT_EQ(o.JpegQuality, 0);
    EXPECT_EQ(o.GifComment, "");
    EXPECT_EQ(o.ImageIndex, 0);
    EXPECT_EQ(o.HotSpotX, 0);
    EXPECT_EQ(o.HotSpotY, 0);
    EXPECT_EQ(o.CompType, 0);
    EXPECT_EQ(o.CompLevel, 0);
    EXPECT_EQ(o.Code, -1);
    EXPECT_EQ(o.GifLoopCount, 0);
}

TEST_F(SaveOptionTest, JpegReadFromAFileSavesWithTheSettingsQuality)
{
    TSaveOption read;
    read.FromFile = true;  // a JPEG reader leaves quality 0
    // 70 is the setting's value after ResetSettings.
    EXPECT_EQ(JpegQualityOf(read), 70);
    JpgQualty = 85;
    EXPECT_EQ(JpegQualityOf(read), 85);
    // The dialog is offered the resolved quality, not the 0 in the record.
    EXPECT_EQ(OfferedSaveOption(read, false, 0).JpegQuality, 85);
    // A quality of its own in the record wins over the setting.
    read.JpegQuality = 40;
    EXPECT_EQ(JpegQualityOf(read), 40);
    EXPECT_EQ(OfferedSaveOption(read, false, 0).JpegQuality, 40);
    // A quality outside 1..100 from the settings file reaches no writer.
    JpgQualty = 500;
    // Back to 0, as otherwise the record's 40 would hide the setting. 500 is then cut to 100 and
    // -3 raised to 1.
    read.JpegQuality = 0;
    EXPECT_EQ(JpegQualityOf(read), 100);
    JpgQualty = -3;
    EXPECT_EQ(JpegQualityOf(read), 1);
}

TEST_F(SaveOptionTest, OfferedToTheSaveDialog)
{
    // Switched on so that the record from a file below can show that it ignores the setting.
    GifOptimized = true;
    // A new document with an alpha channel on its first visible layer: every alpha switch on,
    // the settings' GIF optimisation, the global code.
    const TSaveOption fresh = OfferedSaveOption(TSaveOption{}, true, 77);
    EXPECT_TRUE(fresh.BmpAlpha && fresh.PngAlpha && fresh.TiffAlpha && fresh.TgaAlpha && fresh.IconAlpha);
    EXPECT_TRUE(fresh.GifOptimize);
    EXPECT_EQ(fresh.Code, 77);
    EXPECT_EQ(fresh.JpegQuality, 70);
    // Without alpha nothing is switched on.
    const TSaveOption plain = OfferedSaveOption(TSaveOption{}, false, 77);
    EXPECT_FALSE(plain.BmpAlpha || plain.PngAlpha || plain.TiffAlpha || plain.TgaAlpha || plain.IconAlpha);
    // A record from a file keeps its own values, alpha layer or not.
    TSaveOption fromFile;
    fromFile.FromFile = true;
    fromFile.Code = 5;
    const TSaveOption kept = OfferedSaveOption(fromFile, true, 77);
    EXPECT_FALSE(kept.BmpAlpha || kept.PngAlpha || kept.TiffAlpha || kept.TgaAlpha || kept.IconAlpha);
    // The setting is on and alpha is reported, yet neither reaches a record that was read from a
    // file.
    EXPECT_FALSE(kept.GifOptimize);
    EXPECT_EQ(kept.Code, 5);
    EXPECT_EQ(OfferedIconSaveMode, 1);
}

TEST_F(SaveOptionTest, AlphaSwitchOfEachType)
{
    TSaveOption o;
    o.PngAlpha = true;
    const struct {
        const char* Ext;
        bool TSaveOption::*Field;
    } cases[] = {{".png", &TSaveOption::PngAlpha},  {".tif", &TSaveOption::TiffAlpha}, {".tiff", &TSaveOption::TiffAlpha},
                 {".tga", &TSaveOption::TgaAlpha},  {".ico", &TSaveOption::IconAlpha}, {".cur", &TSaveOption::IconAlpha},
                 {".bmp", &TSaveOption::BmpAlpha},  {".dib", &TSaveOption::BmpAlpha},  {".jpg", &TSaveOption::BmpAlpha},
                 {".jpeg", &TSaveOption::BmpAlpha}};
    // Each extension is tried from both sides. With its own field alone set the answer must be
    // true; with all the others set and its own cleared it must be false, so a lookup of the wrong
    // field fails.
    for (const auto& c : cases) {
        TSaveOption only;
        only.*c.Field = true;
        EXPECT_TRUE(AlphaSwitchOf(only, c.Ext)) << c.Ext;
        TSaveOption others = AllChanged();
        others.*c.Field = false;
        EXPECT_FALSE(AlphaSwitchOf(others, c.Ext)) << c.Ext;
    }
    // These types have no alpha switch, so even a record with all of them on gives false.
    EXPECT_FALSE(AlphaSwitchOf(AllChanged(), ".gif"));
    EXPECT_FALSE(AlphaSwitchOf(AllChanged(), ".avi"));
    EXPECT_FALSE(AlphaSwitchOf(AllChanged(), ".ani"));
}

TEST_F(SaveOptionTest, SaveStoresBackOnlyTheTypesFields)
{
    const TSaveOption written = AllChanged();
    {
        TSaveOption o;
        // The target starts from defaults in each block, so whatever differs afterwards was stored
        // for that extension.
        StoreSavedOptions(o, written, ".gif");
        EXPECT_TRUE(o.GifOptimize && o.GifInterlaced && o.GifLoop);
        EXPECT_EQ(o.GifComment, "hello");
        EXPECT_EQ(o.GifLoopCount, 9);
        EXPECT_FALSE(o.PngAlpha || o.BmpAlpha || o.TgaCompressed);
        EXPECT_EQ(o.JpegQuality, 0);
        EXPECT_EQ(o.Code, -1);
    }
    {
        TSaveOption o;
        StoreSavedOptions(o, written, ".jpg");
        EXPECT_EQ(o.JpegQuality, 33);
        // A JPEG save also stores BmpAlpha, the field that AlphaSwitchOf reads for .jpg.
        EXPECT_TRUE(o.JpegProgressive && o.BmpAlpha);
        EXPECT_FALSE(o.GifLoop || o.PngAlpha);
    }
    {
        TSaveOption o;
        StoreSavedOptions(o, written, ".ico");
        EXPECT_TRUE(o.IconAlpha);
        EXPECT_EQ(o.ImageIndex, 4);
        EXPECT_EQ(o.HotSpotX, 5);
        EXPECT_EQ(o.HotSpotY, 6);
        EXPECT_FALSE(o.TgaAlpha);
    }
    {
        TSaveOption o;
        StoreSavedOptions(o, written, ".vsk");
        EXPECT_EQ(o.CompType, 2);
        EXPECT_EQ(o.CompLevel, 80);
        EXPECT_EQ(o.Code, 1234);
        EXPECT_FALSE(o.IconAlpha);
    }
    {
        TSaveOption o;
        StoreSavedOptions(o, written, ".avi");
        // For .avi the checked fields keep their defaults; FromFile is not carried over either.
        EXPECT_FALSE(o.FromFile || o.BmpAlpha || o.GifLoop || o.IconAlpha || o.TiffAlpha);
        EXPECT_EQ(o.Code, -1);
    }
}

TEST_F(SaveOptionTest, GifReaderClearsItsFieldsFirst)
{
    TSaveOption o = AllChanged();
    // The record is full, as if another file had been read into it. Without the clearing, a GIF
    // with no comment or loop would keep the earlier file's.
    ClearGifReadOptions(o);
    EXPECT_FALSE(o.GifLoop);
    EXPECT_EQ(o.GifLoopCount, 0);
    EXPECT_EQ(o.GifComment, "");
    // The others stay.
    EXPECT_TRUE(o.GifInterlaced && o.PngAlpha && o.FromFile);
    EXPECT_EQ(o.Code, 1234);
}
