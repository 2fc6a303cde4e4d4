// GIF size reduction and the colour-table optimiser: what they drop and crop, and that the
// animation shows the same screens afterwards.
#include <gtest/gtest.h>

#include "formats/gifimage.h"
#include "formats/gifimage_optimize.h"
#include "tests/formats/gifanim_fixtures.h"

using namespace gifanim;

namespace {

// Goes through the encoder and decoder before compositing, so the comparison covers the written
// file as well as the reduced frames in memory.
std::vector<TScreen> SavedAndLoaded(kv::TGIFImage& Image)
{
    kv::TGIFImage copy;
    gifkit::LoadInto(copy, gifkit::SaveBytes(Image));
    return Composite(copy);
}

}  // namespace

// Option bit 1 crops and removes frames, 2 blanks repeated pixels, 4 drops what is not needed and
// 16 asks for colour reduction. All four values set 1, 4 and 16: 21 and 29 leave blanking out, 23
// and 31 switch it on, and 29 and 31 add bit 8.
TEST(GifReduceSize, AnimationsShowTheSameScreensWithAndWithoutBlanking)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
        for (bool local : {false, true})
            for (int options : {21, 23, 29, 31}) {
                kv::TGIFImage image;
                RandomAnimation(image, seed, local);
                const auto before = Composite(image);
                image.ReduceSize(options, 0);
                EXPECT_EQ(SavedAndLoaded(image), before) << "seed " << seed << " local " << local << " options " << options;
            }
}

// Both frames hold the same twelve pixels. Bit 2 alone makes the second transparent but keeps it;
// with bit 1 as well, a frame left without an opaque pixel is removed. A transparent index in the
// first frame prevents that, because a pixel it does not draw gives the second frame nothing to be
// compared with.
TEST(GifReduceSize, IdenticalOpaqueFramesBlankToTransparentAndAreRemovedWhenTrimmed)
{
    for (bool firstTransparent : {false, true}) {
        kv::TGIFImage image;
        SetScreen(image, 4, 3, 4);
        const std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
        kv::TGIFSubImage& a = AddFrame(image, 0, 0, 4, 3, px);
        Control(a).SetDelayTime(7);
        if (firstTransparent) {
            SetTransparent(a, 3);
        }
        kv::TGIFSubImage& b = AddFrame(image, 0, 0, 4, 3, px);
        Control(b).SetDelayTime(5);

        // Blanking runs on a copy, so that the call with options 3 below still starts from the
        // frames as built.
        kv::TGIFImage blanked;
        blanked.Assign(&image);
        blanked.ReduceSize(2, 0);
        kv::TGIFSubImage& bb = *blanked.Images.GetImage(1);
        ASSERT_TRUE(bb.IsTransparent());
        // In the transparent case positions 3 and 4 hold index 3 and have to keep it, while the
        // other ten pixels become t.
        const int t = bb.GetGraphicControl()->TransparentIndex();
        // Where the first frame shows its own transparent index nothing is compared.
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_EQ(bb.Data[i], firstTransparent && px[i] == 3 ? 3 : t) << i;
        // The frame uses all four indices 0 to 3, so none is free to mean transparent: the table
        // grows from 4 entries to 5 and t is 4.
        if (!firstTransparent) {
            EXPECT_EQ(blanked.GlobalTable().GetCount(), 5);  // one black entry appended
            EXPECT_EQ(t, 4);
        }

        image.ReduceSize(3, 0);
        if (firstTransparent) {
            // The first frame's transparent pixels stay unblanked, so the frame stays.
            ASSERT_EQ(image.Images.GetCount(), 2);
        } else {
            ASSERT_EQ(image.Images.GetCount(), 1);
            // The removed frame's delay of 5 is not added to an opaque frame; the next test has
            // the case where it is.
            EXPECT_EQ(image.Images.GetImage(0)->GetGraphicControl()->DelayTime(), 7);  // first not transparent
        }
    }
}

