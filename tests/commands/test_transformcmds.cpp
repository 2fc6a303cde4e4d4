// The All Frames commands that change the canvas or the depth: Resample, Enlarge Canvas, Crop,
// Fit to Image and Color Depth, each against ImageMagick on the same pixels at every depth, on
// documents of several frames and layers, with undo and redo back to the native bytes; the
// size check that refuses a result before its step; Separate Animated Area's rectangle.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "commands/canvassize.h"
#include "commands/colordepth.h"
#include "commands/transformcmds.h"
#include "document/cgs_native.h"
#include "services/kvsettings.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"
#include "tests/msgbox_recorder.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_transformcmds"));

// A document of Frames frames of Layers layers, Width x Height at Depth.
struct TSizedDoc : TDoc {
    TSizedDoc(int Width, int Height, int Depth, int Frames = 1, int Layers = 1)
        : TDoc(Depth, Frames, Layers, Width, Height)
    {
    }
    TDIBSurface& Surface(int Frame, int Row) { return *Layer(Frame, Row).GetSurface(); }
};

// The colours of a surface, top row first, as 0x00RRGGBB.
std::vector<uint32_t> ColoursOf(TDIBSurface& S)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < S.Height; ++y)
        for (int x = 0; x < S.Width; ++x)
            out.push_back(PixelToRGBValue(S, S.GetPixel(x, y)));
    return out;
}

struct TMagickImage {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Colours;
};

// Writes the colours of Surfaces, one below the other, as 8-bit RGB bytes; the rows written.
int WriteRgb(const std::string& File, const std::vector<TDIBSurface*>& Surfaces)
{
    std::ofstream raw(File, std::ios::binary);
    int rows = 0;
    for (TDIBSurface* s : Surfaces) {
        for (uint32_t c : ColoursOf(*s)) {
            const char bytes[3] = {char(c >> 16), char(c >> 8), char(c)};
            raw.write(bytes, 3);
        }
        rows += s->Height;
    }
    return rows;
}

std::vector<uint32_t> ReadRgb(const std::string& File)
{
    std::ifstream back(File, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back(uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                      uint8_t(bytes[i + 2]));
    return out;
}

// ImageMagick's results of each of Operations on the colours of S (8 bits a channel), from one
// run of convert.
std::vector<std::vector<uint32_t>> MagickEach(TDIBSurface& S, const std::vector<std::string>& Operations)
{
    TempDir dir("transform");
    WriteRgb(dir.File("in.rgb"), {&S});
    std::string command = "convert " + Format("-size %dx%d -depth 8 rgb:", S.Width, S.Height) +
                          Quote(dir.File("in.rgb"));
    for (size_t i = 0; i < Operations.size(); ++i)
        command += " \\( +clone " + Operations[i] + " +repage -depth 8 -write rgb:" +
                   Quote(dir.File(Format("out%d.rgb", int(i)))) + " +delete \\)";
    EXPECT_EQ(Shell(command + " null:"), "") << command;
    std::vector<std::vector<uint32_t>> out;
    for (size_t i = 0; i < Operations.size(); ++i)
        out.push_back(ReadRgb(dir.File(Format("out%d.rgb", int(i)))));
    return out;
}

// ImageMagick's result of Operations on the colours of S, with its size.
TMagickImage Magick(TDIBSurface& S, const std::string& Operations)
{
    TempDir dir("transform");
    WriteRgb(dir.File("in.rgb"), {&S});
    const std::string in = Format("-size %dx%d -depth 8 rgb:", S.Width, S.Height) + Quote(dir.File("in.rgb"));
    const std::string out = Quote(dir.File("out.rgb"));
    TMagickImage m;
    const std::string size = Shell("convert " + in + " " + Operations + " +repage -depth 8 -write rgb:" + out +
                                   " -format '%w %h' info:");
    if (sscanf(size.c_str(), "%d %d", &m.Width, &m.Height) != 2)
        ADD_FAILURE() << "convert " << Operations << ": " << size;
    m.Colours = ReadRgb(dir.File("out.rgb"));
    return m;
}

// The number of distinct colours ImageMagick finds in Surfaces together (all of one width).
int MagickColourCount(const std::vector<TDIBSurface*>& Surfaces)
{
    TempDir dir("count");
    const int rows = WriteRgb(dir.File("all.rgb"), Surfaces);
    return std::stoi(Shell(Format("convert -size %dx%d -depth 8 rgb:", Surfaces[0]->Width, rows) +
                           Quote(dir.File("all.rgb")) + " -format %k info:"));
}

// The largest channel difference between two lists of colours of one length.
int MaxChannelDifference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B)
{
    EXPECT_EQ(A.size(), B.size());
    int most = 0;
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
        for (int shift : {0, 8, 16})
            most = std::max(most, std::abs(int((A[i] >> shift) & 255) - int((B[i] >> shift) & 255)));
    return most;
}

