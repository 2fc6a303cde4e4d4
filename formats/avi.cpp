// The AVI dialogs' hooks, frames from packed DIBs, and the writer of documents as AVI files.
#include "formats/avi.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "document/cgs.h"
#include "document/cgs_native.h"
#include "document/dochost.h"
#include "formats/aviriff.h"
#include "formats/jpeg.h"
#include "platform/bmprecords.h"
#include "platform/lebytes.h"
#include "platform/msgbox.h"
#include "raster/dibformat.h"

namespace kv {

namespace {

// Builds document frames from packed DIBs and writes documents as AVI files, with three
// replaceable hooks for the range dialog, the wait window and the compressor choice. The hooks are
// shared by the whole program and have a default answer while unset. LoadPackedDIBFrame checks a
// DIB's header, wraps it as a BMP and draws it into a new frame. SaveToAVI works out the timing,
// asks for the compressor, adds up the file size in a first pass and writes the chunks in a
// second. Both passes must skip frames and detect palette changes alike.
TAviRangeDialog rangeDialog;
TAviWaitFactory waitFactory;
TAviCompressorDialog compressorDialog;

constexpr uint32_t HandlerDIB = MakeFourCC("DIB ");
// Used both as the stream's handler and as the compression code of its bitmap header.
constexpr uint32_t HandlerMJPEG = MakeFourCC("MJPG");

void ShowSaveFailure() { ShowInformation(NativeMessage("FailedCcreateAVI"), "Korvelle Portable"); }

// Marked as not returning, so the checks below can use it as a guard without a return of their
// own.
[[noreturn]] void RaiseBadFrame(const std::string& What) { throw EInvalidGraphic("Invalid AVI frame: " + What); }

}  // namespace

// Passing an empty function to any of these setters brings back the default behaviour.
void SetAviRangeDialog(TAviRangeDialog Dialog) { rangeDialog = std::move(Dialog); }
void SetAviWaitFactory(TAviWaitFactory Factory) { waitFactory = std::move(Factory); }
void SetAviCompressorDialog(TAviCompressorDialog Dialog) { compressorDialog = std::move(Dialog); }

bool AskAviRange(const TAviRangeRequest& Request, TAviRange& Range)
{
    if (rangeDialog)
        return rangeDialog(Request, Range);
    Range.Start = Request.First;
    Range.End = Request.SingleFrame ? Request.First : Request.Last;
    Range.Step = 1;
    return true;
}

bool ChooseAviCompressor(TAviCompressorChoice& Choice) { return compressorDialog ? compressorDialog(Choice) : true; }

// The result may be null, and callers must test it before use.
std::unique_ptr<TAviWaitWindow> MakeAviWaitWindow() { return waitFactory ? waitFactory() : nullptr; }

// ---- Frames from packed DIBs -------------------------------------------------------------

void LoadPackedDIBFrame(const uint8_t* Dib, size_t Size, int32_t Delay, TFrameList& Document)
{
    // The checks from here on finish before a frame is added, so a refused DIB leaves Document
    // unchanged.
    if (Size < TBitmapInfoHeader::ByteSize)
        RaiseBadFrame("short header");
    const TBitmapInfoHeader h = ReadBitmapInfoHeader(Dib, Size);
    const int bits = h.biBitCount;
    if (h.biSize < TBitmapInfoHeader::ByteSize || h.biSize > Size)
        RaiseBadFrame("header size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        RaiseBadFrame("bit count");
    // The lowest 32-bit height is refused because it has no positive 32-bit counterpart.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min())
        RaiseBadFrame("size");
    // A negative height means rows stored top-down, so only its magnitude counts as the size.
    const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    CheckReaderPixels(width, height);
    // The colour table: the used entries, else the whole table of the depth, or the three
    // masks of bit fields.
    int64_t table = 0;
    if (h.biClrUsed != 0) {
        // Deeper images may carry a palette as a hint, limited here to 256 entries; at 4 bits the
        // limit is 16.
        if (h.biClrUsed > (bits <= 8 ? (1u << bits) : 256u))
            RaiseBadFrame("colour count");
        table = 4 * int64_t(h.biClrUsed);
    } else if (bits <= 8)
        table = 4 << bits;
    else if ((bits == 16 || bits == 32) && h.biCompression != BI_RGB)
        table = 12;
    if (h.biCompression == BI_BITFIELDS && bits != 16 && bits != 32)
        RaiseBadFrame("compression");
    const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
    // Each run-length compression is tied to its own depth, and other codes, such as embedded
    // JPEG, are refused.
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS &&
        !(h.biCompression == BI_RLE8 && bits == 8) && !(h.biCompression == BI_RLE4 && bits == 4))
        RaiseBadFrame("compression");
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which take 32 bytes.
    const int64_t rows = height * ((width * bits + 31) / 32) * 4;
    // A header may leave the size 0, and then the uncompressed size is assumed, for run-length
    // data too.
    const int64_t image = h.biSizeImage != 0 ? int64_t(h.biSizeImage) : rows;
    // Run-length data may be shorter than the plain rows, so it is exempt.
    if (!rle && image < rows)
        RaiseBadFrame("image size");
    const int64_t offset = int64_t(h.biSize) + table;
    // The offset is tested first, so the subtraction cannot go negative, and no sum of untested
    // sizes is needed.
    if (offset > int64_t(Size) || image > int64_t(Size) - offset)
        RaiseBadFrame("the colour table or the bits pass the frame");
    if (Document.GetCount() > 0 && (width != Document.GetWidth() || height != Document.GetHeight()))
        RaiseBadFrame("size differs from the first frame");

    // The frame as a BMP file: a file header before the packed DIB.
    const int64_t fileSize = TBitmapFileHeader::ByteSize + offset + image;
    std::vector<uint8_t> file(static_cast<size_t>(fileSize));
    TBitmapFileHeader fh;
    fh.bfSize = uint32_t(fileSize);
    // The bits follow the file header, the info header and the colour table: 14 + 40 + 1024 = 1078
    // for 256 colours with a 40-byte header.
    fh.bfOffBits = uint32_t(TBitmapFileHeader::ByteSize + offset);
    WriteBitmapFileHeader(fh, file.data(), TBitmapFileHeader::ByteSize);
    // Bytes after the image are left out of the BMP.
    std::memcpy(file.data() + TBitmapFileHeader::ByteSize, Dib, size_t(offset + image));
    TDIB bitmap;
    {
        // The inner scope ends the stream before the buffer it was built on is released.
        TBytesStream in(file.data(), fileSize);
        bitmap.LoadFromStream(in);
    }
    file = {};
    if (bitmap.GetEmpty())
        RaiseBadFrame("no image");

    // Must be read before AddFrame, which changes the count.
    const bool first = Document.GetCount() == 0;
    TFrame* frame = Document.AddFrame(false);
    // A frame that cannot be drawn leaves the document as it was.
    try {
        TFastLayerList& stack = *frame->Layers;
        if (first) {
            // A 32-bit image gives a 24-bit document; its fourth channel goes to the layer's alpha
            // plane further down.
            const int depth = std::min(24, GetDIBColorDepth(bitmap));
            stack.SetSize(bitmap.Width, bitmap.Height, depth);
            if (depth <= 8) {
                stack.Base->Surface->ColorTable = bitmap.ColorTable;
                stack.Base->Surface->ApplyColorTable();
                stack.SyncLayerPalettes();
            }
        }
        auto* layer = dynamic_cast<TFastLayer*>(stack.GetRealLayer(0));
        if (!layer)
            RaiseBadFrame("no layer");
        TDIBSurface& s = *layer->Surface;
        const int depth = GetDIBColorDepth(s);
        // Equal depth and palette allow a direct copy. A later frame with another palette is
        // converted to the colours the document already has.
        if (GetDIBColorDepth(bitmap) == depth && (depth > 8 || bitmap.ColorTable == s.ColorTable))
            s.DrawDIB(0, 0, bitmap);
        else
            s.DrawConverted(0, 0, bitmap, NoPixelValue);
        if (bitmap.BitCount == 32) {
            s.AlphaFromDIB32(bitmap);
            layer->AlphaOn = true;
        }
        stack.SetDirty();
        stack.UpdateComposite();
    } catch (...) {
        // The frame added above is the last one, so deleting by count removes just that frame.
        Document.DeleteFrame(Document.GetCount() - 1);
        throw;
    }
    frame->SetDelay(Delay);
    Document.TouchFrame(frame);
}

// ---- Writing -----------------------------------------------------------------------------

TAviTiming ComputeAviTiming(const std::vector<int32_t>& Delays)
{
    // Delays of 100, 150 and 0 ms give a time base of 50, scale 1, rate 20, repeats 2, 3 and 0,
    // and length 5.
    TAviTiming t;
    int64_t base = 0;
    for (int32_t d : Delays)
        if (d > 0)
            base = base == 0 ? d : GcdInt(base, d);
    // Without a positive delay the base is 1 ms, which also keeps the divisions below from
    // dividing by zero.
    t.TimeBase = base > 0 ? base : 1;
    // Makes Rate / Scale equal 1000 / TimeBase in whole numbers: a base of 30 ms gives 3000, so
    // scale 3 and rate 100, or 33.3 frames a second.
    const int64_t lcm = LcmInt(1000, t.TimeBase);
    t.Scale = uint32_t(lcm / 1000);
    t.Rate = uint32_t(lcm / t.TimeBase);
    for (int32_t d : Delays) {
        const int64_t n = d > 0 ? std::max<int64_t>(1, d / t.TimeBase) : 0;
        t.Repeats.push_back(n);
        t.Length += n;
    }
    return t;
}

namespace {

// The pixels a frame is written with: the composite, or at 16 bits (5-6-5) the composite
// drawn into a 15-bit (5-5-5) work surface.
const TDIB& FrameBits(TFrame& Frame, TDIBSurface& Work)
{
    // The returned reference points into the frame or to Work, so a 16-bit result lasts only until
    // the next call with the same Work.
    TFastLayerList& stack = *Frame.Layers;
    stack.UpdateComposite();
    const TDIBSurface& composite = *stack.Base->Surface;
    if (GetDIBColorDepth(composite) != 16)
        return composite;
    // Work is sized once and then overwritten by each 16-bit frame.
    if (Work.GetEmpty())
        Work.SetSize(composite.Width, composite.Height, 15);
    Work.DrawConverted(0, 0, composite, NoPixelValue);
    return Work;
}

// Packs entries as 0x00RRGGBB without the reserved byte, so comparing two palettes looks at
// colours alone. Bitmap needs at least Count table entries.
std::vector<uint32_t> PaletteOf(const TDIB& Bitmap, int Count)
{
    std::vector<uint32_t> p(static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i) {
        const TRGBQuad& q = Bitmap.ColorTable[size_t(i)];
        p[size_t(i)] = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
    }
    return p;
}

// Shows the saving status while it lives. The destructor resets progress and text on every way out
// of SaveToAVI after it is created, early returns included.
struct TStatusReport {
    TFrameList& Document;
    explicit TStatusReport(TFrameList& D) : Document(D)
    {
        DocumentReports().DocumentStatus(&Document, "Saving...");
    }
    ~TStatusReport()
    {
        DocumentReports().DocumentProgress(&Document, 0);
        DocumentReports().DocumentStatus(&Document, std::string());
    }
};

}  // namespace

bool SaveToAVI(TFrameList& Document, const std::string& FileName, const TAviCompressorChoice& Choice)
{
    const int count = Document.GetCount();
    if (count == 0) {
        ShowSaveFailure();
        return false;
    }
    std::vector<int32_t> delays;
    for (int i = 0; i < count; ++i)
        delays.push_back(Document.PeekFrame(i)->Delay);
    const TAviTiming timing = ComputeAviTiming(delays);
    const int width = Document.GetWidth(), height = Document.GetHeight();
    const int docDepth = Document.GetBpp();
    // 16-bit documents are written as 5-5-5, the layout of an uncompressed 16-bit DIB without
    // masks; the stored pixel still takes 16 bits.
    const int depth = docDepth == 16 ? 15 : docDepth;
    const int bitCount = depth == 15 ? 16 : depth;
    const int64_t rowBytes = ((int64_t(width) * bitCount + 31) / 32) * 4;
    const int64_t imageBytes = rowBytes * height;

    TStatusReport status(Document);
    std::unique_ptr<TAviWaitWindow> wait = MakeAviWaitWindow();
    // A copy, because the dialog edits the choice and the caller's is constant.
    TAviCompressorChoice choice = Choice;
    if (!ChooseAviCompressor(choice)) {
        ShowSaveFailure();
        return false;
    }
    const bool mjpeg = choice.Compressor == TAviCompressor::acMJPEG;
    const bool paletted = !mjpeg && depth <= 8;
    // An 8-bit document has 256 colours, which makes the format block 40 + 1024 bytes. Motion JPEG
    // frames need no table.
    const int colors = paletted ? 1 << depth : 0;

    // The stream format: a 40-byte bitmap info header, then frame 0's colour table.
    TBitmapInfoHeader bi;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biBitCount = uint16_t(mjpeg ? 24 : bitCount);
    bi.biCompression = mjpeg ? HandlerMJPEG : BI_RGB;
    bi.biSizeImage = uint32_t(mjpeg ? int64_t(width) * height * 3 : imageBytes);
    std::vector<uint8_t> format(TBitmapInfoHeader::ByteSize + 4 * size_t(colors));
    WriteBitmapInfoHeader(bi, format.data(), TBitmapInfoHeader::ByteSize);
    TDIBSurface work;
    work.SetAllowSwap(false);
    std::vector<uint32_t> lastPalette;
    if (paletted) {
        lastPalette = PaletteOf(*Document.GetFrame(0)->Layers->Base->Surface, colors);
        for (int i = 0; i < colors; ++i)
            PokeU32LE(&format[TBitmapInfoHeader::ByteSize + 4 * size_t(i)], lastPalette[size_t(i)]);
    }

    // What the file will hold, checked against the RIFF limit before anything is written:
    // every chunk's size is known (Motion JPEG frames are encoded first, once per frame).
    std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(count));
    int64_t total = TAviWriter::HeaderBytes(format.size(), "Video");
    bool palChanges = false;
    {
        // Follows the palette as the writing loop will, on its own copy, so that lastPalette still
        // holds frame 0's colours when writing starts.
        std::vector<uint32_t> pal = lastPalette;
        for (int i = 0; i < count && total <= AviMaxFileBytes; ++i) {
            // Frames with no repeats are passed over before the palette test, here and in the
            // writing loop, so neither counts a change for them.
            const int64_t n = timing.Repeats[size_t(i)];
            if (n == 0)
                continue;
            int64_t bytes = imageBytes;
            if (mjpeg) {
                TMemoryStream m;
                WriteJpeg(FrameBits(*Document.GetFrame(i), work), m, choice.Quality, false);
                // Keeps the encoded frame for the writing loop, so that each is compressed once
                // however often it is repeated.
                encoded[size_t(i)] = std::move(m.Bytes());
                bytes = int64_t(encoded[size_t(i)].size());
            } else if (paletted && i > 0) {
                std::vector<uint32_t> p = PaletteOf(*Document.GetFrame(i)->Layers->Base->Surface, colors);
                if (p != pal) {
                    // A palette change holds 4 bytes of header and 4 per colour, 1028 bytes for
                    // 256 colours.
                    total += TAviWriter::ChunkBytes(4 + 4 * int64_t(colors));
                    palChanges = true;
                    pal = std::move(p);
                }
            }
            // Repeats are written as full chunks: a frame shown for three time bases costs three
            // times its size.
            total += n * TAviWriter::ChunkBytes(bytes);
        }
    }
    if (total > AviMaxFileBytes) {
        ShowSaveFailure();
        return false;
    }