// The second frame holds nothing but its transparent index 2, so cropping leaves nothing of it and
// it is removed. As the frame before has a transparent colour, it takes over the delay: 4 + 6 =
// 10.
TEST(GifReduceSize, RemovedFrameDelayGoesToATransparentFrameBefore)
{
    kv::TGIFImage image;
    SetScreen(image, 3, 1, 3);
    kv::TGIFSubImage& a = AddFrame(image, 0, 0, 3, 1, {0, 1, 2});
    Control(a).SetDelayTime(4);
    SetTransparent(a, 2);
    kv::TGIFSubImage& b = AddFrame(image, 0, 0, 3, 1, {2, 2, 2});
    Control(b).SetDelayTime(6);
    SetTransparent(b, 2);
    image.ReduceSize(1, 0);
    ASSERT_EQ(image.Images.GetCount(), 1);
    EXPECT_EQ(image.Images.GetImage(0)->GetGraphicControl()->DelayTime(), 10);
}

// Entry 20 * 30 + 10 is column 10, row 20 of the frame. With the frame at (5, 3) that pixel lies
// at (15, 23) on the screen, and as right and bottom are exclusive the cropped rectangle is (15,
// 23, 16, 24). The data must shrink with it, to one value.
TEST(GifReduceSize, TransparentBorderIsCroppedToTheOpaqueDot)
{
    kv::TGIFImage image;
    SetScreen(image, 40, 40, 2);
    std::vector<uint8_t> px(size_t(30 * 30), 1);
    px[size_t(20 * 30 + 10)] = 0;
    kv::TGIFSubImage& f = AddFrame(image, 5, 3, 30, 30, px);
    SetTransparent(f, 1);
    image.ReduceSize(1, 0);
    ASSERT_EQ(image.Images.GetCount(), 1);
    kv::TGIFSubImage& g = *image.Images.GetImage(0);
    EXPECT_EQ(g.FrameRect(), kv::Rect(15, 23, 16, 24));
    EXPECT_EQ(g.Data, std::vector<uint8_t>{0});
}

TEST(GifReduceSize, CleanUpDropsWhatNothingNeeds)
{
    auto addExtras = [](kv::TGIFSubImage& F) {
        F.Extensions.Append(std::make_unique<kv::TGIFAppExtNSLoop>(&F));
        auto c = std::make_unique<kv::TGIFCommentExtension>(&F);
        c->Text = {"hello"};
        F.Extensions.Append(std::move(c));
    };
    // A single frame loses loop, comment and its opaque graphic control extension.
    {
        kv::TGIFImage image;
        SetScreen(image, 2, 1, 2);
        kv::TGIFSubImage& f = AddFrame(image, 0, 0, 2, 1, {0, 1});
        addExtras(f);
        Control(f).SetDelayTime(9);
        Control(f).SetDisposalMethod(2);
        image.ReduceSize(4, 0);
        EXPECT_EQ(image.Images.GetImage(0)->Extensions.GetCount(), 0);
    }
    // In an animation frame 0 keeps the loop, frames with a delay keep their control.
    {
        kv::TGIFImage image;
        SetScreen(image, 2, 1, 2);
        // Frame 0 starts with loop, comment and control and loses the comment. Frame 1 has the
        // same three, but its control carries neither a delay nor transparency, so all of them go.
        kv::TGIFSubImage& a = AddFrame(image, 0, 0, 2, 1, {0, 1});
        addExtras(a);
        Control(a).SetDelayTime(9);
        kv::TGIFSubImage& b = AddFrame(image, 0, 0, 2, 1, {1, 0});
        addExtras(b);
        Control(b).SetDelayTime(0);
        image.ReduceSize(4, 0);
        kv::TGIFSubImage& a2 = *image.Images.GetImage(0);
        kv::TGIFSubImage& b2 = *image.Images.GetImage(1);
        ASSERT_EQ(a2.Extensions.GetCount(), 2);
        EXPECT_NE(dynamic_cast<kv::TGIFAppExtNSLoop*>(a2.Extensions.GetExtension(0)), nullptr);
        EXPECT_EQ(a2.GetGraphicControl()->DelayTime(), 9);
        EXPECT_EQ(b2.Extensions.GetCount(), 0);
    }
    // A transparent index that no pixel holds is dropped; the pixels stay.
    {
        kv::TGIFImage image;
        SetScreen(image, 2, 1, 3);
        kv::TGIFSubImage& f = AddFrame(image, 0, 0, 2, 1, {0, 1});
        SetTransparent(f, 2);
        image.ReduceSize(4, 0);
        EXPECT_FALSE(image.Images.GetImage(0)->IsTransparent());
        EXPECT_EQ(image.Images.GetImage(0)->Data, (std::vector<uint8_t>{0, 1}));
    }
}

