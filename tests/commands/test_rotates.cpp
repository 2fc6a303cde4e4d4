// Image > Rotate and All Frames > Rotate: the dialog's arithmetic as tables, its preview, the
// layer turned inside its canvas (a quarter turn pixel by pixel at every depth, any angle
// against ImageMagick's nearest-pixel distortion), the floating selection taking the angle
// without a step, every frame on the rotated canvas with one step, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "commands/rotates.h"
#include "services/kvsettings.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"
#include "tests/msgbox_recorder.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_rotates"));

struct TAntialiasHost : TRecordingHost {
    int Toggles = 0;
    void ToggleAntialias() override { ++Toggles; }
};

}  // namespace

TEST(RotateDialog, AngleBarAndEditAgree)
{
    struct TCase {
        double Angle;
        int Bar;
    };
    for (const TCase& c : {TCase{12.34, 123}, TCase{0, 0}, TCase{90, 900}, TCase{359.99, 3599}, TCase{0.05, 0},
                           TCase{0.15, 2}, TCase{180, 1800}, TCase{270, 2700}})
        EXPECT_EQ(AngleToBar(c.Angle), c.Bar) << c.Angle;
    EXPECT_DOUBLE_EQ(BarToAngle(123), 12.3);
    EXPECT_DOUBLE_EQ(BarToAngle(900), 90);
    struct TWrap {
        double In, Out;
    };
    for (const TWrap& w : {TWrap{360, 0}, TWrap{-0.01, 359.99}, TWrap{12.345, 12.34}, TWrap{725, 5}, TWrap{NAN, 0}})
        EXPECT_DOUBLE_EQ(WrapRotateAngle(w.In), w.Out) << w.In;
}

TEST(RotateDialog, PreviewScaleOffsetsAndDragging)
{
    struct TFactor {
        int BoxW, BoxH, W, H;
        int64_t Factor;
        int ScaledW, ScaledH;
    };
    const TFactor factors[] = {
        {240, 240, 1, 1, 240 * 65536, 240, 240},     // a tiny image is shown enlarged
        {240, 240, 480, 240, 32768, 240, 120},       // the wider side decides
        {240, 240, 120, 960, 16384, 30, 240},        // the taller one
        {240, 240, 100000, 3, 157, 239, 1},          // a scaled side is at least 1
        {0, 240, 10, 10, 0, 1, 1},
    };
    for (const TFactor& f : factors) {
        SCOPED_TRACE(std::to_string(f.W) + "x" + std::to_string(f.H));
        const int64_t factor = RotatePreviewFactor(f.BoxW, f.BoxH, f.W, f.H);
        EXPECT_EQ(factor, f.Factor);
        EXPECT_EQ(ScaledSide(factor, f.W), f.ScaledW);
        EXPECT_EQ(ScaledSide(factor, f.H), f.ScaledH);
    }
    struct TOffset {
        int W, H;
        double Angle;
        bool Center;
        TPoint At;
    };
    const TOffset offsets[] = {
        {10, 20, 90, true, {-5, 5}},  // the 20 x 10 result overlaps the canvas, the rest is cut off
        {10, 20, 0, true, {0, 0}},
        {10, 20, 180, true, {0, 0}},
        {10, 20, 90, false, {3, -4}},  // the dialog's X and Y
        {100, 100, 45, true, {-21, -21}},
    };
    for (const TOffset& o : offsets) {
        TRotateParams p;
        p.Angle = o.Angle;
        p.Center = o.Center;
        p.X = 3;
        p.Y = -4;
        EXPECT_EQ(RotateOffset(p, o.W, o.H), o.At) << o.W << "x" << o.H << " at " << o.Angle;
    }
    EXPECT_EQ(RotatedSize(10, 20, 90), (TPoint{20, 10}));
    // Dragging the preview by its width moves the image by the source width.
    const int64_t factor = RotatePreviewFactor(240, 240, 120, 60);
    EXPECT_EQ(RotateDragStep(240, factor), 120);
    EXPECT_EQ(RotateDragStep(-2, factor), -1);
    EXPECT_EQ(RotateDragStep(5, 0), 0);
}

