// Sprite detection on a sheet: the connected areas of non-background pixels, where pixels at
// most a merge distance apart (in columns and in rows) count as connected, each large enough
// area reported by its bounding rectangle in the order of its first pixel (rows top-down,
// columns left to right), optionally with a copy of exactly that area's pixels.
//
// The detection works on a plain copy of the pixels (TSpriteSheet), never on a bitmap, so
// that a worker thread can run it on memory it owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/framefiles.h"
#include "platform/types.h"
#include "raster/dibsfc.h"

namespace kv {

// Top-down rows of Bytes (1 to 4) bytes per pixel, each pixel a little-endian value; Alpha,
// when not empty, holds one byte per pixel (0 transparent).
struct TSpriteSheet {
    int Width = 0;
    int Height = 0;
    int Bytes = 1;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Alpha;

    uint32_t Pixel(int X, int Y) const;
};

// How a background pixel is recognised: (value AND Mask) = Value, or, with ByAlpha, an alpha
// of 0 (the sheet's alpha bytes, else the fourth byte of a 4-byte pixel).
struct TSpriteKey {
    uint32_t Value = 0;
    uint32_t Mask = 0xFFFFFFFF;
    bool ByAlpha = false;
};

// One area's pixels: its rectangle's size, every pixel not of the area at the key value (its
// low bytes) and alpha 0.
struct TSpriteImage {
    int Width = 0;
    int Height = 0;
    int Bytes = 1;
    std::vector<uint8_t> Data;
    std::vector<uint8_t> Alpha;  // empty when the sheet has none
};

struct TSpriteDetectArgs {
    TSpriteKey Key;
    int Distance = 1;  // 0: every pixel is an area of its own
    int MinWidth = 1;
    int MinHeight = 1;
    bool WantPixels = false;
};

// Sprite: (index from 0, rectangle, the area's pixels or null without WantPixels); the image
// lives until the next call. Progress: (percent, abort); an abort ends the detection at once.
using TSpriteFound = std::function<void(int Index, const TRect& Rect, const TSpriteImage* Image)>;
using TSpriteProgress = std::function<void(int Percent, bool& Abort)>;

// Progress is reported before each row whose percent differs from the last, and 100 at the
// end. An area is reported as soon as no later row can join it; after an abort the areas
// already complete have been reported and no further call is made. An area is kept when its
// width reaches MinWidth or its height reaches MinHeight.
void DetectSprites(const TSpriteSheet& Sheet, const TSpriteDetectArgs& Args, const TSpriteFound& Found,
                   const TSpriteProgress& Progress = nullptr);

// The sheet of a surface: 1- and 4-bit pixels unpacked to one byte each, 15 and 16 bits two
// bytes, 24 bits three, 32 bits four; the alpha plane, when there is one, as the alpha bytes.
TSpriteSheet SpriteSheetOf(const TDIBSurface& Surface);
// The same in steps, so that a large sheet can be made a slice of time at a time: a sheet of
// Surface's size with room for its pixels and none of its rows yet, then its next Rows rows,
// appended (none beyond the last). The sheet is whole when SpriteSheetRowsDone reaches its
// height; memory is touched only as rows arrive.
TSpriteSheet StartSpriteSheet(const TDIBSurface& Surface);
void CopySpriteSheetRows(const TDIBSurface& Surface, TSpriteSheet& Sheet, int Rows);
int SpriteSheetRowsDone(const TSpriteSheet& Sheet);

// The background rule of the extraction window. Source 0: alpha 0 is background; 1 to 4: the
// value of the top-left, top-right, bottom-left or bottom-right pixel.
TSpriteKey SpriteKeyOf(const TSpriteSheet& Sheet, int Source);
// The window's default source: the alpha channel when the surface has an alpha plane, else the
// top-left pixel.
int DefaultSpriteKeySource(const TDIBSurface& Surface);

// Reading order: when the vertical ranges overlap the one further left comes first, else the
// one higher up. The relation is not transitive, so it is only used with a stable merge sort
// (SortReadingOrder), which never leaves the range whatever the comparisons answer.
bool CompareReadingOrder(const TRect& A, const TRect& B);
// The permutation that puts Rects in reading order.
std::vector<int> SortReadingOrder(const std::vector<TRect>& Rects);

// The sprite as a surface of Depth (the sheet's surface's depth, 1 and 4 given as 8) with
// Palette, its alpha bytes as alpha plane.
void SpriteImageToSurface(const TSpriteImage& Image, int Depth, const TColorTable& Palette, TDIBSurface& Surface);

// Depth of a sheet made from a surface of Depth.
int SpriteSheetDepth(int Depth);

// A file's first frame's bottom layer, alpha plane included, as the source of a detection.
// Raises when the file cannot be read or holds no frame.
void LoadSpriteSourceFile(const std::string& FileName, TDIBSurface& Source);

// "(%d,%d) %dx%d" of a sprite's rectangle.
std::string SpriteRectText(const TRect& R);

// ---- The extraction window's rules

// A 48 x 48 thumbnail: RGB bytes on the window colour, the sprite scaled into it and centred,
// and a mask byte per pixel, 1 where the sprite is transparent.
struct TSpriteThumb {
    static constexpr int Side = 48;
    std::vector<uint8_t> Rgb;
    std::vector<uint8_t> Mask;
};

// Thumb of Image, whose pixels are of Depth with Palette; transparent is alpha 0 in alpha mode,
// else the key value.
TSpriteThumb MakeSpriteThumbnail(const TSpriteImage& Image, int Depth, const TColorTable& Palette,
                                 const TSpriteKey& Key, uint32_t WindowColour);

// One detected sprite as the window keeps it.
struct TSprite {
    TRect Rect;
    std::unique_ptr<TDIBSurface> Surface;
    bool Checked = true;
};

// What a detection runs on, copied from the window's source on the main thread.
struct TExtractRequest {
    TSpriteSheet Sheet;
    int Depth = 24;
    TColorTable Palette{};
    int Source = 1;  // 0 the alpha channel, 1 to 4 the corners
    int Distance = 1;
    int MinWidth = 8;
    int MinHeight = 8;
    uint32_t WindowColour = 0xFFFFFF;
};

struct TExtractedSprite {
    TRect Rect;
    TSpriteImage Image;
    TSpriteThumb Thumb;
};

// The detection on a thread of its own that owns its request: Progress (percent) and Done are
// called on that thread; Done once when it ends (after an abort too, or an error, which ends it
// quietly with the sprites found so far). Terminate asks it to stop at the next row; the
// destructor terminates it and waits for it.
class TExtractThread {
public:
    using TProgress = std::function<void(int Percent)>;
    using TDone = std::function<void()>;
    TExtractThread(TExtractRequest Request, TProgress Progress, TDone Done);
    ~TExtractThread();
    TExtractThread(const TExtractThread&) = delete;
    TExtractThread& operator=(const TExtractThread&) = delete;

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits for the thread and hands over its sprites in reading order.
    std::vector<TExtractedSprite> TakeResults();
    // The key of the detection (its low three bytes).
    uint32_t KeyValue() const { return key_.Value & 0xFFFFFF; }
    bool AlphaMode() const { return key_.ByAlpha; }

private:
    void Detect();

