// The file dialogs' rules without a display: filter masks and the extension a filter gives,
// the bookmark list, where the preview is drawn, the information text, and the save dialog's
// option pages mapped to and from the option record.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/filefilters.h"
#include "formats/openvaskrules.h"
#include "services/kvsettings.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;

// The filter is a list of description and mask pairs split by bars, and the index counts pairs.
// Entry 1 is therefore the fourth field, "*.jpg;*.jpeg", cut at the semicolon and put in upper
// case.
TEST(FilterMasks, FirstMaskOfAnEntryInUpperCase)
{
    const std::string filter = "Vask|*.vsk|JPEG (*.jpg; *.jpeg)|*.jpg;*.jpeg|PNG|*.png";
    EXPECT_EQ(GetFilterMask(filter, 0), "*.VSK");
    EXPECT_EQ(GetFilterMask(filter, 1), "*.JPG");
    EXPECT_EQ(GetFilterMask(filter, 2), "*.PNG");
    // An index past the last entry or below zero gives an empty mask and no error, so a dialog
    // without a chosen type can pass its index straight in.
    EXPECT_EQ(GetFilterMask(filter, 3), "");
    EXPECT_EQ(GetFilterMask(filter, -1), "");
}

// In the toolkit's form the entries are split by two semicolons, with the masks in brackets and
// separated by spaces.
TEST(FilterMasks, ToolkitEntriesAndTheirDefaultExtension)
{
    const auto entries = ToolkitFilterMasks("Vask (*.vsk);;JPEG (*.jpg *.jpeg);;All (*.*)");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], (std::vector<std::string>{"*.jpg", "*.jpeg"}));
    EXPECT_EQ(FilterDefaultExt(entries[0]), "vsk");
    EXPECT_EQ(FilterDefaultExt(entries[1]), "jpg");
    // "*.*" names no extension, so the result is empty. SwapFileExtension takes that as nothing to
    // swap to and leaves the name alone.
    EXPECT_EQ(FilterDefaultExt(entries[2]), "");
    EXPECT_EQ(FilterDefaultExt({"*.PNG"}), "png");
    // Extensions match without regard to case; only the first mask of an entry counts.
    EXPECT_EQ(IndexOfFilterExt(entries, ".JPG"), 1);
    EXPECT_EQ(IndexOfFilterExt(entries, ".jpeg"), -1);
    EXPECT_EQ(IndexOfFilterExt(entries, ".png"), -1);
}

// Runs the registry's filter through the whole chain: bar form to toolkit form, toolkit form to
// masks, and masks to one extension per entry. The order is checked as well, so a type that is
// added or moved in the registry has to be changed here too.
TEST(FilterMasks, TheRegistrysSaveFilterGivesEveryTypeItsExtension)
{
    TVaskFileFilterList list;
    const auto entries = ToolkitFilterMasks(ToolkitFilter(list.GetSaveFilter()));
    std::vector<std::string> exts;
    for (const auto& e : entries)
        exts.push_back(FilterDefaultExt(e));
    EXPECT_EQ(exts, (std::vector<std::string>{"vsk", "bmp", "dib", "ico", "cur", "ani", "jpg", "gif", "png", "tga",
                                              "tif", "avi"}));
}

