// File > Import from Multiple Files and File > Import from Combined Image: the dialog that
// lists the files that become the frames of a new image, and the one that cuts one image
// (a file or the clipboard) into equal pieces, with their commands.
#pragma once

#include <string>
#include <vector>

#include "commands/importframes.h"
#include "raster/dibsfc.h"
#include "shell/qt/formlang.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace kv {

class TFormMain;

class TFormImportMulti : public TFormLang {
    Q_OBJECT
public:
    explicit TFormImportMulti(QWidget* Parent = nullptr);

    // The listed paths in display order.
    std::vector<std::string> GetItems() const;
    void SetItems(const std::vector<std::string>& Paths);
    int GetHorzAlign() const;
    int GetVertAlign() const;
    void UpdateActions();
    void Add();
    void Delete();
    void Clear();
    void Move(bool Up);
    void Sort();

    void done(int Result) override;

    // Filled on OK.
    std::vector<std::string> Files;
    QTreeWidget* ListView;
    QPushButton* btnAdd;
    QPushButton* btnDel;
    QPushButton* btnClear;
    QPushButton* btnUp;
    QPushButton* btnDown;
    QPushButton* btnSort;
    QComboBox* ComboHAlign;
    QComboBox* ComboVAlign;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void SetSelection(const std::vector<bool>& Selected);
    std::vector<bool> GetSelection() const;
};

class TFormImportCombined : public TFormLang {
    Q_OBJECT
public:
    explicit TFormImportCombined(QWidget* Parent = nullptr);

    // A file, or "/Clipboard"; false (nothing changed) when it cannot be read.
    bool LoadSource(const std::string& Name);
    // After a change of a spin edit: the other page follows, the count and the grid.
    void UpdateCut();
    TPoint GetPieceSize() const { return cut_.GetPieceSize(); }
    TPoint GetDividedNum() const { return cut_.GetDividedNum(); }
    int GetPadding() const { return cut_.Padding; }
    int GetFrameCount() const { return cut_.FrameCount(); }
    const std::string& GetSourceName() const { return sourceName_; }
    const TDIBSurface& GetSource() const { return source_; }
    // The preview as shown: the source with the piece boundaries inverted.
    QImage PreviewImage() const;

    QLabel* LabelSource;
    QPushButton* btnFile;
    QPushButton* btnClip;
    QScrollArea* ScrollBox;
    QLabel* PaintBox;
    QTabWidget* PageControl;
    QSpinBox* SpinX;
    QSpinBox* SpinY;
    QSpinBox* SpinWd;
    QSpinBox* SpinHt;
    QSpinBox* SpinPad;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QStatusBar* StatusBar;
    QLabel* StatusSize;
    QLabel* StatusFrames;

private:
    void ShowCut();
    void UpdateButtons();

    TDIBSurface source_;
    std::string sourceName_;
    TCombinedCut cut_;
    bool updating_ = false;
};

// Installs the two import commands.
void InstallImportCommands(TFormMain& Form);

}  // namespace kv
