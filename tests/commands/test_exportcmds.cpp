// The export of frames: numbering by start and digits, naming by frame name with hostile
// names that must stay in the folder and never share a file, trimming to the content, mask
// files, every index column, the combined image's cells, a failing frame, the native
// compression rule, and the files read back by another program equal to each frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/exportcmds.h"
#include "document/cgs.h"
#include "formats/exportrules.h"
#include "platform/classes.h"
#include "services/kvsettings.h"
#include "tests/document/layer_fixtures.h"
#include "tests/raster/command_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

namespace fs = std::filesystem;

// Count frames of 16 x 12 at 24 bits; frame i filled with 0x102030 * (i + 1), named Names[i].
std::unique_ptr<TFrameList> MakeDoc(int Count, const std::vector<std::string>& Names = {})
{
    // Only the first frame is given a size; the ones added after it take that size from the
    // document. Frame 0 is filled with 0x102030, frame 1 with 0x204060, and the delays run 100,
    // 200 and so on, so a file or an index row that belongs to the wrong frame shows up in the
    // comparison.
    auto d = std::make_unique<TFrameList>();
    for (int i = 0; i < Count; ++i) {
        TFrame* f = d->AddFrame(false);
        if (i == 0)
            f->Layers->SetSize(16, 12, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 16, 12}, 0x102030u * uint32_t(i + 1));
        // The fill goes straight to the layer's surface, so the composite has to be rebuilt by
        // hand. The tests compare exported pixels with that composite.
        f->Layers->UpdateComposite();
        if (size_t(i) < Names.size())
            f->Name = Names[size_t(i)];
        f->Delay = 100 * (i + 1);
    }
    return d;
}

// RFC 4180 records: fields in quotes may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& Text)
{
    // The text is walked once with one open row and one open field. A field is stored only at a
    // comma or at CR LF outside quotes, so the text must end with CR LF for its last field to
    // count.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, inField = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and the second is skipped: "q""u,ote"
            // gives q"u,ote. This test must come before the one for the closing quote, or the
            // first of the pair would end the field.
            if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = inField = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            // CR LF outside quotes ends both the field and the record. Inside quotes it reaches
            // the branch above and stays in the field, which is how a frame name with a line break
            // comes back whole.
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else
            field += c;
    }
    (void)inField;
    // The CR LF after the last record has already opened one more row. It holds no field, so it is
    // dropped to keep the row count equal to the number of records.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

// The number settings stay at their defaults, which number from 1 without padding: prefix "t"
// gives t1.bmp. Tests that need other numbers set StartNumber or Digits afterwards.
TFrameExportArgs Args(const std::string& Folder, const std::string& Prefix)
{
    TFrameExportArgs a;
    a.Folder = Folder;
    a.Prefix = Prefix;
    a.Ext = ".bmp";
    return a;
}

}  // namespace

// Digits is a least width and not a limit: with 3 digits, 1 becomes 001 while 1000 keeps its four
// figures. Zero digits and one digit give the same names.
TEST(ExportFrames, NumbersByStartAndDigits)
{
    struct Case {
        int Frames, Start, Digits;
        std::vector<std::string> Expected;
    } cases[] = {
        {3, 1, 3, {"f001.bmp", "f002.bmp", "f003.bmp"}},
        {2, 1000, 3, {"f1000.bmp", "f1001.bmp"}},
        {3, 998, 3, {"f998.bmp", "f999.bmp", "f1000.bmp"}},  // outgrows its digits
        {2, 1, 1, {"f1.bmp", "f2.bmp"}},
        {2, 1, 0, {"f1.bmp", "f2.bmp"}},
        {2, 0, 2, {"f00.bmp", "f01.bmp"}},
    };
    for (const Case& c : cases) {
        // Each case gets a new folder, because the listing below must hold the files of this case
        // and no others.
        TTempFolder tmp;
        auto doc = MakeDoc(c.Frames);
        TFrameExportArgs a = Args(tmp.Path(), "f");
        a.StartNumber = c.Start;
        a.Digits = c.Digits;
        const TFrameExportResult r = ExportFrameFiles(*doc, a);
        EXPECT_EQ(r.Error, "");
        // The names are checked twice: the rows in frame order, then the folder as a set, since a
        // directory listing has no order to rely on. The second check also catches files that were
        // written but not reported.
        std::vector<std::string> names;
        for (const TCsvFrameRow& row : r.Rows)
            names.push_back(row.FileName);
        EXPECT_EQ(names, c.Expected) << c.Start << " " << c.Digits;
        EXPECT_EQ(FileNamesIn(tmp.Path()), std::set<std::string>(c.Expected.begin(), c.Expected.end()));
    }
}

