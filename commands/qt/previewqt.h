// The preview tool window: the paint box the player draws its frames into, the player pointed
// at the active image window's document and the part of the image its window shows, the play,
// zoom, speed, sequence, tile and background commands, panning by drag, the fit of the
// floating window to the image, the window's pop-up menu and the repeat section dialog.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "commands/previewcmds.h"
#include "editor/qt/edits.h"
#include "shell/qt/formlang.h"
#include "platform/types.h"

class QCheckBox;
class QPushButton;
class QDockWidget;
class QLabel;

namespace kv {

class TAnimePlay;
class TFormMain;
class TFrameList;
class TMvFrameListBox;

// AnimeBox: fills itself with the background and shows the player's surface at its zoom.
class TAnimeBox : public QWidget {
    Q_OBJECT
public:
    explicit TAnimeBox(QWidget* Parent = nullptr);
    std::function<void(QPainter&)> OnPaint;
    std::function<void(TPoint)> OnMouseDown;
    std::function<void(TPoint)> OnMouseMove;
    std::function<void()> OnMouseUp;
    std::function<void()> OnResize;
    // The tool window's body size of the design, 160 x 120.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
};

class TMainPreview : public QObject, public TMainListsObserver {
    Q_OBJECT
public:
    TMainPreview(TFormMain& AForm, TAnimePlay& APlayer);
    ~TMainPreview() override;

    TFormMain& Form;
    TAnimePlay& Player;
    TAnimeBox* AnimeBox = nullptr;
    QMenu* PopupAnime = nullptr;

    // Points the player at the active document and the part of the image its window shows.
    void SetupPreview(bool Repaint = true);
    void SetPreviewZoom(int Percent);
    int GetPreviewZoom() const;
    void SetPreviewTile(bool On);
    bool GetPreviewTile() const;
    void FitPreviewWindow();
    // The player's step is skipped while no image window is active.
    bool PreviewSkipQuery() const;
    // The view or the image changed: once the event loop turns, the view rectangle follows the
    // image window and the player draws again.
    void Refresh();
    // While a tool draws, the preview follows the image at most this often (in ms), so that a
    // stroke pays for one redraw of the preview per interval instead of one per segment.
    static constexpr int DrawingRefreshInterval = 40;

    void AnimeBoxPaint(QPainter& Painter);
    void AnimeBoxMouseDown(TPoint P);
    void AnimeBoxMouseMove(TPoint P);
    void AnimeBoxMouseUp();
    void PopupAnimePopup();
    void popAnimeFitWindowtoToImageClick();

    // ---- TMainListsObserver ----
    void MainListsRebuilt(TFormEdit& Edit) override;
    void ViewRendered(TFormEdit& Edit) override;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void InstallCommands();
    void BuildPopup();
    QDockWidget* Window() const;
    TFastLayerList* CurrentLayers() const;

    bool dragging_ = false;
    TPoint last_{};
    QTimer refresh_;
    QElapsedTimer sinceRefresh_;  // since the last refresh ran
    QMetaObject::Connection playedGone_;
    QImage frame_;  // the frame the player showed last
};

// The repeat section dialog: a strip of the frames for the start and one for the end, each
// with the chosen frame's picture; the preview follows the choices at once, Cancel restores.
class TFormRepeatSection : public TFormLang {
    Q_OBJECT
public:
    explicit TFormRepeatSection(QWidget* Parent = nullptr);
    ~TFormRepeatSection() override;
    void SetFrameList(TFrameList& Document);

    QLabel* LabelStart = nullptr;
    TMvFrameListBox* FrameList1 = nullptr;
    QLabel* LabelInfo1 = nullptr;
    QWidget* PaintBox1 = nullptr;
    QLabel* LabelEnd = nullptr;
    TMvFrameListBox* FrameList2 = nullptr;
    QLabel* LabelInfo2 = nullptr;
    QWidget* PaintBox2 = nullptr;
    QCheckBox* CheckLast = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void StartChosen(int Index);
    void EndChosen(int Index);
    void CheckLastClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void done(int Result) override;

private:
    std::unique_ptr<TRepeatSection> section_;
    bool filling_ = false;
};

// The main window's preview (null before InstallPreviewCommands).
extern TMainPreview* MainPreview;
// Puts the preview into its tool window, installs its commands and starts the player.
void InstallPreviewCommands(TFormMain& Form);

}  // namespace kv
