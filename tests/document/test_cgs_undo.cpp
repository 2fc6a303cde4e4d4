// The undo history: pushing within the step limit, undo, redo and grouped undo, the order
// of the history events, failed steps, the drawing and alpha-plane steps and the steps'
// temporary files.
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "services/kvmodules.h"
#include "tests/document/layer_fixtures.h"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// A step that records what it was asked to do in a shared log.
struct TLogUndo : TCustomUndo {
    // The log is borrowed and shared by the steps of one test, so its entries show the order
    // across steps.
    TLogUndo(TFrameList* D, std::string C, std::vector<std::string>* L) : TCustomUndo(D), Caption(std::move(C)), Log(L)
    {
    }
    std::string GetCaption() const override { return Caption; }
    void Undo() override
    {
        // Throws before writing to the log, so a failed attempt leaves no entry. The counter runs
        // down, which lets a later attempt succeed.
        if (FailUndo > 0) {
            --FailUndo;
            throw Exception("undo failed");
        }
        Log->push_back("undo " + Caption);
    }
    void Redo() override { Log->push_back("redo " + Caption); }
    TUndoChanges GetChanges() const override { return Changes; }
    std::string Caption;
    std::vector<std::string>* Log;
    int FailUndo = 0;
    TUndoChanges Changes = 0;
};

struct UndoHistory : ::testing::Test {
    TFrameList Doc;
    std::vector<std::string> Log;
    std::vector<std::string> Events;
    // UndoMax is global. It is saved here and put back in TearDown so that a test's limit does not
    // reach the tests after it.
    int SavedMax = UndoMax;

    void SetUp() override
    {
        // The frame brings one layer of its own. Layers added in the tests therefore start at
        // index 1.
        Doc.AddFrame(false)->Layers->SetSize(4, 4, 24);
        // The four handlers write to one list, which makes the order between different kinds of
        // event testable. The number after @ is the position once the step has run.
        Doc.OnUndoAdd = [this](TFrameList*, TCustomUndo* S) { Events.push_back("add " + S->GetCaption()); };
        Doc.OnUndoDelete = [this](TFrameList*, TCustomUndo* S) { Events.push_back("delete " + S->GetCaption()); };
        Doc.OnUndo = [this](TFrameList*, int P) { Events.push_back("undo@" + std::to_string(P)); };
        Doc.OnRedo = [this](TFrameList*, int P) { Events.push_back("redo@" + std::to_string(P)); };
    }
    void TearDown() override { UndoMax = SavedMax; }

    // The history takes ownership. The returned pointer lets a test adjust the step after the
    // push, and is good only while the history still holds it.
    TLogUndo* Push(const std::string& Caption)
    {
        auto s = std::make_unique<TLogUndo>(&Doc, Caption, &Log);
        TLogUndo* p = s.get();
        Doc.AddUndo(std::move(s));
        return p;
    }
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> c;
        for (int i = 0; i < Doc.GetUndoCount(); ++i)
            c.push_back(Doc.GetUndo(i)->GetCaption());
        return c;
    }
};

}  // namespace

TEST_F(UndoHistory, StepLimitTrimsTheOldestStepAndKeepsTheHistoryModified)
{
    // The fourth push exceeds the limit. A is deleted before D is reported as added, so listeners
    // do not see four steps at once.
    UndoMax = 3;
    for (const char* c : {"A", "B", "C", "D"})
        Push(c);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(Doc.UndoPosition, 3);
    EXPECT_TRUE(Doc.HistoryTruncated);
    EXPECT_EQ(Events, (std::vector<std::string>{"add A", "add B", "add C", "delete A", "add D"}));
    // The count follows the pushes and not the steps still held: it is 4 although A has gone.
    EXPECT_EQ(Doc.ChangeCount, 4);
    TUndoChanges ch = 0;
    for (int i = 0; i < 3; ++i)
        Doc.Undo(ch);
    EXPECT_EQ(Doc.UndoPosition, 0);
    // Everything that is left has been undone, but A's change is still in the document and can no
    // longer be taken back. Position 0 therefore does not mean unmodified once the history was
    // truncated.
    EXPECT_TRUE(Doc.Modified);
    EXPECT_FALSE(Doc.CanUndo());
    EXPECT_EQ(Log, (std::vector<std::string>{"undo D", "undo C", "undo B"}));
}

