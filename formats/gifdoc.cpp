// Animated GIF files as whole documents, read frame by frame into composed pictures and
// written back frame by frame.
#include "formats/gifdoc.h"

#include <algorithm>
#include <limits>
#include <array>
#include <vector>

#include "document/cgs_native.h"
#include "document/dochost.h"
#include "formats/gifimage.h"
#include "formats/surfacefile.h"
#include "platform/classes.h"
#include "platform/msgbox.h"
#include "raster/dibformat.h"
#include "services/kvmodules.h"

namespace kv {

namespace {

// The highest retry depth: 24 bits hold every colour, so reading never asks again.
constexpr int TrueColorBits = 24;

TRGBQuad QuadOf(const TGIFRGB& E) { return TRGBQuad{E.Blue, E.Green, E.Red, 0}; }

// Leaves out rgbReserved, so two entries that differ only there count as the same colour.
bool SameRGB(const TRGBQuad& A, const TRGBQuad& B)
{
    return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
}

// Gives 0xRRGGBB, the form in which a frame deeper than 8 bits holds its transparent value.
uint32_t RGBValue(const TRGBQuad& Q) { return uint32_t(Q.rgbRed) << 16 | uint32_t(Q.rgbGreen) << 8 | Q.rgbBlue; }

// The GIF frame's indices with its colour table (unused entries 0), clipped to nothing when the
// frame holds no pixels.
struct TGIFPicture {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // Borrowed from the GIF frame's data and not copied, so the picture must not outlive that
    // data. Null means there is nothing to draw, and Width and Height are then 0.
    const uint8_t* Data = nullptr;
    TColorTable Table{};
    std::array<bool, 256> Used{};
};

TGIFPicture PictureOf(TGIFSubImage& Frame)
{
    TGIFPicture p;
    // The table is filled before the check for pixels, because even a frame without pixels
    // supplies the fill colour.
    TGIFColorMap& map = Frame.EffectiveTable();
    for (int i = 0; i < map.GetCount(); ++i)
        p.Table[size_t(i)] = QuadOf(map.Entry(i));
    // Data shorter than width times height is treated as no pixels; the row arithmetic in Covers
    // and in the drawing loop relies on this.
    if (Frame.HasNoPixels() || Frame.Data.size() < size_t(int64_t(Frame.GetWidth()) * Frame.GetHeight()))
        return p;
    p.Left = Frame.GetLeft();
    p.Top = Frame.GetTop();
    p.Width = Frame.GetWidth();
    p.Height = Frame.GetHeight();
    p.Data = Frame.Data.data();
    // Counts every stored index, including the transparent one and pixels that lie off the screen.
    for (uint8_t v : Frame.Data)
        p.Used[v] = true;
    return p;
}

// Pixel access of the palette depths 1, 4 and 8 on rows.
uint32_t IndexAt(const uint8_t* Row, int Bits, int X)
{
    // The leftmost pixel sits in the high bits: at depth 4 the byte 0xA3 holds 10 at X = 0 and 3
    // at X = 1; at depth 1 the byte 0x80 holds 1 at X = 0.
    switch (Bits) {
    case 8: return Row[X];
    case 4: return (X & 1) ? Row[X >> 1] & 0x0F : Row[X >> 1] >> 4;
    default: return (Row[X >> 3] >> (7 - (X & 7))) & 1;
    }
}

// Changes only the bits of pixel X and keeps its neighbours in the same byte; at depths 1 and 4
// the higher bits of V are dropped.
void SetIndexAt(uint8_t* Row, int Bits, int X, uint32_t V)
{
    switch (Bits) {
    case 8: Row[X] = uint8_t(V); break;
    case 4:
        if (X & 1)
            Row[X >> 1] = uint8_t((Row[X >> 1] & 0xF0) | (V & 0x0F));
        else
            Row[X >> 1] = uint8_t((Row[X >> 1] & 0x0F) | ((V & 0x0F) << 4));
        break;
    default: {
        const uint8_t bit = uint8_t(0x80 >> (X & 7));
        Row[X >> 3] = uint8_t((V & 1) ? Row[X >> 3] | bit : Row[X >> 3] & ~bit);
    }
    }
}

// Whether the GIF frame draws the screen pixel (X, Y): inside its rectangle and not its
// transparent index.
bool Covers(const TGIFPicture& P, int X, int Y, TPixelKey Key)
{
    // The right and bottom edges are exclusive: a frame with Left 10 and Width 5 covers columns 10
    // to 14.
    if (!P.Data || X < P.Left || Y < P.Top || X >= P.Left + P.Width || Y >= P.Top + P.Height)
        return false;
    const uint8_t v = P.Data[size_t(int64_t(Y - P.Top) * P.Width + (X - P.Left))];
    return Key < 0 || v != uint32_t(Key);
}

// A default rectangle of zeros contains no pixel, so an unset cleared area has no effect.
bool InRect(const TRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// The disposal a GIF frame declares; the reserved values 4 to 7 count as "not specified".
int DisposalOf(int Method) { return Method > DisposalPrevious ? DisposalNone : Method; }

// What the previous frames leave of the screen for the next, kept by ReadGIF.
struct TGIFScreenState {
    TRect PreviousRect{};                // the previous GIF frame's rectangle
    std::unique_ptr<TDIBSurface> Under;  // the screen before it was drawn (its disposal 3)
};

// Bytes a document frame of this shape holds: the layer and the composite.
int64_t FrameBytes(int W, int H, int Bits) { return 2 * DIBWidthBytes(W, Bits) * int64_t(H); }

}  // namespace

// The upper limit for one document's frames in bytes, at least 1 GiB.
int64_t GIFDocumentByteBudget = std::max<int64_t>(NativeLoadByteBudget, int64_t(1) << 30);
int64_t GIFDocumentFloorBytes = int64_t(768) << 20;

// A small file still gets the floor, since GIF can pack large plain frames into few bytes: for 0
// bytes the result is the smaller of the floor and the overall limit. Dividing before multiplying
// keeps a huge size from overflowing, and a negative size counts as 0.
int64_t GIFDocumentBudget(int64_t FileBytes)
{
    const int64_t perFile = FileBytes > std::numeric_limits<int64_t>::max() / GIFDocumentBytesPerFileByte
                                ? std::numeric_limits<int64_t>::max()
                                : std::max<int64_t>(FileBytes, 0) * GIFDocumentBytesPerFileByte;
    return std::min(GIFDocumentByteBudget, std::max(GIFDocumentFloorBytes, perFile));
}

namespace {

// LoadGIFFrame with the screen the earlier frames left (null: the previous frame's
// disposal 2 and 3 clear the whole screen).
TPixelKey LoadGIFFrameOnScreen(TFastLayerList& Stack, TGIFSubImage& Frame, int ScreenWidth, int ScreenHeight,
                               int FillIndex, TPixelKey Previous, TPixelKey Transparent, int RequestedBits,
                               TGIFScreenState* State)
{
    // Comes before the stack is cleared or a surface is made, so an exception here leaves the
    // stack as it was.
    CheckReaderPixels(ScreenWidth, ScreenHeight);
    const int w = std::max(ScreenWidth, 1), h = std::max(ScreenHeight, 1);
    Stack.Clear();
    const TGIFPicture r = PictureOf(Frame);
    TGIFImage* image = Frame.GetImage();
    // The depth follows the whole image and not this frame's table, so that the frames agree and
    // the previous screen can be reused. Tables of 2 to 4 bits give depth 4, larger ones depth 8.
    const int tableBits = image ? image->MaxTableBits() : Frame.TableBits();
    const int natural = tableBits <= 1 ? 1 : tableBits <= 4 ? 4 : 8;
    const int bits = RequestedBits >= 1 ? RequestedBits : natural;
    const bool palette = bits <= 8;
    const TPixelKey key = Transparent;  // the GIF frame's own transparent index
    // From here on key and t may differ. key is compared with the pixels read from the GIF, while
    // t is the transparent value of the document frame: an index at palette depths, an RGB value
    // at 24 bits.
    TPixelKey t = Transparent;

    // Step 3: a frame smaller than the screen keeps the previous frame's transparency for the
    // screen it leaves uncovered, unless its own pixels use that value.
    const bool smaller = r.Width < w || r.Height < h || r.Left > 0 || r.Top > 0;
    if (smaller && Previous >= 0 && t < 0) {
        if (palette) {
            if (Previous > 255 || !r.Used[size_t(Previous)])
                t = Previous;
        } else {
            // At true colour the table index says nothing, so the colours of the used entries are
            // compared with the kept value.
            bool used = false;
            for (int i = 0; i < 256 && !used; ++i)
                used = r.Used[size_t(i)] && RGBValue(r.Table[size_t(i)]) == uint32_t(Previous);
            if (!used)
                t = Previous;
        }
    } else if (!palette && t >= 0)
        t = TPixelKey(RGBValue(r.Table[size_t(t & 0xFF)]));
    // An index past what the depth holds names no pixel of the document.
    if (palette && t >= (TPixelKey(1) << bits))
        t = NoPixelValue;

    // The screen underneath: by the previous frame's disposal.
    TFrame* frame = Stack.GetFrame();
    TFrameList* doc = Stack.Document;
    // The frame must already be in its document, because its predecessor is found by position. A
    // first frame, or a stack without a document, has none and starts from the fill colour.
    const int index = frame && doc ? doc->IndexOf(frame) : -1;
    TFrame* previous = index > 0 ? doc->GetFrame(index - 1) : nullptr;
    TGIFScreenState* state = State;
    const TDIBSurface* source = nullptr;
    TRect cleared{};
    if (previous) {
        if (previous->Disposal == DisposalBackground) {
            // Disposal 2 keeps the previous screen except for the rectangle that frame occupied,
            // which is filled afterwards.
            source = previous->Layers->Base->Surface.get();
            if (state)
                cleared = state->PreviousRect;
            else
                source = nullptr;  // without what was drawn, the whole screen is cleared
        } else if (previous->Disposal == DisposalPrevious)
            source = state && state->Under ? state->Under.get() : nullptr;
        else
            source = previous->Layers->Base->Surface.get();
        // The pixels of a dirty stack may lag behind its layers, so the composite is refreshed
        // before it is read.
        if (source && previous->Layers->Dirty)
            previous->Layers->UpdateComposite();
    }
    // The code below reads the source rows with this frame's width, height and depth, so a surface
    // of another shape is dropped and the fill colour used instead.
    if (source && (source->Width != w || source->Height != h || source->GetColorDepth() != bits))
        source = nullptr;

    TDIBSurface c;
    c.SetAllowSwap(false);
    c.SetSize(w, h, bits);
    const int fill = FillIndex & 0xFF;
    if (palette) {
        const int entries = 1 << bits;
        c.ColorTable = r.Table;
        // Colours of the screen underneath that the frame's table lacks go into entries its
        // pixels do not use; the fill colour and a kept transparent value keep theirs.
        std::array<int, 256> map{};
        // Maps an index of the screen underneath to an index of the new table; -1 means not yet
        // resolved.
        map.fill(-1);
        std::array<bool, 256> taken = r.Used;
        // The fill entry is reserved only if something will be painted with it, which leaves one
        // more entry free otherwise.
        const bool needsFill = !source || !cleared.IsEmpty();
        if (needsFill)
            taken[size_t(fill)] = true;
        // If a colour from underneath were put into the transparent entry, its opaque pixels would
        // turn transparent.
        if (key >= 0 && key < entries)
            taken[size_t(key)] = true;
        // What was transparent stays transparent when this frame has a transparent value.
        if (source && t >= 0 && t < entries && Previous >= 0 && Previous < entries) {
            map[size_t(Previous)] = int(t);
            // A value kept from the previous frame brings its old colour along, unless this
            // frame's pixels use the entry.
            if (t == Previous && !r.Used[size_t(t)])
                c.ColorTable[size_t(t)] = source->ColorTable[size_t(t)];
            taken[size_t(t)] = true;
        }
        if (source) {
            std::vector<int> added;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = source->GetScanLineReadOnly(y);
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = IndexAt(row, bits, x);
                    // Only pixels that stay visible need an entry. Skipping cleared and covered
                    // ones means that a frame which repaints the whole screen never asks for more
                    // colours, however full its table is.
                    if (map[v] >= 0 || InRect(cleared, x, y) || Covers(r, x, y, key))
                        continue;
                    const TRGBQuad col = source->ColorTable[v];
                    int found = -1;
                    // The frame's transparent index shows no colour: an opaque pixel of that
                    // colour needs an entry of its own.
                    for (int u = 0; u < entries && found < 0; ++u)
                        if (r.Used[size_t(u)] && u != key && SameRGB(c.ColorTable[size_t(u)], col))
                            found = u;
                    // Colours already added are tried before a new entry is taken, so two source
                    // indices of the same colour share one entry.
                    if (found < 0) {
                        for (int a : added)
                            if (SameRGB(c.ColorTable[size_t(a)], col))
                                found = a;
                    }
                    if (found < 0) {
                        int freeIndex = -1;
                        for (int u = 0; u < entries && freeIndex < 0; ++u)
                            if (!taken[size_t(u)])
                                freeIndex = u;
                        // With no entry left the exception carries the next depth, 4 after 1, 8
                        // after 4 and 24 after 8, and LoadFromGIF then reads all frames again at
                        // that depth.
                        if (freeIndex < 0)
                            throw GIFNeedMoreColorException("not enough color table",
                                                            bits == 8 ? TrueColorBits : bits == 1 ? 4 : 8);
                        taken[size_t(freeIndex)] = true;
                        c.ColorTable[size_t(freeIndex)] = col;
                        added.push_back(freeIndex);
                        found = freeIndex;
                    }
                    map[v] = found;
                }
            }
        }
        c.ApplyColorTable();
        for (int y = 0; y < h; ++y) {
            uint8_t* out = c.GetScanLine(y);
            const uint8_t* in = source ? source->GetScanLineReadOnly(y) : nullptr;
            for (int x = 0; x < w; ++x) {
                uint32_t v = uint32_t(fill);
                if (in && !InRect(cleared, x, y)) {
                    const int m = map[IndexAt(in, bits, x)];
                    // An unresolved index here belongs to a pixel that this frame covers, so the 0
                    // is overwritten when the frame's pixels are drawn.
                    v = m >= 0 ? uint32_t(m) : 0;
                }
                SetIndexAt(out, bits, x, v);
            }
        }
    } else {
        // At true colour pixels hold colours, so no table has to be merged and the screen can be
        // copied directly.
        const uint32_t fillValue = RGBValue(r.Table[size_t(fill)]);
        if (source)
            c.DrawDIB(0, 0, *source);
        else
            c.FillRect(TRect{0, 0, w, h}, fillValue);
        // Pixels that were transparent under the old value are recoloured to the new one, since a
        // frame has a single transparent colour. Rows hold blue, green, red, so p[2] is the high
        // byte.
        if (source && t >= 0 && Previous >= 0 && t != Previous)
            for (int y = 0; y < h; ++y) {
                uint8_t* p = c.GetScanLine(y);
                for (int x = 0; x < w; ++x, p += 3)
                    if ((uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) == uint32_t(Previous)) {
                        p[0] = uint8_t(t);
                        p[1] = uint8_t(t >> 8);
                        p[2] = uint8_t(t >> 16);
                    }
            }
        // Filled after the recolouring; the other way round, a fill colour equal to the old
        // transparent value would be changed too.
        if (!cleared.IsEmpty())
            c.FillRect(cleared, fillValue);
    }

