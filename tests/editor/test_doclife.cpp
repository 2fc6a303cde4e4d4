// The life of an image window's document without a window: the ways a document is filled and
// named, saving by type with the GIF question, Save a Copy, icon save modes, the file-age and
// damaged-document checks, a failed save, backups, the close question and auto-save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "document/cgs.h"
#include "editor/doclife.h"
#include "formats/filefilters.h"
#include "formats/backups.h"
#include "formats/framefiles.h"
#include "formats/gifimage.h"
#include "formats/imagedocs.h"
#include "platform/clipboard.h"
#include "raster/dibsfc.h"
#include "services/kvmodules.h"
#include "services/kvsettings.h"
#include "tests/disk_full.h"
#include "tests/shell/edit_fixtures.h"
#include "tests/temp_folder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Records what the window is asked to do.
class TRecordingHost : public TDocLifeHost {
public:
    void RebuildMainLists() override { ++Rebuilt; }
    void ScrollBoxResize() override { ++Resized; }
    void SetCaption(const std::string& C) override { Caption = C; }
    void CloseWindow() override { ++Closed; }
    void AddRecentFile(const std::string& F) override { Recent.push_back(F); }
    void SetLayerRefreshLock(bool V) override { Locks.push_back(V); }
    // The counters start at zero and are not reset during a test, so expected values are totals
    // since the fixture was built.
    int Rebuilt = 0, Resized = 0, Closed = 0;
    std::string Caption;
    std::vector<std::string> Recent;
    // Keeps each lock value in call order. Tests look at the last entry: false there means the
    // lock was given back at the end, however often it was taken before.
    std::vector<bool> Locks;
};

// Returns the raw stored value. In a document with a palette that is an index, which has to go
// through PixelToColor before it can be compared with a colour.
uint32_t Pixel(TFrameList& D, int X, int Y, int Frame = 0, int Layer = 0)
{
    return D.GetFrame(Frame)->Layers->GetRealLayer(Layer)->GetSurface()->GetPixel(X, Y);
}

// Rebuilds the process-wide state around each test: settings, file types, the image counter, the
// last used types and the save dialog. New global state that the save code depends on has to be
// reset here too, or results depend on test order.
class DocLifeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppFolder(tmp.Path());
        InitFolders(true);
        ResetSettings();
        InitFileTypes();
        // Names such as Image1 are expected literally, so numbering has to restart at 1 whatever
        // ran before.
        NewImageCounter = 1;
        LastSaveType.clear();
        LastCopyType.clear();
        CloseAllCancelled = false;
        life.Document = &doc;
        // Replaces the save dialog. The request is recorded before it is filled in, so Dialogs
        // holds the name and type the program offered, not the answer given.
        previousDialog = SetSaveDialog([this](TSaveDialogRequest& R) {
            Dialogs.push_back(R);
            if (DialogAnswer.empty())
                return false;
            R.FileName = DialogAnswer;
            // Drops the dot, so an answer ending in a.gif gives the type gif. An answer without an
            // extension needs DialogType set, as there is nothing to derive the type from.
            R.Type = DialogType.empty() ? ExtractFileExt(DialogAnswer).substr(1) : DialogType;
            return true;
        });
    }
    void TearDown() override
    {
        // The installed lambda captures this fixture, so it has to be taken out before the fixture
        // is destroyed; otherwise a later save would call into a dead object.
        SetSaveDialog(previousDialog);
        doc.Clear();
        doc.ClearUndo();
        DoneFileTypes();
        ResetSettings();
        CleanupWorkFolders();
    }
    // A W x H 24-bit BMP of distinct colours.
    std::string WriteBmp(const std::string& Name, int W = 4, int H = 3)
    {
        TDIBSurface s;
        s.SetSize(W, H, 24);
        // Columns add 0x10 and rows 0x1000, so (1, 1) holds 0x103040. Values stay distinct up to a
        // width of 256, after which a column step would run into the next row's range. Tests work
        // out expected pixels from this formula.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                s.SetPixel(x, y, uint32_t(0x102030 + x * 0x10 + y * 0x1000));
        const std::string f = tmp.Path() + Name;
        s.SaveToFile(f);
        return f;
    }
    // One drawing step on layer 0 of frame 0 that sets (X, Y) to Value.
    void Draw(int X, int Y, uint32_t Value, const std::string& Caption = "Pen")
    {
        TCustomLayer& l = *doc.GetFrame(0)->Layers->GetRealLayer(0);
        // The undo step is registered before the pixel is written, while the layer still has its
        // old content. The rectangle excludes its right and bottom edges, so (1, 1) becomes 1, 1,
        // 2, 2. Tests also rely on this call to make the document modified and to raise the undo
        // count.
        doc.AddDrawUndo(TRect{X, Y, X + 1, Y + 1}, l, Caption);
        l.GetSurface()->SetPixel(X, Y, Value);
    }

    // Declaration order matters: members are destroyed in reverse, so the life object goes before
    // the host and document it refers to, and the temporary folder goes last.
    TTempFolder tmp;
    TFrameList doc;
    TRecordingHost host;
    TDocLife life{host};
    TSaveDialogProc previousDialog;
    std::vector<TSaveDialogRequest> Dialogs;
    // Full path the dialog answers with. Empty means the user cancels, which is how each test
    // starts.
    std::string DialogAnswer;
    // The type list's entry the dialog answers; empty: the answer's extension.
    std::string DialogType;
};

}  // namespace

