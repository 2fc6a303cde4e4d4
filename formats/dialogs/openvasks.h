// The program's file dialogs: the toolkit's own (non-native) file dialog with a folder bookmark
// bar on top; the image open dialog adds a picture preview with its size, depth, frames, file
// size and date (decoded on a worker) and a preview window; the image save dialog adds the
// options of the chosen type, rebuilt whenever the type changes, which also gives the file
// name the type's extension. The plain variants keep only the bookmark bar.
//
// Callers use the Execute functions at the end: each shows a dialog modally and returns what
// was chosen.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "formats/filepreview.h"
#include "formats/openvaskrules.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class TDIBSurface;

class TCustomOpenVaskDialog : public QFileDialog {
    Q_OBJECT
public:
    // Filter in the "|" form of the registry ("Name|*.a;*.b|..."); Save makes a save dialog.
    TCustomOpenVaskDialog(QWidget* Parent, const std::string& Filter, bool Save);
    ~TCustomOpenVaskDialog() override;

    // The bar's texts from the language.
    virtual void UpdateLanguage();

    // The filter entry whose first mask is "*" + Ext (any case) becomes the current one.
    void SelectFilterByExt(const std::string& Ext);
    // The current entry (from 0) and its default extension (without dot, lower case).
    int GetFilterIndex() const;
    std::string GetDefaultExt() const;
    // The text of the file name box.
    std::string GetFileNameText() const;
    void SetFileNameText(const std::string& Text);
    // The chosen file (the first when several).
    std::string GetFileName() const;

    void LoadBookmarks();
    void StoreBookmarks();
    void AddBookmark();
    // Goes to the folder of the Index-th bookmark; a missing one is not entered.
    void GoToBookmark(int Index);
    void EditBookmarks();
    // Stores the bookmarks, then closes.
    void done(int Result) override;

    TFolderBookmarks Bookmarks;
    QWidget* FolderPanel;
    QLabel* FolderLabel;
    QComboBox* FolderCombo;
    QToolButton* FolderAdd;
    QToolButton* FolderDel;

protected:
    // The type changed: the default extension follows the filter.
    virtual void TypeChange();
    // Adds a widget below the toolkit's own controls.
    void AddBottomWidget(QWidget* Widget);

    std::vector<std::vector<std::string>> masks_;
};

// The open dialog of images, with the preview.
class TOpenVaskDialog : public TCustomOpenVaskDialog {
    Q_OBJECT
public:
    TOpenVaskDialog(QWidget* Parent, const std::string& Filter, bool Save = false);
    ~TOpenVaskDialog() override;

    // The selection changed: the preview of the file it names is asked for.
    void SelectionChange(const QString& Path);
    // The last preview that ended (State Missing before any).
    const TFilePreview& GetPreview() const { return preview_; }
    const std::string& GetPreviewFile() const { return previewFile_; }
    // True while a preview is asked for or decoding.
    bool IsPreviewBusy() const { return job_.Busy(); }
    // The picture, full size, in a window of its own (modal).
    void ShowPreviewWindow();

    QWidget* PicturePanel;
    QLabel* PictureLabel;
    QPushButton* PreviewButton;
    QWidget* PaintBox;
    // The preview box's drawing area.
    static constexpr int PreviewBoxSide = 116;

private:
    struct TResult {
        std::string FileName;
        TFilePreview Preview;
        QImage Thumb;
    };
    void Poll();
    void ShowResult(TResult& Result);

    TLatestJob<TResult> job_;
    QTimer poll_;
    TFilePreview preview_;
    std::string previewFile_;
    QImage thumb_;
    friend class TPreviewPaintBox;
};

// The save dialog of images, with the option group of the chosen type.
class TSaveVaskDialog : public TOpenVaskDialog {
    Q_OBJECT
public:
    TSaveVaskDialog(QWidget* Parent, const std::string& Filter);

    // The option fields: set before showing, read back after OK.
    TSaveDialogOptions Fields;
    // The surface of the frame to be saved (not owned): the JPEG preview and the hot spot
    // limits.
    const TDIBSurface* PreviewSurface = nullptr;

    // The page shown and its controls' values.
    TOptionPage GetPage() const { return page_; }
    TOptionPageValues ReadPage() const;
    QGroupBox* OptionGroup;
    QWidget* OptionPage = nullptr;

    // Rebuilds the option page for the current type and swaps the file name's extension.
    void TypeChange() override;
    // OK reads the page's controls back into the fields.
    void done(int Result) override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void BuildPage(TOptionPage Page);
    TOptionPage page_ = TOptionPage::None;
};

// The plain dialogs: the bookmark bar only.
class TMvOpenDialog : public TCustomOpenVaskDialog {
    Q_OBJECT
public:
    TMvOpenDialog(QWidget* Parent, const std::string& Filter, bool Save = false);
};

class TMvSaveDialog : public TMvOpenDialog {
    Q_OBJECT
public:
    TMvSaveDialog(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt);
};

// ---- What the document and file commands call ---------------------------------------------

// The image open dialog over the registry's open filter. FileName gives the folder and name
// to start from and becomes the chosen file; FilterIndex (from 0) likewise. False on Cancel.
bool ExecuteOpenImageDialog(QWidget* Parent, std::string& FileName, int& FilterIndex);

// What the image save dialog is given and answers.
struct TSaveImageChoice {
    std::string FileName;   // start and answer
    std::string Ext;        // the chosen type's extension without dot ("png"); in: selects it
    int FilterIndex = -1;   // the chosen entry of the registry's save filter
    TSaveDialogOptions Options;
};
// The image save dialog over the registry's save filter; Preview (may be null) is the frame to
// be saved. False on Cancel (Choice unchanged).
bool ExecuteSaveImageDialog(QWidget* Parent, TSaveImageChoice& Choice, const TDIBSurface* Preview);

// The plain dialogs; Filter in the "|" form.
bool ExecuteOpenFileDialog(QWidget* Parent, const std::string& Filter, std::string& FileName);
bool ExecuteSaveFileDialog(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt,
                           std::string& FileName);
// The palette save filter: "Palette (*.pal)|*.pal|Adobe Color table (*.act)|*.act|D-Pixed
// Palette (*.dpf)|*.dpf" in the current language.
std::string PaletteSaveFilter();

}  // namespace kv
