// The preview panel's arithmetic: which part of the image the player shows for a box, a zoom
// and the image window's view centre, the client size of the floating window fitted to the
// image, panning by drag, and the enabled states of the play and repeat-section commands.
#pragma once

#include "platform/types.h"

namespace kv {

class TFrameList;

// The image size the preview counts with: tripled in both directions in tile mode.
TPoint PreviewImageSize(int ImageWidth, int ImageHeight, bool Tile);

// The view rectangle for a box of BoxWidth x BoxHeight at Zoom percent around Centre (an
// image point; in tile mode a point of the middle copy is not shifted): as much as fits,
// centred on Centre and clamped to the (tripled) image.
TRect PreviewViewRect(int ImageWidth, int ImageHeight, bool Tile, int BoxWidth, int BoxHeight, int Zoom,
                      TPoint Centre);

// The client size of the floating preview window fitted to the image: the (tripled) image at
// Zoom percent, at least MinWidth x MinHeight.
TPoint PreviewFitClientSize(int ImageWidth, int ImageHeight, bool Tile, int Zoom, int MinWidth, int MinHeight);

// One mouse move of a drag in the preview box: the view rectangle moves against the mouse by
// the box pixels turned into image pixels, never beyond the image's edges. Last is the point
// the previous move was taken at; it moves on only in the directions that moved.
TRect PreviewPanRect(const TRect& View, int ImageWidth, int ImageHeight, bool Tile, int BoxWidth, int BoxHeight,
                     int Zoom, TPoint& Last, TPoint Now);

// Play: an image window is active and the player is paused or plays another document.
bool PreviewPlayEnabled(bool HasActiveWindow, bool Paused, const TFrameList* Playing, const TFrameList* Active);
// Pause and both Play From commands: an image window is active and the player is not paused.
bool PreviewPauseEnabled(bool HasActiveWindow, bool Paused);
// Delete Repeat Section: a document whose section starts above 0 or ends at 0 or later.
bool DeleteRepeatSectionEnabled(const TFrameList* Document);
// Deletes the repeat section: start 0, end -1 (the last frame).
void DeleteRepeatSection(TFrameList& Document);

// The repeat section dialog's rules: the start and end the document had when it opened come
// back unless it closes with OK; the end is -1 while Last Frame is checked, so that frames
// added later stay inside the section.
class TRepeatSection {
public:
    explicit TRepeatSection(TFrameList& ADocument);
    TFrameList& Document;
    int OldStart = 0;
    int OldEnd = -1;
    // The cells first active: the start and the end (the last frame for -1), limited to the
    // last frame; LastChecked when the end is -1.
    int StartCell() const;
    int EndCell() const;
    bool LastChecked() const { return OldEnd < 0; }
    void ChooseStart(int Index);
    void ChooseEnd(int Index, bool Last);
    void Close(bool Ok);
};

}  // namespace kv
