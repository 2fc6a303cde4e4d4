// The life of an image window's document: the eleven ways a window's document is filled, the
// naming of new documents and the window caption, saving by type (save dialog, backups, icon
// save modes, the GIF depth question, Save a Copy), the question on closing and auto-save. The
// window that shows the document implements TDocLifeHost; nothing here needs the display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/saveoption.h"
#include "platform/types.h"
#include "raster/dibformat.h"

namespace kv {

class TCustomLayer;
class TDIBSurface;
class TFrame;
class TFrameList;

// ---- Values shared by every image window ------------------------------------------------
// The number the next new document's name "Image%d" takes; starts at 1.
extern int NewImageCounter;
// The type chosen in the last save dialog and the type of the last Save a Copy (any window).
extern std::string LastSaveType;
extern std::string LastCopyType;
// Set when a close was cancelled; Window > Close All stops on it.
extern bool CloseAllCancelled;

// ---- The save dialog ----------------------------------------------------------------------
// What the save dialog is given and answers: the file name, the preselected type (extension
// without dot) that becomes the chosen one, the options shown and read back, the palette of
// the frame for the preview, and the title ("" keeps the dialog's own).
struct TSaveDialogRequest {
    std::string FileName;
    std::string Type;
    bool Copy = false;
    std::string Title;
    TSaveOption Options;
    // The icon save mode offered and chosen (Update, resolved by the target when writing).
    int IconSaveMode = 1;
    // The frame to be saved, for the preview (not owned).
    const TDIBSurface* Preview = nullptr;
};
// False when cancelled. Without a dialog (no display) the request is cancelled.
using TSaveDialogProc = std::function<bool(TSaveDialogRequest& Request)>;
// Puts Proc in use as the one save dialog of the image windows; returns the one before.
TSaveDialogProc SetSaveDialog(TSaveDialogProc Proc);
// Asks that dialog (the export of a combined image uses it too); false when cancelled or
// without one.
bool RunSaveDialog(TSaveDialogRequest& Request);

// ---- Reading a file into a document ---------------------------------------------------------
// The one opener of whole documents that the image windows use: every frame of the file into
// Document (replaced), the chooser asking which image of an icon file; Options receives what
// the readers report; Progress (may be empty) gets percentages. Raises on failure; a file of
// which nothing could be read leaves the document without frames.
void LoadDocumentFile(TFrameList& Document, const std::string& FileName, TSaveOption& Options,
                      const std::function<void(int Percent)>& Progress = {});

// The icon save mode of a save to Target: Update over the document's own file (OwnFile, names
// compared without regard to case) unchanged since OwnTime, Customize over any other existing
// file, New when Target does not exist.
int IconSaveModeFor(const std::string& Target, const std::string& OwnFile, int64_t OwnTime);

// The age of a file (its modification time in nanoseconds); 0 when it does not exist.
int64_t FileAgeOf(const std::string& FileName);

// ---- The window's side ------------------------------------------------------------------------
class TDocLifeHost {
public:
    virtual ~TDocLifeHost() = default;
    // The main window's layer-refresh lock, held while a document is filled in bulk.
    virtual void SetLayerRefreshLock(bool Value) { (void)Value; }
    virtual void SetProgress(int Percent) { (void)Percent; }
    // The main window's lists from this window, and the scroll area for the image's size.
    virtual void RebuildMainLists() {}
    virtual void ScrollBoxResize() {}
    virtual void SetCaption(const std::string& Caption) { (void)Caption; }
    // The window closes (after a failed load).
    virtual void CloseWindow() {}
    // The frame a save writes: the main window's current frame for the current document.
    virtual int GetSaveFrameIndex() { return -1; }
    virtual void AddRecentFile(const std::string& FileName) { (void)FileName; }
    // Before a save: the brush preview hidden and an active selection ended.
    virtual void PrepareSave() {}
    // A tool drag or spline vertices are pending: no auto-save meanwhile.
    virtual bool IsToolBusy() { return false; }
    // The document changed outside an undo or redo (the GIF depth conversion): redraw.
    virtual void DocumentChanged() {}
};

// Holds the main window's layer-refresh lock from its making until Release or its end.
class TRefreshLock {
public:
    explicit TRefreshLock(TDocLifeHost& Host) : host_(&Host) { host_->SetLayerRefreshLock(true); }
    ~TRefreshLock() { Release(); }
    TRefreshLock(const TRefreshLock&) = delete;
    TRefreshLock& operator=(const TRefreshLock&) = delete;
    void Release()
    {
        if (host_)
            host_->SetLayerRefreshLock(false);
        host_ = nullptr;
    }

private:
    TDocLifeHost* host_;
};

class TDocLife {
public:
    explicit TDocLife(TDocLifeHost& AHost);
    TDocLife(const TDocLife&) = delete;
    TDocLife& operator=(const TDocLife&) = delete;

