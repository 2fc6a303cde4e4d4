// One frame of a document written as a single-image file of any type, and the sprite sheet of a
// document's frames.
//
// These are operations of the document's frame and frame list that need the codecs; they live
// here because the document model depends on nothing above it.
#pragma once

#include <functional>
#include <string>

#include "document/cgs.h"
#include "platform/types.h"

namespace kv {

// How SaveToImageFile writes a frame (the callers fill it from TSaveOption).
struct TFrameSaveArgs {
    int JpegQuality = 0;  // below 0: the JPEG options dialog asks
    bool JpegProgressive = false;
    bool TgaCompressed = false;
    bool GifInterlaced = false;
    std::string GifComment;
    TColor BackgroundColor = 0xFFFFFF;  // of the document written
    int IconSaveMode = 0;               // IconSaveNew, IconSaveUpdate or IconSaveCustomize
    bool Alpha = false;
    TPoint HotSpot{0, 0};
    int CompType = 0;  // native format: pixel block kind, quality and code
    int CompLevel = 0;
    uint32_t Code = 0;
};

enum : int { IconSaveNew = 0, IconSaveUpdate = 1, IconSaveCustomize = 2 };

// Writes Frame to FileName as Type (an extension without dot, compared without regard to case):
// "vsk" (a one-frame native document), "bmp", "dib", "tga", "tif", "tiff", "jpg", "gif", "png",
// "ico" or "cur" (into an existing icon file in the modes Update and Customize). ImageIndex is
// the icon image replaced in mode Update, and becomes the index the frame went to. False when
// the user cancelled a dialog or the type is not written here ("jpeg" included); writer errors
// pass to the caller. Every file is written through a temporary file renamed over the target.
bool SaveToImageFile(TFrame& Frame, const std::string& FileName, const std::string& Type,
                     const TFrameSaveArgs& Args, int& ImageIndex);

// The part of a file name that exporting by frame name takes from the frame: its display name
// without path separators ("/" and "\\") and control characters, so that a document can never
// name a file outside the chosen folder. A name that is left empty, "." or ".." gives the
// frame's number (its index + 1) instead.
std::string FrameExportName(const TFrame& Frame);
// The same rule on any name; Fallback stands in for a name without a safe part.
std::string SafeFileNamePart(const std::string& Name, const std::string& Fallback);

// The JPEG options dialog: installed by the dialog library; gets the image and the quality and
// progressive switch to start from, and answers false when cancelled. Without one (no display)
// the answer is OK with the setting "JpgQualty" and no progression.
using TJpegOptionsDialog = std::function<bool(const TDIBSurface& Image, int& Quality, bool& Progressive)>;
void SetJpegOptionsDialog(TJpegOptionsDialog Dialog);

// How ExportSpriteSheet arranges the frames: cells of the frame size plus Padding on every
// side, Columns to a row.
struct TSpriteSheetArgs {
    int Columns = 1;
    int Padding = 0;
};

// Draws every frame of Document side by side into one image (cells of the frame size plus
// Padding on each side, Columns a row, empty cells in the background colour, transparent with
// Alpha) and writes it by SaveToImageFile with the hot spot (0, 0) and the icon mode New.
// Columns below 1 or a negative padding raise EInvalidArgument; a sheet above the image size
// limits raises before anything is drawn.
bool ExportSpriteSheet(TFrameList& Document, const std::string& FileName, const std::string& Type,
                       const TSpriteSheetArgs& Sheet, const TFrameSaveArgs& Args);

}  // namespace kv
