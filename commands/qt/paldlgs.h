// The Palette menu's dialogs: loading a palette into the image's palette (TFormLoadPal), the
// way of pasting several colours (TFormPasteColor), the fill colour of removed or united
// colours (TFormUnusedColor), mixing two colours (TFormMergeColor) and one palette for
// several images (TFormUniform).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "commands/loadpal.h"
#include "platform/types.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace kv {

class TFrameList;
class TPaletBox;

// A grid of colour cells in 16 columns on a hatched ground; the owner says what each cell shows.
class TPalGrid : public QWidget {
    Q_OBJECT
public:
    explicit TPalGrid(QWidget* Parent = nullptr);
    int Cell;
    int Count = 0;
    std::function<TRGBQuad(int I)> CellColor;
    std::function<bool(int I)> CellSelected;
    // Sized for Count cells (rows of 16).
    void SetCount(int N);
    int HitTest(const QPoint& P) const { return PalBoxHitTest(P.x(), P.y(), Cell, Count); }
    std::function<void(int Cell)> OnPress, OnMove;
    std::function<void()> OnRelease;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TFormLoadPal : public TFormLang {
    Q_OBJECT
public:
    explicit TFormLoadPal(QWidget* Parent = nullptr);
    void SetColorCount(int N);
    void SetDestPalette(const TColorTable& Table);
    void SetImageDepth(int Bits);
    const TColorTable& GetPalette() const { return Model.Dest; }
    int GetColorCount() const { return Model.DestCount; }
    bool GetMatchPixels() const;
    // Import From File with the file chosen; an error is shown and changes nothing.
    void ImportFile(const std::string& FileName);
    void ImportClipboard();
    // The file Import From File asks for (the open dialog; tests put their own).
    std::function<std::string()> ChooseFile;

    TLoadPalModel Model;
    TPalGrid* SourceGrid = nullptr;
    TPalGrid* DestGrid = nullptr;
    QWidget* SourcePanel = nullptr;
    QToolButton* BtnFile = nullptr;
    QPushButton* BtnAll = nullptr;
    QPushButton* BtnUndo = nullptr;
    QPushButton* BtnOk = nullptr;
    QCheckBox* CheckMatch = nullptr;
    QTimer* Timer = nullptr;

private:
    void Refresh();
};

class TFormPasteColor : public TFormLang {
    Q_OBJECT
public:
    // Count: the colours on the clipboard.
    explicit TFormPasteColor(int Count, QWidget* Parent = nullptr);
    int GetWay() const { return way_; }
    QPushButton* Buttons[3] = {};

private:
    int way_ = 0;
};

class TFormUnusedColor : public TFormLang {
    Q_OBJECT
public:
    explicit TFormUnusedColor(QWidget* Parent = nullptr);
    void SetUniteMode();
    TColor GetFillColor() const { return fill_; }
    void SetFillColor(TColor Color);
    QLabel* Prompt = nullptr;
    QPushButton* Swatch = nullptr;

private:
    TColor fill_ = 0;
};

class TFormMergeColor : public TFormLang {
    Q_OBJECT
public:
    TFormMergeColor(TColor First, TColor Second, QWidget* Parent = nullptr);
    TColor GetMixed() const;
    // Apply to first (0) or second (1) colour; the dialog then closes.
    std::function<void(int Which, TColor Color)> OnApply;
    QLineEdit* Edits[2] = {};
    QPushButton* Swatches[2] = {};
    QSlider* Bar = nullptr;
    QLabel* Labels[2] = {};
    QLineEdit* MixedEdit = nullptr;
    QWidget* MixedSwatch = nullptr;
    QPushButton* Apply[2] = {};

private:
    void Recompute();
    TColor colors_[2];
};

// One open palette image offered to Uniform Color.
struct TUniformItem {
    std::string Name;
    TFrameList* Document = nullptr;
    QWidget* Window = nullptr;
};

class TFormUniform : public TFormLang {
    Q_OBJECT
public:
    TFormUniform(std::vector<TUniformItem> Items, QWidget* Parent = nullptr);
    int GetSelCount() const;
    // The window of the n-th chosen item; null when none.
    QWidget* GetSelectedImage(int N) const;
    TFrameList* GetSelectedDocument(int N) const;
    void GetPalette(TColorTable& Table) const;
    // Extract, or Reselect once a palette was built.
    void Extract();
    // Two colours of the palette grid change places (a drag of one onto the other); nothing
    // for the same cell or one outside the colours.
    void ExchangeColors(int From, int To);

    QTreeWidget* List = nullptr;
    QLabel* Info = nullptr;
    TPaletBox* PaletBox = nullptr;
    QPushButton* BtnExtract = nullptr;
    QPushButton* BtnApply = nullptr;

private:
    std::vector<int> Chosen() const;
    bool CanExchange(int From, int To) const;
    std::vector<TUniformItem> items_;
    bool built_ = false;
};

}  // namespace kv