    // What this frame leaves for a next frame after its disposal 3, and its rectangle.
    if (state) {
        // Saved before this frame's pixels are drawn, because disposal 3 brings back the screen as
        // it was without them. Other disposals drop the saved surface, so an outdated screen is
        // not used for a later frame.
        if (frame && frame->Disposal == DisposalPrevious) {
            state->Under = std::make_unique<TDIBSurface>();
            state->Under->SetAllowSwap(false);
            state->Under->AssignSurface(c);
        } else
            state->Under.reset();
        // Clipped to the screen; a frame without pixels gives an empty rectangle and so clears
        // nothing.
        state->PreviousRect = IntersectRect(TRect{r.Left, r.Top, r.Left + r.Width, r.Top + r.Height},
                                            TRect{0, 0, w, h});
    }

    // The frame's opaque pixels at their place.
    if (r.Data) {
        // A frame may reach beyond the screen, so both directions are cut to the part that lies on
        // it.
        const int x0 = std::max(r.Left, 0), x1 = std::min(r.Left + r.Width, w);
        const int y0 = std::max(r.Top, 0), y1 = std::min(r.Top + r.Height, h);
        // At depth 4 the mask is 15, so an index of 18 is drawn as 2.
        const uint32_t mask = palette ? (1u << bits) - 1 : 0;
        for (int y = y0; y < y1; ++y) {
            // Shifted back by Left so that in[x] can be addressed by screen column: with Left 10,
            // column 10 reads the first byte of the row. The loop starts no further left than
            // that.
            const uint8_t* in = r.Data + int64_t(y - r.Top) * r.Width - r.Left;
            uint8_t* out = c.GetScanLine(y);
            for (int x = x0; x < x1; ++x) {
                const uint8_t v = in[x];
                if (key >= 0 && v == uint32_t(key))
                    continue;
                if (palette)
                    SetIndexAt(out, bits, x, v & mask);
                else {
                    const TRGBQuad& q = r.Table[v];
                    uint8_t* p = out + size_t(x) * 3;
                    p[0] = q.rgbBlue;
                    p[1] = q.rgbGreen;
                    p[2] = q.rgbRed;
                }
            }
        }
    }