TEST(ExportFrames, HostileFrameNamesStayInTheFolderAndNeverShareAFile)
{
    // The export goes into a subfolder of the temporary folder. If "../evil" were followed as a
    // path, its file would land in the outer folder, whose listing is checked at the end.
    TTempFolder outer;
    const std::string folder = outer.Path() + "out/";
    fs::create_directory(folder);
    // The name with a NUL is built with an explicit length of 5, because a plain literal would end
    // at the NUL and the test would lose its point.
    const std::vector<std::string> names = {"../evil", "a/b", "", std::string("nul\0x", 5), "\x01\x1f", "..",
                                            "same",    "same", "SAME", "same_2", "."};
    auto doc = MakeDoc(int(names.size()), names);
    TFrameExportArgs a = Args(folder, "");
    a.ByFrameName = true;
    // With masks on, each frame writes two files, so eleven names must give twenty-two files, and
    // a clash among the mask names would show as well.
    a.Masks = true;
    const TFrameExportResult r = ExportFrameFiles(*doc, a);
    ASSERT_EQ(r.Error, "");
    std::vector<std::string> written;
    for (const TCsvFrameRow& row : r.Rows)
        written.push_back(row.FileName);
    // An empty name shows as the frame's own display name; a name without a safe part gives
    // the frame's number; the second "same" and "SAME" get suffixes, and the real "same_2"
    // then moves on to the next free one.
    const std::string third = SafeFileNamePart(doc->GetFrame(2)->GetDisplayName(), "3");
    // Slashes and control characters are dropped, so "../evil" becomes "..evil". Nothing usable is
    // left of "\x01\x1f", ".." and ".", which fall back to the frame numbers 5, 6 and 11. Names
    // are compared without regard to case: "SAME" finds "same" and "same_2" taken and becomes
    // "SAME_3", while the real "same_2" becomes "same_2_2".
    const std::vector<std::string> expected = {"..evil.bmp", "ab.bmp",     third + ".bmp", "nulx.bmp",
                                               "5.bmp",      "6.bmp",      "same.bmp",     "same_2.bmp",
                                               "SAME_3.bmp", "same_2_2.bmp", "11.bmp"};
    EXPECT_EQ(written, expected);
    std::set<std::string> want;
    for (const std::string& n : expected) {
        want.insert(n);
        // Cutting the four characters of ".bmp" and adding "_a.bmp" gives the mask's name:
        // "ab.bmp" goes with "ab_a.bmp".
        want.insert(n.substr(0, n.size() - 4) + "_a.bmp");
    }
    EXPECT_EQ(FileNamesIn(folder), want);
    EXPECT_EQ(FileNamesIn(outer.Path()), std::set<std::string>{"out"});  // nothing beside the folder
}

TEST(ExportFrames, TrimReportsTheContentRectangleAndWritesOnlyIt)
{
    TTempFolder tmp;
    auto doc = MakeDoc(2);
    for (int i = 0; i < 2; ++i) {
        TFrame& f = *doc->GetFrame(i);
        TDIBSurface& s = *f.Layers->GetRealLayer(0)->GetSurface();
        // White is both the fill and the transparent colour, so each frame starts without content.
        // Only frame 0 then gets a block, which leaves frame 1 as the empty case.
        s.FillRect(TRect{0, 0, 16, 12}, 0xFFFFFF);
        f.TransColor = 0xFFFFFF;
        if (i == 0)
            s.FillRect(TRect{5, 7, 8, 9}, 0x112233);  // a 3 x 2 block at (5, 7)
        f.Layers->UpdateComposite();
    }
    TFrameExportArgs a = Args(tmp.Path(), "t");
    a.Trim = true;
    const TFrameExportResult r = ExportFrameFiles(*doc, a);
    ASSERT_EQ(r.Rows.size(), 2u);
    // The rectangle's right and bottom edges are exclusive, while a row holds a position and a
    // size. For the block that gives 5 + 3 = 8 and 7 + 2 = 9.
    EXPECT_EQ((TRect{r.Rows[0].X, r.Rows[0].Y, r.Rows[0].X + r.Rows[0].Width, r.Rows[0].Y + r.Rows[0].Height}),
              (TRect{5, 7, 8, 9}));
    // A frame without content keeps the whole canvas.
    EXPECT_EQ((TRect{r.Rows[1].X, r.Rows[1].Y, r.Rows[1].Width, r.Rows[1].Height}), (TRect{0, 0, 16, 12}));
    TDIB back;
    TFileStream in(tmp.Path() + "t1.bmp", TFileMode::fmOpenRead);
    back.LoadFromStream(in);
    EXPECT_EQ(back.Width, 3);
    EXPECT_EQ(back.Height, 2);
    // The file's first pixel is the frame's pixel (5, 7). White here would mean that the cut has
    // the right size but starts at the wrong place.
    EXPECT_EQ(back.GetPixel(0, 0), 0x112233u);
    // The document itself is not cut.
    EXPECT_EQ(doc->GetFrame(0)->Layers->GetWidth(), 16);
}

