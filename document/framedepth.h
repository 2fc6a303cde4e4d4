// The colour depth of a whole document: every layer of every frame converted to another
// depth or colour count, keeping one palette for all layers of a frame (and for all frames
// when the document shares one palette) by converting their pixels together as one picture.
#pragma once

#include <functional>

namespace kv {

class TFrameList;

// Method is the conversion kind of TDIBSurface::ConvertDepth, MaxIndex the highest palette
// index the result may use. Progress (may be empty) receives a percentage. No undo step is
// recorded. Alpha planes and the layers' other properties stay; transparent colours name
// the converted colour nearest to their old colour.
void ConvertFrameListDepth(TFrameList& Document, int Method, int Depth, int MaxIndex, bool Dither,
                           const std::function<void(int Percent)>& Progress = {});

}  // namespace kv