    auto layer = std::make_unique<TFastLayer>(&Stack);
    layer->Name = "Layer1";
    layer->Surface->AssignSurface(c);
    Stack.SetSize(w, h, bits);
    Stack.AppendLayer(std::move(layer));
    if (palette) {
        TDIBSurface& base = *Stack.Base->Surface;
        // The composite gets the merged table and not the GIF's own, as the indices in the layer
        // refer to the merged one.
        std::copy_n(c.ColorTable.begin(), size_t(1) << bits, base.ColorTable.begin());
        base.ApplyColorTable();
    }
    Stack.Dirty = true;
    Stack.UpdateComposite();
    // The caller stores this as the frame's transparent colour and passes it as Previous for the
    // next frame.
    return t;
}

}  // namespace

TPixelKey LoadGIFFrame(TFastLayerList& Stack, TGIFSubImage& Frame, int ScreenWidth, int ScreenHeight, int FillIndex,
                       TPixelKey Previous, TPixelKey Transparent, int RequestedBits)
{
    return LoadGIFFrameOnScreen(Stack, Frame, ScreenWidth, ScreenHeight, FillIndex, Previous, Transparent,
                                RequestedBits, nullptr);
}

// Reads the frames in order, since each is composed on the screen left by the one before. An
// exception leaves the complete frames read so far in the document; GIFNeedMoreColorException asks
// the caller to start again with more bits.
void ReadGIF(TFrameList& Document, TGIFImage& Image, TSaveOption& Option, const TFrameLoadedEvent& Progress,
             int RequestedBits, int64_t FileBytes)
{
    Document.Clear();
    ClearGifReadOptions(Option);
    bool shared = true;
    const int count = Image.Images.GetCount();
    const int w = Image.GetWidth(), h = Image.GetHeight();
    TGIFScreenState state;
    // A negative FileBytes means the size is unknown, and the overall limit applies.
    int64_t budget = FileBytes < 0 ? GIFDocumentByteBudget : GIFDocumentBudget(FileBytes);
    TPixelKey previous = NoPixelValue;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& g = *Image.Images.GetImage(i);
        if (i == 0)
            Option.GifInterlaced = g.InterlaceFlag();
        const int tableBits = Image.MaxTableBits();
        const int bits = RequestedBits >= 1 ? RequestedBits : tableBits <= 1 ? 1 : tableBits <= 4 ? 4 : 8;
        // Charged before the frame is created, so an oversized document stops early. A 100 x 100
        // frame at 8 bits costs 20000 bytes, counted for both layer and composite.
        budget -= FrameBytes(std::max(w, 1), std::max(h, 1), bits);
        if (budget < 0)
            throw EOutOfMemory("The GIF frames need more memory than one document may hold");
        TFrame* f = Document.AddFrame(false);
        try {
            f->Delay = 0;
            f->Name = Format("Frame%d", i + 1);
            int fill = 0;
            // A background colour that cannot be read is no reason to reject the file; index and
            // colour both fall back to 0.
            try {
                fill = Image.Header.BackgroundIndex();
                Document.BGColor = TColor(Image.Header.ColorMap.GetCount() > fill ? Image.BackgroundColor() : 0);
            } catch (const Exception&) {
                fill = 0;
                Document.BGColor = 0;
            }
            TPixelKey transparent = NoPixelValue;
            for (int e = 0; e < g.Extensions.GetCount(); ++e) {
                TGIFExtension* x = g.Extensions.GetExtension(e);
                if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(x)) {
                    // Has to be set before the frame is loaded, because the loader looks at it to
                    // decide whether to save the screen.
                    f->SetDisposal(DisposalOf(gce->DisposalMethod()));
                    // With several graphic control extensions the last one decides whether there
                    // is a transparent index.
                    transparent = NoPixelValue;
                    if (gce->TransparentFlag()) {
                        transparent = gce->TransparentIndex();
                        // Uncovered screen is filled with the transparent index, so it shows as
                        // transparent and not in the background colour.
                        fill = gce->TransparentIndex();
                    }
                    // GIF counts delays in hundredths of a second and the document in
                    // milliseconds: 7 becomes 70.
                    f->SetDelay(int64_t(gce->DelayTime()) * 10);
                } else if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(x)) {
                    Option.GifLoop = true;
                    Option.GifLoopCount = loop->Loops;
                } else if (auto* comment = dynamic_cast<TGIFCommentExtension*>(x)) {
                    // A later comment extension replaces an earlier one, in this frame or a
                    // previous one.
                    Option.GifComment.clear();
                    for (const std::string& line : comment->Text)
                        Option.GifComment += line + "\r\n";
                }
            }
            f->TransColor =
                LoadGIFFrameOnScreen(*f->Layers, g, w, h, fill, previous, transparent, RequestedBits, &state);
            previous = f->TransColor;
        } catch (...) {
            // Removes the half-loaded frame, so whatever stays in the document is complete.
            Document.DeleteFrame(Document.GetCount() - 1);
            throw;
        }
        // Each frame's table is compared with that of frame 0, and one difference settles the
        // answer. A single frame, or a depth above 8, leaves it true without any comparison.
        if (i > 0 && shared && Document.GetBpp() <= 8) {
            const TColorTable& a = Document.PeekFrame(0)->Layers->Base->Surface->ColorTable;
            const TColorTable& b = f->Layers->Base->Surface->ColorTable;
            const int n = 1 << Document.PeekFrame(0)->Layers->GetBpp();
            for (int k = 0; k < n && shared; ++k)
                shared = SameRGB(a[size_t(k)], b[size_t(k)]);
        }
        g.KeepBitmap(false);
        if (Progress)
            Progress(&Document, i, count);
    }
    Document.SetSyncPal(shared);
}