class Transform : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveCommands({"convert"}))
            GTEST_SKIP() << "ImageMagick is not installed";
    }
    TSettingsGuard settings;
    TRecordingHost host;
};

// ---- The size check ----------------------------------------------------------------------

TEST(TransformSize, RefusesResultsBeyondTheLimitsBeforeTheStep)
{
    struct TCase {
        int64_t Width, Height;
        int Bpp;
        bool Fits;
    } cases[] = {
        {100, 100, 24, true},      {20000, 13000, 24, true},  {20000, 14000, 24, false},  // 2^28 pixels
        {32767, 8000, 8, true},    {32768, 1, 8, false},      {0, 10, 24, false},
        {-5, 10, 24, false},       {30000, 30000, 1, false},
    };
    TSizedDoc doc(6, 4, 24);
    for (const TCase& c : cases)
        EXPECT_EQ(CheckDocumentSize(doc.D, c.Width, c.Height, c.Bpp).empty(), c.Fits)
            << c.Width << " x " << c.Height << " at " << c.Bpp;
}

TEST(TransformSize, CountsEveryLayerOfEveryFrameAgainstTheBudget)
{
    TSizedDoc doc(6, 4, 8, 3, 2);
    const int64_t saved = NativeLoadByteBudget;
    // 3 frames x (canvas + selection mask + 2 layers): 6 x 4 at 24 bits 3 x (96 + 16 + 192)
    // = 912 bytes, at 8 bits 3 x (32 + 16 + 64) = 336, 12 x 8 at 8 bits 3 x (96 + 32 + 192).
    NativeLoadByteBudget = 500;
    EXPECT_FALSE(CheckDocumentSize(doc.D, 6, 4, 24).empty());
    EXPECT_TRUE(CheckDocumentSize(doc.D, 6, 4, 8).empty());
    {
        TRecordingBoxes boxes;
        TRecordingHost host;
        const std::string before = NativeBytes(doc.D);
        EXPECT_FALSE(ResampleAllFrames(doc.C, host, 12, 8, false));
        EXPECT_FALSE(EnlargeCanvasAllFrames(doc.C, host, 12, 8, 4));
        EXPECT_FALSE(ChangeColorDepth(doc.C, host, 0, 24, 255, false));
        EXPECT_EQ(boxes.Shown.size(), 3u);
        EXPECT_EQ(doc.D.GetUndoCount(), 0);
        EXPECT_EQ(NativeBytes(doc.D), before);
        EXPECT_TRUE(ChangeColorDepth(doc.C, host, 0, 4, 15, false));
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
    }
    NativeLoadByteBudget = saved;
    // A canvas of 2^28 pixels and more is refused at any budget, with its message.
    TRecordingBoxes boxes;
    TRecordingHost host;
    EXPECT_FALSE(ResampleAllFrames(doc.C, host, 20000, 20000, true));
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_NE(boxes.Texts[0].find("20000 x 20000"), std::string::npos) << boxes.Texts[0];
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
}


// ---- Resample ----------------------------------------------------------------------------

