// Adjust Color: the tables against the builders' formulas on chosen colours, saturation 0 giving
// grey, the gamma label, palette layers keeping their palette, the presets of "ColorSet.ini"
// (order, defaults, case, names a section cannot carry, the rewrite), and both commands on the
// live preview: previews then OK equal the last values applied once with one step, Cancel
// gives the native bytes back, Preserve Transparency, and All Frames at 8 bits adjusting each
// frame's own palette with an undo that gives every frame its palette back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "commands/brights.h"
#include "services/kvsettings.h"
#include "shell/context.h"
#include "tests/commands/image_fixtures.h"
#include "tests/raster/command_fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

const auto* const workFolder = ::testing::AddGlobalTestEnvironment(new TPrivateWorkFolder("kv_brights"));

uint32_t Adjusted(const TBrightParams& P, uint32_t Colour)
{
    TDIBSurface s;
    s.SetSize(1, 1, 24);
    s.SetPixel(0, 0, Colour);
    TBrightTables t;
    t.Update(P);
    t.Apply(s, false);
    return s.GetPixel(0, 0);
}

std::string ReadFile(const std::string& Name)
{
    std::ifstream in(Name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(AdjustColor, TablesFollowTheBuildersOnChosenColours)
{
    struct TCase {
        const char* Name;
        TBrightParams Params;
        uint32_t In, Out;  // 0xRRGGBB
    };
    auto with = [](auto Set) {
        TBrightParams p;
        Set(p);
        return p;
    };
    const TCase cases[] = {
        // i + (128 * (255 - i)) shr 8
        {"lighter", with([](TBrightParams& p) { p.Brightness = 128; }), 0x6400FF, 0xB17FFF},
        // i - (128 * i) shr 8
        {"darker", with([](TBrightParams& p) { p.Brightness = -128; }), 0x6400FF, 0x320080},
        // above 127: i + 64 * (i - 128) div 256; below: i - 64 * (128 - i) div 256
        {"contrast", with([](TBrightParams& p) { p.Contrast = 64; }), 0xC83280, 0xDA1F80},
        // Round(255 * (i / 255) ^ (1 / 2))
        {"gamma 2", with([](TBrightParams& p) { p.Gamma = 20000; }), 0x4000FF, 0x8000FF},
        // each channel its own offset, clamped; 256 adds 255
        {"channels", with([](TBrightParams& p) { p.Red = 10, p.Green = -20, p.Blue = 256; }), 0xFA0A00, 0xFF00FF},
        // lightness first, then contrast: 100 -> 177 -> 177 + 64 * 49 div 256
        {"chained", with([](TBrightParams& p) { p.Brightness = 128, p.Contrast = 64; }), 0x646464, 0xBDBDBD},
        {"neutral", TBrightParams{}, 0x123456, 0x123456},
        // saturation 0: every channel its grey
        {"grey", with([](TBrightParams& p) { p.Saturation = 0; }), 0x3060C0, 0x707070},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Adjusted(c.Params, c.In), c.Out) << c.Name;
}

TEST(AdjustColor, OnlySaturationOrNothingAndTheGammaLabel)
{
    // Saturation alone leaves a grey pixel grey and makes colours grey at 0.
    TBrightParams p;
    p.Saturation = 0;
    for (uint32_t c : {0x102030u, 0xFF0000u, 0x00FF00u}) {
        const uint32_t g = Adjusted(p, c);
        EXPECT_EQ(g >> 16, (g >> 8) & 255) << std::hex << c;
        EXPECT_EQ(g >> 16, g & 255) << std::hex << c;
    }
    TBrightTables t;
    EXPECT_TRUE(t.TablesNeutral());
    t.Update(p);
    EXPECT_TRUE(t.TablesNeutral());
    // The gamma bar's ends build valid tables.
    for (int gamma : {1, 50000}) {
        p.Gamma = gamma;
        t.Update(p);
        EXPECT_FALSE(t.TablesNeutral());
        const TToneTable chained = t.Chained(0);
        EXPECT_EQ(chained[0], 0);
    }
    struct TLabel {
        int Position;
        const char* Text;
    };
    for (const TLabel& l : {TLabel{1, "0.0001"}, TLabel{50000, "5"}, TLabel{10000, "1"}, TLabel{12345, "1.2345"},
                            TLabel{5000, "0.5"}})
        EXPECT_EQ(GammaText(l.Position), l.Text);
    // Out-of-range positions are held at the bars' ends.
    TBrightParams wild;
    wild.Brightness = 999;
    wild.Gamma = 0;
    wild.Saturation = -5;
    const TBrightParams held = ClampBrightParams(wild);
    EXPECT_EQ(held.Brightness, 255);
    EXPECT_EQ(held.Gamma, 1);
    EXPECT_EQ(held.Saturation, 0);
}

TEST(AdjustColor, APaletteLayerThroughACopyKeepsItsPalette)
{
    TDIBSurface s;
    s.SetSize(4, 1, 8);
    GreyRamp(s);
    for (int x = 0; x < 4; ++x)
        s.SetPixel(x, 0, uint32_t(x * 60));
    const TColorTable palette = s.ColorTable;
    TBrightParams p;
    p.Brightness = 255;  // i + (255 x (255 - i)) shr 8: 0, 60, 120 and 180 become 254
    TBrightTables t;
    t.Update(p);
    TDIBSurface copy;
    copy.AssignSurface(s);
    t.Apply(copy, true);
    EXPECT_EQ(copy.ColorTable, palette);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(copy.GetPixel(x, 0), 254u);
    // Without the copy the colour table changes and the indexes stay.
    t.Apply(s, false);
    EXPECT_NE(s.ColorTable, palette);
    EXPECT_EQ(s.GetPixel(1, 0), 60u);
}

TEST(AdjustColorPresets, FileOrderDefaultsCaseAndNamesASectionCannotCarry)
{
    TempDir dir("colorset");
    const std::string file = dir.File("ColorSet.ini");
    {
        std::ofstream out(file, std::ios::binary);
        out << "[Warm]\r\nRed=20\r\nBlue=-10\r\n[soft]\r\nContrast=-30\r\nGamma=12000\r\nSaturation=200\r\n";
    }
    TBrightPresets presets;
    presets.Load(file);
    ASSERT_EQ(presets.Items.size(), 2u);
    EXPECT_EQ(presets.Items[0].Name, "Warm");
    EXPECT_EQ(presets.Items[0].Values.Red, 20);
    EXPECT_EQ(presets.Items[0].Values.Blue, -10);
    EXPECT_EQ(presets.Items[0].Values.Gamma, 10000) << "missing keys are neutral";
    EXPECT_EQ(presets.Items[0].Values.Saturation, 256);
    EXPECT_EQ(presets.Items[1].Values.Gamma, 12000);

    TBrightParams v;
    v.Brightness = 7;
    // " Soft" differs from "soft" untrimmed: a new preset; "SOFT" is "soft".
    ASSERT_TRUE(presets.SaveAs(" Soft", v));
    EXPECT_EQ(presets.Items.size(), 3u);
    ASSERT_TRUE(presets.SaveAs("SOFT", v));
    EXPECT_EQ(presets.Items.size(), 3u);
    EXPECT_EQ(presets.Items[1].Name, "soft");
    EXPECT_EQ(presets.Items[1].Values.Brightness, 7);
    // Names that would break the file are refused, as is an empty one.
    for (const char* bad : {"", "   ", "a]b", "[x", "two\nlines", "cr\rhere"})
        EXPECT_FALSE(presets.SaveAs(bad, v)) << bad;
    EXPECT_EQ(presets.Items.size(), 3u);
    EXPECT_FALSE(presets.Remove("nothing"));
    ASSERT_TRUE(presets.Remove("warm"));

    // The file is rewritten as a whole: the deleted preset's section goes.
    presets.Save(file);
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.find("[Warm]"), std::string::npos) << text;
    TBrightPresets again;
    again.Load(file);
    ASSERT_EQ(again.Items.size(), 2u);
    EXPECT_EQ(again.Items[0].Name, "soft");
    EXPECT_EQ(again.Items[0].Values, presets.Items[0].Values);
    EXPECT_EQ(again.Items[1].Name, "Soft") << "the section name is read trimmed";

    // A missing file gives no presets; saving creates it.
    TBrightPresets none;
    none.Load(dir.File("missing.ini"));
    EXPECT_TRUE(none.Items.empty());
}

// ---- The commands ------------------------------------------------------------------------

namespace {

TBrightParams Bright(int Brightness, int Saturation = 256)
{
    TBrightParams p;
    p.Brightness = Brightness;
    p.Saturation = Saturation;
    return p;
}

// Image > Adjust Color with the previews of Shown, then OK (or Cancel) with Final.
void AdjustLayer(TDoc& Doc, TRecordingHost& Host, std::initializer_list<TBrightParams> Shown,
                 const TBrightParams& Final, bool Ok, bool Preserve = true)
{
    TLivePreview session;
    ASSERT_TRUE(BeginAdjustLayer(Doc.C, Host, session));
    TBrightTables tables;
    for (const TBrightParams& p : Shown) {
        tables.Update(p);
        PreviewAdjustLayer(session, TAdjustValues{&tables, Preserve}, Host);
    }
    tables.Update(Final);
    FinishAdjustLayer(Doc.C, Host, session, TAdjustValues{&tables, Preserve}, Ok);
}

}  // namespace

TEST(AdjustColorCommand, PreviewsThenOkEqualTheLastValuesOnceAndCancelGivesTheBytesBack)
{
    for (int depth : LayerDepths) {
        SCOPED_TRACE(depth);
        TDoc direct(depth), doc(depth);
        TRecordingHost host;
        AdjustLayer(direct, host, {}, Bright(90, 100), true);
        const std::string before = NativeBytes(doc.D);
        AdjustLayer(doc, host, {Bright(-200), Bright(40, 0), Bright(255)}, Bright(90, 100), false);
        EXPECT_EQ(NativeBytes(doc.D), before) << "Cancel";
        EXPECT_EQ(doc.D.GetUndoCount(), 0);
        AdjustLayer(doc, host, {Bright(-200), Bright(40, 0), Bright(255)}, Bright(90, 100), true);
        EXPECT_EQ(doc.D.GetUndoCount(), 1);
        EXPECT_EQ(NativeBytes(doc.D), NativeBytes(direct.D));
        if (depth > 8) {
            EXPECT_NE(NativeBytes(doc.D), before);
        }
        ExpectUndoThenRedo(doc.D, before, "adjust colour");
    }
}

TEST(AdjustColorCommand, PreserveTransparencyKeepsTheTransparentPixels)
{
    for (bool preserve : {true, false}) {
        TDoc doc(24);
        TCustomLayer& l = doc.Layer(0, 1);
        const uint32_t key = l.GetSurface()->GetPixel(2, 1);
        l.SetTransColor(key);
        TRecordingHost host;
        AdjustLayer(doc, host, {Bright(100)}, Bright(100), true, preserve);
        EXPECT_EQ(l.GetSurface()->GetPixel(2, 1) == key, preserve);
        EXPECT_NE(l.GetSurface()->GetPixel(3, 1), Val(24, 3, 1, 2));
    }
}

TEST(AdjustColorCommand, TheFloatingSelectionChangesUnderTheLiftsStep)
{
    TSettingsGuard settings;
    TDoc doc(24);
    TFastLayerList& s = *doc.C.ActiveLayers;
    s.Selection->SelectRect(TRect{1, 1, 4, 3});
    s.SetSelectionActive(true);
    TRecordingHost host;
    {
        TLivePreview session;
        ASSERT_TRUE(BeginAdjustLayer(doc.C, host, session));
    }
    ASSERT_EQ(doc.D.GetUndoCount(), 1);  // the lift's
    TCustomLayer& floating = *s.GetLayer(s.IndexOfFloating(0));
    const std::vector<uint32_t> lifted = Pixels(*floating.GetSurface());
    s.FloatChanged = false;
    // Cancel after previews: the floating pixels as they were.
    AdjustLayer(doc, host, {Bright(100)}, Bright(100), false);
    EXPECT_EQ(Pixels(*floating.GetSurface()), lifted);
    EXPECT_FALSE(s.FloatChanged);
    // OK with Preview never run: the final values still apply, without a step.
    AdjustLayer(doc, host, {}, Bright(-100), true);
    EXPECT_NE(Pixels(*floating.GetSurface()), lifted);
    EXPECT_TRUE(s.FloatChanged);
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
}

TEST(AdjustColorCommand, AllFramesPreviewTheCurrentFrameAndApplyToEveryFrameOnce)
{
    TSettingsGuard settings;
    LayerEditInvisibleLayer = 0;
    TDoc doc(24, 3, 2);
    doc.Layer(2, 0).Visible = false;
    doc.Point(1, 1);
    const std::string before = NativeBytes(doc.D);
    const std::vector<uint32_t> frame0 = Pixels(*doc.Layer(0, 1).GetSurface());
    TRecordingHost host;
    TLivePreview session;
    bool registered = false;
    EXPECT_TRUE(BeginAdjustAllFrames(doc.C, session, registered)) << "Preserve Transparency shows";
    ASSERT_TRUE(registered);
    TBrightTables tables;
    tables.Update(Bright(80));
    PreviewAdjustAllFrames(doc.C, session, TAdjustValues{&tables, true}, host);
    EXPECT_NE(Pixels(*doc.Layer(1, 1).GetSurface()), Pixels(*TDoc(24, 3, 2).Layer(1, 1).GetSurface()));
    EXPECT_EQ(Pixels(*doc.Layer(0, 1).GetSurface()), frame0) << "only the current frame previews";
    ASSERT_TRUE(FinishAdjustAllFrames(doc.C, host, session, TAdjustValues{&tables, true}, true));
    EXPECT_EQ(doc.D.GetUndoCount(), 1);
    // Every visible layer of every frame once; the hidden one keeps its pixels.
    TDoc fresh(24, 3, 2);
    for (int f = 0; f < 3; ++f)
        for (int n = 0; n < 2; ++n) {
            TDIBSurface expected;
            expected.AssignSurface(*fresh.Layer(f, n).GetSurface());
            if (!(f == 2 && n == 0))
                tables.Apply(expected, false);
            EXPECT_EQ(Pixels(*doc.Layer(f, n).GetSurface()), Pixels(expected)) << f << "," << n;
        }
    ExpectUndoThenRedo(doc.D, before, "all frames");
}

TEST(AdjustColorCommand, AllFramesAtEightBitsAdjustEachFramesOwnPaletteAndUndoGivesThemBack)
{
    TDoc doc(8, 2, 1);
    // Frame 1 has a palette of its own.
    TFastLayerList& s1 = *doc.D.GetFrame(1)->Layers;
    s1.Base->Surface->InvertColors();
    s1.SyncLayerPalettes();
    doc.D.SyncPal = false;
    const TColorTable p0 = doc.D.GetFrame(0)->Layers->Base->Surface->ColorTable, p1 = s1.Base->Surface->ColorTable;
    const std::vector<uint32_t> pixels = Pixels(*doc.Layer(1, 0).GetSurface());
    const std::string before = NativeBytes(doc.D);
    TRecordingHost host;
    TLivePreview session;
    bool registered = false;
    EXPECT_FALSE(BeginAdjustAllFrames(doc.C, session, registered)) << "no Preserve Transparency at 8 bits";
    ASSERT_TRUE(registered);
    TBrightTables tables;
    tables.Update(Bright(60));
    PreviewAdjustAllFrames(doc.C, session, TAdjustValues{&tables, false}, host);
    ASSERT_TRUE(FinishAdjustAllFrames(doc.C, host, session, TAdjustValues{&tables, false}, true));
    EXPECT_TRUE(host.Palette);
    // Each frame's own palette, adjusted.
    auto adjusted = [&](const TColorTable& Table) {
        TDIBSurface s;
        s.SetSize(1, 1, 8);
        s.ColorTable = Table;
        s.ApplyColorTable();
        tables.Apply(s, false);
        return s.ColorTable;
    };
    EXPECT_EQ(doc.D.GetFrame(0)->Layers->Base->Surface->ColorTable, adjusted(p0));
    EXPECT_EQ(s1.Base->Surface->ColorTable, adjusted(p1));
    EXPECT_EQ(doc.Layer(1, 0).GetSurface()->ColorTable, adjusted(p1)) << "the layers take their frame's palette";
    EXPECT_EQ(Pixels(*doc.Layer(1, 0).GetSurface()), pixels) << "the indexes stay";
    ExpectUndoThenRedo(doc.D, before, "palettes");
}

TEST(AdjustColorCommand, AllFramesCancelAfterPreviewsChangesNothing)
{
    for (int depth : {8, 24}) {
        TDoc doc(depth, 2, 2);
        const std::string before = NativeBytes(doc.D);
        TRecordingHost host;
        TLivePreview session;
        bool registered = false;
        BeginAdjustAllFrames(doc.C, session, registered);
        TBrightTables tables;
        for (int b : {50, -50, 120}) {
            tables.Update(Bright(b));
            PreviewAdjustAllFrames(doc.C, session, TAdjustValues{&tables, true}, host);
        }
        EXPECT_FALSE(FinishAdjustAllFrames(doc.C, host, session, TAdjustValues{&tables, true}, false));
        EXPECT_EQ(NativeBytes(doc.D), before) << depth;
        EXPECT_EQ(doc.D.GetUndoCount(), 0);
    }
}
