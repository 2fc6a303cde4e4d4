// GIFImage graphic: frames from bitmaps, rendering of frames into bitmaps with masks,
// drawing, palettes, copying between images and the clipboard.
#include <algorithm>
#include <cstring>

#include "formats/gifimage.h"
#include "formats/gifimage_paint.h"
#include "formats/gifimage_private.h"
#include "platform/clipboard.h"

namespace kv {
namespace {

// Win32 MulDiv: A x B / C rounded to nearest, halves away from zero; -1 for C = 0.
int MulDiv(int64_t A, int64_t B, int64_t C)
{
    // Callers that scale by an image size test it for zero themselves, as ScaleRect does.
    if (C == 0)
        return -1;
    int64_t p = A * B;
    // The sign is taken off first so that adding half the divisor rounds both signs alike: 21 / 2
    // gives (21 + 1) / 2 = 11 and -21 / 2 gives -11.
    const bool neg = (p < 0) != (C < 0);
    p = p < 0 ? -p : p;
    const int64_t c = C < 0 ? -C : C;
    const int64_t q = (p + c / 2) / c;
    return int(neg ? -q : q);
}

// Screens here show more than 8 bits per pixel.
constexpr bool PaletteDisplay = false;

TLogPalette TablePalette(const TGIFColorMap& Table) { return Table.ToPalette(); }

void SetTableFromPalette(kv::TDIB& Bitmap, const TLogPalette& Palette)
{
    // All 256 entries are written, black past the palette's end, so nothing of an earlier table
    // remains.
    for (int i = 0; i < 256; ++i) {
        const TPaletteEntry e = i < Palette.palNumEntries ? Palette.palPalEntry[size_t(i)] : TPaletteEntry{};
        Bitmap.ColorTable[size_t(i)] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
    }
    Bitmap.ApplyColorTable();
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames from bitmaps.

void TGIFSubImage::AssignBitmap(const kv::TDIB& Source, const kv::TDIB* TransparentMask)
{
    // The old content goes first, so an empty source leaves an empty frame and no error.
    Reset();
    ReleaseBitmap();
    if (Source.Width <= 0 || Source.Height <= 0)
        return;
    Place(0, 0, Source.Width, Source.Height);
    kv::TDIB src;
    // Works on a copy, because the colour reduction converts its input to 24 bits in place and
    // Source is const.
    src.Assign(&Source);
    std::unique_ptr<kv::TDIB> reduced;
    kv::TDIB* bmp = &src;
    if (src.BitCount != 1 && src.BitCount != 4 && src.BitCount != 8 && src.BitCount != 24) {
        // Direct colours of other layouts are spread to 24 bits first.
        kv::TDIB wide;
        wide.SetSize(src.Width, src.Height, 24);
        for (int y = 0; y < src.Height; ++y) {
            uint8_t* out = wide.GetScanLine(y);
            for (int x = 0; x < src.Width; ++x)
                DIBPixelToRGB(src, src.GetPixelFast(x, y), out[x * 3 + 2], out[x * 3 + 1], out[x * 3]);
        }
        src.Assign(&wide);
    }
    if (src.BitCount != 1 && src.BitCount != 4 && src.BitCount != 8) {
        const TLogPalette none;
        // A frame without an image falls back to the 216-colour cube without dithering. The empty
        // palette handed over means that method 9 returns an empty bitmap and fails the test
        // below.
        reduced = ReduceBitmapColors(src, image_ ? image_->ColorReduction : 6, image_ ? image_->DitherMode : 0,
                                     image_ ? image_->ReductionBits : 8, &none);
        // ReduceBitmapColors reports an unsupported method by an empty result, which shows here as
        // a size that does not match.
        if (!reduced || reduced->Width != Source.Width || reduced->Height != Source.Height)
            RaiseGIFError("Invalid reduction method");
        bmp = reduced.get();
    }
    const int w = Source.Width, h = Source.Height;
    if (image_)
        image_->FrameProgress(TProgressStage::psStarting, 0, "Converting...");
    try {
        if (bmp->BitCount <= 8) {
            // At 8 bits the bitmap's own colour count applies, held within 1 to 256; 1 and 4 bits
            // always mean 2 and 16 colours. The pixel indices are then taken over unchanged.
            const int n = bmp->BitCount == 8 ? std::clamp(bmp->GetColorCount(), 1, 256) : (1 << bmp->BitCount);
            ColorMap.FromQuadTable(bmp->ColorTable.data(), n);
            for (int y = 0; y < h; ++y) {
                uint8_t* out = Row(y);
                for (int x = 0; x < w; ++x)
                    out[x] = uint8_t(bmp->GetPixelFast(x, y));
                // Reports at rows 31, 63, 95 and so on; of 100 rows, row 63 reports 63 percent.
                // The 64-bit product cannot overflow on tall images.
                if (image_ && (y & 31) == 31)
                    image_->FrameProgress(TProgressStage::psRunning, int(int64_t(y) * 100 / h), "Converting...");
            }
        } else {
            // 24 bits left by reduction method 0: the table is built from the colours met.
            // A ring of the 8 colours met last, searched backwards from the one used last.
            struct TPair {
                uint32_t Color = 0;
                int Index = 0;
                bool Filled = false;
            };
            std::array<TPair, 8> ring{};
            // Starting at 7 puts the first colour into slot 0.
            int last = 7;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = bmp->GetScanLineReadOnly(y);
                uint8_t* out = Row(y);
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = row + size_t(x) * 3;
                    // Red and blue are swapped in every colour of this loop alike, so comparisons
                    // hold; the table is put right once at the end instead of for each pixel.
                    const uint32_t c = MakeGIFColor(p[0], p[1], p[2]);  // blue, green, red as stored
                    int idx = -1;
                    for (int k = 0; k < 8; ++k) {
                        const int slot = (last - k) & 7;
                        if (!ring[size_t(slot)].Filled)
                            break;
                        if (ring[size_t(slot)].Color == c) {
                            idx = ring[size_t(slot)].Index;
                            last = slot;
                            break;
                        }
                    }
                    // The ring is only a shortcut: a colour not found there is looked up in the
                    // table itself, so a miss costs time but does not change the result.
                    if (idx < 0) {
                        idx = ColorMap.FindOrAppendColor(c);
                        last = (last + 1) & 7;
                        ring[size_t(last)] = TPair{c, idx, true};
                    }
                    out[x] = uint8_t(idx);
                }
            }
            // Rows held blue, green, red: swap red and blue in every entry.
            for (int i = 0; i < ColorMap.GetCount(); ++i) {
                const TGIFRGB e = ColorMap.Entry(i);
                ColorMap.SetEntry(i, MakeGIFColor(e.Blue, e.Green, e.Red));
            }
        }
    } catch (...) {
        // Listeners that saw psStarting also get psEnding before the error travels on.
        if (image_)
            image_->FrameProgress(TProgressStage::psEnding, 0, "Converting...");
        throw;
    }
    if (image_)
        image_->FrameProgress(TProgressStage::psEnding, 100, "Converting...");
    // A mask of another size is ignored. In this mask a pixel other than zero is transparent, the
    // opposite of the masks that rendering builds, where a set bit is opaque.
    if (TransparentMask && TransparentMask->Width == w && TransparentMask->Height == h) {
        kv::TDIB m;
        m.Assign(TransparentMask);
        std::vector<uint8_t> t(size_t(int64_t(w) * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                t[size_t(int64_t(y) * w + x)] = m.GetPixelFast(x, y) != 0;
        TransparencyFromMask(t);
    }
}

// Gives the frame a transparent index and moves the marked pixels to it. Transparent has one
// element per pixel in the order of Data, with 1 for transparent; without a single 1 the frame
// stays untouched.
void TGIFSubImage::TransparencyFromMask(const std::vector<uint8_t>& Transparent)
{
    if (std::find(Transparent.begin(), Transparent.end(), 1) == Transparent.end())
        return;
    ColorMap.Tidy();
    // Entries past the last one a pixel uses go too (a table already in order of use).
    std::array<bool, 256> used{};
    // Counted only after Tidy, since the trimming below has to judge the indices the pixels hold
    // now.
    for (uint8_t px : Data)
        used[px] = true;
    // Only unused entries at the end can go without renumbering pixels. With five entries and 2 as
    // the highest index in use, 4 and 3 are removed, which may also free a place for the
    // transparent colour.
    while (ColorMap.GetCount() > 0 && !used[size_t(ColorMap.GetCount() - 1)])
        ColorMap.RemoveEntry(ColorMap.GetCount() - 1);
    const int n = ColorMap.GetCount();
    int t = -1;
    // With a place left, a new black entry is added that no opaque pixel can be using.
    if (n >= 1 && n <= 255)
        t = ColorMap.AppendColor(0);
    else if (n == 256) {
        // A full table: an entry that only transparent pixels use can carry the transparency.
        std::array<bool, 256> opaque{};
        for (size_t i = 0; i < Data.size(); ++i)
            if (!Transparent[i])
                opaque[Data[i]] = true;
        // Takes the first index that no opaque pixel uses.
        for (int i = 0; i < 256 && t < 0; ++i)
            if (!opaque[size_t(i)])
                t = i;
    }
    // No index is to be had, for instance when opaque pixels use all 256 entries: the frame then
    // stays opaque.
    if (t < 0)
        return;
    bool any = false;
    for (size_t i = 0; i < Data.size(); ++i)
        if (Transparent[i]) {
            Data[i] = uint8_t(t);
            any = true;
        }
    if (!any) {
        if (t == n)
            ColorMap.RemoveEntry(t);
        return;
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    // The plain pointer is taken before Append receives ownership, to set up the extension once it
    // belongs to the frame.
    TGIFGraphicControlExtension* g = gce.get();
    Extensions.Append(std::move(gce));
    g->SetTransparentIndex(t);
    g->SetTransparentFlag(true);
    // Bitmap and mask made before the pixels changed would show the old indices.
    ReleaseBitmap();
    ReleaseMask();
}

// ---------------------------------------------------------------------------
// Rendering.

kv::TDIB* TGIFSubImage::RenderedBitmap()
{
    // Renders on first use and keeps the result. Null means a frame without pixels or a rendering
    // that was aborted, so callers have to test for it.
    if (!bitmap_ && !HasNoPixels())
        Render();
    return bitmap_.get();
}

// Renders into a local bitmap and stores it only on success. EAbort is not passed on: bitmap_
// stays empty and the next request tries again, while other errors reach the caller.
void TGIFSubImage::Render()
{
    auto out = std::make_unique<kv::TDIB>();
    if (image_)
        image_->FrameProgress(TProgressStage::psStarting, 0, "Rendering...");
    try {
        if (image_ && image_->UsesDither())
            RenderDithered(*out);
        else
            RenderPlain(*out);
    } catch (const EAbort&) {
        if (image_)
            image_->FrameProgress(TProgressStage::psEnding, 0, "Rendering...");
        return;
    } catch (...) {
        if (image_)
            image_->FrameProgress(TProgressStage::psEnding, 0, "Rendering...");
        throw;
    }
    bitmap_ = std::move(out);
    if (image_)
        image_->FrameProgress(TProgressStage::psEnding, 100, "Rendering...");
}

// Copies the frame's indices as they are, under the frame's palette, and builds the mask in the
// same pass if one is still needed.
void TGIFSubImage::RenderPlain(kv::TDIB& Out)
{
    const int w = GetWidth(), h = GetHeight();
    Out.SetSize(w, h, 8);
    SetTableFromPalette(Out, PaletteHandle());
    const bool buildMask = transparent_ && graphicControl_ && maskNeeded_;
    std::unique_ptr<TDIBSurface> mask;
    bool anyTransparent = false;
    // Without a control extension t is -1, which no pixel byte can equal.
    const int t = graphicControl_ ? graphicControl_->TransparentIndex() : -1;
    if (buildMask) {
        mask = std::make_unique<TDIBSurface>();
        mask->SetSize(w, h, 1);
        SetMaskColors(mask->ColorTable);
        mask->ApplyColorTable();
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &Data[size_t(int64_t(y) * w)];
        std::memcpy(Out.GetScanLine(y), in, size_t(w));
        if (mask) {
            uint8_t* m = mask->GetScanLine(y);
            // A set bit is an opaque pixel, leftmost pixel in the highest bit: x = 10 sets 0x80 >>
            // 2 = 0x20 in byte 1.
            for (int x = 0; x < w; ++x)
                if (in[x] == t)
                    anyTransparent = true;
                else
                    m[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    if (buildMask) {
        // Cleared even if no transparent pixel was found: a null mask_ then means fully opaque,
        // and the frame is not scanned again.
        maskNeeded_ = false;
        mask_ = anyTransparent ? std::move(mask) : nullptr;
    }
}

// Maps the frame's colours to the 216-colour cube with Floyd-Steinberg dithering, so the bitmap's
// indices refer to the cube and no longer to the frame's table.
void TGIFSubImage::RenderDithered(kv::TDIB& Out)
{
    const int w = GetWidth(), h = GetHeight();
    Out.SetSize(w, h, 8);
    SetTableFromPalette(Out, CubePalette216());
    TGIFColorMap& table = EffectiveTable();
    const bool transparent = transparent_ && graphicControl_;
    const int t = graphicControl_ ? graphicControl_->TransparentIndex() : -1;
    std::unique_ptr<TDIBSurface> mask;
    bool anyTransparent = false;
    uint8_t placeholder = 0;
    if (transparent) {
        mask = std::make_unique<TDIBSurface>();
        mask->SetSize(w, h, 1);
        SetMaskColors(mask->ColorTable);
        mask->ApplyColorTable();
        const TGIFRGB c = t < table.GetCount() ? table.Entry(t) : TGIFRGB{};
        placeholder = uint8_t(std::min(255, MulDiv(c.Red, 36, 51) + MulDiv(c.Green, 6, 51) + c.Blue / 51 + 1));
    }
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer engine(w, &lookup);
    const int count = table.GetCount();
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &Data[size_t(int64_t(y) * w)];
        uint8_t* out = Out.GetScanLine(y);
        // The row is filled beforehand because the loop writes nothing for transparent pixels.
        if (transparent)
            std::memset(out, placeholder, size_t(w));
        uint8_t* m = mask ? mask->GetScanLine(y) : nullptr;
        while (engine.Column >= 0 && engine.Column < w) {
            const int x = engine.Column;
            if (transparent && in[x] == t) {
                anyTransparent = true;
                // Column is moved by hand because MapPixel is skipped: a transparent pixel spreads
                // no error to its neighbours, and what was collected for it is dropped.
                engine.Column += engine.Direction;
                continue;
            }
            if (m)
                m[x >> 3] |= uint8_t(0x80 >> (x & 7));
            // An index past the table's end is drawn black instead of reading outside the table.
            const TGIFRGB c = in[x] < count ? table.Entry(in[x]) : TGIFRGB{};
            uint8_t r, g, b;
            out[x] = engine.MapPixel(c.Red, c.Green, c.Blue, r, g, b);
        }
        engine.StartNextRow();
    }
    // The mask is stored only if one was still missing; otherwise mask_ keeps the earlier one.
    if (transparent && maskNeeded_) {
        maskNeeded_ = false;
        mask_ = anyTransparent ? std::move(mask) : nullptr;
    }
}

void TGIFSubImage::AssignTo(TPersistent* Dest) const
{
    auto* bmp = dynamic_cast<kv::TDIB*>(Dest);
    if (!bmp) {
        TGIFItem::AssignTo(Dest);
        return;
    }
    // The cast is needed because rendering on demand fills the cached bitmap of a const frame.
    kv::TDIB* rendered = const_cast<TGIFSubImage*>(this)->RenderedBitmap();
    if (rendered)
        bmp->Assign(rendered);
    else
        bmp->Assign(nullptr);
}

void TGIFSubImage::KeepBitmap(bool Value)
{
    if (Value)
        RenderedBitmap();
    else
        ReleaseBitmap();
}

void TGIFSubImage::ReleaseBitmap() { bitmap_.reset(); }

// Besides freeing the mask this asks the next rendering to build a new one.
void TGIFSubImage::ReleaseMask()
{
    mask_.reset();
    maskNeeded_ = true;
}

// The mask is a by-product of rendering, so a missing one is made by dropping the bitmap and
// rendering again. This ends the life of any bitmap pointer fetched before. False means that the
// frame can be drawn without a mask.
bool TGIFSubImage::EnsureMask()
{
    if (maskNeeded_ && transparent_) {
        ReleaseBitmap();
        RenderedBitmap();
    }
    return mask_ != nullptr;
}

// Built once and kept, in this order: the cube when dithering, the frame's own table, the image's
// palette. A change to one of these sources shows only after SetPaletteHandle has replaced or
// cleared the copy.
const TLogPalette& TGIFSubImage::PaletteHandle()
{
    if (!palette_) {
        if (image_ && image_->UsesDither())
            palette_ = std::make_unique<TLogPalette>(CubePalette216());
        else if (ColorMap.GetCount() > 0 || !image_)
            palette_ = std::make_unique<TLogPalette>(TablePalette(ColorMap));
        else
            palette_ = std::make_unique<TLogPalette>(image_->ImagePalette());
    }
    return *palette_;
}

// Null clears the copy, so that PaletteHandle builds it afresh, and always counts as a change. The
// rendered bitmap carries the old colours and is dropped with it.
void TGIFSubImage::SetPaletteHandle(const TLogPalette* Value)
{
    const bool changed = !palette_ || !Value || !(*palette_ == *Value);
    palette_ = Value ? std::make_unique<TLogPalette>(*Value) : nullptr;
    if (changed && bitmap_) {
        ReleaseBitmap();
        if (image_) {
            image_->PaletteModified = true;
            image_->DropBitmap();
        }
    }
}

// Places the frame's rectangle within Target as it lies within the whole image. Both edges are
// scaled from their own position, so frames that touch still touch afterwards. With an image 100
// wide drawn 250 wide, a frame from 10 to 25 covers 25 to 63. An image without size returns Target
// itself.
TRect TGIFSubImage::ScaleRect(const TRect& Target) const
{
    const int sw = image_ ? image_->GetWidth() : GetWidth(), sh = image_ ? image_->GetHeight() : GetHeight();
    const int tw = Target.Width(), th = Target.Height();
    if (sw <= 0 || sh <= 0)
        return Target;
    return kv::Rect(Target.Left + MulDiv(GetLeft(), tw, sw), Target.Top + MulDiv(GetTop(), th, sh),
                    Target.Left + MulDiv(GetLeft() + GetWidth(), tw, sw), Target.Top + MulDiv(GetTop() + GetHeight(), th, sh));
}

namespace {

// A frame's pixels at 32 bits are opaque: the fourth byte is 255.
std::unique_ptr<TDIBSurface> OpaqueCopy32(const kv::TDIB& Bitmap)
{
    auto s = std::make_unique<TDIBSurface>();
    s->SetSize(Bitmap.Width, Bitmap.Height, 32);
    for (int y = 0; y < Bitmap.Height; ++y) {
        const uint8_t* in = Bitmap.GetScanLineReadOnly(y);
        auto* out = reinterpret_cast<uint8_t*>(s->GetScanLine(y));
        for (int x = 0; x < Bitmap.Width; ++x) {
            const TRGBQuad& q = Bitmap.ColorTable[in[x]];
            out[x * 4] = q.rgbBlue;
            out[x * 4 + 1] = q.rgbGreen;
            out[x * 4 + 2] = q.rgbRed;
            out[x * 4 + 3] = 255;
        }
    }
    return s;
}

}  // namespace

void TGIFSubImage::Paint(TDIBSurface& Canvas, const TRect& Target, bool Tile, bool Transparent)
{
    kv::TDIB* bmp = RenderedBitmap();
    if (!bmp || Target.IsEmpty())
        return;
    const TDIBSurface* mask = nullptr;
    if (Transparent && transparent_ && EnsureMask())
        mask = mask_.get();
    // Fetched again, because EnsureMask may have replaced the bitmap the first pointer referred
    // to.
    bmp = RenderedBitmap();
    if (!bmp)
        return;
    std::unique_ptr<TDIBSurface> opaque;
    const kv::TDIB* src = bmp;
    // A 32-bit canvas gets a copy whose fourth byte is 255.
    if (Canvas.BitCount == 32) {
        opaque = OpaqueCopy32(*bmp);
        src = opaque.get();
    }
    const TRect whole = kv::Rect(0, 0, bmp->Width, bmp->Height);
    auto paintAt = [&](const TRect& R) {
        if (mask)
            Canvas.StretchDrawMasked(R, *src, whole, mask, 0, 0, NoPixelValue);
        else
            Canvas.StretchDraw(R, *src, whole, false, false, 255);
    };
    // Without tiling the frame is stretched along with the image to fill Target; tiles are drawn
    // unscaled.
    if (!Tile) {
        paintAt(ScaleRect(Target));
        return;
    }
    // The step is the size of the whole image, not of the frame, and at least 1 so that the loops
    // come to an end.
    const int sw = std::max(1, image_ ? image_->GetWidth() : GetWidth());
    const int sh = std::max(1, image_ ? image_->GetHeight() : GetHeight());
    // 64-bit counters keep the last step from overflowing when Target ends near the top of the int
    // range.
    for (int64_t y = Target.Top; y < Target.Bottom; y += sh)
        for (int64_t x = Target.Left; x < Target.Right; x += sw) {
            const int l = int(x) + GetLeft(), t = int(y) + GetTop();
            paintAt(kv::Rect(l, t, l + GetWidth(), t + GetHeight()));
        }
}

// ---------------------------------------------------------------------------
// The image as a graphic.

bool TGIFImage::UsesDither() const
{
    // PaletteDisplay is false, so goAutoDither switches dithering off and goDither works only
    // without it.
    return (DrawOptions & goDither) && (!(DrawOptions & goAutoDither) || PaletteDisplay);
}

// Takes the first source that has colours: the cube when dithering, the global table, the first
// frame's table. If there is none, the palette comes back without entries.
TLogPalette TGIFImage::ImagePalette()
{
    // The flag catches a call that leads back here while a palette is being built, which would
    // otherwise recurse without end.
    if (buildingPalette_)
        RaiseGIFError("No global or local color table defined");
    buildingPalette_ = true;
    TLogPalette p;
    try {
        if (UsesDither())
            p = CubePalette216();
        else if (GlobalTable().GetCount() > 0)
            p = GlobalTable().ToPalette();
        else if (Images.GetCount() > 0 && Images.GetImage(0)->ColorMap.GetCount() > 0)
            p = Images.GetImage(0)->ColorMap.ToPalette();
    } catch (...) {
        buildingPalette_ = false;
        throw;
    }
    buildingPalette_ = false;
    return p;
}

HPALETTE TGIFImage::GetPalette()
{
    if (!paletteCache_) {
        const TLogPalette p = ImagePalette();
        // Nothing is cached for an empty palette, so a later call looks for colours again.
        if (p.palNumEntries == 0)
            return 0;
        std::array<TRGBQuad, 256> quads{};
        PaletteEntriesToQuads(p.palPalEntry.data(), quads.data(), p.palNumEntries);
        paletteCache_ = PaletteManager().Acquire(quads.data(), p.palNumEntries);
    }
    return paletteCache_;
}

void TGIFImage::SetPalette(HPALETTE Value)
{
    if (Value == paletteCache_)
        return;
    TPaletteEntry entries[256];
    const int n = PaletteManager().GetEntries(Value, entries, 256);
    if (paletteCache_)
        PaletteManager().Release(paletteCache_);
    if (n > 0) {
        std::array<TRGBQuad, 256> quads{};
        PaletteEntriesToQuads(entries, quads.data(), n);
        paletteCache_ = PaletteManager().Acquire(quads.data(), n);
    }
    DropBitmap();
    PaletteModified = true;
    Changed();
}

void TGIFImage::GlobalTableChanged()
{
    // The kept bitmap still shows the old colours. Frames with a table of their own do not depend
    // on the global one and keep their palettes.
    DropBitmap();
    // Frames drawn with the global table take its new colours.
    for (int i = 0; i < Images.GetCount(); ++i)
        if (Images.GetImage(i)->ColorMap.GetCount() == 0)
            Images.GetImage(i)->SetPaletteHandle(nullptr);
}

void TGIFImage::DropBitmap()
{
    // The painter Draw started may be drawing into the kept bitmap.
    if (keptBitmap_)
        HaltDrawPainter();
    // Freed only after the painter has been halted above, since it draws into this very bitmap.
    keptBitmap_.reset();
    if (paletteCache_)
        PaletteManager().Release(paletteCache_);
}

int TGIFImage::AppendFrame(const kv::TDIB& Bitmap, const kv::TDIB* TransparentMask)
{
    // The frame is completed before it joins the list, so a failed conversion adds nothing.
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->AssignBitmap(Bitmap, TransparentMask);  // placing it grows the screen as needed
    DropBitmap();
    return AppendFrame(std::move(frame));
}

int TGIFImage::AppendFrame(const TGraphic& Source)
{
    // Frames are refused by name; bitmaps go straight on, and any other graphic is first drawn
    // into a bitmap by its own assignment.
    if (auto* frame = dynamic_cast<const TGIFSubImage*>(&Source)) {
        (void)frame;
        RaiseGIFError("Object type not supported for operation");
    }
    if (auto* bmp = dynamic_cast<const kv::TDIB*>(&Source))
        return AppendFrame(*bmp, nullptr);
    kv::TDIB bmp;
    bmp.Assign(&Source);
    return AppendFrame(bmp, nullptr);
}

void TGIFImage::Assign(const TPersistent* Source)
{
    // Has to come before Reset, which would wipe the source along with the target.
    if (Source == this)
        return;
    if (auto* src = dynamic_cast<const TGIFImage*>(Source)) {
        auto* from = const_cast<TGIFImage*>(src);
        Reset();
        Progress(TProgressStage::psStarting, 0, false, TRect{}, "Copying...");
        try {
            Header.Assign(&from->Header);
            ThreadPriority = src->ThreadPriority;
            DrawBackgroundColor = src->DrawBackgroundColor;
            DrawOptions = src->DrawOptions;
            ColorReduction = src->ColorReduction;
            DitherMode = src->DitherMode;
            const int n = src->Images.GetCount();
            for (int i = 0; i < n; ++i) {
                // Each frame is created for this image and then filled, so it refers to its new
                // owner and not to the source.
                auto frame = std::make_unique<TGIFSubImage>(this);
                frame->Assign(src->Images.GetImage(i));
                Images.Append(std::move(frame));
                Progress(TProgressStage::psRunning, (i + 1) * 100 / n, false, TRect{}, "Copying...");
            }
        } catch (...) {
            // The error is passed on without another Reset, so the frames copied so far remain.
            Progress(TProgressStage::psEnding, 0, false, TRect{}, "Copying...");
            throw;
        }
        Progress(TProgressStage::psEnding, 100, false, TRect{}, "Copying...");
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
        Reset();
        AppendFrame(*g);
        return;
    }
    TGraphic::Assign(Source);
}

kv::TDIB* TGIFImage::FirstFrameBitmap()
{
    if (GetEmpty())
        return nullptr;
    // The size is held to at least 1 here just as where the bitmap is made; otherwise an image
    // without size would be rebuilt on every call.
    if (keptBitmap_ && (keptBitmap_->Width != std::max(1, GetWidth()) || keptBitmap_->Height != std::max(1, GetHeight())))
        DropBitmap();  // the screen changed size
    if (!keptBitmap_) {
        TGIFSubImage& f = *Images.GetImage(0);
        auto k = std::make_unique<TDIBSurface>();
        // A first frame that covers the whole screen is copied with its own colours. Any other is
        // painted at its place on a screen-sized bitmap that uses the image's palette, without its
        // mask.
        if (f.GetLeft() == 0 && f.GetTop() == 0 && f.GetWidth() == GetWidth() && f.GetHeight() == GetHeight() &&
            f.RenderedBitmap()) {
            k->Assign(f.RenderedBitmap());
        } else {
            k->SetSize(std::max(1, GetWidth()), std::max(1, GetHeight()), 8);
            const TLogPalette p = ImagePalette();
            SetTableFromPalette(*k, p);
            f.Paint(*k, kv::Rect(0, 0, GetWidth(), GetHeight()), false, false);
        }
        keptBitmap_ = std::move(k);
    }
    return keptBitmap_.get();
}

void TGIFImage::Draw(TDIBSurface& Canvas, const TRect& Target)
{
    // drawing_ stops nested calls: the wait further down runs OnProcessSynchronize, whose handler
    // may ask for a repaint.
    if (drawing_ || GetEmpty())
        return;
    drawing_ = true;
    try {
        // A single frame, or an image that is not to be animated, needs no painter.
        if (Images.GetCount() == 1 || !(DrawOptions & goAnimate)) {
            Images.GetImage(0)->Paint(Canvas, Target, (DrawOptions & goTile) != 0, (DrawOptions & goTransparent) != 0);
        } else {
            auto drawKept = [&] {
                // The kept bitmap is copied to the canvas on the owner's thread, and tested there
                // once more because it may be gone by then.
                RunOnOwnerThread([&] {
                    if (keptBitmap_)
                        Canvas.StretchDraw(Target, *keptBitmap_, kv::Rect(0, 0, keptBitmap_->Width, keptBitmap_->Height),
                                           false, false, 255);
                });
            };
            bool running;
            {
                std::lock_guard<std::recursive_mutex> lock(painterMutex_);
                // A painter counts as running only for the same canvas and rectangle; a change of
                // either starts a new one.
                running = drawPainter_ && drawCanvas_ == &Canvas && drawRect_ == Target;
            }
            // With a kept bitmap a repaint is a mere copy of it. With goDirectDraw the painter
            // draws on the canvas itself, so it is started only if none runs there.
            if (keptBitmap_ && !(DrawOptions & goDirectDraw))
                drawKept();
            else if (!running) {
                // The old painter has to stop before the canvas and rectangle it was started for
                // are replaced.
                StopDrawPainter();
                drawCanvas_ = &Canvas;
                drawRect_ = Target;
                if (DrawOptions & goDirectDraw) {
                    if (TGIFPainter* p = StartPainter(&drawPainter_, Canvas, DrawOptions, Target))
                        p->Launch();
                } else {
                    auto k = std::make_unique<TDIBSurface>();
                    k->SetSize(GetWidth(), GetHeight(), Canvas.GetColorDepth());
                    // At 8 bits or less the pixels are indices, so the kept bitmap needs the
                    // canvas's colour table to show the same colours.
                    if (Canvas.BitCount <= 8) {
                        k->ColorTable = Canvas.ColorTable;
                        k->ApplyColorTable();
                    }
                    // The canvas content under Target becomes the background of the animation,
                    // brought to the image's size.
                    Canvas.StretchToDIB(*k, kv::Rect(0, 0, k->Width, k->Height), Target);
                    // Stored before the painter starts, as the painter is given a reference to the
                    // bitmap that keptBitmap_ owns.
                    keptBitmap_ = std::move(k);
                    TGIFPainter* p = StartPainter(&drawPainter_, *keptBitmap_, DrawOptions, kv::Rect(0, 0, GetWidth(), GetHeight()));
                    if (p) {
                        p->Launch();
                        // Waits until the painter has started or finished, so that the copy below
                        // has something to show. OnProcessSynchronize is called meanwhile so that
                        // work handed to this thread can go on.
                        while (!p->GetStarted() && !p->Finished()) {
                            if (OnProcessSynchronize)
                                OnProcessSynchronize();
                            std::this_thread::yield();
                        }
                    }
                    drawKept();
                }
            }
        }
    } catch (...) {
        // Were the flag left set, every later Draw would return at once.
        drawing_ = false;
        throw;
    }
    drawing_ = false;
}

void TGIFImage::AssignTo(TPersistent* Dest) const
{
    auto* bmp = dynamic_cast<kv::TDIB*>(Dest);
    if (!bmp) {
        TGraphic::AssignTo(Dest);
        return;
    }
    kv::TDIB* first = const_cast<TGIFImage*>(this)->FirstFrameBitmap();
    if (first)
        bmp->Assign(first);
    else
        bmp->Assign(nullptr);
}

// ---------------------------------------------------------------------------
// Clipboard.

void TGIFImage::CopyToClipboard(TClipboard& Clipboard) const
{
    if (GetEmpty())
        return;
    auto* self = const_cast<TGIFImage*>(this);
    TMemoryStream bmp;
    // The bitmap carries a single picture for programs that cannot read GIF; the GIF stream
    // carries the whole image.
    if (kv::TDIB* first = self->FirstFrameBitmap())
        first->SaveToStream(bmp);
    TMemoryStream gif;
    SaveToStream(gif);
    // The second format is stored only if the first succeeded, and a failure of either raises the
    // error.
    if (!Clipboard.SetData(std::string(ClipNameDIB), bmp.Bytes()) || !Clipboard.SetData(std::string(ClipNameGIF), gif.Bytes()))
        RaiseGIFError("Failed to store GIF on clipboard");
}

void TGIFImage::PasteFromClipboard(const TClipboard& Clipboard)
{
    // GIF data is preferred where both formats are present, as it can hold all frames.
    if (Clipboard.HasFormat(std::string(ClipNameGIF))) {
        const std::vector<uint8_t> data = Clipboard.GetData(std::string(ClipNameGIF));
        TBytesStream s(data.data(), int64_t(data.size()));
        LoadFromStream(s);
        return;
    }
    if (Clipboard.HasFormat(std::string(ClipNameDIB))) {
        const std::vector<uint8_t> data = Clipboard.GetData(std::string(ClipNameDIB));
        TBytesStream s(data.data(), int64_t(data.size()));
        kv::TDIB bmp;
        // Loaded before Reset, so data that cannot be read leaves the present image as it is.
        bmp.LoadFromStream(s);
        Reset();
        AppendFrame(bmp, nullptr);
        return;
    }
    RaiseGIFError("Unsupported clipboard format");
}

}  // namespace kv