TEST(RotateDialog, PreviewShowsTheTurnedImageOnWhite)
{
    // A 2 x 1 image, black then red, scaled to 240 x 120 in a 240 x 240 box.
    TDIBSurface source;
    source.SetSize(2, 1, 24);
    source.SetPixel(0, 0, 0x000000);
    source.SetPixel(1, 0, 0xFF0000);
    TRotatePreview p;
    p.SetSurface(source, 240, 240);
    EXPECT_EQ(p.Scaled.Width, 240);
    EXPECT_EQ(p.Scaled.Height, 120);
    TRotateParams params;
    params.Angle = 90;
    p.Render(params);
    ASSERT_EQ(p.Rotated.Width, 120);
    ASSERT_EQ(p.Rotated.Height, 240);
    // Centred on the 240 x 120 image: columns 60..179 hold the turned picture, whose top half
    // is black and bottom half red; only its middle 120 rows show.
    ASSERT_EQ(p.Image.Width, 240);
    ASSERT_EQ(p.Image.Height, 120);
    EXPECT_EQ(p.Image.GetPixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(p.Image.GetPixel(100, 10), 0x000000u);
    EXPECT_EQ(p.Image.GetPixel(100, 110), 0xFF0000u);
    EXPECT_EQ(p.Image.GetPixel(230, 110), 0xFFFFFFu);
    // All-frames mode: the image grows to the rotated bounds and the picture sits at (0, 0).
    p.AllFrames = true;
    p.Render(params);
    EXPECT_EQ(p.Image.Width, 120);
    EXPECT_EQ(p.Image.Height, 240);
    EXPECT_EQ(p.Image.GetPixel(0, 0), 0x000000u);
    EXPECT_EQ(p.Image.GetPixel(0, 239), 0xFF0000u);
}

TEST(RotateCommand, AQuarterTurnMovesEveryPixelAtEveryDepthWithOneStep)
{
    TSettingsGuard settings;
    UseSecondColor = true;
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc doc(depth);
        TRecordingHost host;
        host.Second = Val(depth, 5, 3, 9);
        TCustomLayer& layer = doc.Layer(0, 1);
        const std::vector<uint32_t> before = Pixels(*layer.GetSurface());
        const std::string bytes = NativeBytes(doc.D);
        const TRotateSource source = BeginRotateLayer(doc.C, host);
        ASSERT_EQ(source.Surface, layer.GetSurface());
        EXPECT_FALSE(source.Selection);
        TRotateParams params;
        params.Angle = 90;
        ASSERT_EQ(FinishRotateLayer(doc.C, host, params), TImageTarget::Layer);
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        // The 6 x 4 layer turned clockwise is 4 x 6, placed at (1, -1): canvas (x, y) shows
        // turned (u, v) = (x - 1, y + 1), which is source (v, H - 1 - u).
        TDIBSurface& s = *layer.GetSurface();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int u = x - 1, v = y + 1;
                const uint32_t expected =
                    u >= 0 && u < H && v < W ? before[size_t((H - 1 - u) * W + v)] : host.Second;
                ASSERT_EQ(s.GetPixel(x, y), expected) << x << "," << y;
            }
        ExpectUndoThenRedo(doc.D, bytes, "rotate");
    }
}

TEST(RotateCommand, AnyAngleNearestMatchesImageMagickInsideTheImage)
{
    if (!HaveCommands({"convert"}))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TSettingsGuard settings;
    UseSecondColor = true;
    TempDir dir("rotate");
    constexpr int w = 23, h = 17;
    for (double angle : {30.0, 12.34, 45.0, 100.5, 200.0, 333.0}) {
        SCOPED_TRACE(angle);
        TFrameList d;
        d.AddFrame(false)->Layers->SetSize(w, h, 24);
        TFastLayerList& s = *d.GetFrame(0)->Layers;
        s.AddLayer(true, false);
        TCustomLayer& layer = *s.GetRealLayer(0);
        Fill(*layer.GetSurface(), [](int x, int y) { return uint32_t((x * 11) << 16 | (y * 15) << 8 | ((x + y) * 5)); });
        {
            std::ofstream out(dir.File("in.rgb"), std::ios::binary);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = layer.GetSurface()->GetPixel(x, y);
                    const char rgb[3] = {char(v >> 16), char(v >> 8), char(v)};
                    out.write(rgb, 3);
                }
        }
        // The image's centre goes to the centre of the rotated bounds as placed on the canvas
        // (on whole pixels): ImageMagick is given both centres.
        TRotateParams params;
        params.Angle = angle;
        const TPoint at = RotateOffset(params, w, h), turned = RotatedSize(w, h, angle);
        const double cx = at.X + turned.X / 2.0, cy = at.Y + turned.Y / 2.0;
        char degrees[96];
        std::snprintf(degrees, sizeof degrees, "'%.1f,%.1f 1 %.2f %.1f,%.1f'", w / 2.0, h / 2.0, angle, cx, cy);
        const std::string im = RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                          " -depth 8 rgb:" + Quote(dir.File("in.rgb")) +
                                          " -filter point -interpolate nearest -virtual-pixel white -distort SRT " +
                                          degrees + " -depth 8 rgb:-");
        ASSERT_EQ(im.size(), size_t(w * h * 3));
        TCommandContext c;
        c.ActiveFrames = &d;
        c.ActiveLayers = &s;
        c.CurFrameIndex = 0;
        c.CurLayerIndex = s.IndexOfRealLayer(0);
        TRecordingHost host;
        host.Second = 0xFFFFFF;
        ASSERT_NE(BeginRotateLayer(c, host).Surface, nullptr);
        ASSERT_EQ(FinishRotateLayer(c, host, params), TImageTarget::Layer);
        // Compared where a pixel's centre maps back well inside the source and away from any
        // pixel edge (where the two may round the other way).
        const double a = angle * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
        int compared = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double sx = cs * dx + sn * dy + w / 2.0, sy = -sn * dx + cs * dy + h / 2.0;
                const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                if (sx < 1 || sy < 1 || sx > w - 1 || sy > h - 1 || fx < 0.05 || fx > 0.95 || fy < 0.05 || fy > 0.95)
                    continue;
                const size_t i = size_t(y * w + x) * 3;
                const uint32_t theirs = uint32_t(uint8_t(im[i])) << 16 | uint32_t(uint8_t(im[i + 1])) << 8 | uint8_t(im[i + 2]);
                ASSERT_EQ(layer.GetSurface()->GetPixel(x, y), theirs) << x << "," << y;
                ++compared;
            }
        EXPECT_GT(compared, w * h / 3);
    }
}

