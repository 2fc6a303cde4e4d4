// Batch conversion: reading each file into frames, the colour, palette and size steps, and
// writing the frames as the output type.
#include "commands/batchconvs.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <new>

#include "document/cgs.h"
#include "formats/anidoc.h"
#include "formats/gifdoc.h"
#include "formats/gldpng.h"
#include "formats/openimage.h"
#include "formats/palman.h"
#include "formats/saveoption.h"
#include "formats/filefilters.h"
#include "formats/filetypes.h"
#include "formats/surfacefile.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/langs.h"

namespace kv {

namespace {

// Template with each "%s" replaced by the next of Args (no printf: the template is a language
// text).
std::string FillIn(const std::string& Template, std::initializer_list<std::string> Args)
{
    // Inserted text is not scanned again, so a file name that contains "%s" stays as it is. A "%s"
    // with no argument left is dropped, surplus arguments are ignored, and a "%" before another
    // character or at the end is copied.
    std::string out;
    auto next = Args.begin();
    for (size_t i = 0; i < Template.size(); ++i) {
        if (Template[i] == '%' && i + 1 < Template.size() && Template[i + 1] == 's') {
            if (next != Args.end())
                out += *next++;
            ++i;
        } else
            out += Template[i];
    }
    return out;
}

// Device and inode identify the file itself, so two spellings of a path, or a link and its target,
// compare equal. False when stat fails, for example because the file does not exist yet.
bool FileIdOf(const std::string& Path, std::pair<uint64_t, uint64_t>& Id)
{
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0)
        return false;
    Id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

// Sets the whole alpha plane to 255 and to 0 where the pixel is Value.
void BurnTransparentToAlpha(TDIBSurface& Frame, TPixelKey Value) { Frame.AlphaFromTransparent(Value); }

// A frame of the document as it is written: the transparent value burnt into an alpha plane
// where there is one.
struct TOutFrame {
    // Borrowed: the frame must outlive this object, because Image() returns it whenever Burnt is
    // empty.
    const TBatchDIB* Source;
    TDIBSurface Burnt;  // used when the alpha plane changes
    TPixelKey Trans = NoPixelValue;
    const TDIBSurface& Image() const { return Burnt.GetEmpty() ? *Source : Burnt; }
};

// Works on a copy, so the frame in the list keeps its plane. The copy is made only if the output
// takes alpha, the frame has a plane and there is a transparent value; otherwise Trans is handed
// on as a plain key.
void PrepareFrame(const TBatchDIB& Frame, const TBatchColor& Color, bool WithAlpha, TOutFrame& Out)
{
    Out.Source = &Frame;
    Out.Trans = Color.GetTransValue(Frame);
    if (WithAlpha && Frame.HasAlphaPlane() && Out.Trans >= 0) {
        Out.Burnt.SetAllowSwap(false);
        Out.Burnt.AssignSurface(Frame);
        BurnTransparentToAlpha(Out.Burnt, Out.Trans);
        // The plane now carries the transparency, so the key is withdrawn and not written a second
        // time.
        Out.Trans = NoPixelValue;
    }
}

// A document of the frames: one layer each (its alpha plane in effect), the transparent
// value, the delay, the background colour.
void MakeDocument(TFrameList& Doc, TBatchDIBList& List, const TBatchColor& Color, bool SyncPal, bool Names)
{
    Doc.SetSyncPal(SyncPal);
    for (int i = 0; i < List.GetCount(); ++i) {
        TOutFrame out;
        PrepareFrame(List[i], Color, true, out);
        TFrame& f = *Doc.AddFrame(false);
        f.Layers->AssignSurface(out.Image());
        // A frame carries its transparency in one way only: by its plane if it has one, else by
        // the transparent value.
        f.TransColor = out.Image().HasAlphaPlane() ? NoPixelValue : out.Trans;
        f.SetDelay(List[i].Delay);
        if (Names)
            f.Name = Format("Frame%d", i + 1);
        // Marked by hand so that the composite is built again from the layer just assigned.
        f.Layers->Dirty = true;
        f.Layers->UpdateComposite();
    }
    // A negative value means that no background colour is known; the document then keeps its own.
    if (List.BGColor >= 0)
        Doc.SetBGColor(TColor(List.BGColor));
}

}  // namespace

// ---- TBatchDIB ------------------------------------------------------------------------------

void TBatchDIB::SetTransColor(int R, int G, int B, int Depth)
{
    TransSet = true;
    // The components arrive in the range of the depth and are stored as 8 bits. At 15 bits 31
    // becomes 248; at 16 bits green has six bits, so 63 * 4 = 252. Any other depth is taken as
    // 0..255 already.
    if (Depth == 15) {
        R *= 8;
        G *= 8;
        B *= 8;
    } else if (Depth == 16) {
        R *= 8;
        G *= 4;
        B *= 8;
    }
    TransRed = uint8_t(std::clamp(R, 0, 255));
    TransGreen = uint8_t(std::clamp(G, 0, 255));
    TransBlue = uint8_t(std::clamp(B, 0, 255));
}

// The transparent colour is stored as components and turned into a pixel value only here, against
// the present depth and palette, so it survives a depth or palette change. On a palette image the
// nearest entry is taken even if the exact colour is gone, so a value read earlier may be stale.
TPixelKey TBatchDIB::GetTransPixel() const
{
    if (!TransSet || GetEmpty())
        return NoPixelValue;
    if (BitCount <= 8)
        return GetNearestPaletteIndex(ColorTable.data(), 1 << BitCount, TransRed, TransGreen, TransBlue);
    return TPixelKey(RGBToPixel(TransRed, TransGreen, TransBlue));
}

// ---- TBatchDIBList --------------------------------------------------------------------------

TBatchDIB& TBatchDIBList::Add()
{
    // The list holds pointers, so a reference returned here stays valid when later frames are
    // added.
    Items.push_back(std::make_unique<TBatchDIB>());
    Items.back()->SetAllowSwap(false);
    return *Items.back();
}

// The first frame decides whether palettes matter: an empty list or a first frame above 8 bits
// counts as shared. SaveFile uses the answer to choose the palette sync of a Vask document.
bool TBatchDIBList::SharesPalette() const
{
    if (Items.empty() || Items[0]->BitCount > 8)
        return true;
    const TBatchDIB& first = *Items[0];
    return std::all_of(Items.begin(), Items.end(), [&](const auto& F) { return F->ColorTable == first.ColorTable; });
}

// ---- TBatchResample -------------------------------------------------------------------------

TPoint TBatchResample::GetTargetSize(int W, int H) const
{
    // Computed in 64 bits, because side * percent or side * 1000 can exceed an int for large
    // values.
    int64_t tw = W, th = H;
    switch (Mode) {
    case 1:
        tw = Width;
        th = Height;
        break;
    case 2: {
        // Fits the image into the Width x Height box with its proportions, by ratios in
        // thousandths. 800 x 600 into 400 x 400 gives rx = 500 and ry = 666; the smaller ratio
        // rules, so the result is 400 wide and 600 * 500 / 1000 = 300 high. The max guards against
        // a division by zero.
        const int64_t rx = int64_t(Width) * 1000 / std::max(W, 1), ry = int64_t(Height) * 1000 / std::max(H, 1);
        // Equal ratios take the box itself, which avoids the loss from rounding the ratio down.
        if (rx == ry) {
            tw = Width;
            th = Height;
        } else if (rx > ry) {
            tw = int64_t(W) * ry / 1000;
            th = Height;
        } else {
            tw = Width;
            th = int64_t(H) * rx / 1000;
        }
        break;
    }
    case 3:
        // Rounded down: 50 % of 641 is 320.
        tw = int64_t(W) * Percent / 100;
        th = int64_t(H) * Percent / 100;
        break;
    default:
        break;
    }
    // Holds for every mode: a tiny percentage or a zero width still gives a side of 1, and no side
    // exceeds MaxImageSide.
    return TPoint{int(std::clamp<int64_t>(tw, 1, MaxImageSide)), int(std::clamp<int64_t>(th, 1, MaxImageSide))};
}

void TBatchResample::Apply(TBatchDIBList& List) const
{
    for (int i = 0; i < List.GetCount(); ++i) {
        TBatchDIB& f = List[i];
        const TPoint size = GetTargetSize(f.Width, f.Height);
        if (size.X == f.Width && size.Y == f.Height)
            return;
        // The key is worked out from the frame's palette as it is now, so this step has to follow
        // the colour and palette steps, as it does in Run.
        f.Resize(size.X, size.Y, false, Smooth, f.GetTransPixel());
    }
}

// ---- TBatchColor ----------------------------------------------------------------------------

void TBatchColor::Apply(TBatchDIB& Frame) const
{
    if (!KeepDepth && GetDIBColorDepth(Frame) != Depth) {
        // Keep the transparent colour's components: the depth change moves its pixel value.
        Frame.ConvertDepth(3, Depth, Depth >= 24 ? 0xFFFFFF : (1 << Depth) - 1, Dither);
    }
    // Adding leaves an existing plane and its values alone; only a frame without one gets a new
    // plane.
    if (AlphaMode == BatchAlphaAdd && !Frame.HasAlphaPlane()) {
        Frame.CreateAlphaPlane();
        Frame.FillAlphaPlane();
    } else if (AlphaMode == BatchAlphaRemove && Frame.HasAlphaPlane())
        Frame.FreeAlphaPlane();
    if (Greyscale) {
        if (Depth == 15 && !KeepDepth) {
            Frame.Greyscale(24);
            Frame.SetBitCount(15);
        } else
            Frame.Greyscale(GetDIBColorDepth(Frame));
        if (Frame.TransSet) {
            // The transparent colour turns grey with the pixels.
            TDIBSurface one;
            one.SetAllowSwap(false);
            one.SetSize(1, 1, 24);
            // A single 24-bit pixel with red in the high byte is sent through the same grey
            // conversion, and its result becomes the new transparent colour. GetTransPixel can
            // then find it among the grey pixels.
            one.SetPixel(0, 0, uint32_t(Frame.TransRed) << 16 | uint32_t(Frame.TransGreen) << 8 | Frame.TransBlue);
            one.Greyscale(24);
            const uint32_t g = one.GetPixel(0, 0);
            Frame.SetTransColor(int(g >> 16 & 0xFF), int(g >> 8 & 0xFF), int(g & 0xFF), 24);
        }
    }
}

void TBatchColor::ApplyPaletteFile(TBatchDIBList& List, const std::string& FileName, bool Remap)
{
    // The first frame's depth decides for the whole list; above 8 bits there is no palette to
    // replace.
    if (List.GetCount() == 0 || List[0].BitCount > 8)
        return;
    TPaletteMan palette;
    palette.LoadFromFile(FileName);
    if (palette.ColorCount <= 0)
        return;
    for (int i = 0; i < List.GetCount(); ++i) {
        TBatchDIB& f = List[i];
        // Read before the table is replaced, since GetTransPixel searches the table the frame has
        // at that moment.
        const TPixelKey oldTrans = f.GetTransPixel();
        const int n = 1 << f.BitCount;
        int transIndex = int(oldTrans);
        // With Remap the picture keeps its look: a copy with the old palette is drawn back and
        // each colour goes to its nearest new entry. Without it the pixel indices stay and the
        // colours they show change.
        if (Remap) {
            TDIBSurface old;
            old.SetAllowSwap(false);
            old.AssignDIB(f);
            f.ColorTable = palette.Colors;
            f.ApplyColorTable();
            f.DrawConverted(0, 0, old, NoPixelValue);
            // The pixels have moved to new indices, so the transparent one is looked up again by
            // its colour in the new table.
            if (oldTrans >= 0)
                transIndex = GetNearestPaletteIndex(f.ColorTable.data(), n, f.TransRed, f.TransGreen, f.TransBlue);
        } else {
            f.ColorTable = palette.Colors;
            f.ApplyColorTable();
        }
        if (oldTrans >= 0) {
            // The transparent colour becomes that of the new entry, so a later GetTransPixel looks
            // for a colour the table really holds. The mask keeps the index inside the table: with
            // 4 bits, n is 16 and the mask 15.
            const TRGBQuad& q = f.ColorTable[size_t(transIndex & (n - 1))];
            f.SetTransColor(q.rgbRed, q.rgbGreen, q.rgbBlue, 24);
        }
    }
}

TPixelKey TBatchColor::GetTransValue(const TBatchDIB& Frame) const
{
    // The cast is there to call GetPixel on a const frame; the pixel is only read.
    auto corner = [&](int X, int Y) {
        return TPixelKey(const_cast<TBatchDIB&>(Frame).GetPixel(X, Y));
    };
    // Evaluated for each frame by itself at the time of saving, so a corner mode reads the
    // converted and resized pixels, and frames of one file can have different values.
    switch (TransMode) {
    case BatchTransKeep:
        return Frame.GetTransPixel();
    case BatchTransValue:
        // A typed value is a palette index, limited to the frame's depth: 200 on a 4-bit frame
        // becomes 15. Above 8 bits it means no transparency.
        return Frame.BitCount <= 8 ? TPixelKey(std::clamp(TransValue, 0, (1 << Frame.BitCount) - 1)) : NoPixelValue;
    case BatchTransTopLeft:
        return corner(0, 0);
    case BatchTransTopRight:
        return corner(Frame.Width - 1, 0);
    case BatchTransBottomLeft:
        return corner(0, Frame.Height - 1);
    case BatchTransBottomRight:
        return corner(Frame.Width - 1, Frame.Height - 1);
    default:
        return NoPixelValue;
    }
}

// ---- TBatchConv -----------------------------------------------------------------------------

void TBatchConv::SetOutputFolder(const std::string& Folder)
{
    outputFolder_ = Folder;
    // An empty folder stays empty, so that the output gets a relative path and not one at the
    // root.
    if (!outputFolder_.empty() && outputFolder_.back() != '/')
        outputFolder_ += '/';
}

// Only the last extension is replaced: "a.b.png" with ".gif" gives "a.b.gif". Inputs such as
// "a.png" and "a.bmp" therefore share one output path, a case that SaveFile catches.
std::string TBatchConv::OutputPath(const std::string& Input) const
{
    std::string name = ExtractFileName(Input);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos)
        name.resize(dot);
    return outputFolder_ + name + OutputExt;
}