// ---- Creation and naming ----------------------------------------------------------------------

TEST_F(DocLifeTest, NewImagesAreNumberedAndAnImportInBetweenTakesTheNextNumber)
{
    life.NewImage(8, 8, 24);
    EXPECT_EQ(life.FileName, "Image1");
    EXPECT_EQ(host.Caption, "Image1 8x8x24");
    EXPECT_EQ(life.BaseName, "Image1");
    // Without a type there is nothing to write silently, so the first save of such a document has
    // to ask for a name.
    EXPECT_TRUE(life.FileType.empty());
    life.NewImage(8, 8, 24);
    EXPECT_EQ(life.FileName, "Image2");
    const std::string a = WriteBmp("a.bmp"), b = WriteBmp("b.bmp", 6, 2);
    TFrameList other;
    TRecordingHost otherHost;
    TDocLife imported(otherHost);
    imported.Document = &other;
    ASSERT_TRUE(imported.OpenMulti({a, b}, 0, 2));
    // The import works on another document with another host and still gets number 3, because the
    // counter is shared by the whole program and not kept per window.
    EXPECT_EQ(imported.FileName, "Image3");
    life.NewImage(8, 8, 24);
    EXPECT_EQ(life.FileName, "Image4");
    // A file keeps its own name and does not take a number.
    TFrameList third;
    TDocLife loaded(otherHost);
    loaded.Document = &third;
    ASSERT_TRUE(loaded.LoadFromFile(a));
    EXPECT_EQ(loaded.FileName, a);
    EXPECT_EQ(loaded.FileType, "bmp");
    EXPECT_EQ(loaded.BaseName, "a");
    // Three new images and one import took the numbers 1 to 4, so 5 is the next one to hand out;
    // loading a file left the counter alone.
    EXPECT_EQ(NewImageCounter, 5);
}

TEST_F(DocLifeTest, NewImageDepthsAndTheSecondColour)
{
    // A request for 32 bits gives a 24-bit layer with a separate alpha plane. The second colour is
    // the highest pixel value of the depth: 1, 15 and 255 for the palette depths (4 bits: 16 - 1 =
    // 15), and white for true colour.
    struct {
        int Bits, Depth;
        bool Alpha;
        uint32_t Second;
    } cases[] = {{1, 1, false, 1}, {4, 4, false, 15}, {8, 8, false, 255}, {24, 24, false, 0xFFFFFF}, {32, 24, true, 0xFFFFFF}};
    for (const auto& c : cases) {
        life.NewImage(5, 4, c.Bits);
        SCOPED_TRACE(c.Bits);
        EXPECT_EQ(doc.GetCount(), 1);
        EXPECT_EQ(doc.GetBpp(), c.Depth);
        EXPECT_EQ(doc.GetWidth(), 5);
        TCustomLayer& l = *doc.GetFrame(0)->Layers->GetRealLayer(0);
        EXPECT_EQ(l.GetSurface()->HasAlphaPlane(), c.Alpha);
        // A new image with alpha starts fully transparent, unlike a surface handed in with an
        // unused fourth byte, which is made opaque.
        if (const TDIBSurface* a = l.GetSurface()->GetAlphaPlane()) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) {
                    EXPECT_EQ(const_cast<TDIBSurface*>(a)->GetPixel(x, y), 0u) << x << ',' << y;
                }
        }
        EXPECT_EQ(l.AlphaOn, c.Alpha);
        EXPECT_EQ(life.SecondColorValue, c.Second);
        // Creating an image is not an edit, so closing it untouched must not raise the save
        // question.
        EXPECT_FALSE(doc.Modified);
    }
}