TEST_F(UndoHistory, ALimitBelowOneStillKeepsTheStepJustPushed)
{
    // Zero and negative limits behave like 1: pushing Y removes X but never Y itself.
    for (int limit : {0, -4}) {
        UndoMax = limit;
        Events.clear();
        TLogUndo* x = Push("X");
        TLogUndo* y = Push("Y");
        ASSERT_EQ(Doc.GetUndoCount(), 1);
        EXPECT_EQ(Doc.GetUndo(0), y);
        EXPECT_NE(Doc.GetUndo(0), x);
        EXPECT_EQ(Doc.GetLastUndo(), y);
        EXPECT_EQ(Events.back(), "add Y");
        // Empties the history so that the second limit starts without the Y of the first.
        Doc.ClearUndo();
    }
}

TEST_F(UndoHistory, UndoingEverythingClearsModifiedAndRedoSetsItAgain)
{
    Push("A");
    // The flags are set after the push, which works because they are read only when the step runs.
    Push("B")->Changes = TUndoChange::ucPalette | TUndoChange::ucRedraw;
    TUndoChanges ch = 0;
    Doc.Undo(ch);
    // 33 is the union of the two flags, handed to the caller through the reference parameter.
    EXPECT_EQ(ch, 33);
    // A is still applied, so one undo of two leaves the document modified.
    EXPECT_TRUE(Doc.Modified);
    Doc.Undo(ch);
    EXPECT_FALSE(Doc.Modified);
    EXPECT_TRUE(Doc.CanRedo());
    Doc.Redo(ch);
    EXPECT_TRUE(Doc.Modified);
    EXPECT_EQ(Doc.UndoPosition, 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"undo B", "undo A", "redo A"}));
    EXPECT_EQ(Events, (std::vector<std::string>{"add A", "add B", "undo@1", "undo@0", "redo@1"}));
    EXPECT_TRUE(Doc.PeekFrame(0)->Layers->Dirty);
}

