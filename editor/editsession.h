// TEditSession: what an image window edits, without the window: the document it owns, the
// document's life (filling, naming, saving, closing), the view's arithmetic, the tools' input
// and the selection tools, and the window's own grid with its switches. The image window
// (editor/qt/edits.h) is built on one and adds the widgets that show it.
#pragma once

#include <memory>

#include "document/griddata.h"
#include "editor/doclife.h"
#include "editor/editview.h"
#include "editor/selecttools.h"
#include "editor/toolinput.h"

namespace kv {

class TFastLayerList;
class TFrameList;

class TEditSession {
public:
    // Host: what the document's life asks the window that shows it.
    explicit TEditSession(TDocLifeHost& Host);
    TEditSession(const TEditSession&) = delete;
    TEditSession& operator=(const TEditSession&) = delete;

    // The document; owned, never null.
    std::unique_ptr<TFrameList> Document;
    // How the document is filled, named, saved and closed, and the list state the main
    // window's panels keep of this session (current frame and layer, marked frames).
    TDocLife Life;
    TEditView View;
    // The tools' mouse and key input and the selection tools behind its selection hooks (made
    // by the window, which connects them to its widgets).
    std::unique_ptr<TToolInput> ToolInput;
    std::unique_ptr<TSelectionTools> SelectTools;
    // The session's own custom grid, also the snap grid, and its switches.
    TGridDataSet GridSet;
    bool CustomGridVisible = false;
    bool SnapEnabled = false;

    // Takes Value over as the document (the life's too).
    void TakeDocument(std::unique_ptr<TFrameList> Value);
    // The current frame's layer stack; null when the current frame is out of the document.
    TFastLayerList* CurrentLayers() const;
    // The layer index of the current row (-1 for the top layer), clamped to the stack; -1
    // without layers.
    int CurrentLayerIndex() const;
    int FrameCount() const;
    // The current frame, or one of the marked frames.
    bool FrameMarked(int Index) const;
    // The current frame follows the document's active frame, clamped to its frames.
    void RememberActiveFrame();
    // GridSet when CustomGridVisible, else null (no custom grid).
    const TGridDataSet* CustomGrid() const { return CustomGridVisible ? &GridSet : nullptr; }
    // The tool input takes the document, the current layer and the snap grid (before each
    // of its events).
    void SyncInput();
};

}  // namespace kv