TEST(FilterMasks, ChangingTheTypeSwapsTheExtension)
{
    // The extension starts at the last dot after the last slash. So "dir.d/picture.tar.bmp" loses
    // just ".bmp", and the dot in "dir.d" does not count as one for "dir.d/picture".
    struct Case {
        const char* Name;
        const char* Ext;
        const char* Expected;
    } cases[] = {
        {"picture.bmp", "png", "picture.png"},
        {"dir.d/picture.tar.bmp", "jpg", "dir.d/picture.tar.jpg"},
        {"picture", "png", "picture"},      // no extension: the default suffix adds it
        {"dir.d/picture", "png", "dir.d/picture"},
        {"picture.bmp", "", "picture.bmp"},  // "All": nothing to swap to
        {"", "png", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwapFileExtension(c.Name, c.Ext), c.Expected) << c.Name;
}

// The list runs from the newest folder to the oldest and holds each folder once.
TEST(FolderBookmarks, AddingMovesToTheTopAndKeepsTen)
{
    TFolderBookmarks b;
    for (int i = 0; i < 10; ++i)
        b.Add("/f" + std::to_string(i));
    ASSERT_EQ(b.Folders.size(), 10u);
    EXPECT_EQ(b.Folders.front(), "/f9/");
    EXPECT_EQ(b.Folders.back(), "/f0/");
    // The 11th drops the last.
    b.Add("/f10/");
    EXPECT_EQ(b.Folders.size(), 10u);
    EXPECT_EQ(b.Folders.front(), "/f10/");
    EXPECT_EQ(b.Folders.back(), "/f1/");
    // One that is third moves to the top without a second copy.
    const std::string third = b.Folders[2];
    b.Add(third);
    EXPECT_EQ(b.Folders.size(), 10u);
    EXPECT_EQ(b.Folders.front(), third);
    EXPECT_EQ(std::count(b.Folders.begin(), b.Folders.end(), third), 1);
    // An empty name is ignored, so "/f8/" stays in front.
    b.Add("");
    EXPECT_EQ(b.Folders.front(), third);
}

TEST(FolderBookmarks, TextOfTheSettings)
{
    TFolderBookmarks b;
    // Mixes both kinds of line end and a blank line. Reading accepts either kind and drops the
    // blank; writing ends each line, the last included, with a carriage return and line feed.
    b.LoadText("/a/\r\n\r\n/b/\n/c/");
    EXPECT_EQ(b.Folders, (std::vector<std::string>{"/a/", "/b/", "/c/"}));
    EXPECT_EQ(b.StoreText(), "/a/\r\n/b/\r\n/c/\r\n");
    std::string many;
    // Twelve lines are more than the list may hold, so the limit has to apply to loaded text as
    // well as to Add.
    for (int i = 0; i < 12; ++i)
        many += "/m" + std::to_string(i) + "/\r\n";
    b.LoadText(many);
    EXPECT_EQ(int(b.Folders.size()), MaxFavFolders);
}

// Missing means that no folder can be opened under the name, so an ordinary file and an empty name
// count as missing too.
TEST(FolderBookmarks, AFolderThatIsGoneIsMissing)
{
    kvtest::TempDir dir("bookmarks");
    EXPECT_FALSE(TFolderBookmarks::IsMissing(dir.Path.string() + "/"));
    EXPECT_TRUE(TFolderBookmarks::IsMissing(dir.File("gone") + "/"));
    kvtest::Shell("touch " + kvtest::Quote(dir.File("file")));
    EXPECT_TRUE(TFolderBookmarks::IsMissing(dir.File("file")));
    EXPECT_TRUE(TFolderBookmarks::IsMissing(""));
}

// An image smaller than the box keeps its size and is centred: (116 - 16) / 2 = 50, so it spans 50
// to 66. A larger one is scaled by the tighter side and placed at the top left corner.
TEST(PreviewPlacement, FitsCentredLargerScaledFromTheTopLeft)
{
    struct Case {
        int W, H;
        TRect Expected;
    } cases[] = {
        {16, 16, {50, 50, 66, 66}},   // centred at its own size
        {116, 116, {0, 0, 116, 116}},
        {300, 100, {0, 0, 116, 39}},  // to the box's width, 100 * 116 / 300 = 38.7
        {100, 300, {0, 0, 39, 116}},  // to its height
        {4096, 4096, {0, 0, 116, 116}},
        {5000, 1, {0, 0, 116, 1}},    // never below one pixel
        {0, 10, {0, 0, 0, 0}},
    };
    // 38.7 is rounded to 39 and not cut to 38. For 5000 x 1 the height would be 116 / 5000, about
    // 0.02, and is raised to 1 so that something is drawn. An image without width gives an empty
    // rectangle.
    for (const Case& c : cases)
        EXPECT_EQ(PreviewDrawRect(c.W, c.H, 116, 116), c.Expected) << c.W << " x " << c.H;
}

TEST(PreviewPlacement, MultiSelectionPreviewsItsFirstFile)
{
    EXPECT_EQ(PreviewFileName("  /pics/a.png "), "/pics/a.png");
    // With several files chosen, the text is the folder followed by each name in quotes. The first
    // quoted name is joined to the folder and the rest is ignored.
    EXPECT_EQ(PreviewFileName("/pics/\"a.png\" \"b.png\""), "/pics/a.png");
    EXPECT_EQ(PreviewFileName(""), "");
}

TEST(PreviewText, SizeDepthFramesThousandsAndDate)
{
    TPreviewFacts f;
    f.Width = 300;
    f.Height = 100;
    f.BitDepth = 8;
    f.Frames = 3;
    f.FileSize = 1234567;
    // The expected text below takes its date from PreviewDateText as well, so the comparison does
    // not depend on how time zero is displayed.
    f.Modified = 0;
    const std::string text = PreviewInfoText(f);
    EXPECT_EQ(text, "Size: 300 x 100  8 bpp\r\n\r\nNumber of frames: 3\r\n\r\nFile size: 1,234,567\r\n\r\nModified " +
                        PreviewDateText(0));
    // Checks the length of 19 characters and not the digits, which may differ with the local time
    // zone.
    EXPECT_EQ(PreviewDateText(0).size(), std::string("1970/01/01 00:00:00").size());
}

// Every type's page: the controls start as the fields say, and what they hold when the dialog
// closes goes back into the fields that type uses, and into no other.
TEST(OptionPages, EveryTypeReadsIntoAndOutOfTheRecord)
{
    // The extension is given without a dot and in either case. Types without options, and an empty
    // extension, give None.
    EXPECT_EQ(OptionPageOf("PNG"), TOptionPage::Png);
    EXPECT_EQ(OptionPageOf("dib"), TOptionPage::Bmp);
    EXPECT_EQ(OptionPageOf("tiff"), TOptionPage::Tiff);
    EXPECT_EQ(OptionPageOf("avi"), TOptionPage::None);
    EXPECT_EQ(OptionPageOf(""), TOptionPage::None);

    // The alpha flags differ between the types, so a page that read its neighbour's field would
    // start with the wrong value in most cases.
    TSaveDialogOptions start;
    start.Option.BmpAlpha = true;
    start.Option.PngAlpha = false;
    start.Option.TiffAlpha = true;
    start.Option.TgaAlpha = false;
    start.Option.IconAlpha = true;
    start.Option.TgaCompressed = false;
    start.Option.JpegQuality = 55;
    start.Option.JpegProgressive = true;
    start.Option.GifInterlaced = true;
    start.Option.GifComment = "old";
    start.Option.HotSpotX = 3;
    start.Option.HotSpotY = 4;
    start.IconSaveMode = 2;
    struct Case {
        TOptionPage Page;
        bool Alpha;  // as the page starts
    } cases[] = {
        {TOptionPage::Bmp, true},  {TOptionPage::Png, false}, {TOptionPage::Tiff, true}, {TOptionPage::Tga, false},
        {TOptionPage::Ico, true},  {TOptionPage::Cur, true},  {TOptionPage::Ani, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Page));
        TOptionPageValues v = PageValuesFrom(start, c.Page);
        EXPECT_EQ(v.Alpha, c.Alpha);
        // Flipped rather than set, so the write back is a visible change whichever way the page
        // started.
        v.Alpha = !v.Alpha;
        TSaveDialogOptions after = start;
        PageValuesTo(v, c.Page, after);
        // Starts as a copy of the untouched options and then changes the one field the page owns.
        // Comparing all five flags afterwards also catches a page that writes into another type's
        // field.
        TSaveOption expected = start.Option;
        switch (c.Page) {
        case TOptionPage::Bmp: expected.BmpAlpha = !c.Alpha; break;
        case TOptionPage::Png: expected.PngAlpha = !c.Alpha; break;
        case TOptionPage::Tiff: expected.TiffAlpha = !c.Alpha; break;
        case TOptionPage::Tga: expected.TgaAlpha = !c.Alpha; break;
        // Icons, cursors and animated cursors share the one flag IconAlpha.
        default: expected.IconAlpha = !c.Alpha; break;
        }
        EXPECT_EQ(after.Option.BmpAlpha, expected.BmpAlpha);
        EXPECT_EQ(after.Option.PngAlpha, expected.PngAlpha);
        EXPECT_EQ(after.Option.TiffAlpha, expected.TiffAlpha);
        EXPECT_EQ(after.Option.TgaAlpha, expected.TgaAlpha);
        EXPECT_EQ(after.Option.IconAlpha, expected.IconAlpha);
        EXPECT_EQ(after.Option.TgaCompressed, false);
        EXPECT_EQ(after.Option.JpegQuality, 55);
    }

    // JPEG: quality and progression.
    TOptionPageValues j = PageValuesFrom(start, TOptionPage::Jpeg);
    EXPECT_EQ(j.JpegQuality, 55);
    EXPECT_TRUE(j.JpegProgressive);
    j.JpegQuality = 100;
    j.JpegProgressive = false;
    TSaveDialogOptions afterJ = start;
    PageValuesTo(j, TOptionPage::Jpeg, afterJ);
    EXPECT_EQ(afterJ.Option.JpegQuality, 100);
    EXPECT_FALSE(afterJ.Option.JpegProgressive);

    // TGA: compression and alpha.
    TOptionPageValues t = PageValuesFrom(start, TOptionPage::Tga);
    EXPECT_FALSE(t.TgaCompressed);
    t.TgaCompressed = true;
    TSaveDialogOptions afterT = start;
    PageValuesTo(t, TOptionPage::Tga, afterT);
    EXPECT_TRUE(afterT.Option.TgaCompressed);

    // Cursors: hot spot and save mode; animated cursors have no save mode.
    TOptionPageValues cur = PageValuesFrom(start, TOptionPage::Cur);
    EXPECT_EQ(cur.HotSpotX, 3);
    EXPECT_EQ(cur.HotSpotY, 4);
    EXPECT_EQ(cur.IconSaveMode, 2);
    cur.HotSpotX = 9;
    cur.IconSaveMode = 1;
    TSaveDialogOptions afterC = start;
    PageValuesTo(cur, TOptionPage::Cur, afterC);
    EXPECT_EQ(afterC.Option.HotSpotX, 9);
    EXPECT_EQ(afterC.IconSaveMode, 1);
    // The same page values are written as an animated cursor. The hot spot 9 is taken over, but
    // the save mode 1 is not, so the 2 from the start remains.
    TSaveDialogOptions afterA = start;
    PageValuesTo(cur, TOptionPage::Ani, afterA);
    EXPECT_EQ(afterA.Option.HotSpotX, 9);
    EXPECT_EQ(afterA.IconSaveMode, 2);

    // The native type has a page only with the native-alpha switch.
    TSaveDialogOptions vsk = start;
    TOptionPageValues nv = PageValuesFrom(vsk, TOptionPage::Vsk);
    nv.Alpha = true;
    PageValuesTo(nv, TOptionPage::Vsk, vsk);
    // Without the switch the page's alpha is ignored, even though it is set. Once the switch is
    // on, the same values go through.
    EXPECT_FALSE(vsk.NativeAlpha);
    vsk.NativeAlphaSwitch = true;
    PageValuesTo(nv, TOptionPage::Vsk, vsk);
    EXPECT_TRUE(vsk.NativeAlpha);
}