TEST_F(UndoHistory, PushingAfterUndoFreesTheRedoStepsLastFirst)
{
    for (const char* c : {"A", "B", "C"})
        Push(c);
    TUndoChanges ch = 0;
    // Two undos leave the position at 1, with B and C ahead of it as redo steps.
    Doc.Undo(ch);
    Doc.Undo(ch);
    Events.clear();
    Push("D");
    // The redo steps go from the end backwards, and before the new step is announced. A remains
    // because it lies below the position.
    EXPECT_EQ(Events, (std::vector<std::string>{"delete C", "delete B", "add D"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(Doc.UndoPosition, 2);
    EXPECT_EQ(Doc.IndexOfUndo(Doc.GetUndo(1)), 1);
    // An index past the end gives null and does not throw.
    EXPECT_EQ(Doc.GetUndo(2), nullptr);
}

TEST_F(UndoHistory, NoUndoWhileASelectionIsActive)
{
    Push("A");
    EXPECT_TRUE(Doc.CanUndo());
    // The step is still in the history. An active selection on the active frame only blocks its
    // use.
    Doc.PeekFrame(0)->Layers->SetSelectionActive(true);
    EXPECT_FALSE(Doc.CanUndo());
    // Without a valid active frame only the position counts.
    Doc.ActiveIndex = 5;
    EXPECT_TRUE(Doc.CanUndo());
}

TEST_F(UndoHistory, GroupedUndoAndRedoRunOverEqualCaptions)
{
    for (const char* c : {"X", "Y", "Y", "Y"})
        Push(c);
    TUndoChanges ch = 0;
    // Starts at the last step and goes on while the captions match: three steps named Y, from
    // position 4 to 1. X differs and ends the run.
    Doc.UndoGroup(ch);
    EXPECT_EQ(Doc.UndoPosition, 1);
    EXPECT_EQ(Log, (std::vector<std::string>(3, "undo Y")));
    Doc.UndoGroup(ch);
    EXPECT_EQ(Doc.UndoPosition, 0);
    Log.clear();
    // Redo compares in the other direction. X is alone because the next caption is Y, and the
    // second call takes all three.
    Doc.RedoGroup(ch);
    EXPECT_EQ(Doc.UndoPosition, 1);
    Doc.RedoGroup(ch);
    EXPECT_EQ(Doc.UndoPosition, 4);
    EXPECT_EQ(Log, (std::vector<std::string>{"redo X", "redo Y", "redo Y", "redo Y"}));
}

TEST_F(UndoHistory, AFailedUndoLeavesThePositionSoItCanBeRetried)
{
    Push("A");
    Push("B")->FailUndo = 1;
    TUndoChanges ch = 0;
    EXPECT_THROW(Doc.Undo(ch), Exception);
    // The position moves only after the step succeeded. No undo event is sent either, so "add B"
    // is still the last entry.
    EXPECT_EQ(Doc.UndoPosition, 2);
    EXPECT_EQ(Events.back(), "add B");
    Doc.Undo(ch);
    EXPECT_EQ(Doc.UndoPosition, 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"undo B"}));
}

TEST_F(UndoHistory, DeleteLastUndoDropsTheStepBelowThePosition)
{
    Push("A");
    Push("B");
    Events.clear();
    Doc.DeleteLastUndo();
    EXPECT_EQ(Events, (std::vector<std::string>{"delete B"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"A"}));
    // The dropped step is subtracted from the change count, unlike one trimmed by the limit. When
    // the count gets back to 0 the document is unmodified.
    EXPECT_EQ(Doc.ChangeCount, 1);
    EXPECT_TRUE(Doc.Modified);
    Doc.DeleteLastUndo();
    EXPECT_FALSE(Doc.Modified);
    // On an empty history the call does nothing, and the count does not fall below 0.
    Doc.DeleteLastUndo();
    EXPECT_EQ(Doc.ChangeCount, 0);
}

TEST_F(UndoHistory, DrawStepsSwapThePixelsOfTheirRectangle)
{
    TFastLayerList& s = *Doc.PeekFrame(0)->Layers;
    s.AddLayer(true, false);
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(1));
    MakeLayerSurface(*layer.Surface, 4, 4, 24, 3);
    layer.Surface->CreateAlphaPlane();
    // A single distinct alpha value inside the later crop shows whether the plane is saved and
    // swapped along with the colours.
    layer.Surface->GetAlphaPlane()->SetPixel(1, 1, 7);
    const auto before = Pixels(*layer.Surface);

    // A rectangle wholly outside pushes nothing.
    Doc.AddDrawUndo(TRect{4, 0, 9, 3}, layer, "Pen");
    EXPECT_EQ(Doc.GetUndoCount(), 0);
    EXPECT_TRUE(Events.empty());

    // The rectangle is clipped to the layer, so the saved image is 4 wide and not 13.
    Doc.AddDrawUndo(TRect{-3, -3, 10, 10}, layer, "Pen");
    auto* step = dynamic_cast<TDrawUndo*>(Doc.GetLastUndo());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->LayerIndex, 1);
    EXPECT_EQ(step->Saved->Width, 4);
    // Cuts the saved image down to 2 x 1 pixels at (1, 1), the right and bottom edges being
    // excluded. What is cropped away can no longer be restored, so the crop must cover everything
    // the tool changes.
    step->Crop(TRect{1, 1, 3, 2});
    EXPECT_EQ(step->SavedLeft, 1);
    EXPECT_EQ(step->Saved->Width, 2);

    layer.Surface->FillRect(TRect{0, 0, 4, 4}, 0xFFFFFF);
    layer.Surface->GetAlphaPlane()->SetPixel(1, 1, 200);
    auto drawn = Pixels(*layer.Surface);
    TUndoChanges ch = 0;
    Doc.Undo(ch);
    // No flags come back for a drawing step. The composite checked below is already current
    // without a call to UpdateComposite.
    EXPECT_EQ(ch, 0);
    // Only the cropped rectangle comes back.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(layer.Surface->GetPixel(x, y), (y == 1 && x >= 1 && x < 3) ? before[size_t(y * 4 + x)] : 0xFFFFFFu);
    EXPECT_EQ(AlphaAt(*layer.Surface, 1, 1), 7u);
    // Index 5 is y * 4 + x for (1, 1).
    EXPECT_EQ(s.Base->Surface->GetPixel(1, 1), before[5]);
    Doc.Redo(ch);
    EXPECT_EQ(Pixels(*layer.Surface), drawn);
    EXPECT_EQ(AlphaAt(*layer.Surface, 1, 1), 200u);
    // Undo and redo exchange the saved pixels with those of the layer, so the step holds the
    // opposite state each time. A second round shows that nothing is lost in the exchange.
    Doc.Undo(ch);
    Doc.Redo(ch);
    EXPECT_EQ(Pixels(*layer.Surface), drawn);
}

