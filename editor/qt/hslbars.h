// The colour bar widgets: a bar (arrow buttons, gradient with its marker, numeric edit) over a
// bar model, and the HSL, HSV and RGB panels of three bars over a panel model
// (editor/hslbars.h). They only paint the models and hand the user's input to them.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "editor/hslbars.h"

class QLineEdit;
class QToolButton;

namespace kv {

class TMvHslBar : public QWidget {
    Q_OBJECT
public:
    // Panel is the panel the bar belongs to (its siblings' values paint its gradient).
    TMvHslBar(TMvBarModel& Model, const TMvPanelModel* Panel, const TBarMetrics& Metrics, QWidget* Parent = nullptr);
    TMvBarModel& Model;
    double GetValue() const { return Model.GetValue(); }
    // Sets the value (clamped); the marker and the edit follow only when it changed. No event.
    bool SetValue(double Value);
    // The gradient drawn again (a sibling changed).
    void RepaintGradient();
    // The user changed the value; and the keys of the edit.
    std::function<void()> OnChanged, OnPageUp, OnPageDown, OnKillFocus;
    QToolButton* LeftButton = nullptr;
    QToolButton* RightButton = nullptr;
    QLineEdit* Edit = nullptr;
    const TBarLayout& Layout() const { return layout_; }
    int MarkerX() const { return Model.MarkerX(layout_.ImageWidth, metrics_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UserValue(double Value);
    void ShowText();
    const TMvPanelModel* panel_;
    TBarMetrics metrics_;
    TBarLayout layout_;
    QImage gradient_;
    bool pressed_ = false;
    bool editUpdating_ = false;
};

// Three bars stacked top to bottom showing one colour.
class TMvColorPanel : public QWidget {
    Q_OBJECT
public:
    TMvColorPanel(TPanelKind Kind, QWidget* Parent = nullptr);
    TMvPanelModel Model;
    TMvHslBar* Bars[3] = {};
    // Colours are red in the low byte. Setting raises no event.
    void SetColor(TColor Color);
    TColor GetColor() const { return Model.GetColor(); }
    void SetChameleon(bool Value);
    // A user change of any bar (Sender the panel), and the edits' keys of every bar.
    std::function<void()> OnChanged, OnPageUp, OnPageDown, OnKillFocus;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Follow(int Index);
    TBarMetrics metrics_;
};

}  // namespace kv
