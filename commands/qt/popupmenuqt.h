// The canvas pop-up menu: the main window's menu "PopupMenu" built from the model of
// shell/popupmenu.h ("popup.ini", written back at the end), opened at the cursor by View >
// Popup menu (the Space or Alt key over an image window) and by a right click on an image
// window's caption.
#pragma once

#include <QObject>

#include "shell/popupmenu.h"

class QMenu;

namespace kv {

class TFormMain;

class TCanvasPopup : public QObject {
    Q_OBJECT
public:
    explicit TCanvasPopup(TFormMain& Form);
    // Writes "popup.ini" (every end, also when nothing changed).
    ~TCanvasPopup() override;

    TPopupMenuMan Model;
    QMenu* PopupMenu;
    // Rebuilds the menu's items from the model.
    void BuildMenu();
    // Opens the menu at the cursor, the commands' states renewed first.
    void Popup();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TFormMain& form_;
};

// Makes the pop-up from "popup.ini" in the config folder and installs View > Popup menu.
TCanvasPopup& InstallCanvasPopup(TFormMain& Form);
// The main window's pop-up (null before it is installed).
TCanvasPopup* GetCanvasPopup(TFormMain& Form);

}  // namespace kv
