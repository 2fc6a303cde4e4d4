// Small dialogs and controls several commands share: the confirmation box with a check box
// whose state the caller keeps, the pen and colour-replacer sensitivity options, the folder
// bookmark editor of the file dialogs, the name dialog of a text-tool font preset, the combo
// box of image-list thumbnails (pen and tile pickers), and a panel that pops up in a
// borderless window at a screen point.
#pragma once

#include <functional>
#include <string>

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QVector>

#include "shell/qt/formlang.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv {

// ---- Confirmation ----

class TFormConfirm : public TFormLang {
    Q_OBJECT
public:
    explicit TFormConfirm(QWidget* Parent = nullptr);
    // Places the controls as the texts need (after they are set).
    void LayoutControls();

    QLabel* LabelMes;
    QCheckBox* CheckBox;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// Shows Message with a check box; Checked goes in and comes back whatever the answer.
// 1 (OK) or 2 (Cancel). Without a user: the message on stderr and 1, Checked unchanged.
int ShowConfirm(const std::string& Message, const std::string& CheckCaption, bool& Checked);

// ---- Pen options ----

class TFormPenOpt : public QDialog {
    Q_OBJECT
public:
    explicit TFormPenOpt(QWidget* Parent = nullptr);
    bool GetDesensitize() const;
    void SetDesensitize(bool Value);
    // True only while the release box is enabled and ticked.
    bool GetExceptReleased() const;
    // Taken only while the release box is enabled (set Desensitize first).
    void SetExceptReleased(bool Value);

    QGroupBox* GroupSense;
    QCheckBox* CheckDesense;
    QCheckBox* CheckRelease;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

private:
    void CheckDesenseClick();
};

// ---- Folder bookmarks ----

class TFormDelFolder : public TFormLang {
    Q_OBJECT
public:
    // Rows are the non-empty lines of Text (CR LF or LF separated).
    explicit TFormDelFolder(const std::string& Text, QWidget* Parent = nullptr);
    // The rows joined with CR LF, in row order (what closing the dialog stores).
    std::string GetText() const;
    void UpdateActions();

    QLabel* LabelList;
    QListWidget* ListView;
    QAction* actUp;
    QAction* actDown;
    QAction* actDel;
    QAction* actClr;
    QAction* actSort;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void Move(int Step);
};

// Edits the bookmarks (FavFolderText) in the dialog; the list is stored when it closes.
void EditFolderBookmarks(QWidget* Owner);

// ---- Font preset name ----

class TFormFontPreset : public TFormLang {
    Q_OBJECT
public:
    explicit TFormFontPreset(QWidget* Parent = nullptr);
    // OK with an empty name is refused with a message; the dialog stays open.
    void done(int Result) override;

    QLineEdit* EditName;
    QCheckBox* CheckText;
    QCheckBox* CheckColor;
};

// ---- Thumbnail combo ----

class TThumbCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TThumbCombo(QWidget* Parent = nullptr);
    // One empty item per image; the item height becomes the images' height.
    void SetImages(const QVector<QImage>& Images);
    const QVector<QImage>& GetImages() const { return images_; }
    void SetFirstColor(QColor Color);
    void SetSecondColor(QColor Color);
    void SetUseColor(bool Value);
    QColor GetFirstColor() const { return firstColor_; }
    QColor GetSecondColor() const { return secondColor_; }
    bool GetUseColor() const { return useColor_; }
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int Value);
    // The selected item's image as it is; a null image when none.
    QImage GetBitmap() const;
    // The selected image with every pixel whose blue is not 0 in the first colour and every
    // other pixel in the second, as 24-bit RGB.
    QImage GetColoredBitmap() const;
    // Item Index's image as the box and its list show it: with UseColor, non-black pixels in
    // the first colour and black ones in the second. A null image when there is no such item.
    QImage ShownImage(int Index) const;
    // Where a thumbnail goes in an item: image size times the whole factor of item height /
    // image height, centred, its top not above the item's.
    static QRect ThumbRect(const QRect& Item, const QSize& Image, int ItemHeight);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    bool delegateSet_ = false;
    QVector<QImage> images_;
    QColor firstColor_ = Qt::black;
    QColor secondColor_ = Qt::white;
    bool useColor_ = false;
    int itemHeight_ = 16;
};

// ---- Pop-up panel ----

class TPopupPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPopupPanel(QWidget* Parent = nullptr);
    ~TPopupPanel() override;
    // Moves the panel into a new borderless window at the screen point and shows it.
    void Popup(int X, int Y);
    // What the pop-up window's deactivation does: unless KeepOpen, the panel goes back to its
    // parent hidden, the window is freed, and OnExit is raised with the window.
    void ClosePopup();
    bool IsPoppedUp() const { return poppedUp_; }
    QWidget* GetPopupForm() const { return form_; }
    bool KeepOpen = false;
    std::function<void(QWidget* Sender)> OnExit;

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QPointer<QWidget> form_;
    QPointer<QWidget> oldParent_;
    bool poppedUp_ = false;
};

}  // namespace kv
