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

class TFastLayerList;
class TFormEdit;
class TMainListsObserver;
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
    // The layers of Stack of Edit were composited again: when the lists show them, the rows'
    // thumbnails (every row's with All) and the frame's cell follow, as after a stroke.
    void LayersChanged(TFormEdit& Edit, const TFastLayerList& Stack, bool All);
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
    friend TMainPanels& InstallPanelEvents(TFormMain& Form);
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
    // The panels as an observer of the image windows' lists, gone first at the panels' end.
    std::unique_ptr<TMainListsObserver> listsObserver_;
};

// Makes the panels of the main window and installs their handlers; the panels live as long
// as the main window.
TMainPanels& InstallPanelEvents(TFormMain& Form);
// The panels of Form (null before InstallPanelEvents), for the code that gets no panels passed
// in: what works on the active image window and only refreshes the cells and rows after.
TMainPanels* PanelsOf(const TFormMain& Form);
// The panels' thumbnails again when they show Edit.
void RefreshPanelThumbnails(const TFormMain& Form, const TFormEdit& Edit);

}  // namespace kv
