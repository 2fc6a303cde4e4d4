// The palette commands on a document: colours copied to and read from the clipboard (the
// colour block and its text), palette entries written into the current frame (and every frame
// with a shared palette) as one undo step, one entry edited, entries copied or exchanged by a
// drag, unused and duplicate colours removed, one palette for several documents, the default
// table of images above 8 bits, the transparent colour as a pick, and the merge of two colours.
#pragma once

#include <string>
#include <vector>

#include "document/cgs_undos.h"
#include "shell/defaultpal.h"

namespace kv {

class TClipboard;

// ---- Colours on the clipboard ----
// The colour block: a signed 32-bit count, then the colours (red in the low byte), little-endian.
std::vector<uint8_t> MakeColorBlock(const std::vector<TColor>& Colors);
// One line "#rrggbb" a colour, joined by CR LF, no line end after the last.
std::string MakeColorText(const std::vector<TColor>& Colors);
// Empties Board and puts the block and its text on it.
void CopyColors(TClipboard& Board, const std::vector<TColor>& Colors);
// The colours of a block: the count kept to the colours the block holds and to 256.
std::vector<TColor> ReadColorBlock(const std::vector<uint8_t>& Block);
// Paste RGB Value is possible: the colour block, or text whose first line is a colour.
bool CanPasteColors(const TClipboard& Board);
// The colours on Board: the block when there is one, else the colour lines of the text.
std::vector<TColor> ReadClipboardColors(const TClipboard& Board);
// The ways of pasting several colours.
enum : int { PasteToFirst = 0, PasteToSecond = 1, PasteToRange = 2 };
// The entries a paste writes: First and the number of colours (way 2 cut at ColorCount).
struct TPasteTarget {
    int First = 0;
    int Count = 0;
};
TPasteTarget PasteTarget(int Way, int ItemIndex, int SecondIndex, int ColorCount, int Colors);

// ---- Palettes of a document (8 bits or less) ----
// Pushes a TPaletteUndo (Caption) for the current frame, writes Entries from First into its
// colour table (cut at 256) and gives it to every layer; with a shared palette to every frame.
// The frames concerned are composited again. Raises without a palette.
void WritePaletteEntries(TFrameList& Document, int CurFrame, int First, const std::vector<TRGBQuad>& Entries,
                         const std::string& Caption);
// One entry takes Color (red low): the step just below the undo position takes it when it edits
// the same entry of the same frame (or the palette is shared); else a new step is pushed.
// The caller repaints (the image windows refresh their colours on a timer).
void EditPaletteEntry(TFrameList& Document, int CurFrame, int Index, TColor Color);
// A drag of entry From onto To: Copy makes To a copy of From (From unchanged); otherwise
// the two are exchanged, with their pixels when SwapPixels (the picture keeps its look).
void DragPaletteEntry(TFrameList& Document, int CurFrame, int From, int To, bool Copy, bool SwapPixels);
// The palette becomes Table: with MatchPixels each pixel keeps its colour (takes the nearest
// entry), else the first Count entries are written as they are.
void LoadPalette(TFrameList& Document, int CurFrame, const TColorTable& Table, int Count, bool MatchPixels,
                 const std::string& Caption);
// Remove Unused Colors (Unite false) and Unite Duplicate Colors over the frames that share the
// palette; freed entries take Fill (red low).
void RemoveColors(TFrameList& Document, int CurFrame, bool Unite, TColor Fill);
// Every frame of the document takes Table, each pixel the nearest entry, as one step.
void UniformPalette(TFrameList& Document, const TColorTable& Table, const std::string& Caption);
// Every frame's layer stack composited again, in frame order.
void RecompositeAll(TFrameList& Document);

// ---- Uniform Color's palette ----
// The sort key order of the built palette: hue, then saturation, then lightness, each
// truncated (hue x 359, saturation and lightness x 100).
int CompareHSLKeys(TColor A, TColor B);
// 2 to the smallest depth of the documents, at most 256.
int UniformLimit(const std::vector<TFrameList*>& Documents);
// The distinct colours (red low) of every layer of every frame, sorted by CompareHSLKeys; false
// when there are more than Limit.
bool CollectUniformColors(const std::vector<TFrameList*>& Documents, int Limit, std::vector<TColor>& Colors);

// ---- Small rules ----
// The default table of images above 8 bits, as Default Palette rebuilds it.
inline THighColorTable DefaultHighColorTable() { return MakeHighColorTable(); }
// Next and Previous: the first colour's index stepped with wrap-around.
int NextPaletteIndex(int ItemIndex, int ColorCount);
int PrevPaletteIndex(int ItemIndex, int ColorCount);
// The transparent colour as a colour pick: the layer's, else the frame's, else a new layer's
// default by depth ("LayerCol4", "LayerCol8", "LayerCol24" as a pixel; 1 at 1 bit).
TPixelKey TransparentColorPick(TFrameList& Document, int CurFrame, int CurLayer);
// The mix of two colours (red low) at Percent of the second, each channel rounded half to even.
TColor MergeColors(TColor First, TColor Second, int Percent);
// A hexadecimal colour field: "$" + Text as an integer; outside 0 .. 0xFFFFFF or not a number: 0.
TColor HexFieldColor(const std::string& Text);

}  // namespace kv