TEST_F(UndoHistory, AWholeLayerStepKeepsItsPixelsWhileTheLayerChangesAndSwapsThemBack)
{
    TFastLayerList& s = *Doc.PeekFrame(0)->Layers;
    s.AddLayer(true, false);
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(1));
    for (const int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        // The surface is about to get another depth, and steps saved at the old one would no
        // longer fit it.
        Doc.ClearUndo();
        MakeLayerSurface(*layer.Surface, 5, 3, depth, 3);
        layer.Surface->CreateAlphaPlane();
        layer.Surface->GetAlphaPlane()->SetPixel(2, 1, 9);
        const auto before = Pixels(*layer.Surface);
        Doc.AddDrawUndo(TRect{0, 0, 5, 3}, layer, "Fill");
        auto* step = dynamic_cast<TDrawUndo*>(Doc.GetLastUndo());
        ASSERT_NE(step, nullptr);
        // Cropping to the full rectangle must keep the whole image.
        step->Crop(TRect{0, 0, 5, 3});
        // Every way of writing to the layer leaves the step's pixels as they were.
        layer.Surface->SetPixel(0, 0, 4);
        // A write through a raw row pointer passes no pixel method, yet must not reach the saved
        // image. The XOR makes sure the byte differs whatever it was.
        layer.Surface->GetScanLine(2)[0] ^= 0xFF;
        layer.Surface->GetAlphaPlane()->SetPixel(2, 1, 250);
        EXPECT_EQ(Pixels(*step->Saved), before);
        EXPECT_EQ(AlphaAt(*step->Saved, 2, 1), 9u);
        const auto drawn = Pixels(*layer.Surface);
        TUndoChanges ch = 0;
        Doc.Undo(ch);
        EXPECT_EQ(Pixels(*layer.Surface), before);
        EXPECT_EQ(AlphaAt(*layer.Surface, 2, 1), 9u);
        Doc.Redo(ch);
        EXPECT_EQ(Pixels(*layer.Surface), drawn);
        EXPECT_EQ(AlphaAt(*layer.Surface, 2, 1), 250u);
        // Undone after the layer's colour table changed, the pixels come back and the table stays.
        if (depth == 8) {
            // The redo above left the drawn pixels in the layer, so there is something to undo. At
            // 8 bits the pixels are indexes: they return unchanged even though entry 0 now stands
            // for another colour.
            layer.Surface->ColorTable[0] = TRGBQuad{1, 2, 3, 0};
            layer.Surface->ApplyColorTable();
            const TColorTable table = layer.Surface->ColorTable;
            Doc.Undo(ch);
            EXPECT_EQ(Pixels(*layer.Surface), before);
            EXPECT_EQ(layer.Surface->ColorTable, table);
        }
    }
}

TEST_F(UndoHistory, StepsFindTheirLayerByRealIndexAndFailWhenItIsGone)
{
    TFastLayerList& s = *Doc.PeekFrame(0)->Layers;
    // The temporary layer pushes the real one to plain index 1, while its real index stays 0. The
    // step stores the latter.
    s.InsertLayer(0, true, false);
    s.GetLayer(0)->Temporary = true;
    TCustomLayer& real = *s.GetLayer(1);
    Doc.AddDrawUndo(TRect{0, 0, 2, 2}, real, "Pen");
    EXPECT_EQ(Doc.GetLastUndo()->LayerIndex, 0);
    EXPECT_EQ(Doc.GetLastUndo()->GetLayer(), &real);
    // Removing the temporary layer shifts the plain index back to 0. The step finds the same layer
    // because its stored index never counted the temporary one.
    s.DeleteLayer(0);
    EXPECT_EQ(Doc.GetLastUndo()->GetLayer(), &real);
    // Now the real layer goes as well. Undo raises an error and keeps its position, as with any
    // failed step.
    s.DeleteLayer(0);
    TUndoChanges ch = 0;
    EXPECT_THROW(Doc.Undo(ch), EInvalidGraphicOperation);
    EXPECT_EQ(Doc.UndoPosition, 1);
}