namespace {

// Reads the stream into Image; true when it broke off after some frames (those stay) or ended
// inside a frame, which the codec only warns about.
bool LoadGIFImage(TGIFImage& Image, TStream& Stream)
{
    bool cut = false;
    Image.OnWarning = [&](int, const std::string& Text) {
        // The codec reports these cases only as text, so the strings have to match its messages
        // exactly.
        cut = cut || Text == "Premature end of data" || Text == "Decoder bit buffer under-run";
    };
    try {
        Image.LoadFromStream(Stream);
    } catch (const Exception&) {
        Image.OnWarning = nullptr;
        // Without a single frame there is nothing to keep, and the error goes on to the caller.
        if (Image.Images.GetCount() == 0)
            throw;
        return true;
    }
    // The handler refers to the local variable cut and must not stay in Image after the return.
    Image.OnWarning = nullptr;
    return cut;
}

}  // namespace

void ReadGIF(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
             const TFrameLoadedEvent& Progress, int RequestedBits)
{
    // Unlike LoadFromGIF, this overload neither retries at a higher depth nor swallows errors:
    // whatever the codec or the frame reader throws reaches the caller, apart from a break-off
    // after at least one frame.
    TGIFImage image;
    TFileStream in(FileName, TFileMode::fmOpenRead);
    const int64_t fileBytes = in.GetSize();
    // Can only lower the codec's own limit, not raise it.
    image.ByteBudget = std::min(image.ByteBudget, GIFDocumentBudget(fileBytes) / 2 * 8);
    const bool damaged = LoadGIFImage(image, in);
    ReadGIF(Document, image, Option, Progress, RequestedBits, fileBytes);
    if (damaged)
        Document.LoadDamaged = true;
}