TEST_F(DocLifeTest, ASurfaceWithAFourthByteOfZeroBecomesOpaque)
{
    TDIBSurface s;
    s.SetSize(3, 2, 32);
    s.SetPixel(1, 1, 0x00AABBCC);
    life.NewFromSurface(s);
    EXPECT_EQ(doc.GetBpp(), 24);
    TDIBSurface& l = *doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface();
    ASSERT_TRUE(l.HasAlphaPlane());
    // A fourth byte of zero throughout is taken as no alpha given rather than as an invisible
    // picture, so each of the six pixels gets 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(l.GetAlphaPlane()->GetPixel(x, y), 255u);
    EXPECT_EQ(l.GetPixel(1, 1), 0xAABBCCu);
    EXPECT_EQ(life.FileName, "Image1");
    // A fourth byte that varies is the alpha plane.
    s.GetScanLine(0)[3] = 0x40;
    // Only the first pixel's fourth byte is now 0x40 and the others are still zero. That
    // difference is enough for the bytes to be kept as alpha instead of being replaced by 255.
    life.NewFromSurface(s);
    EXPECT_EQ(doc.GetFrame(0)->Layers->GetRealLayer(0)->GetSurface()->GetAlphaPlane()->GetPixel(0, 0), 0x40u);
    EXPECT_EQ(life.FileName, "Image2");
}

TEST_F(DocLifeTest, CopiesOfADocumentAFrameAndALayerAndAFillProcedure)
{
    TFrameList src;
    for (int i = 0; i < 3; ++i) {
        TFrame* f = src.AddFrame(false);
        f->Layers->SetSize(4, 4, 24);
        // The frames hold 0x111111, 0x222222 and 0x333333 at (1, 1), so each copy below can be
        // traced to the frame it came from.
        f->Layers->GetRealLayer(0)->GetSurface()->SetPixel(1, 1, uint32_t(0x111111 * (i + 1)));
    }
    // A second layer on the middle frame lets the test tell a copy of the whole frame from a copy
    // of one layer.
    src.GetFrame(1)->Layers->AddLayer(true, true);
    life.NewFromFrameList(src);
    ASSERT_EQ(doc.GetCount(), 3);
    EXPECT_EQ(Pixel(doc, 1, 1, 2), 0x333333u);
    EXPECT_EQ(life.FileName, "Image1");

    life.NewFromFrame(*src.GetFrame(1));
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetFrame(0)->Layers->GetRealCount(), 2);
    EXPECT_EQ(life.RememberedLayer, 1);
    EXPECT_EQ(Pixel(doc, 1, 1), 0x222222u);
    EXPECT_EQ(life.FileName, "Image2");

    life.NewFromLayer(*src.GetFrame(2)->Layers->GetRealLayer(0));
    ASSERT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(Pixel(doc, 1, 1), 0x333333u);
    EXPECT_EQ(life.FileName, "Image3");

    int calls = 0;
    // The data pointer and the number are passed through untouched. The callback fills the
    // document itself, and the result is numbered like other new images.
    life.NewByProc(7, [&](void* Data, TDocLife& L, int Value) {
        ++calls;
        EXPECT_EQ(Data, &src);
        EXPECT_EQ(Value, 7);
        L.Document->Assign(*static_cast<TFrameList*>(Data), true);
    }, &src);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doc.GetCount(), 3);
    EXPECT_EQ(life.FileName, "Image4");
    // The bulk fills held the layer-refresh lock and gave it back.
    ASSERT_FALSE(host.Locks.empty());
    EXPECT_FALSE(host.Locks.back());
}

TEST_F(DocLifeTest, TheClipboardGivesItsFramesOrRefusesWithInvalidImageFormat)
{
    TFrameList src;
    for (int i = 0; i < 2; ++i) {
        TFrame* f = src.AddFrame(false);
        f->Layers->SetSize(3, 3, 24);
        f->Layers->GetRealLayer(0)->GetSurface()->SetPixel(0, 0, uint32_t(0x010101 * (i + 5)));
    }
    // The clipboard outlives a single test, so content left by another one could otherwise answer
    // these calls.
    Clipboard().Clear();
    EXPECT_THROW(life.NewFromClipboardData(), EInvalidGraphic);
    EXPECT_THROW(life.NewFromClipboardImage(), EInvalidGraphic);
    src.CopyFramesToClipboard({0, 1});
    life.NewFromClipboardData();
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(Pixel(doc, 0, 0, 1), 0x060606u);
    // The two refused calls used up no number, so the first successful paste is still Image1.
    EXPECT_EQ(life.FileName, "Image1");
    Clipboard().Clear();
}

