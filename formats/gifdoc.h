// Animated GIF files as whole documents: every GIF frame becomes a document frame of one layer
// holding the composed picture, and every document frame a GIF frame.
//
// These are operations of the document that need the GIF codec; they live here because the
// document model depends on nothing above it, and take the document object first.
#pragma once

#include <string>

#include "document/cgs.h"
#include "formats/saveoption.h"
#include "platform/classes.h"
#include "platform/sysutils.h"

namespace kv {

class TGIFImage;
class TGIFSubImage;

// Raised while a GIF is read into a document whose palette has too few free entries for a
// frame: NeededBits is the depth the next attempt is to use (4, 8 or 24).
class GIFNeedMoreColorException : public Exception {
public:
    GIFNeedMoreColorException(const std::string& Message, int ANeededBits)
        : Exception(Message), NeededBits(ANeededBits)
    {
    }
    int NeededBits;
};

// The bytes the frames of one GIF document may hold (layer and composite of each); past it
// reading stops as for a damaged file. Fuzzers lower it.
extern int64_t GIFDocumentByteBudget;
// Within that, a document read from a file holds at most what ordinary animations need
// whatever the file's size (GIFDocumentFloorBytes: a few hundred frames of 1000 x 1000
// pixels), or GIFDocumentBytesPerFileByte for each byte of the file when that is more: a small
// file of tiny frames on a huge screen cannot make the reader take gigabytes. Tests lower the
// floor.
extern int64_t GIFDocumentFloorBytes;
constexpr int64_t GIFDocumentBytesPerFileByte = 16384;
int64_t GIFDocumentBudget(int64_t FileBytes);

// The longest delay a GIF frame holds, in hundredths of a second.
constexpr int GIFMaxDelay = 65535;

// Reads FileName into Document (its frames replaced), retrying at a greater depth when the
// frames need more colours than the palette holds: at most 4, 8 and then 24 bits. Fills
// GifInterlaced, GifLoop, GifLoopCount and GifComment of Option. A file that is damaged after
// some frames keeps those frames, shows the warning "FileBroken" and sets LoadDamaged (so the
// image window saves under a new name); a file of which nothing can be read leaves the
// document without frames. Raises nothing but EFOpenError for a file that cannot be opened.
void LoadFromGIF(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
                 const TFrameLoadedEvent& Progress);
// The same on a stream holding a GIF file.
void LoadFromGIF(TFrameList& Document, TStream& Stream, TSaveOption& Option, const TFrameLoadedEvent& Progress);
// One attempt at RequestedBits (below 1: the depth the GIF's tables need). Raises
// GIFNeedMoreColorException, or the codec's error for a file of which nothing can be read.
// Damaged: set when the file broke off after some frames.
void ReadGIF(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
             const TFrameLoadedEvent& Progress, int RequestedBits);
// The same on an image already read (what LoadFromGIF retries with) from a file of FileBytes
// bytes (-1: the budget is GIFDocumentByteBudget).
void ReadGIF(TFrameList& Document, TGIFImage& Image, TSaveOption& Option, const TFrameLoadedEvent& Progress,
             int RequestedBits, int64_t FileBytes = -1);

// Builds the stack of one document frame from GIF frame Frame on a screen of ScreenWidth x
// ScreenHeight: the whole screen in the fill colour, or the previous document frame's
// picture where its disposal keeps it, then Frame's opaque pixels. (ReadGIF also clears only
// the previous frame's rectangle for its disposal 2, and restores what was under it for 3.)
// FillIndex is the colour of uncovered screen, Previous the previous frame's transparent
// colour; returns the frame's transparent colour (Transparent: the GIF frame's own).
TPixelKey LoadGIFFrame(TFastLayerList& Stack, TGIFSubImage& Frame, int ScreenWidth, int ScreenHeight,
                       int FillIndex, TPixelKey Previous, TPixelKey Transparent, int RequestedBits);

// Writes Document to FileName (through a temporary file renamed over it). A document above
// 8 bits has each frame quantised (median cut with dithering). With Optimize the smaller of
// two size-reduced encodings is written. Reports its progress to DocumentReports, and 0 when it ends.
void SaveToGIF(TFrameList& Document, const std::string& FileName, bool Optimize, bool Interlaced, bool Loop,
               int LoopCount, const std::string& Comment);
// Appends Frame as a GIF frame: its composite, the loop extension and the comment on frame 0,
// and a graphic control extension (delay, disposal, transparency) when the document has two
// frames or more. Delays above 655350 ms are written as 65535 hundredths.
void AddToGIF(TFrame& Frame, TGIFImage& Image, bool Interlaced, bool Loop, int LoopCount,
              const std::string& Comment);

}  // namespace kv
