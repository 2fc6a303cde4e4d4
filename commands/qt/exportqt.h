// File > Export: the export dialog, then the frames of the active document as one file each
// into a chosen folder, or as one combined image through the save dialog, each with its CSV
// index when asked.
#pragma once

namespace kv {

class TFormMain;

// Runs File > Export on the active image window.
void FileExport(TFormMain& Form);
// Installs File > Export.
void InstallExportCommand(TFormMain& Form);

}  // namespace kv
