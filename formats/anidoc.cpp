// Animated cursors as whole documents: the steps of the cursor read into frames, and the
// frames written back as steps with identical images stored once.
#include "formats/anidoc.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "document/dochost.h"
#include "formats/icos.h"
#include "platform/classes.h"
#include "platform/pascal.h"
#include "raster/dibformat.h"

namespace kv {

// Converts between animated cursors and documents. Loading walks the cursor's sequence and builds
// one frame per step, taking the picture from the image the step names and the delay from the
// step's rate. Saving goes the other way: each frame is encoded as an icon, compared with the
// encodings kept so far, and either reuses an earlier image or adds a new one. Delays in
// milliseconds and rates in sixtieths of a second are converted by the two functions at the top.
int32_t AniRateOfDelay(int64_t Delay)
{
    // A negative delay counts as 0. 100 ms gives 6, and 25 ms gives 1.5, which rounds to 2.
    const int64_t rate = Round(static_cast<long double>(std::max<int64_t>(Delay, 0)) * 60 / 1000);
    return int32_t(std::min<int64_t>(rate, std::numeric_limits<int32_t>::max()));
}

// Widened before multiplying so that large rates do not overflow. The division truncates, 1 giving
// 16 ms, but AniRateOfDelay rounds 0.96 back to 1, so a rate survives loading and saving.
int64_t AniDelayOfRate(int32_t Rate) { return int64_t(Rate) * 1000 / 60; }

namespace {

// The transparent value of an image of Image's depth as a value of Target's depth.
TPixelKey ConvertKey(const TDIBSurface& Image, const TDIBSurface& Target, TPixelKey Key)
{
    // A negative key means no transparent colour and passes through. With equal depth and colour
    // table the pixel value already means the same in both images.
    if (Key < 0 || (Image.GetColorDepth() == Target.GetColorDepth() && Image.ColorTable == Target.ColorTable))
        return Key;
    uint8_t r = 0, g = 0, b = 0;
    Image.PixelToRGB(uint32_t(Key), r, g, b);
    // Up to 8 bits the colour has to be looked up in Target's palette; deeper surfaces pack it
    // directly. The TColor is built with red in the low byte.
    return Target.BitCount <= 8 ? TPixelKey(Target.ColorToPixel(TColor(r | g << 8 | b << 16)))
                                : TPixelKey(Target.RGBToPixel(r, g, b));
}

// Reports progress 0 from its destructor, so the display is reset when saving ends by an exception
// too.
struct TProgressDone {
    TFrameList* Document;
    ~TProgressDone()
    {
        DocumentReports().DocumentProgress(Document, 0);
    }
};

}  // namespace

// The file is opened before the stream overload clears Document, so an exception from opening it
// leaves the frames in place.
void LoadFromANI(TFrameList& Document, const std::string& FileName, bool& Alpha, const TFrameLoadedEvent& Progress,
                 TPoint& HotSpot)
{
    TFileStream in(FileName, TFileMode::fmOpenRead);
    LoadFromANI(Document, in, Alpha, Progress, HotSpot);
}

// Alpha and HotSpot are set at the first step, so a cursor without steps leaves them as the caller
// passed them.
void LoadFromANI(TFrameList& Document, TStream& Stream, bool& Alpha, const TFrameLoadedEvent& Progress,
                 TPoint& HotSpot)
{
    Document.Clear();
    TAniList list;
    list.LoadFromStream(Stream);
    try {
        const int steps = int(list.Sequence.size());
        // Every step becomes a frame of image 0's size: the steps together stay within what
        // one image read may declare, however few images the file holds.
        if (steps > 0 && list.GetCount() > 0) {
            const TDIBSurface& first = *list.GetItem(0)->Image;
            CheckReaderPixels(int64_t(first.Width) * first.Height, steps);
        }
        for (int i = 0; i < steps; ++i) {
            if (Progress)
                Progress(&Document, i, steps);
            const int k = list.Sequence[size_t(i)];
            // Every step names an image of the file.
            if (k < 0 || k >= list.GetCount())
                throw EIconError(UnknownFormatText);
            TAniIcon& icon = *list.GetItem(k);
            const TDIBSurface& image = *icon.Image;
            TFrame& f = *Document.AddFrame(false);
            TFastLayerList& stack = *f.Layers;
            // Size, depth, hot spot and alpha flag come from image 0, even when the first step
            // names another image.
            if (i == 0) {
                const TAniIcon& first = *list.GetItem(0);
                stack.SetSize(first.Image->Width, first.Image->Height, first.Image->GetColorDepth());
                Document.SyncPal = list.SameImageFormats();
                HotSpot = first.HotSpot;
                Alpha = first.Alpha32;
            }
            // With a shared palette the first frame sets it once; otherwise each frame takes its
            // own image's table. This precedes the drawing because the pixels are converted to the
            // layer's palette.
            if (i == 0 || !Document.SyncPal) {
                TDIBSurface& base = *stack.Base->Surface;
                base.ColorTable = image.ColorTable;
                base.ApplyColorTable();
                stack.SyncLayerPalettes();
            }
            f.Name = Format("Frame%d", i + 1);
            // Rates are indexed by step, not by image, so one image can be shown for different
            // times.
            f.SetDelay(AniDelayOfRate(list.Rates[size_t(i)]));
            auto* layer = dynamic_cast<TFastLayer*>(stack.GetLayer(0));
            if (!layer)
                throw EIconError(UnknownFormatText);
            TDIBSurface& s = *layer->Surface;
            s.DrawConverted(0, 0, image, NoPixelValue);
            // An alpha plane replaces the transparent colour. The new plane is cleared before the
            // image's plane is drawn into it.
            if (const TDIBSurface* a = image.GetAlphaPlane()) {
                s.CreateAlphaPlane();
                s.ClearAlphaPlane();
                s.GetAlphaPlane()->DrawDIB(0, 0, *a);
                layer->SetAlphaOn(true);
            } else
                f.TransColor = ConvertKey(image, s, icon.TransparentColor);
            stack.Dirty = true;
            stack.UpdateComposite();
        }
    } catch (...) {
        // A failure at a later step also drops the frames already added.
        Document.Clear();
        throw;
    }
}

void SaveToANI(TFrameList& Document, const std::string& FileName, bool Alpha, TPoint HotSpot)
{
    TProgressDone done{&Document};
    const int n = Document.GetCount();
    TAniList list;
    list.Sequence.assign(size_t(n), 0);
    list.Rates.assign(size_t(n), 0);
    // Holds the encoded bytes of each image in list, in the same order, so a position found here
    // is an image number. Frames A, B, A give the sequence 0, 1, 0.
    std::vector<std::vector<uint8_t>> encoded;
    for (int i = 0; i < n; ++i) {
        TFrame& f = *Document.GetFrame(i);
        TFastLayerList& stack = *f.Layers;
        if (stack.Dirty)
            stack.UpdateComposite();
        const TDIBSurface& composite = *stack.Base->Surface;
        TMemoryStream one;
        if (Alpha) {
            TDIBSurface image;
            image.SetAllowSwap(false);
            // Without a transparent colour the alpha comes from the layers; with one it is derived
            // from the composite's pixels of that colour.
            if (f.TransColor < 0)
                stack.RenderWithAlpha(image);
            else {
                image.AssignDIB(composite);
                image.AlphaFromTransparent(f.TransColor);
            }
            SaveIconToStream(image, one, true, NoPixelValue, image.GetAlphaPlane(), true, &HotSpot);
        } else
            SaveIconToStream(composite, one, true, f.TransColor, nullptr, false, &HotSpot);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(one.Memory()),
                                   static_cast<const uint8_t*>(one.Memory()) + one.Size());
        const auto same = std::find(encoded.begin(), encoded.end(), bytes);
        if (same != encoded.end())
            list.Sequence[size_t(i)] = int32_t(same - encoded.begin());
        else {
            TAniIcon& icon = *list.AddIcon();
            // Writing left the position at the end, so the stream is rewound before the icon is
            // decoded into the list.
            one.SetPosition(0);
            TPixelKey transparent = NoPixelValue;
            bool is32 = false;
            LoadIconFromStream(*icon.Image, one, 0, transparent, true, &is32, &icon.HotSpot);
            icon.Alpha32 = Alpha;
            encoded.push_back(std::move(bytes));
            list.Sequence[size_t(i)] = list.GetCount() - 1;
        }
        list.Rates[size_t(i)] = AniRateOfDelay(f.Delay);
        // The product is widened to avoid overflow, and n is at least 1 inside the loop.
        DocumentReports().DocumentProgress(&Document, int(int64_t(i + 1) * 100 / n));
    }
    list.Header.DefaultRate = n > 0 ? uint32_t(list.Rates[0]) : 0;
    list.SaveToFile(FileName);
}

}  // namespace kv