// Every layer of both frames resampled by whole pixels against ImageMagick's point filter on
// the same colours. Enlargements agree pixel for pixel. A reduction keeps the first pixel of
// each block where ImageMagick samples the block's middle: against the picture moved by one
// pixel first, they agree too.
TEST_F(Transform, ResampleByWholePixelsAgainstThePointFilter)
{
    struct TCase {
        int Width, Height;
        const char* Operations;
    } cases[] = {
        {24, 12, "-filter point -resize 24x12!"},
        {16, 18, "-filter point -resize 16x18!"},
        {4, 3, "-roll +1+1 -filter point -resize 4x3!"},
    };
    std::vector<std::string> operations;
    for (const TCase& c : cases)
        operations.push_back(c.Operations);
    for (int depth : LayerDepths) {
        std::vector<std::vector<std::vector<uint32_t>>> expected;
        {
            TSizedDoc doc(8, 6, depth, 2, 2);
            for (int i = 0; i < 4; ++i)
                expected.push_back(MagickEach(doc.Surface(i / 2, i % 2), operations));
        }
        for (size_t k = 0; k < std::size(cases); ++k) {
            const TCase& c = cases[k];
            TSizedDoc doc(8, 6, depth, 2, 2);
            const std::string native = NativeBytes(doc.D);
            ASSERT_TRUE(ResampleAllFrames(doc.C, host, c.Width, c.Height, false));
            EXPECT_EQ(doc.D.GetUndoCount(), 1);
            EXPECT_EQ(doc.D.GetWidth(), c.Width);
            EXPECT_EQ(doc.D.GetHeight(), c.Height);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(ColoursOf(doc.Surface(i / 2, i % 2)), expected[size_t(i)][k])
                    << depth << " bits, " << c.Operations << ", layer " << i;
            ExpectUndoThenRedo(doc.D, native, "resample");
        }
    }
}

// Smooth resampling of a 24-bit picture: halving is the mean of each 2 x 2 block, ImageMagick's
// box filter; an enlargement interpolates like its triangle filter.
TEST_F(Transform, ResampleSmoothAgainstTheBoxAndTriangleFilters)
{
    struct TCase {
        int Width, Height;
        const char* Operations;
        int Tolerance;
    } cases[] = {
        {8, 6, "-filter box -resize 8x6!", 1},
        {32, 24, "-filter triangle -resize 32x24!", 1},
    };
    for (const TCase& c : cases) {
        TSizedDoc doc(16, 12, 24, 2, 2);
        TDIBSurface before;
        before.AssignSurface(doc.Surface(1, 1));
        const std::string native = NativeBytes(doc.D);
        ASSERT_TRUE(ResampleAllFrames(doc.C, host, c.Width, c.Height, true));
        const TMagickImage m = Magick(before, c.Operations);
        EXPECT_LE(MaxChannelDifference(ColoursOf(doc.Surface(1, 1)), m.Colours), c.Tolerance) << c.Operations;
        ExpectUndoThenRedo(doc.D, native, "smooth resample");
    }
}

// ---- Enlarge Canvas and Crop at the nine anchors -----------------------------------------

// The ImageMagick gravity of each anchor, 0..8 row by row from the top-left.
const char* const Gravities[9] = {"NorthWest", "North", "NorthEast", "West", "Center",
                                  "East",      "SouthWest", "South", "SouthEast"};

std::string HexColour(uint32_t C) { return Format("'#%06X'", C & 0xFFFFFF); }

// Every layer on a larger canvas at each anchor against -extent with that gravity, the new
// area the layer's transparent colour. The old sides are even, so that ImageMagick's
// halving of each side apart places the centre where the halved growth does.
TEST_F(Transform, EnlargeCanvasAtEveryAnchorAgainstExtent)
{
    UseSecondColor = false;
    for (int depth : LayerDepths) {
        // ImageMagick's nine results for each layer of the document (the same for every anchor).
        std::vector<std::vector<std::vector<uint32_t>>> expected;
        {
            TSizedDoc doc(8, 6, depth, 2, 2);
            for (int i = 0; i < 4; ++i) {
                TCustomLayer& l = *doc.D.GetFrame(i / 2)->Layers->GetRealLayer(i % 2);
                const std::string fill = HexColour(PixelToRGBValue(*l.GetSurface(), uint32_t(l.GetTransColor())));
                std::vector<std::string> operations;
                for (const char* gravity : Gravities)
                    operations.push_back("-background " + fill + " -gravity " + gravity + " -extent 13x9");
                expected.push_back(MagickEach(*l.GetSurface(), operations));
            }
        }
        for (int anchor = 0; anchor < 9; ++anchor) {
            TSizedDoc doc(8, 6, depth, 2, 2);
            const std::string native = NativeBytes(doc.D);
            ASSERT_TRUE(EnlargeCanvasAllFrames(doc.C, host, 13, 9, anchor));
            EXPECT_TRUE(host.Resized);
            EXPECT_EQ(doc.D.GetWidth(), 13);
            EXPECT_EQ(doc.D.GetHeight(), 9);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(ColoursOf(doc.Surface(i / 2, i % 2)), expected[size_t(i)][size_t(anchor)])
                    << depth << " bits, anchor " << anchor << ", layer " << i;
            ExpectUndoThenRedo(doc.D, native, "enlarge canvas");
        }
    }
}

