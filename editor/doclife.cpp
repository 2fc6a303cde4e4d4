// The life of an image window's document: filling, naming, saving, closing and auto-save.
#include "editor/doclife.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "document/cgs.h"
#include "document/framedepth.h"
#include "formats/backups.h"
#include "formats/filefilters.h"
#include "formats/filetypes.h"
#include "formats/framefiles.h"
#include "formats/anidoc.h"
#include "formats/avi.h"
#include "formats/gifdoc.h"
#include "formats/openimage.h"
#include "formats/palman.h"
#include "platform/asciicase.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"

namespace kv {

// Fills a window's document from files, the clipboard, surfaces, layers or other frame lists, then
// names, saves, closes and auto-saves it. Document must be set before anything is filled or saved.
// Successful filling ends in CreationTail, which refreshes the host and takes a numbered name,
// except in LoadFromFile, which keeps the file's own name, time and type. SaveDocument serves user
// saves, the close question and auto-save alike: it settles options and type, may ask through the
// installed dialog, makes backups and hands a copy of the document to WriteByType. SaveOptions,
// FileName and FileTime link a load with later saves.
int NewImageCounter = 1;
// Type accepted in the last save dialog, without its dot. It is proposed only when neither the
// document's type nor the name's extension yields one.
std::string LastSaveType;
// Type of the last successful copy, without its dot. In a copy dialog it goes before the
// document's own type.
std::string LastCopyType;
// Raised by FormCloseQuery when the user cancels or the requested save does not complete; a later
// successful close does not lower it.
bool CloseAllCancelled = false;

namespace {

constexpr const char* WindowCaption = "Korvelle Portable";
// The command whose title names the GIF depth conversion's undo step.
constexpr int ColorDepthCommand = 98;

TSaveDialogProc& SaveDialog()
{
    // A function-local static is built at first use, so a dialog can be installed even during the
    // static initialisation of another unit.
    static TSaveDialogProc proc;
    return proc;
}

std::string FilePart(const std::string& Name)
{
    // Only '/' separates folders: "a/b/c.png" gives "c.png", and a name without a slash comes back
    // whole.
    const size_t slash = Name.find_last_of('/');
    return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

std::string FolderPart(const std::string& Name)
{
    const size_t slash = Name.find_last_of('/');
    // The trailing slash is kept, so folder and file part join again without a separator:
    // "a/b/c.png" gives "a/b/". A bare name gives an empty folder.
    return slash == std::string::npos ? std::string() : Name.substr(0, slash + 1);
}

// The name without its extension (from the last dot of the file part).
std::string WithoutExt(const std::string& Name)
{
    const std::string ext = ExtractFileExt(Name);
    return Name.substr(0, Name.size() - ext.size());
}

bool FileExists(const std::string& Name)
{
    // The error_code overload turns an unreadable path into false instead of an exception. A
    // folder of that name does not count as a file.
    std::error_code ec;
    return std::filesystem::is_regular_file(Name, ec);
}

bool FolderExists(const std::string& Name)
{
    std::error_code ec;
    return !Name.empty() && std::filesystem::is_directory(Name, ec);
}

void ShowLoadError(const std::string& Message)
{
    ShowMessageBox(TMessageBoxRequest{Message, WindowCaption, TMsgDlgType::Warning, mbOK, mrOk});
}

// Every frame's layer stack recomposited.
void RecompositeAll(TFrameList& Document)
{
    for (int i = 0; i < Document.GetCount(); ++i) {
        TFastLayerList& stack = *Document.GetFrame(i)->Layers;
        stack.Dirty = true;
        stack.UpdateComposite();
    }
}

int TopLayerOf(TFrameList& Document)
{
    TFrame* f = Document.GetFrame(0);
    // Real layers are counted from 0, so the top one is the count minus one; the max keeps a stack
    // without layers, like a document without frames, at 0.
    return f ? std::max(0, f->Layers->GetRealCount() - 1) : 0;
}

// Sets the colour table of a frame's canvas and gives it to every layer.
void SetFrameColorTable(TFrame& Frame, const TColorTable& Table)
{
    TDIBSurface& base = *Frame.Layers->Base->Surface;
    base.ColorTable = Table;
    base.ApplyColorTable();
    Frame.Layers->SyncLayerPalettes();
}


bool FrameHasVisibleAlpha(TFrame& Frame)
{
    // Only the first visible layer decides: alpha in another layer is not noticed, and a frame
    // with no visible layer counts as having none.
    const TCustomLayer* l = Frame.Layers->GetFirstVisibleLayer();
    return l && l->HasAlpha();
}


// What a frame filled from another document's layer takes over besides its pixels.
void TakeLayerProperties(TCustomLayer& Dst, const TCustomLayer& Src)
{
    Dst.SetTransColor(Src.GetTransColor());
    Dst.Name = Src.Name;
    Dst.SetAlpha(Src.GetAlpha());
    Dst.Visible = Src.Visible;
    Dst.AlphaOn = Src.AlphaOn;
}

// The frame name is left to the callers, because OpenMulti keeps the source's name while
// OpenCombined numbers the cells.
void TakeFrameTiming(TFrame& Dst, const TFrame& Src)
{
    Dst.TransColor = Src.TransColor;
    Dst.Delay = Src.Delay;
    Dst.Disposal = Src.Disposal;
}

}  // namespace

// With no dialog installed the answer is false, the same as a cancelled dialog.
bool RunSaveDialog(TSaveDialogRequest& Request) { return SaveDialog() && SaveDialog()(Request); }

TSaveDialogProc SetSaveDialog(TSaveDialogProc Proc)
{
    // The previous procedure is handed back so that the caller can install it again later.
    TSaveDialogProc old = std::move(SaveDialog());
    SaveDialog() = std::move(Proc);
    return old;
}

void LoadDocumentFile(TFrameList& Document, const std::string& FileName, TSaveOption& Options,
                      const std::function<void(int Percent)>& Progress)
{
    // Index counts from 0, hence the + 1: the first of 4 frames reports 25 and the last 100. A
    // count of 0 reports nothing, which also avoids the division by zero.
    const TFrameLoadedEvent loaded = [&Progress](TFrameList*, int Index, int Count) {
        if (Progress && Count > 0)
            Progress((Index + 1) * 100 / Count);
    };
    LoadFromImageFile(Document, FileName, Options, loaded, true);
}

// The value serves for equality tests between two readings of a file, not as a calendar time. A
// failed reading gives 0, which ConfirmOverwriteChanged takes as "time unknown" and does not ask
// about.
int64_t FileAgeOf(const std::string& FileName)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(FileName, ec);
    if (ec)
        return 0;
    // The full resolution is kept so that two writes within the same second can still be told
    // apart where the file system records it.
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

int IconSaveModeFor(const std::string& Target, const std::string& OwnFile, int64_t OwnTime)
{
    if (!FileExists(Target))
        return IconSaveNew;
    // Updating needs both the same name, ASCII case aside, and an unchanged file time. If another
    // program has rewritten the icon since it was read, the times differ and the mode becomes
    // IconSaveCustomize.
    return LowerAsciiText(Target) == LowerAsciiText(OwnFile) && FileAgeOf(Target) == OwnTime ? IconSaveUpdate
                                                                                             : IconSaveCustomize;
}

TDocLife::TDocLife(TDocLifeHost& AHost) : host_(AHost) {}

// ---- Filling ---------------------------------------------------------------------------------

void TDocLife::SetSecondColor(int Bpp) { SecondColorValue = Bpp <= 8 ? (1u << Bpp) - 1 : 0xFFFFFFu; }

// Runs after the document is filled, because SetFileName reads its size and depth for the caption.
// The counter moves on once its number is used: at 3 the name is "Image3" and the next document
// gets 4.
void TDocLife::CreationTail(int Bpp)
{
    // The highest index of a palette depth, or white above 8 bits: 1 gives 1, 4 gives 15, 8 gives
    // 255 and 24 gives 0xFFFFFF.
    SetSecondColor(Bpp);
    host_.RebuildMainLists();
    host_.ScrollBoxResize();
    SetFileName(Format("Image%d", NewImageCounter));
    ++NewImageCounter;
}

void TDocLife::NewImage(int W, int H, int Bits)
{
    TFrameList& d = *Document;
    d.Clear();
    TFrame& f = *d.AddFrame(false);
    // 32 bits are held as 24-bit colour with a separate alpha plane, which is added further down.
    const int depth = Bits == 32 ? 24 : Bits;
    f.Layers->SetSize(W, H, depth);
    f.Name = "Frame1";
    TCustomLayer& layer = *f.Layers->GetRealLayer(0);
    f.Layers->SetSystemPalette();
    // Depths other than 4 and 8 yield an empty name and so read no file. The reference may bind to
    // the temporary string, whose life is then extended to the end of the method.
    const std::string& palFile = depth == 4 ? DefPal4 : depth == 8 ? DefPal8 : std::string();
    if (!palFile.empty() && FileExists(palFile)) {
        TPaletteMan pal;
        try {
            pal.LoadFromFile(palFile);
            if (pal.ColorCount > 0) {
                TColorTable table = f.Layers->Base->Surface->ColorTable;
                // The smaller count bounds the copy on both sides: a 16-colour file in a 256-entry
                // table replaces the first 16 entries and leaves the rest as the system palette
                // set them.
                std::copy_n(pal.Colors.begin(), std::min<size_t>(size_t(pal.ColorCount), table.size()), table.begin());
                SetFrameColorTable(f, table);
            }
        } catch (const Exception&) {
            // A damaged default palette leaves the system palette.
        }
    }
    layer.ClearToNewLayerColor();
    if (Bits == 32) {
        TDIBSurface& s = *layer.GetSurface();
        // A plane made here is new, and a new store is all zeros: only an old one is cleared.
        const bool made = !s.HasAlphaPlane();
        s.CreateAlphaPlane();
        if (!made)
            s.ClearAlphaPlane();
        layer.SetAlphaOn(true);
    } else if (LayerAlpha) {
        layer.ClearToTransparent();
    }
    d.SetBGColor(TColor(DefBGCol));
    f.Layers->Dirty = true;
    f.Layers->UpdateComposite();
    CreationTail(depth);
}

void TDocLife::NewFromClipboardImage()
{
    TFrameList& d = *Document;
    d.Clear();
    // A 1x1 placeholder gives the clipboard loader a frame to work on. The former content is
    // already gone here, so a failure leaves an empty document and an exception.
    d.AddFrame(false)->Layers->SetSize(1, 1, 24);
    if (!d.LoadFromClipboard()) {
        d.Clear();
        throw EInvalidGraphic("Invalid image format");
    }
    RecompositeAll(d);
    CreationTail(d.GetBpp());
}

void TDocLife::NewFromClipboardData()
{
    TFrameList& d = *Document;
    d.Clear();
    d.AddFrame(false)->Layers->SetSize(1, 1, 24);
    TFrameListHeader header{};
    // The frames go in at position 1, behind the placeholder. Success needs at least one pasted
    // frame, hence a count of 2 or more; otherwise the placeholder is cleared away before raising.
    if (d.PasteFrames(1, header, true, true) <= 0 || d.GetCount() < 2) {
        d.Clear();
        throw EInvalidGraphic("Invalid image format");
    }
    // The placeholder goes only after the paste has succeeded: 3 pasted frames make 4, and 3
    // remain. The active index is then set to the first of them.
    d.DeleteFrame(0);
    d.SetActiveIndex(0);
    RecompositeAll(d);
    // The depth comes from the clipboard's header, not from the document as in the other filling
    // methods.
    CreationTail(int(header.Bpp));
}

void TDocLife::NewFromSurface(const TDIBSurface& Surface)
{
    TFrameList& d = *Document;
    d.Clear();
    TFrame& f = *d.AddFrame(false);
    f.Name = "Frame1";
    // A 32-bit surface is split into 24-bit colour and an alpha plane taken from its fourth byte;
    // other depths are assigned as they are.
    if (Surface.BitCount == 32) {
        TDIBSurface c;
        c.SetAllowSwap(false);
        c.SetSize(Surface.Width, Surface.Height, 24);
        c.DrawConverted(0, 0, Surface, NoPixelValue);
        c.CreateAlphaPlane();
        c.AlphaFromDIB32(Surface);
        TRect content{};
        c.GetAlphaContentRect(0, content);
        if (content.IsEmpty())
            c.FillAlphaPlane();  // a fourth byte of 0 everywhere means no alpha at all
        f.Layers->AssignSurface(c);
    } else {
        f.Layers->AssignSurface(Surface);
    }
    SetFrameColorTable(f, Surface.ColorTable);
    f.Layers->Dirty = true;
    f.Layers->UpdateComposite();
    // The document holds 32-bit input as 24 bits, so the depth passed on is capped to match.
    CreationTail(std::min(24, int(Surface.BitCount)));
}

void TDocLife::NewFromFrameList(const TFrameList& Source)
{
    {
        // The inner block ends the lock before CreationTail runs, so the host rebuilds its lists
        // with refreshing allowed again. NewByProc and NewFromFrame rely on the same order.
        TRefreshLock lock(host_);
        Document->Assign(Source, true);
        RecompositeAll(*Document);
        RememberedLayer = TopLayerOf(*Document);
    }
    CreationTail(Document->GetBpp());
}

void TDocLife::NewByProc(int Value, const TFillProc& Proc, void* Data)
{
    {
        TRefreshLock lock(host_);
        // Proc receives this object and has to fill Document itself. An exception from it passes
        // to the caller, and CreationTail is then skipped, so no image number is used.
        Proc(Data, *this, Value);
        RecompositeAll(*Document);
        RememberedLayer = TopLayerOf(*Document);
    }
    CreationTail(Document->GetBpp());
}

// Layer must not belong to Document, because Clear runs before the layer is read.
void TDocLife::NewFromLayer(const TCustomLayer& Layer)
{
    TFrameList& d = *Document;
    d.Clear();
    TFrame& f = *d.AddFrame(false);
    f.Name = "Frame1";
    const TDIBSurface& s = *Layer.GetSurface();
    f.Layers->SetSize(Layer.GetWidth(), Layer.GetHeight(), Layer.GetBpp());
    SetFrameColorTable(f, s.ColorTable);
    f.Layers->GetRealLayer(0)->Assign(Layer);
    f.Layers->Dirty = true;
    f.Layers->UpdateComposite();
    CreationTail(Layer.GetBpp());
}

void TDocLife::NewFromFrame(const TFrame& Frame)
{
    {
        TRefreshLock lock(host_);
        TFrameList& d = *Document;
        // The document is emptied before Frame is read, so Frame must come from another document.
        d.Clear();
        const TFastLayerList& src = *Frame.Layers;
        TFrame& f = *d.AddFrame(false);
        f.Layers->SetSize(src.GetWidth(), src.GetHeight(), src.GetBpp());
        f.Assign(Frame);
        RecompositeAll(d);
        RememberedLayer = TopLayerOf(d);
    }
    CreationTail(Document->GetBpp());
}

bool TDocLife::LoadFromFile(const std::string& AFileName)
{
    TFrameList& d = *Document;
    try {
        // The check stands inside the try, so a refused name ends like a damaged file: message,
        // closed window, false.
        CheckFileName(AFileName);
        // Being declared inside the try, the lock is released before a handler shows its message
        // box and closes the window.
        TRefreshLock lock(host_);
        // Set before SetFileName, which adds format notes such as "[Progressive]" only for a
        // document that comes from a file.
        SaveOptions.FromFile = true;
        LoadDocumentFile(d, AFileName, SaveOptions, [this](int Percent) { host_.SetProgress(Percent); });
        // A reader that returns without frames is turned into an exception, so that it shares the
        // error path below.
        if (d.GetCount() == 0)
            throw EInvalidGraphic(AFileName + "\r\n" + LangText("Message", "FileBroken"));
        SetSecondColor(d.GetBpp());
        RememberedLayer = TopLayerOf(d);
        RememberedFrame = 0;
        d.SetActiveIndex(0);
        host_.RebuildMainLists();
        host_.ScrollBoxResize();
        // Comes after the load because the caption shows the loaded size and the options read from
        // the file.
        SetFileName(AFileName);
        // Kept as the reference for later saves: a different time on disk means that someone else
        // has written the file.
        FileTime = FileAgeOf(AFileName);
        const std::string ext = ExtractFileExt(AFileName);
        // Stored without the dot and in the case of the name: "a/b.PNG" gives "PNG".
        FileType = ext.empty() ? std::string() : ext.substr(1);
    } catch (const Exception& e) {
        host_.SetProgress(0);
        ShowLoadError(e.Message());
        // The host is asked to close the window before false is returned, so the caller must not
        // go on using the document.
        host_.CloseWindow();
        return false;
    } catch (const std::exception& e) {
        // Errors of the standard library, such as a failed allocation, get the same ending as the
        // program's own exceptions.
        host_.SetProgress(0);
        ShowLoadError(e.what());
        host_.CloseWindow();
        return false;
    }
    // The shown stack is recomposited when the reader left it out of date.
    if (TFrame* shown = d.GetFrame(RememberedFrame); shown && shown->Layers->Dirty)
        shown->Layers->UpdateComposite();
    host_.SetProgress(0);
    return true;
}

// Works in two passes, because the common size must be known before anything is drawn. Each file
// is read twice, but only one source list is held at a time. The result takes a new "Image" name,
// so a plain save does not aim at one of the source files.
bool TDocLife::OpenMulti(const std::vector<std::string>& Files, int HAlign, int VAlign)
{
    TFrameList& d = *Document;
    try {
        TRefreshLock lock(host_);
        int maxW = 0, maxH = 0, maxBpp = 1;
        d.Clear();
        for (size_t i = 0; i < Files.size(); ++i) {
            TFrameList t;
            // Each file gets options of its own, so SaveOptions does not take over settings from
            // the files being joined.
            TSaveOption o;
            LoadDocumentFile(t, Files[i], o);
            TFrame* f0 = t.GetFrame(0);
            // The common size covers the first frame of each file: 100x50 at 8 bits and 60x80 at
            // 24 bits give 100x80 at 24 bits.
            maxW = std::max(maxW, f0->Layers->GetWidth());
            maxH = std::max(maxH, f0->Layers->GetHeight());
            maxBpp = std::max(maxBpp, f0->Layers->GetBpp());
            if (i == 0)
                d.Assign(t, false);
        }
        // An empty file list still needs a frame for the SetSize that follows.
        if (d.GetCount() == 0)
            d.AddFrame(false);
        d.GetFrame(0)->Layers->SetSize(maxW, maxH, maxBpp);
        // Switched off before the loop, which gives each frame the colour table of its own source.
        d.SetSyncPal(false);
        int next = 0;
        for (const std::string& file : Files) {
            TFrameList t;
            TSaveOption o;
            LoadDocumentFile(t, file, o);
            for (int fi = 0; fi < t.GetCount(); ++fi) {
                TFrame& src = *t.GetFrame(fi);
                // The frame sized above takes the first source frame; later ones are appended. The
                // counter runs on across files, so files of 2 and 3 frames fill frames 0 to 4.
                TFrame& dst = next == 0 ? *d.GetFrame(0) : *d.AddFrame(false);
                ++next;
                SetFrameColorTable(dst, src.Layers->Base->Surface->ColorTable);
                TFastLayerList& stack = *dst.Layers;
                while (stack.GetRealCount() < src.Layers->GetRealCount())
                    stack.AddLayer(true, false);
                for (int li = 0; li < src.Layers->GetRealCount(); ++li) {
                    const TCustomLayer& sl = *src.Layers->GetRealLayer(li);
                    TCustomLayer& dl = *stack.GetRealLayer(li);
                    // HAlign 1 is right, 4 is centre, others left; VAlign 3 is bottom, 4 is
                    // centre, others top. A layer 60 wide in a width of 100 starts at 40, 20 or 0.
                    const int ox = HAlign == 1 ? maxW - sl.GetWidth() : HAlign == 4 ? (maxW - sl.GetWidth()) / 2 : 0;
                    const int oy = VAlign == 3 ? maxH - sl.GetHeight() : VAlign == 4 ? (maxH - sl.GetHeight()) / 2 : 0;
                    TDIBSurface& ds = *dl.GetSurface();
                    const TDIBSurface& ss = *sl.GetSurface();
                    ds.DrawConverted(ox, oy, ss, NoPixelValue);
                    if (const TDIBSurface* sa = ss.GetAlphaPlane()) {
                        ds.CreateAlphaPlane();
                        // Cleared before drawing because a smaller source covers only part of the
                        // plane; the rest has to stay transparent.
                        ds.ClearAlphaPlane();
                        ds.GetAlphaPlane()->DrawDIB(ox, oy, *sa);
                    }
                    TakeLayerProperties(dl, sl);
                }
                dst.Name = src.Name;
                TakeFrameTiming(dst, src);
                stack.Dirty = true;
                stack.UpdateComposite();
            }
        }
        RememberedLayer = TopLayerOf(d);
    } catch (const Exception& e) {
        ShowLoadError(e.Message());
        host_.CloseWindow();
        return false;
    }
    RecompositeAll(d);
    host_.SetProgress(0);
    CreationTail(d.GetBpp());
    return true;
}

// Cuts the first frame of the source into cells, row by row, and makes a frame of each. A file
// name takes precedence over Surface, which is looked at only when the name is empty.
bool TDocLife::OpenCombined(const std::string& AFileName, const TDIBSurface* Surface, TPoint CellSize, int Padding)
{
    TFrameList& d = *Document;
    try {
        TFrameList t;
        if (!AFileName.empty()) {
            TSaveOption o;
            LoadDocumentFile(t, AFileName, o);
        } else if (Surface && !Surface->GetEmpty()) {
            // A temporary document life with a host of its own reuses the conversion in
            // NewFromSurface without reaching this window's host.
            TDocLifeHost quiet;
            TDocLife temp(quiet);
            temp.Document = &t;
            // NewFromSurface ends in CreationTail, which would use up a number, so the counter is
            // saved here and put back.
            const int counter = NewImageCounter;
            temp.NewFromSurface(*Surface);
            NewImageCounter = counter;  // the temporary document takes no number
        }
        // Tested before the document is cleared, so unusable input leaves it as it was. The size
        // test also keeps the steps positive; with a step of 0 the loops below would not end.
        if (t.GetCount() == 0 || CellSize.X <= 0 || CellSize.Y <= 0 || Padding < 0) {
            host_.CloseWindow();
            return false;
        }
        TFrame& src = *t.GetFrame(0);
        const int w = src.Layers->GetWidth(), h = src.Layers->GetHeight();
        {
            TRefreshLock lock(host_);
            d.Clear();
            TFrame& f0 = *d.AddFrame(false);
            f0.Layers->SetSize(CellSize.X, CellSize.Y, t.GetBpp());
            int i = 0;
            // Each cell has padding on both sides. The sum is made in 64 bits, as a large cell
            // size and padding could overflow an int.
            const int64_t stepX = int64_t(CellSize.X) + 2 * int64_t(Padding);
            const int64_t stepY = int64_t(CellSize.Y) + 2 * int64_t(Padding);
            // Only whole steps count. With width 100, cell width 30 and padding 1 the step is 32:
            // x is 0, 32 and 64, cells start at 1, 33 and 65, and the last 4 pixels are left out.
            // If no cell fits, the one blank frame stays.
            for (int64_t y = 0; y + stepY <= h; y += stepY)
                for (int64_t x = 0; x + stepX <= w; x += stepX, ++i) {
                    TFrame& dst = i < d.GetCount() ? *d.GetFrame(i) : *d.AddFrame(false);
                    SetFrameColorTable(dst, src.Layers->Base->Surface->ColorTable);
                    TFastLayerList& stack = *dst.Layers;
                    while (stack.GetRealCount() < src.Layers->GetRealCount())
                        stack.AddLayer(true, false);
                    // The loop bounds keep x and y below the image's int dimensions, so the
                    // narrowing loses nothing.
                    const int left = int(x) + Padding, top = int(y) + Padding;
                    const TRect cell{left, top, left + CellSize.X, top + CellSize.Y};
                    for (int li = 0; li < src.Layers->GetRealCount(); ++li) {
                        const TCustomLayer& sl = *src.Layers->GetRealLayer(li);
                        TCustomLayer& dl = *stack.GetRealLayer(li);
                        TDIBSurface& ds = *dl.GetSurface();
                        const TDIBSurface& ss = *sl.GetSurface();
                        ds.DrawDIBRect(0, 0, ss, cell);
                        if (const TDIBSurface* sa = ss.GetAlphaPlane()) {
                            // Unlike in OpenMulti the plane is not cleared first, because the
                            // copied cell has exactly the size of the destination.
                            ds.CreateAlphaPlane();
                            ds.GetAlphaPlane()->DrawDIBRect(0, 0, *sa, cell);
                        }
                        TakeLayerProperties(dl, sl);
                    }
                    dst.Name = Format("Frame%d", i + 1);
                    // Each cell repeats the delay, disposal and transparent colour of the one
                    // source frame.
                    TakeFrameTiming(dst, src);
                    stack.Dirty = true;
                    stack.UpdateComposite();
                }
            RememberedLayer = TopLayerOf(d);
        }
    } catch (const Exception& e) {
        ShowLoadError(e.Message());
        host_.CloseWindow();
        return false;
    }
    RecompositeAll(d);
    host_.SetProgress(0);
    CreationTail(d.GetBpp());
    return true;
}

// ---- Names -------------------------------------------------------------------------------------

std::string TDocLife::GetDisplayName() const { return FileName.empty() ? "NewImage" : FilePart(FileName); }

// A remembered folder that has since been removed reads as empty, which lets SetFileName replace
// it.
std::string TDocLife::GetFileFolder() const { return FolderExists(FileFolder) ? FileFolder : std::string(); }

void TDocLife::SetFileName(const std::string& Name)
{
    FileName = Name;
    const std::string display = GetDisplayName();
    // Without a document or frames the caption shows zeros instead of asking for dimensions that
    // do not exist.
    const int w = Document && Document->GetCount() > 0 ? Document->GetWidth() : 0;
    const int h = Document && Document->GetCount() > 0 ? Document->GetHeight() : 0;
    const int b = Document && Document->GetCount() > 0 ? Document->GetBpp() : 0;
    // A 64x32 image of 8 bits named cat.gif reads "cat.gif 64x32x8"; the notes below are appended
    // to that.
    std::string caption = Format("%s %dx%dx%d", display.c_str(), w, h, b);
    if (SaveOptions.FromFile) {
        const std::string ext = UpperAsciiText(ExtractFileExt(display));
        if ((ext == ".JPG" || ext == ".JPEG") && SaveOptions.JpegProgressive)
            caption += " [Progressive]";
        else if (ext == ".GIF") {
            if (SaveOptions.GifInterlaced)
                caption += " [Interlaced]";
            if (!SaveOptions.GifComment.empty()) {
                const std::string& c = SaveOptions.GifComment;
                // Only the first line of the comment fits a caption. Without a line break the
                // search returns npos and the whole comment is taken.
                caption += " <" + c.substr(0, c.find_first_of("\r\n")) + ">";
            }
        } else if (ext == ".TGA" && SaveOptions.TgaCompressed)
            caption += " [Compressed]";
    }
    Caption = caption;
    host_.SetCaption(caption);
    // Set once from the first name and kept through later renames.
    if (BaseName.empty())
        BaseName = WithoutExt(display);
    // Replaced only when the remembered folder is empty or no longer exists, so saving elsewhere
    // does not move it.
    if (GetFileFolder().empty())
        FileFolder = FolderPart(FileName);
}

// ---- Saving --------------------------------------------------------------------------------

bool TDocLife::ConfirmOverwriteChanged(const std::string& Name)
{
    // There is nothing to ask when the time is unknown, the target is another name, the file is
    // gone or its time is unchanged.
    if (FileTime == 0 || Name != FileName || !FileExists(Name) || FileAgeOf(Name) == FileTime)
        return true;
    return ShowMessageBox(TMessageBoxRequest{Name + "\r\n" + LangText("Message", "FileChangedOnDisk"), WindowCaption,
                                             TMsgDlgType::Confirmation, mbYesNo, mrNo}) == mrYes;
}

// Returns false when nothing was saved, whether by cancelling, refusal or failure. With Copy the
// document keeps its name, type, file time and Modified state.
bool TDocLife::SaveDocument(std::string Name, std::string Type, bool Copy)
{
    TFrameList& d = *Document;
    // Also a precondition of the clamp below, whose upper bound would be -1 for an empty document.
    if (d.GetCount() == 0)
        return false;
    // Types are handled without their dot from here on: ".png" becomes "png", and masks and names
    // add the dot themselves.
    if (!Type.empty() && Type[0] == '.')
        Type.erase(0, 1);
    host_.PrepareSave();

    // 2, 3. The working options and the frame written.
    TSaveOption working = OfferedSaveOption(SaveOptions, false, FileCode);
    int iconMode = OfferedIconSaveMode;
    // A negative answer means that the host has no frame to offer, and the remembered one is used.
    int frameIndex = host_.GetSaveFrameIndex();
    if (frameIndex < 0)
        frameIndex = RememberedFrame;
    // The remembered index may outlive deleted frames: 5 in a document of 3 frames becomes 2.
    frameIndex = std::clamp(frameIndex, 0, d.GetCount() - 1);
    TFrame& frame = *d.GetFrame(frameIndex);
    // 4.
    if (!SaveOptions.FromFile && FrameHasVisibleAlpha(frame))
        working.BmpAlpha = working.PngAlpha = working.TiffAlpha = working.TgaAlpha = working.IconAlpha = true;

    // 5. Whether the dialog asks. A damaged document never goes back over its own file, and a
    // file changed on disk since it was read is not overwritten without a question.
    auto writableType = [](const std::string& T) {
        // Without a filter list, or for an empty or unlisted type, the type counts as not writable
        // and the dialog asks.
        const int i = !T.empty() && FileFilters ? FileFilters->IndexOfMask("*." + T) : -1;
        return i >= 0 && FileFilters->GetFilter(i)->Writable;
    };
    const bool writable = writableType(Type);
    const TFileType* type = FindFileType(Type);
    const bool native = type && type->Is(TFileTypeId::Vask);
    // Saving without a question needs a writable type, a document that came from a file, and
    // either a single frame or a type marked ResavesAllFrames. The native type still asks when
    // compression 2 meets a depth below 24 bits.
    bool skipDialog = writable && ((type && type->ResavesAllFrames) || d.GetCount() == 1) && SaveOptions.FromFile &&
                      !(native && working.CompType == 2 && d.GetBpp() < 24);
    if (d.LoadDamaged && !Copy && Name == FileName)
        skipDialog = false;
    // Only the path without a dialog needs this question.
    if (skipDialog && !Copy && !ConfirmOverwriteChanged(Name))
        return false;

    // 6. The dialog.
    if (!skipDialog) {
        TSaveDialogRequest r;
        r.FileName = Name;
        r.Copy = Copy;
        r.Options = working;
        // The preview shows the composite, so a stale one is brought up to date first.
        if (frame.Layers->Dirty)
            frame.Layers->UpdateComposite();
        // A borrowed pointer: the frame keeps the surface, and the dialog may use it only while it
        // runs.
        r.Preview = frame.Layers->Base->Surface.get();
        if (Copy)
            r.Title = LangText("ActionName", "FileSaveACopy");
        const bool known = !Type.empty() && FileFilters && FileFilters->IndexOfMask("*." + Type) >= 0 &&
                           !FileFilters->GetFilter(FileFilters->IndexOfMask("*." + Type))->FromPlugIn;
        // The first match wins: last copy type for a copy, the document's type if built in, the
        // name's extension, the last saved type, then the native type. A copy of "cat.gif" after a
        // PNG copy is proposed as "cat.png".
        if (Copy && !LastCopyType.empty()) {
            r.Type = LastCopyType;
            r.FileName = WithoutExt(Name) + "." + LastCopyType;
        } else if (known)
            r.Type = Type;
        else if (!ExtractFileExt(Name).empty())
            r.Type = ExtractFileExt(Name).substr(1);
        else if (!LastSaveType.empty())
            r.Type = LastSaveType;
        else
            r.Type = FileTypeOf(TFileTypeId::Vask).Extensions[0];
        // Leaving here comes before backups and writing, so a cancelled dialog changes no file.
        if (!SaveDialog() || !SaveDialog()(r))
            return false;
        Type = r.Type;
        if (!Type.empty() && Type[0] == '.')
            Type.erase(0, 1);
        // A typed extension of a type that can be written decides the type, whatever entry of
        // the type list was left selected: the file holds what its name says.
        if (const std::string typed = ExtractFileExt(r.FileName); typed.size() > 1 && writableType(typed.substr(1)))
            Type = LowerAsciiText(typed.substr(1));
        // Remembered as soon as the dialog is accepted, even if the writing fails later.
        LastSaveType = Type;
        Name = r.FileName;
        // Only a name without any extension gets one: "cat" with type "png" becomes "cat.png",
        // while "cat.xyz" stays.
        if (ExtractFileExt(Name).empty())
            Name += "." + Type;
        working = r.Options;
        iconMode = r.IconSaveMode;
        // A name chosen in the dialog is the user's choice: the dialog asked about replacing.
    }

    // A typed name holding a NUL would name another file than the one checked.
    try {
        CheckFileName(Name);
    } catch (const Exception& e) {
        // Auto-save sets quiet_, which silences the message but still ends the save with false.
        if (!quiet_)
            ShowMessageBox(TMessageBoxRequest{e.Message(), WindowCaption, TMsgDlgType::Error, mbOK, mrOk});
        return false;
    }

    // 7. Backups of the file about to be replaced.
    if (!BackupFile(Name, BackupFolder, BackupGenerations))
        return false;

    // 8. Written from a copy of the document.
    bool saved = false;
    try {
        // Writers may merge layers or reduce the depth; doing that on a copy keeps the open
        // document as it is.
        auto copy = std::make_unique<TFrameList>();
        copy->Assign(d, true);
        bool convertedSelf = false;
        saved = WriteByType(*copy, Name, Type, Copy, working, iconMode, frameIndex, convertedSelf);
        // Set only by the GIF branch, when it has converted the open document itself and the host
        // has to show the change.
        if (convertedSelf)
            host_.DocumentChanged();
    } catch (const Exception& e) {
        if (!quiet_)
            ShowMessageBox(TMessageBoxRequest{e.Message(), WindowCaption, TMsgDlgType::Error, mbOK, mrOk});
        return false;
    }
    // A refused question or a writer that reports failure leaves name, file time and Modified
    // untouched.
    if (!saved)
        return false;

    // 9.
    if (!Copy) {
        SetFileName(Name);
        // Read after the writing, so that the next save does not take this one for a foreign
        // change.
        FileTime = FileAgeOf(Name);
        FileType = Type;
        host_.AddRecentFile(FileName);
        d.Modified = false;
        d.LoadDamaged = false;
        // The document now has a file behind it, which lets the next plain save go without the
        // dialog.
        SaveOptions.FromFile = true;
    } else
        LastCopyType = Type;
    return true;
}

bool TDocLife::WriteByType(TFrameList& Copy, const std::string& Name, const std::string& Type, bool AsCopy,
                           TSaveOption& Working, int IconMode, int FrameIndex, bool& ConvertedSelf)
{
    const std::string t = LowerAsciiText(Type);
    const TFileType* type = FindFileType(t);
    switch (type ? type->Id : TFileTypeId::Bmp) {
    case TFileTypeId::Vask: {
        // True once any frame or layer has a transparent colour; both loops stop at the first one
        // found.
        bool keyed = false;
        for (int i = 0; i < Copy.GetCount() && !keyed; ++i) {
            TFrame& f = *Copy.GetFrame(i);
            keyed = f.TransColor >= 0;
            for (int l = 0; l < f.Layers->GetRealCount() && !keyed; ++l)
                keyed = f.Layers->GetRealLayer(l)->GetTransColor() >= 0;
        }
        if (Working.CompType == 2 && keyed)
            ShowInformation("不可逆圧縮のため、次回読込時にフレームやレイヤーの透過色が合致しない可能性があります", WindowCaption);
        // A negative Code means that none is set, and FileCode takes its place.
        Copy.SaveToFile(Name, Working.CompType, Working.CompLevel, uint32_t(Working.Code < 0 ? FileCode : uint32_t(Working.Code)));
        type->KeepSaved(SaveOptions, Working);
        return true;
    }
    case TFileTypeId::Gif:
        // A deeper document goes to the depth the type holds first.
        if (Copy.GetBpp() > type->MaxDepth) {
            // A plain save ties the document to the file, so the document itself is reduced, with
            // the user's consent. Refusing returns false with nothing written.
            if (!AsCopy) {
                if (ShowMessageBox(TMessageBoxRequest{LangText("Message", "SaveGifSubBpp"), WindowCaption,
                                                      TMsgDlgType::Confirmation, mbYesNo, mrNo}) != mrYes)
                    return false;
                // The document itself goes to 8 bits, as one undo step.
                const std::string caption =
                    LangManager ? LangManager->GetCommandTitle(ColorDepthCommand) : std::string("Color Depth");
                // The undo step is recorded before the conversion, while the original pixels are
                // still there.
                Document->AddDrawAllUndo(caption, false);
                ConvertFrameListDepth(*Document, 3, 8, 255, false);
                RecompositeAll(*Document);
                ConvertedSelf = true;
                // The copy was made before the conversion and still has the old depth, so it is
                // taken again.
                Copy.Assign(*Document, true);
            } else {
                // For a copy only the working list is reduced: visible layers are merged, then the
                // hidden ones are removed.
                Copy.MergeVisibleLayers(true);
                for (int i = 0; i < Copy.GetCount(); ++i) {
                    TFastLayerList& stack = *Copy.GetFrame(i)->Layers;
                    // Runs downwards so that a deletion does not shift the layers still to be
                    // visited. The count test keeps at least one layer even when all are hidden.
                    for (int l = stack.GetRealCount() - 1; l >= 0 && stack.GetRealCount() > 1; --l)
                        if (!stack.GetRealLayer(l)->Visible)
                            stack.DeleteLayer(stack.IndexOfRealLayer(l));
                }
                Copy.InvalidateAll();
                ConvertFrameListDepth(Copy, 3, 8, 255, false);
                RecompositeAll(Copy);
            }
        }
        SaveToGIF(Copy, Name, Working.GifOptimize, Working.GifInterlaced, Working.GifLoop, Working.GifLoopCount,
                  Working.GifComment);
        type->KeepSaved(SaveOptions, Working);
        return true;
    case TFileTypeId::Avi:
        return SaveToAVI(Copy, Name);
    case TFileTypeId::Ani:
        SaveToANI(Copy, Name, Working.IconAlpha, TPoint{Working.HotSpotX, Working.HotSpotY});
        SaveOptions.HotSpotX = Working.HotSpotX;
        SaveOptions.HotSpotY = Working.HotSpotY;
        return true;
    // One frame through the single-frame writers (a type not built in ends there too).
    case TFileTypeId::Bmp:
    case TFileTypeId::Dib:
    case TFileTypeId::Ico:
    case TFileTypeId::Cur:
    case TFileTypeId::Jpeg:
    case TFileTypeId::Png:
    case TFileTypeId::Tga:
    case TFileTypeId::Tiff:
        break;
    }
    TFrame& frame = *Copy.GetFrame(std::clamp(FrameIndex, 0, Copy.GetCount() - 1));
    TFrameSaveArgs args;
    args.JpegQuality = JpegQualityOf(Working);
    args.JpegProgressive = Working.JpegProgressive;
    args.TgaCompressed = Working.TgaCompressed;
    args.GifInterlaced = Working.GifInterlaced;
    args.GifComment = Working.GifComment;
    args.BackgroundColor = Copy.BGColor;
    args.Alpha = AlphaSwitchOf(Working, "." + t);
    args.HotSpot = TPoint{Working.HotSpotX, Working.HotSpotY};
    args.CompType = Working.CompType;
    args.CompLevel = Working.CompLevel;
    args.Code = uint32_t(Working.Code < 0 ? FileCode : uint32_t(Working.Code));
    args.IconSaveMode = IconMode;
    // An update is decided afresh against the final name: if the target is missing, is another
    // file or has changed since it was read, the mode becomes new or customize.
    if (type && (type->Is(TFileTypeId::Ico) || type->Is(TFileTypeId::Cur)) && IconMode == IconSaveUpdate)
        args.IconSaveMode = IconSaveModeFor(Name, FileName, FileTime);
    // The writer may change the index, so it works on a local; Working and SaveOptions take over
    // the values only after success.
    int imageIndex = Working.ImageIndex;
    if (!SaveToImageFile(frame, Name, t, args, imageIndex))
        return false;
    Working.ImageIndex = imageIndex;
    StoreSavedOptions(SaveOptions, Working, "." + t);
    return true;
}

// ---- Closing and auto-save ---------------------------------------------------------------------

bool TDocLife::FormCloseQuery()
{
    if (Document && Document->Modified) {
        const std::string text = (FileName.empty() ? std::string("NewImage") : FileName) + "\r\n" +
                                 LangText("Message", "ConfirmClose");
        const int answer = ShowMessageBox(
            TMessageBoxRequest{text, WindowCaption, TMsgDlgType::Confirmation, mbYesNoCancel, mrCancel});
        // A box that ends without an answer counts as Cancel, so unsaved work is not dropped by
        // accident.
        if (answer == mrCancel || answer == mrNone) {
            CloseAllCancelled = true;
            return false;
        }
        // Yes closes the window only if the save goes through; cancelling the save dialog keeps it
        // open.
        if (answer == mrYes && !SaveDocument(FileName, FileType, false)) {
            CloseAllCancelled = true;
            return false;
        }
    }
    // Reached also after the answer No, so changes the user did not save can still go to the
    // auto-save folder if the closing setting allows it.
    AutoSave(true);
    return true;
}

std::string TDocLife::AutoSaveFileName(const std::string& Folder) const
{
    std::string folder = Folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // For a folder "/auto" and a file "/pics/cat.png" this gives "/auto/cat" with the native
    // extension.
    return folder + WithoutExt(FilePart(FileName)) + FileTypeOf(TFileTypeId::Vask).DottedExtension();
}

void TDocLife::AutoSave(bool Closing)
{
    // The early returns leave AutoSaveMark alone, so an auto-save put off by a busy tool or an
    // active selection is tried again at the next call.
    if (!Document || host_.IsToolBusy() || Document->GetCount() == 0)
        return;
    TFrame* f = Document->PeekFrame(Document->GetActiveIndex());
    if (f && f->Layers->SelectionActive)
        return;
    const int n = AutoSaveUntil;
    // Zero or less switches auto-save off altogether, at closing too.
    if (n <= 0)
        return;
    const int changes = Document->ChangeCount;
    bool due;
    // While working, the changes since the last mark count: with 10 set and a mark at 20, the save
    // is due at 30. At closing any change at all counts; setting 1 saves each such document, 2
    // only one with a file type.
    if (!Closing)
        due = changes - AutoSaveMark >= n;
    else
        due = changes > 0 && (AutoSaveClosing == 1 || (AutoSaveClosing == 2 && !FileType.empty()));
    if (!due)
        return;
    bool ready = FolderExists(AutoSaveFolder);
    if (!ready && !AutoSaveFolder.empty())
        ready = ForceDirectories(AutoSaveFolder) && FolderExists(AutoSaveFolder);
    if (ready) {
        // SaveDocument reads and updates SaveOptions, so the user's settings are kept aside.
        // FromFile and compression 0 fulfil conditions for saving without the dialog.
        const TSaveOption kept = SaveOptions;
        SaveOptions.FromFile = true;
        SaveOptions.CompType = 0;
        SaveOptions.Code = 0;
        const std::string keptLastCopy = LastCopyType;
        quiet_ = true;
        try {
            // Saved as a copy, so the document keeps its name and its Modified state.
            SaveDocument(AutoSaveFileName(AutoSaveFolder), std::string(FileTypeOf(TFileTypeId::Vask).Extensions[0]), true);
        } catch (...) {
            // Auto-save never interrupts the user.
        }
        // The handler above swallows every exception, so these restoring lines run whether or not
        // the save succeeded.
        quiet_ = false;
        SaveOptions = kept;
        LastCopyType = keptLastCopy;
    } else
        ShowMessageBox(TMessageBoxRequest{LangText("AutoSave", "ErrorFolderNotExist"), LangText("AutoSave", "Caption"),
                                          TMsgDlgType::Warning, mbOK, mrOk});
    // Moved on even when the save failed or the folder was missing, so the next attempt and its
    // warning wait for another full count of changes.
    AutoSaveMark = changes;
}

}  // namespace kv