// Refills List with one flat image per frame of the file. Failure is reported by an exception, and
// Run turns that into the line for this file.
void TBatchConv::LoadFile(const std::string& Path, TBatchDIBList& List)
{
    List.Clear();
    List.BGColor = -1;
    TFrameList doc;
    doc.QuietLoad = true;
    TSaveOption option;
    try {
        LoadFromImageFile(doc, Path, option, {}, false);
    } catch (const EFOpenError&) {
        throw EInvalidGraphic(FillIn(LangText("Batch", "UnableOpen", "Cannot open %s."), {ExtractFileName(Path)}));
    } catch (const EInvalidGraphic& e) {
        // This error is recognised by its text, so the string must match the one the reader
        // throws. It is replaced by a message that names the file; other errors pass through
        // unchanged.
        if (std::string(e.what()) == "Unknown format")
            throw EInvalidGraphic(FillIn(LangText("Batch", "UnableOpen", "Cannot open %s."), {ExtractFileName(Path)}));
        throw;
    }
    if (doc.GetCount() == 0)
        throw EInvalidGraphic(FillIn(LangText("Batch", "UnableOpen", "Cannot open %s."), {ExtractFileName(Path)}));
    for (int i = 0; i < doc.GetCount(); ++i) {
        TFrame& frame = *doc.GetFrame(i);
        TFastLayerList& stack = *frame.Layers;
        // The composite is read below, so it has to be up to date first.
        if (stack.Dirty)
            stack.UpdateComposite();
        TBatchDIB& out = List.Add();
        // A lone layer with alpha is copied from its own surface, so that its plane comes along.
        // Any other stack is flattened by taking its composite.
        const TCustomLayer* only = stack.GetRealCount() == 1 ? stack.GetRealLayer(0) : nullptr;
        const TDIBSurface* source = stack.Base->Surface.get();
        if (only && only->HasAlpha())
            out.AssignSurface(*only->GetSurface());
        else
            out.AssignDIB(*source);
        if (frame.TransColor >= 0) {
            uint8_t r = 0, g = 0, b = 0;
            // The transparent value is a pixel value of the composite, so its channels are read
            // there, even if the pixels came from the layer. They are in that depth's range, which
            // is why the depth is passed on.
            source->GetPixelChannels(uint32_t(frame.TransColor), r, g, b);
            out.SetTransColor(r, g, b, GetDIBColorDepth(*source));
        }
        out.Delay = frame.Delay;
    }
    // The mask leaves the three colour bytes, so after a successful load the value is never
    // negative and counts as known.
    List.BGColor = int32_t(doc.BGColor & 0xFFFFFF);
}

