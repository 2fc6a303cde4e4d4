// GIFImage size reduction: tidied tables, pixels that repeat the earlier frame made
// transparent, transparent borders cropped and blocks nothing needs dropped.
#include <algorithm>

#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"
#include "formats/gifimage_private.h"

namespace kv {
namespace {

// Shrinks a GIF without changing how it plays: an option mask picks stages that run in a fixed
// order over the image's frames. The stages share the frames' index bytes, colour tables and
// graphic controls, so what one stage settles decides what the next may do. Disposal methods are
// simplified first, then pixels repeating an earlier frame become transparent, then the
// transparent borders this leaves are cropped, and last the extensions and frames that have become
// useless go. The two frame methods do the pixel work; the image method orders them, under the
// painter lock.
int DisposalOf(const TGIFSubImage& Frame)
{
    const TGIFGraphicControlExtension* g = Frame.GetGraphicControl();
    return g ? g->DisposalMethod() : 0;
}

// A linear search of the frame's pixels. Index is cut to a byte, so it must lie in 0 to 255: 256
// would search for 0.
bool UsesIndex(const TGIFSubImage& Frame, int Index)
{
    return std::find(Frame.Data.begin(), Frame.Data.end(), uint8_t(Index)) != Frame.Data.end();
}

TGIFGraphicControlExtension& EnsureGraphicControl(TGIFSubImage& Frame)
{
    // The return below dereferences GetGraphicControl, so it relies on Append making the new
    // extension the frame's graphic control.
    if (!Frame.GetGraphicControl()) {
        auto g = std::make_unique<TGIFGraphicControlExtension>(&Frame);
        Frame.Extensions.Append(std::move(g));
    }
    return *Frame.GetGraphicControl();
}

}  // namespace

// Compares the two frames where their rectangles overlap and gives each pixel of equal colour this
// frame's transparent index, so that Earlier shows through. Earlier must still hold its own
// colours: pixels already blanked there are skipped, which is why the caller works from the last
// frame back.
void TGIFSubImage::BlankUnchanged(TGIFSubImage& Earlier)
{
    if (HasNoPixels() || Earlier.HasNoPixels())
        return;
    // Disposals 2 and 3 take the earlier frame off the canvas before this one is drawn, so nothing
    // of it could show through.
    const int ed = DisposalOf(Earlier);
    if (ed == 2 || ed == 3)
        return;
    const TRect common = IntersectRect(FrameRect(), Earlier.FrameRect());
    if (common.IsEmpty())
        return;
    TGIFColorMap& mine = EffectiveTable();
    TGIFColorMap& theirs = Earlier.EffectiveTable();
    const bool transparent = transparent_ && graphicControl_;
    int target = transparent ? graphicControl_->TransparentIndex() : -1;
    // A frame without transparency may need a new table entry, and a pixel byte cannot address
    // more than 256 of them.
    if (!transparent) {
        const bool local = ColorMap.GetCount() > 0;
        if ((local && ColorMap.GetCount() >= 256) ||
            (!local && (image_->GlobalTable().GetCount() == 0 || image_->GlobalTable().GetCount() >= 256)))
            return;
    }
    const bool earlierTransparent = Earlier.IsTransparent() && Earlier.GetGraphicControl();
    const int et = earlierTransparent ? Earlier.GetGraphicControl()->TransparentIndex() : -1;
    const bool sameTable = &mine == &theirs;
    bool made = false;
    for (int y = common.Top; y < common.Bottom; ++y) {
        // Both rows are addressed from their own frame's corner, as the rectangles are in image
        // coordinates: with top 10 and width 40, y = 12 starts at byte 80. The 64-bit product
        // keeps large frames from overflowing int.
        uint8_t* row = &Data[size_t(int64_t(y - GetTop()) * GetWidth())];
        const uint8_t* prev = &Earlier.Data[size_t(int64_t(y - Earlier.GetTop()) * Earlier.GetWidth())];
        for (int x = common.Left; x < common.Right; ++x) {
            uint8_t& px = row[x - GetLeft()];
            const uint8_t ep = prev[x - Earlier.GetLeft()];
            // A pixel that is already transparent needs no change, and a transparent one in
            // Earlier says nothing about the colour on the canvas there.
            if ((target >= 0 && px == target) || (earlierTransparent && ep == et))
                continue;
            // Equal indices settle it only within one shared table. Otherwise the colours decide,
            // so index 3 here can match index 7 there; indices beyond a table's end are not looked
            // up.
            bool same = sameTable && px == ep;
            if (!same && px < mine.GetCount() && ep < theirs.GetCount())
                same = mine.Entry(px) == theirs.Entry(ep);
            if (!same)
                continue;
            if (target < 0) {
                // The transparent entry, made when the first pixel needs it. Another frame's
                // transparent index in the shared table serves only when this frame never
                // shows that index as a colour.
                if (ColorMap.GetCount() == 0)
                    for (int i = 0; i < image_->Images.GetCount() && target < 0; ++i) {
                        TGIFSubImage* f = image_->Images.GetImage(i);
                        if (f != this && f->IsTransparent() && f->GetGraphicControl() && f->ColorMap.GetCount() == 0 &&
                            !UsesIndex(*this, f->GetGraphicControl()->TransparentIndex()))
                            target = f->GetGraphicControl()->TransparentIndex();
                    }
                if (target < 0)
                    target = mine.AppendColor(0);
                made = true;
            }
            px = uint8_t(target);
        }
    }
    // The flag and index are written once, after the loop; a frame with no matching pixel gets no
    // graphic control and no new entry.
    if (made) {
        TGIFGraphicControlExtension& g = EnsureGraphicControl(*this);
        g.SetTransparentFlag(true);
        g.SetTransparentIndex(target);
    }
    ReleaseBitmap();
    ReleaseMask();
}

// Finds the smallest box holding every non-transparent pixel and cuts the frame down to it, moving
// its position along. A wholly transparent frame is emptied instead, which the caller detects with
// HasNoPixels.
void TGIFSubImage::TrimTransparentBorder()
{
    if (!transparent_ || !graphicControl_ || HasNoPixels())
        return;
    const int t = graphicControl_->TransparentIndex();
    const int w = GetWidth(), h = GetHeight();
    auto opaqueColumn = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (Data[size_t(int64_t(y) * w + x)] != t)
                return true;
        return false;
    };
    int l = 0;
    while (l < w && !opaqueColumn(l))
        ++l;
    if (l == w) {
        Reset();
        ReleaseBitmap();
        ReleaseMask();
        return;
    }
    int r = w - 1;
    while (r > l && !opaqueColumn(r))
        --r;
    // Only columns l to r are scanned; those outside are known to be transparent.
    auto opaqueRow = [&](int y) {
        for (int x = l; x <= r; ++x)
            if (Data[size_t(int64_t(y) * w + x)] != t)
                return true;
        return false;
    };
    int top = 0;
    // Needs no bound: column l holds an opaque pixel, so some row ends the search.
    while (!opaqueRow(top))
        ++top;
    int bottom = h - 1;
    while (bottom > top && !opaqueRow(bottom))
        --bottom;
    // Both ends are inclusive: l = 2 and r = 6 give a width of 5, and a frame at left 20 moves to
    // 22.
    const int nw = r - l + 1, nh = bottom - top + 1;
    std::vector<uint8_t> box(size_t(int64_t(nw) * nh));
    for (int y = 0; y < nh; ++y)
        std::copy_n(&Data[size_t(int64_t(y + top) * w + l)], nw, &box[size_t(int64_t(y) * nw)]);
    const int nl = GetLeft() + l, nt = GetTop() + top;
    Place(nl, nt, nw, nh);
    Data = std::move(box);
    ReleaseBitmap();
    ReleaseMask();
}

