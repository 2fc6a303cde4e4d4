// The load-palette dialog without widgets: the source grid (the loaded palette) with its
// selected range, the destination grid (the image's palette) with the pasted overlay, and the
// All and Undo buttons.
#pragma once

#include "raster/dibformat.h"

namespace kv {

constexpr int PalBoxColumns = 16;

// The cell under (X, Y) of a grid of Count cells of Cell pixels in 16 columns, -1 for none.
int PalBoxHitTest(int X, int Y, int Cell, int Count);

class TLoadPalModel {
public:
    // The image's palette: the destination and the copy Undo gives back.
    void SetDestPalette(const TColorTable& Table, int Count);
    // A loaded palette becomes the source (no selection).
    void SetSource(const TColorTable& Table, int Count);

    // Selecting in the source grid: a press anchors the range at Cell, moves extend it from
    // the anchor, the release ends it.
    void SourcePress(int Cell);
    void SourceMove(int Cell);
    void SourceRelease() { Anchor = -1; }
    // The overlay follows the cursor over the destination while a range is selected.
    void DestMove(int Cell);
    void HideOverlay() { PastePos = -1; }
    // A click with the overlay shown pastes the range from the overlay's place on, cut at the
    // destination's count; true when something was pasted.
    bool DestClick();
    // All: the whole source from entry 0 on (the destination count stays). Undo: the palette
    // handed over at the start.
    void All();
    void Undo();
    bool CanOk() const { return SourceCount > 0; }
    // What destination cell I shows (the overlay's colour over it).
    TRGBQuad DestShown(int I) const;

    TColorTable Source{}, Dest{}, Original{};
    int SourceCount = 0;
    int DestCount = 0;
    int SelStart = 0;
    int SelLength = 0;
    int Anchor = -1;
    int PastePos = -1;
};

}  // namespace kv
