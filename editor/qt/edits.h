// TFormEdit: the image window, one sub-window of the main window's MDI area per document. It
// shows the current frame of its document zoomed in a big scroll box and adapts the widgets'
// events to the view arithmetic of editor/editview.h and the renderer of editor/editrender.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QPainter;

namespace kv {
class TDIBSurface;
class TTileDIB;
}

#include "editor/editsession.h"
#include "shell/context.h"

namespace kv {

class TBigScrollBox;
class TCustomUndo;
class TDXPaintBoxEx;
class TFormFont;
class TFormMain;
class TFrameList;
class THistoryList;
class TTextLayer;

// The window is built on its editing session (editor/editsession.h): the document, its life,
// the view, the tool input and the grid are the session's.
class TFormEdit : public QWidget, public TEditChild, public TDocLifeHost, public TEditSession {
    Q_OBJECT
public:
    explicit TFormEdit(QWidget* Parent = nullptr);
    ~TFormEdit() override;

    // The main window that holds this window (null for a window made alone, and from the
    // main window's end on): the enabled states, the progress, the recent files, the guide
    // pattern and the key bindings are asked of it. Set by CreateEditWindow.
    TFormMain* Main = nullptr;
    // The main window's History list, which shows this window's steps while it is current.
    QPointer<THistoryList> History;
    TBigScrollBox* ScrollBox = nullptr;
    TDXPaintBoxEx* PaintBox = nullptr;
    // Ends the floating selection or text, accepted or not, and with CloseFontDialog the
    // font window (editor/qt/edittools.cpp).
    void FinishFloating(bool Accept, bool CloseFontDialog);
    // ---- The text tool (editor/qt/edittext.cpp) ----
    // The font window while a text floats; owned by this window.
    QPointer<TFormFont> FontDialog;
    // A new floating text at P with the font window open.
    void PlaceText(const TPoint& P);
    // The floating text takes the font window's style and text and the current colours.
    void ApplyFontSettings();
    // The floating text Text changed, drawn last inside Before: only where it was and where it
    // is now is composed and shown again (the whole view when the stack is dirty).
    void RefreshTextArea(TTextLayer& Text, const TRect& Before);
    // The current colours changed: a floating text takes them.
    void TextColorsChanged();
    // The font window goes; with Commit its text goes to the history first.
    void CloseFontDialog(bool Commit);
    // Edit > Stroke with the stroke dialog's values (editor/stroke.h); false when refused.
    bool StrokeSelection(int Width, int Source, const std::string& FileName, int Location, int Opacity,
                         bool Preserve);

    // Takes the document over and shows it at the current zoom.
    void SetDocument(std::unique_ptr<TFrameList> Value);
    // The main window's history list from the document, and its document events.
    void RebuildHistoryList();
    void AddHistoryEntry(TCustomUndo* Step);
    void RemoveHistoryEntry(TCustomUndo* Step);
    void SelectHistoryEntry();

    // ---- Zoom and view ----
    void SetZoom(int Percent);
    // One level; the cursor's screen position decides the offset from the centre.
    bool ZoomStep(bool ZoomIn, bool Fit);
    void SetPixelGrid(int Value);
    void SetCustomGridVisible(bool Value);
    // Copies Set into GridSet (the custom and the snap grid) and refreshes.
    void SetGridDataSet(const TGridDataSet& Set);
    // Step and origin of GridSet's main grid.
    int GetSnapWidth() const { return GridSet.Main.X; }
    int GetSnapHeight() const { return GridSet.Main.Y; }
    int GetSnapStartX() const { return GridSet.Main.StartX; }
    int GetSnapStartY() const { return GridSet.Main.StartY; }
    const TGridDataSet* GetCustomGrid() const { return CustomGrid(); }
    void Relayout(int64_t CenterX, int64_t CenterY);
    void RenderView();
    void RefreshView();
    void RefreshRect(const TRect& R, bool CopyNow);

    // ---- Overlays (drawn on the way to the screen, never into the view surface) ----
    // The guide or rubber-band rectangle in image pixels; (-1, -1, -1, -1) none; a negative
    // right or bottom a crosshair.
    TRect GuideRect = TRect{-1, -1, -1, -1};
    std::vector<TRect> GuideLines;  // paint-box rectangles
    TRect GuideEllipse;             // empty: none
    // Whether the current tool draws ovals (the guide ellipse shows then); null: none does.
    std::function<bool()> IsOvalTool;
    void SetGuideRect(const TRect& R);
    // No guide lines, also in the tool input's state.
    void ClearGuideLines();
    void BuildGuideLines();
    // OnOverlayPaint: the guide lines XORed with the guide pattern, the ellipse inverted.
    void PaintOverlay(QPainter& Painter);
    // The hatch of the view's margins, copied to the screen at once.
    void PaintMargins();
    // The selection outline's ants advance one step (not while a drag is under way).
    void StepMarchingAnts();
    // Called after each render that drew a selection outline, so that the ants' timer runs
    // only while there is one.
    std::function<void()> OnOutlineShown;
    // The deferred refresh after colour and palette edits: asked for by those commands, done
    // by the colour timer once a second later (once for any number of edits); the timer runs
    // only while a refresh is pending.
    bool ColorRefreshPending = false;
    void RequestColorRefresh();
    void TimerColorTimer();
    // The brush under the idle mouse: the pen stamped into the composite (never into a layer)
    // with its top-left at At + PenOffset, kept from the onion skin by the preview mask; the
    // previous stamp is taken away first, and both reach the screen together.
    bool BrushPreviewShown = false;
    void ShowBrushPreview(TPoint At, const TDIBSurface& Pen, TPoint PenOffset, const TTileDIB& Tile, int Opacity);
    // Takes the stamp out of the composite (no screen update).
    void HideBrushPreview();
    // The mouse left the view or the window stops being current: the guide lines go when the
    // cursor is outside the scroll box, the brush preview with PenTool (Pen or Color Replacer).
    void RefreshCursorPreview(bool PenTool);
    // Called after a zoom when the window should fit the image ("Fit" and the fit commands).
    std::function<void()> OnFit;
    std::function<void()> OnZoomChanged;

