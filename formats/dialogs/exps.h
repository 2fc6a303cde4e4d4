// TFormExport: how the frames of a document are exported: one file per frame, named from a
// prefix and the frame's number or name, in a type with that type's options, optionally with
// an alpha mask file and trimmed borders; or one combined image of the frames in columns with
// padding; and in both cases whether to write an index of frame properties, with which
// columns. The dialog only collects: every value is remembered in the settings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <string>
#include <vector>

#include "shell/qt/formlang.h"

namespace kv {

class TDIBSurface;

class TFormExport : public TFormLang {
    Q_OBJECT
public:
    // Builds the controls and restores them from the settings.
    explicit TFormExport(QWidget* Parent = nullptr);
    // Stores the controls into the settings (also after Cancel).
    ~TFormExport() override;

    int GetExportType() const { return ComboType->currentIndex() == 1 ? 1 : 0; }
    int GetColumns() const { return UpDownCol->value(); }
    int GetPadding() const { return UpDownPad->value(); }
    std::string GetPrefix() const { return EditPre->text().toStdString(); }
    void SetPrefix(const std::string& Value) { EditPre->setText(QString::fromStdString(Value)); }
    // The chosen type without its "*" (".bmp").
    std::string GetFileExt() const;
    bool GetNameByFrameName() const { return ComboName->currentIndex() == 1; }
    int GetNumberOfDigits() const { return SpinDigits->value(); }
    int GetStartNumber() const { return SpinStartNo->value(); }
    bool GetAlphaAsBmp() const { return CheckAlpha->isChecked(); }
    bool GetTrim() const { return CheckTrim->isChecked(); }
    // The key of the N-th listed column ("" out of range).
    std::string GetCsvColumnKey(int N) const;
    // The keys of the checked columns, in list order.
    std::vector<std::string> GetCheckedCsvKeys() const;
    // The name of the Index-th frame's file (prefix and number or frame name, made safe).
    std::string GetFrameFileName(int Index, const std::string& FrameName) const;

    // The image of the first frame (not owned): the JPEG preview, the hot spot limits and the
    // depth of the native options.
    const TDIBSurface* Image = nullptr;

    QLabel* LabelType;
    QComboBox* ComboType;
    QStackedWidget* Notebook;
    QLabel* LabelName;
    QComboBox* ComboName;
    QLabel* LabelDigits;
    QSpinBox* SpinDigits;
    QLabel* LabelStartNo;
    QSpinBox* SpinStartNo;
    QLabel* LabelPre;
    QLineEdit* EditPre;
    QLabel* LabelExt;
    QComboBox* ComboExt;
    QPushButton* btnOpt;
    QLabel* LabelAlpha;
    QCheckBox* CheckAlpha;
    QLabel* LabelTrim;
    QCheckBox* CheckTrim;
    QLabel* LabelCol;
    QSpinBox* UpDownCol;
    QLabel* LabelPad;
    QSpinBox* UpDownPad;
    QLabel* Labelcsv;
    QCheckBox* CheckCSV;
    QListWidget* ListCsv;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

    void ComboTypeClick();
    void ComboNameClick();
    void ComboExtClick();
    void CheckCSVClick();
    void ListCsvClickCheck();
    // Opens the options dialog of the chosen type; OK stores its values at once.
    void btnOptClick();

private:
    void BuildCsvColumns();
    void StoreCsvChecks();

    std::vector<std::string> keys_;
    bool building_ = false;
};

}  // namespace kv