// Blanking compares with what is on the screen when the frame is drawn. In {0, 0, 0} that is frame
// 1, which differs. In {0, 3, 0} disposal 3 takes frame 1 off again, and the equal frame 0 shows.
// In {0, 2, 0} frame 1 is cleared to the background, and in {2, 3, 0} frame 0 is cleared and frame
// 1 taken back, so nothing is left to compare with.
TEST(GifReduceSize, EarlierFramesWithDisposalTwoOrThreeAreNotComparedAgainst)
{
    struct Case {
        std::vector<int> Disposals;
        bool LastBlanked;
    };
    // The last frame equals frame 0; frame 1 differs everywhere.
    for (const Case& c : {Case{{0, 0, 0}, false}, Case{{0, 3, 0}, true}, Case{{0, 2, 0}, false},
                          Case{{2, 3, 0}, false}}) {
        kv::TGIFImage image;
        SetScreen(image, 2, 1, 4);
        const std::vector<std::vector<uint8_t>> px = {{0, 1}, {2, 3}, {0, 1}};
        for (int i = 0; i < 3; ++i)
            Control(AddFrame(image, 0, 0, 2, 1, px[size_t(i)])).SetDisposalMethod(c.Disposals[size_t(i)]);
        const auto before = Composite(image);
        image.ReduceSize(2, 0);
        // No frame starts with a transparent colour, so having one afterwards is the sign that the
        // frame was blanked.
        EXPECT_EQ(image.Images.GetImage(2)->IsTransparent(), c.LastBlanked);
        EXPECT_EQ(Composite(image), before);
    }
}

TEST(GifReduceSize, SharedTransparentIndexIsReusedOnlyWhereTheFrameNeverShowsIt)
{
    // Frame 0 uses index 1 as its transparent colour; frame 2 shows index 1 as a colour,
    // so blanking it must not turn that colour transparent.
    kv::TGIFImage image;
    SetScreen(image, 3, 1, 3);
    kv::TGIFSubImage& a = AddFrame(image, 0, 0, 3, 1, {1, 0, 0});
    SetTransparent(a, 1);
    AddFrame(image, 0, 0, 3, 1, {0, 0, 2});
    // Over frame 1, which shows 0 0 2, the last two pixels repeat and can be blanked. The first
    // changes from 0 to colour 1, so it has to stay, and the transparent index must not be 1.
    AddFrame(image, 0, 0, 3, 1, {1, 0, 2});
    const auto before = Composite(image);
    image.ReduceSize(2, 0);
    EXPECT_EQ(Composite(image), before);
    // Without this check a reduction that blanks nothing would pass too.
    EXPECT_TRUE(image.Images.GetImage(2)->IsTransparent());
}

// Method 9 is refused when bit 16 stands alone, yet raises nothing when bit 4 is set as well. Bit
// 16 with method 0 leaves the saved bytes as they were.
TEST(GifReduceSize, ColourReductionRequestOnlyRefusesMethodNine)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 2);
    AddFrame(image, 0, 0, 2, 1, {0, 1});
    EXPECT_EQ(gifkit::ErrorOf([&] { image.ReduceSize(16, 9); }), "Invalid reduction method");
    EXPECT_EQ(gifkit::ErrorOf([&] { image.ReduceSize(16 | 4, 9); }), "");
    const auto before = gifkit::SaveBytes(image);
    image.ReduceSize(16, 0);
    EXPECT_EQ(gifkit::SaveBytes(image), before);
}