    TExtractRequest request_;
    TSpriteKey key_;
    TProgress progress_;
    TDone done_;
    std::atomic<bool> terminated_{false};
    std::vector<TExtractedSprite> results_;
    std::thread thread_;
};

// The sprite's surface from its pixels (the depth and palette of the request).
std::unique_ptr<TDIBSurface> SpriteSurfaceOf(const TExtractedSprite& Sprite, int Depth, const TColorTable& Palette);

// A 32-bit-free copy of Sprite with an alpha plane: in alpha mode the sprite's alpha, else 0
// where a pixel equals Key and the sprite's own alpha (or 255) elsewhere.
void MakeAlphaKeyedCopy(const TDIBSurface& Sprite, uint32_t Key, bool AlphaMode, TDIBSurface& Copy);

// Merges the selected and checked sprites into the first selected and checked one (the
// target): its rectangle becomes their union, its surface their pixels drawn from the last
// selected to the first (alpha merged, or keyed by Key), and the other visited sprites are
// removed. Returns the target's new index, or -1 when nothing was merged. Selected holds
// indexes in list order.
int MergeSprites(std::vector<TSprite>& Sprites, const std::vector<int>& Selected, uint32_t Key);

// Fills Document as the extraction does: Index -1 every checked sprite as a frame on a canvas
// of the largest width and height, else the Index-th checked sprite alone; AlignX and AlignY
// 0 left/top, 1 centre/middle, 2 right/bottom.
void FillSpriteDocument(TFrameList& Document, const std::vector<TSprite>& Sprites, int Index, int AlignX, int AlignY,
                        uint32_t Key, bool AlphaMode, TColor BackgroundColor);

// A prefix that keeps the files in their folder: no separator and no "..".
bool SpritePrefixValid(const std::string& Prefix);
// Folder + Prefix + the number with at least Digits digits (no padding below 2) + Ext.
std::string SpriteFileName(const std::string& Folder, const std::string& Prefix, int64_t Number, int Digits,
                           const std::string& Ext);

struct TSpriteExportArgs {
    std::string Folder;  // with its trailing separator
    std::string Prefix;
    std::string Ext = ".png";
    int Digits = 0;
    int64_t StartNumber = 1;
    std::string BackupFolder;
    int BackupGenerations = 0;
    TFrameSaveArgs Save;
    int AlignX = 1, AlignY = 1;
    uint32_t Key = 0;
    bool AlphaMode = false;
};

struct TSpriteExportResult {
    std::vector<std::string> Files;  // written, in order
    std::string Error;               // why the export ended early
};

// Every checked sprite into a file of its own, numbered from StartNumber. A prefix that would
// leave the folder is refused before anything is written ("SpritePrefixInvalid"); an existing
// file gets its backups first; a writer that fails or declines ends the export.
TSpriteExportResult ExportSprites(const std::vector<TSprite>& Sprites, const TSpriteExportArgs& Args);

}  // namespace kv
