// TFormIco: the icon save dialog. The user decides which images of an icon or cursor file
// the file keeps (the left list) and in which order; images moved to the right list are left
// out. On OK the list is rebuilt in that order and the marked image's new place is kept.
#pragma once

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "formats/icos.h"
#include "uibase/dxpaintbox.h"
#include "shell/qt/formlang.h"

namespace kv {

class TFormIco : public TFormLang {
    Q_OBJECT
public:
    // Fills the dialog from List; Ext chooses the caption ("Icon" for "ico", else "Cursor").
    TFormIco(TIcoList& List, const std::string& Ext, QWidget* Parent = nullptr);

    QListWidget* ListSave = nullptr;
    QListWidget* ListDel = nullptr;
    QLabel* LabelSave = nullptr;
    QLabel* LabelDel = nullptr;
    QLabel* LabelPrev = nullptr;
    QLabel* LabelInfo = nullptr;
    QPushButton* btnDel = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    TCustomDXPaintBox* PaintBox = nullptr;
    QAction* ActUp = nullptr;
    QAction* ActDown = nullptr;
    QAction* ActDel = nullptr;
    QAction* ActAdd = nullptr;
    QAction* ActOk = nullptr;

    // Enables the actions from the lists' selections.
    void UpdateActions();
    // Shows the current line of List in the preview.
    void Preview(QListWidget* List);

protected:
    void done(int Result) override;

private:
    void MoveLine(int Step);
    void MoveSelected(QListWidget* From, QListWidget* To);

    TIcoList& list_;
};

// Shows the dialog for List modally; true on OK. InstallIcoListDialog makes it the dialog of
// ExecuteIcoList.
bool ExecuteFormIco(TIcoList& List, const std::string& Ext);
void InstallIcoListDialog();

}  // namespace kv
