// Batch conversion: a list of image files read one after the other, changed in colour depth,
// grey, alpha channel, palette and size, and written into one folder as one output type. It
// runs on the caller's thread; each file's outcome goes to a progress event and existing
// outputs to an overwrite event, either of which may end the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

// One frame read from a file: its picture, its transparent colour as 8-bit components and its
// delay in milliseconds.
class TBatchDIB : public TDIBSurface {
public:
    // R, G and B as the pixel's channels of Depth: 15 and 16 bits give 5- and 6-bit values,
    // which become 8-bit ones.
    void SetTransColor(int R, int G, int B, int Depth);
    // The transparent colour as a pixel value of the current depth (the nearest palette index
    // at 8 bits or less), NoPixelValue without one.
    TPixelKey GetTransPixel() const;

    uint8_t TransBlue = 0;
    uint8_t TransGreen = 0;
    uint8_t TransRed = 0;
    bool TransSet = false;
    int32_t Delay = 0;
};

// The frames of one file in order, and its background colour (0x00BBGGRR, -1 none).
class TBatchDIBList {
public:
    TBatchDIB& Add();
    void Clear() { Items.clear(); }
    int GetCount() const { return int(Items.size()); }
    TBatchDIB& operator[](int Index) const { return *Items[size_t(Index)]; }
    // True when the first frame is above 8 bits or every frame has the first one's colours.
    bool SharesPalette() const;

    std::vector<std::unique_ptr<TBatchDIB>> Items;
    int32_t BGColor = -1;
};

// How the frames are resampled. Mode: 0 keep, 1 to Width x Height, 2 within Width x Height
// keeping the aspect ratio, 3 to Percent of the size.
struct TBatchResample {
    int32_t Percent = 100;
    uint8_t Mode = 0;
    int32_t Width = 100;
    int32_t Height = 100;
    bool Smooth = true;

    // The size a W x H frame is resampled to; each side at least 1.
    TPoint GetTargetSize(int W, int H) const;
    void Apply(TBatchDIBList& List) const;
};

// Transparent modes: the loaded colour, none, the given value (8 bits or less only), or the
// pixel at one of the four corners.
enum : uint8_t {
    BatchTransKeep = 0,
    BatchTransNone = 1,
    BatchTransValue = 2,
    BatchTransTopLeft = 3,
    BatchTransTopRight = 4,
    BatchTransBottomLeft = 5,
    BatchTransBottomRight = 6
};
// Alpha modes: the plane as loaded, an opaque plane added where there is none, the plane removed.
enum : uint8_t { BatchAlphaKeep = 0, BatchAlphaAdd = 1, BatchAlphaRemove = 2 };

// The colour options of a run.
struct TBatchColor {
    bool Greyscale = false;
    bool Dither = true;
    int32_t TransValue = 0;  // 0..255
    int32_t Depth = 8;       // 1, 4, 8, 15, 16 or 24
    uint8_t TransMode = BatchTransKeep;
    bool KeepDepth = true;
    uint8_t AlphaMode = BatchAlphaKeep;

    // Depth, then alpha, then grey.
    void Apply(TBatchDIB& Frame) const;
    // Every frame takes the colours of the palette file (when it yields any and the first frame
    // has 8 bits or less): with Remap each pixel the nearest new colour, else the same index.
    static void ApplyPaletteFile(TBatchDIBList& List, const std::string& FileName, bool Remap);
    // The transparent pixel value a frame is written with (NoPixelValue: none).
    TPixelKey GetTransValue(const TBatchDIB& Frame) const;
};

class TBatchConv;
// Once per file, with its line and the percent done; setting Abort ends the run.
using TBatchProgressEvent = std::function<void(TBatchConv& Sender, const std::string& Text, bool& Abort, int Percent)>;
// Before an existing output is written. WrittenInRun: this run wrote it from an earlier
// input. Skip leaves the file alone; Abort leaves it and ends the run.
using TBatchOverwriteEvent =
    std::function<void(TBatchConv& Sender, const std::string& Path, bool WrittenInRun, bool& Abort, bool& Skip)>;

