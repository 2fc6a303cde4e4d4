// Exporting a document's frames: one image file per frame into a folder, named from a prefix
// and the frame's number or name, optionally cut to its content and with an alpha mask file
// beside it, and the index of the frames as CSV text; and the cells of the combined image.
// Frame names are outside input: no name leaves the folder, and no two frames share a file.
#pragma once

#include <string>
#include <vector>

#include "document/cgs.h"
#include "formats/exportrules.h"
#include "formats/framefiles.h"

namespace kv {

// The content rectangle of a frame: without a transparent colour the bounding rectangle of
// the pixels whose alpha is not 0 in the frame rendered with alpha (with TopLeft, when that is
// the whole canvas, of the composite's pixels that differ from its pixel at (0, 0)); with one,
// of the composite's pixels that differ from it. Empty when there is no content.
TRect GetFrameContentRect(TFrame& Frame, bool TopLeft);
// Cuts every layer of Frame to R (within the canvas) and makes R the canvas.
void CropFrame(TFrame& Frame, const TRect& R);

// The alpha switch of an exported type by its extension (with its dot, any case): the
// settings "ExpPngAlpha", "ExpTiffAlpha", "ExpTgaAlpha", "ExpIcoAlpha", "ExpCurAlpha" (also
// for ".ani"), else "ExpBmpAlpha".
bool ExportAlphaOfExt(const std::string& Ext);
// The native compression kind kept for a document of Bpp bits: kind 2 needs 24 bits or more
// and becomes 1 below.
int ExportVskCompFor(int Bpp, int Kind);
// The writer's options of an export from the settings ("ExpJpgQty", ...), for a document.
TFrameSaveArgs ExportSaveArgs(const TFrameList& Document, const std::string& Ext);

// The index rectangle of frame Index in a combined image of frames W x H, Columns a row,
// Padding on every side of each cell.
TRect SheetCellRect(int Index, int Columns, int Padding, int W, int H);

struct TFrameExportArgs {
    std::string Folder;        // the output folder, with or without a trailing "/"
    std::string Prefix;        // made safe for one file name
    std::string Ext = ".png";  // with its dot
    bool ByFrameName = false;
    int StartNumber = 1;
    int Digits = 0;
    bool Trim = false;
    bool Masks = false;        // "<prefix><name>_a.bmp": the frame's alpha as an 8-bit BMP
    TFrameSaveArgs Save;       // Save.Alpha as the type's switch
    std::string BackupFolder;  // backups of files written over
    int BackupGenerations = 0;
};

struct TFrameExportResult {
    // One row per frame written, in frame order (its file name without folder, its index
    // rectangle).
    std::vector<TCsvFrameRow> Rows;
    // Empty when every frame was written; else why the frame after the last row was not,
    // naming its file. The files written before stay; nothing half-written is left.
    std::string Error;
};

// The stems (file names without extension) of the frames' files: prefix and name or number,
// each unique in the export (without regard to case, mask names included), a repeated one
// with "_2", "_3" ... added.
std::vector<std::string> ExportFrameStems(const TFrameList& Document, const TFrameExportArgs& Args);

// Writes every frame of Document as its own file into Args.Folder, in order, each through a
// temporary copy of the frame in a document of its own; stops at the first frame that cannot
// be written (a writer error, a refused backup or a cancelled question).
TFrameExportResult ExportFrameFiles(TFrameList& Document, const TFrameExportArgs& Args);

// The rows of a combined image's index: every frame's cell, the sheet's file name.
std::vector<TCsvFrameRow> SheetCsvRows(const TFrameList& Document, int Columns, int Padding,
                                       const std::string& SheetFileName);

// Writes the index (through a temporary file renamed over FileName, after its backup): a
// header of the captions, then one line per row with the columns Keys. False when the backup
// was refused.
bool WriteExportCsv(const std::string& FileName, const std::vector<std::string>& Keys,
                    const std::vector<std::string>& Captions, const std::vector<TCsvFrameRow>& Rows,
                    const std::string& BackupFolder, int BackupGenerations);

}  // namespace kv