// False means that nothing was written, with SkipText giving the reason where there is one; a
// failure throws. The checks for an existing file come first, so a refused file is left as it was.
bool TBatchConv::SaveFile(const std::string& Path, TBatchDIBList& List, bool& Abort)
{
    SkipText.clear();
    TFileId id;
    if (FileIdOf(Path, id)) {
        // Tested before the event, so no overwrite answer can make the run destroy one of its own
        // inputs.
        if (inputs_.count(id)) {
            SkipText = LangText("Batch", "SkipInput", "the output would replace an input of this run");
            return false;
        }
        const bool again = written_.count(id) != 0;
        bool skip = again;  // without an event an output of this run is not replaced
        // The handler starts from "replace" and has to set skip itself, even for a file written
        // earlier in this run.
        if (OnOverwrite) {
            skip = false;
            OnOverwrite(*this, Path, again, Abort, skip);
        }
        if (Abort || skip) {
            // Other skips leave SkipText empty, and Run then prints a plain "<skip>".
            if (again && !Abort)
                SkipText = LangText("Batch", "SkipWritten", "an earlier file of this run was written under this name");
            return false;
        }
    }
    if (List.GetCount() == 0)
        throw EInvalidGraphic(FillIn(LangText("Batch", "UnableSave", "Cannot save %s."), {ExtractFileName(Path)}));

    const TFileType* type = FindFileType(OutputExt);
    const auto unableSave = [&] {
        return EInvalidGraphic(FillIn(LangText("Batch", "UnableSave", "Cannot save %s."), {ExtractFileName(Path)}));
    };
    if (!type)
        throw unableSave();
    const TPoint hotSpot{0, 0};
    TJpegSaveOptions jpeg;
    jpeg.Quality = std::clamp(JpegQuality, 1, 100);
    jpeg.Progressive = JpegProgressive;
    switch (type->Id) {
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib: {
        TOutFrame out;
        // This type is written without a plane, so the transparent value is passed on as a key and
        // not burnt. Like the other still image types it takes only the first frame.
        PrepareFrame(List[0], Color, false, out);
        SaveToFileEx(out.Image(), Path, out.Trans, nullptr, TgaCompressed, false, &hotSpot, jpeg);
        break;
    }
    case TFileTypeId::Tga:
    case TFileTypeId::Ico:
    case TFileTypeId::Cur:
    case TFileTypeId::Tiff: {
        TOutFrame out;
        PrepareFrame(List[0], Color, true, out);
        const TDIBSurface& image = out.Image();
        SaveToFileEx(image, Path, out.Trans, image.GetAlphaPlane(), TgaCompressed, image.HasAlphaPlane(), &hotSpot,
                     jpeg);
        break;
    }
    case TFileTypeId::Jpeg: {
        TOutFrame out;
        PrepareFrame(List[0], Color, false, out);
        // Neither a key nor a plane is passed: transparency is dropped here.
        SaveToFileEx(out.Image(), Path, NoPixelValue, nullptr, false, false, &hotSpot, jpeg);
        break;
    }
    case TFileTypeId::Png: {
        TOutFrame out;
        PrepareFrame(List[0], Color, true, out);
        const TDIBSurface& image = out.Image();
        int32_t background = -1;
        if (List.BGColor >= 0) {
            const uint32_t c = uint32_t(List.BGColor);
            // A palette image needs an index, so the nearest entry is searched. The low byte of
            // the colour is red: 0x0000FF looks for red.
            background = image.BitCount <= 8
                             ? int32_t(GetNearestPaletteIndex(image.ColorTable.data(), 1 << image.BitCount, uint8_t(c),
                                                              uint8_t(c >> 8), uint8_t(c >> 16)))
                             : int32_t(c & 0xFFFFFF);
        }
        TGLDPNG png;
        // The returned mask is not read here, but holding it keeps it alive until the file has
        // been written.
        const std::unique_ptr<TDIB> mask = AssignToPNG(image, png, out.Trans, image.GetAlphaPlane(), background);
        png.SaveToFile(Path);
        break;
    }
    case TFileTypeId::Ani: {
        TFrameList doc;
        MakeDocument(doc, List, Color, true, false);
        // The first frame decides whether the whole animation is saved with alpha.
        SaveToANI(doc, Path, List[0].HasAlphaPlane(), hotSpot);
        break;
    }
    case TFileTypeId::Gif: {
        TFrameList doc;
        MakeDocument(doc, List, Color, false, false);
        SaveToGIF(doc, Path, GifOptimize, GifInterlaced, true, 0, GifComment);
        break;
    }
    case TFileTypeId::Vask: {
        TFrameList doc;
        // The palettes are synchronised only if the frames share one already; otherwise each keeps
        // its own.
        MakeDocument(doc, List, Color, List.SharesPalette(), true);
        doc.SaveToFile(Path, 0, 0, UserCode);
        break;
    }
    case TFileTypeId::Avi:
        throw unableSave();
    }
    // Looked up again after saving, because the file may be new or, after the rename, have another
    // inode. Without this entry a later input with the same output name would not be noticed.
    if (FileIdOf(Path, id))
        written_.insert(id);
    return true;
}