void LoadFromGIF(TFrameList& Document, const std::string& FileName, TSaveOption& Option,
                 const TFrameLoadedEvent& Progress)
{
    TFileStream in(FileName, TFileMode::fmOpenRead);
    LoadFromGIF(Document, in, Option, Progress);
}

// Decoding failures are not passed on: a stream that yields no frame leaves an empty document, and
// callers recognise the failure by its frame count.
void LoadFromGIF(TFrameList& Document, TStream& Stream, TSaveOption& Option, const TFrameLoadedEvent& Progress)
{
    // Cleared before decoding, so that the early returns below leave no frames or options of an
    // earlier file behind.
    Document.Clear();
    Document.LoadDamaged = false;
    ClearGifReadOptions(Option);
    TGIFImage image;
    // The codec counts at most 4 bytes a pixel; no frame it keeps is larger than a document frame.
    const int64_t fileBytes = Stream.GetSize() - Stream.GetPosition();
    image.ByteBudget = std::min(image.ByteBudget, GIFDocumentBudget(fileBytes) / 2 * 8);
    bool damaged = false;
    try {
        damaged = LoadGIFImage(image, Stream);
    } catch (const Exception&) {
        return;
    } catch (const std::bad_alloc&) {
        return;
    }
    // 0 lets the reader choose the depth from the colour tables. A two-colour file may then go
    // from 1 through 4 and 8 to 24 bits, one retry at a time.
    int bits = 0;
    for (;;) {
        try {
            // Clears the document on each pass, so a retry begins at frame 0 and Progress is
            // called for the same frames again.
            ReadGIF(Document, image, Option, Progress, bits, fileBytes);
            break;
        } catch (const GIFNeedMoreColorException& e) {
            // Each retry asks for more bits; 24 bits never ask again.
            if (e.NeededBits <= std::max(bits, 1) || e.NeededBits > TrueColorBits) {
                Document.Clear();
                return;
            }
            bits = e.NeededBits;
        } catch (const Exception&) {
            // The frames read so far stay.
            damaged = damaged || Document.GetCount() > 0;
            break;
        } catch (const std::bad_alloc&) {
            damaged = damaged || Document.GetCount() > 0;
            break;
        }
    }
    // The warning is shown once, after the loop, and only if there are frames to show; an empty
    // document is left without a message.
    if (damaged && Document.GetCount() > 0) {
        Document.LoadDamaged = true;
        ShowWarning(NativeMessage("FileBroken"), "Korvelle");
    }
}