    // ---- TEditChild ----
    TFrameList* GetFrames() const override { return Document.get(); }
    TFastLayerList* GetCurrentLayers() const override { return CurrentLayers(); }
    int GetCurrentFrameIndex() const override { return Life.RememberedFrame; }
    int GetCurrentLayerIndex() const override { return CurrentLayerIndex(); }
    int GetFrameCellCount() const override { return FrameCount(); }
    bool IsFrameMarked(int Index) const override { return FrameMarked(Index); }

    bool HasSplineVertices() const override;
    bool IsDragging() const override;
    void SaveMainState() override;
    void RebuildMainLists() override;

    // ---- TDocLifeHost ----
    void SetLayerRefreshLock(bool Value) override;
    void SetProgress(int Percent) override;
    void ScrollBoxResize() override;
    void SetCaption(const std::string& Caption) override;
    void CloseWindow() override;
    int GetSaveFrameIndex() override { return Life.RememberedFrame; }
    void AddRecentFile(const std::string& Name) override;
    void PrepareSave() override;
    bool IsToolBusy() override { return IsDragging() || HasSplineVertices(); }
    void DocumentChanged() override;

    // Tells the main window's observers that the mouse point moved to P.
    void PointerMoved(const TPoint& P);

    // The design's client area, 390 x 271.
    QSize sizeHint() const override { return QSize(390, 271); }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyLayout();
    void SetupOverlays();
    // The font window's close box was used.
    void FontDialogClosed();
    TRect brushRect_;                            // the composite's rectangle under the stamp
    std::shared_ptr<TDIBSurface> brushDone_;     // the stamp's 1 x 1 done mask
    void BindDocument();
    bool ShowsHistory() const;
};

// Whether the main window's layer-refresh lock is held (a document is filled or reverted in
// bulk); it is taken through TRefreshLock (editor/doclife.h).
bool IsLayerRefreshLocked();

// What the main window's other panels keep of an image window (the layer and frame lists, the
// palette): an image window tells every observer, the one made last first, when it has rebuilt
// the main window's lists from itself and when it saves its state into them. An observer
// observes from its making to its end.
class TMainListsObserver {
public:
    TMainListsObserver();
    virtual ~TMainListsObserver();
    TMainListsObserver(const TMainListsObserver&) = delete;
    TMainListsObserver& operator=(const TMainListsObserver&) = delete;
    virtual void MainListsRebuilt(TFormEdit& Edit) { (void)Edit; }
    virtual void SaveMainState(TFormEdit& Edit) { (void)Edit; }
    // The window drew its view again, all of it or a part (a scroll, a zoom, a new size, an
    // edit), so that what shows its document or its view follows.
    virtual void ViewRendered(TFormEdit& Edit) { (void)Edit; }
    // The window's document composited the layers of Stack again, all of them (a change
    // anywhere in them); All when layers came or went.
    virtual void LayersChanged(TFormEdit& Edit, TFastLayerList& Stack, bool All)
    {
        (void)Edit;
        (void)Stack;
        (void)All;
    }
    // The mouse point of the window moved to image point P (the tools' mouse and key moves).
    virtual void PointerMoved(TFormEdit& Edit, const TPoint& P)
    {
        (void)Edit;
        (void)P;
    }
};

// The main window's active child when it is an image window; null otherwise.
TFormEdit* ActiveImageWindow(const TFormMain& Form);
// A new image window in the main window's MDI area, shown, its document empty: the first
// steps of every command that makes a document.
TFormEdit* CreateEditWindow(TFormMain& Form);
// Opens a file in a new image window of the main window, zoomed by AutoZoom and fitted; false
// (after the error box, the window closed) when it cannot be read.
bool OpenEditWindow(TFormMain& Form, const std::string& FileName);
// Zoom by the AutoZoom rule, then fit the window to the image (actWinAutoZoom, actWinFit).
void AutoZoomAndFit(TFormMain& Form);
// The main window opens its files in image windows.
void InstallEditWindows(TFormMain& Form);

}  // namespace kv
