// The loupe tool window: the paint box the loupe is rendered into, the coordinate label under
// a spacer, and the window's pop-up menu (magnification, grid, coordinates and the bar
// entries). It follows the mouse point and the view of the active image window.
#pragma once

#include <QMenu>
#include <QWidget>

#include "commands/loupecmds.h"
#include "editor/qt/edits.h"

class QFrame;
class QLabel;

namespace kv {

class TFormMain;

class TLoupeBox : public QWidget {
    Q_OBJECT
public:
    explicit TLoupeBox(QWidget* Parent = nullptr);
    std::function<void(QPainter&)> OnPaint;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

class TMainLoupe : public QObject, public TMainListsObserver {
    Q_OBJECT
public:
    explicit TMainLoupe(TFormMain& AForm);
    ~TMainLoupe() override;

    TFormMain& Form;
    QWidget* Body = nullptr;
    TLoupeBox* PaintLoupe = nullptr;
    QFrame* BevelLoupe = nullptr;
    QLabel* LabelLoupe = nullptr;
    QMenu* PopupLoupe = nullptr;
    // The loupe surface, kept between paints; and the dash phase of the guides.
    TDIBSurface Surface;
    TLoupeDash Dash;
    TLoupeGeometry Geometry;
    // The clock of the dashes (milliseconds; a test sets its own).
    std::function<uint32_t()> Clock;

    void PaintLoupePaint(QPainter& Painter);
    // Renders the loupe surface for the active image window; false without one.
    bool RenderNow();
    void UpdateLoupeLabel();
    void PopupLoupePopup();
    void popLoupeZoomClick(int Zoom);
    void popLoupeGridClick();
    void popLoupePosClick();

    // ---- TMainListsObserver ----
    void MainListsRebuilt(TFormEdit& Edit) override;
    void ViewRendered(TFormEdit& Edit) override;
    void PointerMoved(TFormEdit& Edit, const TPoint& P) override;

private:
    void BuildPopup();
    bool Shown() const;
};

// The main window's loupe (null before InstallLoupe).
extern TMainLoupe* MainLoupe;
// Puts the loupe into its tool window.
void InstallLoupe(TFormMain& Form);

}  // namespace kv