// ---- Writing --------------------------------------------------------------------------------

namespace {

// A comment extension holding the lines of Comment (split at CR LF, CR or LF).
void AppendComment(TGIFSubImage& Frame, const std::string& Comment)
{
    auto ext = std::make_unique<TGIFCommentExtension>(&Frame);
    std::string text = Comment;
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        // On the last line end is npos, and substr then takes all that is left.
        ext->Text.push_back(text.substr(0, end));
        if (end == std::string::npos)
            break;
        // CR LF goes as one break, otherwise "a\r\nb" would gain an empty line in the middle. A
        // break at the very end adds no line, so the CR LF that ReadGIF puts after every line does
        // not pile up over repeated saving.
        text.erase(0, text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
    }
    Frame.Extensions.Append(std::move(ext));
}

}  // namespace

// Appends one frame and its extensions to Image. The frames must be added in document order, since
// the loop and comment extensions go to whichever is added first.
void AddToGIF(TFrame& Frame, TGIFImage& Image, bool Interlaced, bool Loop, int LoopCount,
              const std::string& Comment)
{
    TFastLayerList& stack = *Frame.Layers;
    if (stack.Dirty)
        stack.UpdateComposite();
    const TDIBSurface& composite = *stack.Base->Surface;
    TFrameList* doc = Frame.Document;
    const int frames = doc ? doc->GetCount() : 1;
    // Taken before the frame is appended; afterwards the count is no longer 0.
    const bool first = Image.Images.GetCount() == 0;
    TPixelKey transparent = Frame.TransColor;
    std::unique_ptr<TGIFGraphicControlExtension> gce;
    if (composite.BitCount <= 8) {
        TDIB bitmap;
        AssignToBitmap(composite, bitmap);
        // The palette is handed over with the bitmap, so TransColor, an index at this depth, can
        // be used as the GIF's transparent index below.
        Image.AppendFrame(bitmap, nullptr);
    } else {
        // Deeper frames are quantised; the transparent colour gets an index of its own, which
        // the frame's graphic control extension names.
        AssignToGIF(composite, Image, Frame.TransColor);
        // TransColor is an RGB value here; left in place, its low byte would be written below as
        // an index, over the one AssignToGIF has chosen.
        transparent = NoPixelValue;
    }
    const int index = Image.Images.GetCount() - 1;
    TGIFSubImage& made = *Image.Images.GetImage(index);
    // The extension made by the quantiser is taken out so that delay and disposal can be added to
    // it, and is appended again at the end.
    if (TGIFGraphicControlExtension* own = made.GetGraphicControl()) {
        const int at = made.Extensions.IndexOf(own);
        if (at >= 0) {
            // Detach hands over ownership; it is released here and taken up by gce in the next
            // line, so the object has one owner and is deleted once.
            made.Extensions.Detach(at).release();
            gce.reset(own);
        }
    }
    TGIFSubImage& g = *Image.Images.GetImage(index);
    g.SetInterlaceFlag(Interlaced);
    if (frames > 1 && first && Loop) {
        auto ext = std::make_unique<TGIFAppExtNSLoop>(&g);
        // The field has 16 bits: without the clamp 65536 would wrap to 0, which players read as
        // endless looping.
        ext->Loops = uint16_t(std::clamp(LoopCount, 0, 65535));
        g.Extensions.Append(std::move(ext));
    }
    if (first && !Comment.empty())
        AppendComment(g, Comment);
    if (frames > 1) {
        if (!gce)
            gce = std::make_unique<TGIFGraphicControlExtension>(&g);
        // Milliseconds go back to hundredths with the remainder cut off: 95 becomes 9, and
        // anything below 10 becomes 0.
        gce->SetDelayTime(int(std::clamp<int64_t>(Frame.Delay / 10, 0, GIFMaxDelay)));
        gce->SetDisposalMethod(Frame.Disposal);
    }
    if (transparent >= 0) {
        if (!gce)
            gce = std::make_unique<TGIFGraphicControlExtension>(&g);
        gce->SetTransparentFlag(true);
        gce->SetTransparentIndex(int(transparent & 0xFF));
    }
    // Appended after the loop and comment extensions, since a graphic control extension applies to
    // the image that follows it.
    if (gce)
        g.Extensions.Append(std::move(gce));
    g.KeepBitmap(false);
}

