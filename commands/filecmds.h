// The rules of the File and Capture commands that need no display: Save All over the image
// windows' documents, and the depth of a screen capture.
#pragma once

#include <vector>

namespace kv {

class TDocLife;

// Asks "SaveAll" (OK, Cancel); on OK saves every document in turn with its name and type and
// stops at the first that is not saved. False when asked off or a save did not happen.
bool SaveAllDocuments(const std::vector<TDocLife*>& Documents);

// The depth a capture keeps: the screen's, at most 24 when it is above 24 and DelAlphaOnCapture.
int CaptureDepth(int ScreenDepth, bool DelAlphaOnCapture);

}  // namespace kv
