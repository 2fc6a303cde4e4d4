// The export of frames as numbered or named files with masks, and the frame index as CSV.
#include "commands/exportcmds.h"

#include <algorithm>
#include <set>

#include "formats/backups.h"
#include "platform/asciicase.h"
#include "platform/classes.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"

namespace kv {

// Writes the frames of a document as single image files, optionally trimmed and with alpha masks,
// and builds the rows and the CSV text of an index. ExportFrameStems settles all file names first;
// ExportFrameFiles then copies each frame into a temporary document, where GetFrameContentRect and
// CropFrame do the trimming, backs up the old file, saves the new one and adds a row. SheetCsvRows
// makes the same kind of rows for a combined image, with cells from SheetCellRect, and
// WriteExportCsv stores rows of either kind. The switches and qualities come from global export
// settings, read when ExportSaveArgs is called.
TRect GetFrameContentRect(TFrame& Frame, bool TopLeft)
{
    TFastLayerList& stack = *Frame.Layers;
    const TRect whole{0, 0, stack.GetWidth(), stack.GetHeight()};
    // The pixels are read from the composite below, so pending layer changes have to be merged
    // into it first.
    if (stack.Dirty)
        stack.UpdateComposite();
    TDIBSurface& composite = *stack.Base->Surface;
    TRect r = whole;
    if (Frame.TransColor < 0) {
        TDIBSurface rendered;
        rendered.SetAllowSwap(false);
        Frame.RenderTo(rendered);
        rendered.GetAlphaContentRect(0, r);
        // The fallback by colour is tried only when alpha cut nothing off. TopLeft has no effect
        // on a frame with a transparent colour.
        if (r == whole && TopLeft)
            composite.GetContentRect(composite.GetPixel(0, 0), r);
    } else
        composite.GetContentRect(Frame.TransColor, r);
    // Any empty rectangle becomes the plain zero one, so callers never see odd coordinates.
    return r.IsEmpty() ? TRect{} : r;
}

void CropFrame(TFrame& Frame, const TRect& R)
{
    TFastLayerList& stack = *Frame.Layers;
    // An R wholly outside the canvas leaves the frame as it was instead of making an empty canvas.
    const TRect r = IntersectRect(R, TRect{0, 0, stack.GetWidth(), stack.GetHeight()});
    if (r.IsEmpty())
        return;
    for (int i = 0; i < stack.GetCount(); ++i)
        if (TDIBSurface* s = stack.GetLayer(i)->GetSurface())
            s->Crop(r);
    // The canvas has to take the size of the cropped layers before the composite is built again.
    stack.SetSize(r.Width(), r.Height(), stack.GetBpp());
    stack.UpdateComposite();
}

bool ExportAlphaOfExt(const std::string& Ext)
{
    const std::string e = LowerAsciiText(Ext);
    if (e == ".png")
        return ExpPngAlpha;
    if (e == ".tif" || e == ".tiff")
        return ExpTiffAlpha;
    if (e == ".tga")
        return ExpTgaAlpha;
    if (e == ".ico")
        return ExpIcoAlpha;
    if (e == ".cur" || e == ".ani")
        return ExpCurAlpha;
    return ExpBmpAlpha;
}

// Kind 2 at 8 bits gives 1, at 24 bits it stays 2; other kinds pass unchanged at any depth.
int ExportVskCompFor(int Bpp, int Kind) { return Kind == 2 && Bpp < 24 ? 1 : Kind; }

TFrameSaveArgs ExportSaveArgs(const TFrameList& Document, const std::string& Ext)
{
    TFrameSaveArgs a;
    a.JpegQuality = ExpJpgQty;
    a.JpegProgressive = ExpJpgProg;
    a.TgaCompressed = ExpTgaComp;
    a.GifInterlaced = ExpGifInt;
    a.GifComment = ExpGifComment;
    a.BackgroundColor = Document.BGColor;
    a.IconSaveMode = IconSaveNew;
    // The only option here that depends on the extension.
    a.Alpha = ExportAlphaOfExt(Ext);
    a.HotSpot = TPoint{ExpCurSpotX, ExpCurSpotY};
    a.CompType = ExpVskComp;
    a.CompLevel = ExpVskLevel;
    a.Code = uint32_t(ExpVskCode);
    return a;
}

TRect SheetCellRect(int Index, int Columns, int Padding, int W, int H)
{
    // Fewer than one column would divide by zero. Frame 5 of 32 x 32 frames with 3 columns and a
    // padding of 2 is in column 2, row 1: left = 2 * 36 + 2 = 74, top = 36 + 2 = 38. Neighbouring
    // cells are thus two paddings apart.
    const int c = std::max(1, Columns);
    const int left = (Index % c) * (W + 2 * Padding) + Padding;
    const int top = (Index / c) * (H + 2 * Padding) + Padding;
    return TRect{left, top, left + W, top + H};
}

namespace {

std::string WithSlash(const std::string& Folder)
{
    // An empty folder stays empty; adding a slash would turn a relative name into one at the root.
    return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

// The row of what the index tells of a frame.
TCsvFrameRow FrameRow(const TFrame& Frame)
{
    // File name, position and size are left for the caller to fill in.
    TCsvFrameRow row;
    row.Name = Frame.GetDisplayName();
    row.TransparentColor = Frame.TransColor;
    row.Delay = Frame.Delay;
    row.Disposal = Frame.Disposal;
    return row;
}

// The frame's alpha as an 8-bit grey BMP, written safely.
void SaveMaskFile(TFrame& Frame, const std::string& FileName)
{
    TDIBSurface rendered;
    rendered.SetAllowSwap(false);
    Frame.RenderTo(rendered);
    TDIB mask;
    if (const TDIBSurface* alpha = rendered.GetAlphaPlane())
        mask.Assign(alpha);
    else {
        // No alpha plane: every pixel is opaque.
        TDIBSurface opaque;
        opaque.SetAllowSwap(false);
        opaque.SetSize(rendered.Width, rendered.Height, 8);
        TColorTable grey{};
        // A grey ramp maps each index to the same brightness, so the 255 filled in below shows as
        // white, meaning opaque.
        for (int i = 0; i < 256; ++i)
            grey[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        opaque.ColorTable = grey;
        opaque.ApplyColorTable();
        opaque.FillRect(TRect{0, 0, opaque.Width, opaque.Height}, 255);
        mask.Assign(&opaque);
    }
    SaveFileSafely(FileName, [&](TStream& S) { mask.SaveToStream(S); });
}

}  // namespace

std::vector<std::string> ExportFrameStems(const TFrameList& Document, const TFrameExportArgs& Args)
{
    std::vector<std::string> stems;
    std::set<std::string> used;  // lower-cased full names, masks included
    // Lower-cased for comparison only; the extension written to disk keeps its case.
    const std::string ext = LowerAsciiText(SafeFileNamePart(Args.Ext, std::string()));
    for (int i = 0; i < Document.GetCount(); ++i) {
        const TFrame* f = Document.PeekFrame(i);
        const std::string base = ExportFrameFileName(Args.Prefix, Args.ByFrameName, f ? f->GetDisplayName() : "", i,
                                                     Args.Digits, Args.StartNumber, std::string());
        std::string stem = base;
        // Image and mask names share one set because they can meet. With ".bmp" and masks, a frame
        // "x" takes "x.bmp" and "x_a.bmp", so a following frame "x_a" has to become "x_a_2".
        auto taken = [&](const std::string& S) {
            const std::string l = LowerAsciiText(S);
            return used.count(l + ext) || (Args.Masks && used.count(l + "_a.bmp"));
        };
        // The number is added to base and not to the last try: frames "A", "a" and "a" give "A",
        // "a_2" and "a_3".
        for (int n = 2; taken(stem); ++n)
            stem = base + "_" + std::to_string(n);
        used.insert(LowerAsciiText(stem) + ext);
        if (Args.Masks)
            used.insert(LowerAsciiText(stem) + "_a.bmp");
        stems.push_back(stem);
    }
    return stems;
}

TFrameExportResult ExportFrameFiles(TFrameList& Document, const TFrameExportArgs& Args)
{
    TFrameExportResult result;
    const std::string folder = WithSlash(Args.Folder);
    const std::string ext = SafeFileNamePart(Args.Ext, std::string());
    std::string type = LowerAsciiText(ext);
    if (!type.empty() && type[0] == '.')
        type.erase(0, 1);
    // All names are settled before the first file is written, and stems[i] belongs to frame i.
    const std::vector<std::string> stems = ExportFrameStems(Document, Args);
    for (int i = 0; i < Document.GetCount(); ++i) {
        const std::string name = stems[size_t(i)] + ext;
        const std::string file = folder + name;
        try {
            TFrame* source = Document.GetFrame(i);
            TFrameList temp;
            // Trimming below cuts this copy, so the source document keeps its full canvas.
            temp.Assign(Document, false);
            TFrame& frame = *temp.AddFrame(false);
            frame.Assign(*source);
            TCsvFrameRow row = FrameRow(*source);
            // Stays the whole canvas when there is no trimming or the frame has no content.
            TRect index{0, 0, frame.Layers->GetWidth(), frame.Layers->GetHeight()};
            if (Args.Trim) {
                const TRect content = GetFrameContentRect(frame, false);
                if (!content.IsEmpty()) {
                    CropFrame(frame, content);
                    // Kept in coordinates of the original canvas, so the index tells where the
                    // trimmed image belongs: content from (10, 5) to (30, 25) gives X 10, Y 5 and
                    // a size of 20 x 20.
                    index = content;
                }
            }
            // The backup must come before the write that replaces the file. When it fails, the
            // export ends with the rows gathered so far.
            if (!BackupFile(file, Args.BackupFolder, Args.BackupGenerations)) {
                result.Error = Format("%s: the backup copy failed; not written", file.c_str());
                return result;
            }
            TFrameSaveArgs save = Args.Save;
            save.BackgroundColor = temp.BGColor;
            int imageIndex = 0;
            if (!SaveToImageFile(frame, file, type, save, imageIndex)) {
                result.Error = Format("%s: not written", file.c_str());
                return result;
            }
            if (Args.Masks) {
                const std::string mask = folder + stems[size_t(i)] + "_a.bmp";
                if (!BackupFile(mask, Args.BackupFolder, Args.BackupGenerations)) {
                    result.Error = Format("%s: the backup copy failed; not written", mask.c_str());
                    return result;
                }
                // Made from the copy after trimming, so the mask has the size of its image.
                SaveMaskFile(frame, mask);
            }
            row.FileName = name;
            row.X = index.Left;
            row.Y = index.Top;
            row.Width = index.Width();
            row.Height = index.Height();
            // Added last, so a row stands only for a frame whose image and mask, if asked for,
            // both went through.
            result.Rows.push_back(row);
        } catch (const Exception& e) {
            result.Error = e.Message();
            // The message gets the file's name in front unless it already contains the full path.
            if (result.Error.find(file) == std::string::npos)
                result.Error = file + ": " + result.Error;
            return result;
        } catch (const std::exception& e) {
            result.Error = file + ": " + e.what();
            return result;
        }
    }
    return result;
}

std::vector<TCsvFrameRow> SheetCsvRows(const TFrameList& Document, int Columns, int Padding,
                                       const std::string& SheetFileName)
{
    std::vector<TCsvFrameRow> rows;
    const TFrame* first = Document.PeekFrame(0);
    // The first frame sets the cell size for the whole sheet.
    const int w = first ? first->Layers->GetWidth() : 0, h = first ? first->Layers->GetHeight() : 0;
    const int c = std::max(1, Columns);
    const size_t slash = SheetFileName.rfind('/');
    const std::string name = slash == std::string::npos ? SheetFileName : SheetFileName.substr(slash + 1);
    for (int i = 0; i < Document.GetCount(); ++i) {
        const TFrame* f = Document.PeekFrame(i);
        TCsvFrameRow row = f ? FrameRow(*f) : TCsvFrameRow{};
        const TRect cell = SheetCellRect(i, c, Padding, w, h);
        row.FileName = name;
        row.X = cell.Left;
        row.Y = cell.Top;
        row.Width = cell.Width();
        row.Height = cell.Height();
        // Uses the same column count of at least 1 as the cell, so both always agree: frame 5 with
        // 3 columns is column 2, row 1.
        row.Column = i % c;
        row.Row = i / c;
        rows.push_back(row);
    }
    return rows;
}

bool WriteExportCsv(const std::string& FileName, const std::vector<std::string>& Keys,
                    const std::vector<std::string>& Captions, const std::vector<TCsvFrameRow>& Rows,
                    const std::string& BackupFolder, int BackupGenerations)
{
    // The old index must be backed up before it is replaced. Errors in writing are not caught here
    // and reach the caller as exceptions.
    if (!BackupFile(FileName, BackupFolder, BackupGenerations))
        return false;
    const std::string text = CsvText(Keys, Captions, Rows);
    SaveFileSafely(FileName, [&](TStream& S) { S.WriteBuffer(text.data(), int64_t(text.size())); });
    return true;
}

}  // namespace kv