TEST(ExportFrames, MaskFilesHoldEachFramesAlpha)
{
    TTempFolder tmp;
    auto doc = MakeDoc(1);
    doc->SetNotFillBG(true);
    TFrame& f = *doc->GetFrame(0);
    TCustomLayer& layer = *f.Layers->GetRealLayer(0);
    TDIBSurface& s = *layer.GetSurface();
    s.CreateAlphaPlane();
    // Each pixel gets a value of its own, since y stays below 16, and the largest, 15 * 16 + 11 =
    // 251, still fits in 8 bits. A mask that is shifted, flipped or transposed therefore can't
    // match.
    Fill(*s.GetAlphaPlane(), [](int x, int y) { return uint32_t(x * 16 + y); });
    layer.SetAlphaOn(true);
    f.Layers->UpdateComposite();
    TFrameExportArgs a = Args(tmp.Path(), "m");
    a.Masks = true;
    ASSERT_EQ(ExportFrameFiles(*doc, a).Error, "");
    TDIB mask;
    TFileStream in(tmp.Path() + "m1_a.bmp", TFileMode::fmOpenRead);
    mask.LoadFromStream(in);
    ASSERT_EQ(mask.Width, 16);
    ASSERT_EQ(mask.Height, 12);
    EXPECT_EQ(mask.BitCount, 8);
    for (int y = 0; y < 12; y += 5)
        for (int x = 0; x < 16; x += 3)
            EXPECT_EQ(mask.GetPixel(x, y), uint32_t(x * 16 + y)) << x << "," << y;
}

TEST(ExportFrames, TheIndexHasEveryColumnAndReadsBackFieldByField)
{
    TTempFolder tmp;
    // The two names hold what the index has to quote: a quote mark, a comma and a line break. An
    // index that doesn't quote them would split into more fields or more rows.
    auto doc = MakeDoc(2, {"q\"u,ote", "two\r\nlines"});
    doc->GetFrame(0)->TransColor = 0x00FF00;
    doc->GetFrame(0)->Disposal = 1;
    // 1999 shows that the converted delays are cut and not rounded: 1999 / 10 gives 199, and 1999
    // * 60 / 1000 = 119.94 gives 119.
    doc->GetFrame(1)->Delay = 1999;
    TFrameExportArgs a = Args(tmp.Path(), "x");
    const TFrameExportResult r = ExportFrameFiles(*doc, a);
    ASSERT_EQ(r.Error, "");
    std::vector<std::string> keys(CsvColumnKeys, CsvColumnKeys + CsvMultiColumnCount);
    std::vector<std::string> captions;
    for (int n = 0; n < CsvMultiColumnCount; ++n)
        captions.push_back(CsvColumnCaption(n));
    ASSERT_TRUE(WriteExportCsv(tmp.Path() + "x.csv", keys, captions, r.Rows, std::string(), 0));
    const auto rows = ParseCsv(ReadFile(tmp.Path() + "x.csv"));
    // One row of captions and two frames make three records; the CR LF inside the second name must
    // not count as another.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], captions);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"q\"u,ote", std::to_string(0x00FF00), "0000FF00", "100", "10", "6",
                                                 "1", "x1.bmp", "0", "0", "16", "12"}));
    // The second frame has no transparent colour, which the decimal column shows as -1 and the
    // hexadecimal one as FFFFFFFF.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"two\r\nlines", "-1", "FFFFFFFF", "1999", "199", "119", "2",
                                                 "x2.bmp", "0", "0", "16", "12"}));
}