TEST_F(Transform, EnlargeCanvasFillsWithTheSecondColourAndClearsTheNewAlpha)
{
    UseSecondColor = true;
    TSizedDoc doc(4, 2, 24, 1, 1);
    TCustomLayer& l = *doc.D.GetFrame(0)->Layers->GetRealLayer(0);
    l.GetSurface()->CreateAlphaPlane();
    l.GetSurface()->GetAlphaPlane()->FillRect(TRect{0, 0, 4, 2}, 200);
    host.Second = 0x123456;
    ASSERT_TRUE(EnlargeCanvasAllFrames(doc.C, host, 6, 2, 5));
    TDIBSurface& s = *l.GetSurface();
    ASSERT_TRUE(s.HasAlphaPlane());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool old = x >= 2;
            EXPECT_EQ(s.GetAlphaPlane()->GetPixel(x, y), old ? 200u : 0u) << x << "," << y;
            if (!old) {
                EXPECT_EQ(s.GetPixel(x, y), 0x123456u) << x << "," << y;
            }
        }
    // A canvas that does not grow is no change.
    EXPECT_FALSE(EnlargeCanvasAllFrames(doc.C, host, 6, 2, 4));
    EXPECT_FALSE(EnlargeCanvasAllFrames(doc.C, host, 5, 3, 4));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
}

// A selection of even sides at each anchor's place: every layer of every frame keeps that
// rectangle, as -gravity with -crop cuts it.
TEST_F(Transform, CropToTheSelectionAtEveryAnchorAgainstCrop)
{
    std::vector<std::string> operations;
    for (const char* gravity : Gravities)
        operations.push_back(std::string("-gravity ") + gravity + " -crop 4x2+0+0");
    for (int depth : LayerDepths) {
        std::vector<std::vector<std::vector<uint32_t>>> expected;
        {
            TSizedDoc doc(10, 8, depth, 2, 2);
            for (int i = 0; i < 4; ++i)
                expected.push_back(MagickEach(doc.Surface(i / 2, i % 2), operations));
        }
        for (int anchor = 0; anchor < 9; ++anchor) {
            TSizedDoc doc(10, 8, depth, 2, 2);
            const TPoint at = CanvasAnchorOffset(anchor, 4, 2, 10, 8);
            TFastLayerList& s = *doc.C.ActiveLayers;
            s.Selection->SelectRect(TRect{at.X, at.Y, at.X + 4, at.Y + 2});
            ASSERT_TRUE(s.SelectionActive);
            const std::string native = NativeBytes(doc.D);
            ASSERT_TRUE(CropAllFrames(doc.C, host));
            EXPECT_FALSE(s.SelectionActive);
            EXPECT_EQ(doc.D.GetWidth(), 4);
            EXPECT_EQ(doc.D.GetHeight(), 2);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(ColoursOf(doc.Surface(i / 2, i % 2)), expected[size_t(i)][size_t(anchor)])
                    << depth << " bits, anchor " << anchor << ", layer " << i;
            ExpectUndoThenRedo(doc.D, native, "crop");
        }
    }
}

TEST(TransformCrop, NeedsASelectionThatIsNotTheWholeCanvas)
{
    TRecordingHost host;
    TSizedDoc doc(6, 4, 8, 1, 1);
    EXPECT_FALSE(CropAllFrames(doc.C, host));
    doc.C.ActiveLayers->Selection->SelectRect(TRect{0, 0, 6, 4});
    EXPECT_FALSE(CropAllFrames(doc.C, host));
    EXPECT_EQ(doc.D.GetUndoCount(), 0);
}

// ---- Fit to Image ------------------------------------------------------------------------

