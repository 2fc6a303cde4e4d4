// The palette commands' rules on documents and the clipboard.
#include "commands/palettecmds.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "document/cgs.h"
#include "editor/webcolors.h"
#include "formats/palman.h"
#include "platform/clipboard.h"
#include "platform/lebytes.h"
#include "platform/pascal.h"
#include "platform/sysutils.h"
#include "raster/hslutils.h"
#include "services/kvsettings.h"

namespace kv {

namespace {

// Turns palette commands into undoable edits of a document, and colour lists into clipboard data
// and back. The commands that change a palette fetch their frame through PaletteFrame, which
// raises for depths outside 1 to 8 bits, and put the change on the undo list; except for
// EditPaletteEntry they composite frames again at the end. Pasting prefers the colour block and
// falls back to the text. TColor keeps red in the low byte while table entries are TRGBQuad, so
// values are converted where the two meet. The uniform colour functions gather and sort the
// colours of several documents.
TFrame& PaletteFrame(TFrameList& Document, int CurFrame)
{
    const int bpp = Document.GetBpp();
    if (bpp < 1 || bpp > 8)
        throw EInvalidGraphicOperation("The document has no palette");
    return RequireFrame(Document, CurFrame);
}

// The frames a palette change of the current frame reaches composited again.
void Recomposite(TFrameList& Document, TFrame& Frame)
{
    // A shared palette changes the look of each frame, so one fresh composite would leave the
    // others stale.
    if (Document.SyncPal)
        RecompositeAll(Document);
    else
        Frame.Layers->UpdateComposite();
}

TColor QuadColor(const TRGBQuad& Q)
{
    return TColor(uint32_t(Q.rgbRed) | uint32_t(Q.rgbGreen) << 8 | uint32_t(Q.rgbBlue) << 16);
}

// Truncates toward zero, so 45.9 gives 45. NaN, infinities and values at or beyond the int limits
// give 0, because casting them to int would be undefined.
int TruncOrZero(long double V)
{
    return std::isfinite(V) && V > INT_MIN && V < INT_MAX ? int(Trunc(V)) : 0;
}

}  // namespace

// ---- Colours on the clipboard ----

std::vector<uint8_t> MakeColorBlock(const std::vector<TColor>& Colors)
{
    // The count takes 4 bytes and each colour 4 more: three colours make a block of 16 bytes.
    std::vector<uint8_t> block(4 + 4 * Colors.size());
    PokeI32LE(block.data(), int32_t(Colors.size()));
    for (size_t i = 0; i < Colors.size(); ++i)
        PokeU32LE(block.data() + 4 + 4 * i, uint32_t(Colors[i]) & 0xFFFFFFu);
    return block;
}

std::string MakeColorText(const std::vector<TColor>& Colors)
{
    std::string text;
    for (size_t i = 0; i < Colors.size(); ++i) {
        const uint32_t c = uint32_t(Colors[i]);
        if (i > 0)
            text += "\r\n";
        // Red leads in the text although it is the low byte of the value: 0x0080FF becomes
        // "#ff8000".
        text += Format("#%.02x%.02x%.02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    return text;
}

void CopyColors(TClipboard& Board, const std::vector<TColor>& Colors)
{
    // One Clear comes before both formats; clearing again between them would lose the block.
    Board.Clear();
    Board.SetData(std::string(ClipNameRGB), MakeColorBlock(Colors));
    const std::string text = MakeColorText(Colors);
    Board.SetData(std::string(ClipNameText), std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<TColor> ReadColorBlock(const std::vector<uint8_t>& Block)
{
    TPaletteMan pal;
    pal.ReadColorBlock(Block.data(), Block.size());
    std::vector<TColor> colors;
    for (int i = 0; i < pal.ColorCount; ++i)
        colors.push_back(QuadColor(pal.Colors[size_t(i)]));
    return colors;
}

namespace {

// Takes the bytes by their length first, so a missing terminator does no harm, then cuts at the
// first NUL.
std::string ClipboardText(const TClipboard& Board)
{
    const std::vector<uint8_t> bytes = Board.GetData(std::string(ClipNameText));
    std::string text(bytes.begin(), bytes.end());
    // A NUL ends the text, as with the system's text format.
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

}  // namespace

bool CanPasteColors(const TClipboard& Board)
{
    // The block counts by its presence alone; its contents are not parsed here.
    if (Board.HasFormat(std::string(ClipNameRGB)))
        return true;
    if (!Board.HasFormat(std::string(ClipNameText)))
        return false;
    // Only the first line is tested. Cutting at the LF leaves the CR of a CR LF pair at the end of
    // what ParseColorText receives.
    std::string text = ClipboardText(Board);
    if (const size_t lf = text.find('\n'); lf != std::string::npos)
        text.resize(lf);
    return ParseColorText(text) >= 0;
}

std::vector<TColor> ReadClipboardColors(const TClipboard& Board)
{
    // A block that is present decides the result even when it yields no colours; the text is not
    // tried after it. With neither format the list is empty.
    if (Board.HasFormat(std::string(ClipNameRGB)))
        return ReadColorBlock(Board.GetData(std::string(ClipNameRGB)));
    std::vector<TColor> colors;
    if (Board.HasFormat(std::string(ClipNameText)))
        ParseColorLines(ClipboardText(Board), &colors);
    return colors;
}

TPasteTarget PasteTarget(int Way, int ItemIndex, int SecondIndex, int ColorCount, int Colors)
{
    switch (Way) {
    case PasteToFirst: return {ItemIndex, Colors > 0 ? 1 : 0};
    case PasteToSecond: return {SecondIndex, Colors > 0 ? 1 : 0};
    // Other ways count as a range. With ItemIndex 250, ColorCount 256 and 10 colours, 6 are
    // written; an index past the end gives 0, not a negative count.
    default: return {ItemIndex, std::max(0, std::min(Colors, ColorCount - ItemIndex))};
    }
}

// ---- Palettes of a document ----

void RecompositeAll(TFrameList& Document)
{
    for (int i = 0; i < Document.GetCount(); ++i)
        Document.GetFrame(i)->Layers->UpdateComposite();
}

void WritePaletteEntries(TFrameList& Document, int CurFrame, int First, const std::vector<TRGBQuad>& Entries,
                         const std::string& Caption)
{
    TFrame& frame = PaletteFrame(Document, CurFrame);
    if (First < 0 || First > 255)
        throw EInvalidArgument(Format("Palette index out of bounds (%d)", First));
    // Added while the table still holds the old colours. The writing below is the change itself,
    // so the step is not run through PushAndRedo.
    Document.AddUndo(std::make_unique<TPaletteUndo>(&Document, frame, Caption));
    TDIBSurface& base = *frame.Layers->Base->Surface;
    // Entries past the table's end are dropped: four entries from 254 fill only 254 and 255.
    for (size_t i = 0; i < Entries.size() && First + i < 256; ++i) {
        TRGBQuad q = Entries[i];
        q.rgbReserved = 0;
        base.ColorTable[size_t(First) + i] = q;
    }
    // The order matters: the base surface's table is completed and applied, the layers take it,
    // then the other frames copy this frame, and only then are composites built from the new
    // colours.
    base.ApplyColorTable();
    frame.Layers->SyncLayerPalettes();
    if (Document.SyncPal)
        Document.CopyPaletteToAll(CurFrame);
    Recomposite(Document, frame);
}

void EditPaletteEntry(TFrameList& Document, int CurFrame, int Index, TColor Color)
{
    TFrame& frame = PaletteFrame(Document, CurFrame);
    if (Index < 0 || Index > 255)
        throw EInvalidArgument(Format("Palette index out of bounds (%d)", Index));
    // Dragging a colour bar edits one step per entry, not one per movement.
    auto* last = dynamic_cast<TPaletteColorUndo*>(Document.GetLastUndo());
    // Last is null when the newest step is of another kind. Thirty movements over entry 5 leave
    // one step carrying the last colour; moving to entry 6 starts another.
    if (last && last->Index == Index && (last->FrameIndex == CurFrame || Document.SyncPal)) {
        last->NewColor = Color;
        last->Redo();
    } else {
        PushAndRedo(Document, std::make_unique<TPaletteColorUndo>(&Document, frame, Index, Color));
    }
}

void DragPaletteEntry(TFrameList& Document, int CurFrame, int From, int To, bool Copy, bool SwapPixels)
{
    TFrame& frame = PaletteFrame(Document, CurFrame);
    if (From < 0 || From > 255 || To < 0 || To > 255)
        throw EInvalidArgument(Format("Palette index out of bounds (%d, %d)", From, To));
    // Neither branch writes the table itself: the change is made by the step when PushAndRedo runs
    // it, so doing and redoing share one path.
    if (Copy) {
        const TRGBQuad color = frame.Layers->Base->Surface->ColorTable[size_t(From)];
        auto step = std::make_unique<TPaletteCopyUndo>(&Document, frame, To, color);
        // The step exchanges its colour with the table's: it holds the new one until it runs.
        step->Color = step->NewColor;
        PushAndRedo(Document, std::move(step));
    } else {
        PushAndRedo(Document,
                    std::make_unique<TSwapPixelAllUndo>(&Document, frame, SwapPixels, To, From, Document.SyncPal));
    }
    Document.InvalidateAll();
    Recomposite(Document, frame);
}

void LoadPalette(TFrameList& Document, int CurFrame, const TColorTable& Table, int Count, bool MatchPixels,
                 const std::string& Caption)
{
    TFrame& frame = PaletteFrame(Document, CurFrame);
    // Count plays no part here: the whole Table goes to the step, which also receives SyncPal to
    // settle which frames it covers.
    if (MatchPixels) {
        PushAndRedo(Document, std::make_unique<TReplacePixelsUndo>(&Document, frame, Table, Document.SyncPal, Caption));
        RecompositeAll(Document);
        return;
    }
    // Keeps the iterator range below within 256 entries. A negative Count becomes 0, which writes
    // no entries but still adds an undo step.
    const int n = std::clamp(Count, 0, 256);
    WritePaletteEntries(Document, CurFrame, 0, std::vector<TRGBQuad>(Table.begin(), Table.begin() + n), Caption);
}

void RemoveColors(TFrameList& Document, int CurFrame, bool Unite, TColor Fill)
{
    TFrame& frame = PaletteFrame(Document, CurFrame);
    // Both steps receive SyncPal as it is now, together with the colour for freed entries.
    if (Unite)
        PushAndRedo(Document, std::make_unique<TUniteDuplicateColorUndo>(&Document, frame, Fill, Document.SyncPal));
    else
        PushAndRedo(Document, std::make_unique<TRemoveUnusedColorUndo>(&Document, frame, Fill, Document.SyncPal));
    RecompositeAll(Document);
}

void UniformPalette(TFrameList& Document, const TColorTable& Table, const std::string& Caption)
{
    // Frame 0 merely stands for the document. The true passed below replaces SyncPal, so separate
    // palettes are covered as well.
    TFrame& frame = PaletteFrame(Document, 0);
    PushAndRedo(Document, std::make_unique<TReplacePixelsUndo>(&Document, frame, Table, true, Caption));
    RecompositeAll(Document);
}

// ---- Uniform Color's palette ----

int CompareHSLKeys(TColor A, TColor B)
{
    double ha, sa, la, hb, sb, lb;
    RGBToHSL(A, ha, sa, la);
    RGBToHSL(B, hb, sb, lb);
    // Differences smaller than one step are ignored: hues 0.5 and 0.501 both give 179, and
    // saturation then decides. Different colours can therefore compare as equal.
    if (const int d = TruncOrZero(ha * 359.0L) - TruncOrZero(hb * 359.0L); d != 0)
        return d;
    if (const int d = TruncOrZero(sa * 100.0L) - TruncOrZero(sb * 100.0L); d != 0)
        return d;
    return TruncOrZero(la * 100.0L) - TruncOrZero(lb * 100.0L);
}

int UniformLimit(const std::vector<TFrameList*>& Documents)
{
    // Starting at 8 caps the result at 256, also for an empty list. Depths of 24 and 4 give 16; a
    // depth below 1 counts as 1 and gives 2.
    int bits = 8;
    for (const TFrameList* d : Documents)
        bits = std::min(bits, std::max(1, d->GetBpp()));
    return 1 << bits;
}

bool CollectUniformColors(const std::vector<TFrameList*>& Documents, int Limit, std::vector<TColor>& Colors)
{
    Colors.clear();
    // One flag for each 24-bit colour makes the duplicate test a single lookup, however many
    // layers repeat a colour.
    std::vector<bool> known(size_t(1) << 24, false);
    std::vector<uint32_t> used;
    for (TFrameList* d : Documents)
        for (int f = 0; f < d->GetCount(); ++f) {
            TFastLayerList& stack = *d->GetFrame(f)->Layers;
            for (int i = 0; i < stack.GetCount(); ++i) {
                TDIBSurface* s = stack.GetLayer(i)->GetSurface();
                if (!s || s->GetEmpty())
                    continue;
                used.clear();
                s->GetUsedColors(used);
                for (uint32_t c : used) {
                    // Used colours come as 0x00RRGGBB.
                    const TColor color = TColor(SwapRedBlue(c) & 0xFFFFFFu);
                    if (known[color])
                        continue;
                    known[color] = true;
                    Colors.push_back(color);
                    // Gives up at the first colour too many. Colors then holds Limit + 1 unsorted
                    // entries, so callers must not use it after false.
                    if (int(Colors.size()) > Limit)
                        return false;
                }
            }
        }
    // Colours with equal keys stay in the order they were found, so the same documents in the same
    // order give the same palette.
    std::stable_sort(Colors.begin(), Colors.end(), [](TColor A, TColor B) { return CompareHSLKeys(A, B) < 0; });
    return true;
}

// ---- Small rules ----

int NextPaletteIndex(int ItemIndex, int ColorCount)
{
    if (ColorCount <= 0)
        return -1;
    // A negative index means no choice yet and starts at 0; from 15 of 16 colours the next is 0.
    return ItemIndex < 0 ? 0 : (ItemIndex + 1) % ColorCount;
}

int PrevPaletteIndex(int ItemIndex, int ColorCount)
{
    if (ColorCount <= 0)
        return -1;
    // Index 0 and a negative index both go to the last colour, 15 of 16.
    return ItemIndex > 0 ? ItemIndex - 1 : ColorCount - 1;
}

TPixelKey TransparentColorPick(TFrameList& Document, int CurFrame, int CurLayer)
{
    TFrame& frame = RequireFrame(Document, CurFrame);
    TFastLayerList& stack = *frame.Layers;
    // An index outside the stack counts as no layer and falls through to the frame's colour
    // instead of raising.
    if (const TCustomLayer* layer = CurLayer >= 0 && CurLayer < stack.GetCount() ? stack.GetLayer(CurLayer) : nullptr;
        layer && layer->GetTransColor() != NoPixelValue)
        return layer->GetTransColor();
    if (frame.TransColor != NoPixelValue)
        return frame.TransColor;
    switch (stack.GetBpp()) {
    case 1: return 1;
    case 4: return TPixelKey(LayerCol4);
    case 8: return TPixelKey(LayerCol8);
    default:
        // Above 8 bits the default is a colour, not an index, so it is split with red low and
        // turned into a pixel of the base surface.
        return TPixelKey(stack.Base->Surface->RGBToPixel(uint8_t(LayerCol24 & 0xFF), uint8_t((LayerCol24 >> 8) & 0xFF),
                                                         uint8_t((LayerCol24 >> 16) & 0xFF)));
    }
}

TColor MergeColors(TColor First, TColor Second, int Percent)
{
    const int p = std::clamp(Percent, 0, 100);
    auto channel = [p](uint32_t A, uint32_t B) {
        // At 50 percent, 255 and 0 give 127.5, rounded to 128, while 253 and 0 give 126.5, rounded
        // to 126. Percent 0 returns First's channels and 100 returns Second's.
        return uint32_t(Round((long double)A * (100 - p) / 100 + (long double)B * p / 100)) & 0xFF;
    };
    const uint32_t a = uint32_t(First), b = uint32_t(Second);
    return TColor(channel(a & 0xFF, b & 0xFF) | channel((a >> 8) & 0xFF, (b >> 8) & 0xFF) << 8 |
                  channel((a >> 16) & 0xFF, (b >> 16) & 0xFF) << 16);
}

TColor HexFieldColor(const std::string& Text)
{
    int v = 0;
    // The digits are the TColor value itself, so "FF0000" is blue here, whereas MakeColorText
    // writes red as "#ff0000".
    if (!TryStrToInt("$" + Text, v) || v < 0 || v > 0xFFFFFF)
        return 0;
    return TColor(v);
}

}  // namespace kv