TEST_F(UndoHistory, AlphaStepsRemoveAndRestoreAnAddedPlane)
{
    TFastLayerList& s = *Doc.PeekFrame(0)->Layers;
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(0));
    // The step is built before the change, while there is no plane, so undoing it means removing
    // the plane and not just resetting values.
    Doc.AddUndo(std::make_unique<TAlphaUndo>(&Doc, layer, "Alpha"));
    layer.ClearToTransparent();
    // One value unlike the zeros around it tells a restored plane from a freshly created one.
    layer.Surface->GetAlphaPlane()->SetPixel(2, 3, 99);
    TUndoChanges ch = 0;
    Doc.Undo(ch);
    EXPECT_EQ(ch, TUndoChanges(TUndoChange::ucRedraw));
    EXPECT_FALSE(layer.Surface->HasAlphaPlane());
    Doc.Redo(ch);
    ASSERT_TRUE(layer.Surface->HasAlphaPlane());
    EXPECT_EQ(AlphaAt(*layer.Surface, 2, 3), 99u);
    EXPECT_EQ(AlphaAt(*layer.Surface, 0, 0), 0u);

    // A step made over an existing plane puts the old values back.
    Doc.AddUndo(std::make_unique<TAlphaUndo>(&Doc, layer, "Alpha"));
    // Overwrites both 99 and the zeros, so the two checks after the undo cover a marked and an
    // unmarked pixel.
    layer.Surface->FillAlphaPlane();
    Doc.Undo(ch);
    EXPECT_EQ(AlphaAt(*layer.Surface, 2, 3), 99u);
    EXPECT_EQ(AlphaAt(*layer.Surface, 1, 1), 0u);
}

TEST_F(UndoHistory, AlphaStepsPutTheAlphaSwitchAndTheOpacityBack)
{
    TFastLayerList& s = *Doc.PeekFrame(0)->Layers;
    auto& layer = static_cast<TFastLayer&>(*s.GetLayer(0));
    // The starting values must differ from those after the change: the switch goes from off to on,
    // and the opacity from 77 to a reading of 255.
    layer.AlphaOn = false;
    layer.SetAlpha(77);
    Doc.AddUndo(std::make_unique<TAlphaUndo>(&Doc, layer, "Alpha"));
    layer.Surface->CreateAlphaPlane();
    layer.SetAlphaOn(true);
    TUndoChanges ch = 0;
    Doc.Undo(ch);
    EXPECT_FALSE(layer.AlphaOn);
    EXPECT_EQ(layer.GetAlpha(), 77);
    Doc.Redo(ch);
    EXPECT_TRUE(layer.AlphaOn);
    EXPECT_EQ(layer.GetAlpha(), 255);
}

namespace {

// A step that keeps a copy of a layer's bytes in its temporary file.
struct TFileUndo : TCustomUndo {
    TFileUndo(TFrameList* D, int Index) : TCustomUndo(D)
    {
        // The file is written during construction, so a failure here means there is no step at
        // all. The index becomes part of the file name.
        WriteTempFile([](TStream& F) { F.WriteBuffer("saved", 5); }, Index);
    }
};

struct UndoFiles : ::testing::Test {
    std::string SavedWorkDir = WorkDir;
    fs::path Root;
    void SetUp() override
    {
        // The process id keeps test processes running side by side in separate folders. What an
        // earlier process with the same id left behind is removed next.
        Root = fs::temp_directory_path() / ("kv_undo_" + std::to_string(::getpid()));
        fs::remove_all(Root);
        // The folder is not created here: the first step has to do that. The closing slash is
        // needed because file names are appended directly.
        WorkDir = (Root / "work_1").string() + "/";
    }
    void TearDown() override
    {
        WorkDir = SavedWorkDir;
        fs::remove_all(Root);
    }
    // A missing folder counts as no files, so the count also works before the first step has
    // written.
    static int CountUnd(const fs::path& Dir)
    {
        int n = 0;
        if (fs::exists(Dir))
            for (auto& e : fs::directory_iterator(Dir))
                n += e.path().extension() == ".und";
        return n;
    }
};

}  // namespace