TEST(ExportFrames, TheCombinedImagesCellsInTheIndex)
{
    auto doc = std::make_unique<TFrameList>();
    for (int i = 0; i < 5; ++i) {
        TFrame* f = doc->AddFrame(false);
        if (i == 0)
            f->Layers->SetSize(16, 16, 24);
    }
    const std::vector<TCsvFrameRow> rows = SheetCsvRows(*doc, 2, 1, "/some/where/sheet.png");
    ASSERT_EQ(rows.size(), 5u);
    // The padding lies on both sides of a cell, so cells repeat every 16 + 2 * 1 = 18 pixels and
    // the first starts at 1. Frame 4 is in column 0 of row 2, at y = 2 * 18 + 1 = 37.
    const int xs[] = {1, 19, 1, 19, 1}, ys[] = {1, 1, 19, 19, 37};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[size_t(i)].X, xs[i]);
        EXPECT_EQ(rows[size_t(i)].Y, ys[i]);
        EXPECT_EQ(rows[size_t(i)].Width, 16);
        EXPECT_EQ(rows[size_t(i)].Height, 16);
        EXPECT_EQ(rows[size_t(i)].Column, i % 2);
        EXPECT_EQ(rows[size_t(i)].Row, i / 2);
        // The path's folders are cut off; each row names just the image file.
        EXPECT_EQ(rows[size_t(i)].FileName, "sheet.png");
    }
}

TEST(ExportFrames, AFailedFrameStopsNamesItsFileAndLeavesNothingHalfWritten)
{
    TTempFolder tmp;
    auto doc = MakeDoc(3);
    fs::create_directory(tmp.Path() + "f2.bmp");  // the second frame's name is taken by a folder
    const TFrameExportResult r = ExportFrameFiles(*doc, Args(tmp.Path(), "f"));
    // The export stops at the frame that fails: the row of the frame before it stays in the
    // result, and the third frame is not tried.
    ASSERT_EQ(r.Rows.size(), 1u);
    EXPECT_EQ(r.Rows[0].FileName, "f1.bmp");
    EXPECT_NE(r.Error.find(tmp.Path() + "f2.bmp"), std::string::npos) << r.Error;
    EXPECT_EQ(FileNamesIn(tmp.Path()), (std::set<std::string>{"f1.bmp", "f2.bmp"}));  // no temporary file, no f3
    EXPECT_TRUE(fs::is_directory(tmp.Path() + "f2.bmp"));
}

TEST(ExportFrames, TheNativeCompressionNeedsTrueColour)
{
    // The first argument is the colour depth, the second the compression asked for. Method 2 falls
    // back to 1 at 8 and 16 bits and stays at 24; 0 and 1 come back unchanged.
    EXPECT_EQ(ExportVskCompFor(16, 2), 1);
    EXPECT_EQ(ExportVskCompFor(8, 2), 1);
    EXPECT_EQ(ExportVskCompFor(24, 2), 2);
    EXPECT_EQ(ExportVskCompFor(16, 0), 0);
    EXPECT_EQ(ExportVskCompFor(32, 1), 1);
    // Cell 3 of a two-column sheet is in column 1 of row 1, so both its edges start at 18 + 1 = 19
    // and end at 19 + 16 = 35.
    EXPECT_EQ(SheetCellRect(3, 2, 1, 16, 16), (TRect{19, 19, 35, 35}));
}

