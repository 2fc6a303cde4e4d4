// Animated cursors (ANI) as whole documents: every step of the cursor's sequence becomes a
// document frame of one layer, and every document frame a step.
//
// These are operations of the document that need the cursor codec; they live here because the
// document model depends on nothing above it, and take the document object first.
#pragma once

#include <string>

#include "document/cgs.h"
#include "platform/classes.h"
#include "platform/types.h"

namespace kv {

// Replaces Document's frames by the cursor's steps: each step's image drawn into the frame's
// layer (with its alpha plane, else the image's transparent colour), delay = rate x 1000 div 60
// ms; the frames share one palette when every image has the first one's format. Alpha and
// HotSpot become the first image's 32-bit flag and hot spot. Damaged files raise
// "Unknown format"; Document is then left without frames.
void LoadFromANI(TFrameList& Document, const std::string& FileName, bool& Alpha, const TFrameLoadedEvent& Progress,
                 TPoint& HotSpot);
// The same on a stream holding an animated cursor file.
void LoadFromANI(TFrameList& Document, TStream& Stream, bool& Alpha, const TFrameLoadedEvent& Progress,
                 TPoint& HotSpot);
// Writes every frame as a step (through a temporary file renamed over FileName): with Alpha
// 32-bit images with alpha, else the composite with the frame's transparent colour; frames
// that encode to the same bytes share one image; rate = delay x 60 / 1000 rounded to the
// nearest, halves to even. Reports its progress to DocumentReports, and 0 when it ends.
void SaveToANI(TFrameList& Document, const std::string& FileName, bool Alpha, TPoint HotSpot);
// The rate (1/60 s) of a delay in milliseconds, and back.
int32_t AniRateOfDelay(int64_t Delay);
int64_t AniDelayOfRate(int32_t Rate);

}  // namespace kv