// A picture on a uniform background: the content is what -trim keeps, and every frame and
// layer is cut to the union of the frames' content.
TEST_F(Transform, FitToImageAgainstTrim)
{
    for (int depth : LayerDepths) {
        TSizedDoc doc(12, 10, depth, 2, 1);
        const uint32_t back = 0;
        for (int f = 0; f < 2; ++f) {
            TDIBSurface& s = doc.Surface(f, 0);
            s.FillRect(TRect{0, 0, 12, 10}, back);
            // Frame 0 has content in (2, 3)-(6, 5), frame 1 in (4, 1)-(9, 4); both differ
            // from the background at their corners.
            const TRect r = f == 0 ? TRect{2, 3, 6, 5} : TRect{4, 1, 9, 4};
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                    s.SetPixel(x, y, std::max<uint32_t>(1, Val(depth, x, y, 7)));
            doc.D.GetFrame(f)->Layers->Dirty = true;
        }
        std::vector<TDIBSurface> before(2);
        for (int f = 0; f < 2; ++f)
            before[size_t(f)].AssignSurface(doc.Surface(f, 0));
        const std::string native = NativeBytes(doc.D);
        ASSERT_TRUE(FitToContentAllFrames(doc.C, host)) << depth;
        // The union of the two rectangles ImageMagick trims to.
        const TMagickImage m0 = Magick(before[0], "-trim");
        const TMagickImage m1 = Magick(before[1], "-trim");
        EXPECT_EQ(m0.Width, 4);
        EXPECT_EQ(m1.Width, 5);
        EXPECT_EQ(doc.D.GetWidth(), 7) << depth;  // x 2 to 9
        EXPECT_EQ(doc.D.GetHeight(), 4) << depth;  // y 1 to 5
        // Frame 0's trimmed picture lies at (0, 2) of the cut, frame 1's at (2, 0).
        for (int f = 0; f < 2; ++f) {
            const TMagickImage& m = f == 0 ? m0 : m1;
            const int ox = f == 0 ? 0 : 2, oy = f == 0 ? 2 : 0;
            TDIBSurface& s = doc.Surface(f, 0);
            for (int y = 0; y < m.Height; ++y)
                for (int x = 0; x < m.Width; ++x)
                    ASSERT_EQ(PixelToRGBValue(s, s.GetPixel(ox + x, oy + y)), m.Colours[size_t(y * m.Width + x)])
                        << depth << " bits, frame " << f << " at " << x << "," << y;
        }
        ExpectUndoThenRedo(doc.D, native, "fit to image");
    }
}

TEST(TransformFit, AnEmptyOrFullDocumentIsLeftWithoutAStep)
{
    TRecordingHost host;
    TSettingsGuard settings;
    // Every pixel the transparent colour: nothing to keep.
    TSizedDoc empty(6, 4, 8, 2, 1);
    for (int f = 0; f < 2; ++f) {
        empty.D.GetFrame(f)->TransColor = 0;
        empty.Surface(f, 0).FillRect(TRect{0, 0, 6, 4}, 0);
        empty.D.GetFrame(f)->Layers->Dirty = true;
    }
    EXPECT_FALSE(FitToContentAllFrames(empty.C, host));
    EXPECT_EQ(empty.D.GetUndoCount(), 0);
    // A frame that is entirely transparent adds nothing to the union of the others.
    empty.Surface(1, 0).SetPixel(3, 2, 5);
    empty.D.GetFrame(1)->Layers->Dirty = true;
    EXPECT_EQ(CropToContent(empty.D, true, true, false), (TRect{3, 2, 4, 3}));
    EXPECT_EQ(empty.D.GetWidth(), 1);
    // Content over the whole canvas.
    TSizedDoc full(6, 4, 24, 1, 1);
    full.D.GetFrame(0)->TransColor = 0x1000000 - 1;
    full.Surface(0, 0).FillRect(TRect{0, 0, 6, 4}, 0x10);
    EXPECT_EQ(CropToContent(full.D, true, true, false), TRect{});
    EXPECT_EQ(full.D.GetUndoCount(), 0);
}

TEST(TransformFit, HiddenLayersCountOnlyWhenIncluded)
{
    TSizedDoc doc(8, 6, 24, 1, 2);
    TFrame& f = *doc.D.GetFrame(0);
    f.TransColor = 0;
    doc.Surface(0, 0).FillRect(TRect{0, 0, 8, 6}, 0);
    doc.Surface(0, 0).SetPixel(1, 1, 0xFF);
    doc.Surface(0, 1).FillRect(TRect{0, 0, 8, 6}, 0);
    doc.Surface(0, 1).SetPixel(6, 4, 0xFF00);
    for (int n = 0; n < 2; ++n)
        f.Layers->GetRealLayer(n)->SetTransColor(0);
    TCustomLayer& top = *f.Layers->GetRealLayer(1);
    top.SetVisible(false);
    f.Layers->Dirty = true;
    EXPECT_EQ(FrameContentRect(f, true, false), (TRect{1, 1, 2, 2}));
    EXPECT_EQ(FrameContentRect(f, true, true), (TRect{1, 1, 7, 5}));
    EXPECT_FALSE(top.Visible);
}