    TAviMainHeader mh;
    // A time base of 50 ms gives 50000. Very long delays would pass 32 bits, so the value is
    // capped.
    mh.MicroSecPerFrame = uint32_t(std::min<int64_t>(timing.TimeBase * 1000, std::numeric_limits<uint32_t>::max()));
    mh.Flags = AVIF_HASINDEX;
    mh.Streams = 1;
    mh.Width = uint32_t(width);
    mh.Height = uint32_t(height);
    TAviStreamHeader sh;
    sh.Type = MakeFourCC("vids");
    sh.Handler = mjpeg ? HandlerMJPEG : HandlerDIB;
    // The stream header is written before any frame, so this flag relies on the first pass having
    // seen the palette changes.
    sh.Flags = palChanges ? AVISF_VIDEO_PALCHANGES : 0;
    sh.Scale = timing.Scale;
    sh.Rate = timing.Rate;
    sh.Length = uint32_t(timing.Length);
    sh.Quality = 0xFFFFFFFF;
    sh.FrameRight = int16_t(width);
    sh.FrameBottom = int16_t(height);
    // By AVI convention "dc" marks compressed frames and "db" uncompressed ones.
    const uint32_t frameId = MakeFourCC(mjpeg ? "00dc" : "00db");
    try {
        TSafeFileStream out(FileName);
        TAviWriter writer(out);
        writer.Begin(mh, sh, format, "Video");
        for (int i = 0; i < count; ++i) {
            const int percent = int((int64_t(i) + 1) * 100 / count);
            DocumentReports().DocumentProgress(&Document, percent);
            if (wait) {
                wait->SetProgress(percent);
                // Leaves the loop but not the function, so End and Commit still run and keep what
                // was written.
                if (wait->GetAborted())
                    break;
            }
            const int64_t n = timing.Repeats[size_t(i)];
            if (n == 0)
                continue;
            const uint32_t flags = i == 0 || mjpeg ? AVIIF_KEYFRAME : 0;
            if (mjpeg) {
                const std::vector<uint8_t>& jpeg = encoded[size_t(i)];
                for (int64_t k = 0; k < n; ++k)
                    writer.Chunk(frameId, jpeg.data(), jpeg.size(), flags);
                // Frees each encoded frame once its repeats are written.
                encoded[size_t(i)] = {};
                continue;
            }
            const TDIB& bits = FrameBits(*Document.GetFrame(i), work);
            // The chunks below read imageBytes bytes from the frame, so a smaller frame would be
            // read past its end.
            if (bits.Size != imageBytes || bits.Width != width || bits.Height != height)
                throw EInvalidGraphicOperation("a frame differs from the first frame's shape");
            if (paletted && i > 0) {
                std::vector<uint32_t> p = PaletteOf(bits, colors);
                if (p != lastPalette) {
                    const std::vector<uint8_t> change = MakeAviPaletteChange(0, p);
                    // The change goes before the frame that needs it and is flagged as taking no
                    // time, so it does not shift the frames after it.
                    writer.Chunk(MakeFourCC("00pc"), change.data(), change.size(), AVIIF_NO_TIME);
                    lastPalette = std::move(p);
                }
            }
            for (int64_t k = 0; k < n; ++k)
                writer.Chunk(frameId, bits.GetBitsReadOnly(), size_t(imageBytes), flags);
        }
        writer.End();
        // Reached only after End has succeeded; an exception before this point skips the commit.
        out.Commit();
    } catch (const Exception&) {
        ShowSaveFailure();
        return false;
    }
    return true;
}

}  // namespace kv