namespace {

// Reports progress 0 from its destructor, so the display is reset on a normal return, on the early
// return after optimising and when an exception is thrown.
struct TProgressDone {
    TFrameList* Document;
    ~TProgressDone()
    {
        DocumentReports().DocumentProgress(Document, 0);
    }
};

// Order counts: the same colours in another order are a different table, because the pixel indices
// would then mean other colours.
bool SameTable(TGIFColorMap& A, TGIFColorMap& B)
{
    if (A.GetCount() != B.GetCount())
        return false;
    for (int i = 0; i < A.GetCount(); ++i)
        if (!(A.Entry(i) == B.Entry(i)))
            return false;
    return true;
}

}  // namespace

void SaveToGIF(TFrameList& Document, const std::string& FileName, bool Optimize, bool Interlaced, bool Loop,
               int LoopCount, const std::string& Comment)
{
    // Declared ahead of the first check, so that even an empty document resets the progress
    // display.
    TProgressDone done{&Document};
    if (Document.GetCount() == 0)
        throw EInvalidGraphicOperation("The document has no frames");
    TGIFImage image;
    image.SetBackgroundColor(TGIFColor(Document.BGColor & 0xFFFFFF));
    const int n = Document.GetCount();
    for (int i = 0; i < n; ++i) {
        AddToGIF(*Document.GetFrame(i), image, Interlaced, Loop, LoopCount, Comment);
        // Multiplied in 64 bits before dividing; three frames report 33, 66 and 100.
        DocumentReports().DocumentProgress(&Document, int(int64_t(i + 1) * 100 / n));
    }
    const bool shared = Document.SyncPal && Document.GetBpp() <= 8;
    if (Optimize) {
        // Done before the copy is made, so both candidates start from the same pruned tables.
        image.PruneColorTables();
        TGIFImage copy;
        copy.Assign(&image);
        const int bits = Document.GetBpp() > 4 ? 8 : 4;
        image.ReductionBits = bits;
        copy.ReductionBits = bits;
        // Both reductions share these options and differ only in the bit 2 added for the copy.
        const int options = 1 | 4 | 16 | (shared ? 8 : 0);
        image.ReduceSize(options, 0);
        copy.ReduceSize(options | 2, 0);
        // The clean-up drops comments; the one the user asked for goes back on frame 0.
        for (TGIFImage* reduced : {&image, &copy})
            if (!Comment.empty() && reduced->Images.GetCount() > 0)
                AppendComment(*reduced->Images.GetImage(0), Comment);
        // Which variant is smaller shows only after encoding, so both are written to memory first.
        // On equal size the plain one is taken, and the target file is not touched until both are
        // ready.
        TMemoryStream plain, blanked;
        image.SaveToStream(plain);
        copy.SaveToStream(blanked);
        const TMemoryStream& smaller = blanked.Size() < plain.Size() ? blanked : plain;
        SaveFileSafely(FileName, [&](TStream& S) { S.WriteBuffer(smaller.Memory(), smaller.Size()); });
        return;
    }
    TGIFSubImage& first = *image.Images.GetImage(0);
    const TGIFColor background = TGIFColor(Document.BGColor & 0xFFFFFF);
    // Copied before any frame's own table is reset below; the first frame's table would otherwise
    // already be gone.
    image.GlobalTable().Assign(&first.ColorMap);
    const int bg = image.GlobalTable().FindColor(background);
    // A background colour missing from the table falls back to index 0.
    image.Header.SetBackgroundIndex(bg >= 0 ? bg : 0);
    // Frames whose table is the global one use it.
    for (int i = 0; i < image.Images.GetCount(); ++i) {
        TGIFSubImage& g = *image.Images.GetImage(i);
        // A reset table means the frame relies on the global one, which saves storing the same
        // colours again. The indices stay right because SameTable compares entry by entry.
        if (SameTable(g.ColorMap, image.GlobalTable()))
            g.ColorMap.Reset();
    }
    SaveFileSafely(FileName, [&](TStream& S) { image.SaveToStream(S); });
}

}  // namespace kv