void TBatchConv::Run()
{
    // Every save goes through its temporary file and a rename; the disk is flushed once.
    TDeferredFileFlush flushAtEnd;
    inputs_.clear();
    written_.clear();
    FailedCount = 0;
    // All inputs are registered before the first conversion, so an early output cannot replace an
    // input that is still waiting. A missing file is passed over here and fails later in LoadFile.
    for (const std::string& f : FileList)
        if (TFileId id; FileIdOf(f, id))
            inputs_.insert(id);
    const bool gifOut = SameTextAscii(OutputExt, ".gif");
    const int n = int(FileList.size());
    bool abort = false;
    for (int i = 0; i < n && !abort; ++i) {
        const std::string& input = FileList[size_t(i)];
        // Counts the current file as done: three files give 33, 66 and 100. n cannot be 0 inside
        // the loop.
        const int percent = int(int64_t(i + 1) * 100 / n);
        std::string line;
        bool report = true;
        {
            // The enclosing block frees the frames before the callbacks run and the next file is
            // loaded.
            TBatchDIBList list;
            try {
                LoadFile(input, list);
                // A copy, so that the depth forced for one file does not carry over to the next.
                TBatchColor color = Color;
                // GIF holds at most 8 bits. With KeepDepth the first frame's depth is tested,
                // otherwise the chosen one, so a 4-bit image that keeps its depth is not raised to
                // 8.
                if (gifOut && (color.KeepDepth ? list.GetCount() > 0 && list[0].BitCount > 8 : color.Depth > 8)) {
                    color.KeepDepth = false;
                    color.Depth = 8;
                }
                // The order matters: the depth step creates the palette that the palette file
                // replaces, and resizing then uses the final transparent index.
                for (int k = 0; k < list.GetCount(); ++k)
                    color.Apply(list[k]);
                if (!PaletteFile.empty())
                    TBatchColor::ApplyPaletteFile(list, PaletteFile, PaletteRemap);
                Resample.Apply(list);
                const std::string output = OutputPath(input);
                if (SaveFile(output, list, abort))
                    line = Format("%s --> %s", ExtractFileName(input).c_str(), ExtractFileName(output).c_str());
                else if (abort)
                    report = false;
                else if (SkipText.empty())
                    line = Format("%s <skip>", ExtractFileName(input).c_str());
                else
                    line = Format("%s <skip: %s>", ExtractFileName(input).c_str(), SkipText.c_str());
            } catch (const std::bad_alloc&) {
                // A failed file is counted and reported, and the loop goes on with the next one.
                ++FailedCount;
                line = ExtractFileName(input) + ": " + EOutOfMemory("Out of memory").what();
            } catch (const std::exception& e) {
                // The reader's own texts do not always name the file.
                ++FailedCount;
                line = e.what();
                // The name is put in front only if the text lacks it, so that it does not appear
                // twice.
                if (line.find(ExtractFileName(input)) == std::string::npos)
                    line = ExtractFileName(input) + ": " + line;
            }
        }
        // An abort while saving sets report to false, so the file it stopped gets no line.
        if (report && OnProgress)
            OnProgress(*this, line, abort, percent);
        if (OnIdle)
            OnIdle();
    }
    // Flushed here explicitly so that an error can still be shown as a last line. The loop is over
    // by then, so stop has no effect.
    try {
        TDeferredFileFlush::Flush();
    } catch (const Exception& e) {
        bool stop = false;
        if (OnProgress)
            OnProgress(*this, e.what(), stop, 100);
    }
}

}  // namespace kv

