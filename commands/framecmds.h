// The frame commands on a document: adding, inserting and duplicating a frame, deleting the
// marked frames, pasting frames from the clipboard, reversing a run of marked frames, and the
// next and previous frame, with the rules that enable them. The marked frames and the current
// frame come from the frame strip as indexes and are checked against the document; every
// command pushes its undo step before the change and leaves the document as it was when it
// fails.
#pragma once

#include <string>
#include <vector>

#include "raster/dibsfc.h"

namespace kv {

class TFrameList;

// Where a new frame goes: after the last frame, at the current frame's index (left of it),
// or after it.
enum class TFrameInsert { Append, Left, Right };

struct TNewFrameValues {
    std::string Name;
    TPixelKey TransColor = NoPixelValue;
    int Delay = 1000;
    int Disposal = 2;
};

// The values a new frame starts with: a duplicate's from the current frame (its name, or
// "Copy_" and its name when the name holds no frame-number placeholder), an added frame's
// from the settings "DefFrameName" and "DefDelay".
TNewFrameValues NewFrameValues(TFrameList& Document, int CurFrame, bool Duplicate);
int NewFrameIndex(const TFrameList& Document, int CurFrame, TFrameInsert Where);
// Inserts the frame (a copy of CurFrame when Duplicate) at Index with Values; false when
// CurFrame or Index names no place of the document.
bool InsertNewFrame(TFrameList& Document, int CurFrame, int Index, bool Duplicate, const TNewFrameValues& Values);

// Delete and Cut: more than one frame and at least one not marked.
bool FramesDeletable(const TFrameList& Document, const std::vector<int>& Marked);
// Deletes the marked frames; the new current frame's index (min(remaining - 1, CurFrame)),
// or -1 when refused (a mark outside the document, or no frame would be left).
int DeleteMarkedFrames(TFrameList& Document, const std::vector<int>& Marked, int CurFrame);

// Reverse: the marks form one unbroken run of two frames or more (First and Last its ends).
bool CanReverseFrames(const TFrameList& Document, const std::vector<int>& Marked, int& First, int& Last);
bool ReverseMarkedFrames(TFrameList& Document, const std::vector<int>& Marked);

// The frame Next (or Previous) goes to; -1 when the command is disabled ("FrameLoop" wraps).
int StepFrameIndex(const TFrameList& Document, int CurFrame, bool Next, bool Loop);

// Paste to Left (Kind 0), to Right (1) and Merge (2) at the document's active frame. The
// clipboard is tried first: without fitting frames nothing changes and the result is false
// (the caller shows "ClipImageNotFit"). Index is where the pasted frames start, Count how many
// were inserted (Merge: appended); Caption is the undo step's.
bool PasteClipboardFrames(TFrameList& Document, int Kind, const std::string& Caption, int& Index, int& Count);

}  // namespace kv