TEST_F(UndoFiles, NamesAreUniqueUpperCaseHexAndTheFilesArePrivate)
{
    TFrameList doc;
    auto a = std::make_unique<TFileUndo>(&doc, -1);
    auto b = std::make_unique<TFileUndo>(&doc, 3);
    const std::string an = a->GetTempFileName(), bn = b->GetTempFileName(3);
    EXPECT_NE(an, b->GetTempFileName());
    // The name is the step's identity in hexadecimal, with the index added when one is given. An
    // identity of 255 would give FF.und, or FF_3.und for index 3.
    EXPECT_EQ(an, WorkDir + Format("%llX", static_cast<unsigned long long>(a->Identity)) + ".und");
    EXPECT_EQ(bn, WorkDir + Format("%llX", static_cast<unsigned long long>(b->Identity)) + "_3.und");
    const std::string id = fs::path(an).stem().string();
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;

    struct stat st {};
    ASSERT_EQ(::stat(an.c_str(), &st), 0);
    // The file is readable and writable by its owner only, and the folder the step created is
    // closed to others too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(WorkDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto in = a->OpenTempFile();
    char buf[5] = {};
    in->ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "saved");
}

TEST_F(UndoFiles, NoFileIsLeftAfterClearUndoOrTheDocumentsEnd)
{
    {
        TFrameList doc;
        doc.AddUndo(std::make_unique<TFileUndo>(&doc, -1));
        doc.AddUndo(std::make_unique<TFileUndo>(&doc, 0));
        // The steps use the names without and with an index, and index 0 counts as one. The
        // clean-up has to find each form.
        EXPECT_EQ(CountUnd(WorkDir), 2);
        doc.ClearUndo();
        EXPECT_EQ(CountUnd(WorkDir), 0);
        doc.AddUndo(std::make_unique<TFileUndo>(&doc, 1));
        // This step is left in place when the block ends, so the document's destructor has to
        // remove the file.
        EXPECT_EQ(CountUnd(WorkDir), 1);
    }
    EXPECT_EQ(CountUnd(WorkDir), 0);
}

// The instance owns its work folder: a file left there under a step's name (by an earlier
// run of the same instance number) is replaced, and so is a link, which is not followed.
TEST_F(UndoFiles, AFileOrLinkLeftUnderTheStepsNameIsReplacedNeverFollowed)
{
    TFrameList doc;
    fs::create_directories(WorkDir);
    const fs::path target = Root / "victim";
    {
        // The stream is closed at once and leaves an empty file, whose size shows later whether
        // something was written through the link.
        TFileStream t(target.string(), TFileMode::fmCreate);
    }
    // Puts an obstacle under its own name before writing. This works because the base constructor
    // has already settled the name.
    struct TPlanted : TCustomUndo {
        TPlanted(TFrameList* D, const fs::path& Target) : TCustomUndo(D)
        {
            if (Target.empty()) {
                TFileStream left(GetTempFileName(), TFileMode::fmCreate);
                // 27 bytes are longer than the 5 written next, so a final size of 5 proves
                // replacement: writing over the start alone would leave 27.
                left.WriteBuffer("left over by an earlier run", 27);
            } else
                fs::create_symlink(Target, GetTempFileName());
            WriteTempFile([](TStream& F) { F.WriteBuffer("saved", 5); });
        }
    };
    for (const fs::path& planted : {fs::path(), target}) {
        SCOPED_TRACE(planted.string());
        auto step = std::make_unique<TPlanted>(&doc, planted);
        // The name is taken before the step is moved into the history.
        const std::string name = step->GetTempFileName();
        doc.AddUndo(std::move(step));
        // symlink_status looks at the entry itself, so a link still in place would not pass for a
        // regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(fs::file_size(name), 5u);
    }
    EXPECT_EQ(doc.GetUndoCount(), 2);
    EXPECT_EQ(fs::file_size(target), 0u);
    // The link's target lies outside the work folder and lacks the .und ending, so only the two
    // step files are counted.
    EXPECT_EQ(CountUnd(WorkDir), 2);
    doc.ClearUndo();
    EXPECT_EQ(CountUnd(WorkDir), 0);
}

TEST_F(UndoFiles, AStepThatCannotWriteItsFileRaisesBeforeItIsPushed)
{
    TFrameList doc;
    // A work folder that is a file.
    fs::remove_all(Root);
    fs::create_directories(Root);
    { TFileStream t((Root / "work_1").string(), TFileMode::fmCreate); }
    // The exception comes from the constructor, so there is never an object that AddUndo could
    // take. The path is occupied by a file and the folder cannot be made.
    EXPECT_THROW(TFileUndo(&doc, -1), EWriteError);
    // An empty work folder name raises the same error. TearDown puts the real one back.
    WorkDir.clear();
    EXPECT_THROW(TFileUndo(&doc, -1), EWriteError);
}
