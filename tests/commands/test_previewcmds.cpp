// The preview panel's arithmetic: the view rectangle around the image window's centre, tile
// mode, the fitted window, panning that stays inside the image, the play and section rules,
// and the repeat section dialog's keeping and restoring of the section.
#include <gtest/gtest.h>

#include "commands/previewcmds.h"
#include "document/cgs.h"

using namespace kv;

namespace {

void AddFrames(TFrameList& Doc, int Count)
{
    for (int i = 0; i < Count; ++i) {
        TFrame* f = Doc.AddFrame(false);
        if (i == 0)
            f->Layers->SetSize(4, 4, 24);
    }
}

}  // namespace

TEST(PreviewViewRect, ShowsWhatFitsAroundTheCentreClampedToTheImage)
{
    struct Case {
        int W, H;
        bool Tile;
        int BoxW, BoxH, Zoom;
        TPoint Centre;
        TRect Expected;
    } cases[] = {
        {256, 256, false, 160, 120, 200, {128, 128}, {88, 98, 168, 158}},  // 80 x 60 around the centre
        {256, 256, false, 160, 120, 200, {5, 3}, {0, 0, 80, 60}},          // clamped at the top-left
        {256, 256, false, 160, 120, 200, {255, 250}, {176, 196, 256, 256}},  // and at the bottom-right
        {40, 30, false, 160, 120, 200, {20, 15}, {0, 0, 40, 30}},           // smaller than the box: whole
        {40, 30, true, 160, 120, 200, {60, 45}, {20, 15, 100, 75}},         // tiled: 120 x 90 counts
        {256, 256, false, 160, 120, 25, {128, 128}, {0, 0, 256, 256}},      // 640 x 480 > image
        {256, 256, false, 0, 0, 100, {128, 128}, {128, 128, 128, 128}},     // no box: empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewViewRect(c.W, c.H, c.Tile, c.BoxW, c.BoxH, c.Zoom, c.Centre), c.Expected)
            << c.W << "x" << c.H << " tile " << c.Tile << " zoom " << c.Zoom << " at " << c.Centre.X << "," << c.Centre.Y;
}

TEST(PreviewFitClientSize, TheImageAtTheZoomTripledWhenTiledAndNeverBelowTheMinimum)
{
    EXPECT_EQ(PreviewFitClientSize(64, 32, false, 200, 32, 32), (TPoint{128, 64}));
    EXPECT_EQ(PreviewFitClientSize(64, 32, true, 200, 32, 32), (TPoint{384, 192}));
    EXPECT_EQ(PreviewFitClientSize(8, 4, false, 100, 32, 32), (TPoint{32, 32}));
    EXPECT_EQ(PreviewFitClientSize(64, 32, false, 50, 32, 10), (TPoint{32, 16}));
}

TEST(PreviewPanRect, MovesAgainstTheMouseAndNeverBeyondTheEdges)
{
    // 256 x 256 at 200 % in a 160 x 120 box: 80 x 60 visible.
    TRect view{88, 98, 168, 158};
    TPoint last{50, 50};
    // 10 box pixels right are 5 image pixels: the view moves 5 left.
    view = PreviewPanRect(view, 256, 256, false, 160, 120, 200, last, TPoint{60, 50});
    EXPECT_EQ(view, (TRect{83, 98, 163, 158}));
    EXPECT_EQ(last, (TPoint{60, 50}));
    // One box pixel is no image pixel: nothing moves and the point stays for the next move.
    view = PreviewPanRect(view, 256, 256, false, 160, 120, 200, last, TPoint{61, 51});
    EXPECT_EQ(view, (TRect{83, 98, 163, 158}));
    EXPECT_EQ(last, (TPoint{60, 50}));
    // Far drags stop at the edges.
    view = PreviewPanRect(view, 256, 256, false, 160, 120, 200, last, TPoint{2000, 2000});
    EXPECT_EQ(view, (TRect{0, 0, 80, 60}));
    view = PreviewPanRect(view, 256, 256, false, 160, 120, 200, last, TPoint{-3000, -3000});
    EXPECT_EQ(view, (TRect{176, 196, 256, 256}));
    // Tiled, the tripled image bounds the drag.
    last = TPoint{0, 0};
    view = PreviewPanRect(TRect{0, 0, 80, 60}, 256, 256, true, 160, 120, 200, last, TPoint{-5000, -5000});
    EXPECT_EQ(view, (TRect{688, 708, 768, 768}));
    // An image smaller than the box stays whole at the origin.
    last = TPoint{0, 0};
    view = PreviewPanRect(TRect{0, 0, 40, 30}, 40, 30, false, 160, 120, 200, last, TPoint{-50, 70});
    EXPECT_EQ(view, (TRect{0, 0, 40, 30}));
}

TEST(PreviewRules, PlayPauseAndDeleteSection)
{
    TFrameList a, b;
    EXPECT_TRUE(PreviewPlayEnabled(true, true, &a, &a));
    EXPECT_FALSE(PreviewPlayEnabled(true, false, &a, &a));  // the active document plays
    EXPECT_TRUE(PreviewPlayEnabled(true, false, &b, &a));
    EXPECT_FALSE(PreviewPlayEnabled(false, true, &a, &a));
    EXPECT_FALSE(PreviewPauseEnabled(true, true));  // already paused
    EXPECT_TRUE(PreviewPauseEnabled(true, false));
    EXPECT_FALSE(PreviewPauseEnabled(false, false));

    EXPECT_FALSE(DeleteRepeatSectionEnabled(nullptr));
    EXPECT_FALSE(DeleteRepeatSectionEnabled(&a));
    a.LoopEnd = 0;
    EXPECT_TRUE(DeleteRepeatSectionEnabled(&a));
    a.LoopEnd = -1;
    a.LoopStart = 2;
    EXPECT_TRUE(DeleteRepeatSectionEnabled(&a));
    a.LoopEnd = 3;
    DeleteRepeatSection(a);
    EXPECT_EQ(a.LoopStart, 0);
    EXPECT_EQ(a.LoopEnd, -1);
    EXPECT_FALSE(DeleteRepeatSectionEnabled(&a));
}

TEST(RepeatSection, ChoicesApplyAtOnceAndCancelRestoresThem)
{
    TFrameList doc;
    AddFrames(doc, 5);
    doc.LoopStart = 1;
    doc.LoopEnd = 3;
    {
        TRepeatSection s(doc);
        EXPECT_EQ(s.StartCell(), 1);
        EXPECT_EQ(s.EndCell(), 3);
        EXPECT_FALSE(s.LastChecked());
        s.ChooseStart(2);
        EXPECT_EQ(doc.LoopStart, 2);  // the preview follows while the dialog is open
        s.ChooseEnd(4, false);
        EXPECT_EQ(doc.LoopEnd, 4);
        s.Close(false);
        EXPECT_EQ(doc.LoopStart, 1);
        EXPECT_EQ(doc.LoopEnd, 3);
    }
    {
        // Last Frame stores -1, so that frames added later are inside the section.
        TRepeatSection s(doc);
        s.ChooseEnd(4, true);
        s.Close(true);
        EXPECT_EQ(doc.LoopEnd, -1);
        AddFrames(doc, 1);
        TRepeatSection again(doc);
        EXPECT_TRUE(again.LastChecked());
        EXPECT_EQ(again.EndCell(), 5);
    }
    {
        // Sections past the frames show the last frame.
        doc.LoopStart = 9;
        doc.LoopEnd = 12;
        TRepeatSection s(doc);
        EXPECT_EQ(s.StartCell(), 5);
        EXPECT_EQ(s.EndCell(), 5);
    }
}
