// The preview panel's view rectangle, window fit, panning and command rules.
#include "commands/previewcmds.h"

#include <algorithm>
#include <climits>

#include "document/cgs_frames.h"

namespace kv {

namespace {

// Box pixels as image pixels at Zoom percent (a zoom below 1 counts as 1).
int BoxToImage(int64_t Pixels, int Zoom) { return int(std::clamp<int64_t>(Pixels * 100 / std::max(1, Zoom), INT32_MIN, INT32_MAX)); }

}  // namespace

// Both sides are multiplied in 64 bits and capped at INT32_MAX, so a huge tiled image can't wrap
// to a negative size. The view, fit and pan functions below all take their image size from here
// and so agree on the tripled bounds.
TPoint PreviewImageSize(int ImageWidth, int ImageHeight, bool Tile)
{
    const int f = Tile ? 3 : 1;
    return TPoint{int(std::min<int64_t>(int64_t(ImageWidth) * f, INT32_MAX)),
                  int(std::min<int64_t>(int64_t(ImageHeight) * f, INT32_MAX))};
}

TRect PreviewViewRect(int ImageWidth, int ImageHeight, bool Tile, int BoxWidth, int BoxHeight, int Zoom,
                      TPoint Centre)
{
    const TPoint size = PreviewImageSize(ImageWidth, ImageHeight, Tile);
    const int w = size.X, h = size.Y;
    // For an image 1000 wide and a box 300 wide at 200 percent, vw is 150. Centre.X 40 would put
    // left at -35, which becomes 0, and Centre.X 980 would put it at 905, which becomes 850, so
    // the view never leaves the image.
    const int vw = std::clamp(BoxToImage(BoxWidth, Zoom), 0, w);
    const int vh = std::clamp(BoxToImage(BoxHeight, Zoom), 0, h);
    const int left = vw < w ? std::max(0, std::min(w - vw, Centre.X - vw / 2)) : 0;
    const int top = vh < h ? std::max(0, std::min(h - vh, Centre.Y - vh / 2)) : 0;
    return TRect{left, top, left + vw, top + vh};
}

TPoint PreviewFitClientSize(int ImageWidth, int ImageHeight, bool Tile, int Zoom, int MinWidth, int MinHeight)
{
    const TPoint size = PreviewImageSize(ImageWidth, ImageHeight, Tile);
    // The division truncates, so 33 pixels at 150 percent give 49. The minimum is applied after
    // scaling, for each side on its own.
    const auto scaled = [Zoom](int V) { return int(std::min<int64_t>(int64_t(V) * Zoom / 100, INT32_MAX)); };
    return TPoint{std::max(MinWidth, scaled(size.X)), std::max(MinHeight, scaled(size.Y))};
}

TRect PreviewPanRect(const TRect& View, int ImageWidth, int ImageHeight, bool Tile, int BoxWidth, int BoxHeight,
                     int Zoom, TPoint& Last, TPoint Now)
{
    const TPoint size = PreviewImageSize(ImageWidth, ImageHeight, Tile);
    // Unlike in PreviewViewRect, these are not capped at the image. When the box is larger, size.X
    // - vw is negative and the outer max brings Left back to 0.
    const int vw = BoxToImage(BoxWidth, Zoom), vh = BoxToImage(BoxHeight, Zoom);
    TRect r = View;
    // At 400 percent a move of 3 box pixels gives 0, so Last stays where it is and slow moves add
    // up until they make a whole image pixel.
    const int dx = BoxToImage(int64_t(Now.X) - Last.X, Zoom);
    const int dy = BoxToImage(int64_t(Now.Y) - Last.Y, Zoom);
    if (dx != 0) {
        // Subtracting makes the image follow the mouse. Last advances even when the edge stops the
        // view, so dragging back takes effect at once.
        r.Left = std::max(0, std::min(size.X - vw, r.Left - dx));
        Last.X = Now.X;
    }
    if (dy != 0) {
        r.Top = std::max(0, std::min(size.Y - vh, r.Top - dy));
        Last.Y = Now.Y;
    }
    r.Right = r.Left + std::min(vw, size.X);
    r.Bottom = r.Top + std::min(vh, size.Y);
    return r;
}

bool PreviewPlayEnabled(bool HasActiveWindow, bool Paused, const TFrameList* Playing, const TFrameList* Active)
{
    return HasActiveWindow && (Paused || Playing != Active);
}

bool PreviewPauseEnabled(bool HasActiveWindow, bool Paused) { return HasActiveWindow && !Paused; }

bool DeleteRepeatSectionEnabled(const TFrameList* Document)
{
    return Document && (Document->LoopStart > 0 || Document->LoopEnd >= 0);
}

void DeleteRepeatSection(TFrameList& Document)
{
    Document.LoopStart = 0;
    Document.LoopEnd = -1;
}

// ---- The repeat section dialog ----------------------------------------------------------

TRepeatSection::TRepeatSection(TFrameList& ADocument)
    : Document(ADocument), OldStart(ADocument.LoopStart), OldEnd(ADocument.LoopEnd)
{
}

int TRepeatSection::StartCell() const
{
    const int last = Document.GetCount() - 1;
    // An empty document gives last = -1. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp requires.
    return std::clamp(OldStart, 0, std::max(0, last));
}

int TRepeatSection::EndCell() const
{
    const int last = std::max(0, Document.GetCount() - 1);
    return OldEnd < 0 ? last : std::min(OldEnd, last);
}

// The choice goes straight into the document while the dialog is open, and Close(false) is what
// takes it back.
void TRepeatSection::ChooseStart(int Index) { Document.LoopStart = std::max(0, Index); }

void TRepeatSection::ChooseEnd(int Index, bool Last) { Document.LoopEnd = Last ? -1 : std::max(0, Index); }

void TRepeatSection::Close(bool Ok)
{
    // After OK the document already holds the choices. Otherwise the saved values return exactly,
    // including an end of -1, which EndCell shows as the last cell.
    if (Ok)
        return;
    Document.LoopStart = OldStart;
    Document.LoopEnd = OldEnd;
}

}  // namespace kv
