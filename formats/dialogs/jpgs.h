// TFormJpeg: the JPEG quality and progressive switch, with the image shown as it looks after
// compression at that quality and the size of the encoded bytes. Encoding runs on a worker
// shortly after the last change, so moving the slider never stalls the window.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QImage>
#include <memory>

#include "formats/filepreview.h"
#include "shell/qt/formlang.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QScrollBar;

namespace kv {

class TDIBSurface;
class TJPEGImage;

class TFormJpeg : public TFormLang {
    Q_OBJECT
public:
    explicit TFormJpeg(QWidget* Parent = nullptr);
    ~TFormJpeg() override;

    int GetQuality() const;
    void SetQuality(int Value);
    bool GetProgressive() const;
    void SetProgressive(bool Value);
    // The image to compress (copied); null does nothing.
    void SetImage(const TDIBSurface* Image);

    // The encoded size shown (-1 before the first encoding ended) and the quality it was made
    // with; the decoded picture.
    int64_t GetShownSize() const { return shownSize_; }
    int GetShownQuality() const { return shownQuality_; }
    const QImage& GetShownImage() const { return shown_; }
    // True while an encoding is asked for or running.
    bool IsEncoding() const;
    // The delay after a change before encoding starts, in milliseconds.
    static constexpr int DebounceMs = 40;

    QWidget* Panel;
    QLabel* Image;
    QGroupBox* Frame;
    QLabel* LabelQuality;
    QScrollBar* ScrollQ;
    QLabel* LabelQ;
    QCheckBox* CheckProg;
    QPushButton* BtnOk;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TEncoded {
        int Quality = 0;
        int64_t Size = 0;
        QImage Picture;
    };
    void ScrollQChange();
    void StartEncoding();
    void Poll();
    void ShowLabel();

    std::shared_ptr<const TJPEGImage> jpeg_;
    TLatestJob<TEncoded> job_;
    QTimer debounce_;
    QTimer poll_;
    QImage shown_;
    int64_t shownSize_ = -1;
    int shownQuality_ = 0;
    bool dragging_ = false;
    QPoint last_;
};

// Makes the dialog the one that saving a frame as JPEG asks (SetJpegOptionsDialog).
void InstallJpegOptionsDialog();

}  // namespace kv
