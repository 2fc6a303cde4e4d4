// Layer > Combine Visible and Layer > Combine Down on a document: their enabling rules, the
// layers each frame combines, and the command that records the whole change as one step.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kv {

class TFastLayerList;
class TFrameList;
class TLayerCombineUndo;

struct TCombineOptions {
    bool DeleteOriginals = true;
    // A result with an alpha channel over the document's background colour (above 8 bits only).
    bool MakeAlpha = false;
};

// Combine Visible: a stack not in selection mode with at least two visible layers.
bool CanCombineVisible(const TFastLayerList* Stack);
// Combine Down: a stack not in selection mode, the current row above the bottom, it and the
// layer below it visible, and exactly one marked frame.
bool CanCombineDown(const TFastLayerList* Stack, int CurRow, int MarkedCount);

// The frames' parts of a combination (each frame's receiving layer and the layers it takes);
// the step is not run. Combine Visible leaves out frames with fewer than two visible layers and
// takes as receiving layer the one nearest the current layer by name and place, the lowest
// visible one when that is hidden. Marks are frame indexes; fewer than two mean the current
// frame. Null when there is nothing to combine or an index names nothing.
std::unique_ptr<TLayerCombineUndo> MakeCombineStep(TFrameList& Document, int CurFrame, int CurRow,
                                                   const std::vector<int>& Marked, bool Down,
                                                   const TCombineOptions& Options);
// Combines and records the step (an error leaves the document as it was and passes on); the
// row of the current frame to make current afterwards (the first layer with the result's name,
// else 0), or -1 when nothing was combined.
int CombineLayers(TFrameList& Document, int CurFrame, int CurRow, const std::vector<int>& Marked, bool Down,
                  const TCombineOptions& Options);

}  // namespace kv