// ---- Separate Animated Area ----------------------------------------------------------------

TEST(TransformSeparate, TheRectangleOfAMovingBlock)
{
    TSizedDoc doc(16, 12, 8, 3, 1);
    for (int f = 0; f < 3; ++f) {
        TDIBSurface& s = doc.Surface(f, 0);
        s.FillRect(TRect{0, 0, 16, 12}, 3);
        s.FillRect(TRect{2 + f, 1 + f, 10 + f, 9 + f}, 200);
        doc.D.GetFrame(f)->Layers->Dirty = true;
    }
    TRect r;
    ASSERT_TRUE(GetAnimatedRect(doc.D, r));
    EXPECT_EQ(r, (TRect{2, 1, 12, 11}));
    // All frames equal, one frame, or a difference over the whole canvas: none.
    TSizedDoc same(6, 4, 8, 2, 1);
    for (int f = 0; f < 2; ++f) {
        same.Surface(f, 0).FillRect(TRect{0, 0, 6, 4}, 9);
        same.D.GetFrame(f)->Layers->Dirty = true;
    }
    EXPECT_FALSE(GetAnimatedRect(same.D, r));
    EXPECT_EQ(r, TRect{});
    same.Surface(1, 0).SetPixel(0, 0, 1);
    same.Surface(1, 0).SetPixel(5, 3, 1);
    same.D.GetFrame(1)->Layers->Dirty = true;
    EXPECT_FALSE(GetAnimatedRect(same.D, r));
    TSizedDoc one(6, 4, 8, 1, 1);
    EXPECT_FALSE(GetAnimatedRect(one.D, r));
}

TEST(TransformSeparate, AlphaPlanesOfSingleLayersCount)
{
    TSizedDoc doc(6, 4, 24, 2, 1);
    for (int f = 0; f < 2; ++f) {
        TCustomLayer& l = *doc.D.GetFrame(f)->Layers->GetRealLayer(0);
        l.GetSurface()->FillRect(TRect{0, 0, 6, 4}, 0x101010);
        l.GetSurface()->CreateAlphaPlane();
        l.GetSurface()->GetAlphaPlane()->FillRect(TRect{0, 0, 6, 4}, 255);
        l.AlphaOn = true;
        doc.D.GetFrame(f)->Layers->Dirty = true;
    }
    doc.Surface(1, 0).GetAlphaPlane()->SetPixel(4, 2, 0);
    TRect r;
    ASSERT_TRUE(GetAnimatedRect(doc.D, r));
    EXPECT_EQ(r, (TRect{4, 2, 5, 3}));
}

// ---- Color Depth -----------------------------------------------------------------------------

// Every type to 8 bits and fewer colours: at most the asked number of colours in the whole
// animation (ImageMagick's count), one palette in every frame, undo and redo exact.
TEST_F(Transform, ColorDepthKeepsToTheAskedCount)
{
    struct TCase {
        int Kind, Depth, Colours;
        bool Dither;
    } cases[] = {
        {0, 8, 16, false}, {0, 8, 16, true}, {0, 4, 16, true}, {0, 1, 2, false}, {1, 8, 256, false},
        {1, 8, 256, true}, {2, 8, 256, false}, {2, 8, 256, true}, {3, 8, 256, false}, {3, 8, 256, true},
    };
    for (const TCase& c : cases)
        for (int from : {15, 16, 24, 32}) {
            TSizedDoc doc(40, 30, from, 2, 3);
            const std::string native = NativeBytes(doc.D);
            ASSERT_TRUE(ChangeColorDepth(doc.C, host, c.Kind, c.Depth, c.Colours - 1, c.Dither));
            EXPECT_EQ(doc.D.GetBpp(), c.Depth);
            std::vector<TDIBSurface*> all;
            for (int f = 0; f < 2; ++f) {
                EXPECT_TRUE(ColorTablesEqual(*doc.D.GetFrame(f)->Layers->Base->Surface,
                                             *doc.D.GetFrame(0)->Layers->Base->Surface));
                for (int n = 0; n < 3; ++n) {
                    TDIBSurface& s = doc.Surface(f, n);
                    EXPECT_EQ(s.BitCount, c.Depth);
                    EXPECT_TRUE(ColorTablesEqual(s, *doc.D.GetFrame(0)->Layers->Base->Surface));
                    all.push_back(&s);
                }
            }
            EXPECT_LE(MagickColourCount(all), c.Colours) << c.Kind << " from " << from;
            ExpectUndoThenRedo(doc.D, native, "colour depth");
        }
}

