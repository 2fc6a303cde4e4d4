// What File > Properties shows and records: the length text, when the choice of how to make a
// single palette is offered, when merging the colours in use is refused, and the one step OK
// records.
#pragma once

#include <string>

#include "platform/types.h"

namespace kv {

class TFrameList;

struct TImagePropValues {
    bool SinglePalette = false;
    int PaletteSource = 0;  // PaletteModeMerge, PaletteModeMap or PaletteModeTake
    TColor BGColor = 0xFFFFFF;
    bool NoBottomTransparency = false;
};

TImagePropValues ImagePropValuesOf(const TFrameList& Document);
// "%d %s  (%.3f %s)": the frame count, FramesText, the seconds and SecondText.
std::string ImageLengthText(int Frames, double Seconds, const std::string& FramesText, const std::string& SecondText);
// The palette choice shows for a document of 8 bits or less without a single palette, of more
// than one frame, while the single palette box is checked.
bool SyncPaletteChoiceShown(const TFrameList& Document, bool Checked);
// OK is refused when the choice shows, merging is chosen and the colours in use (UsedColors)
// are more than the depth holds.
bool MergeRefused(const TFrameList& Document, bool ChoiceShown, int Source, int UsedColors);
// Records OK as one step (also when nothing changed) and makes it; Redraw tells whether the
// frames must be drawn again (the single palette switched on at 8 bits or less, or the
// background colour or its switch changed). An error leaves the document as it was.
void ApplyImageProps(TFrameList& Document, int CurFrame, const TImagePropValues& Values, bool& Redraw);

}  // namespace kv