// The PNG files as ImageMagick reads them: each equals its frame's composite.
TEST(ExportFrames, PngFilesReadBackByAnotherProgramEqualTheFrames)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick missing";
    TTempFolder tmp;
    auto doc = MakeDoc(3);
    // Red grows with x up to 15 * 0x0F = 225 and blue with y up to 11 * 0x15 = 231. Neither spills
    // into another channel, so swapped channels or axes give different pixels.
    Fill(*doc->GetFrame(1)->Layers->GetRealLayer(0)->GetSurface(), [](int x, int y) { return uint32_t(x * 0x0F0000 + y * 0x15); });
    doc->GetFrame(1)->Layers->UpdateComposite();
    TFrameExportArgs a = Args(tmp.Path(), "p");
    a.Ext = ".png";
    a.Digits = 2;
    ASSERT_EQ(ExportFrameFiles(*doc, a).Error, "");
    for (int i = 0; i < 3; ++i) {
        int st = 0;
        // The output is raw bytes, red, green and blue for each pixel, row by row without a
        // header, which is why the size must be exactly 16 * 12 * 3.
        const std::string rgb = RunCommand("convert " + Quote(tmp.Path() + Format("p%.2d.png", i + 1)) + " rgb:-", &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(rgb.size(), size_t(16 * 12 * 3));
        TDIBSurface& c = *doc->GetFrame(i)->Layers->Base->Surface;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t o = size_t(y * 16 + x) * 3;
                // Each char goes through uint8_t first. Where char is signed, a byte such as 0x90
                // would otherwise be extended with ones and spoil the higher channels.
                const uint32_t got = uint32_t(uint8_t(rgb[o])) << 16 | uint32_t(uint8_t(rgb[o + 1])) << 8 | uint8_t(rgb[o + 2]);
                ASSERT_EQ(got, c.GetPixel(x, y)) << "frame " << i << " at " << x << "," << y;
            }
    }
}

// The image tool names the frames it builds and exports them as File > Export does, the index
// with the columns given in their order.
TEST(ExportFrames, TheImageToolBuildsNamedFramesAndExportsThem)
{
    TTempFolder tmp;
    for (int i = 0; i < 2; ++i) {
        TDIBSurface s;
        s.SetAllowSwap(false);
        s.SetSize(4, 3, 24);
        s.FillRect(TRect{0, 0, 4, 3}, 0x010203u * uint32_t(i + 1));
        TFileStream f(tmp.Path() + Format("in%d.bmp", i), TFileMode::fmCreate);
        s.SaveToStream(f);
    }
    const std::string tool = KORVELLE_RASTERTOOL;
    int st = 0;
    // Each --name comes before the file it names. The single quotes keep the shell from reading
    // the double quote in the first name.
    RunCommand(tool + " vsk build " + Quote(tmp.Path() + "d.vsk") + " --name 'q\"u,ote' " + Quote(tmp.Path() + "in0.bmp") +
                   " --name 'a/../b' " + Quote(tmp.Path() + "in1.bmp"),
               &st);
    ASSERT_EQ(st, 0);
    TFrameList doc;
    doc.LoadFromFile(tmp.Path() + "d.vsk");
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(doc.GetFrame(0)->Name, "q\"u,ote");
    EXPECT_EQ(doc.GetFrame(1)->Name, "a/../b");

    fs::create_directory(tmp.Path() + "out");
    const std::string printed = RunCommand(tool + " export " + Quote(tmp.Path() + "d.vsk") + " " + Quote(tmp.Path() + "out") +
                                               " p --ext .bmp --by-name --csv FileName,Name,Delay60",
                                           &st);
    ASSERT_EQ(st, 0) << printed;
    // The tool prints the files in frame order, one on each line. The prefix stands before the
    // cleaned name, so "a/../b" loses its slashes and becomes "pa..b.bmp".
    EXPECT_EQ(printed, "pq\"u,ote.bmp\npa..b.bmp\n");
    EXPECT_EQ(FileNamesIn(tmp.Path() + "out"), (std::set<std::string>{"pq\"u,ote.bmp", "pa..b.bmp", "p.csv"}));
    const auto rows = ParseCsv(ReadFile(tmp.Path() + "out/p.csv"));
    ASSERT_EQ(rows.size(), 3u);
    // The captions must follow the order typed on the command line: columns 7, 0 and 5 of the full
    // index, not sorted back into its own order.
    EXPECT_EQ(rows[0], (std::vector<std::string>{CsvColumnCaption(7), CsvColumnCaption(0), CsvColumnCaption(5)}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"pq\"u,ote.bmp", "q\"u,ote", "60"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"pa..b.bmp", "a/../b", "60"}));
    // A column that does not exist is refused before anything is written.
    RunCommand(tool + " export " + Quote(tmp.Path() + "d.vsk") + " " + Quote(tmp.Path() + "out") + " z --csv Nope", &st);
    EXPECT_NE(st, 0);
    // The count is still the two images and p.csv of the first export, so the refused run left
    // nothing behind.
    EXPECT_EQ(FileNamesIn(tmp.Path() + "out").size(), 3u);
}
