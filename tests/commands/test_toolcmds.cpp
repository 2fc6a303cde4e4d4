// Choosing each of the 17 tools: the cursor, what happens to a floating selection, a text box,
// the rubber band, the brush outline and the vertices of a half-drawn line or curve.
#include <gtest/gtest.h>

#include <string>

#include "commands/toolcmds.h"
#include "document/cgs.h"

using namespace kv;

namespace {

// An image window that records what choosing a tool did to it.
class TRecordingWindow : public TToolWindow {
public:
    TRecordingWindow()
    {
        Doc.AddFrame(false)->Layers->SetSize(16, 16, 24);
        Layers = Doc.GetFrame(0)->Layers.get();
    }
    TFastLayerList* GetToolLayers() override { return Layers; }
    void HideBrushPreview() override { Log += "hide "; }
    void RefreshView() override { Log += "refresh "; }
    void ClearGuideRect() override { Log += "guide "; }
    void CloseFontDialog() override { Log += "font "; }
    void ClearVertices() override { Log += "vertices "; }

    // A pasted 4 x 4 image floats above layer 0.
    void Float()
    {
        TDIBSurface img;
        img.SetSize(4, 4, 24);
        img.FillRect(TRect{0, 0, 4, 4}, 0xFF0000);
        Layers->PasteImageAsFloating(0, 2, 3, img, nullptr, NoPixelValue);
        ASSERT_TRUE(Layers->SelectionActive);
        ASSERT_GT(Layers->GetCount(), Layers->GetRealCount());
    }

    TFrameList Doc;
    TFastLayerList* Layers;
    std::string Log;
};

}  // namespace

TEST(ToolState, EachToolsCursor)
{
    const int cursors[ToolCount] = {5, 6, 7, 7, 13, 8, 13, 13, 7, 7, 7, 7, 9, 13, -4, 8, 13};
    TToolState tools;
    int shown = 99;
    tools.OnCursor = [&](int C) { shown = C; };
    for (int t = 0; t < ToolCount; ++t) {
        tools.SelectTool(t, nullptr);
        EXPECT_EQ(tools.GetCurrentTool(), t);
        EXPECT_EQ(tools.GetToolCursor(), cursors[t]) << t;
        EXPECT_EQ(shown, cursors[t]) << t;
    }
    EXPECT_EQ(ToolCursor(17), 0);
    EXPECT_EQ(ToolCursor(-1), 0);
}

TEST(ToolState, StartsWithTheMagnifier)
{
    TToolState tools;
    EXPECT_EQ(tools.GetCurrentTool(), ToolMagnifier);
}

// Drawing tools (6..13, 16) commit what floats and end selection mode; the others (0..5, 14,
// 15) keep it floating and leave the rubber band alone while it floats.
TEST(ToolState, FloatingSelectionPerTool)
{
    for (int t = 0; t < ToolCount; ++t) {
        SCOPED_TRACE(t);
        TRecordingWindow w;
        w.Float();
        TToolState tools;
        int previews = 0;
        tools.OnPreviewDirty = [&] { ++previews; };
        tools.SelectTool(t, &w);
        const bool draws = (t >= 6 && t <= 13) || t == 16;
        EXPECT_EQ(w.Layers->SelectionActive, !draws);
        EXPECT_EQ(w.Layers->GetCount() > w.Layers->GetRealCount(), !draws);
        EXPECT_EQ(previews, draws ? 1 : 0);
        EXPECT_EQ(w.Log, draws ? "guide refresh font vertices " : "vertices ");
        if (draws) {
            // The floating pixels went into the layer.
            EXPECT_EQ(w.Layers->GetRealLayer(0)->GetSurface()->GetPixel(2, 3), 0xFF0000u);
            EXPECT_EQ(w.Layers->GetRealLayer(0)->GetSurface()->GetPixel(5, 6), 0xFF0000u);
        }
    }
}

TEST(ToolState, RubberBandWithoutSelection)
{
    for (int t = 0; t < ToolCount; ++t) {
        SCOPED_TRACE(t);
        TRecordingWindow w;
        TToolState tools;
        tools.SelectTool(t, &w);
        const bool draws = (t >= 6 && t <= 13) || t == 16;
        // Every tool clears the guide lines and the vertices when nothing floats.
        EXPECT_EQ(w.Log, draws ? "guide refresh font vertices " : "guide refresh vertices ");
    }
}

TEST(ToolState, TextBoxIsCommittedByDrawingToolsOnly)
{
    for (int t : {ToolText, ToolRectSelection, ToolPen, ToolSplineCurve}) {
        SCOPED_TRACE(t);
        TRecordingWindow w;
        TTextLayer* text = w.Layers->AddTextLayer(0);
        ASSERT_NE(text, nullptr);
        w.Layers->SetSelectionActive(true);
        ASSERT_TRUE(w.Layers->HasTextLayer());
        TToolState tools;
        tools.SelectTool(t, &w);
        const bool draws = t == ToolPen || t == ToolSplineCurve;
        EXPECT_EQ(w.Layers->HasTextLayer(), !draws);
        EXPECT_EQ(w.Log.find("font") != std::string::npos, draws);
    }
}

TEST(ToolState, LeavingThePenHidesTheBrushOutlineFirst)
{
    for (int from : {ToolPen, ToolColorReplacer}) {
        TRecordingWindow w;
        TToolState tools;
        tools.SelectTool(from, nullptr);
        std::string atCursor;
        tools.OnCursor = [&](int) { atCursor = w.Log; };
        tools.SelectTool(ToolMagnifier, &w);
        EXPECT_EQ(atCursor, "hide refresh guide refresh vertices ");
    }
    TRecordingWindow w;
    TToolState tools;
    tools.SelectTool(ToolOval, nullptr);
    tools.SelectTool(ToolMagnifier, &w);
    EXPECT_EQ(w.Log.find("hide"), std::string::npos);
}