// Option bits in order of use: 8 tidies tables, 4 clears idle transparency and disposals, 2 blanks
// repeated pixels, 1 crops, and 4 again drops extensions and empty frames. The last two parameters
// are ignored.
void TGIFImage::ReduceSize(int Options, int ReductionMethod, int, int)
{
    if (GetEmpty())
        return;
    // Painters may be drawing these frames on their own threads, so they are stopped before
    // anything is changed.
    StopPainters();
    std::lock_guard<std::recursive_mutex> lock(painterMutex_);
    // Six stages advance by the starting frame count each, even when frames are dropped on the
    // way: 5 frames give 30 steps, reported as 16, 33, 50, 66, 83 and 100 percent.
    const int total = std::max(1, Images.GetCount() * 6);
    int done = 0;
    auto advance = [&](int Steps) {
        done += Steps;
        Progress(TProgressStage::psRunning, std::min(100, done * 100 / total), false, TRect{}, "Optimizing...");
    };
    Progress(TProgressStage::psStarting, 0, false, TRect{}, "Optimizing...");
    try {
        const int perStage = Images.GetCount();
        if (Options & 8) {
            if (GlobalTable().GetCount() > 0)
                GlobalTable().Tidy();
            for (int i = 0; i < Images.GetCount(); ++i)
                if (Images.GetImage(i)->ColorMap.GetCount() > 0)
                    Images.GetImage(i)->ColorMap.Tidy();
        }
        advance(perStage);
        if (Options & 4) {
            for (int i = 0; i < Images.GetCount(); ++i) {
                TGIFSubImage& f = *Images.GetImage(i);
                if (f.IsTransparent() && f.GetGraphicControl() && !UsesIndex(f, f.GetGraphicControl()->TransparentIndex()))
                    f.GetGraphicControl()->SetTransparentFlag(false);
            }
            // Must come before the blanking stage, which turns away an earlier frame with disposal
            // 2 or 3. Setting 0 here lets the next frame be compared with this one.
            for (int i = 0; i + 1 < Images.GetCount(); ++i) {
                TGIFSubImage& f = *Images.GetImage(i);
                TGIFSubImage& next = *Images.GetImage(i + 1);
                const int d = DisposalOf(f);
                // Only when the next frame covers this frame's whole area, and does not
                // itself go back to what this disposal left, does the disposal no longer show.
                const int nd = DisposalOf(next);
                if (f.GetGraphicControl() && (d == 2 || d == 3) && !next.IsTransparent() && nd <= 2 &&
                    RectsOverlap(f.FrameRect(), next.FrameRect()) &&
                    IntersectRect(f.FrameRect(), next.FrameRect()) == f.FrameRect())
                    f.GetGraphicControl()->SetDisposalMethod(0);
            }
        }
        advance(perStage);
        if (Options & 2)
            for (int c = Images.GetCount() - 1; c >= 1; --c) {
                int b = c - 1;
                // A frame with disposal 3 is undone after it shows, so the canvas is back to what
                // came before it; the walk goes back to the frame that left that picture.
                while (b > 0 && DisposalOf(*Images.GetImage(b)) == 3 && Images.GetImage(b)->GetGraphicControl())
                    --b;
                Images.GetImage(c)->BlankUnchanged(*Images.GetImage(b));
            }
        advance(perStage);
        // Backwards, so that FreeAt does not shift frames still to be visited.
        if (Options & 1)
            for (int c = Images.GetCount() - 1; c >= 0; --c) {
                TGIFSubImage& f = *Images.GetImage(c);
                // A frame with disposal 2 clears its whole rectangle afterwards: cropping it
                // would shrink what it clears.
                if (f.HasNoPixels() || !f.IsTransparent() || DisposalOf(f) == 2)
                    continue;
                const int delay = f.GetGraphicControl() ? f.GetGraphicControl()->DelayTime() : 0;
                f.TrimTransparentBorder();
                if (f.HasNoPixels()) {
                    if (c > 0) {
                        TGIFSubImage& p = *Images.GetImage(c - 1);
                        if (p.IsTransparent() && p.GetGraphicControl())
                            p.GetGraphicControl()->SetDelayTime((p.GetGraphicControl()->DelayTime() + delay) & 0xFFFF);
                    }
                    Images.FreeAt(c);
                }
            }
        advance(perStage);
        if (Options & 4)
            for (int n = Images.GetCount() - 1; n >= 0; --n) {
                TGIFSubImage& f = *Images.GetImage(n);
                // Asked anew for each frame, since frames freed below can turn an animation into a
                // single image.
                const bool animation = Images.GetCount() > 1;
                for (int e = f.Extensions.GetCount() - 1; e >= 0; --e) {
                    TGIFExtension* x = f.Extensions.GetExtension(e);
                    // A loop extension survives only on the first frame of an animation.
                    if (dynamic_cast<TGIFCommentExtension*>(x) || dynamic_cast<TGIFTextExtension*>(x) ||
                        dynamic_cast<TGIFUnknownAppExtension*>(x) ||
                        (dynamic_cast<TGIFAppExtNSLoop*>(x) && !(n == 0 && animation)))
                        f.Extensions.FreeAt(e);
                }
                // Dropped when it no longer has any effect. For a single image delay and disposal
                // do not count: delay 50 with disposal 2 still goes if neither the transparent nor
                // the user input flag is set.
                if (TGIFGraphicControlExtension* g = f.GetGraphicControl())
                    if ((g->DelayTime() == 0 || !animation) && !g->TransparentFlag() && !g->UserInputFlag() &&
                        (g->DisposalMethod() < 2 || !animation))
                        f.Extensions.FreeAt(f.Extensions.IndexOf(g));
                if (f.HasNoPixels() && f.Extensions.GetCount() == 0)
                    Images.FreeAt(n);
            }
        advance(perStage);
        if ((Options & 16) && !(Options & 4) && ReductionMethod == 9)
            RaiseGIFError("Invalid reduction method");
        advance(perStage);
    } catch (...) {
        // Progress listeners get their ending call on failure too, at 0 instead of 100, before the
        // exception travels on.
        Progress(TProgressStage::psEnding, 0, false, TRect{}, "Optimizing...");
        throw;
    }
    for (int i = 0; i < Images.GetCount(); ++i) {
        Images.GetImage(i)->ReleaseBitmap();
        Images.GetImage(i)->ReleaseMask();
    }
    DropBitmap();
    Progress(TProgressStage::psEnding, 100, false, TRect{}, "Optimizing...");
}

}  // namespace kv
