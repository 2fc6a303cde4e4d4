// The small option dialogs of the file types, asked before frames are written in a type:
// GIF (interlacing, comment), TGA (compression, alpha), BMP, icon, PNG and TIFF (alpha),
// cursor (hot spot, alpha) and the native format (compression kind, quality, code). They keep
// no state: the caller sets the controls, shows the dialog and reads the values back on OK.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "shell/qt/formlang.h"

class QFrame;

namespace kv {

// Enter without Shift, Ctrl or Alt inserts CR LF at the caret and is consumed, so that it
// never closes the dialog; the memo scrolls both ways and does not wrap.
class TVaskMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TVaskMemo(QWidget* Parent = nullptr);
    // The lines joined by CR LF, and back.
    std::string GetText() const;
    void SetText(const std::string& Text);

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

// The frame, OK (default, result 1) and Cancel (result 2) of every option dialog.
class TFormOptionBase : public TFormLang {
    Q_OBJECT
public:
    TFormOptionBase(const std::string& Caption, int Width, int Height, QWidget* Parent);
    QFrame* Bevel;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

protected:
    QCheckBox* MakeAlphaBox(int X, int Y);
};

class TFormGif : public TFormOptionBase {
    Q_OBJECT
public:
    explicit TFormGif(QWidget* Parent = nullptr);
    bool GetInterlaced() const { return CheckInt->isChecked(); }
    void SetInterlaced(bool Value) { CheckInt->setChecked(Value); }
    std::string GetComment() const { return MemoCom->GetText(); }
    void SetComment(const std::string& Value) { MemoCom->SetText(Value); }
    QCheckBox* CheckInt;
    QLabel* LabelCom;
    TVaskMemo* MemoCom;
};

class TFormTga : public TFormOptionBase {
    Q_OBJECT
public:
    explicit TFormTga(QWidget* Parent = nullptr);
    bool GetCompressed() const { return CheckComp->isChecked(); }
    void SetCompressed(bool Value) { CheckComp->setChecked(Value); }
    bool GetWithAlpha() const { return CheckAlpha->isChecked(); }
    void SetWithAlpha(bool Value) { CheckAlpha->setChecked(Value); }
    QCheckBox* CheckComp;
    QCheckBox* CheckAlpha;
};

// BMP, icon, PNG and TIFF: one alpha box.
class TFormAlphaOption : public TFormOptionBase {
    Q_OBJECT
public:
    TFormAlphaOption(const std::string& Caption, QWidget* Parent);
    bool GetWithAlpha() const { return CheckAlpha->isChecked(); }
    void SetWithAlpha(bool Value) { CheckAlpha->setChecked(Value); }
    QCheckBox* CheckAlpha;
};

class TFormBmp : public TFormAlphaOption {
    Q_OBJECT
public:
    explicit TFormBmp(QWidget* Parent = nullptr);
};

class TFormIcoOpt : public TFormAlphaOption {
    Q_OBJECT
public:
    explicit TFormIcoOpt(QWidget* Parent = nullptr);
};

class TFormPng : public TFormAlphaOption {
    Q_OBJECT
public:
    explicit TFormPng(QWidget* Parent = nullptr);
};

class TFormTiff : public TFormAlphaOption {
    Q_OBJECT
public:
    explicit TFormTiff(QWidget* Parent = nullptr);
};

class TFormCur : public TFormOptionBase {
    Q_OBJECT
public:
    explicit TFormCur(QWidget* Parent = nullptr);
    bool GetWithAlpha() const { return CheckAlpha->isChecked(); }
    void SetWithAlpha(bool Value) { CheckAlpha->setChecked(Value); }
    // x and y of the up-downs, each within its range.
    TPoint GetHotSpot() const { return TPoint{UpDownX->value(), UpDownY->value()}; }
    void SetHotSpot(const TPoint& Value);
    // The largest hot spot the up-downs take (100, 100 until raised).
    void SetHotSpotLimit(int MaxX, int MaxY);
    QLabel* LabelX;
    QSpinBox* UpDownX;
    QLabel* LabelY;
    QSpinBox* UpDownY;
    QCheckBox* CheckAlpha;
};

class TFormVsk : public TFormOptionBase {
    Q_OBJECT
public:
    explicit TFormVsk(QWidget* Parent = nullptr);
    uint8_t GetCompression() const;
    // Selects the item of Kind (the first when none has it); Quality shows only for kind 2.
    void SetCompression(uint8_t Kind);
    int GetQuality() const { return SpinLevel->value(); }
    void SetQuality(int Value) { SpinLevel->setValue(Value); }
    // 0 unless the code combo is shown and its text has exactly four characters.
    uint32_t GetCode() const;
    void SetCode(uint32_t Value);
    // Below 24 bits the nonreversible kind is taken from the list (set before the compression).
    void SetImageDepth(int Bits);
    int GetImageDepth() const { return depth_; }
    QLabel* Label1;
    QComboBox* ComboComp;
    QLabel* Label2;
    QSpinBox* SpinLevel;
    QLabel* LabelCode;
    QComboBox* ComboCode;

private:
    void UpdateVisibility();
    int depth_ = 24;
};

}  // namespace kv
