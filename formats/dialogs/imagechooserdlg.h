// The dialog that lets the user pick one image of a multi-image file (TIFF pages, icon
// images): a list of the images and a 100 x 100 preview of the selected one. Installed as
// the image chooser by InstallImageChooserDialog; whatever way it closes, the selected line
// is the answer.
#pragma once

#include <QDialog>
#include <vector>

#include "formats/imagechooser.h"

class QListWidget;
class QPushButton;

namespace kv {

class TCustomDXPaintBox;
class TDIB;
class TDIBSurface;

class TImageChooserDialog : public QDialog {
    Q_OBJECT

public:
    explicit TImageChooserDialog(const std::vector<TImageChoiceLine>& Lines, QWidget* Parent = nullptr);
    ~TImageChooserDialog() override;

    int GetSelected() const;
    void SetSelected(int Line);
    QListWidget* GetList() const { return list_; }
    // The 24-bit 100 x 100 preview image.
    const TDIB& GetPreview() const;

private:
    void Preview(int Line);

    const std::vector<TImageChoiceLine>& lines_;
    QListWidget* list_;
    TCustomDXPaintBox* image_;
    QPushButton* ok_;
};

// Draws Image (any depth, with its alpha plane) onto white and centres it in Box (24 bits,
// cleared to white), shrunk by the smaller ratio of box to image side when it does not fit.
void DrawChoicePreview(const TDIBSurface& Image, TDIBSurface& Box);

// Makes the dialog the program's image chooser (shown over the active window).
void InstallImageChooserDialog();

}  // namespace kv