TEST(RotateCommand, TheFloatingSelectionTakesTheAngleWithoutAStep)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    s.Selection->SelectRect(TRect{1, 1, 4, 3});
    s.SetSelectionActive(true);
    TAntialiasHost host;
    const TRotateSource source = BeginRotateLayer(doc.C, host);
    ASSERT_NE(source.Surface, nullptr);
    EXPECT_TRUE(source.Selection);
    EXPECT_EQ(source.Angle, 0);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);  // the lift's step
    const std::vector<uint32_t> layer = Pixels(*doc.Layer(0, 1).GetSurface());
    TRotateParams params;
    params.Angle = 30;
    params.Antialias = !s.GetAntialias();
    ASSERT_EQ(FinishRotateLayer(doc.C, host, params), TImageTarget::Floating);
    EXPECT_EQ(s.GetFloatingAngle(), 30);
    EXPECT_EQ(host.Toggles, 1) << "the document's antialias follows the dialog";
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    EXPECT_EQ(Pixels(*doc.Layer(0, 1).GetSurface()), layer) << "the layer changes when the selection drops";
    // The same antialias again: no toggle; the dialog starts from the floating angle.
    params.Antialias = s.GetAntialias();
    params.Angle = 45;
    ASSERT_EQ(FinishRotateLayer(doc.C, host, params), TImageTarget::Floating);
    EXPECT_EQ(host.Toggles, 1);
    EXPECT_EQ(BeginRotateLayer(doc.C, host).Angle, 45);
}

TEST(RotateCommand, AllFramesTurnOntoTheRotatedBoundsWithOneStep)
{
    TSettingsGuard settings;
    UseSecondColor = false;
    LayerEditInvisibleLayer = 0;
    TDoc doc(24, 3, 2);
    for (int f = 0; f < 3; ++f)
        doc.Layer(f, 0).SetTransColor(0x123456);
    doc.Layer(1, 0).Visible = false;
    const std::string bytes = NativeBytes(doc.D);
    TRecordingHost host;
    ASSERT_NE(BeginRotateAllFrames(doc.C), nullptr);
    TRotateParams params;
    params.Angle = 45;
    ASSERT_TRUE(FinishRotateAllFrames(doc.C, host, params));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    EXPECT_EQ(host.AllFrames, 1);
    EXPECT_TRUE(host.Resized);
    const TPoint size = RotatedSize(W, H, 45);
    for (int f = 0; f < 3; ++f) {
        TFastLayerList& s = *doc.D.GetFrame(f)->Layers;
        EXPECT_EQ(s.GetWidth(), size.X);
        EXPECT_EQ(s.GetHeight(), size.Y);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(doc.Layer(f, n).GetWidth(), size.X);
    }
    // The hidden layer is not turned, only centred, its new border its transparent colour.
    TDIBSurface& hidden = *doc.Layer(1, 0).GetSurface();
    EXPECT_EQ(hidden.GetPixel(0, 0), 0x123456u);
    const int ox = (size.X - W) / 2, oy = (size.Y - H) / 2;
    EXPECT_EQ(hidden.GetPixel(ox, oy), Val(24, 0, 0, 11));
    EXPECT_EQ(hidden.GetPixel(ox + W - 1, oy + H - 1), Val(24, W - 1, H - 1, 11));
    ExpectUndoThenRedo(doc.D, bytes, "all frames rotate");
}

TEST(RotateCommand, AllFramesRefusesLockedLayersAndCanvasesTooLarge)
{
    TSettingsGuard settings;
    {
        TDoc doc(24, 2, 2);
        doc.Layer(1, 0).Lock = LockAll;
        TRecordingBoxes boxes;
        EXPECT_EQ(BeginRotateAllFrames(doc.C), nullptr);
        ASSERT_EQ(boxes.Texts.size(), 1u);
    }
    {
        // 30000 x 2 at 45 degrees would need a canvas beyond the largest side.
        TFrameList d;
        d.AddFrame(false)->Layers->SetSize(30000, 2, 8);
        TCommandContext c;
        c.ActiveFrames = &d;
        c.ActiveLayers = d.GetFrame(0)->Layers.get();
        c.CurFrameIndex = 0;
        LayerEditInvisibleLayer = 1;
        TRecordingBoxes boxes;
        TRecordingHost host;
        TRotateParams params;
        params.Angle = 45;
        EXPECT_FALSE(FinishRotateAllFrames(c, host, params));
        EXPECT_EQ(d.GetUndoCount(), 0);
        EXPECT_EQ(d.GetWidth(), 30000);
        ASSERT_EQ(boxes.Texts.size(), 1u);
    }
}