namespace kv {

// The position in this list is the number of the output type, so reordering it changes what
// OutputType means. Each entry has a single mask, which BatchOutputExt relies on.
const char* const BatchOutputFilter =
    "Vask (*.vsk)|*.vsk|Bitmap (*.bmp)|*.bmp|Device Independent Bitmap (*.dib)|*.dib|JPEG (*.jpg)|*.jpg|"
    "JPEG (*.jpeg)|*.jpeg|GIF (*.gif)|*.gif|PNG (*.png)|*.png|TGA (*.tga)|*.tga|TIFF (*.tif)|*.tif|"
    "TIFF (*.tiff)|*.tiff|ICON (*.ico)|*.ico|Cursor (*.cur)|*.cur|Animated Cursor (*.ani)|*.ani";

std::string BatchOutputExt(int Index)
{
    const auto pairs = SplitFilterPairs(BatchOutputFilter);
    // Index 5 finds "*.gif" and gives ".gif"; an index outside the list falls back to the first
    // entry, ".vsk".
    const std::string& mask = Index >= 0 && size_t(Index) < pairs.size() ? pairs[size_t(Index)].second : pairs[0].second;
    return mask.substr(1);  // without the "*"
}

bool BatchDitherShown(int DepthItem) { return DepthItem >= 1 && DepthItem <= 5; }

bool BatchPaletteShown(int DepthItem, bool Dither, bool Greyscale)
{
    // A palette applies to items 0 to 3 without greyscale or effective dithering. Item 0 has no
    // dither choice, so a Dither flag left on does not hide the palette there, while it does for
    // items 1 to 3.
    return DepthItem <= 3 && !(BatchDitherShown(DepthItem) && Dither) && !Greyscale;
}

void ApplyBatchValues(const TBatchDialogValues& Values, TBatchConv& Conv)
{
    Conv.OutputExt = BatchOutputExt(Values.OutputType);
    Conv.Resample.Mode = uint8_t(std::clamp(Values.ResampleMode, 0, 3));
    Conv.Resample.Width = Values.Width;
    Conv.Resample.Height = Values.Height;
    Conv.Resample.Percent = Values.Percent;
    Conv.Resample.Smooth = Values.Smooth;
    const int item = std::clamp(Values.DepthItem, 0, 6);
    // Item 0 keeps each file's depth; the 8 is then not used by TBatchColor::Apply, which tests
    // KeepDepth first.
    Conv.Color.Depth = item == 0 ? 8 : BatchDepthItems[item];
    Conv.Color.KeepDepth = item == 0;
    Conv.Color.Greyscale = Values.Greyscale;
    Conv.Color.Dither = Values.Dither;
    // Three states: 1 adds, 0 removes, and any other value leaves the planes as they are.
    Conv.Color.AlphaMode = Values.AlphaState == 1 ? BatchAlphaAdd : Values.AlphaState == 0 ? BatchAlphaRemove : BatchAlphaKeep;
    Conv.Color.TransMode = uint8_t(std::clamp(Values.TransMode, 0, 6));
    Conv.Color.TransValue = Values.TransValue;
    // Cleared first, so that a palette from earlier values does not stay in force when none
    // applies now.
    Conv.PaletteFile.clear();
    if (BatchPaletteShown(item, Values.Dither, Values.Greyscale) && !Values.PaletteFile.empty()) {
        struct stat st {};
        // A missing file or a folder is ignored without a message, and the run goes on without a
        // palette.
        if (::stat(Values.PaletteFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            Conv.PaletteFile = Values.PaletteFile;
            Conv.PaletteRemap = Values.MatchPixels;
        }
    }
    Conv.GifOptimize = Values.GifOptimize;
    Conv.GifInterlaced = Values.GifInterlaced;
    Conv.GifComment = Values.GifComment;
    Conv.JpegQuality = Values.JpegQuality;
    Conv.JpegProgressive = Values.JpegProgressive;
    Conv.TgaCompressed = Values.TgaCompressed;
    Conv.UserCode = 0;
}

// Sets the flags but does not reset them on every path: after a yes both keep their values, so the
// caller has to pass them in as false.
void BatchOverwriteAnswer(int Policy, bool WrittenInRun, bool Aborted, const std::function<int()>& Ask, bool& Abort,
                          bool& Skip)
{
    switch (Policy) {
    case BatchOverwriteSkip:
        Skip = true;
        return;
    case BatchOverwriteAny:
        Abort = Aborted;
        // Existing files are replaced without asking, but not one that this run wrote itself, so
        // of two inputs with the same output name the first one stays.
        Skip = WrittenInRun;
        return;
    default:
        break;
    }
    // Without a way to ask, the answer counts as no and the file is skipped. Yes changes nothing,
    // and any other answer, such as a cancel, ends the run.
    const int answer = Ask ? Ask() : mrNo;
    if (answer == mrNo)
        Skip = true;
    else if (answer != mrYes)
        Abort = true;
}

}  // namespace kv
