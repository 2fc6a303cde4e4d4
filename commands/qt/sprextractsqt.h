// File > Extract Sprites: the modeless window that loads a sprite sheet from a file or the
// clipboard, detects its sprites on a worker thread with progress and abort, lists them with
// thumbnails to check, reorder and merge, and extracts the checked ones into one new image,
// one new image each, or numbered files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QImage>

#include "commands/sprextracts.h"

class QComboBox;
class QElapsedTimer;
class QPainter;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TFormMain;

// The sprites' preview: a picture shown as it is (shared, never copied), or without one the
// empty checker board of its size, painted only where exposed.
class TSpritePreview : public QWidget {
public:
    explicit TSpritePreview(QWidget* Parent);
    void ShowPicture(const QImage& Picture);
    void ShowBoard(const QSize& Size);
    // Nothing: a pixel of the window's background.
    void Clear();
    // The board's colour at a pixel: 8 x 8 squares, white and light grey.
    static QRgb BoardPixel(int X, int Y);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage picture_;
    bool board_ = false;
};

class TFormExtractSprites : public QDialog {
    Q_OBJECT
public:
    explicit TFormExtractSprites(TFormMain& Main);
    ~TFormExtractSprites() override;

    // The source from a file (false after the error box when it cannot be read) or from the
    // clipboard's bitmap (false, the source name cleared, when there is none).
    bool LoadSource(const std::string& FileName);
    bool LoadSourceFromClipboard();
    // Starts a detection, or aborts the one running.
    void Detect();
    // A detection runs: its sheet is being copied, the worker runs, or its sprites are still
    // being listed.
    bool Detecting() const { return preparing_ || worker_ != nullptr || listing_; }
    // Extracts the checked sprites by the after-extraction choice.
    void Extract();
    void Merge();
    void MoveSelected(bool Down);
    void CheckSelected(bool Check);
    void SetZoom(double Zoom);

    const std::vector<TSprite>& Sprites() const { return sprites_; }
    const TDIBSurface& Source() const { return source_; }
    const std::string& SourceName() const { return sourceName_; }
    // The transparency source of the list's current item (0 the alpha channel, 1 to 4 the corners).
    int TransparencySource() const;

    QPushButton* btnFile;
    QPushButton* btnClip;
    QComboBox* ComboTrans;
    QSpinBox* SpinDistance;
    QSpinBox* SpinMinWidth;
    QSpinBox* SpinMinHeight;
    QPushButton* btnDetect;
    QComboBox* ComboAfter;
    QStackedWidget* Notebook;
    QComboBox* ComboAlignX;
    QComboBox* ComboAlignY;
    QLineEdit* EditPre;
    QComboBox* ComboExt;
    QSpinBox* SpinDigits;
    QSpinBox* SpinStartNo;
    QPushButton* btnExport;
    QPushButton* btnClose;
    QTreeWidget* ListView;
    QTabWidget* PageControl;
    QLabel* PaintBox1;
    TSpritePreview* PaintBox2;
    QLabel* StatusSize;
    QProgressBar* StatusProgress;

signals:
    // A detection ended and its sprites are listed.
    void DetectionDone();

protected:
    void closeEvent(QCloseEvent* Event) override;
    // Escape closes (and frees) the window like its Close button, instead of only hiding it.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void OnProgress(int Percent);
    void OnDone();
    void ClearSprites();
    void FillList();
    void SetItem(int Index);
    void SetItem(QTreeWidgetItem* Item, int Index);
    void Renumber();
    void UpdateControls();
    void DrawSourcePreview();
    void DrawSpritesPreview();
    void WorkSome();
    void PrepareSome(const QElapsedTimer& Slice);
    void StartWorker();
    void EndDetection();
    void ListSome(const QElapsedTimer& Slice);
    void StartPreviewCanvas();
    bool FillPreviewCanvas(const QElapsedTimer* Slice);
    void DrawSpriteOnCanvas(QPainter& Painter, int Index);
    void ShowPreviewCanvas();
    void StoreSettings();
    std::vector<int> SelectedRows() const;
    void SourceLoaded();

    TFormMain& main_;
    TDIBSurface source_;
    std::string sourceName_;
    std::vector<TSprite> sprites_;
    std::vector<TSpriteThumb> thumbs_;
    uint32_t key_ = 0;
    bool alphaMode_ = false;
    // The run's work (copying the sheet, filling the preview's board while the worker runs,
    // listing the sprites), a slice at each of its timer's timeouts: the timer has no interval,
    // so that the event loop delivers what else is due (input, paints, other timers) between
    // two slices.
    QTimer* work_ = nullptr;
    // The sheet of the detection to start, copied a slice at a time.
    TSpriteSheet sheet_;
    bool preparing_ = false;
    std::unique_ptr<TExtractThread> worker_;
    bool aborting_ = false;
    // The worker's sprites still to be listed after it ended, and the list's items made for
    // those listed, which go into the list in a few parts when the last is made, items_ up to
    // itemsNext_ already in it: the list lays all its items out again at each change, which at
    // thousands of items costs more than a slice.
    std::vector<TExtractedSprite> pending_;
    size_t pendingNext_ = 0;
    std::vector<std::unique_ptr<QTreeWidgetItem>> items_;
    size_t itemsNext_ = 0;
    bool listing_ = false;
    // The sprites' preview being made: its board rows before canvasRow_ are filled.
    QImage canvas_;
    int canvasRow_ = 0;
    bool filling_ = false;
    std::string folder_;
};

// Installs File > Extract Sprites: brings the one window forward, else opens it.
void InstallSpriteCommands(TFormMain& Form);
// The open window, or null.
TFormExtractSprites* ExtractSpritesWindow();

}  // namespace kv
