// TFormEdit: the image window, one sub-window of the main window's MDI area per document. It
// shows the current frame of its document zoomed in a big scroll box and adapts the widgets'
// events to the view arithmetic of editor/editview.h and the renderer of editor/editrender.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "document/griddata.h"
#include "editor/editview.h"
#include "shell/context.h"

namespace kv {

class TBigScrollBox;
class TDXPaintBoxEx;
class TFormMain;
class TFrameList;

class TFormEdit : public QWidget, public TEditChild {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* Parent = nullptr);
    ~TFormEdit() override;

    // The document; owned.
    std::unique_ptr<TFrameList> Document;
    TEditView View;
    TBigScrollBox* ScrollBox = nullptr;
    TDXPaintBoxEx* PaintBox = nullptr;
    std::string FileName;
    int RememberedFrame = 0;
    // The window's own custom grid, also the snap grid, and its switches.
    TGridDataSet GridSet;
    bool CustomGridVisible = false;
    bool SnapEnabled = false;

    // Takes the document over and shows it at the current zoom.
    void SetDocument(std::unique_ptr<TFrameList> Value);

    // ---- Zoom and view ----
    void SetZoom(int Percent);
    // One level; the cursor's screen position decides the offset from the centre.
    bool ZoomStep(bool ZoomIn, bool Fit);
    void SetPixelGrid(int Value);
    void SetCustomGridVisible(bool Value);
    // GridSet when CustomGridVisible, else null (no custom grid).
    const TGridDataSet* GetCustomGrid() const { return CustomGridVisible ? &GridSet : nullptr; }
    void Relayout(int64_t CenterX, int64_t CenterY);
    void RenderView();
    void RefreshView();
    void RefreshRect(const TRect& R, bool CopyNow);
    // Called after a zoom when the window should fit the image ("Fit" and the fit commands).
    std::function<void()> OnFit;
    std::function<void()> OnZoomChanged;

    // ---- TEditChild ----
    TFrameList* GetFrames() const override { return Document.get(); }
    TFastLayerList* GetCurrentLayers() const override;
    int GetCurrentFrameIndex() const override { return RememberedFrame; }
    int GetCurrentLayerIndex() const override;
    int GetFrameCellCount() const override;
    bool IsFrameMarked(int Index) const override;
    void SaveMainState() override;
    void RebuildMainLists() override;

    // The main window's list state of this window, kept by the layer and frame panels: the
    // layer list's active row (-1: the top layer) and scroll position, the marked frames.
    int RememberedLayer = -1;
    int RememberedLayerScroll = 0;
    std::vector<int> MarkedFrames;
    // Set by the panels' library: keeps the lists' state, and fills the lists from this window.
    static std::function<void(TFormEdit& Edit)> SaveMainStateProc;
    static std::function<void(TFormEdit& Edit)> RebuildMainListsProc;
    bool HasSplineVertices() const override { return false; }
    bool IsDragging() const override { return false; }

    // The design's client area, 390 x 271.
    QSize sizeHint() const override { return QSize(390, 271); }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyLayout();
};

// Opens a single-image file in a new image window of the main window; false (after the error
// box) when it cannot be read.
bool OpenEditWindow(TFormMain& Form, const std::string& FileName);
// The main window opens its files in image windows.
void InstallEditWindows(TFormMain& Form);

}  // namespace kv