// Both write-backs go into the same record, so the second starts from what the first one left.
TEST(OptionPages, GifCommentAndLoopCountAreReadBackOnlyWhenGiven)
{
    TSaveDialogOptions f;
    f.Option.GifComment = "kept";
    f.Option.GifLoopCount = 7;
    TOptionPageValues v = PageValuesFrom(f, TOptionPage::Gif);
    EXPECT_EQ(v.Comment, "kept");
    // Blanks and line ends alone count as an empty comment.
    v.Comment = "  \r\n ";
    v.GifLoop = false;
    // Differs from the stored 7, so a count that was read in spite of the loop being off would
    // show.
    v.GifLoopCount = 99;
    v.GifInterlaced = true;
    v.GifOptimize = true;
    PageValuesTo(v, TOptionPage::Gif, f);
    EXPECT_EQ(f.Option.GifComment, "kept");  // an empty memo leaves the comment
    EXPECT_EQ(f.Option.GifLoopCount, 7);     // loop off: the count is not read
    EXPECT_TRUE(f.Option.GifInterlaced);
    EXPECT_TRUE(f.Option.GifOptimize);
    v.Comment = "line 1\r\nline 2";
    // The count in v is still 99 from above, and turning the loop on is what lets it through.
    v.GifLoop = true;
    PageValuesTo(v, TOptionPage::Gif, f);
    EXPECT_EQ(f.Option.GifComment, "line 1\r\nline 2");
    EXPECT_TRUE(f.Option.GifLoop);
    EXPECT_EQ(f.Option.GifLoopCount, 99);
}

TEST(OptionPages, NativeCodePacksFourCharactersFirstHigh)
{
    // The first character goes into the highest byte: A is 0x41, B 0x42, C 0x43 and D 0x44, which
    // gives 0x41424344. A text that is not exactly four characters long gives 0 and is neither
    // padded nor cut.
    EXPECT_EQ(PackFileCode("ABCD"), 0x41424344u);
    EXPECT_EQ(PackFileCode("ABC"), 0u);
    EXPECT_EQ(PackFileCode("ABCDE"), 0u);
    EXPECT_EQ(UnpackFileCode(0x41424344u), "ABCD");
}