TEST_F(DocLifeTest, SeveralFilesStackAsFramesAtTheirAlignment)
{
    const std::string big = WriteBmp("big.bmp", 6, 4), small = WriteBmp("small.bmp", 2, 2);
    // The small picture leaves 4 columns and 2 rows free in a 6 x 4 frame. Horizontally 0 is left,
    // 1 is right and 4 is centred; vertically 2 is top, 3 is bottom and 4 is centred. Centred
    // therefore gives 4 / 2 = 2 and 2 / 2 = 1.
    struct {
        int H, V, X, Y;
    } cases[] = {{0, 2, 0, 0}, {1, 3, 4, 2}, {4, 4, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.H);
        ASSERT_TRUE(life.OpenMulti({big, small}, c.H, c.V));
        ASSERT_EQ(doc.GetCount(), 2);
        EXPECT_EQ(doc.GetWidth(), 6);
        EXPECT_EQ(doc.GetHeight(), 4);
        // The small picture's first pixel lands at the alignment's offset.
        EXPECT_EQ(Pixel(doc, c.X, c.Y, 1), 0x102030u);
        // The diagonal neighbour shows that the picture was placed at its own size and not
        // stretched or flipped.
        EXPECT_EQ(Pixel(doc, c.X + 1, c.Y + 1, 1), 0x102030u + 0x10 + 0x1000);
    }
    // A file that cannot be read: one message, the window closes.
    TRecordingBoxes boxes;
    // The first file is readable, yet one bad file in the list fails the whole import.
    EXPECT_FALSE(life.OpenMulti({big, tmp.Path() + "missing.bmp"}, 0, 0));
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(host.Closed, 1);
}

TEST_F(DocLifeTest, ACombinedImageIsCutIntoWholeCellsRowByRow)
{
    const std::string sheet = WriteBmp("sheet.bmp", 7, 5);
    // 7 / 3 gives 2 cells and 5 / 2 gives 2 rows. The remaining column and row do not fill a cell
    // and are dropped.
    ASSERT_TRUE(life.OpenCombined(sheet, nullptr, TPoint{3, 2}));
    // 2 whole cells a row, 2 rows.
    ASSERT_EQ(doc.GetCount(), 4);
    EXPECT_EQ(doc.GetWidth(), 3);
    EXPECT_EQ(doc.GetFrame(3)->Name, "Frame4");
    EXPECT_EQ(Pixel(doc, 0, 0, 1), 0x102030u + 3 * 0x10);
    EXPECT_EQ(Pixel(doc, 0, 0, 2), 0x102030u + 2 * 0x1000);
    // A cut sheet is a new document, so it takes one number instead of the sheet's file name,
    // however many frames come out.
    EXPECT_EQ(life.FileName, "Image1");
    EXPECT_EQ(NewImageCounter, 2);
    // From a surface without a file.
    TDIBSurface s;
    s.SetSize(4, 2, 24);
    s.SetPixel(2, 0, 0x445566);
    ASSERT_TRUE(life.OpenCombined("", &s, TPoint{2, 2}));
    ASSERT_EQ(doc.GetCount(), 2);
    EXPECT_EQ(Pixel(doc, 0, 0, 1), 0x445566u);
    EXPECT_EQ(life.FileName, "Image2");
}

