// The main window's layer and frame panels: the layer list and the frame strip put into their
// tool windows with the trash images, their events turned into the handlers of
// commands/panelevents.h on the active image window's document, and the routines that fill
// the rows and cells from it.
#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/types.h"

class QMenu;
class QMimeData;
class QToolButton;

namespace kv {

class TFormEdit;
class TFormMain;
class TMvFrameListBox;
class TMvLayerListBox;

class TMainPanels : public QObject {
    Q_OBJECT
public:
    explicit TMainPanels(TFormMain& AForm);
    ~TMainPanels() override;

    TFormMain& Form;
    TMvLayerListBox* LayerListBox = nullptr;
    TMvFrameListBox* FrameListBox = nullptr;
    QWidget* LayerDust = nullptr;
    QWidget* FrameDust = nullptr;
    // The panel buttons, each popping its window's menu up below itself.
    QToolButton* BtnLayerEdit = nullptr;
    QToolButton* btnFrameEdit = nullptr;
    // The layer window's menu (the Layer menu's commands, the locks in three sub-menus), the
    // frame window's menu (the Frame menu's commands) and the row menu of the layer list; each
    // ends with the window's bar entries.
    QMenu* PopupLayers = nullptr;
    QMenu* PopupFrame = nullptr;
    QMenu* PopupLayer = nullptr;

    // The image window the lists show (null: none).
    TFormEdit* GetEdit() const { return editWidget_ ? edit_ : nullptr; }
    // Shows the lists of Edit (null: empty lists).
    void Show(TFormEdit* Edit);
    // Keeps the lists' state in Edit.
    void SaveState(TFormEdit& Edit);

    // One row per real layer of the current frame, each filled.
    void RebuildLayerButtons();
    // Every row filled again from its layer.
    void RefreshLayerButtons();
    // After the current layer's pixels changed: its row's thumbnail (every row's with All)
    // and the current frame's cell when it is in view; nothing while the layer refresh lock
    // is held.
    void UpdateLayerThumbnails(bool All);
    // The frame cells repainted and every row's alpha mark and thumbnail renewed.
    void RefreshThumbnails();
    // Cells re-captioned from the frames by index, the rows rebuilt, a row active again.
    void RebindPanels();
    // Every cell captioned again from its frame (by index).
    void RefreshFrameNames();
    // Fills the strip: one cell per frame, the active and marked ones from the window.
    void RebuildFrameButtons();

    // A layer row or frame cell dropped on the image area: opens it as a new image after the
    // drag ended. False for anything else.
    bool PanelDrop(const QMimeData* Data, bool Drop);

protected:
    // A context menu over a layer row: the row menu is open already.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildMenus();
    void MenuPopup(QMenu& Menu, int Window);
    void InstallThumbnailHook(TFormEdit& Edit);
    void ConnectLayerList();
    void ConnectFrameStrip();
    void FillRow(int Row);
    void LayerToNewImage(bool Move);
    void FrameToNewImage(bool Move);
    void Trigger(const char* Action);
    void SyncEditState();
    void FrameSwitched();
    // Panel 2 of the status bar: the active window's frame and frame count, empty without one.
    void ShowFrameStatus();

    // The window shown, and whether it still exists.
    TFormEdit* edit_ = nullptr;
    QPointer<QWidget> editWidget_;
    bool rebuilding_ = false;
    TRect carryOver_{};
};

// The main window's panels (null before InstallPanelEvents).
extern TMainPanels* MainPanels;
// Makes the panels of the main window and installs their handlers.
void InstallPanelEvents(TFormMain& Form);

}  // namespace kv
