// File > Export: the dialog's choices turned into the frame files or the combined image.
#include "commands/qt/exportqt.h"

#include <QAction>
#include <QFileInfo>
#include <QVariant>

#include "commands/exportcmds.h"
#include "commands/qt/filecmdsqt.h"
#include "commands/qt/guarded.h"
#include "editor/doclife.h"
#include "editor/qt/edits.h"
#include "editor/toolhost.h"
#include "formats/backups.h"
#include "formats/dialogs/exps.h"
#include "platform/asciicase.h"
#include "platform/msgbox.h"
#include "platform/sysutils.h"
#include "services/kvsettings.h"
#include "services/langs.h"
#include "shell/qt/formmain.h"

namespace kv {

namespace {

// The last export folder, for the program's run (apart from the output folder of other
// commands).
std::string LastExportFolder;
// The image window keeps its last export prefix as a property of its own.
constexpr const char* PrefixProperty = "ExportPrefix";

// Cuts off as many characters as the extension has, dot included: "sheet.png" gives "sheet", and a
// name without an extension comes back whole.
std::string WithoutExt(const std::string& Name)
{
    const std::string ext = ExtractFileExt(Name);
    return Name.substr(0, Name.size() - ext.size());
}

bool IsFolder(const std::string& Path) { return !Path.empty() && QFileInfo(QString::fromStdString(Path)).isDir(); }

// The captions of the index's columns Keys, as the dialog lists them.
std::vector<std::string> CaptionsOf(const std::vector<std::string>& Keys)
{
    // Captions follow the order of Keys, not that of the column table, because WriteExportCsv
    // receives both lists side by side. A key has to be in CsvColumnKeys to get a caption.
    std::vector<std::string> captions;
    for (const std::string& k : Keys)
        for (int n = 0; n < CsvColumnCount; ++n)
            if (k == CsvColumnKeys[n])
                captions.push_back(CsvColumnCaption(n));
    return captions;
}

// The alpha switch of the combined image's type from the save dialog's options.
bool SheetAlpha(const TSaveOption& O, const std::string& Ext)
{
    // Ext comes with its dot and in any case, so ".PNG" matches too. Types that aren't listed are
    // saved without alpha.
    const std::string e = LowerAsciiText(Ext);
    if (e == ".vsk" || e == ".bmp")
        return O.BmpAlpha;
    if (e == ".tga")
        return O.TgaAlpha;
    if (e == ".png")
        return O.PngAlpha;
    if (e == ".tif" || e == ".tiff")
        return O.TiffAlpha;
    if (e == ".ico" || e == ".cur" || e == ".ani")
        return O.IconAlpha;
    return false;
}

// Whether the first visible layer of a frame has alpha in effect.
bool FirstLayerHasAlpha(const TFrame& Frame)
{
    const TCustomLayer* l = Frame.Layers->GetFirstVisibleLayer();
    // A frame with no visible layer counts as having no alpha.
    return l && l->HasAlpha();
}

}  // namespace

// Runs the export dialog, then one of two branches: a combined image through the save dialog, or
// one file per frame into a folder. Both fill rows and csvBase, from which the optional CSV file
// is written at the end.
void FileExport(TFormMain& Form)
{
    TFormEdit* edit = ActiveImageWindow(Form);
    if (!edit || !edit->Document || edit->Document->GetCount() == 0)
        return;
    TFrameList& doc = *edit->Document;
    TFrame& first = *doc.GetFrame(0);
    // The base surface serves as the picture in both dialogs, so pending layer changes have to be
    // composed into it first.
    if (first.Layers->Dirty)
        first.Layers->UpdateComposite();

    TFormExport dialog(&Form);
    dialog.Image = first.Layers->Base->Surface.get();
    // A window that hasn't exported yet has no such property; the empty QVariant then turns into
    // an empty prefix.
    dialog.SetPrefix(edit->property(PrefixProperty).toString().toStdString());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int tool = GetToolHost().GetCurrentTool();
    if (tool == ToolPen || tool == ToolColorReplacer) {
        edit->HideBrushPreview();
        edit->RefreshView();
    }
    // Kept as soon as the dialog is accepted, even if the save or folder dialog that follows is
    // cancelled.
    edit->setProperty(PrefixProperty, QString::fromStdString(dialog.GetPrefix()));
    ExpVskComp = uint8_t(ExportVskCompFor(doc.GetBpp(), ExpVskComp));
    const bool csv = dialog.CheckCSV->isChecked();
    const std::vector<std::string> keys = dialog.GetCheckedCsvKeys();
    std::vector<TCsvFrameRow> rows;
    std::string csvBase;

    if (dialog.GetExportType() == 1) {
        TSaveDialogRequest r;
        r.Copy = true;
        r.Preview = first.Layers->Base->Surface.get();
        r.Options = OfferedSaveOption(TSaveOption{}, FirstLayerHasAlpha(first), uint32_t(ExpVskCode));
        // Drops the leading dot, so ".png" becomes "png". The min keeps an empty extension from
        // throwing, as substr(1) would on an empty string.
        r.Type = dialog.GetFileExt().substr(std::min<size_t>(1, dialog.GetFileExt().size()));
        if (!RunSaveDialog(r))
            return;
        std::string file = r.FileName;
        std::string type = r.Type;
        if (!type.empty() && type[0] == '.')
            type.erase(0, 1);
        // A typed extension wins over the chosen type: "a.tga" stays as it is, while "a" with type
        // png becomes "a.png". From here on the format follows the file name.
        if (ExtractFileExt(file).empty())
            file += "." + type;
        const std::string ext = ExtractFileExt(file);
        TFrameSaveArgs a;
        a.JpegQuality = JpegQualityOf(r.Options);
        a.JpegProgressive = r.Options.JpegProgressive;
        a.TgaCompressed = r.Options.TgaCompressed;
        a.GifInterlaced = r.Options.GifInterlaced;
        a.GifComment = r.Options.GifComment;
        a.BackgroundColor = doc.BGColor;
        a.CompType = r.Options.CompType;
        a.CompLevel = r.Options.CompLevel;
        // A negative code means that the dialog's options set none, and the general setting is
        // used.
        a.Code = uint32_t(r.Options.Code < 0 ? ExpVskCode : r.Options.Code);
        a.Alpha = SheetAlpha(r.Options, ext);
        const TSpriteSheetArgs sheet{dialog.GetColumns(), dialog.GetPadding()};
        const bool written = Guarded([&] {
            // The backup comes before the write, and if it fails, an existing file isn't
            // overwritten.
            if (!BackupFile(file, BackupFolder, BackupGenerations))
                return false;
            return ExportSpriteSheet(doc, file, ext.substr(1), sheet, a);
        });
        if (!written)
            return;
        // Uses the same columns and padding as the image, so the rows describe the cells where
        // they were placed.
        rows = SheetCsvRows(doc, sheet.Columns, sheet.Padding, file);
        csvBase = WithoutExt(file);
    } else {
        std::string start;
        const std::string& name = edit->Life.FileName;
        const std::string own =
            name.empty() ? std::string() : QFileInfo(QString::fromStdString(name)).absolutePath().toStdString();
        // The browser starts in the document's own folder, then in that of the last export. If
        // neither exists, start stays empty.
        if (IsFolder(own))
            start = own;
        else if (IsFolder(LastExportFolder))
            start = LastExportFolder;
        std::string folder = BrowseForFolder(LangStripped("Message", "SelectOutputFolder", "Select the output folder"), start);
        if (folder.empty())
            return;
        // The folder is joined directly with the prefix below, so it has to end in a slash. The
        // test for an empty name above makes back() valid.
        if (folder.back() != '/')
            folder += '/';
        LastExportFolder = folder;
        TFrameExportArgs a;
        a.Folder = folder;
        a.Prefix = dialog.GetPrefix();
        a.Ext = dialog.GetFileExt();
        a.ByFrameName = dialog.GetNameByFrameName();
        a.StartNumber = dialog.GetStartNumber();
        a.Digits = dialog.GetNumberOfDigits();
        a.Trim = dialog.GetTrim();
        a.Masks = dialog.GetAlphaAsBmp();
        a.Save = ExportSaveArgs(doc, a.Ext);
        a.BackupFolder = BackupFolder;
        a.BackupGenerations = BackupGenerations;
        const TFrameExportResult result = ExportFrameFiles(doc, a);
        // The rows are taken before the error is looked at, so after a warning the CSV is still
        // written with what the export returned.
        rows = result.Rows;
        // The prefix goes through SafeFileNamePart because it becomes part of a file name here.
        csvBase = folder + SafeFileNamePart(a.Prefix, std::string());
        if (!result.Error.empty())
            ShowWarning(result.Error, "Korvelle");
    }
    // Guarded separately, after the images: a failure here leaves the image files already written
    // in place.
    if (csv)
        Guarded([&] { WriteExportCsv(csvBase + ".csv", keys, CaptionsOf(keys), rows, BackupFolder, BackupGenerations); });
}

void InstallExportCommand(TFormMain& Form)
{
    TFormMain* form = &Form;
    // No handler for the enabled state is given; FileExport itself returns when there is no
    // window, document or frame.
    Form.SetActionHandler("actFileExport", [form](QAction&) { FileExport(*form); });
}

}  // namespace kv