    // The document filled and saved; not owned.
    TFrameList* Document = nullptr;
    std::string FileName;    // full name; "Image%d" for a new document
    std::string FileType;    // extension without the dot; empty until loaded or saved
    std::string BaseName;    // the first display name without extension; never changed later
    std::string FileFolder;
    int64_t FileTime = 0;    // the file's age at the last load or save
    TSaveOption SaveOptions;
    int32_t AutoSaveMark = 0;
    int RememberedFrame = 0;
    int RememberedLayer = 0;
    int RememberedLayerScroll = 0;
    std::vector<int> SelectedFrames;
    uint32_t FirstColorValue = 0;
    uint32_t SecondColorValue = 0xFFFFFF;
    std::string Caption;

    // ---- The eleven ways of filling the document -------------------------------------------
    // Frame 0 of W x H at Bits (32: 24 bits with an alpha plane in effect), the default
    // palettes, the new-layer colour, the background colour of the settings.
    void NewImage(int W, int H, int Bits);
    // The clipboard's standard bitmap; raises "Invalid image format" without one.
    void NewFromClipboardImage();
    // The program's own frame data on the clipboard; raises "Invalid image format" without it.
    void NewFromClipboardData();
    // A capture, a scan, an alpha-channel copy: at most 24 bits, a 32-bit source's fourth
    // bytes as alpha plane (fully opaque when they are all 0).
    void NewFromSurface(const TDIBSurface& Surface);
    void NewFromFrameList(const TFrameList& Source);
    // Proc(Data, this, Value) fills the document.
    using TFillProc = std::function<void(void* Data, TDocLife& Life, int Value)>;
    void NewByProc(int Value, const TFillProc& Proc, void* Data);
    void NewFromLayer(const TCustomLayer& Layer);
    void NewFromFrame(const TFrame& Frame);
    // False (after the error box, the window closed) when the file cannot be read.
    bool LoadFromFile(const std::string& AFileName);
    // Several files stacked as frames; HAlign and VAlign: 0 left, 1 right, 2 top, 3 bottom,
    // 4 centre.
    bool OpenMulti(const std::vector<std::string>& Files, int HAlign, int VAlign);
    // One image (the file, else Surface) cut into cells of CellSize, row by row; with Padding
    // each cell has that gap on every side (the sprite sheet export's layout), which is left out.
    bool OpenCombined(const std::string& AFileName, const TDIBSurface* Surface, TPoint CellSize, int Padding = 0);

    // ---- Names, saving, closing -------------------------------------------------------------
    void SetFileName(const std::string& Name);
    // The display name: the file part of FileName, "NewImage" when empty.
    std::string GetDisplayName() const;
    // FileFolder when it exists, else empty.
    std::string GetFileFolder() const;
    // Saves as Type (empty: ask), or a copy; true when written.
    bool SaveDocument(std::string Name, std::string Type, bool Copy);
    // Whether the window may close: asks about a modified document (Yes saves, No discards,
    // Cancel keeps the window and sets CloseAllCancelled), then auto-saves for closing.
    bool FormCloseQuery();
    // Run after every mouse release and new undo step, and on closing.
    void AutoSave(bool Closing);
    // The name auto-save writes: the folder + the file part of FileName as ".vsk".
    std::string AutoSaveFileName(const std::string& Folder) const;

private:
    // The tail of every creation but the file load: colours, lists, the "Image%d" name.
    void CreationTail(int Bpp);
    void SetSecondColor(int Bpp);
    // The document's own file changed on disk since it was loaded or saved (asked).
    bool ConfirmOverwriteChanged(const std::string& Name);
    bool WriteByType(TFrameList& Copy, const std::string& Name, const std::string& Type, bool AsCopy,
                     TSaveOption& Working, int IconMode, int FrameIndex, bool& ConvertedSelf);

    TDocLifeHost& host_;
    // Auto-save writes without telling the user of write errors.
    bool quiet_ = false;
};

}  // namespace kv