class TBatchConv {
public:
    void SetOutputFolder(const std::string& Folder);
    const std::string& GetOutputFolder() const { return outputFolder_; }
    // Converts every listed file in order while no event asked to stop.
    void Run();
    // Fills List from the file; raises "UnableOpen" for a file nothing can be read from.
    void LoadFile(const std::string& Path, TBatchDIBList& List);
    // Writes List to Path; false when the file was left alone (the overwrite event, or an
    // output that would replace an input of the run), with the reason in SkipText.
    bool SaveFile(const std::string& Path, TBatchDIBList& List, bool& Abort);
    // The output path of an input: its name without folder and last extension, the output
    // extension, in the output folder.
    std::string OutputPath(const std::string& Input) const;

    std::vector<std::string> FileList;
    std::string OutputExt = ".png";  // with its dot
    TBatchProgressEvent OnProgress;
    TBatchOverwriteEvent OnOverwrite;
    // Run after every file, so that a window can handle its pending messages.
    std::function<void()> OnIdle;
    TBatchResample Resample;
    bool GifOptimize = false;
    bool JpegProgressive = true;
    int JpegQuality = 70;  // 1..100
    TBatchColor Color;
    bool GifInterlaced = false;
    std::string GifComment;
    bool TgaCompressed = false;
    uint32_t UserCode = 0;  // for the native writer
    std::string PaletteFile;
    bool PaletteRemap = false;
    // Why the last SaveFile left its file alone; empty when it was the overwrite event's
    // choice (the line is then "<skip>").
    std::string SkipText;
    // The files of the last run that could not be read or written.
    int FailedCount = 0;

private:
    using TFileId = std::pair<uint64_t, uint64_t>;
    std::string outputFolder_;
    std::set<TFileId> inputs_;   // the files of the run
    std::set<TFileId> written_;  // what the run wrote
};

}  // namespace kv

namespace kv {

// ---- The batch dialog's values and rules ------------------------------------------------------

// The output types of the dialog, in its list's order.
extern const char* const BatchOutputFilter;
// The output extension of item Index of BatchOutputFilter (with its dot); ".vsk" out of range.
std::string BatchOutputExt(int Index);
// The depth items of the dialog: keep, then 1, 4, 8, 15, 16 and 24 bits.
constexpr int BatchDepthItems[7] = {0, 1, 4, 8, 15, 16, 24};
// The overwrite policies: ask, skip the file, overwrite any file.
enum : int { BatchOverwriteConfirm = 0, BatchOverwriteSkip = 1, BatchOverwriteAny = 2 };

// What the dialog remembers from one opening to the next, at the values of the program's start.
struct TBatchDialogValues {
    int OutputType = 0;
    int Overwrite = BatchOverwriteConfirm;
    int ResampleMode = 0;
    int Width = 100;
    int Height = 100;
    int Percent = 100;
    bool Smooth = true;
    int DepthItem = 0;
    bool Dither = true;
    bool Greyscale = false;
    int AlphaState = 2;  // 0 unchecked (remove), 1 checked (add), 2 grey (keep)
    std::string PaletteFile;
    bool MatchPixels = false;
    int TransMode = BatchTransKeep;
    int TransValue = 0;
    bool GifOptimize = false;
    bool GifInterlaced = false;
    std::string GifComment;
    int JpegQuality = 70;
    bool JpegProgressive = true;
    bool TgaCompressed = false;
};

// Dither applies to the depths 1 to 16 bits.
bool BatchDitherShown(int DepthItem);
// The palette file applies to the kept depth and 1 to 8 bits, when neither a shown Dither nor
// Greyscale is checked.
bool BatchPaletteShown(int DepthItem, bool Dither, bool Greyscale);
// Fills the engine's options from the dialog's values (the palette file only when it is shown
// and exists).
void ApplyBatchValues(const TBatchDialogValues& Values, TBatchConv& Conv);
// The overwrite event's answer by the policy; Ask is the question (Yes, No or Cancel) and
// Aborted the dialog's Abort button. An output this run wrote is asked about or skipped, never
// overwritten unasked.
void BatchOverwriteAnswer(int Policy, bool WrittenInRun, bool Aborted, const std::function<int()>& Ask, bool& Abort,
                          bool& Skip);

}  // namespace kv