TEST_F(DocLifeTest, AFileThatCannotBeReadIsReportedOnceAndClosesTheWindow)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load reads it.
    std::ofstream(tmp.Path() + "bad.png") << "not a picture";
    TRecordingBoxes boxes;
    EXPECT_FALSE(life.LoadFromFile(tmp.Path() + "bad.png"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Korvelle Portable");
    EXPECT_EQ(boxes.Shown[0].Type, TMsgDlgType::Warning);
    EXPECT_EQ(host.Closed, 1);
    // The failure path has to release the refresh lock as well.
    ASSERT_FALSE(host.Locks.empty());
    EXPECT_FALSE(host.Locks.back());
}

// ---- Saving ---------------------------------------------------------------------------------

TEST_F(DocLifeTest, SaveWritesTheLoadedTypeWithoutADialogAndClearsTheModifiedFlag)
{
    const std::string f = WriteBmp("pic.bmp");
    ASSERT_TRUE(life.LoadFromFile(f));
    Draw(1, 1, 0x0000FF);
    ASSERT_TRUE(doc.Modified);
    // Passing the document's own name and type makes this a plain save. An empty type would open
    // the dialog, and true as the last argument would save a copy.
    ASSERT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    EXPECT_TRUE(Dialogs.empty());
    EXPECT_FALSE(doc.Modified);
    EXPECT_EQ(host.Recent, std::vector<std::string>{f});
    TDIBSurface back;
    back.LoadFromFile(f);
    EXPECT_EQ(back.GetPixel(1, 1), 0x0000FFu);
    EXPECT_EQ(back.GetPixel(0, 0), 0x102030u);
}

TEST_F(DocLifeTest, ANewDocumentAsksForANameAndACancelledDialogSavesNothing)
{
    life.NewImage(4, 4, 24);
    Draw(0, 0, 0x00FF00);
    EXPECT_FALSE(life.SaveDocument(life.FileName, life.FileType, false));
    ASSERT_EQ(Dialogs.size(), 1u);
    // The document has no type and no earlier save type is remembered, so the native format is
    // offered.
    EXPECT_EQ(Dialogs[0].Type, "vsk");
    EXPECT_TRUE(doc.Modified);
    DialogAnswer = tmp.Path() + "new.png";
    ASSERT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    EXPECT_EQ(life.FileName, DialogAnswer);
    EXPECT_EQ(life.FileType, "png");
    EXPECT_EQ(LastSaveType, "png");
    EXPECT_EQ(life.BaseName, "Image1");  // the first name stays
    TFrameList back;
    // Reads the picture back from disk, so the check covers the bytes written and not the document
    // in memory.
    LoadImageDocument(back, DialogAnswer);
    EXPECT_EQ(Pixel(back, 0, 0), 0x00FF00u);
}

// Save As with a name typed over the type list's choice: an extension of a type that can be
// written decides what the file holds; another extension, or none, leaves the list's type.
TEST_F(DocLifeTest, ATypedExtensionDecidesTheTypeOverTheTypeList)
{
    // TRAP.BMP shows that the extension is matched without regard to case while the name keeps its
    // capitals. The name notes.xyz is kept although the file holds a PNG, and plain gets .bmp
    // added from the list's type.
    const struct {
        const char* Typed;
        const char* ListType;
        const char* Written;  // the file's name
        std::string_view Magic;
        const char* Type;
    } cases[] = {
        {"trap.vsk", "png", "trap.vsk", "VaskX200", "vsk"},
        {"trap.png", "bmp", "trap.png", "\x89PNG", "png"},
        {"TRAP.BMP", "png", "TRAP.BMP", "BM", "bmp"},
        {"notes.xyz", "png", "notes.xyz", "\x89PNG", "png"},
        {"plain", "bmp", "plain.bmp", "BM", "bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Each case needs a fresh state. TearDown has to come first: a second SetUp alone would
        // store the fixture's own dialog as the previous one, and the final TearDown would then
        // leave it installed.
        TearDown();
        SetUp();
        const std::string f = WriteBmp("pic.bmp");
        ASSERT_TRUE(life.LoadFromFile(f));
        // The second layer is what separates the native type, which reads back 2 layers, from the
        // flattened ones, which read back 1.
        doc.GetFrame(0)->Layers->AddLayer(true, false);
        Draw(1, 1, 0x0000FF);
        DialogAnswer = tmp.Path() + c.Typed;
        DialogType = c.ListType;
        // Save As: no type given, the dialog asks.
        ASSERT_TRUE(life.SaveDocument(life.FileName, "", false));
        const std::string written = tmp.Path() + c.Written;
        std::ifstream in(written, std::ios::binary);
        std::string head(c.Magic.size(), '\0');
        in.read(head.data(), std::streamsize(head.size()));
        EXPECT_EQ(head, c.Magic);
        EXPECT_EQ(life.FileName, written);
        EXPECT_EQ(life.FileType, c.Type);
        EXPECT_EQ(LastSaveType, c.Type);
        TFrameList back;
        LoadImageDocument(back, written);
        ASSERT_EQ(back.GetCount(), 1);
        // The native file keeps both layers; the others are flattened.
        EXPECT_EQ(back.GetFrame(0)->Layers->GetRealCount(), std::string(c.Type) == "vsk" ? 2 : 1);
    }
}

TEST_F(DocLifeTest, A24BitDocumentSavedAsGifAsksFirst)
{
    life.NewImage(4, 4, 24);
    Draw(0, 0, 0x123456);
    DialogAnswer = tmp.Path() + "a.gif";
    {
        // The block ends this recorder before the next one is created, so each attempt has its own
        // answer and its own count of messages.
        TRecordingBoxes boxes;
        boxes.Answer = mrNo;
        EXPECT_FALSE(life.SaveDocument(life.FileName, "", false));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Buttons, mbYesNo);
        EXPECT_EQ(boxes.Shown[0].Default, mrNo);
        EXPECT_EQ(boxes.Shown[0].Text, "SaveGifSubBpp");  // the key's text without a language
    }
    // The file name had already been chosen when the question came. Answering no still has to
    // leave depth, name, modified flag and disk untouched.
    EXPECT_EQ(doc.GetBpp(), 24);
    EXPECT_TRUE(doc.Modified);
    EXPECT_EQ(life.FileName, "Image1");
    EXPECT_FALSE(std::filesystem::exists(DialogAnswer));
    const int steps = doc.GetUndoCount();
    {
        TRecordingBoxes boxes;
        boxes.Answer = mrYes;
        EXPECT_TRUE(life.SaveDocument(life.FileName, "", false));
    }
    // The document itself went to 8 bits, as one more undo step.
    EXPECT_EQ(doc.GetBpp(), 8);
    // The conversion is a step of its own, so the user can undo it and get the 24-bit picture
    // back.
    EXPECT_EQ(doc.GetUndoCount(), steps + 1);
    EXPECT_FALSE(doc.Modified);
    TFrameList back;
    LoadImageDocument(back, DialogAnswer);
    EXPECT_EQ(back.GetBpp(), 8);
}

TEST_F(DocLifeTest, AnAnimationSavedAsGifKeepsEveryFrame)
{
    life.NewImage(3, 3, 8);
    for (int i = 1; i < 3; ++i)
        doc.AddFrame(false)->Layers->GetRealLayer(0)->GetSurface()->FillRect(TRect{0, 0, 3, 3}, uint32_t(i));
    DialogAnswer = tmp.Path() + "anim.gif";
    ASSERT_TRUE(life.SaveDocument(life.FileName, "", false));
    EXPECT_EQ(life.FileType, "gif");
    TFrameList back;
    TSaveOption o;
    LoadDocumentFile(back, DialogAnswer, o);
    ASSERT_EQ(back.GetCount(), 3);
    // Saved again under its name and type: no dialog for a GIF of several frames.
    Dialogs.clear();
    // The document has 8 bits, so 5 is a palette index and not a colour.
    Draw(0, 0, 5);
    ASSERT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(DocLifeTest, SaveACopyAsGifConvertsOnlyTheCopy)
{
    life.NewImage(4, 4, 24);
    Draw(2, 1, 0xFF0000);
    DialogAnswer = tmp.Path() + "copy.gif";
    TRecordingBoxes boxes;
    ASSERT_TRUE(life.SaveDocument(life.FileName, "", true));
    // The GIF question is about converting the document itself. A copy is converted on the side,
    // so nothing is asked.
    EXPECT_TRUE(boxes.Shown.empty());
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_TRUE(Dialogs[0].Copy);
    EXPECT_FALSE(Dialogs[0].Title.empty());
    EXPECT_EQ(doc.GetBpp(), 24);
    EXPECT_TRUE(doc.Modified);
    EXPECT_EQ(life.FileName, "Image1");
    EXPECT_EQ(LastCopyType, "gif");
    TFrameList back;
    LoadImageDocument(back, DialogAnswer);
    EXPECT_EQ(back.GetBpp(), 8);
    // The copy has a palette, so the stored pixel is an index and is looked up first. The mask
    // leaves only the three colour bytes to compare.
    EXPECT_EQ(back.GetFrame(0)->Layers->GetRealLayer(0)->PixelToColor(Pixel(back, 2, 1)) & 0xFFFFFF, 0xFF0000u);
    // The next copy offers the last copy's type with the name changed to it.
    DialogAnswer.clear();
    // The empty answer cancels this save, so its result is of no interest; only the offered type
    // and name are checked.
    life.SaveDocument(life.FileName, "", true);
    ASSERT_EQ(Dialogs.size(), 2u);
    EXPECT_EQ(Dialogs[1].Type, "gif");
    EXPECT_EQ(Dialogs[1].FileName, "Image1.gif");
}

TEST_F(DocLifeTest, IconSaveModes)
{
    const std::string own = tmp.Path() + "own.ico", other = tmp.Path() + "other.ico";
    std::ofstream(own) << "x";
    std::ofstream(other) << "x";
    const int64_t age = FileAgeOf(own);
    // An update needs both the document's own file and an unchanged age. An existing file that
    // fails either test is customized, and a name with no file behind it is new.
    EXPECT_EQ(IconSaveModeFor(own, own, age), IconSaveUpdate);
    EXPECT_EQ(IconSaveModeFor(tmp.Path() + "OWN.ICO", own, age), IconSaveNew);  // no such file here
    EXPECT_EQ(IconSaveModeFor(other, own, age), IconSaveCustomize);
    EXPECT_EQ(IconSaveModeFor(own, own, age - 1), IconSaveCustomize);  // changed since
    EXPECT_EQ(IconSaveModeFor(tmp.Path() + "new.ico", own, age), IconSaveNew);
}

TEST_F(DocLifeTest, AFileChangedOnDiskIsNotOverwrittenWithoutAQuestion)
{
    const std::string f = WriteBmp("pic.bmp");
    ASSERT_TRUE(life.LoadFromFile(f));
    Draw(0, 0, 0xFFFFFF);
    WriteBmp("pic.bmp", 5, 5);  // another program writes the file
    // Both writes can fall within the same clock tick, which would leave the age equal. Moving the
    // time five seconds ahead makes the change certain to show.
    std::filesystem::last_write_time(f, std::filesystem::last_write_time(f) + std::chrono::seconds(5));
    {
        TRecordingBoxes boxes;
        boxes.Answer = mrNo;
        EXPECT_FALSE(life.SaveDocument(life.FileName, life.FileType, false));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Default, mrNo);
    }
    TDIBSurface back;
    back.LoadFromFile(f);
    // Width 5 is the other program's picture, so refusing left it alone; after yes the document's
    // own width of 4 is on disk.
    EXPECT_EQ(back.Width, 5);
    EXPECT_TRUE(doc.Modified);
    TRecordingBoxes boxes;
    boxes.Answer = mrYes;
    EXPECT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    back.LoadFromFile(f);
    EXPECT_EQ(back.Width, 4);
}

TEST_F(DocLifeTest, ADamagedDocumentAsksForANewNameOnSave)
{
    const std::string f = WriteBmp("pic.bmp");
    ASSERT_TRUE(life.LoadFromFile(f));
    // The flag is set by hand on a sound file, so only the reaction to the flag is tested and not
    // the detection of damage.
    doc.LoadDamaged = true;
    Draw(0, 0, 0);
    // The same arguments would save a sound document silently. Here they open the dialog, whose
    // empty answer cancels.
    EXPECT_FALSE(life.SaveDocument(life.FileName, life.FileType, false));
    ASSERT_EQ(Dialogs.size(), 1u);
    DialogAnswer = tmp.Path() + "rescued.bmp";
    ASSERT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    EXPECT_EQ(life.FileName, DialogAnswer);
    // Once written under the new name the document counts as whole, so later saves go back to
    // being silent.
    EXPECT_FALSE(doc.LoadDamaged);
}

TEST_F(DocLifeTest, AFailedSaveLeavesTheOldFileAndTheModifiedFlag)
{
    // 64 x 64 pixels of 3 bytes are 12288 bytes, far more than the 1000 given to TDiskFull below,
    // so the write cannot finish.
    const std::string f = WriteBmp("big.bmp", 64, 64);
    const auto size = std::filesystem::file_size(f);
    ASSERT_TRUE(life.LoadFromFile(f));
    Draw(3, 3, 0x00FF00);
    TRecordingBoxes boxes;
    {
        TDiskFull full(1000);
        EXPECT_FALSE(life.SaveDocument(life.FileName, life.FileType, false));
    }
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(doc.Modified);
    EXPECT_EQ(std::filesystem::file_size(f), size);
    TDIBSurface back;
    back.LoadFromFile(f);
    // The expected value is the original 0x105060 and not the green that was drawn, so the old
    // content survived and not just the old size.
    EXPECT_EQ(back.GetPixel(3, 3), 0x102030u + 3 * 0x10 + 3 * 0x1000);
}

TEST_F(DocLifeTest, SavingOverAFileKeepsABackupFirst)
{
    const std::string f = WriteBmp("pic.bmp");
    BackupFolder = tmp.Path() + "backups/";
    BackupGenerations = 2;
    ASSERT_TRUE(life.LoadFromFile(f));
    Draw(0, 0, 0x0000FF);
    ASSERT_TRUE(life.SaveDocument(life.FileName, life.FileType, false));
    const std::string bk = BackupFileName(f, BackupFolder, 1);
    ASSERT_TRUE(std::filesystem::exists(bk));
    TDIBSurface old;
    old.LoadFromFile(bk);
    // The backup holds the pixel as it was before the edit, so it was taken before the new content
    // was written.
    EXPECT_EQ(old.GetPixel(0, 0), 0x102030u);
}

// ---- Closing and auto-save ---------------------------------------------------------------------

TEST_F(DocLifeTest, TheCloseQuestion)
{
    const std::string f = WriteBmp("pic.bmp");
    struct {
        int Answer;
        bool Closes, Saved, Cancelled;
    } cases[] = {{mrYes, true, true, false}, {mrNo, true, false, false}, {mrCancel, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        // The yes case overwrites the picture, so it is written anew for each answer; otherwise
        // the next case would start from the red pixel.
        WriteBmp("pic.bmp");
        CloseAllCancelled = false;
        ASSERT_TRUE(life.LoadFromFile(f));
        doc.ClearUndo();
        Draw(0, 0, 0x0000FF);
        TRecordingBoxes boxes;
        boxes.Answer = c.Answer;
        EXPECT_EQ(life.FormCloseQuery(), c.Closes);
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Buttons, mbYesNoCancel);
        // A reverse search limited to position 0 succeeds only at the start, so this checks that
        // the text begins with the file name on a line of its own.
        EXPECT_EQ(boxes.Shown[0].Text.rfind(f + "\r\n", 0), 0u);
        EXPECT_EQ(CloseAllCancelled, c.Cancelled);
        TDIBSurface back;
        back.LoadFromFile(f);
        EXPECT_EQ(back.GetPixel(0, 0) == 0x0000FFu, c.Saved);
    }
    // An unmodified document closes without a question.
    doc.ClearUndo();
    doc.Modified = false;
    ASSERT_TRUE(life.LoadFromFile(f));
    TRecordingBoxes boxes;
    EXPECT_TRUE(life.FormCloseQuery());
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(DocLifeTest, AutoSaveWritesAfterTheSetNumberOfSteps)
{
    AutoSaveUntil = 5;
    AutoSaveFolder = tmp.Path() + "auto";
    life.NewImage(4, 4, 24);
    // The name is built from the document's base name with the native extension. The test does not
    // create the folder, so AutoSave has to.
    const std::string file = tmp.Path() + "auto/Image1.vsk";
    for (int i = 0; i < 4; ++i) {
        Draw(i, 0, 0x0000FF);
        life.AutoSave(false);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    Draw(0, 1, 0x00FF00);
    life.AutoSave(false);
    ASSERT_TRUE(std::filesystem::exists(file));
    // The mark holds the step count at the last auto-save, and the next one is due when the count
    // is 5 beyond it.
    EXPECT_EQ(life.AutoSaveMark, 5);
    // A copy: the document keeps its name and its modified flag.
    EXPECT_EQ(life.FileName, "Image1");
    EXPECT_TRUE(doc.Modified);
    TFrameList back;
    back.LoadFromFile(file);
    EXPECT_EQ(Pixel(back, 0, 1), 0x00FF00u);
    // A missing folder that cannot be made: one warning, and the mark moves on.
    std::ofstream(tmp.Path() + "plain") << "x";
    // The parent is an ordinary file, so no folder can be created below it, whatever rights the
    // test runs with.
    AutoSaveFolder = tmp.Path() + "plain/sub";
    for (int i = 0; i < 5; ++i)
        Draw(1, 1, uint32_t(i));
    TRecordingBoxes boxes;
    life.AutoSave(false);
    EXPECT_EQ(boxes.Shown.size(), 1u);
    // The mark moves from 5 to 10 although nothing was written. Otherwise each further step would
    // be due again and repeat the warning.
    EXPECT_EQ(life.AutoSaveMark, 10);
}

TEST_F(DocLifeTest, AutoSaveOnClosing)
{
    // One step is far below 100, so a file that appears can only come from closing.
    AutoSaveUntil = 100;
    AutoSaveFolder = tmp.Path() + "auto";
    const std::string f = WriteBmp("pic.bmp");
    // Setting 0 writes nothing, even for a loaded file. Setting 1 writes a new image, and setting
    // 2 writes only a document that came from a file.
    struct {
        int Setting;
        bool Loaded, Written;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting);
        std::filesystem::remove_all(AutoSaveFolder);
        AutoSaveClosing = uint8_t(c.Setting);
        // The expected path names Image1, so numbering restarts for each case.
        NewImageCounter = 1;
        if (c.Loaded)
            ASSERT_TRUE(life.LoadFromFile(f));
        else {
            // The same life object serves all the cases, so a type left from an earlier load is
            // dropped before the new image is made.
            life.FileType.clear();
            life.NewImage(3, 3, 24);
        }
        doc.ClearUndo();
        Draw(0, 0, 0);
        TRecordingBoxes boxes;
        // The user declines to save, yet the auto-save copy is still written where the setting
        // asks for it.
        boxes.Answer = mrNo;
        EXPECT_TRUE(life.FormCloseQuery());
        EXPECT_EQ(std::filesystem::exists(AutoSaveFolder + (c.Loaded ? "/pic.vsk" : "/Image1.vsk")), c.Written);
    }
}
