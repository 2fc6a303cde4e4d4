// The main window's drawing state and current tool on screen: the palette tool window's
// contents (palette grid, the two colour shapes, swap, pen and tile lists, opacity bar, colour
// tip), the tool, paint-mode and palette actions, and the tool host the image windows ask.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "commands/drawstate.h"
#include "commands/toolcmds.h"
#include "editor/hslbars.h"
#include "editor/toolhost.h"

class QLabel;
class QTabWidget;
class QTimer;

namespace kv {

class TMainListsObserver;

class TFormEdit;
class TFormMain;
class TMvColorPanel;
class TMvHslBar;
class TPaletBox;
class TThumbCombo;
class TMainDrawState;

// The three colour shapes: the background behind, the second colour, the first in front.
class TColorShapes : public QWidget {
    Q_OBJECT
public:
    explicit TColorShapes(TDrawState& State, QWidget* Parent = nullptr);
    // 0 first, 1 second, -1 none (the background or outside).
    int ShapeAt(const QPoint& P) const;
    QRect ShapeRect(int Shape) const;
    std::function<void(int Shape, Qt::MouseButton Button, const QPoint& Pos)> OnPress;
    std::function<void(int Shape)> OnHover;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    TDrawState& state_;
};

// What fills the palette tool window.
class TPaletteWindow : public QWidget {
    Q_OBJECT
public:
    TPaletteWindow(TMainDrawState& Owner, QWidget* Parent = nullptr);

    TPaletBox* PaletBox = nullptr;
    TColorShapes* Shapes = nullptr;
    QLabel* LabelSwap = nullptr;
    TThumbCombo* ComboPen = nullptr;
    TThumbCombo* ComboTile = nullptr;
    // The opacity, 0 .. 255, silver at the left and black at the right.
    TMvBarModel BarOpaModel{TBarKind::Plain};
    TMvHslBar* BarOpa = nullptr;
    // The colour pages: HSL, HSV and RGB bars editing the colour being edited.
    QTabWidget* PageRGB = nullptr;
    TMvColorPanel* HslPanel = nullptr;
    TMvColorPanel* HSVPanel = nullptr;
    TMvColorPanel* RGBPanel = nullptr;
    QLabel* PaletteTip = nullptr;
    QTimer* TimerPaletIndex = nullptr;

    // Shows the state's shapes, tile colours, opacity and the lists.
    void ShowState();
    void SetLists();
    // The tip for a grid cell (Grid) or a shape.
    void ShowPaletteTip(bool Grid, int Index, TColor Color);
    // The colour pages show Color (red in the low byte); Except keeps its own values.
    void ShowPanelColor(TColor Color, const TMvColorPanel* Except = nullptr);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TMainDrawState& owner_;
    bool showing_ = false;
};

class TMainDrawState : public QObject, public TToolHost {
    Q_OBJECT
public:
    explicit TMainDrawState(TFormMain& Form);
    ~TMainDrawState() override;

    TFormMain& Form;
    TDrawState State;
    TToolState Tools;
    QPointer<TPaletteWindow> Window;

    // Until the main window's end (its image windows go after it).
    bool Alive() const { return formAlive_; }
    // The active image window while the main window lives.
    TFormEdit* ActiveImageWindow() const;
    // The palette's cell size from "PalSize" and the palette window's size from its contents
    // (at start and after the preferences changed it).
    void LayoutToolWindows();
    // The active window's palette, colours and drawing state are shown again (after a
    // document, frame or depth change).
    void UpdatePaletteBox(bool Reselect);
    void SelectTool(int Tool) override;
    // Reload Pen/Tile: the built-in pictures and the ".bmp" files of "pen" in ConfigDir.
    void ReloadPens();

    // ---- TToolHost ----
    int GetCurrentTool() const override { return Tools.GetCurrentTool(); }
    int GetToolCursor() const override { return Tools.GetToolCursor(); }
    int GetPopupSetting() const override;
    int64_t GetFirstColor() const override { return State.GetFirstColor(); }
    int64_t GetSecondColor() const override { return State.GetSecondColor(); }
    void SetFirstColor(int64_t Value) override;
    void SetSecondColor(int64_t Value) override;
    int GetPaintMode() const override { return State.GetPaintMode(); }
    int GetOpacity() const override { return State.GetOpacity(); }
    void SetOpacity(int Value) override;
    const TDIBSurface* GetPenDIB() override { return &State.GetPenDIB(); }
    TPoint GetPenOffset() const override { return State.PenOffset; }
    TPoint GetPenSize() const override { return State.PenSize; }
    const TTileDIB* GetTileDIB() override { return State.GetTileDIB(); }
    const TTileDIB* BuildTileDIB(int64_t First, int64_t Second, bool Force) override;
    bool CheckLayerLocked(const TToolRefuseProc& OnRefuse) override;
    bool CheckLayerInvisible(const TToolRefuseProc& OnRefuse) override;
    bool ExecuteHotKey(uint8_t Kind, unsigned Shift) override;
    void SetRightDragging(bool Value) override { RightDragging = Value; }
    void SetHintText(const std::string& Text) override;
    void ShowCursorInfo(const TCursorInfo& Info) override;
    std::string GetToolCaption(int Tool) const override;
    bool RightDragging = false;

private:
    // Every open image window's view shows the cursor.
    void ApplyCursor(int Cursor);
    void RefreshContext();
    TDefaultToolHost captions_;
    bool formAlive_ = true;
    // The state as an observer of the image windows' lists, gone first at the state's end.
    std::unique_ptr<TMainListsObserver> listsObserver_;
    friend TMainDrawState& InstallDrawState(TFormMain& Form);
};

// Fills the main window's palette tool window, installs the actions of tools, paint modes and
// the palette window, and makes the state the image windows' tool host. The state lives as
// long as the main window.
TMainDrawState& InstallDrawState(TFormMain& Form);
// The drawing state of Form; null before InstallDrawState.
TMainDrawState* DrawStateOf(const TFormMain& Form);

}  // namespace kv