// A picture that already fits keeps every colour exactly.
TEST(TransformDepth, APictureThatFitsKeepsItsColours)
{
    TRecordingHost host;
    for (int kind = 0; kind < 4; ++kind) {
        TSizedDoc doc(10, 6, 24, 2, 2);
        std::vector<std::vector<uint32_t>> before;
        for (int i = 0; i < 4; ++i) {
            TDIBSurface& s = doc.Surface(i / 2, i % 2);
            Fill(s, [&](int x, int y) { return uint32_t((x + y + i) % 20) * 0x0A0B0C; });
            before.push_back(ColoursOf(s));
        }
        ASSERT_TRUE(ChangeColorDepth(doc.C, host, kind, 8, 255, false));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ColoursOf(doc.Surface(i / 2, i % 2)), before[size_t(i)]) << kind << ", layer " << i;
    }
}

// The same pixel in two layers of two frames becomes the same index.
TEST(TransformDepth, EqualPixelsEverywhereGetEqualIndexes)
{
    TRecordingHost host;
    for (int kind = 0; kind < 4; ++kind) {
        TSizedDoc doc(30, 20, 24, 2, 2);
        for (int i = 0; i < 4; ++i)
            doc.Surface(i / 2, i % 2).FillRect(TRect{0, 0, 5, 5}, 0x336699);
        ASSERT_TRUE(ChangeColorDepth(doc.C, host, kind, 8, 255, false));
        const uint32_t index = doc.Surface(0, 0).GetPixel(2, 2);
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(doc.Surface(i / 2, i % 2).GetPixel(x, y), index) << kind << ", layer " << i;
    }
}

TEST(TransformDepth, TheDialogsRules)
{
    ColorDepthMemory() = {};
    TColorDepthState s;
    s.SetBitCount(24);
    EXPECT_EQ(s.Type, 0);
    EXPECT_EQ(s.Depth, 8);
    EXPECT_EQ(s.Colors, 256);
    EXPECT_EQ(s.Formats().size(), 6u);
    EXPECT_TRUE(s.CanApply());
    s.FormatClicked(4);
    EXPECT_EQ(s.MaxColors(), 16);
    EXPECT_EQ(s.Colors, 16);
    EXPECT_TRUE(s.ColorsEnabled());
    s.SetColors(1);
    EXPECT_EQ(s.Colors, 2);
    s.FormatClicked(15);
    EXPECT_FALSE(s.ColorsEnabled());
    EXPECT_EQ(s.GetColorCount(), 256);
    EXPECT_TRUE(s.DitherEnabled());
    s.FormatClicked(24);
    EXPECT_FALSE(s.DitherEnabled());
    EXPECT_FALSE(s.CanApply());
    // Types B, C and D offer only 8 bits; from 16 bits of type A the format becomes 8 bits.
    s.FormatClicked(16);
    s.TypeClicked(2);
    EXPECT_EQ(s.Formats(), std::vector<int>{8});
    EXPECT_EQ(s.Depth, 8);
    EXPECT_FALSE(s.ColorsEnabled());
    // An 8-bit document: a reduction only by type A.
    s.SetBitCount(8);
    s.TypeClicked(0);
    s.FormatClicked(8);
    EXPECT_TRUE(s.CanApply());
    s.TypeClicked(1);
    EXPECT_FALSE(s.CanApply());
    // A 32-bit document selects the remembered 8 bits; OK remembers type, depth, count, dither.
    s.TypeClicked(0);
    s.FormatClicked(4);
    s.SetColors(7);
    s.Dither = true;
    s.Remember();
    TColorDepthState next;
    next.SetBitCount(32);
    EXPECT_EQ(next.Depth, 4);
    EXPECT_EQ(next.Colors, 7);
    EXPECT_TRUE(next.GetDither());
    ColorDepthMemory() = {};
    next.SetBitCount(32);
    EXPECT_EQ(next.Depth, 8);
}

}  // namespace