// ---------------------------------------------------------------------------
// Colour-table optimiser.

TEST(GifOptimizer, LocalTablesOfTheSameColoursBecomeOneGlobalTableByUse)
{
    kv::TGIFImage image;
    // The header is filled in directly and not through SetScreen, so there is no global table and
    // each frame brings its own.
    image.Header.SetWidth(3);
    image.Header.SetHeight(2);
    const uint32_t red = kv::MakeGIFColor(255, 0, 0), green = kv::MakeGIFColor(0, 255, 0), blue = kv::MakeGIFColor(0, 0, 255);
    kv::TGIFSubImage& a = AddFrame(image, 0, 0, 3, 2, {0, 0, 0, 1, 1, 2});  // red x3, green x2, blue x1
    for (uint32_t c : {red, green, blue})
        a.ColorMap.AppendColor(c);
    // Index 0 is red in the first frame and blue in this one. Uses therefore have to be counted by
    // colour, 3 + 3 for red, and the pixels of both frames renumbered to the merged table.
    kv::TGIFSubImage& b = AddFrame(image, 0, 0, 3, 2, {0, 1, 1, 2, 2, 2});  // blue x1, green x2, red x3
    for (uint32_t c : {blue, green, red})
        b.ColorMap.AppendColor(c);
    const auto before = Composite(image);
    ASSERT_TRUE(image.PruneColorTables());
    kv::TGIFColorMap& g = image.GlobalTable();
    ASSERT_EQ(g.GetCount(), 3);
    EXPECT_TRUE(g.GetSorted());
    EXPECT_EQ(g.Entry(0), (kv::TGIFRGB{255, 0, 0}));  // 6 uses
    EXPECT_EQ(g.Entry(1), (kv::TGIFRGB{0, 255, 0}));  // 4 uses
    EXPECT_EQ(g.Entry(2), (kv::TGIFRGB{0, 0, 255}));  // 2 uses
    EXPECT_EQ(a.ColorMap.GetCount(), 0);
    EXPECT_EQ(b.ColorMap.GetCount(), 0);
    EXPECT_EQ(Composite(image), before);
}

TEST(GifOptimizer, RandomAnimationsKeepEveryDisplayedColour)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
        for (bool local : {false, true}) {
            kv::TGIFImage image;
            RandomAnimation(image, seed, local);
            const auto before = Composite(image);
            ASSERT_TRUE(image.PruneColorTables());
            for (int i = 0; i < image.Images.GetCount(); ++i)
                EXPECT_EQ(image.Images.GetImage(i)->ColorMap.GetCount(), 0);
            EXPECT_EQ(SavedAndLoaded(image), before) << "seed " << seed;
        }
}

TEST(GifOptimizer, UnusedTransparencyIsDroppedAndNoTransparentEntryMade)
{
    kv::TGIFImage image;
    SetScreen(image, 2, 1, 4);
    kv::TGIFSubImage& f = AddFrame(image, 0, 0, 2, 1, {0, 1});
    SetTransparent(f, 3);
    ASSERT_TRUE(image.PruneColorTables());
    EXPECT_FALSE(f.IsTransparent());
    EXPECT_EQ(image.GlobalTable().GetCount(), 2);
}

TEST(GifOptimizer, UsedTransparencyGetsABlackEntryAfterTheColours)
{
    kv::TGIFImage image;
    SetScreen(image, 3, 1, 4);
    // Colour 2 is the only one shown, so it moves to index 0 and the transparent index follows at
    // 1, turning pixels 2 3 2 into 0 1 0.
    kv::TGIFSubImage& f = AddFrame(image, 0, 0, 3, 1, {2, 3, 2});
    SetTransparent(f, 3);
    const kv::TGIFRGB c2 = image.GlobalTable().Entry(2);
    ASSERT_TRUE(image.PruneColorTables());
    ASSERT_EQ(image.GlobalTable().GetCount(), 2);
    EXPECT_EQ(image.GlobalTable().Entry(0), c2);
    EXPECT_EQ(image.GlobalTable().Entry(1), (kv::TGIFRGB{0, 0, 0}));
    EXPECT_EQ(f.GetGraphicControl()->TransparentIndex(), 1);
    EXPECT_EQ(f.Data, (std::vector<uint8_t>{0, 1, 0}));
}

TEST(GifOptimizer, MoreColoursThanOneTableLeavesTheImageUnchanged)
{
    // 300 distinct colours over two frames (with and without transparency): merging would
    // change colours, so nothing changes.
    for (bool transparent : {false, true}) {
        kv::TGIFImage image;
        image.Header.SetWidth(150);
        image.Header.SetHeight(1);
        for (int n = 0; n < 2; ++n) {
            std::vector<uint8_t> px(150);
            for (int i = 0; i < 150; ++i)
                px[size_t(i)] = uint8_t(i);
            kv::TGIFSubImage& f = AddFrame(image, 0, 0, 150, 1, px);
            // The red channel carries the frame number, so the two frames have no colour in
            // common. The pixels set so far reach index 149; entry 150 is there for the
            // transparent case.
            for (int i = 0; i < 151; ++i)
                f.ColorMap.AppendColor(kv::MakeGIFColor(uint8_t(n), uint8_t(i), 7));
            if (transparent && n == 1) {
                f.Data[0] = 150;
                SetTransparent(f, 150);
            }
        }
        // Index 0 goes out of use in frame 1, which leaves 299 colours, still above the 256 a GIF
        // table can hold.
        if (!transparent)
            image.Images.GetImage(1)->Data[0] = 149;  // 150 + 149 used colours
        const auto before = gifkit::SaveBytes(image);
        EXPECT_FALSE(image.PruneColorTables());
        EXPECT_EQ(gifkit::SaveBytes(image), before);
    }
}

TEST(GifOptimizer, IndexBeyondItsTableBecomesZeroWithOneWarningPerPixel)
{
    kv::TGIFImage image;
    SetScreen(image, 4, 1, 2);
    // The table has two entries, so 5 and 9 point past it, become 0 and warn once each.
    AddFrame(image, 0, 0, 4, 1, {1, 5, 9, 1});
    std::vector<std::string> warnings;
    image.OnWarning = [&](int, const std::string& T) { warnings.push_back(T); };
    const kv::TGIFRGB c0 = image.GlobalTable().Entry(0), c1 = image.GlobalTable().Entry(1);
    ASSERT_TRUE(image.PruneColorTables());
    EXPECT_EQ(warnings, (std::vector<std::string>(2, "Color not in color table")));
    // Index 0 and 1 are each used twice now; their colours stay with their pixels.
    kv::TGIFColorMap& g = image.GlobalTable();
    // With two uses each, neither colour comes first by count, so the colours are looked up
    // through the pixels and their places in the table are left open.
    const kv::TGIFSubImage& f = *image.Images.GetImage(0);
    EXPECT_EQ(g.Entry(f.Data[0]), c1);
    EXPECT_EQ(g.Entry(f.Data[1]), c0);
    EXPECT_EQ(g.Entry(f.Data[2]), c0);
}

TEST(GifOptimizer, NoTablesAnywhereLeavesFramesAndAnEmptySortedGlobalTable)
{
    kv::TGIFImage image;
    image.Header.SetWidth(2);
    image.Header.SetHeight(1);
    // Pixels without any table are a different case from an index beyond its table: they keep
    // their values, and the call still succeeds.
    AddFrame(image, 0, 0, 2, 1, {0, 1});
    ASSERT_TRUE(image.PruneColorTables());
    EXPECT_EQ(image.GlobalTable().GetCount(), 0);
    EXPECT_TRUE(image.GlobalTable().GetSorted());
    EXPECT_EQ(image.Images.GetImage(0)->Data, (std::vector<uint8_t>{0, 1}));
}
